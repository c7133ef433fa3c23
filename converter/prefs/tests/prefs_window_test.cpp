// The preferences window: controls show the settings, each control writes its key once, the
// fixed-folder choice asks for a folder (and falls back when none is chosen), the library check
// boxes, the disabled commands and the closing message.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include "CAACPrefsWindow.h"
#include "QtPrinters.h"
#include "ZBroadcastMessage.h"

namespace {

// Keeps the key of each msg_PrefChanged broadcast, read from the message's mValue, and counts
// msg_PrefsWindowClosed messages. Keys are compared with an exact vector, so a control that wrote
// its key twice, or wrote another key as well, fails.
struct Recorder : LListener {
  std::vector<OSType> keys;
  int closed = 0;
  void ListenToMessage(MessageT message, void* param) override {
    if (message == msg_PrefChanged) keys.push_back(OSType(static_cast<ZBroadcastMessage*>(param)->mValue));
    if (message == msg_PrefsWindowClosed) ++closed;
  }
};

class PrefsWindow : public ::testing::Test {
 protected:
  // Each fixture names its model with a fresh counter value (MavletWindowTest1, MavletWindowTest2,
  // ...), so no test reads what another one stored. The recorder listens to the controller from
  // the start.
  PrefsWindow() : model(QStringLiteral("MavletWindowTest%1").arg(++sCount)), controller(&model) {
    controller.AddListener(&recorder);
  }
  // A test's chooser lambda captures its locals by reference. Clearing it here keeps a later
  // window from calling into a finished test's stack.
  ~PrefsWindow() override { CAACPrefsWindow::SetFolderChooser(nullptr); }
  template <class T>
  T* Control(CAACPrefsWindow& w, int id) {
    // Returns nullptr when the control with that id is not a T, because qobject_cast yields null
    // on a type mismatch.
    return qobject_cast<T*>(w.Control(id));
  }
  static int sCount;
  CPrefsModel model;
  CPrefsController controller;
  Recorder recorder;
};
int PrefsWindow::sCount = 0;

}  // namespace

TEST_F(PrefsWindow, ControlsShowAndWriteTheirKeys) {
  // The window is made with new and is ended by Close at the end of the test, followed by a short
  // event-loop wait.
  auto* window = new CAACPrefsWindow(&controller);
  OSType kind = 0;
  EXPECT_EQ(window->GetProperty(kWindowPropertyCreator, kWindowKindTag, kind), noErr);
  EXPECT_EQ(kind, kPrefsWindowKind);
  // Defaults: 1001 (delete original) off, 1002 (keep hierarchy) on, 1003 (skip AAC) on. The clicks
  // below and the outside change show which key each id writes.
  EXPECT_FALSE(Control<QCheckBox>(*window, 1001)->isChecked());
  EXPECT_TRUE(Control<QCheckBox>(*window, 1002)->isChecked());
  EXPECT_TRUE(Control<QCheckBox>(*window, 1003)->isChecked());
  EXPECT_EQ(Control<QComboBox>(*window, 2001)->currentIndex(), 2);  // "ask each time"
  // The choose button 2003 stays disabled while the destination is not a fixed folder.
  EXPECT_FALSE(Control<QPushButton>(*window, 2003)->isEnabled());
  EXPECT_EQ(Control<QLabel>(*window, 2010)->text(),
            QStringLiteral("Using this option, you will be prompted each time for a location."));

  // A real mouse click and a programmatic click() must each record exactly one key, in that order.
  QTest::mouseClick(Control<QCheckBox>(*window, 1001), Qt::LeftButton);
  Control<QCheckBox>(*window, 1003)->click();
  EXPECT_EQ(recorder.keys, (std::vector<OSType>{prefkey::kDeleteOriginal, prefkey::kSkipAAC}));
  bool value = false;
  controller.GetPreference(prefkey::kDeleteOriginal, value);
  EXPECT_TRUE(value);

  // A change made elsewhere shows at once.
  controller.SetPreference(prefkey::kKeepHierarchy, false);
  EXPECT_FALSE(Control<QCheckBox>(*window, 1002)->isChecked());

  bool enabled = true;
  // Both "pref" and "open" are answered (true) but disabled. "Tagc" is not handled by this window
  // at all.
  EXPECT_TRUE(window->UpdateCommandStatus(FourCC("pref"), enabled));
  EXPECT_FALSE(enabled);
  EXPECT_TRUE(window->UpdateCommandStatus(FourCC("open"), enabled));
  EXPECT_FALSE(enabled);
  EXPECT_FALSE(window->HandleCommand(FourCC("Tagc")));

  // Listening to the window itself, so the closing message must arrive exactly once.
  window->AddListener(&recorder);
  window->Close();
  EXPECT_EQ(recorder.closed, 1);
  QTest::qWait(10);
}

