#include "TextStyles.h"

#include "DesktopPalette.h"

#include <QApplication>
#include <QPalette>

namespace {
// The sizes are those of a 72-dpi screen, where a point is a pixel; Qt's points are larger at
// 96 dpi and would not fit the outline's 22-pixel rows or the 15-pixel branding strip.
QFont systemFont(int points, bool bold = false) {
    QFont f = QApplication::font();
    f.setPixelSize(points);
    f.setBold(bold);
    return f;
}
}  // namespace

namespace TextStyles {
const TextStyle &outlineEnabled() {
    static const TextStyle s{systemFont(13), QApplication::palette().color(QPalette::Active, QPalette::WindowText)};
    return s;
}
const TextStyle &outlineDisabled() {
    static const TextStyle s{systemFont(13), QApplication::palette().color(QPalette::Disabled, QPalette::WindowText)};
    return s;
}
const TextStyle &heading() {
    static const TextStyle s{systemFont(15, true), QApplication::palette().color(QPalette::Active, QPalette::WindowText)};
    return s;
}
// The branding is drawn twice, one pixel apart: the copy under it gives the raised look. On a
// dark palette the text is light and its copy dark.
const TextStyle &brandingWhite() {
    static const TextStyle s{systemFont(12),
                             desktop_palette::isDark(QApplication::palette()) ? QColor(12, 12, 14) : QColor(Qt::white)};
    return s;
}
const TextStyle &brandingGrey() {
    // Readable on the translucent box.
    static const TextStyle s{systemFont(12),
                             desktop_palette::isDark(QApplication::palette()) ? QColor(200, 200, 204) : QColor(72, 72, 72)};
    return s;
}
}  // namespace TextStyles
