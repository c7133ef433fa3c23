#include "BPMApp.h"

#include "LumoiTunesInspector.h"
#include "Trace.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

BPMApp::BPMApp(int &argc, char **argv) : QApplication(argc, argv) {}

bool BPMApp::notify(QObject *receiver, QEvent *event) {
    switch (event->type()) {
    case QEvent::KeyPress: {
        // The first delivery of a key press (to the window) is its only one: it is taken here.
        auto *key = static_cast<QKeyEvent *>(event);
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
