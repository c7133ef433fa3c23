// Settings model and controller: defaults of a first start, the round trip through the store,
// unusable stored values, one '+prf' per change, the destination texts and the music folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStorageInfo>
#include <QTemporaryDir>

#include "CPrefsController.h"
#include "CPrefsModel.h"
#include "LListener.h"
#include "MavletSettings.h"
#include "QtPrinters.h"
#include "ZBroadcastMessage.h"

namespace {

// Each test gets a settings domain of its own.
QString Domain() {
  // The counter makes each call in one run return a new name, MavletTest1 then MavletTest2, so the
  // tests of a run use separate stores.
  static int n = 0;
  return QStringLiteral("MavletTest%1").arg(++n);
}

// Collects the key of each '+prf' message in arrival order, so a test can check both the count and
// the order of broadcasts.
struct KeyRecorder : LListener {
  std::vector<OSType> keys;
  void ListenToMessage(MessageT message, void* param) override {
    if (message == msg_PrefChanged) keys.push_back(OSType(static_cast<ZBroadcastMessage*>(param)->mValue));
  }
};

class ScopedEnv {
 public:
  // Records whether the variable existed, and its old value, before changing it. A null QByteArray
  // unsets the variable, while an empty non-null one sets it to empty.
  ScopedEnv(const char* name, const QByteArray& value) : mName(name), mOld(qgetenv(name)), mHad(qEnvironmentVariableIsSet(name)) {
    if (value.isNull())
      qunsetenv(name);
    else
      qputenv(name, value);
  }
  // Restores the exact prior state, unsetting a variable that was absent instead of leaving it
  // empty, because XdgMusicFolder treats any non-empty value as decisive.
  ~ScopedEnv() {
    if (mHad)
      qputenv(mName, mOld);
    else
      qunsetenv(mName);
  }

 private:
  const char* mName;
  QByteArray mOld;
  bool mHad;
};

}  // namespace

TEST(Prefs, FirstStartHasTheDefaults) {
  QTemporaryDir music;
  // Pointing XDG_MUSIC_DIR at a temporary folder makes the default destination predictable.
  ScopedEnv env("XDG_MUSIC_DIR", QFile::encodeName(music.path()));
  CPrefsModel model(Domain());
  const std::pair<OSType, bool> bools[] = {{prefkey::kDeleteOriginal, false}, {prefkey::kKeepHierarchy, true},
                                           {prefkey::kSkipAAC, true}, {prefkey::kPpmt, false}};
  for (auto [key, expected] : bools) {
    // Starting from the opposite value shows that the getter really wrote the result.
    bool v = !expected;
    EXPECT_EQ(model.GetPreference(key, v), noErr);
    EXPECT_EQ(v, expected) << FourCCString(key);
  }
  // 'Psim' is left out because its default is the machine's core count.
  const std::pair<OSType, int> ints[] = {{prefkey::kDestinationChoice, 3}, {prefkey::kUpdateITunes, 1}, {prefkey::kCodec, 0},
                                         {prefkey::kBitRate, 13}, {prefkey::kSampleRate, 0}, {prefkey::kQuality, 3},
                                         {prefkey::kChannels, 0}, {prefkey::kWindowX, 64}, {prefkey::kWindowY, 64}};
  for (auto [key, expected] : ints) {
    // -1 is none of the expected defaults, so a getter that left v untouched fails the check.
    std::int16_t v = -1;
    EXPECT_EQ(model.GetPreference(key, v), noErr);
    EXPECT_EQ(v, expected) << FourCCString(key);
  }
  QString folder;
  EXPECT_EQ(model.GetPreference(prefkey::kDestinationFolder, folder), noErr);
  EXPECT_EQ(folder, QDir::cleanPath(music.path()));
  // The subfolder check shows that locating the music folder creates nothing inside it.
  EXPECT_FALSE(QDir(music.path()).exists(QStringLiteral("iTunes")));  // located, never created

  // Keys of another kind, or unknown ones.
  bool b = false;
  std::int16_t i = 0;
  // A boolean read of an integer key, an integer read of an unknown key, a write to an unknown key
  // and a relative folder all give paramErr.
  EXPECT_EQ(model.GetPreference(prefkey::kBitRate, b), paramErr);
  EXPECT_EQ(model.GetPreference(FourCC("Zzzz"), i), paramErr);
  EXPECT_EQ(model.SetPreference(FourCC("Zzzz"), std::int16_t(5)), paramErr);
  EXPECT_EQ(model.SetPreference(prefkey::kDestinationFolder, QStringLiteral("relative/path")), paramErr);
}

