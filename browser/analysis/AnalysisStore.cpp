#include "AnalysisStore.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "FileAccess.h"

namespace srk::analysis {
namespace {

constexpr const char *kSchema = R"sql(
CREATE TABLE IF NOT EXISTS sounds(
  id INTEGER PRIMARY KEY,
  path BLOB NOT NULL UNIQUE,
  size INTEGER NOT NULL, mtime INTEGER NOT NULL, device INTEGER NOT NULL, inode INTEGER NOT NULL,
  analysed INTEGER NOT NULL, error TEXT, version INTEGER NOT NULL,
  seconds REAL, rate REAL, channels INTEGER, frames INTEGER,
  peak REAL, loudness REAL, max_short_term REAL,
  bpm REAL, beats INTEGER, loop INTEGER, silent INTEGER,
  timbre BLOB,
  gen INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS sounds_gen ON sounds(gen);
CREATE INDEX IF NOT EXISTS sounds_inode ON sounds(inode);
CREATE TABLE IF NOT EXISTS removed(id INTEGER PRIMARY KEY, gen INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS removed_gen ON removed(gen);
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value INTEGER NOT NULL);
INSERT OR IGNORE INTO meta VALUES('generation', 0);
)sql";

constexpr const char *kColumns =
    "id, path, size, mtime, device, inode, analysed, error, version, seconds, rate, channels, frames, "
    "peak, loudness, max_short_term, bpm, beats, loop, silent, timbre";

// A statement finalised with its owner.
struct Statement {
    sqlite3_stmt *st = nullptr;
    explicit Statement(sqlite3_stmt *s) : st(s) {}
    ~Statement() { sqlite3_finalize(st); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    explicit operator bool() const { return st != nullptr; }
};

void bindBytes(sqlite3_stmt *st, int index, const std::string &bytes) {
    sqlite3_bind_blob64(st, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
}

// The first path after every path that begins with prefix + "/": prefix + "0" ('0' follows
// '/'), so a folder's rows are one range of the path index (paths compare as bytes).
std::string folderEnd(const std::string &folder) { return folder + '0'; }

// Removes the row id and notes its removal at generation gen (for the neighbour graph).
bool dropRow(sqlite3_stmt *mark, sqlite3_stmt *del, int64_t id, uint64_t gen) {
    sqlite3_reset(mark);
    sqlite3_bind_int64(mark, 1, id);
    sqlite3_bind_int64(mark, 2, int64_t(gen));
    sqlite3_reset(del);
    sqlite3_bind_int64(del, 1, id);
    return sqlite3_step(mark) == SQLITE_DONE && sqlite3_step(del) == SQLITE_DONE;
}

std::string sqliteError(sqlite3 *db) { return db ? sqlite3_errmsg(db) : "the index is not open"; }

}  // namespace

std::string indexKey(const std::string &path) {
    std::string full;
    if (path.empty() || path[0] != '/') {
        char cwd[4096];
        if (::getcwd(cwd, sizeof cwd)) full = cwd;
        full += '/';
    }
    full += path;
    std::string key;
    key.reserve(full.size());
    for (char c : full)
        if (!(c == '/' && !key.empty() && key.back() == '/')) key += c;
    while (key.size() > 1 && key.back() == '/') key.pop_back();
    return key;
}

std::string storeFile(const std::string &dataFolder) { return dataFolder + "/analysis.sqlite"; }
std::string neighbourFile(const std::string &dataFolder) { return dataFolder + "/analysis.hnsw"; }

AnalysisStore::~AnalysisStore() { close(); }

void AnalysisStore::close() {
    for (sqlite3_stmt **cached : {&currentQuery_, &movedQuery_}) {
        sqlite3_finalize(*cached);
        *cached = nullptr;
    }
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

bool AnalysisStore::open(const std::string &file, std::string *error) {
    close();
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                   nullptr);
    if (rc != SQLITE_OK) {
        if (error) *error = sqliteError(db);
        sqlite3_close_v2(db);
        return false;
    }
    db_ = db;
    // Several processes may use one index (the window and the command line): writers wait
    // for each other rather than fail.
    sqlite3_busy_timeout(db_, 30000);
    if (!exec("PRAGMA journal_mode=WAL", error) || !exec("PRAGMA synchronous=NORMAL", error) ||
        !exec("PRAGMA foreign_keys=OFF", error) || !exec(kSchema, error)) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
        return false;
    }
    return true;
}

bool AnalysisStore::exec(const char *sql, std::string *error) {
    char *message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        if (error) *error = message ? message : sqliteError(db_);
        sqlite3_free(message);
        return false;
    }
    return true;
}

bool AnalysisStore::begin(std::string *error) { return exec("BEGIN IMMEDIATE", error); }

bool AnalysisStore::commit(std::string *error) {
    if (exec("COMMIT", error)) return true;
    rollback();
    return false;
}

void AnalysisStore::rollback() { sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr); }

