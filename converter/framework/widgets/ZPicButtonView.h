#pragma once
// A picture button with six image slots: 1 normal, 2 disabled, 3 pressed, 4 "on", 5 "on" disabled,
// 6 "on" pressed. A toggle flips its value (0/1) on each click; a push button's value stays 0.
// Each click broadcasts 'zhit' with a ZBroadcastMessage whose mValue holds the key modifiers.
// Main thread only.
#include <QImage>
#include <QString>

#include <array>
#include <memory>

#include "LBroadcaster.h"
#include "ZView.h"

class ZCachedImage;

inline constexpr MessageT msg_PicButtonHit = MessageT(FourCC("zhit"));
inline constexpr OSType kPicButtonSignature = FourCC("qVex");
inline constexpr OSType kPicButtonKind = FourCC("qPBv");
enum : OSStatus { errDataSizeMismatch = -30591 };

class ZPicButtonView : public ZView, public LBroadcaster {
 public:
  // images: up to six shared images (null slots draw nothing); they must outlive the button.
  ZPicButtonView(QWidget* parent, const QRect& frame, std::uint32_t binding,
                 const std::array<const ZCachedImage*, 6>& images);
  // baseName: loads baseName + "N", "NI", "NP", "O", "OI", "OP" (".png") from the resources.
  ZPicButtonView(QWidget* parent, const QRect& frame, std::uint32_t binding, const QString& baseName,
                 bool toggle);
  ~ZPicButtonView() override;

  OSType GetKind() const override { return kPicButtonKind; }
  void Draw(QPainter& painter, const QRect& dirty) override;
  bool HitTest(const QPoint& where) const override;
  void ControlHit(std::uint32_t modifiers) override;

  // The slot (1..6) drawn in the current state, following the drawing rules.
  int ImageSlotToDraw() const;
  bool IsToggle() const { return mToggle; }
  void SetToggle(bool toggle) { mToggle = toggle; }
  int GetValue() const { return mValue; }
  void SetValue(int value);
  // Control data 'Togg' (1 byte): errDataSizeMismatch for another size.
  OSStatus SetData(OSType tag, const void* bytes, std::size_t size);
  OSStatus GetData(OSType tag, void* bytes, std::size_t size) const;

 private:
  std::array<const ZCachedImage*, 6> mImages{};
  std::array<std::unique_ptr<ZCachedImage>, 6> mOwnedImages;
  bool mToggle = false;
  int mValue = 0;
};

// The picture button made in one call: frame, binding flags (0: none) and up to six images;
// its value starts at 0 and its maximum is 1.
class HIPicButtonView : public ZPicButtonView {
 public:
  using ZPicButtonView::ZPicButtonView;
  static OSStatus Create(QWidget* parent, ZPicButtonView** outControl, const QRect& frame, std::uint32_t binding,
                         const std::array<const ZCachedImage*, 6>& images);
};