TEST(Prefs, ValuesSurviveARestartUnderTheirFourLetterKeys) {
  const QString domain = Domain();
  QTemporaryDir folder;
  {
    // The model lives only in this block, so its destructor's save and flush run before the reads
    // after the block.
    CPrefsModel model(domain);
    model.SetPreference(prefkey::kDeleteOriginal, true);
    model.SetPreference(prefkey::kKeepHierarchy, false);
    model.SetPreference(prefkey::kBitRate, std::int16_t(17));
    // A negative window position shows that only 'Psim' is range-limited.
    model.SetPreference(prefkey::kWindowX, std::int16_t(-20));
    model.SetPreference(prefkey::kDestinationFolder, folder.path());
    // Each change is on disk at once, not only when the model goes (a logout or a crash would
    // lose it): the file itself holds them while the model still lives.
    QFile file(OpenMavletSettings(domain)->fileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray onDisk = file.readAll();
    // Keys appear as their raw four letters in QSettings' text forms, such as Ebtr=17 and
    // Pdor=true.
    for (const char* line : {"Pdor=true", "Pprh=false", "Ebtr=17", "WPox=-20"})
      EXPECT_TRUE(onDisk.contains(line)) << line << " not in " << onDisk.toStdString();
    // The stored path is the cleaned form the setter kept.
    EXPECT_TRUE(onDisk.contains("Pdss=" + QDir::cleanPath(folder.path()).toUtf8()));
  }  // saved and synchronised again here
  // A fresh QSettings reads the file that the destroyed model wrote.
  const auto store = OpenMavletSettings(domain);
  EXPECT_EQ(store->value(QStringLiteral("Ebtr")).toInt(), 17);
  EXPECT_EQ(store->value(QStringLiteral("Pdss")).toString(), QDir::cleanPath(folder.path()));

  // A second model on the same domain loads every value back through LoadPreference.
  CPrefsModel again(domain);
  bool b = false;
  std::int16_t i = 0;
  QString f;
  again.GetPreference(prefkey::kDeleteOriginal, b);
  EXPECT_TRUE(b);
  again.GetPreference(prefkey::kKeepHierarchy, b);
  EXPECT_FALSE(b);
  again.GetPreference(prefkey::kBitRate, i);
  EXPECT_EQ(i, 17);
  again.GetPreference(prefkey::kWindowX, i);
  EXPECT_EQ(i, -20);
  again.GetPreference(prefkey::kDestinationFolder, f);
  EXPECT_EQ(f, QDir::cleanPath(folder.path()));
}

TEST(Prefs, UnusableStoredValuesKeepTheDefaults) {
  const QString domain = Domain();
  {
    const auto store = OpenMavletSettings(domain);
    // Each value is unusable in a different way: text for an integer, a number beyond 16 bits, a
    // word that is not a boolean, a relative path and a count below 1.
    store->setValue(QStringLiteral("Pdst"), QStringLiteral("four"));
    store->setValue(QStringLiteral("Ebtr"), 70000);
    store->setValue(QStringLiteral("Pree"), QStringLiteral("maybe"));
    store->setValue(QStringLiteral("Pdss"), QStringLiteral("not/absolute"));
    store->setValue(QStringLiteral("Psim"), 0);  // no conversion at all would never end a batch
  }
  CPrefsModel model(domain);
  std::int16_t i = 0;
  bool b = false;
  QString f;
  model.GetPreference(prefkey::kDestinationChoice, i);
  EXPECT_EQ(i, 3);
  model.GetPreference(prefkey::kBitRate, i);
  EXPECT_EQ(i, 13);
  model.GetPreference(prefkey::kSkipAAC, b);
  EXPECT_TRUE(b);
  model.GetPreference(prefkey::kDestinationFolder, f);
  // The folder default comes from the environment, so only its being absolute is checked.
  EXPECT_TRUE(QDir::isAbsolutePath(f));
  model.GetPreference(prefkey::kSimultaneous, i);
  EXPECT_EQ(i, CPrefsModel::DefaultSimultaneousConversions());
  // A key never stored reports userCanceledErr.
  EXPECT_EQ(model.LoadPreference(FourCC("None"), b), userCanceledErr);
}

TEST(Prefs, EveryChangeBroadcastsOnePrefMessageNamingItsKey) {
  CPrefsModel model(Domain());
  CPrefsController controller(&model);
  KeyRecorder recorder;
  controller.AddListener(&recorder);
  QTemporaryDir folder;
  // Three accepted writes, one of each kind, each produce exactly one message, in order.
  EXPECT_EQ(controller.SetPreference(prefkey::kDeleteOriginal, true), noErr);
  EXPECT_EQ(controller.SetPreference(prefkey::kUpdateITunes, std::int16_t(2)), noErr);
  EXPECT_EQ(controller.SetPreference(prefkey::kDestinationFolder, folder.path()), noErr);
  EXPECT_EQ(controller.SetPreference(FourCC("Zzzz"), true), paramErr);  // no change, no message
  EXPECT_EQ(recorder.keys, (std::vector<OSType>{prefkey::kDeleteOriginal, prefkey::kUpdateITunes,
                                                prefkey::kDestinationFolder}));
  bool b = false;
  EXPECT_EQ(controller.GetPreference(prefkey::kDeleteOriginal, b), noErr);
  EXPECT_TRUE(b);
}

TEST(Prefs, DestinationTexts) {
  QTemporaryDir root;
  const QString music = root.path() + QStringLiteral("/Music");
  // The folder must exist, because FolderText describes only existing directories.
  QDir().mkpath(music);
  CPrefsModel model(Domain());
  CPrefsController controller(&model);
  controller.SetPreference(prefkey::kDestinationFolder, music);
  QString text;
  EXPECT_EQ(controller.GetDestinationSpecAsHumanReadableText(text), noErr);
  // The expected disk name is computed the same way, since labels and mount points differ between
  // machines.
  const QString disk = CPrefsController::VolumeName(music);
  // The volume by a name users know: never a mount point's path.
  EXPECT_FALSE(disk.isEmpty());
  EXPECT_FALSE(disk.contains(QLatin1Char('/'))) << disk.toStdString();
  // The exact name can be asserted only when the temporary folder lies on an unlabelled root file
  // system.
  if (QStorageInfo(music).name().isEmpty() && QStorageInfo(music).rootPath() == QLatin1String("/")) {
    EXPECT_EQ(disk, QStringLiteral("Computer"));
  }
  EXPECT_EQ(text, QStringLiteral("folder \u201CMusic\u201D on disk \u201C") + disk + QStringLiteral("\u201D"));

  const std::pair<int, QString> choices[] = {{1, QStringLiteral("same as original folder")},
                                             {2, QStringLiteral("each item next to its original")},
                                             {3, QStringLiteral("ask each time")},
                                             {4, text}};
  // Each choice is set through the controller and its text read back, and choice 4 must equal the
  // folder text built above.
  for (const auto& [choice, expected] : choices) {
    controller.SetPreference(prefkey::kDestinationChoice, std::int16_t(choice));
    QString got;
    EXPECT_EQ(controller.GetDestinationChoiceAsHumanReadableText(got), noErr);
    EXPECT_EQ(got, expected) << choice;
  }
  // 5 is stored as given, since only 'Psim' is range-checked, and the text lookup then rejects it.
  controller.SetPreference(prefkey::kDestinationChoice, std::int16_t(5));
  QString got;
  EXPECT_EQ(controller.GetDestinationChoiceAsHumanReadableText(got), paramErr);

  EXPECT_TRUE(controller.DestinationExists());
  // Once the folder is removed, the same stored path counts as missing and is described as "n/a".
  QDir(music).removeRecursively();
  EXPECT_FALSE(controller.DestinationExists());
  EXPECT_NE(controller.GetDestinationSpecAsHumanReadableText(text), noErr);
  EXPECT_EQ(text, QStringLiteral("n/a"));
}

TEST(Prefs, MusicFolderFromTheVariableTheUserDirsSettingOrHome) {
  QTemporaryDir config;
  QFile dirs(config.path() + QStringLiteral("/user-dirs.dirs"));
  ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
  // A user-dirs file naming $HOME/Tunes lets the test tell the setting apart from the plain
  // ~/Music fallback.
  dirs.write("XDG_MUSIC_DIR=\"$HOME/Tunes\"\n");
  dirs.close();
  ScopedEnv configHome("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
  {
    // The trailing slash shows that the variable's value is cleaned.
    ScopedEnv music("XDG_MUSIC_DIR", "/srv/music/");
    EXPECT_EQ(XdgMusicFolder(), QStringLiteral("/srv/music"));
  }
  // A null value unsets the variable, so the user-dirs setting decides.
  ScopedEnv music("XDG_MUSIC_DIR", QByteArray());
  EXPECT_EQ(XdgMusicFolder(), QDir::homePath() + QStringLiteral("/Tunes"));
  dirs.remove();
  // With the file gone, the answer depends on Qt's own fallback, so both the home folder and
  // ~/Music are accepted.
  const QString fallback = XdgMusicFolder();
  EXPECT_TRUE(fallback == QDir::homePath() + QStringLiteral("/Music") || fallback == QDir::homePath())
      << fallback.toStdString();
}

TEST(Prefs, MusicPlayerSetting) {
  const QString domain = Domain();
  // A domain never written has no "Music Player" entry, which gives an empty name.
  EXPECT_EQ(MusicPlayerName(domain), QString());
  OpenMavletSettings(domain)->setValue(QStringLiteral("Music Player"), QStringLiteral(" vlc "));
  // The surrounding spaces in the stored value are trimmed away.
  EXPECT_EQ(MusicPlayerName(domain), QStringLiteral("vlc"));
}
