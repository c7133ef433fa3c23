#include "BPMApp.h"

#include "LumoiTunesInspector.h"
#include "Trace.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

BPMApp::BPMApp(int &argc, char **argv) : QApplication(argc, argv) {}

bool BPMApp::isModifierOrLockKey(int key) {
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_Mode_switch:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Kana_Lock:
    case Qt::Key_Kana_Shift:
    case Qt::Key_Eisu_Shift:
    case Qt::Key_Eisu_toggle:
        return true;
    default:
        return false;
    }
}

// Keys belong to the program's own menus and dialogs (the context menu, the settings)
// while one of them is open and active; everywhere else they are taps.
static bool keysForMenusOrDialogs() {
    if (QApplication::activePopupWidget())
        return true;
    const QWidget *active = QApplication::activeWindow();
    return active && active->inherits("QDialog");
}

bool BPMApp::notify(QObject *receiver, QEvent *event) {
    const QEvent::Type type = event->type();
    if ((type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride) &&
        keysForMenusOrDialogs())
        return QApplication::notify(receiver, event);
    switch (type) {
    case QEvent::KeyPress: {
        // The first delivery of a key press (to the window) is its only one: it is taken here.
        auto *key = static_cast<QKeyEvent *>(event);
        if (isModifierOrLockKey(key->key()))
            return true;
        if (!repeats_.press(key->nativeScanCode(), quint32(key->timestamp()), key->isAutoRepeat())) {
            if (tap_)
                tap_(quint32(key->timestamp()));
        } else {
            Trace::line(QStringLiteral("key repeat dropped"));
        }
        return true;
    }
    case QEvent::KeyRelease: {
        auto *key = static_cast<QKeyEvent *>(event);
        repeats_.release(key->nativeScanCode(), quint32(key->timestamp()), key->isAutoRepeat());
        return true;
    }
    case QEvent::WindowDeactivate:
    case QEvent::ApplicationDeactivate:
        repeats_.forgetKeys();
        break;
    case QEvent::ShortcutOverride:
        event->accept();  // an accepted override keeps any shortcut from firing
        return true;
    case QEvent::MouseButtonPress:
        if (panel_ && receiver->isWindowType() && static_cast<QWindow *>(receiver) == panel_->windowHandle())
            panel_->canBecomeKeyWindow(static_cast<QMouseEvent *>(event)->modifiers());
        break;
    default:
        break;
    }
    return QApplication::notify(receiver, event);
}
