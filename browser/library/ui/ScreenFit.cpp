#include "ScreenFit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

void fitOnScreen(QWidget *window) {
    if (!window)
        return;
    QScreen *screen = QGuiApplication::screenAt(window->geometry().center());
    if (!screen)
        screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // The frame the window manager adds: known once the window is shown; a title bar's worth
    // is assumed before.
    QRect frame = window->frameGeometry();
    QRect inner = window->geometry();
    int left = inner.x() - frame.x(), top = inner.y() - frame.y();
    int right = frame.right() - inner.right(), bottom = frame.bottom() - inner.bottom();
    if (!window->isVisible() || frame == inner) {
        left = right = bottom = 4;
        top = 30;
    }
    const QSize room(area.width() - left - right, area.height() - top - bottom);
    QSize size = inner.size();
    size = size.boundedTo(room).expandedTo(window->minimumSizeHint().boundedTo(room));
    if (size != inner.size())
        window->resize(size);
    const int x = std::clamp(inner.x(), area.left() + left, std::max(area.left() + left, area.right() - right - size.width() + 1));
    const int y = std::clamp(inner.y(), area.top() + top, std::max(area.top() + top, area.bottom() - bottom - size.height() + 1));
    if (x != inner.x() || y != inner.y())
        window->move(x - left, y - top);
}
