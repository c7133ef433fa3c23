#pragma once
// The converter window's drop well: takes drags of files and folders (file URLs). A drag is
// acceptable when at least one of its items passes the validator (none: every drag); the well
// then shows itself selected. A drop hands every local item to the listeners as 'Drpf' with
// its flavor, in order, and closes the batch with one 'Drpf' without a flavor.
// Main thread only.
#include "CAACAction.h"
#include "LBroadcaster.h"
#include "ZControl.h"

#include <QList>
#include <QUrl>

#include <functional>
#include <vector>

inline constexpr MessageT msg_DropFlavor = MessageT(FourCC("Drpf"));

class CDropWell : public ZControl, public LBroadcaster {
public:
    using Validator = std::function<bool(const CDragFlavor &)>;

    CDropWell(ZWindow *window, ControlID id);
    ~CDropWell() override;

    // No validator, and drags accepted.
    void Initialize();
    void SetValidator(Validator validator) { mValidator = std::move(validator); }

    bool DragEnter(QDragEnterEvent *event) override;
    void DragLeave(QDragLeaveEvent *event) override;
    OSStatus DragReceive(QDropEvent *event) override;

    // The drag's items as flavors (local files and folders; other URLs are left out).
    static std::vector<CDragFlavor> FlavorsOf(const QList<QUrl> &urls);
    bool IsAcceptable(const QList<QUrl> &urls) const;
    // Hands the items over as a drop would; false (and nothing sent) when none is acceptable.
    bool Receive(const QList<QUrl> &urls);
    bool IsSelected() const { return mSelected; }

private:
    void SetSelected(bool selected);
    Validator mValidator;
    bool mSelected = false;
    QList<QUrl> mEnteredUrls;   // the items of the drag now over the well
};
