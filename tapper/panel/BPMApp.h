#pragma once

#include "KeyRepeatFilter.h"

#include <QApplication>

#include <functional>

class LumoiTunesInspector;

// The application: every key press that is not an auto-repeat and not a modifier or lock
// key becomes a tap (Shift+A is one tap), and no key press or shortcut reaches any control
// of the panel. The program's menus and dialogs, while open and active, get their keys. A mouse press on the panel with Alt or Ctrl held
// lets the panel take the keyboard.
class BPMApp : public QApplication {
    Q_OBJECT
public:
    BPMApp(int &argc, char **argv);

    // Called with the X server time (milliseconds) of each key tap.
    void setTapHandler(std::function<void(quint32)> handler) { tap_ = std::move(handler); }
    void setPanel(LumoiTunesInspector *panel) { panel_ = panel; }

    bool notify(QObject *receiver, QEvent *event) override;
    // Shift, Ctrl, Alt, the logo keys, AltGr and the lock keys: pressed with a key or to
    // change what keys do, never a beat.
    static bool isModifierOrLockKey(int key);

private:
    KeyRepeatFilter repeats_;
    std::function<void(quint32)> tap_;
    LumoiTunesInspector *panel_ = nullptr;
};
