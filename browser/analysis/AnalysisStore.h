#pragma once
// The analysis index on disk: one SQLite row per analysed file, keyed by the bytes of its
// path and valid while the file's size and modification time are those it was analysed at.
// Every write is one transaction, so a process killed mid-analysis leaves whole rows only.
// Each change of rows raises a generation number; rows and removals carry the generation
// that wrote them, so the nearest-neighbour index catches up on what changed since it was
// saved (by this process or another). One store object per thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "SoundAnalysis.h"

struct sqlite3;
struct sqlite3_stmt;

namespace srk::analysis {

struct FileStamp {
    int64_t size = 0;
    int64_t mtimeNs = 0;
    uint64_t device = 0;
    uint64_t inode = 0;
};

// What is known of one file.
struct StoredSound {
    int64_t id = 0;
    std::string path;            // the path's bytes
    FileStamp stamp;
    bool analysed = false;       // false: the file could not be analysed (see error)
    std::string error;
    int version = 0;             // the timbre version it was analysed with
    SoundDescription sound;
};

// The form a path is kept in: absolute (from the current folder), with runs of slashes as
// one and no slash at the end, so "//a/b" from the column browser and "/a/b" are one file.
// Links are not resolved: a file is indexed under the name it was found by.
std::string indexKey(const std::string &path);

// The path of the index's database in a data folder, and of the neighbour index beside it.
std::string storeFile(const std::string &dataFolder);
std::string neighbourFile(const std::string &dataFolder);

class AnalysisStore {
public:
    AnalysisStore() = default;
    ~AnalysisStore();
    AnalysisStore(const AnalysisStore &) = delete;
    AnalysisStore &operator=(const AnalysisStore &) = delete;

    // Opens (creating when missing) the database at file. False with *error on failure.
    bool open(const std::string &file, std::string *error = nullptr);
    bool isOpen() const { return db_ != nullptr; }

    // The row for path, if any.
    std::optional<StoredSound> find(const std::string &path);
    // The row for id, if any.
    std::optional<StoredSound> findId(int64_t id);
    // True when path has a row made from the file as it is now (same size, modification time
    // and timbre version): it need not be analysed again.
    bool isCurrent(const std::string &path, const FileStamp &stamp);

    // Writes the rows (one transaction; a row for the same path is replaced, keeping its id).
    bool put(std::vector<StoredSound> &rows, std::string *error = nullptr);
    // Removes the rows of these paths, and of every file below a path that is a folder.
    bool remove(const std::vector<std::string> &paths, std::string *error = nullptr);
    // A file or folder renamed: its rows follow it (a folder's rows keep their ids).
    bool rename(const std::string &from, const std::string &to, std::string *error = nullptr);
    // A file that moved outside our sight: the row of a path that no longer exists whose
    // device, inode, size and time match stamp, if there is one.
    std::optional<StoredSound> findMoved(const FileStamp &stamp);

    // Every row, in id order (for filters and for rebuilding the neighbour index).
    bool forEach(const std::function<void(const StoredSound &)> &visit);
    // Rows written and ids removed after generation `since`.
    bool changesSince(uint64_t since, const std::function<void(const StoredSound &)> &written,
                      const std::function<void(int64_t id)> &removed);
    uint64_t generation();
    int64_t count();

private:
    bool exec(const char *sql, std::string *error = nullptr);
    bool begin(std::string *error);
    bool commit(std::string *error);
    void rollback();
    uint64_t bumpGeneration();
    sqlite3_stmt *prepare(const char *sql);
    // The statement in *cached, prepared at its first use and reset for this one.
    sqlite3_stmt *reuse(sqlite3_stmt **cached, const char *sql);
    void close();
    static StoredSound rowFrom(sqlite3_stmt *st);

    sqlite3 *db_ = nullptr;
    // The queries an analysis run asks of every file, prepared once: preparing them cost
    // more than answering them.
    sqlite3_stmt *currentQuery_ = nullptr;
    sqlite3_stmt *movedQuery_ = nullptr;
};

}  // namespace srk::analysis
