#pragma once
// The text styles the window's chrome shares: created once for all views.
#include <QColor>
#include <QFont>

struct TextStyle {
    QFont font;
    QColor color;
};

namespace TextStyles {
const TextStyle &outlineEnabled();   // 13 pt, text colour
const TextStyle &outlineDisabled();  // 13 pt, disabled text colour
const TextStyle &heading();          // bold 15 pt, text colour
const TextStyle &brandingWhite();    // 11 pt, white
const TextStyle &brandingGrey();     // 11 pt, grey
}  // namespace TextStyles
