/*
 * Binds a ZControl to a widget, either found by ID in a ZWindow or passed in directly, and
 * installs a filter that forwards drag events to its virtual drag operations. The filter ignores
 * drags until ActivateInterface enables the drag-and-drop interface, which also lets the widget
 * accept drops. Drag enter and drop are accepted or ignored according to the operations' answers,
 * and each handled drag event is consumed.
 */
#include "ZControl.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEvent>
#include <QObject>
#include <QWidget>

#include "LException.h"

// Turns the control's drag events into the object's virtual operations.
class ZControlEventFilter : public QObject {
 public:
  explicit ZControlEventFilter(ZControl* owner) : mOwner(owner) {}
  bool mDragEnabled = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Events of other objects, and every drag before activation, go on to Qt's normal handling.
    if (watched != mOwner->mControl || !mDragEnabled) return false;
    switch (event->type()) {
      case QEvent::DragEnter: {
        auto* e = static_cast<QDragEnterEvent*>(event);
        if (mOwner->DragEnter(e))
          e->acceptProposedAction();
        else
          e->ignore();
        return true;
      }
      case QEvent::DragMove:
        mOwner->DragWithin(static_cast<QDragMoveEvent*>(event));
        return true;
      case QEvent::DragLeave:
        mOwner->DragLeave(static_cast<QDragLeaveEvent*>(event));
        return true;
      case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        // Any status other than noErr, such as the default dragNotAcceptedErr, ignores the drop.
        if (mOwner->DragReceive(e) == noErr)
          e->acceptProposedAction();
        else
          e->ignore();
        return true;
      }
      default:
        return false;
    }
  }

 private:
  ZControl* mOwner;
};

// A null window leaves the control null, so the delegated constructor throws.
ZControl::ZControl(ZWindow* window, ControlID id)
    : ZControl(window, window ? window->FindControl(id) : nullptr) {}

ZControl::ZControl(ZWindow* window, QWidget* control)
    : mWindow(window), mControl(control), mFilter(nullptr) {
  // Throwing before the filter exists means nothing is installed, and the destructor never runs
  // for a failed construction.
  if (!mControl) LException::Throw(FourCC("nilP"), "control not found");
  mFilter = new ZControlEventFilter(this);
  mControl->installEventFilter(mFilter);
}

ZControl::~ZControl() {
  mControl->removeEventFilter(mFilter);
  delete mFilter;
}

bool ZControl::DragEnter(QDragEnterEvent*) { return false; }
// By default the proposed action keeps being accepted as the drag moves.
void ZControl::DragWithin(QDragMoveEvent* event) { event->acceptProposedAction(); }
void ZControl::DragLeave(QDragLeaveEvent*) {}
OSStatus ZControl::DragReceive(QDropEvent*) { return dragNotAcceptedErr; }
bool ZControl::ProcessCommand(CommandID) { return false; }
bool ZControl::UpdateCommandStatus(CommandID, bool&) { return false; }

OSStatus ZControl::ActivateInterface(std::int32_t interfaceKind) {
  // Only the drag-and-drop interface is known; any other kind gets paramErr and changes nothing.
  if (interfaceKind != kDragAndDropInterface) return paramErr;
  mControl->setAcceptDrops(true);
  mFilter->mDragEnabled = true;
  return noErr;
}
