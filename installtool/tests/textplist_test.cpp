// The request's text form: what the writer writes the parser reads back unchanged, the
// old-style forms the parser accepts, and what it refuses.
#include "TextPlist.h"
#include "ToolRequest.h"

#include <gtest/gtest.h>

#include <QVariantList>
#include <QVariantMap>

TEST(TextPlist, StringsSurviveARoundTrip) {
    const QStringList strings = {
        QString(), QStringLiteral("plain"), QStringLiteral("with space"), QStringLiteral("quote \" and \\ backslash"),
        QStringLiteral("$(touch x); `id` && rm -rf / # not a comment"), QStringLiteral("line\nbreak\ttab\rreturn"),
        QStringLiteral("control \x01\x1f\x7f"), QStringLiteral("ünïcødé ✓ 音"), QStringLiteral("{}();=,\"")};
    for (const QString &s : strings) {
        const QString text = writeTextPlist(s);
        QString error;
        const auto back = parseTextPlist(text, &error);
        ASSERT_TRUE(back) << text.toStdString() << ": " << error.toStdString();
        EXPECT_EQ(back->toString(), s) << text.toStdString();
    }
}

TEST(TextPlist, NestedValuesSurviveARoundTrip) {
    const QVariantMap value{
        {QStringLiteral("list"), QVariantList{QStringLiteral("a"), QVariantList{}, QVariantMap{}}},
        {QStringLiteral("key with = and ;"), QVariantMap{{QStringLiteral("inner"), QStringLiteral("x")}}},
        {QStringLiteral("number"), 42},
        {QStringLiteral("flag"), true},
    };
    const auto back = parseTextPlist(writeTextPlist(value));
    ASSERT_TRUE(back);
    const QVariantMap map = back->toMap();
    EXPECT_EQ(map.value(QStringLiteral("number")).toString(), QStringLiteral("42"));
    EXPECT_EQ(map.value(QStringLiteral("flag")).toString(), QStringLiteral("1"));
    EXPECT_EQ(map.value(QStringLiteral("key with = and ;")).toMap().value(QStringLiteral("inner")).toString(), QStringLiteral("x"));
    const QVariantList list = map.value(QStringLiteral("list")).toList();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[1].typeId(), QMetaType::QVariantList);
    EXPECT_EQ(list[2].typeId(), QMetaType::QVariantMap);
}

TEST(TextPlist, AcceptsOldStyleForms) {
    struct Case {
        const char *text;
        const char *key;
        const char *value;
    } cases[] = {
        {"{ a = b; }", "a", "b"},
        {"{a=/usr/local/bin;}", "a", "/usr/local/bin"},
        {"// comment\n{ /* c */ \"k\" = \"v\"; } // end", "k", "v"},
        {"{ k = \"\\U00e9\\101\"; }", "k", "\xc3\xa9" "A"},
        {"{ k = (a, b, ); }", "k", nullptr},
    };
    for (const Case &c : cases) {
        QString error;
        const auto v = parseTextPlist(QString::fromUtf8(c.text), &error);
        ASSERT_TRUE(v) << c.text << ": " << error.toStdString();
        const QVariant got = v->toMap().value(QString::fromUtf8(c.key));
        if (c.value)
            EXPECT_EQ(got.toString(), QString::fromUtf8(c.value)) << c.text;
        else
            EXPECT_EQ(got.toList().size(), 2) << c.text;
    }
}

TEST(TextPlist, RefusesBrokenTooDeepAndTooLongText) {
    const QString deep = QString(kTextPlistMaxDepth + 1, QLatin1Char('(')) + QString(kTextPlistMaxDepth + 1, QLatin1Char(')'));
    const QString justDeepEnough = QString(kTextPlistMaxDepth, QLatin1Char('(')) + QString(kTextPlistMaxDepth, QLatin1Char(')'));
    const QString cases[] = {
        QString(), QStringLiteral("{"), QStringLiteral("{ a = b }"), QStringLiteral("{ a b; }"),
        QStringLiteral("\"open"), QStringLiteral("\"bad \\U12\""), QStringLiteral("{ (a) = b; }"),
        QStringLiteral("a b"), QStringLiteral("(a,,b)"), QStringLiteral("/* open"), QStringLiteral("<00ff>"), deep,
        QStringLiteral("\"%1\"").arg(QString(kTextPlistMaxLength, QLatin1Char('x'))),
    };
    for (const QString &text : cases) {
        QString error;
        EXPECT_FALSE(parseTextPlist(text, &error)) << text.left(40).toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_TRUE(parseTextPlist(justDeepEnough));
}

TEST(ToolRequestText, InstallAndScriptRequestsRoundTrip) {
    InstallRequest install{QStringLiteral("/pkg/Items/Tool \"x\""), QStringLiteral("/opt/$(id)/a;b"), 3, true, 501, 20, true, false, {}, {}, {}, {}};
    const auto back = parseToolRequest(toolRequestText(install));
    ASSERT_TRUE(back);
    const auto *i = std::get_if<InstallRequest>(&*back);
    ASSERT_TRUE(i);
    EXPECT_EQ(i->filePath, install.filePath);
    EXPECT_EQ(i->installTo, install.installTo);
    EXPECT_EQ(i->replace, 3);
    EXPECT_TRUE(i->runningAsRoot);
    EXPECT_EQ(i->userID, 501u);
    EXPECT_EQ(i->groupID, 20u);
    EXPECT_TRUE(i->isUninstaller);
    EXPECT_EQ(i->itemName(), QStringLiteral("Tool \"x\""));

    ScriptRequest script{QStringLiteral("/pkg/setup.sh"), QStringLiteral("a\nb '$HOME'")};
    const auto s = parseToolRequest(toolRequestText(script));
    ASSERT_TRUE(s && std::holds_alternative<ScriptRequest>(*s));
    EXPECT_EQ(std::get<ScriptRequest>(*s).scriptParameter, script.scriptParameter);
}

TEST(ToolRequestText, RefusesRequestsThatAreNotSound) {
    const char *cases[] = {
        "(a, b)",                                                                       // not a dictionary
        "{ \"Action Type\" = \"Format Disk\"; }",                                       // unknown action
        "{ \"Action Type\" = \"Install Item\"; \"File Path\" = a; \"Install To\" = /b; }",  // relative source
        "{ \"Action Type\" = \"Install Item\"; \"File Path\" = /a; \"Install To\" = b; }",  // relative folder
        "{ \"Action Type\" = \"Install Item\"; \"File Path\" = /a; }",                   // no folder
        "{ \"Action Type\" = \"Install Item\"; \"File Path\" = /a; \"Install To\" = /b; \"User ID\" = -1; }",
        "{ \"Action Type\" = \"Install Item\"; \"File Path\" = /a; \"Install To\" = /b; \"Replace\" = 9; }",
        "{ \"Action Type\" = \"Install Item\"; \"File Path\" = (/a); \"Install To\" = /b; }",
        "{ \"Action Type\" = \"Install Item\"; \"File Path\" = \"/a\\U0000b\"; \"Install To\" = /b; }",
        "{ \"Action Type\" = \"Execute Script\"; \"File Path\" = run.sh; }",
    };
    for (const char *text : cases) {
        QString error;
        EXPECT_FALSE(parseToolRequest(QString::fromUtf8(text), &error)) << text;
        EXPECT_FALSE(error.isEmpty()) << text;
    }
}
