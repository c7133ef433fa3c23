#pragma once

#include "BPMController.h"
#include "EventClock.h"

#include "TempoStore.h"

#include <QDBusConnection>
#include <QObject>
#include <QTimer>

#include <functional>

class BPMApp;
class BPMButton;
class InertButton;
class LumoiTunesInspector;
class PlayerFollower;
class QLabel;
class QPushButton;
class QThread;
class SettingsWindow;

// The program's controller: builds the panel, feeds the engine its taps, shows the panel
// while the music player's window is active, stores the tempo into the playing track,
// and quits when the player quits or the panel is closed. Main thread only.
class PulsewickController : public QObject, public BeatView {
    Q_OBJECT
public:
    PulsewickController(BPMApp *app, QDBusConnection bus, QObject *parent = nullptr);
    ~PulsewickController() override;

    // Loads the panel: the engine's start-up, the saved frame, the player's follower.
    void awakeFromNib();
    // Shows the panel and starts or raises the player.
    void applicationDidFinishLaunching();
    // Another start of the program while this one runs: start or raise the player.
    void applicationShouldHandleReopen();
    void applicationWillTerminate();
    void setCurrentTrackBPM();
    // Asks whether an uncertain reading (mostly grey: few or irregular taps) is to be stored.
    // The default asks the user; tests answer for them.
    void setUncertainQuestion(std::function<bool(int bpm)> ask) { askUncertain_ = std::move(ask); }

    // Whether Wayland keeps the active window from being followed.
    static bool isWaylandSession();

    // BeatView
    void setPadState(bool on) override;
    void setLightStates(bool left, bool right) override;
    void showReadout(int bpm, BeatColour colour) override;
    void redrawNow() override;

private:
    void appChanged(bool playerActive);
    void windowShouldClose();
    void windowDidBecomeKey();
    void tap(quint32 serverMs);
    void showNotice(const QString &notice);
    void refreshNotice();
    void updateVisibility();
    void finishStore(const TempoStore::Outcome &out, int bpm);
    void updateStoreButton();
    void keepAbove();
    void checkPlayerInFront();
    void followPlayer();
    void openSettings();

    BPMApp *app_;
    QDBusConnection bus_;
    LumoiTunesInspector *BPMFloater;
    BPMButton *beatButton;
    InertButton *beatButtonL, *beatButtonR;
    QLabel *beatField, *notice_;
    QPushButton *store_;
    BPMController engine_;
    EventClock eventClock_;
    PlayerFollower *follower_ = nullptr;
    bool frameSaved_ = false;
    // The notice line shows, first to last: the outcome of Store (for a few seconds), what the
    // follower has to say, the hint to switch to the player.
    QString storeNotice_, followerNotice_, switchNotice_;
    QTimer storeNoticeTimer_, playerInFront_;
    bool cameToFront_ = false;  // the player's window was active since it was asked to come to the front
    QThread *storeThread_ = nullptr;  // writing a track; one at a time
    SettingsWindow *settings_ = nullptr;
    bool hasReading_ = false;  // a tap has measured a tempo: Store writes a reading, not the start value
    std::function<bool(int bpm)> askUncertain_;
};
