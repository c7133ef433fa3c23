#include "ZPicButtonView.h"

#include <QPainter>

#include "ZBroadcastMessage.h"
#include "ZCachedImage.h"

ZPicButtonView::ZPicButtonView(QWidget* parent, const QRect& frame, std::uint32_t binding,
                               const std::array<const ZCachedImage*, 6>& images)
    : ZView(parent, frame, binding), mImages(images) {}

ZPicButtonView::ZPicButtonView(QWidget* parent, const QRect& frame, std::uint32_t binding,
                               const QString& baseName, bool toggle)
    : ZView(parent, frame, binding), mToggle(toggle) {
  static const char* const kSuffixes[6] = {"N", "NI", "NP", "O", "OI", "OP"};
  for (int i = 0; i < 6; ++i) {
    auto image = std::make_unique<ZCachedImage>(baseName + QLatin1String(kSuffixes[i]) + QStringLiteral(".png"));
    if (image->IsLoaded()) {
      mImages[i] = image.get();
      mOwnedImages[i] = std::move(image);
    }
  }
}

ZPicButtonView::~ZPicButtonView() = default;

int ZPicButtonView::ImageSlotToDraw() const {
  const bool enabledAndActive = isEnabled() && IsActive();
  if (!enabledAndActive) return mValue == 1 ? 5 : 2;
  if (mToggle) {
    if (mValue == 1) return IsPressed() ? 6 : 4;
    return IsPressed() ? 3 : 1;
  }
  return IsPressed() ? 6 : 1;
}

void ZPicButtonView::Draw(QPainter& painter, const QRect&) {
  const ZCachedImage* image = mImages[ImageSlotToDraw() - 1];
  if (!image) return;  // a missing image draws nothing
  image->Draw(painter, nullptr);
}

bool ZPicButtonView::HitTest(const QPoint& where) const {
  if (mImages[0]) return mImages[0]->Bounds().contains(where);
  return rect().contains(where);
}

void ZPicButtonView::ControlHit(std::uint32_t modifiers) {
  if (mToggle) SetValue(mValue == 1 ? 0 : 1);
  ZBroadcastMessage message;
  message.mSender = this;
  message.mValue = std::int32_t(modifiers);
  BroadcastMessage(msg_PicButtonHit, &message);
}

void ZPicButtonView::SetValue(int value) {
  const int v = value ? 1 : 0;  // the control's maximum is 1
  if (v != mValue) {
    mValue = v;
    update();
  }
}

OSStatus ZPicButtonView::SetData(OSType tag, const void* bytes, std::size_t size) {
  if (tag != FourCC("Togg")) return paramErr;
  if (size != 1) return errDataSizeMismatch;
  mToggle = *static_cast<const std::uint8_t*>(bytes) != 0;
  return noErr;
}

OSStatus ZPicButtonView::GetData(OSType tag, void* bytes, std::size_t size) const {
  if (tag != FourCC("Togg")) return paramErr;
  if (size != 1) return errDataSizeMismatch;
  *static_cast<std::uint8_t*>(bytes) = mToggle ? 1 : 0;
  return noErr;
}

OSStatus HIPicButtonView::Create(QWidget* parent, ZPicButtonView** outControl, const QRect& frame,
                                 std::uint32_t binding, const std::array<const ZCachedImage*, 6>& images) {
  if (!outControl) return paramErr;
  *outControl = new HIPicButtonView(parent, frame, binding, images);
  return noErr;
}
