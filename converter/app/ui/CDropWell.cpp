#include "CDropWell.h"

#include "CDropProcessor.h"
#include "ZBroadcastMessage.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QVariant>
#include <QWidget>

CDropWell::CDropWell(ZWindow *window, ControlID id) : ZControl(window, id) {}

CDropWell::~CDropWell() = default;

void CDropWell::Initialize() {
    mValidator = nullptr;
    ActivateInterface(kDragAndDropInterface);
}

std::vector<CDragFlavor> CDropWell::FlavorsOf(const QList<QUrl> &urls) {
    std::vector<CDragFlavor> flavors;
    for (const QUrl &url : urls) {
        if (!url.isLocalFile())
            continue;
        CDragFlavor flavor;
        if (CDropProcessor::FlavorForPath(QFile::encodeName(url.toLocalFile()).toStdString(), &flavor))
            flavors.push_back(flavor);
    }
    return flavors;
}

bool CDropWell::IsAcceptable(const QList<QUrl> &urls) const {
    const std::vector<CDragFlavor> flavors = FlavorsOf(urls);
    if (flavors.empty())
        return false;
    if (!mValidator)
        return true;
    for (const CDragFlavor &f : flavors)
        if (mValidator(f))
            return true;
    return false;
}

void CDropWell::SetSelected(bool selected) {
    mSelected = selected;
    QWidget *w = GetControlRef();
    w->setProperty("selected", selected);
    w->update();
}

bool CDropWell::DragEnter(QDragEnterEvent *event) {
    mEnteredUrls = event->mimeData()->hasUrls() ? event->mimeData()->urls() : QList<QUrl>();
    const bool ok = IsAcceptable(mEnteredUrls);
    SetSelected(ok);
    return ok;
}

void CDropWell::DragLeave(QDragLeaveEvent *) {
    mEnteredUrls.clear();
    SetSelected(false);
}

bool CDropWell::Receive(const QList<QUrl> &urls) {
    if (!IsAcceptable(urls))
        return false;
    SetSelected(false);
    // Every item goes, not only the acceptable ones: the task skips what it cannot convert.
    for (CDragFlavor &flavor : FlavorsOf(urls)) {
        ZBroadcastMessage msg;
        msg.mSender = this;
        msg.mPtr = &flavor;
        BroadcastMessage(msg_DropFlavor, &msg);
    }
    ZBroadcastMessage end;
    end.mSender = this;
    BroadcastMessage(msg_DropFlavor, &end);
    return true;
}

OSStatus CDropWell::DragReceive(QDropEvent *event) {
    // Some drag sources answer the drop's own request for the items with nothing; the items of
    // a drag never change between its entry and its drop, so those seen at the entry serve.
    QList<QUrl> urls = event->mimeData()->hasUrls() ? event->mimeData()->urls() : QList<QUrl>();
    if (FlavorsOf(urls).empty())
        urls = mEnteredUrls;
    mEnteredUrls.clear();
    if (!Receive(urls)) {
        SetSelected(false);
        return dragNotAcceptedErr;
    }
    return noErr;
}
