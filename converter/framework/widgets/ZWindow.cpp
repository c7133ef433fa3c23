#include "ZWindow.h"

#include <QWidget>

#include <algorithm>
#include <cstring>

namespace {
std::vector<ZWindow*>& LiveWindows() {
  static std::vector<ZWindow*> windows;
  return windows;
}
}  // namespace

ZWindow::ZWindow(QWidget* window) : TWindow(window) { LiveWindows().push_back(this); }

ZWindow::~ZWindow() {
  auto& all = LiveWindows();
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

ZWindow* ZWindow::GetWindowObject(const QWidget* window) {
  TWindow* object = TWindow::GetWindowObject(window);
  auto& all = LiveWindows();
  return std::find(all.begin(), all.end(), object) != all.end() ? static_cast<ZWindow*>(object) : nullptr;
}

std::vector<ZWindow*> ZWindow::AllWindows() { return LiveWindows(); }

std::vector<ZWindow*> ZWindow::WindowsOfKind(OSType kind) {
  std::vector<ZWindow*> result;
  for (ZWindow* w : LiveWindows()) {
    OSType value = 0;
    if (w->GetProperty(kWindowPropertyCreator, kWindowKindTag, value) == noErr && value == kind)
      result.push_back(w);
  }
  return result;
}

OSStatus ZWindow::GetProperty(OSType creator, OSType tag, QByteArray& outData) const {
  auto it = mProperties.find({creator, tag});
  if (it == mProperties.end()) return paramErr;
  outData = it->second;
  return noErr;
}

OSStatus ZWindow::SetProperty(OSType creator, OSType tag, const QByteArray& data) {
  mProperties[{creator, tag}] = data;
  return noErr;
}

OSStatus ZWindow::GetProperty(OSType creator, OSType tag, OSType& outValue) const {
  QByteArray data;
  if (OSStatus err = GetProperty(creator, tag, data)) return err;
  if (data.size() != 4) return paramErr;
  std::memcpy(&outValue, data.constData(), 4);
  return noErr;
}

OSStatus ZWindow::SetProperty(OSType creator, OSType tag, OSType value) {
  return SetProperty(creator, tag, QByteArray(reinterpret_cast<const char*>(&value), 4));
}

QRect ZWindow::GetBounds(Region region) const {
  return region == kStructureRegion ? mWindow->frameGeometry() : mWindow->geometry();
}

void ZWindow::SetAutomaticControlDragTrackingEnabled(bool enabled) { mWindow->setAcceptDrops(enabled); }

QString ZWindow::ControlName(ControlID id) {
  return QString::fromLatin1(FourCCString(id.signature).c_str(), 4) + QLatin1Char('/') + QString::number(id.id);
}

QWidget* ZWindow::FindControl(ControlID id) const {
  return mWindow->findChild<QWidget*>(ControlName(id));
}

void ZWindow::SetControlID(QWidget* control, ControlID id) { control->setObjectName(ControlName(id)); }
