// The library patcher on small library files built here: finding a song by file identity,
// longer and shorter locations, the file length field, backups over three runs, libraries that
// are refused untouched, and the safe write-back.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include "CITunesLibrary.h"
#include "MavletSettings.h"
#include "QtPrinters.h"

namespace {

void Put32(QByteArray& b, int at, std::uint32_t v) {
  b[at] = char(v >> 24);
  b[at + 1] = char(v >> 16);
  b[at + 2] = char(v >> 8);
  b[at + 3] = char(v);
}
std::uint32_t Get32(const QByteArray& b, int at) {
  return (std::uint32_t(std::uint8_t(b[at])) << 24) | (std::uint32_t(std::uint8_t(b[at + 1])) << 16) |
         (std::uint32_t(std::uint8_t(b[at + 2])) << 8) | std::uint8_t(b[at + 3]);
}

// A record that the walk enters: kind, then its header length.
QByteArray Record(const char* kind, int headerLength) {
  QByteArray r(headerLength, '\0');
  r.replace(0, 4, kind);
  Put32(r, 4, std::uint32_t(headerLength));
  return r;
}
// A data record: 'hohm', header length, total length, data kind, text length at 28, text at 40.
QByteArray Hohm(std::uint32_t kind, const QByteArray& text) {
  QByteArray r(40, '\0');
  r.replace(0, 4, "hohm");
  Put32(r, 4, 24);
  Put32(r, 8, std::uint32_t(40 + text.size()));
  Put32(r, 12, kind);
  Put32(r, 28, std::uint32_t(text.size()));
  return r + text;
}
QByteArray Url(const QString& path) { return QUrl::fromLocalFile(path).toEncoded(); }

// Two songs, each a track record followed by a run of data records (title, location, artist).
QByteArray LibraryBytes(const QByteArray& location1, const QByteArray& location2) {
  QByteArray b = Record("hdfm", 32) + Record("hdsm", 96) + Record("htlm", 92);
  b += Record("htim", 156) + Hohm(2, "First song") + Hohm(11, location1) + Hohm(4, "Artist");
  b += Record("htim", 156) + Hohm(2, "Second song") + Hohm(11, location2);
  b += Record("hdsm", 96);  // a further section after the songs
  Put32(b, 8, std::uint32_t(b.size()));
  return b;
}

class Library : public ::testing::Test {
 protected:
  void SetUp() override { CITunesLibrary::ResetBackupFlag(); }
  QTemporaryDir dir;
  QString Path(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }
  QString Touch(const QString& name) {
    QFile f(Path(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("audio");
    return f.fileName();
  }
  QString WriteLibrary(const QByteArray& bytes) {
    QDir().mkpath(Path(QStringLiteral("iTunes")));
    const QString path = Path(QStringLiteral("iTunes/iTunes 4 Music Library"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    return path;
  }
  static QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
};

}  // namespace

TEST_F(Library, ReplacesTheLocationWithALongerOrShorterOne) {
  const QString a = Touch(QStringLiteral("a song.aif"));
  const QString b = Touch(QStringLiteral("b.aif"));
  const QString longName = Touch(QStringLiteral("a song, converted with a much longer name \u00FC#%.m4a"));
  const QString shortName = Touch(QStringLiteral("s.m4a"));
  for (const QString& target : {longName, shortName}) {
    SCOPED_TRACE(target.toStdString());
    const QByteArray original = LibraryBytes(Url(a), Url(b));
    const QString path = WriteLibrary(original);
    CITunesLibrary lib(path);
    ASSERT_TRUE(lib.IsOpen());
    ASSERT_TRUE(lib.FindSong(a));
    EXPECT_EQ(lib.TagKind(), FourCC("hohm"));
    EXPECT_EQ(lib.InfoTagID(), 2u);  // the first record of the song's run
    ASSERT_EQ(lib.ReplaceWithSong(target), noErr);
    EXPECT_TRUE(lib.IsDirty());
    ASSERT_EQ(lib.Write(), noErr);

    const QByteArray now = Read(path);
    const QByteArray newUrl = Url(target);
    EXPECT_TRUE(newUrl.startsWith("file:///"));
    EXPECT_EQ(Get32(now, 8), std::uint32_t(now.size()));
    EXPECT_EQ(now.size() - original.size(), newUrl.size() - Url(a).size());
    const int at = int(now.indexOf(newUrl));
    ASSERT_GT(at, 40);
    const int record = at - 40;
    EXPECT_EQ(now.mid(record, 4), "hohm");
    EXPECT_EQ(Get32(now, record + 8), std::uint32_t(40 + newUrl.size()));
    EXPECT_EQ(Get32(now, record + 28), std::uint32_t(newUrl.size()));
    // Everything after the record moved unchanged.
    const int oldAt = int(original.indexOf(Url(a)));
    EXPECT_EQ(now.mid(at + newUrl.size()), original.mid(oldAt + Url(a).size()));
    EXPECT_EQ(now.left(record + 8), original.left(record + 8).replace(8, 4, now.mid(8, 4)));

    // The rewritten library walks and finds both songs again.
    CITunesLibrary again(path);
    EXPECT_TRUE(again.FindSong(target));
    EXPECT_TRUE(again.FindSong(b));
    EXPECT_FALSE(again.FindSong(a));
  }
}

TEST_F(Library, FindsByFileIdentityNotByText) {
  const QString real = Touch(QStringLiteral("real.aif"));
  const QString link = Path(QStringLiteral("link.aif"));
  ASSERT_TRUE(QFile::link(real, link));
  const QString other = Touch(QStringLiteral("other.aif"));
  const QByteArray localhost = "file://localhost" + QUrl::toPercentEncoding(real, "/");
  const QString path = WriteLibrary(LibraryBytes("not a url at all", localhost));
  CITunesLibrary lib(path);
  EXPECT_TRUE(lib.FindSong(link));     // a symbolic link to the stored file
  EXPECT_TRUE(lib.FindSong(real));
  EXPECT_FALSE(lib.FindSong(other));   // not in the library: nothing changes
  EXPECT_FALSE(lib.FindSong(Path(QStringLiteral("missing.aif"))));
  EXPECT_FALSE(lib.IsDirty());
  const QByteArray before = Read(path);
  EXPECT_EQ(lib.Write(), noErr);
  EXPECT_EQ(Read(path), before);
}

TEST_F(Library, FirstAndLatestBackupsOverThreeRuns) {
  const QString a = Touch(QStringLiteral("a.aif"));
  const QByteArray run1 = LibraryBytes(Url(a), "file:///x");
  const QString path = WriteLibrary(run1);
  const QString first = Path(QStringLiteral("iTunes/iTunes Library-firstbackup"));
  const QString latest = Path(QStringLiteral("iTunes/iTunes Library-latestbackup"));
  {
    CITunesLibrary lib(path);
    CITunesLibrary second(path);  // a second read in the same run makes no further backup
  }
  EXPECT_EQ(Read(first), run1);
  EXPECT_FALSE(QFile::exists(latest));

  CITunesLibrary::ResetBackupFlag();  // the next run of the program
  const QByteArray run2 = LibraryBytes(Url(a), "file:///y");
  WriteLibrary(run2);
  { CITunesLibrary lib(path); }
  EXPECT_EQ(Read(first), run1);
  EXPECT_EQ(Read(latest), run2);

  CITunesLibrary::ResetBackupFlag();
  const QByteArray run3 = LibraryBytes(Url(a), "file:///zz");
  WriteLibrary(run3);
  { CITunesLibrary lib(path); }
  EXPECT_EQ(Read(first), run1);
  EXPECT_EQ(Read(latest), run3);
}

TEST_F(Library, TruncatedOrLyingLibrariesAreRefusedUntouched) {
  const QString a = Touch(QStringLiteral("a.aif"));
  const QByteArray good = LibraryBytes(Url(a), "file:///x");
  const int firstHohm = int(good.indexOf("hohm"));
  const int locationHohm = int(good.indexOf("hohm", firstHohm + 4));
  const int htlm = int(good.indexOf("htlm"));
  struct Case {
    const char* name;
    std::function<QByteArray()> make;
  };
  const Case cases[] = {
      {"record step of zero", [&] { QByteArray b = good; Put32(b, htlm + 4, 0); return b; }},
      {"record step below a header", [&] { QByteArray b = good; Put32(b, htlm + 4, 4); return b; }},
      {"location record shorter than its header", [&] { QByteArray b = good; Put32(b, locationHohm + 8, 20); return b; }},
      {"data record past the end", [&] { QByteArray b = good; Put32(b, firstHohm + 8, 0x7FFFFFFF); return b; }},
      {"truncated in a data record", [&] { return good.left(locationHohm + 30); }},
      {"too short to hold a header", [&] { return good.left(10); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(Path(QStringLiteral("iTunes"))).removeRecursively();
    CITunesLibrary::ResetBackupFlag();
    const QByteArray bytes = c.make();
    const QString path = WriteLibrary(bytes);
    CITunesLibrary lib(path);
    EXPECT_EQ(lib.AdoptError(), kLibraryFormatErr);
    EXPECT_FALSE(lib.IsOpen());
    EXPECT_FALSE(lib.FindSong(a));
    EXPECT_EQ(lib.Write(), noErr);
    EXPECT_EQ(Read(path), bytes);
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("iTunes/iTunes Library-firstbackup"))));
  }
}

TEST_F(Library, WriteGoesThroughATemporaryFileKeepingModeAndLink) {
  const QString a = Touch(QStringLiteral("a.aif"));
  const QString b = Touch(QStringLiteral("b.m4a"));
  const QString real = WriteLibrary(LibraryBytes(Url(a), "file:///x"));
  ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), 0640), 0);
  const QString link = Path(QStringLiteral("library-link"));
  ASSERT_TRUE(QFile::link(real, link));
  CITunesLibrary lib(link);
  ASSERT_TRUE(lib.FindSong(a));
  ASSERT_EQ(lib.ReplaceWithSong(b), noErr);
  ASSERT_EQ(lib.Write(), noErr);
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_TRUE(Read(real).contains(Url(b)));
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(real).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // No temporary file is left beside it.
  EXPECT_EQ(QDir(Path(QStringLiteral("iTunes"))).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".mavlet")).size(), 0);
  EXPECT_FALSE(lib.IsDirty());
}

