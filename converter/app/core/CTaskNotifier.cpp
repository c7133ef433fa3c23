/*
 * Coalesces task notifications into at most one queued Qt event per slot. Notify (task thread)
 * overwrites the slot's stored notification and posts an event only if none is already waiting.
 * customEvent (the object's thread) takes the latest stored copy, clears the flag and calls the
 * handler.
 */
#include "CTaskNotifier.h"

#include <QCoreApplication>
#include <QEvent>

namespace {
const QEvent::Type kNoteEventType = QEvent::Type(QEvent::registerEventType());

class NoteEvent : public QEvent {
public:
    explicit NoteEvent(int slot) : QEvent(kNoteEventType), mSlot(slot) {}
    int mSlot;
};
}  // namespace

int CQueuedTaskNotifier::slotOf(OSType kind) {
    switch (kind) {
    case mav::kNoteProgress: return 0;
    case mav::kNoteFile: return 1;
    case mav::kNoteDone: return 2;
    // Every other kind, 'Err!' included, shares the last slot.
    default: return 3;
    }
}

void CQueuedTaskNotifier::Notify(const CTaskNotification &note) {
    const int slot = slotOf(note.kind);
    std::lock_guard lock(mMutex);
    mPending[slot] = note;
    // The event already queued names only the slot, so it will deliver this newer note.
    if (mIsPending[slot])
        return;
    mIsPending[slot] = true;
    QCoreApplication::postEvent(this, new NoteEvent(slot));
}

void CQueuedTaskNotifier::customEvent(QEvent *event) {
    if (event->type() != kNoteEventType)
        return;
    const int slot = static_cast<NoteEvent *>(event)->mSlot;
    CTaskNotification note;
    {
        std::lock_guard lock(mMutex);
        note = mPending[slot];
        mIsPending[slot] = false;
    }
    // The handler runs outside the lock, so a Notify made meanwhile posts a fresh event for the
    // slot.
    if (mHandler)
        mHandler(note);
}
