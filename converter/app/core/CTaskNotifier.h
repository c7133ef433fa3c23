#pragma once
// How the conversion task reports back to the main thread: one notification per kind
// ('thPv' progress, 'thPf' file name, 'thDn' batch done for a window; 'Err!' for the
// application). Notify is called on the task thread.
#include "MavTypes.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace mav {
constexpr OSType kNoteProgress = FourCC("thPv");
constexpr OSType kNoteFile = FourCC("thPf");
constexpr OSType kNoteDone = FourCC("thDn");
constexpr OSType kNoteError = FourCC("Err!");
}  // namespace mav

struct CTaskNotification {
    OSType kind = 0;
    uint64_t window = 0;     // the batch's window (0 for 'Err!')
    int32_t value = 0;       // 'Pval'
    int32_t total = 0;       // 'Ptot'
    std::string name;        // 'HFSf'
};

class CTaskNotifier {
public:
    virtual ~CTaskNotifier() = default;
    virtual void Notify(const CTaskNotification &note) = 0;
};

// Delivers notifications on the thread of this object (the main thread) as queued Qt events.
// Each kind has at most one pending event; posting a kind again while its event waits only
// replaces the parameters it carries, so progress never piles up.
class CQueuedTaskNotifier : public QObject, public CTaskNotifier {
public:
    using Handler = std::function<void(const CTaskNotification &)>;
    explicit CQueuedTaskNotifier(Handler handler) : mHandler(std::move(handler)) {}
    void Notify(const CTaskNotification &note) override;

protected:
    void customEvent(QEvent *event) override;

private:
    static constexpr int kKinds = 4;
    static int slotOf(OSType kind);
    Handler mHandler;
    std::mutex mMutex;
    CTaskNotification mPending[kKinds];
    bool mIsPending[kKinds] = {false, false, false, false};
};
