// Finding a package's parts from its folder.
#include "InstallerTestSupport.h"

#include <gtest/gtest.h>

TEST(Package, NamesAndResources) {
    QTemporaryDir tmp;
    const QString root = tmp.path() + QStringLiteral("/Sampler 2.0 Installer.pkg");
    writeFile(root + QStringLiteral("/Resources/background.jpeg"), "b");
    writeFile(root + QStringLiteral("/Resources/welcome"), "w");
    writeFile(root + QStringLiteral("/Resources/welcome.png"), "w2");
    writeFile(root + QStringLiteral("/Resources/launchscript.sh"), "l");
    const Package p(root + QStringLiteral("/./"));
    EXPECT_EQ(p.path(), root);
    EXPECT_EQ(p.displayName(), QStringLiteral("Sampler 2.0 Installer.pkg"));
    EXPECT_EQ(p.name(), QStringLiteral("Sampler 2.0 Installer"));
    EXPECT_EQ(Package(tmp.path() + QStringLiteral("/Plain")).name(), QStringLiteral("Plain"));
    EXPECT_EQ(p.scriptPath(), root + QStringLiteral("/Resources/installscript.plist"));
    EXPECT_EQ(p.itemsPath(), root + QStringLiteral("/Resources/Installer Items"));
    EXPECT_EQ(p.toolPath(), root + QStringLiteral("/installtool"));
    EXPECT_EQ(p.pictureResource(QStringLiteral("background")), root + QStringLiteral("/Resources/background.jpeg"));
    EXPECT_EQ(p.pictureResource(QStringLiteral("welcome")), root + QStringLiteral("/Resources/welcome"));  // the exact name first
    EXPECT_EQ(p.pictureResource(QStringLiteral("branding")), QString());
    EXPECT_EQ(p.resource(QStringLiteral("launchscript.sh")), root + QStringLiteral("/Resources/launchscript.sh"));
    EXPECT_EQ(p.resource(QStringLiteral("exitscript.sh")), QString());
    EXPECT_EQ(p.resource(QString()), QString());
    // Without an install script the folder is no package: the window is not named after it.
    EXPECT_EQ(p.windowTitle(), QStringLiteral("Installer"));
    writeFile(root + QStringLiteral("/Resources/installscript.plist"), "s");
    EXPECT_EQ(p.windowTitle(), QStringLiteral("Sampler 2.0 Installer.pkg"));
}
