// Reading installtool's reply: only the text inside the first complete frame is an error.
#include "ToolReply.h"

#include <gtest/gtest.h>

TEST(ToolReply, FindsTheErrorInsideTheFrame) {
    struct Case {
        QByteArray output;
        std::optional<QString> error;
    } cases[] = {
        {"", std::nullopt},
        {"copied 3 files\n", std::nullopt},
        {"<INSTALL_ERROR>Could not replace /x\".</INSTALL_ERROR>", QStringLiteral("Could not replace /x\".")},
        {"before\n<INSTALL_ERROR>inner</INSTALL_ERROR>\nafter", QStringLiteral("inner")},
        {"<INSTALL_ERROR>first</INSTALL_ERROR><INSTALL_ERROR>second</INSTALL_ERROR>", QStringLiteral("first")},
        {"<INSTALL_ERROR>never closed", std::nullopt},
        {"</INSTALL_ERROR>close before open<INSTALL_ERROR>x", std::nullopt},
        {"<INSTALL_ERROR></INSTALL_ERROR>", QString()},
        {"<INSTALL_ERROR>\xc3\xa9t\xc3\xa9</INSTALL_ERROR>", QStringLiteral("été")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(toolReplyError(c.output), c.error) << c.output.toStdString();
    }
    EXPECT_EQ(toolReplyError(frameToolError(QStringLiteral("a \"b\" ✓"))), QStringLiteral("a \"b\" ✓"));
}
