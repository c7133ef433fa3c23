#include "LumoiTunesInspector.h"

#include <QCloseEvent>
#include <QTimer>
#include <QWindow>

LumoiTunesInspector::LumoiTunesInspector(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QStringLiteral("Pulsewick"));
}

bool LumoiTunesInspector::canBecomeKeyWindow(Qt::KeyboardModifiers modifiers) {
    if (!keyMode_ && (modifiers & (Qt::AltModifier | Qt::ControlModifier))) {
        keyMode_ = true;
        // The flag changes on the native window only: changing the widget's flags would
        // hide the panel and make a new native window for it.
        if (QWindow *w = windowHandle())
            w->setFlag(Qt::WindowDoesNotAcceptFocus, false);
        overrideWindowFlags(windowFlags() & ~Qt::WindowDoesNotAcceptFocus);
        activateWindow();
        // A window manager that was handling the same click may hand the focus back to the
        // window it came from: ask once more when that click is over.
        QTimer::singleShot(150, this, [this] {
            if (!isActiveWindow())
                activateWindow();
        });
    }
    return keyMode_;
}

bool LumoiTunesInspector::event(QEvent *e) {
    if (e->type() == QEvent::WindowActivate)
        emit didBecomeKey();
    return QWidget::event(e);
}

void LumoiTunesInspector::changeEvent(QEvent *e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange &&
        (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
        emit windowStateLost();
}

void LumoiTunesInspector::closeEvent(QCloseEvent *event) {
    event->accept();
    emit shouldClose();
}
