#pragma once
// A TWindow with window properties (creator, tag -> bytes) and control lookup by ControlID.
// Converter windows mark themselves with the property 'qVex'/'kind'. Main thread only.
#include <QByteArray>
#include <QRect>
#include <QString>

#include <map>
#include <utility>
#include <vector>

#include "TWindow.h"

class QWidget;

struct ControlID {
  OSType signature;
  int id;
};

class ZWindow : public TWindow {
 public:
  explicit ZWindow(QWidget* window);
  ~ZWindow() override;

  static ZWindow* GetWindowObject(const QWidget* window);
  // Every live ZWindow, oldest first.
  static std::vector<ZWindow*> AllWindows();
  // Live windows whose 'qVex'/'kind' property holds kind (e.g. 'conv').
  static std::vector<ZWindow*> WindowsOfKind(OSType kind);

  // noErr, or paramErr when the property is missing (outData untouched).
  OSStatus GetProperty(OSType creator, OSType tag, QByteArray& outData) const;
  OSStatus SetProperty(OSType creator, OSType tag, const QByteArray& data);
  // Convenience for 4-byte code properties such as 'kind'.
  OSStatus GetProperty(OSType creator, OSType tag, OSType& outValue) const;
  OSStatus SetProperty(OSType creator, OSType tag, OSType value);

  // Structure (frame) or content bounds in global coordinates.
  enum Region { kStructureRegion, kContentRegion };
  QRect GetBounds(Region region = kContentRegion) const;
  void SetAutomaticControlDragTrackingEnabled(bool enabled);

  // The object name by which a control is found: "<sig>/<id>" (e.g. "qMp4/2001").
  static QString ControlName(ControlID id);
  // The window's child widget with that name, or null.
  QWidget* FindControl(ControlID id) const;
  // Gives a child widget its ControlID.
  static void SetControlID(QWidget* control, ControlID id);

 private:
  std::map<std::pair<OSType, OSType>, QByteArray> mProperties;
};

inline constexpr OSType kWindowPropertyCreator = FourCC("qVex");
inline constexpr OSType kWindowKindTag = FourCC("kind");
