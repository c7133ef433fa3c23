#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;
struct xcb_connection_t;

// Which window is active, as the window manager announces it in the root window's
// _NET_ACTIVE_WINDOW property. Read once at start, then followed through property-change
// events on a connection of its own (no polling). Main thread only.
struct ActiveWindow {
    uint32_t id = 0;
    uint pid = 0;            // _NET_WM_PID, 0 when not set
    QString instance, klass;  // the two strings of WM_CLASS
};

class ActiveWindowWatcher : public QObject {
    Q_OBJECT
public:
    explicit ActiveWindowWatcher(QObject *parent = nullptr);
    ~ActiveWindowWatcher() override;

    // False when there is no X display (or the window manager cannot be followed).
    bool start();
    ActiveWindow current() const { return current_; }
    // Asks the window manager to keep `window` above others (the EWMH state "above"), as
    // for a window that was mapped with it. Nothing without a display.
    void requestAbove(uint32_t window);

signals:
    void activeWindowChanged(const ActiveWindow &window);

private:
    void readEvents();
    void readActiveWindow();
    uint32_t atom(const char *name);

    xcb_connection_t *conn_ = nullptr;
    QSocketNotifier *notifier_ = nullptr;
    uint32_t root_ = 0, netActive_ = 0, netPid_ = 0;
    ActiveWindow current_;
};

// Whether the active window belongs to the player: its _NET_WM_PID is the process that
// owns the player's bus name, or else its WM_CLASS names the player's desktop entry
// (without ".desktop") or its identity, compared without case.
bool isPlayerWindow(const ActiveWindow &window, uint playerPid, const QString &desktopEntry, const QString &identity);