TEST_F(PrefsWindow, FixedFolderAsksForAFolderAndFallsBackWhenCancelled) {
  QTemporaryDir chosen;
  QString answer;  // empty: the dialog is cancelled
  int asked = 0;
  CAACPrefsWindow::SetFolderChooser([&](QWidget*, const QString& prompt) {
    EXPECT_EQ(prompt, QStringLiteral("Choose a destination folder for the converted files:"));
    ++asked;
    return answer;
  });
  // No usable fixed folder is stored, so picking item 3 cannot simply reuse one.
  controller.SetPreference(prefkey::kDestinationFolder, QDir::tempPath() + QStringLiteral("/mavlet-no-such-folder"));
  CAACPrefsWindow window(&controller);
  auto* popup = Control<QComboBox>(window, 2001);

  // setCurrentIndex alone does not emit activated; emitting activated(3) acts as the user's choice
  // of the fixed-folder item.
  popup->setCurrentIndex(3);
  emit popup->activated(3);
  EXPECT_EQ(asked, 1);
  std::int16_t choice = 0;
  controller.GetPreference(prefkey::kDestinationChoice, choice);
  // A cancelled dialog stores "same as original folder" and moves the popup back to index 0.
  EXPECT_EQ(choice, kDestSameAsOriginalFolder);
  EXPECT_EQ(popup->currentIndex(), 0);

  answer = chosen.path();
  popup->setCurrentIndex(3);
  emit popup->activated(3);
  EXPECT_EQ(asked, 2);
  controller.GetPreference(prefkey::kDestinationChoice, choice);
  EXPECT_EQ(choice, kDestFixedFolder);
  QString folder;
  controller.GetPreference(prefkey::kDestinationFolder, folder);
  // The stored folder is the cleaned path of the answer.
  EXPECT_EQ(folder, QDir::cleanPath(chosen.path()));
  EXPECT_TRUE(Control<QPushButton>(window, 2003)->isEnabled());
  // The tooltip names the folder by its last component in curly quotes, then the disk.
  EXPECT_TRUE(Control<QLabel>(window, 2002)->toolTip().startsWith(
      QStringLiteral("folder \u201C") + QDir(chosen.path()).dirName() + QStringLiteral("\u201D on disk \u201C")));

  // The choose button; a folder that does not exist is refused and nothing is stored.
  answer = QStringLiteral("/no/such/folder/at/all");
  // A missing folder gives fnfErr and leaves the stored folder as it was.
  EXPECT_EQ(CAACPrefsWindow::ChooseDestination(nullptr, &controller), fnfErr);
  controller.GetPreference(prefkey::kDestinationFolder, folder);
  EXPECT_EQ(folder, QDir::cleanPath(chosen.path()));
  QString out;
  answer = chosen.path();
  EXPECT_EQ(CAACPrefsWindow::ChooseDestination(&out, &controller), noErr);
  // The out parameter gets the chooser's answer as returned, not its cleaned form.
  EXPECT_EQ(out, chosen.path());
}

