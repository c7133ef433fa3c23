#pragma once
// A window object bound to one top-level Qt widget. The widget's events are turned into the
// virtual operations below (after Qt's own handling); commands (four-character codes, usually
// from menu actions registered with ZApplication) reach HandleCommand and UpdateCommandStatus.
// Close hides the window and destroys the object. Main thread only.
#include <QPoint>
#include <QSize>

#include "MavTypes.h"

class QEvent;
class QWidget;
class TWindowEventFilter;

using CommandID = OSType;
inline constexpr CommandID kCommandClose = FourCC("clos");

class TWindow {
 public:
  // Takes ownership of the widget (a top-level QWidget, typically built by the subclass).
  explicit TWindow(QWidget* window);
  virtual ~TWindow();
  TWindow(const TWindow&) = delete;
  TWindow& operator=(const TWindow&) = delete;

  QWidget* GetWindowRef() const { return mWindow; }

  // Hides the window and deletes this object (later, from the event loop).
  virtual void Close();
  virtual void Show();
  virtual void Hide();
  virtual void Draw() {}
  virtual void Activated() {}
  virtual void Deactivated() {}
  virtual void Moved(const QPoint& /*newOrigin*/) {}
  virtual void Resized(const QSize& /*newSize*/) {}
  virtual QSize GetIdealSize() const;
  // Whether a command is enabled while this window is in front; 'clos' is for every window.
  // Returns true when this window decided (outEnabled set).
  virtual bool UpdateCommandStatus(CommandID command, bool& outEnabled);
  // Handles a command; true when handled. 'clos' closes the window.
  virtual bool HandleCommand(CommandID command);
  // Events registered with RegisterForEvents (Qt event types, including user types) arrive here;
  // true when handled.
  virtual bool HandleEvent(QEvent* event);

  // Further Qt event types that reach HandleEvent.
  void RegisterForEvents(int qtEventType);
  bool IsRegisteredFor(int qtEventType) const;

  // The object bound to a top-level widget (null when none).
  static TWindow* GetWindowObject(const QWidget* window);
  // The active (front) window object, if any.
  static TWindow* FrontWindow();

 protected:
  friend class TWindowEventFilter;
  QWidget* mWindow;
  TWindowEventFilter* mFilter;
  bool mClosing = false;
};