TEST_F(Library, RunWithoutALocationAndTheDefaultPath) {
  QByteArray b = Record("hdfm", 32) + Record("htim", 156) + Hohm(2, "Title only") + Record("hdsm", 96);
  Put32(b, 8, std::uint32_t(b.size()));
  CITunesLibrary lib(WriteLibrary(b));
  ASSERT_TRUE(lib.IsOpen());
  lib.Rewind();
  OSType kind = 0;
  std::uint32_t size = 0;
  ASSERT_TRUE(lib.NextTag(kind, size));
  ASSERT_TRUE(lib.NextTag(kind, size));
  EXPECT_EQ(kind, FourCC("hohm"));
  EXPECT_EQ(lib.ReplaceWithSong(Path(QStringLiteral("x.m4a"))), 1);

  qputenv("XDG_MUSIC_DIR", QFile::encodeName(dir.path()));
  EXPECT_EQ(CITunesLibrary::DefaultLibraryPath(), Path(QStringLiteral("iTunes/iTunes 4 Music Library")));
  CITunesLibrary found;  // locates the library file under the music folder
  EXPECT_TRUE(found.IsOpen());
  qunsetenv("XDG_MUSIC_DIR");
}

// Needs a session bus of its own (run under dbus-run-session) and mpv with its MPRIS script.
TEST(QuitPlayer, AsksTheConfiguredPlayerToQuitAndWaitsUntilItIsGone) {
  EXPECT_EQ(CITunesLibrary::QuitITunes(), noErr);  // no player configured: nothing is sent
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (qEnvironmentVariable("MAV_TEST_PLAYER") != QLatin1String("1") || !bus.isConnected())
    GTEST_SKIP() << "runs under dbus-run-session with MAV_TEST_PLAYER=1";
  OpenMavletSettings()->setValue(QStringLiteral("Music Player"), QStringLiteral("mpv"));
  QProcess mpv;
  mpv.start(QStringLiteral("mpv"), {QStringLiteral("--no-video"), QStringLiteral("--ao=null"), QStringLiteral("--idle=yes"),
                                    QStringLiteral("--no-config"), QStringLiteral("--script=/etc/mpv/scripts/mpris.so")});
  ASSERT_TRUE(mpv.waitForStarted());
  const QString name = QStringLiteral("org.mpris.MediaPlayer2.mpv");
  QDeadlineTimer up(10000);
  while (!bus.interface()->isServiceRegistered(name) && !up.hasExpired()) QThread::msleep(50);
  ASSERT_TRUE(bus.interface()->isServiceRegistered(name));
  EXPECT_EQ(CITunesLibrary::QuitITunes(), noErr);
  EXPECT_FALSE(bus.interface()->isServiceRegistered(name));
  EXPECT_TRUE(mpv.waitForFinished(5000));
  OpenMavletSettings()->remove(QStringLiteral("Music Player"));
}

