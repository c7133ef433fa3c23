#include "DesktopPalette.h"

#include <gtest/gtest.h>

#include <QPalette>

// The desktop's wish: the settings portal's answer decides when it gives one; without it a
// GTK theme named for its dark variant does.
TEST(DesktopPalette, DarkWhenThePortalOrTheGtkThemeAsks) {
    const struct {
        int portal;
        const char *gtkTheme;
        bool dark;
    } cases[] = {
        {1, "", true},         {2, "Adwaita:dark", false}, {0, "Adwaita:dark", true}, {-1, "Adwaita:dark", true},
        {-1, "Adwaita-dark", true}, {-1, "Adwaita", false}, {0, "", false},          {-1, "darkish", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(desktop_palette::prefersDark(c.portal, QString::fromLatin1(c.gtkTheme)), c.dark)
            << c.portal << " " << c.gtkTheme;
}

// Text stays readable on every surface of the dark palette, selected or not.
TEST(DesktopPalette, DarkPaletteKeepsItsContrast) {
    const QPalette p = desktop_palette::darkPalette();
    EXPECT_LT(p.color(QPalette::Window).lightness(), 80);
    EXPECT_LT(p.color(QPalette::Base).lightness(), 80);
    for (auto [text, ground] : {std::pair{QPalette::Text, QPalette::Base}, std::pair{QPalette::WindowText, QPalette::Window},
                                std::pair{QPalette::ButtonText, QPalette::Button},
                                std::pair{QPalette::HighlightedText, QPalette::Highlight}})
        EXPECT_GT(p.color(text).lightness() - p.color(ground).lightness(), 90) << int(text);
}

// The programs' own colours pick their variant from the palette they are drawn with.
TEST(DesktopPalette, DarkIsToldFromThePalette) {
    EXPECT_TRUE(desktop_palette::isDark(desktop_palette::darkPalette()));
    QPalette light;
    light.setColor(QPalette::Window, QColor(239, 239, 239));
    EXPECT_FALSE(desktop_palette::isDark(light));
}