TEST_F(PrefsWindow, LibraryCheckBoxes) {
  CAACPrefsWindow window(&controller);
  // The window must be shown: isVisible is false for every child of a hidden window.
  window.Show();
  // Only what does something is shown.
  for (QCheckBox* box : window.GetWindowRef()->findChildren<QCheckBox*>()) {
    if (box->isVisible()) {
      EXPECT_FALSE(box->text().contains(QStringLiteral("Reserved"))) << box->text().toStdString();
    }
  }
  // 1004 and 3002 are hidden even though they exist.
  EXPECT_FALSE(Control<QCheckBox>(window, 1004)->isVisible());
  EXPECT_FALSE(Control<QCheckBox>(window, 3002)->isVisible());
  // 3001 and 3002 together hold kUpdateITunes. Checking 3002 gives 2; unchecking 3001 gives 0 and
  // also unchecks and disables 3002.
  auto* update = Control<QCheckBox>(window, 3001);
  auto* second = Control<QCheckBox>(window, 3002);
  EXPECT_TRUE(update->isChecked());
  EXPECT_TRUE(second->isEnabled());
  second->click();
  std::int16_t value = 0;
  controller.GetPreference(prefkey::kUpdateITunes, value);
  EXPECT_EQ(value, 2);
  update->click();
  controller.GetPreference(prefkey::kUpdateITunes, value);
  EXPECT_EQ(value, 0);
  EXPECT_FALSE(second->isChecked());
  EXPECT_FALSE(second->isEnabled());
  // Setting 2 from outside checks both boxes.
  controller.SetPreference(prefkey::kUpdateITunes, std::int16_t(2));
  EXPECT_TRUE(update->isChecked());
  EXPECT_TRUE(second->isChecked());
}

TEST_F(PrefsWindow, ShowsWhichLibrariesWereFound) {
  QTemporaryDir home;
  // The library search reads these variables; their old values are put back at the end.
  const QByteArray oldData = qgetenv("XDG_DATA_HOME"), oldMusic = qgetenv("XDG_MUSIC_DIR");
  qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/data")));
  qputenv("XDG_MUSIC_DIR", QFile::encodeName(home.path() + QStringLiteral("/music")));
  {
    // An empty home folder finds no library.
    CAACPrefsWindow window(&controller);
    EXPECT_TRUE(Control<QLabel>(window, 3003)->text().startsWith(QStringLiteral("No music library found")));
  }
  // Empty files at the Rhythmbox and Strawberry database paths are enough for both to be listed,
  // in that order.
  for (const char* file : {"/data/rhythmbox/rhythmdb.xml", "/data/strawberry/strawberry/strawberry.db"}) {
    const QString path = home.path() + QLatin1String(file);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  {
    // A fresh window is built after the files exist.
    CAACPrefsWindow window(&controller);
    EXPECT_EQ(Control<QLabel>(window, 3003)->text(), QStringLiteral("Libraries found: Rhythmbox, Strawberry."));
  }
  qputenv("XDG_DATA_HOME", oldData);
  qputenv("XDG_MUSIC_DIR", oldMusic);
}

// "Simultaneous conversions": the number of cores until changed; the spin box shows it, writes
// it, follows a change made elsewhere, and a number out of range is brought into 1..64.
TEST_F(PrefsWindow, SimultaneousConversionsShowAndWriteTheirKey) {
  auto* window = new CAACPrefsWindow(&controller);
  auto* box = Control<QSpinBox>(*window, 4001);
  ASSERT_NE(box, nullptr);
  // The default equals DefaultSimultaneousConversions and is at least 1.
  EXPECT_EQ(box->value(), CPrefsModel::DefaultSimultaneousConversions());
  EXPECT_GE(box->value(), 1);
  box->setValue(3);
  EXPECT_EQ(recorder.keys, (std::vector<OSType>{prefkey::kSimultaneous}));
  std::int16_t value = 0;
  controller.GetPreference(prefkey::kSimultaneous, value);
  EXPECT_EQ(value, 3);
  // The stored value is changed too, not only what the box shows.
  controller.SetPreference(prefkey::kSimultaneous, std::int16_t(500));
  EXPECT_EQ(box->value(), 64);
  controller.GetPreference(prefkey::kSimultaneous, value);
  EXPECT_EQ(value, 64);
  window->Close();
  QTest::qWait(10);
}