// A player that says it can quit but never does (a "save changes?" question, a hang in its exit
// path): a quit request of the program (Ctrl-C) ends the wait at once instead of after its full
// time. Needs a session bus of its own and python3-dbus.
TEST(QuitPlayer, AQuitRequestEndsTheWaitForAPlayerThatStays) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (qEnvironmentVariable("MAV_TEST_PLAYER") != QLatin1String("1") || !bus.isConnected())
    GTEST_SKIP() << "runs under dbus-run-session with MAV_TEST_PLAYER=1";
  QProcess player;
  player.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral(R"PY(
import dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
name = dbus.service.BusName('org.mpris.MediaPlayer2.stubborn', bus)
class Player(dbus.service.Object):
    @dbus.service.method('org.freedesktop.DBus.Properties', in_signature='ss', out_signature='v')
    def Get(self, interface, prop):
        return dbus.Boolean(True) if prop == 'CanQuit' else dbus.String('')
    @dbus.service.method('org.mpris.MediaPlayer2')
    def Quit(self):
        pass
Player(bus, '/org/mpris/MediaPlayer2')
GLib.MainLoop().run()
)PY")});
  ASSERT_TRUE(player.waitForStarted());
  const QString name = QStringLiteral("org.mpris.MediaPlayer2.stubborn");
  QDeadlineTimer up(10000);
  while (!bus.interface()->isServiceRegistered(name) && !up.hasExpired()) QThread::msleep(50);
  ASSERT_TRUE(bus.interface()->isServiceRegistered(name)) << player.readAllStandardError().toStdString();

  std::atomic<bool> cancel{false};
  std::atomic<bool> returned{false};
  OSStatus result = noErr;
  QThread* waiter = QThread::create([&] {
    result = MavQuitPlayer(QStringLiteral("stubborn"), 60000, &cancel);
    returned = true;
  });
  waiter->start();
  QThread::msleep(500);
  EXPECT_FALSE(returned.load()) << "the player was not waited for";
  cancel = true;
  // Far less than the 60 s the wait would otherwise take.
  EXPECT_TRUE(waiter->wait(20000));
  EXPECT_TRUE(returned.load());
  EXPECT_EQ(result, kPlayerRunningErr);
  delete waiter;
  player.kill();
  player.waitForFinished();
}
