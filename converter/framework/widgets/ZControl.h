#pragma once
// Wraps an existing control (a child widget of a ZWindow found by ControlID, or given directly)
// and turns its drag, text, value and command events into the virtual operations below.
// Main thread only.
#include "MavTypes.h"
#include "TWindow.h"
#include "ZWindow.h"

class QDragEnterEvent;
class QDragMoveEvent;
class QDragLeaveEvent;
class QDropEvent;
class QWidget;
class ZControlEventFilter;

enum : std::int32_t { kDragAndDropInterface = 1 };
enum : OSStatus { dragNotAcceptedErr = -1857, eventNotHandledErr = -9874 };

class ZControl {
 public:
  ZControl(ZWindow* window, ControlID id);
  ZControl(ZWindow* window, QWidget* control);
  virtual ~ZControl();
  ZControl(const ZControl&) = delete;
  ZControl& operator=(const ZControl&) = delete;

  QWidget* GetControlRef() const { return mControl; }
  ZWindow* GetWindow() const { return mWindow; }

  virtual std::uint32_t GetBehaviors() const { return 0; }
  virtual OSStatus TextInput(const QString& /*text*/) { return eventNotHandledErr; }
  virtual OSStatus ValueChanged() { return eventNotHandledErr; }
  // True when the drag would be accepted (the control then reports it accepts the drop).
  virtual bool DragEnter(QDragEnterEvent* event);
  virtual void DragWithin(QDragMoveEvent* event);
  virtual void DragLeave(QDragLeaveEvent* event);
  // noErr when taken; dragNotAcceptedErr refuses.
  virtual OSStatus DragReceive(QDropEvent* event);
  virtual bool ProcessCommand(CommandID command);
  virtual bool UpdateCommandStatus(CommandID command, bool& outEnabled);
  // kDragAndDropInterface turns on drag tracking and the drag events for this control.
  virtual OSStatus ActivateInterface(std::int32_t interfaceKind);

 protected:
  friend class ZControlEventFilter;
  ZWindow* mWindow;
  QWidget* mControl;
  ZControlEventFilter* mFilter;
};