sqlite3_stmt *AnalysisStore::prepare(const char *sql) {
    sqlite3_stmt *st = nullptr;
    if (!db_ || sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK) return nullptr;
    return st;
}

sqlite3_stmt *AnalysisStore::reuse(sqlite3_stmt **cached, const char *sql) {
    if (!*cached) *cached = prepare(sql);
    if (*cached) {
        sqlite3_reset(*cached);
        sqlite3_clear_bindings(*cached);
    }
    return *cached;
}

uint64_t AnalysisStore::bumpGeneration() {
    exec("UPDATE meta SET value = value + 1 WHERE key = 'generation'");
    return generation();
}

uint64_t AnalysisStore::generation() {
    Statement st(prepare("SELECT value FROM meta WHERE key = 'generation'"));
    if (!st || sqlite3_step(st.st) != SQLITE_ROW) return 0;
    return uint64_t(sqlite3_column_int64(st.st, 0));
}

int64_t AnalysisStore::count() {
    Statement st(prepare("SELECT count(*) FROM sounds"));
    if (!st || sqlite3_step(st.st) != SQLITE_ROW) return 0;
    return sqlite3_column_int64(st.st, 0);
}

StoredSound AnalysisStore::rowFrom(sqlite3_stmt *st) {
    StoredSound r;
    r.id = sqlite3_column_int64(st, 0);
    r.path.assign(static_cast<const char *>(sqlite3_column_blob(st, 1)), size_t(sqlite3_column_bytes(st, 1)));
    r.stamp.size = sqlite3_column_int64(st, 2);
    r.stamp.mtimeNs = sqlite3_column_int64(st, 3);
    r.stamp.device = uint64_t(sqlite3_column_int64(st, 4));
    r.stamp.inode = uint64_t(sqlite3_column_int64(st, 5));
    r.analysed = sqlite3_column_int(st, 6) != 0;
    if (const unsigned char *e = sqlite3_column_text(st, 7)) r.error = reinterpret_cast<const char *>(e);
    r.version = sqlite3_column_int(st, 8);
    SoundDescription &s = r.sound;
    s.seconds = sqlite3_column_double(st, 9);
    s.rate = sqlite3_column_double(st, 10);
    s.channels = sqlite3_column_int(st, 11);
    s.frames = sqlite3_column_int64(st, 12);
    s.peakDb = sqlite3_column_double(st, 13);
    s.loudness = sqlite3_column_double(st, 14);
    s.maxShortTerm = sqlite3_column_double(st, 15);
    s.bpm = sqlite3_column_double(st, 16);
    s.beats = sqlite3_column_int(st, 17);
    s.loop = sqlite3_column_int(st, 18) != 0;
    s.silent = sqlite3_column_int(st, 19) != 0;
    // A vector of another length (another version, or a damaged row) is not used.
    if (sqlite3_column_bytes(st, 20) == int(sizeof(TimbreVector)))
        std::memcpy(s.timbre.data(), sqlite3_column_blob(st, 20), sizeof(TimbreVector));
    else if (r.analysed)
        r.version = 0;
    return r;
}

