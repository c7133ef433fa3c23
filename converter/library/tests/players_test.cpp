// Rhythmbox's and Strawberry's libraries on small libraries built here in the players' own
// formats, and the set of libraries a batch keeps in step: entries found by file identity,
// everything but the repointed entries left byte for byte, one transaction per batch, and
// libraries that are damaged, locked, read-only or whose player stays never edited.
#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include "CLibrarySet.h"
#include "CRhythmboxLibrary.h"
#include "CStrawberryLibrary.h"
#include "QtPrinters.h"

namespace {

QByteArray Read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
void WriteFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

// A song entry as Rhythmbox writes it (its property order, its escaping of text).
QByteArray SongEntry(const QByteArray& title, const QByteArray& location, const QByteArray& playCount,
                     bool withSize = true) {
  QByteArray e = "  <entry type=\"song\">\n"
                 "    <title>" + title + "</title>\n"
                 "    <genre>Jazz &amp; Blues</genre>\n"
                 "    <artist>Sonny &#xC9;lan</artist>\n"
                 "    <album>Caf&#xE9; &lt;Live&gt;</album>\n"
                 "    <track-number>3</track-number>\n"
                 "    <duration>214</duration>\n";
  if (withSize) e += "    <file-size>5123456</file-size>\n";
  e += "    <location>" + location + "</location>\n"
       "    <mtime>1700000000</mtime>\n"
       "    <first-seen>1690000000</first-seen>\n"
       "    <last-seen>1733000000</last-seen>\n"
       "    <rating>4</rating>\n"
       "    <play-count>" + playCount + "</play-count>\n"
       "    <last-played>1732000000</last-played>\n"
       "    <bitrate>320</bitrate>\n"
       "    <date>738000</date>\n"
       "    <media-type>audio/mpeg</media-type>\n"
       "  </entry>\n";
  return e;
}

QByteArray RhythmDb(const QByteArray& entries) {
  return "<?xml version=\"1.0\" standalone=\"yes\"?>\n<rhythmdb version=\"2.0\">\n" + entries + "</rhythmdb>\n";
}

QByteArray RadioEntry() {
  return "  <entry type=\"iradio\">\n"
         "    <title>Jazz Radio</title>\n"
         "    <genre>Jazz</genre>\n"
         "    <location>http://radio.example/stream?a=1&amp;b=2</location>\n"
         "    <play-count>12</play-count>\n"
         "    <media-type>application/octet-stream</media-type>\n"
         "  </entry>\n";
}

class Players : public ::testing::Test {
 protected:
  void SetUp() override {
    CRhythmboxLibrary::ResetBackupFlag();
    CStrawberryLibrary::ResetBackupFlag();
  }
  QTemporaryDir dir;
  QString Path(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }
  QString Touch(const QString& name, int bytes = 5) {
    WriteFile(Path(name), QByteArray(bytes, 'a'));
    return Path(name);
  }
};

// A location as it stands in the file (Rhythmbox escapes the '&' a file URI may hold).
QByteArray Uri(const QString& path) { return CRhythmboxLibrary::FileUri(path).toUtf8().replace("&", "&amp;"); }

// ---- Rhythmbox

TEST_F(Players, RhythmboxRepointsOnlyTheSongEntriesOfTheSource) {
  const QString source = Touch(QStringLiteral("Caf\u00E9 & co; #1.mp3"));
  const QString other = Touch(QStringLiteral("other.mp3"));
  const QString alias = Path(QStringLiteral("alias.mp3"));  // the same file under another name
  ASSERT_TRUE(QFile::link(source, alias));
  const QString converted = Touch(QStringLiteral("Caf\u00E9 & co; #1.m4a"), 4321);
  struct stat cst {};
  ASSERT_EQ(::stat(QFile::encodeName(converted).constData(), &cst), 0);

  // The source is listed twice (by its name and through the link), a radio station and an
  // "ignore" entry of the same file stay.
  const QByteArray ignore = "  <entry type=\"ignore\">\n    <location>" + Uri(source) + "</location>\n  </entry>\n";
  const QByteArray original = RhythmDb(SongEntry("First", Uri(source), "7") + RadioEntry() + ignore +
                                       SongEntry("Other &quot;song&quot;", Uri(other), "2") +
                                       SongEntry("Linked", Uri(alias), "9"));
  const QString path = Path(QStringLiteral("rhythmbox/rhythmdb.xml"));
  WriteFile(path, original);

  CRhythmboxLibrary lib(path);
  ASSERT_TRUE(lib.IsOpen()) << lib.AdoptError();
  EXPECT_FALSE(lib.FindSong(converted));  // not in the library
  ASSERT_TRUE(lib.FindSong(source));
  ASSERT_EQ(lib.ReplaceWithSong(converted), noErr);
  EXPECT_TRUE(lib.IsDirty());
  EXPECT_EQ(Read(path), original);  // nothing reaches the file before Write
  ASSERT_EQ(lib.Write(), noErr);

  // Exactly the four properties of both entries of the source changed; every other byte stayed.
  QByteArray expected = original;
  const QByteArray newProps[][2] = {
      {"<location>" + Uri(source) + "</location>", "<location>" + Uri(converted) + "</location>"},
      {"<location>" + Uri(alias) + "</location>", "<location>" + Uri(converted) + "</location>"}};
  QByteArray firstEntry = SongEntry("First", Uri(source), "7");
  QByteArray linkedEntry = SongEntry("Linked", Uri(alias), "9");
  for (QByteArray* e : {&firstEntry, &linkedEntry}) {
    QByteArray n = *e;
    n.replace(newProps[0][0], newProps[0][1]).replace(newProps[1][0], newProps[1][1]);
    n.replace("<file-size>5123456</file-size>", "<file-size>4321</file-size>");
    n.replace("<mtime>1700000000</mtime>", "<mtime>" + QByteArray::number(qint64(cst.st_mtime)) + "</mtime>");
    n.replace("<media-type>audio/mpeg</media-type>", "<media-type>audio/x-aac</media-type>");
    expected.replace(*e, n);
  }
  EXPECT_EQ(Read(path), expected);
  EXPECT_EQ(Read(Path(QStringLiteral("rhythmbox/rhythmdb.xml.mavlet-firstbackup"))), original);

  CRhythmboxLibrary again(path);
  ASSERT_TRUE(again.IsOpen());
  EXPECT_TRUE(again.FindSong(converted));
  EXPECT_TRUE(again.FindSong(other));
  EXPECT_FALSE(again.FindSong(source));  // the ignore entry does not count
  EXPECT_EQ(CRhythmboxLibrary::PathOfUri(CRhythmboxLibrary::FileUri(converted)), converted);
}

TEST_F(Players, RhythmboxAddsAMissingPropertyInsideTheEntry) {
  const QString source = Touch(QStringLiteral("a.ogg"));
  const QString converted = Touch(QStringLiteral("a.m4a"), 77);
  const QString path = Path(QStringLiteral("rhythmdb.xml"));
  WriteFile(path, RhythmDb(SongEntry("A", Uri(source), "1", /*withSize=*/false)));
  CRhythmboxLibrary lib(path);
  ASSERT_TRUE(lib.FindSong(source));
  ASSERT_EQ(lib.ReplaceWithSong(converted), noErr);
  ASSERT_EQ(lib.Write(), noErr);
  const QByteArray now = Read(path);
  EXPECT_TRUE(now.contains("    <media-type>audio/x-aac</media-type>\n    <file-size>77</file-size>\n  </entry>\n"))
      << now.constData();
  CRhythmboxLibrary again(path);
  EXPECT_TRUE(again.FindSong(converted));
}

TEST_F(Players, RhythmboxRefusesWhatItCannotParseAndLeavesItAlone) {
  const QString source = Touch(QStringLiteral("s.mp3"));
  const QByteArray good = RhythmDb(SongEntry("S", Uri(source), "1"));
  const struct {
    const char* what;
    QByteArray bytes;
  } cases[] = {
      {"cut short", good.left(good.size() / 2)},
      {"not UTF-8", RhythmDb(SongEntry("S \xE9\xFF", Uri(source), "1"))},
      {"another root", QByteArray("<?xml version=\"1.0\"?>\n<playlists/>\n")},
      {"two roots", good + "<rhythmdb/>\n"},
      {"empty", QByteArray()},
      {"mismatched tags", RhythmDb("  <entry type=\"song\"><title>x</artist></entry>\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = Path(QStringLiteral("bad.xml"));
    WriteFile(path, c.bytes);
    CRhythmboxLibrary lib(path);
    EXPECT_FALSE(lib.IsOpen());
    EXPECT_EQ(lib.AdoptError(), kLibraryFormatErr);
    EXPECT_FALSE(lib.FindSong(source));
    EXPECT_EQ(lib.Write(), noErr);
    EXPECT_EQ(Read(path), c.bytes);
  }
}

// ---- Strawberry

// The parts of Strawberry's schema this editor meets: the songs table with its statistics and
// its full-text index keyed by the same row ids.
void MakeStrawberryDb(const QString& path, const std::vector<std::pair<QString, QString>>& titleAndUrl) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
  const char* schema =
      "CREATE TABLE schema_version (version INTEGER NOT NULL);"
      "INSERT INTO schema_version VALUES (15);"
      "CREATE TABLE songs (title TEXT, artist TEXT, bitrate INTEGER NOT NULL DEFAULT -1,"
      " samplerate INTEGER NOT NULL DEFAULT -1, directory_id INTEGER NOT NULL DEFAULT -1, url TEXT NOT NULL,"
      " filetype INTEGER NOT NULL DEFAULT 0, filesize INTEGER NOT NULL DEFAULT -1,"
      " mtime INTEGER NOT NULL DEFAULT -1, ctime INTEGER NOT NULL DEFAULT -1, unavailable INTEGER DEFAULT 0,"
      " playcount INTEGER NOT NULL DEFAULT 0, skipcount INTEGER NOT NULL DEFAULT 0,"
      " lastplayed INTEGER NOT NULL DEFAULT -1, rating INTEGER DEFAULT -1);"
      "CREATE VIRTUAL TABLE songs_fts USING fts5(ftstitle, ftsartist, tokenize = \"unicode61 remove_diacritics 1\");";
  ASSERT_EQ(sqlite3_exec(db, schema, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  int n = 0;
  for (const auto& [title, url] : titleAndUrl) {
    ++n;
    const QString sql = QStringLiteral(
                            "INSERT INTO songs (ROWID, title, artist, bitrate, samplerate, url, filetype, filesize, mtime,"
                            " playcount, skipcount, lastplayed, rating) VALUES (%1, '%2', 'Artist', 320, 48000, '%3', 8,"
                            " 5123456, 1700000000, %1, 3, 1732000000, 0.8);"
                            "INSERT INTO songs_fts (ROWID, ftstitle, ftsartist) VALUES (%1, '%2', 'Artist');")
                            .arg(n)
                            .arg(title, url);
    ASSERT_EQ(sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  }
  sqlite3_close(db);
}

// One row as text: "url|filetype|filesize|mtime|bitrate|samplerate|playcount|skipcount|lastplayed|rating".
QString Row(const QString& dbPath, int id) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(QFile::encodeName(dbPath).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT url || '|' || filetype || '|' || filesize || '|' || mtime || '|' || bitrate || '|' ||"
                     " samplerate || '|' || playcount || '|' || skipcount || '|' || lastplayed || '|' || rating"
                     " FROM songs WHERE ROWID = ?",
                     -1, &st, nullptr);
  sqlite3_bind_int(st, 1, id);
  QString out;
  if (sqlite3_step(st) == SQLITE_ROW) out = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

// The row id the full-text index finds for a word of a title.
int FtsMatch(const QString& dbPath, const char* word) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(QFile::encodeName(dbPath).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT songs.ROWID FROM songs_fts JOIN songs ON songs.ROWID = songs_fts.ROWID"
                         " WHERE songs_fts MATCH ?", -1, &st, nullptr);
  sqlite3_bind_text(st, 1, word, -1, SQLITE_STATIC);
  int id = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
  sqlite3_finalize(st);
  sqlite3_close(db);
  return id;
}

QString SUrl(const QString& path) { return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded); }

TEST_F(Players, StrawberryRepointsTheRowsOfTheSourceKeepingTheirStatistics) {
  const QString source = Touch(QStringLiteral("Caf\u00E9 #1.flac"));
  const QString other = Touch(QStringLiteral("other.flac"));
  const QString alias = Path(QStringLiteral("alias.flac"));
  ASSERT_TRUE(QFile::link(source, alias));
  const QString converted = Touch(QStringLiteral("Caf\u00E9 #1.m4a"), 999);
  struct stat cst {};
  ASSERT_EQ(::stat(QFile::encodeName(converted).constData(), &cst), 0);
  const QString db = Path(QStringLiteral("strawberry/strawberry/strawberry.db"));
  MakeStrawberryDb(db, {{QStringLiteral("Mingus"), SUrl(source)},
                        {QStringLiteral("Other"), SUrl(other)},
                        {QStringLiteral("Stream"), QStringLiteral("http://radio.example/a.mp3")},
                        {QStringLiteral("Linked"), SUrl(alias)}});
  const QString otherBefore = Row(db, 2), streamBefore = Row(db, 3);

  CStrawberryLibrary lib(db);
  ASSERT_TRUE(lib.IsOpen()) << lib.AdoptError() << lib.LastError().toStdString();
  EXPECT_FALSE(lib.FindSong(converted));
  ASSERT_TRUE(lib.FindSong(source));
  ASSERT_EQ(lib.ReplaceWithSong(converted, {256, 44100}), noErr);
  EXPECT_EQ(Row(db, 1).section(QLatin1Char('|'), 0, 0), SUrl(source));  // nothing before Write
  ASSERT_EQ(lib.Write(), noErr) << lib.LastError().toStdString();

  const QString tail = QStringLiteral("|9|999|%1|256|44100|").arg(qint64(cst.st_mtime));
  EXPECT_EQ(Row(db, 1), SUrl(converted) + tail + QStringLiteral("1|3|1732000000|0.8"));
  EXPECT_EQ(Row(db, 4), SUrl(converted) + tail + QStringLiteral("4|3|1732000000|0.8"));
  EXPECT_EQ(Row(db, 2), otherBefore);
  EXPECT_EQ(Row(db, 3), streamBefore);
  EXPECT_EQ(FtsMatch(db, "Mingus"), 1);  // the index still leads to the same song
  EXPECT_TRUE(QFileInfo::exists(Path(QStringLiteral("strawberry/strawberry/strawberry.db.mavlet-firstbackup"))));

  CStrawberryLibrary again(db);
  EXPECT_TRUE(again.FindSong(converted));
  EXPECT_FALSE(again.FindSong(source));
}

TEST_F(Players, StrawberryDamagedOrForeignDatabasesAreRefusedUnchanged) {
  const QString source = Touch(QStringLiteral("s.flac"));
  const QString good = Path(QStringLiteral("good.db"));
  MakeStrawberryDb(good, {{QStringLiteral("S"), SUrl(source)}});
  QByteArray damaged = Read(good);
  damaged.replace(100, 400, QByteArray(400, '\x5A'));  // the page directory of the first page
  QByteArray foreign;
  {
    const QString p = Path(QStringLiteral("foreign.db"));
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(p).constData(), &db);
    sqlite3_exec(db, "CREATE TABLE songs (title TEXT, location TEXT)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    foreign = Read(p);
  }
  const struct {
    const char* what;
    QByteArray bytes;
  } cases[] = {{"not a database", QByteArray("SQLite format 2\0 but not really", 31) + QByteArray(4000, 'x')},
               {"damaged pages", damaged},
               {"no Strawberry songs table", foreign}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString path = Path(QStringLiteral("case.db"));
    QFile::remove(path);
    WriteFile(path, c.bytes);
    CStrawberryLibrary lib(path);
    EXPECT_FALSE(lib.IsOpen());
    EXPECT_EQ(lib.AdoptError(), kLibraryFormatErr) << lib.LastError().toStdString();
    EXPECT_EQ(Read(path), c.bytes);
  }
}

// Holds an exclusive lock on a database from another connection while it lives.
struct Locker {
  explicit Locker(const QString& path) {
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    EXPECT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  ~Locker() {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  sqlite3* db = nullptr;
};

TEST_F(Players, StrawberryLockedByAnotherProgram) {
  const QString source = Touch(QStringLiteral("s.flac"));
  const QString converted = Touch(QStringLiteral("s.m4a"));
  const QString db = Path(QStringLiteral("strawberry.db"));
  MakeStrawberryDb(db, {{QStringLiteral("S"), SUrl(source)}});
  const QByteArray before = Read(db);
  {
    Locker lock(db);  // locked when the batch starts
    CStrawberryLibrary lib(db);
    EXPECT_FALSE(lib.IsOpen());
    EXPECT_EQ(lib.AdoptError(), kLibraryLockedErr);
  }
  CStrawberryLibrary lib(db);
  ASSERT_TRUE(lib.FindSong(source));
  ASSERT_EQ(lib.ReplaceWithSong(converted), noErr);
  {
    Locker lock(db);  // locked when the batch ends: nothing is written
    EXPECT_EQ(lib.Write(), kLibraryLockedErr);
  }
  EXPECT_EQ(Read(db), before);
  EXPECT_EQ(Row(db, 1).section(QLatin1Char('|'), 0, 0), SUrl(source));
}

// Each player's library is backed up once per run of the program: the first backup stays for good,
// the latest is replaced in each later run.
TEST_F(Players, BackupsFirstAndLatestOncePerRun) {
  const QString source = Touch(QStringLiteral("s.flac"));
  const QString rb = Path(QStringLiteral("rb/rhythmdb.xml")), sb = Path(QStringLiteral("sb/strawberry.db"));
  const QString rbFirst = rb + QStringLiteral(".mavlet-firstbackup"), rbLatest = rb + QStringLiteral(".mavlet-latestbackup");
  const QString sbFirst = Path(QStringLiteral("sb/strawberry.db.mavlet-firstbackup"));
  const QString sbLatest = Path(QStringLiteral("sb/strawberry.db.mavlet-latestbackup"));
  MakeStrawberryDb(sb, {{QStringLiteral("Run"), SUrl(source)}});
  // Strawberry's song title names the run, so each backup shows which run it holds.
  auto title = [](const QString& db) {
    sqlite3* h = nullptr;
    sqlite3_open_v2(QFile::encodeName(db).constData(), &h, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(h, "SELECT title FROM songs", -1, &st, nullptr);
    QString t = sqlite3_step(st) == SQLITE_ROW ? QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) : QString();
    sqlite3_finalize(st);
    sqlite3_close(h);
    return t;
  };
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE(run);
    CRhythmboxLibrary::ResetBackupFlag();
    CStrawberryLibrary::ResetBackupFlag();
    WriteFile(rb, RhythmDb(SongEntry("Run " + QByteArray::number(run), Uri(source), "1")));
    {
      sqlite3* h = nullptr;
      sqlite3_open(QFile::encodeName(sb).constData(), &h);
      sqlite3_exec(h, QStringLiteral("UPDATE songs SET title = 'Run %1'").arg(run).toUtf8().constData(), nullptr, nullptr, nullptr);
      sqlite3_close(h);
    }
    for (int batch = 0; batch < 2; ++batch) {  // a second batch of the same run backs up nothing
      CRhythmboxLibrary r(rb);
      CStrawberryLibrary s(sb);
      ASSERT_TRUE(r.IsOpen());
      ASSERT_TRUE(s.IsOpen());
    }
    EXPECT_TRUE(Read(rbFirst).contains("<title>Run 1</title>"));
    EXPECT_EQ(title(sbFirst), QStringLiteral("Run 1"));
    if (run == 1) {
      EXPECT_FALSE(QFileInfo::exists(rbLatest));
      EXPECT_FALSE(QFileInfo::exists(sbLatest));
    } else {
      EXPECT_TRUE(Read(rbLatest).contains("<title>Run " + QByteArray::number(run) + "</title>"));
      EXPECT_EQ(title(sbLatest), QStringLiteral("Run %1").arg(run));
    }
  }
}

// ---- The set of a batch

class LibrarySet : public Players {
 protected:
  QString source = Touch(QStringLiteral("song.mp3"));
  QString notListed = Touch(QStringLiteral("elsewhere.mp3"));
  QString converted = Touch(QStringLiteral("song.m4a"));
  QString rhythmdb = Path(QStringLiteral("rb/rhythmdb.xml"));
  QString strawberry = Path(QStringLiteral("sb/strawberry.db"));
  void SetUp() override {
    Players::SetUp();
    WriteFile(rhythmdb, RhythmDb(SongEntry("Song", Uri(source), "5") + RadioEntry()));
    MakeStrawberryDb(strawberry, {{QStringLiteral("Song"), SUrl(source)}});
  }
  std::unique_ptr<CLibrarySet> Make(CLibrarySet::QuitPlayer quit) {
    auto set = std::make_unique<CLibrarySet>(std::move(quit));
    set->Add(std::make_unique<CRhythmboxLibrary>(), rhythmdb);
    set->Add(std::make_unique<CStrawberryLibrary>(), strawberry);
    set->Add(std::make_unique<CRhythmboxLibrary>(), Path(QStringLiteral("absent/rhythmdb.xml")));  // never used
    return set;
  }
};

TEST_F(LibrarySet, UpdatesEveryLibraryAndLetsSourcesGoOnlyOnceWritten) {
  QStringList asked;
  auto set = Make([&](const QString& bus) {
    asked << bus;
    return noErr;
  });
  EXPECT_EQ(set->Libraries().size(), 2u);
  QString detail;
  ASSERT_EQ(set->Open(&detail), noErr) << detail.toStdString();
  EXPECT_EQ(asked, (QStringList{QStringLiteral("rhythmbox"), QStringLiteral("strawberry")}));
  ASSERT_EQ(set->Update(source, converted, {128, 44100}, &detail), noErr);
  ASSERT_EQ(set->Update(notListed, Touch(QStringLiteral("elsewhere.m4a")), {}, &detail), noErr);
  EXPECT_TRUE(set->WaitsForWrite(source));
  EXPECT_FALSE(set->MayDeleteNow(source));
  EXPECT_TRUE(set->MayDeleteNow(notListed));
  ASSERT_EQ(set->WriteAll(&detail), noErr) << detail.toStdString();
  EXPECT_TRUE(set->MayDeleteAfterWrite(source));
  EXPECT_TRUE(CRhythmboxLibrary(rhythmdb).FindSong(converted));
  EXPECT_TRUE(CStrawberryLibrary(strawberry).FindSong(converted));
}

TEST_F(LibrarySet, ALibraryThatIsNotEditedKeepsItsSourcesAndItsBytes) {
  const QByteArray rbBefore = Read(rhythmdb), sbBefore = Read(strawberry);
  const struct {
    const char* what;
    std::function<void()> prepare;
    OSStatus openErr;
    const char* name;
  } cases[] = {
      {"player stays", [] {}, kPlayerRunningErr, "Strawberry"},
      {"read-only", [&] { ::chmod(QFile::encodeName(rhythmdb).constData(), 0444); }, afpAccessDenied, "Rhythmbox"},
      {"damaged", [&] { WriteFile(rhythmdb, rbBefore.left(120)); }, kLibraryFormatErr, "Rhythmbox"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(rhythmdb, rbBefore);
    ::chmod(QFile::encodeName(rhythmdb).constData(), 0644);
    WriteFile(strawberry, sbBefore);
    c.prepare();
    const QByteArray rbNow = Read(rhythmdb);
    auto set = Make([&](const QString& bus) {
      return OSStatus(c.openErr == kPlayerRunningErr && bus == QLatin1String("strawberry") ? OSStatus(kPlayerRunningErr) : OSStatus(noErr));
    });
    QString detail;
    EXPECT_EQ(set->Open(&detail), c.openErr);
    EXPECT_TRUE(detail.contains(QLatin1String(c.name))) << detail.toStdString();
    EXPECT_EQ(set->Update(source, converted, {}, &detail), noErr);
    EXPECT_FALSE(set->MayDeleteNow(source));
    EXPECT_FALSE(set->WaitsForWrite(source));
    EXPECT_EQ(set->WriteAll(&detail), noErr);
    EXPECT_FALSE(set->MayDeleteAfterWrite(source));
    // The library that was not to be edited is as it was; the other one was updated.
    if (QLatin1String(c.name) == QLatin1String("Strawberry")) {
      EXPECT_EQ(Read(strawberry), sbBefore);
      EXPECT_TRUE(CRhythmboxLibrary(rhythmdb).FindSong(converted));
    } else {
      EXPECT_EQ(Read(rhythmdb), rbNow);
      EXPECT_TRUE(CStrawberryLibrary(strawberry).FindSong(converted));
    }
    // A damaged library might hold any source: none of the batch goes.
    EXPECT_EQ(set->MayDeleteNow(notListed), c.openErr != kLibraryFormatErr);
    // Back for the next case: the converted file's entries point at the source again.
    ::chmod(QFile::encodeName(rhythmdb).constData(), 0644);
  }
}

TEST_F(LibrarySet, AWriteThatFailsKeepsTheSourcesOfThatLibrary) {
  auto set = Make([](const QString&) { return noErr; });
  QString detail;
  ASSERT_EQ(set->Open(&detail), noErr);
  ASSERT_EQ(set->Update(source, converted, {}, &detail), noErr);
  const QByteArray sbBefore = Read(strawberry);
  {
    Locker lock(strawberry);
    EXPECT_EQ(set->WriteAll(&detail), kLibraryLockedErr);
  }
  EXPECT_TRUE(detail.contains(QLatin1String("Strawberry"))) << detail.toStdString();
  EXPECT_FALSE(set->MayDeleteAfterWrite(source));
  EXPECT_EQ(Read(strawberry), sbBefore);
}

// Two batches at once (two command lines, or the command line beside the window) on one library:
// each read the library before the other wrote it. Every entry of both batches points at its
// new file afterwards, none at a source either batch deletes; and each batch lets its source go
// only once the library on disk names the new file.
TEST_F(LibrarySet, TwoBatchesAtOnceKeepBothBatchesChanges) {
  const QString second = Touch(QStringLiteral("second.mp3"));
  const QString secondNew = Touch(QStringLiteral("second.m4a"));
  WriteFile(rhythmdb, RhythmDb(SongEntry("Song", Uri(source), "5") + SongEntry("Second", Uri(second), "3") +
                               RadioEntry()));
  QFile::remove(strawberry);
  MakeStrawberryDb(strawberry, {});  // this case is about Rhythmbox's file; Strawberry holds nothing
  const auto quit = [](const QString&) { return noErr; };
  auto one = Make(quit), two = Make(quit);
  QString detail;
  ASSERT_EQ(one->Open(&detail), noErr) << detail.toStdString();
  ASSERT_EQ(two->Open(&detail), noErr) << detail.toStdString();
  ASSERT_EQ(one->Update(source, converted, {}, &detail), noErr);
  ASSERT_EQ(two->Update(second, secondNew, {}, &detail), noErr);
  ASSERT_TRUE(one->WaitsForWrite(source));
  ASSERT_TRUE(two->WaitsForWrite(second));
  ASSERT_EQ(one->WriteAll(&detail), noErr) << detail.toStdString();
  ASSERT_EQ(two->WriteAll(&detail), noErr) << detail.toStdString();
  EXPECT_TRUE(one->MayDeleteAfterWrite(source));
  EXPECT_TRUE(two->MayDeleteAfterWrite(second));

  CRhythmboxLibrary disk(rhythmdb);
  ASSERT_TRUE(disk.IsOpen());
  EXPECT_EQ(disk.SongLocations(), (std::vector<QString>{CRhythmboxLibrary::FileUri(converted),
                                                        CRhythmboxLibrary::FileUri(secondNew)}));
  // Every other byte of the library stayed (the play counts, the radio station).
  EXPECT_TRUE(Read(rhythmdb).contains("<play-count>3</play-count>"));
  EXPECT_TRUE(Read(rhythmdb).contains("Jazz Radio"));
}

// The library on disk decides: a row that another program changed between the read and the
// write (a player saving its own copy) is not overwritten, and its source is kept.
TEST_F(LibrarySet, ASourceGoesOnlyWhenTheLibraryOnDiskNamesItsNewFile) {
  auto set = Make([](const QString&) { return noErr; });
  QString detail;
  ASSERT_EQ(set->Open(&detail), noErr) << detail.toStdString();
  ASSERT_EQ(set->Update(source, converted, {}, &detail), noErr);
  const QString elsewhere = Touch(QStringLiteral("moved by the player.mp3"));
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(strawberry).constData(), &db), SQLITE_OK);
    const QByteArray sql = "UPDATE songs SET url = '" + SUrl(elsewhere).toUtf8() + "'";
    EXPECT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  EXPECT_EQ(set->WriteAll(&detail), noErr) << detail.toStdString();
  EXPECT_FALSE(set->MayDeleteAfterWrite(source));
  EXPECT_TRUE(CStrawberryLibrary(strawberry).FindSong(elsewhere));  // the other program's change stays
  EXPECT_TRUE(CRhythmboxLibrary(rhythmdb).FindSong(converted));
}

// A player is asked to quit only when its library holds a file of the batch; one that holds none
// of them is left alone, player and file.
TEST_F(LibrarySet, OnlyThePlayersHoldingAFileOfTheBatchAreAskedToQuit) {
  QFile::remove(strawberry);
  MakeStrawberryDb(strawberry, {{QStringLiteral("Other"), SUrl(notListed)}});
  const QByteArray sbBefore = Read(strawberry);
  QStringList asked;
  auto set = Make([&](const QString& bus) {
    asked << bus;
    return noErr;
  });
  const std::vector<QByteArray> batch{QFile::encodeName(source)};
  QString detail;
  ASSERT_EQ(set->Open(&detail, &batch), noErr) << detail.toStdString();
  EXPECT_EQ(asked, QStringList{QStringLiteral("rhythmbox")});
  ASSERT_EQ(set->Update(source, converted, {}, &detail), noErr);
  ASSERT_EQ(set->WriteAll(&detail), noErr);
  EXPECT_TRUE(set->MayDeleteAfterWrite(source));
  EXPECT_EQ(Read(strawberry), sbBefore);

  // A batch none of whose files is in any library quits no player.
  asked.clear();
  auto other = Make([&](const QString& bus) {
    asked << bus;
    return noErr;
  });
  const std::vector<QByteArray> unlisted{QFile::encodeName(Touch(QStringLiteral("new.wav")))};
  ASSERT_EQ(other->Open(&detail, &unlisted), noErr);
  EXPECT_TRUE(asked.isEmpty()) << asked.join(QLatin1Char(' ')).toStdString();
}

// A player that runs but has no bus name to be asked on (Rhythmbox without its MPRIS plugin)
// would write its own copy of the library back when it quits: its library is not edited, and
// the sources it holds stay. The process is found by its program's name (here a copy of sleep
// named rhythmbox), for the library of its own data folder only.
TEST_F(Players, APlayerRunningWithoutItsBusKeepsItsLibraryAndSources) {
  const QString data = Path(QStringLiteral("data"));
  const QString library = data + QStringLiteral("/rhythmbox/rhythmdb.xml");
  const QString source = Touch(QStringLiteral("song.mp3"));
  const QString converted = Touch(QStringLiteral("song.m4a"));
  WriteFile(library, RhythmDb(SongEntry("Song", Uri(source), "5")));
  const QByteArray before = Read(library);
  const QString program = Path(QStringLiteral("bin/rhythmbox"));
  QDir().mkpath(QFileInfo(program).absolutePath());
  ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), program));
  ::chmod(QFile::encodeName(program).constData(), 0755);

