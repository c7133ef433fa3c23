#include "ActiveWindowWatcher.h"

#include <QSocketNotifier>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

ActiveWindowWatcher::ActiveWindowWatcher(QObject *parent) : QObject(parent) {}

ActiveWindowWatcher::~ActiveWindowWatcher() {
    delete notifier_;
    if (conn_)
        xcb_disconnect(conn_);
}

uint32_t ActiveWindowWatcher::atom(const char *name) {
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 0, uint16_t(strlen(name)), name), nullptr);
    const uint32_t value = reply ? reply->atom : 0;
    free(reply);
    return value;
}

bool ActiveWindowWatcher::start() {
    int screenNumber = 0;
    conn_ = xcb_connect(nullptr, &screenNumber);
    if (!conn_ || xcb_connection_has_error(conn_))
        return false;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
    for (int k = 0; k < screenNumber && it.rem; ++k)
        xcb_screen_next(&it);
    if (!it.rem)
        return false;
    root_ = it.data->root;
    netActive_ = atom("_NET_ACTIVE_WINDOW");
    netPid_ = atom("_NET_WM_PID");
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(conn_, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(conn_);
    notifier_ = new QSocketNotifier(xcb_get_file_descriptor(conn_), QSocketNotifier::Read);
    connect(notifier_, &QSocketNotifier::activated, this, &ActiveWindowWatcher::readEvents);
    readActiveWindow();
    readEvents();  // changes queued while the first state was read
    return true;
}

void ActiveWindowWatcher::readEvents() {
    // Reading a property's reply can move further events from the socket into xcb's queue,
    // where the socket notifier would not see them: the queue is read again until empty.
    for (;;) {
        bool changed = false;
        while (xcb_generic_event_t *event = xcb_poll_for_event(conn_)) {
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
                auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(event);
                if (notify->window == root_ && notify->atom == netActive_)
                    changed = true;
            }
            free(event);
        }
        if (xcb_connection_has_error(conn_)) {
            notifier_->setEnabled(false);
            return;
        }
        if (!changed)
            return;
        const uint32_t before = current_.id;
        readActiveWindow();
        if (current_.id != before)
            emit activeWindowChanged(current_);
    }
}

namespace {
// A property's value as bytes (at most 4 KiB); empty when unset or of another format.
QByteArray readProperty(xcb_connection_t *c, uint32_t window, uint32_t property, uint32_t type, uint8_t format) {
    xcb_get_property_reply_t *reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 1024), nullptr);
    QByteArray value;
    if (reply && reply->format == format) {
        const int len = xcb_get_property_value_length(reply);
        if (len > 0)
            value = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)), len);
    }
    free(reply);
    return value;
}
}  // namespace

void ActiveWindowWatcher::readActiveWindow() {
    ActiveWindow w;
    const QByteArray active = readProperty(conn_, root_, netActive_, XCB_ATOM_WINDOW, 32);
    if (active.size() >= 4)
        memcpy(&w.id, active.constData(), 4);
    if (w.id) {
        const QByteArray pid = readProperty(conn_, w.id, netPid_, XCB_ATOM_CARDINAL, 32);
        if (pid.size() >= 4) {
            uint32_t value = 0;
            memcpy(&value, pid.constData(), 4);
            w.pid = value;
        }
        // WM_CLASS: two strings, each ending in a zero byte.
        const QList<QByteArray> parts = readProperty(conn_, w.id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8).split('\0');
        if (!parts.isEmpty())
            w.instance = QString::fromLocal8Bit(parts.value(0));
        if (parts.size() > 1)
            w.klass = QString::fromLocal8Bit(parts.value(1));
    }
    current_ = w;
}

bool isPlayerWindow(const ActiveWindow &window, uint playerPid, const QString &desktopEntry, const QString &identity) {
    if (window.id == 0)
        return false;
    if (window.pid != 0 && playerPid != 0)
        return window.pid == playerPid;
    QString entry = desktopEntry;
    if (entry.endsWith(QLatin1String(".desktop")))
        entry.chop(8);
    for (const QString &name : {window.instance, window.klass}) {
        if (name.isEmpty())
            continue;
        if ((!entry.isEmpty() && name.compare(entry, Qt::CaseInsensitive) == 0) ||
            (!identity.isEmpty() && name.compare(identity, Qt::CaseInsensitive) == 0))
            return true;
    }
    return false;
}

void ActiveWindowWatcher::requestAbove(uint32_t window) {
    if (!conn_ || !window)
        return;
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = atom("_NET_WM_STATE");
    ev.data.data32[0] = 1;  // add
    ev.data.data32[1] = atom("_NET_WM_STATE_ABOVE");
    ev.data.data32[2] = 0;
    ev.data.data32[3] = 1;  // from an application
    xcb_send_event(conn_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&ev));
    xcb_flush(conn_);
}