std::optional<StoredSound> AnalysisStore::find(const std::string &path) {
    const std::string sql = std::string("SELECT ") + kColumns + " FROM sounds WHERE path = ?1";
    Statement st(prepare(sql.c_str()));
    if (!st) return std::nullopt;
    bindBytes(st.st, 1, path);
    if (sqlite3_step(st.st) != SQLITE_ROW) return std::nullopt;
    return rowFrom(st.st);
}

std::optional<StoredSound> AnalysisStore::findId(int64_t id) {
    const std::string sql = std::string("SELECT ") + kColumns + " FROM sounds WHERE id = ?1";
    Statement st(prepare(sql.c_str()));
    if (!st) return std::nullopt;
    sqlite3_bind_int64(st.st, 1, id);
    if (sqlite3_step(st.st) != SQLITE_ROW) return std::nullopt;
    return rowFrom(st.st);
}

bool AnalysisStore::isCurrent(const std::string &path, const FileStamp &stamp) {
    sqlite3_stmt *st = reuse(&currentQuery_, "SELECT size, mtime, version, analysed FROM sounds WHERE path = ?1");
    if (!st) return false;
    bindBytes(st, 1, path);
    // A file that could not be analysed stays so until it changes; an analysed one is
    // analysed again when the vector's meaning changed.
    const bool current = sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int64(st, 0) == stamp.size &&
                         sqlite3_column_int64(st, 1) == stamp.mtimeNs &&
                         (sqlite3_column_int(st, 3) == 0 || sqlite3_column_int(st, 2) == kTimbreVersion);
    // Reset at once: a statement left running would hold its read transaction open.
    sqlite3_reset(st);
    return current;
}

