#include "TextStyles.h"

#include <QApplication>
#include <QPalette>

namespace {
QFont systemFont(int points, bool bold = false) {
    QFont f = QApplication::font();
    f.setPointSize(points);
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
const TextStyle &brandingWhite() {
    static const TextStyle s{systemFont(11), QColor(Qt::white)};
    return s;
}
const TextStyle &brandingGrey() {
    static const TextStyle s{systemFont(11), QColor(128, 128, 128)};
    return s;
}
}  // namespace TextStyles
