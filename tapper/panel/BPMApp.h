#pragma once

#include <QApplication>
#include <QHash>

#include <functional>

class LumoiTunesInspector;

// The application: every key press that is not an auto-repeat becomes a tap, and no key
// press or shortcut reaches any control. A mouse press on the panel with Alt or Ctrl held
// lets the panel take the keyboard.
class BPMApp : public QApplication {
    Q_OBJECT
public:
    BPMApp(int &argc, char **argv);

    // Called with the X server time (milliseconds) of each key tap.
    void setTapHandler(std::function<void(quint32)> handler) { tap_ = std::move(handler); }
    void setPanel(LumoiTunesInspector *panel) { panel_ = panel; }

    bool notify(QObject *receiver, QEvent *event) override;

    // Whether a key press is the key's auto-repeat: Qt flags some, and an X server without
    // detectable auto-repeat sends each repeat as a release and a press with one time stamp.
    // Main thread only.
    bool isRepeat(bool press, quint32 scanCode, quint32 serverMs, bool flaggedRepeat);

private:
    struct KeyState {
        bool down = false;
        bool released = false;
        quint32 releasedAt = 0;
    };
    QHash<quint32, KeyState> keys_;
    std::function<void(quint32)> tap_;
    LumoiTunesInspector *panel_ = nullptr;
};
