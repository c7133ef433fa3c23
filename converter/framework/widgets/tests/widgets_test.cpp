// The widget wrappers: the picture button's drawing and click rules, window properties and
// control lookup, commands, drag events reaching a control, bound views, the image cache.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include "LException.h"
#include "LListener.h"
#include "ZBroadcastMessage.h"
#include "ZCachedImage.h"
#include "ZControl.h"
#include "ZPicButtonView.h"
#include "ZWindow.h"

namespace {

struct HitRecorder : LListener {
  std::vector<std::int32_t> modifiers;
  void ListenToMessage(MessageT message, void* param) override {
    if (message == msg_PicButtonHit) modifiers.push_back(static_cast<ZBroadcastMessage*>(param)->mValue);
  }
};

class Images : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  void SetUp() override { qputenv("MAVLET_RESOURCE_DIR", QFile::encodeName(dir.path())); }
  void TearDown() override { qunsetenv("MAVLET_RESOURCE_DIR"); }
  QString Picture(const QString& name, QSize size, QColor color) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    EXPECT_TRUE(image.save(dir.path() + QLatin1Char('/') + name));
    return name;
  }
};

}  // namespace

TEST_F(Images, PictureButtonDrawsTheSlotOfItsState) {
  QWidget parent;
  parent.resize(100, 100);
  ZPicButtonView button(&parent, QRect(10, 10, 32, 32), 0, std::array<const ZCachedImage*, 6>{});
  struct Case {
    bool toggle;
    int value;
    bool pressed;
    bool enabled;
    int slot;
  };
  const Case cases[] = {
      {false, 0, false, true, 1}, {false, 0, true, true, 6}, {false, 0, false, false, 2},
      {true, 0, false, true, 1},  {true, 0, true, true, 3},  {true, 1, false, true, 4},
      {true, 1, true, true, 6},   {true, 1, false, false, 5}, {true, 0, true, false, 2},
  };
  for (const Case& c : cases) {
    button.SetToggle(c.toggle);
    button.SetValue(c.value);
    button.setEnabled(true);
    if (c.pressed) QTest::mousePress(&button, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    button.setEnabled(c.enabled);
    EXPECT_EQ(button.ImageSlotToDraw(), c.slot)
        << "toggle " << c.toggle << " value " << c.value << " pressed " << c.pressed << " enabled " << c.enabled;
    button.setEnabled(true);
    if (c.pressed) QTest::mouseRelease(&button, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));  // outside: no hit
  }
}

TEST_F(Images, PictureButtonClicksFlipTogglesAndBroadcastOnlyInsideImageOne) {
  QWidget parent;
  parent.resize(100, 100);
  ZCachedImage normal(Picture(QStringLiteral("n.png"), QSize(16, 16), Qt::red));
  ASSERT_TRUE(normal.IsLoaded());
  ZPicButtonView* made = nullptr;
  ASSERT_EQ(HIPicButtonView::Create(&parent, &made, QRect(0, 0, 32, 32), 0,
                                    {&normal, nullptr, nullptr, nullptr, nullptr, nullptr}), noErr);
  ZPicButtonView& button = *made;
  EXPECT_EQ(button.GetKind(), kPicButtonKind);
  HitRecorder recorder;
  button.AddListener(&recorder);
  QTest::mouseClick(&button, Qt::LeftButton, Qt::ShiftModifier, QPoint(4, 4));
  EXPECT_EQ(button.GetValue(), 0);  // a push button's value stays 0
  QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier, QPoint(24, 24));  // outside image 1
  std::uint8_t on = 1;
  EXPECT_EQ(button.SetData(FourCC("Togg"), &on, 1), noErr);
  EXPECT_EQ(button.SetData(FourCC("Togg"), &on, 2), errDataSizeMismatch);
  QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
  EXPECT_EQ(button.GetValue(), 1);
  QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
  EXPECT_EQ(button.GetValue(), 0);
  ASSERT_EQ(recorder.modifiers.size(), 3u);
  EXPECT_EQ(recorder.modifiers[0], std::int32_t(Qt::ShiftModifier));

  // Drawing the missing "pressed" slot draws nothing; the normal one draws its image.
  QImage canvas(32, 32, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::transparent);
  QPainter painter(&canvas);
  button.Draw(painter, QRect(0, 0, 32, 32));
  painter.end();
  EXPECT_EQ(canvas.pixelColor(2, 2), QColor(Qt::red));
  EXPECT_EQ(canvas.pixelColor(20, 20).alpha(), 0);
}

TEST_F(Images, CacheLoadsOnceFindsPngForTiffNamesAndFillsWithoutAPicture) {
  Picture(QStringLiteral("prefsbtn-n.png"), QSize(8, 6), Qt::blue);
  ZCachedImage fromTiffName(QStringLiteral("prefsbtn-n.tiff"));
  EXPECT_TRUE(fromTiffName.IsLoaded());
  EXPECT_EQ(fromTiffName.Bounds(), QRect(0, 0, 8, 6));
  EXPECT_EQ(fromTiffName.Image().format(), QImage::Format_ARGB32_Premultiplied);
  QRect r(0, 0, 4, 4);
  ZCachedImage missing(QStringLiteral("none.png"), &r);
  EXPECT_FALSE(missing.IsLoaded());
  missing.SetFillColor(Qt::green);
  QImage canvas(4, 4, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&canvas);
  missing.Draw(painter);
  painter.end();
  EXPECT_EQ(canvas.pixelColor(1, 1), QColor(Qt::green));
}

