// The installer's command line.
#include "InstallerOptions.h"

#include <gtest/gtest.h>

TEST(InstallerOptions, ParsesTheUnattendedOptionsAndRefusesTheRest) {
    const auto all = InstallerOptions::parse({QStringLiteral("--unattended"), QStringLiteral("--package"), QStringLiteral("/p q"),
                                              QStringLiteral("--volume"), QStringLiteral("/mnt/disk"), QStringLiteral("--accept-license"),
                                              QStringLiteral("--replace")});
    ASSERT_TRUE(all);
    EXPECT_TRUE(all->unattended && all->acceptLicense && all->replace);
    EXPECT_EQ(all->packagePath, QStringLiteral("/p q"));
    EXPECT_EQ(all->volume, QStringLiteral("/mnt/disk"));

    const auto window = InstallerOptions::parse({});
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->unattended);
    EXPECT_TRUE(InstallerOptions::parse({QStringLiteral("--package"), QStringLiteral("/p")}));

    const QStringList refused[] = {
        {QStringLiteral("--bogus")},
        {QStringLiteral("--unattended"), QStringLiteral("--package")},
        {QStringLiteral("--unattended"), QStringLiteral("--volume"), QString()},
        {QStringLiteral("--accept-license")},  // only with --unattended
        {QStringLiteral("--unattended"), QStringLiteral("extra")},
        {QStringLiteral("--help"), QStringLiteral("--unattended")},  // --help and --version go alone
        {QStringLiteral("--package"), QStringLiteral("/p"), QStringLiteral("--version")},
    };
    for (const QStringList &args : refused) {
        QString error;
        EXPECT_FALSE(InstallerOptions::parse(args, &error)) << args.join(QLatin1Char(' ')).toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(InstallerOptions, HelpAndVersionAnswerAlone) {
    for (const QString &help : {QStringLiteral("--help"), QStringLiteral("-h")}) {
        const auto o = InstallerOptions::parse({help});
        ASSERT_TRUE(o);
        EXPECT_TRUE(o->help && !o->version && !o->unattended);
    }
    const auto v = InstallerOptions::parse({QStringLiteral("--version")});
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->version && !v->help);
    EXPECT_TRUE(InstallerOptions::helpText().startsWith(InstallerOptions::usage()));
    for (const char *option : {"--package", "--unattended", "--volume", "--accept-license", "--replace", "--version"})
        EXPECT_TRUE(InstallerOptions::helpText().contains(QLatin1String(option))) << option;
}