  // player(dataHome): a process of that program whose environment names dataHome.
  auto player = [&](const QString& dataHome) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("XDG_DATA_HOME", QFile::encodeName(dataHome).constData(), 1);
      const QByteArray exe = QFile::encodeName(program);
      ::execl(exe.constData(), "rhythmbox", "60", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Until the child runs the program.
    for (int i = 0; i < 500; ++i) {
      char target[4096] = {};
      const QByteArray link = "/proc/" + QByteArray::number(pid) + "/exe";
      if (::readlink(link.constData(), target, sizeof target - 1) > 0 && QByteArray(target).endsWith("/rhythmbox")) break;
      ::usleep(10000);
    }
    return pid;
  };
  auto end = [](pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  };

  struct Case {
    const char* what;
    QString dataHome;
    OSStatus openErr;
  };
  const Case cases[] = {
      {"the player of this library runs", data, kPlayerNoQuitErr},
      {"a player of another data folder runs", Path(QStringLiteral("other")), noErr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(library, before);
    CRhythmboxLibrary::ResetBackupFlag();
    const pid_t pid = player(c.dataHome);
    CLibrarySet set([](const QString&) { return noErr; });  // nothing on the bus to ask
    set.Add(std::make_unique<CRhythmboxLibrary>(), library);
    QString detail, opened;
    const std::vector<QByteArray> batch{QFile::encodeName(source)};
    EXPECT_EQ(set.Open(&opened, &batch), c.openErr);
    end(pid);
    EXPECT_EQ(set.Update(source, converted, {}, &detail), noErr);
    EXPECT_EQ(set.WriteAll(&detail), noErr);
    if (c.openErr) {
      EXPECT_TRUE(opened.contains(QLatin1String("Rhythmbox: it is running and cannot be asked to quit")))
          << opened.toStdString();
      EXPECT_FALSE(set.MayDeleteNow(source));
      EXPECT_FALSE(set.MayDeleteAfterWrite(source));
      EXPECT_EQ(Read(library), before);
    } else {
      EXPECT_TRUE(set.MayDeleteAfterWrite(source));
      EXPECT_TRUE(CRhythmboxLibrary(library).FindSong(converted));
    }
  }
}

}  // namespace

