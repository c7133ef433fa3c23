#pragma once
// File-system operations of the converter on Linux paths: the unique-name rule, the
// ends-with test of names, and the depth-first folder walk.
#include <functional>
#include <string>

// A name on Linux holds at most this many bytes.
constexpr size_t kMavNameMax = 255;

// Whether an item of that path exists (a dangling link counts: its name is taken).
bool MavPathExists(const std::string &path);
std::string MavJoin(const std::string &folder, const std::string &name);
std::string MavLastComponent(const std::string &path);
std::string MavParentFolder(const std::string &path);

// Cuts a UTF-8 name to at most maxBytes bytes at a character boundary.
std::string MavCutToBytes(const std::string &name, size_t maxBytes);
// Number of characters of a UTF-8 name (a stray byte counts as one character).
size_t MavCharCount(const std::string &name);

// Whether the name ends with the suffix, ignoring case and diacritics.
bool PStrEndsWith(const std::string &name, const std::string &suffix);

// The unique-name rule: the wanted name when nothing of that name is in the folder; otherwise
// the name with ".1" ... ".99" before its last extension (song.m4a: song.1.m4a), the part before
// the extension cut at a character boundary so that the result fits in a Linux name. A '.' in
// the last position does not start an extension. All taken: -48.
int JorvGetUniqueHFSFilename(const std::string &folder, const std::string &wanted, std::string *name);

// One item met by the folder walk.
struct JorvItem {
    std::string path;
    std::string name;
    bool isFolder = false;
    bool beyondLimit = false;   // a file below the deepest folder the walk enters
};

// The walk's callback: item is null at the end of a folder (depth is then the folder's own
// depth). Return true to stop the walk.
using JorvIterateCallback = std::function<bool(int depth, const JorvItem *item)>;

// Depth-first walk of a folder, in name order, at most maxLevels deep (0: no limit). Folders the
// callback did not stop at are entered. A folder the limit keeps the walk out of is not entered
// and has no end call, but each file below it (at any depth, by the same rules) is told with
// beyondLimit set, so that none goes unmentioned; its folders are not told. Links to folders are not followed and not reported;
// links to files are reported as files; FIFOs, devices and sockets are never reported (nor
// opened); folders whose name begins with '.' are neither reported nor entered. An unreadable
// folder ends without error. Returns 0, or the error that stopped the walk.
int JorvFSIterateContainer(const std::string &folder, int maxLevels, const JorvIterateCallback &callback);
