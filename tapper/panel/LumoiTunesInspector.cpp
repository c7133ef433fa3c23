#include "LumoiTunesInspector.h"

#include <QCloseEvent>
#include <QWindow>

LumoiTunesInspector::LumoiTunesInspector(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(QStringLiteral("Pulsewick"));
}

bool LumoiTunesInspector::canBecomeKeyWindow(Qt::KeyboardModifiers modifiers) {
    if (!keyMode_ && (modifiers & (Qt::AltModifier | Qt::ControlModifier))) {
        keyMode_ = true;
        // Changing the flag on the native window keeps the panel where and as it is.
        if (QWindow *w = windowHandle())
            w->setFlag(Qt::WindowDoesNotAcceptFocus, false);
        setWindowFlag(Qt::WindowDoesNotAcceptFocus, false);
        show();
        activateWindow();
    }
    return keyMode_;
}

bool LumoiTunesInspector::event(QEvent *e) {
    if (e->type() == QEvent::WindowActivate)
        emit didBecomeKey();
    return QWidget::event(e);
}

void LumoiTunesInspector::closeEvent(QCloseEvent *event) {
    event->accept();
    emit shouldClose();
}