TEST(Windows, PropertiesKindsControlsAndClosing) {
  auto* widget = new QWidget;
  auto* label = new QLabel(widget);
  ZWindow::SetControlID(label, {FourCC("qMp4"), 2101});
  auto* window = new ZWindow(widget);
  EXPECT_EQ(ZWindow::GetWindowObject(label), window);
  EXPECT_EQ(window->FindControl({FourCC("qMp4"), 2101}), label);
  EXPECT_EQ(window->FindControl({FourCC("qMp4"), 2102}), nullptr);
  OSType kind = 0;
  EXPECT_EQ(window->GetProperty(kWindowPropertyCreator, kWindowKindTag, kind), paramErr);
  window->SetProperty(kWindowPropertyCreator, kWindowKindTag, FourCC("conv"));
  EXPECT_EQ(ZWindow::WindowsOfKind(FourCC("conv")), std::vector<ZWindow*>{window});
  EXPECT_TRUE(ZWindow::WindowsOfKind(FourCC("pref")).empty());

  bool enabled = false;
  EXPECT_TRUE(window->UpdateCommandStatus(kCommandClose, enabled));
  EXPECT_TRUE(enabled);
  EXPECT_FALSE(window->HandleCommand(FourCC("Tagc")));
  EXPECT_TRUE(window->HandleCommand(kCommandClose));  // hides now, deletes from the event loop
  EXPECT_FALSE(widget->isVisible());
  QTest::qWait(20);
  EXPECT_TRUE(ZWindow::WindowsOfKind(FourCC("conv")).empty());
}

TEST(Windows, AWindowDeletedBeforeItsPendingCloseIsDeletedOnce) {
  // Quitting right after a close: the teardown deletes every live window before the event
  // loop runs the deletion that the close left pending.
  int destroyed = 0;
  auto* widget = new QWidget;
  QObject::connect(widget, &QObject::destroyed, [&destroyed] { ++destroyed; });
  auto* window = new ZWindow(widget);
  window->Close();
  delete window;
  EXPECT_EQ(destroyed, 1);
  QTest::qWait(20);  // the pending deletion runs now and must find nothing to delete
  EXPECT_EQ(destroyed, 1);
}

TEST(Windows, DragEventsReachTheControlOnlyOnceActivated) {
  struct Well : ZControl {
    using ZControl::ZControl;
    int received = 0;
    bool DragEnter(QDragEnterEvent* e) override { return e->mimeData()->hasUrls(); }
    OSStatus DragReceive(QDropEvent*) override {
      ++received;
      return noErr;
    }
  };
  auto* widget = new QWidget;
  auto* area = new QLabel(widget);
  ZWindow::SetControlID(area, {FourCC("qMp4"), 1000});
  ZWindow window(widget);
  Well well(&window, ControlID{FourCC("qMp4"), 1000});
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.aif"))});
  QMimeData text;
  text.setText(QStringLiteral("hello"));

  auto enter = [&](QMimeData* data) {
    QDragEnterEvent e(QPoint(1, 1), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    e.ignore();
    QApplication::sendEvent(area, &e);
    return e.isAccepted();
  };
  EXPECT_FALSE(enter(&files));  // drag tracking not on yet
  EXPECT_EQ(well.ActivateInterface(kDragAndDropInterface), noErr);
  EXPECT_TRUE(area->acceptDrops());
  EXPECT_TRUE(enter(&files));
  EXPECT_FALSE(enter(&text));
  QDropEvent drop(QPointF(1, 1), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(area, &drop);
  EXPECT_EQ(well.received, 1);
  EXPECT_TRUE(drop.isAccepted());
  EXPECT_THROW(ZControl(&window, ControlID{FourCC("qMp4"), 9999}), LException);
}

TEST(Views, BoundViewsFollowTheParentsRightAndBottomEdges) {
  QWidget parent;
  parent.resize(200, 100);
  struct Plain : ZView {
    using ZView::ZView;
    OSType GetKind() const override { return FourCC("test"); }
    void Draw(QPainter&, const QRect&) override {}
  };
  Plain stretch(&parent, QRect(10, 10, 50, 20), kBindRight | kBindBottom);
  Plain move(&parent, QRect(150, 60, 20, 20), kBindLeft | kBindRight | kBindTop | kBindBottom);
  Plain fixed(&parent, QRect(5, 5, 10, 10), 0);
  parent.show();  // a hidden widget's resize event waits until it is shown
  parent.resize(260, 130);
  EXPECT_EQ(stretch.geometry(), QRect(10, 10, 110, 50));
  EXPECT_EQ(move.geometry(), QRect(210, 90, 20, 20));
  EXPECT_EQ(fixed.geometry(), QRect(5, 5, 10, 10));
}
