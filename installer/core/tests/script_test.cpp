// Reading the install script and the action and replace tables.
#include "ActionMenuData.h"
#include "InstallScript.h"
#include "InstallerTestSupport.h"
#include "ReplaceMenuData.h"

#include <gtest/gtest.h>

TEST(InstallScript, ReadsEveryTopLevelKeyWithItsDefault) {
    const auto empty = InstallScript::fromData(plistXml(QVariantMap{}));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->actionList.isEmpty());
    EXPECT_FALSE(empty->nextButtonDefault || empty->chooseVolume || empty->requireBoot || empty->requireAdmin ||
                 empty->requireAuthentication || empty->createUninstaller);
    EXPECT_EQ(empty->minimumOS, QString());
    EXPECT_EQ(empty->installerLaunchParameter, QString());

    const QVariantMap full{
        {QStringLiteral("Action List"), QVariantList{action(QStringLiteral("Display Read Me")), QStringLiteral("not a dict"), action(QString())}},
        {QStringLiteral("Next Button Default"), QStringLiteral("TRUE")},
        {QStringLiteral("Minimum OS"), QStringLiteral("10.2.6")},
        {QStringLiteral("Choose Volume"), QStringLiteral("TRUE")},
        {QStringLiteral("Require Boot Volume"), QStringLiteral("TRUE")},
        {QStringLiteral("Require Admin"), QStringLiteral("TRUE")},
        {QStringLiteral("Require Authentication"), QStringLiteral("TRUE")},
        {QStringLiteral("Create Uninstaller"), QStringLiteral("TRUE")},
        {QStringLiteral("Uninstaller Name"), QStringLiteral("/opt/Uninstall")},
        {QStringLiteral("Installer Launch Parameter"), QStringLiteral("%SELF%")},
        {QStringLiteral("Installer Exit Parameter"), QStringLiteral("exit")},
        {QStringLiteral("Uninstaller Launch Parameter"), QStringLiteral("ul")},
        {QStringLiteral("Uninstaller Exit Parameter"), QStringLiteral("ue")},
    };
    const auto s = InstallScript::fromData(plistXml(full));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->actionList.size(), 2);  // the string entry is left out
    EXPECT_TRUE(s->nextButtonDefault && s->chooseVolume && s->requireBoot && s->requireAdmin &&
                s->requireAuthentication && s->createUninstaller);
    EXPECT_EQ(s->minimumOS, QStringLiteral("10.2.6"));
    EXPECT_EQ(s->uninstallerName, QStringLiteral("/opt/Uninstall"));
    EXPECT_EQ(s->installerLaunchParameter, QStringLiteral("%SELF%"));
    EXPECT_EQ(s->installerExitParameter, QStringLiteral("exit"));
    EXPECT_EQ(s->uninstallerLaunchParameter, QStringLiteral("ul"));
    EXPECT_EQ(s->uninstallerExitParameter, QStringLiteral("ue"));
}

TEST(InstallScript, OnlyTheExactStringTRUEIsTrue) {
    const QVariant values[] = {QStringLiteral("true"), QStringLiteral("YES"), QStringLiteral("1"), QStringLiteral(" TRUE"),
                               QVariant(true), QVariant(1), QStringLiteral("FALSE")};
    for (const QVariant &v : values) {
        const auto s = InstallScript::fromData(plistXml(QVariantMap{{QStringLiteral("Create Uninstaller"), v}}));
        ASSERT_TRUE(s);
        EXPECT_FALSE(s->createUninstaller) << v.toString().toStdString();
    }
    EXPECT_TRUE(scriptBool(QStringLiteral("TRUE")));
}

TEST(InstallScript, RefusesWhatIsNotADictionaryScript) {
    const QByteArray cases[] = {"", "not a plist", plistXml(QVariantList{QStringLiteral("a")}),
                                plistXml(QStringLiteral("string")), "<?xml version=\"1.0\"?><plist><dict><key>a</key>"};
    for (const QByteArray &data : cases) {
        QString error;
        EXPECT_FALSE(InstallScript::fromData(data, &error)) << data.toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
    // A binary property list is read too.
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "Require Admin", plist_new_string("TRUE"));
    char *bin = nullptr;
    uint32_t n = 0;
    plist_to_bin(dict, &bin, &n);
    const auto s = InstallScript::fromData(QByteArray(bin, n));
    free(bin);
    plist_free(dict);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->requireAdmin);

    // NUL characters: refused in XML, cut off in a binary list (the library would abort on them).
    static const char xmlWithNul[] = "<plist><dict><key>a</key><string>b\0c</string></dict></plist>";
    EXPECT_FALSE(InstallScript::fromData(QByteArray(xmlWithNul, sizeof xmlWithNul - 1)));
    plist_t nul = plist_new_dict();
    plist_dict_set_item(nul, "Uninstaller Name", plist_new_string("x"));
    bin = nullptr;
    plist_to_bin(nul, &bin, &n);
    QByteArray withNul(bin, n);
    free(bin);
    plist_free(nul);
    withNul.replace(QByteArray("Uninstaller Name"), QByteArray("Uninsta\0ler Name", 16));
    EXPECT_TRUE(InstallScript::fromData(withNul));
}

TEST(InstallScript, FileStatusTellsMissingFromUnreadable) {
    QTemporaryDir tmp;
    InstallScript::FileStatus status;
    EXPECT_FALSE(InstallScript::fromFile(tmp.path() + QStringLiteral("/none.plist"), &status));
    EXPECT_EQ(status, InstallScript::FileStatus::Missing);
    writeFile(tmp.path() + QStringLiteral("/bad.plist"), "<plist><array/></plist>");
    EXPECT_FALSE(InstallScript::fromFile(tmp.path() + QStringLiteral("/bad.plist"), &status));
    EXPECT_EQ(status, InstallScript::FileStatus::Unreadable);
}

TEST(ActionAndReplaceTables, MapStringsTypesAndTitles) {
    const ActionMenuData &a = ActionMenuData::shared();
    const char *strings[] = {"Install Item", "Display Graphic", "Display Read Me", "Display License",
                             "Display HTML", "Display Movie", "Execute Script", "Support Item"};
    const char *titles[] = {"Installing", "Graphic", "Read Me", "License", "HTML", "Movie", "Script", "Support"};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(a.actionStringToType(QString::fromLatin1(strings[i])), i);
        EXPECT_EQ(a.actionTypeToString(i), QString::fromLatin1(strings[i]));
        EXPECT_EQ(a.actionTypeToTitle(i), QString::fromLatin1(titles[i]));
    }
    EXPECT_EQ(a.actionStringToType(QVariant()), 0);
    EXPECT_EQ(a.actionStringToType(QStringLiteral("install item")), ActionMenuData::NotFound);
    EXPECT_EQ(a.actionStringToType(QVariant(3)), ActionMenuData::NotFound);
    EXPECT_EQ(a.actionTypeToString(-1), QStringLiteral("Action"));
    EXPECT_EQ(a.actionTypeToTitle(-1), QStringLiteral("Action"));

    const ReplaceMenuData &r = ReplaceMenuData::shared();
    const char *options[] = {"If Newer", "Always", "Never", "Ask User"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(r.replaceStringToOption(QString::fromLatin1(options[i])), i);
        EXPECT_EQ(r.replaceOptionToString(i), QString::fromLatin1(options[i]));
    }
    EXPECT_EQ(r.replaceStringToOption(QVariant()), 0);
    EXPECT_EQ(r.replaceStringToOption(QStringLiteral("Sometimes")), ReplaceMenuData::NotFound);
}
