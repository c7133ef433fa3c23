#include "TWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QMoveEvent>
#include <QObject>
#include <QPointer>
#include <QResizeEvent>
#include <QSet>
#include <QTimer>
#include <QVariant>
#include <QWidget>

namespace {
const char* const kObjectProperty = "mavWindowObject";
}

// Turns the window widget's events into the object's virtual operations.
class TWindowEventFilter : public QObject {
 public:
  explicit TWindowEventFilter(TWindow* owner) : mOwner(owner) {}
  QSet<int> mRegistered;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != mOwner->mWindow) return false;
    switch (event->type()) {
      case QEvent::Paint:
        mOwner->Draw();
        return false;
      case QEvent::WindowActivate:
        mOwner->Activated();
        return false;
      case QEvent::WindowDeactivate:
        mOwner->Deactivated();
        return false;
      case QEvent::Move:
        mOwner->Moved(static_cast<QMoveEvent*>(event)->pos());
        return false;
      case QEvent::Resize:
        mOwner->Resized(static_cast<QResizeEvent*>(event)->size());
        return false;
      case QEvent::Close:
        // The window's close box: the object decides (Close hides the window and deletes us).
        event->ignore();
        if (!mOwner->mClosing) mOwner->Close();
        return true;
      default:
        break;
    }
    if (mRegistered.contains(int(event->type()))) return mOwner->HandleEvent(event);
    return false;
  }

 private:
  TWindow* mOwner;
};

TWindow::TWindow(QWidget* window) : mWindow(window), mFilter(new TWindowEventFilter(this)) {
  mWindow->setProperty(kObjectProperty, QVariant::fromValue(static_cast<void*>(this)));
  mWindow->installEventFilter(mFilter);
}

TWindow::~TWindow() {
  mWindow->removeEventFilter(mFilter);
  mWindow->setProperty(kObjectProperty, QVariant());
  delete mFilter;
  delete mWindow;
}

void TWindow::Close() {
  if (mClosing) return;
  mClosing = true;
  mWindow->hide();
  // Deleted from the event loop, so that a caller further up the stack is not left dangling.
  // The filter dies with the object: when something else (the application's teardown)
  // deletes the window first, the pending deletion finds it gone and does nothing.
  TWindow* self = this;
  QPointer<QObject> alive(mFilter);
  QTimer::singleShot(0, [self, alive] {
    if (alive) delete self;
  });
}

void TWindow::Show() {
  mWindow->show();
  mWindow->raise();
  mWindow->activateWindow();
}

void TWindow::Hide() { mWindow->hide(); }

QSize TWindow::GetIdealSize() const { return mWindow->sizeHint(); }

bool TWindow::UpdateCommandStatus(CommandID command, bool& outEnabled) {
  if (command == kCommandClose) {
    outEnabled = true;
    return true;
  }
  return false;
}

bool TWindow::HandleCommand(CommandID command) {
  if (command == kCommandClose) {
    Close();
    return true;
  }
  return false;
}

bool TWindow::HandleEvent(QEvent*) { return false; }

void TWindow::RegisterForEvents(int qtEventType) { mFilter->mRegistered.insert(qtEventType); }

bool TWindow::IsRegisteredFor(int qtEventType) const { return mFilter->mRegistered.contains(qtEventType); }

TWindow* TWindow::GetWindowObject(const QWidget* window) {
  if (!window) return nullptr;
  return static_cast<TWindow*>(window->window()->property(kObjectProperty).value<void*>());
}

TWindow* TWindow::FrontWindow() { return GetWindowObject(QApplication::activeWindow()); }