bool AnalysisStore::put(std::vector<StoredSound> &rows, std::string *error) {
    if (!db_) {
        if (error) *error = sqliteError(db_);
        return false;
    }
    if (rows.empty()) return true;
    if (!begin(error)) return false;
    const uint64_t gen = bumpGeneration();
    Statement st(prepare(
        "INSERT INTO sounds(path, size, mtime, device, inode, analysed, error, version, seconds, rate, channels, "
        "frames, peak, loudness, max_short_term, bpm, beats, loop, silent, timbre, gen) "
        "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21) "
        "ON CONFLICT(path) DO UPDATE SET size = excluded.size, mtime = excluded.mtime, device = excluded.device, "
        "inode = excluded.inode, analysed = excluded.analysed, error = excluded.error, version = excluded.version, "
        "seconds = excluded.seconds, rate = excluded.rate, channels = excluded.channels, frames = excluded.frames, "
        "peak = excluded.peak, loudness = excluded.loudness, max_short_term = excluded.max_short_term, "
        "bpm = excluded.bpm, beats = excluded.beats, loop = excluded.loop, silent = excluded.silent, "
        "timbre = excluded.timbre, gen = excluded.gen RETURNING id"));
    if (!st) {
        if (error) *error = sqliteError(db_);
        rollback();
        return false;
    }
    for (StoredSound &r : rows) {
        sqlite3_reset(st.st);
        sqlite3_clear_bindings(st.st);
        const SoundDescription &s = r.sound;
        bindBytes(st.st, 1, r.path);
        sqlite3_bind_int64(st.st, 2, r.stamp.size);
        sqlite3_bind_int64(st.st, 3, r.stamp.mtimeNs);
        sqlite3_bind_int64(st.st, 4, int64_t(r.stamp.device));
        sqlite3_bind_int64(st.st, 5, int64_t(r.stamp.inode));
        sqlite3_bind_int(st.st, 6, r.analysed ? 1 : 0);
        sqlite3_bind_text(st.st, 7, r.error.c_str(), int(r.error.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(st.st, 8, r.analysed ? kTimbreVersion : 0);
        sqlite3_bind_double(st.st, 9, s.seconds);
        sqlite3_bind_double(st.st, 10, s.rate);
        sqlite3_bind_int(st.st, 11, s.channels);
        sqlite3_bind_int64(st.st, 12, s.frames);
        sqlite3_bind_double(st.st, 13, s.peakDb);
        sqlite3_bind_double(st.st, 14, s.loudness);
        sqlite3_bind_double(st.st, 15, s.maxShortTerm);
        sqlite3_bind_double(st.st, 16, s.bpm);
        sqlite3_bind_int(st.st, 17, s.beats);
        sqlite3_bind_int(st.st, 18, s.loop ? 1 : 0);
        sqlite3_bind_int(st.st, 19, s.silent ? 1 : 0);
        if (r.analysed && !s.silent)
            sqlite3_bind_blob(st.st, 20, s.timbre.data(), int(sizeof(TimbreVector)), SQLITE_TRANSIENT);
        else
            sqlite3_bind_null(st.st, 20);
        sqlite3_bind_int64(st.st, 21, int64_t(gen));
        if (sqlite3_step(st.st) != SQLITE_ROW) {
            if (error) *error = sqliteError(db_);
            rollback();
            return false;
        }
        r.id = sqlite3_column_int64(st.st, 0);
        r.version = r.analysed ? kTimbreVersion : 0;
    }
    sqlite3_reset(st.st);  // a statement still stepping would hold the transaction open
    return commit(error);
}

bool AnalysisStore::remove(const std::vector<std::string> &paths, std::string *error) {
    if (!db_) {
        if (error) *error = sqliteError(db_);
        return false;
    }
    if (!begin(error)) return false;
    const uint64_t gen = bumpGeneration();
    {
        Statement ids(prepare("SELECT id FROM sounds WHERE path = ?1 OR (path > ?2 AND path < ?3)"));
        Statement mark(prepare("INSERT OR REPLACE INTO removed(id, gen) VALUES(?1, ?2)"));
        Statement del(prepare("DELETE FROM sounds WHERE id = ?1"));
        if (!ids || !mark || !del) {
            if (error) *error = sqliteError(db_);
            rollback();
            return false;
        }
        for (const std::string &path : paths) {
            sqlite3_reset(ids.st);
            bindBytes(ids.st, 1, path);
            bindBytes(ids.st, 2, path + '/');
            bindBytes(ids.st, 3, folderEnd(path));
            std::vector<int64_t> found;
            while (sqlite3_step(ids.st) == SQLITE_ROW) found.push_back(sqlite3_column_int64(ids.st, 0));
            for (int64_t id : found) {
                if (!dropRow(mark.st, del.st, id, gen)) {
                    if (error) *error = sqliteError(db_);
                    rollback();
                    return false;
                }
            }
        }
    }
    return commit(error);
}

bool AnalysisStore::rename(const std::string &from, const std::string &to, std::string *error) {
    if (!db_) {
        if (error) *error = sqliteError(db_);
        return false;
    }
    if (from == to) return true;
    if (!begin(error)) return false;
    const uint64_t gen = bumpGeneration();
    {
        Statement rows(prepare("SELECT id, path FROM sounds WHERE path = ?1 OR (path > ?2 AND path < ?3)"));
        Statement clash(prepare("SELECT id FROM sounds WHERE path = ?1"));
        Statement mark(prepare("INSERT OR REPLACE INTO removed(id, gen) VALUES(?1, ?2)"));
        Statement del(prepare("DELETE FROM sounds WHERE id = ?1"));
        Statement move(prepare("UPDATE sounds SET path = ?1, gen = ?2 WHERE id = ?3"));
        if (!rows || !clash || !mark || !del || !move) {
            if (error) *error = sqliteError(db_);
            rollback();
            return false;
        }
        bindBytes(rows.st, 1, from);
        bindBytes(rows.st, 2, from + '/');
        bindBytes(rows.st, 3, folderEnd(from));
        std::vector<std::pair<int64_t, std::string>> found;
        while (sqlite3_step(rows.st) == SQLITE_ROW)
            found.emplace_back(sqlite3_column_int64(rows.st, 0),
                               std::string(static_cast<const char *>(sqlite3_column_blob(rows.st, 1)),
                                           size_t(sqlite3_column_bytes(rows.st, 1))));
        for (const auto &[id, path] : found) {
            const std::string target = to + path.substr(from.size());
            // A row at the new name (a file the rename replaced) is gone with that file.
            sqlite3_reset(clash.st);
            bindBytes(clash.st, 1, target);
            if (sqlite3_step(clash.st) == SQLITE_ROW) {
                if (!dropRow(mark.st, del.st, sqlite3_column_int64(clash.st, 0), gen)) {
                    if (error) *error = sqliteError(db_);
                    rollback();
                    return false;
                }
            }
            sqlite3_reset(move.st);
            bindBytes(move.st, 1, target);
            sqlite3_bind_int64(move.st, 2, int64_t(gen));
            sqlite3_bind_int64(move.st, 3, id);
            if (sqlite3_step(move.st) != SQLITE_DONE) {
                if (error) *error = sqliteError(db_);
                rollback();
                return false;
            }
        }
    }
    return commit(error);
}

std::optional<StoredSound> AnalysisStore::findMoved(const FileStamp &stamp) {
    static const std::string sql = std::string("SELECT ") + kColumns +
                                   " FROM sounds WHERE inode = ?1 AND device = ?2 AND size = ?3 AND mtime = ?4";
    sqlite3_stmt *st = reuse(&movedQuery_, sql.c_str());
    if (!st) return std::nullopt;
    sqlite3_bind_int64(st, 1, int64_t(stamp.inode));
    sqlite3_bind_int64(st, 2, int64_t(stamp.device));
    sqlite3_bind_int64(st, 3, stamp.size);
    sqlite3_bind_int64(st, 4, stamp.mtimeNs);
    std::optional<StoredSound> found;
    while (!found && sqlite3_step(st) == SQLITE_ROW) {
        StoredSound r = rowFrom(st);
        struct stat s {};
        if (!srk::statPath(r.path, &s) && errno == ENOENT) found = std::move(r);
    }
    sqlite3_reset(st);
    return found;
}

bool AnalysisStore::forEach(const std::function<void(const StoredSound &)> &visit) {
    const std::string sql = std::string("SELECT ") + kColumns + " FROM sounds ORDER BY id";
    Statement st(prepare(sql.c_str()));
    if (!st) return false;
    int rc;
    while ((rc = sqlite3_step(st.st)) == SQLITE_ROW) visit(rowFrom(st.st));
    return rc == SQLITE_DONE;
}

bool AnalysisStore::changesSince(uint64_t since, const std::function<void(const StoredSound &)> &written,
                                 const std::function<void(int64_t id)> &removed) {
    // One read transaction, so the rows and the removals are of one moment.
    if (!exec("BEGIN")) return false;
    bool ok = true;
    {
        Statement gone(prepare("SELECT id FROM removed WHERE gen > ?1"));
        const std::string sql = std::string("SELECT ") + kColumns + " FROM sounds WHERE gen > ?1";
        Statement rows(prepare(sql.c_str()));
        if (!gone || !rows) {
            ok = false;
        } else {
            sqlite3_bind_int64(gone.st, 1, int64_t(since));
            int rc;
            while ((rc = sqlite3_step(gone.st)) == SQLITE_ROW) removed(sqlite3_column_int64(gone.st, 0));
            ok = rc == SQLITE_DONE;
            sqlite3_bind_int64(rows.st, 1, int64_t(since));
            while (ok && (rc = sqlite3_step(rows.st)) == SQLITE_ROW) written(rowFrom(rows.st));
            ok = ok && rc == SQLITE_DONE;
        }
    }
    exec("COMMIT");
    return ok;
}

}  // namespace srk::analysis
