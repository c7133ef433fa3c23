#pragma once
// Helpers for tests on hostile trees: folders nested deeper than a path may be long, named
// pipes, and a time limit for operations that would hang for ever if they opened one.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace srk::hostile {

// Runs `check` in a child process that is killed after `seconds`. True when the child ended
// in time and `check` returned true; a hang fails the test instead of blocking the run.
inline bool finishesWithin(int seconds, const std::function<bool()> &check) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        ::alarm(unsigned(seconds));
        ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) {
        ADD_FAILURE() << (WTERMSIG(status) == SIGALRM ? "still blocked after the time limit"
                                                       : "ended by a signal");
        return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// `levels` folders below `base`, each named by `nameLength` copies of a letter (a different
// letter per level), made one relative to the other so that any depth works. Returns the full
// path of the deepest folder.
inline std::string makeDeepFolders(const std::string &base, int levels, size_t nameLength) {
    std::string path = base;
    int dir = ::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < levels && dir >= 0; ++i) {
        const std::string name(nameLength, char('a' + i % 26));
        ::mkdirat(dir, name.c_str(), 0755);
        const int next = ::openat(dir, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ::close(dir);
        dir = next;
        path += "/" + name;
    }
    if (dir >= 0)
        ::close(dir);
    return path;
}

// Opens the folder at a path of any length (O_PATH); -1 on failure.
inline int openDeepFolder(const std::string &path) {
    int dir = ::open(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    size_t pos = 0;
    while (dir >= 0 && pos < path.size()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string::npos)
            slash = path.size();
        if (slash > pos) {
            const int next = ::openat(dir, path.substr(pos, slash - pos).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            ::close(dir);
            dir = next;
        }
        pos = slash + 1;
    }
    return dir;
}

// Moves the file `from` (a short path) into the folder `deepFolder` (any length) as `name`.
inline bool moveInto(const std::string &from, const std::string &deepFolder, const std::string &name) {
    const int dir = openDeepFolder(deepFolder);
    if (dir < 0)
        return false;
    const bool ok = ::renameat(AT_FDCWD, from.c_str(), dir, name.c_str()) == 0;
    ::close(dir);
    return ok;
}

// Removes everything inside the folder open as `dir` (any depth).
inline void removeContents(int dir) {
    const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    DIR *d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return;
    }
    while (const dirent *e = ::readdir(d)) {
        const char *n = e->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        struct stat st;
        if (::fstatat(fd, n, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
            const int sub = ::openat(fd, n, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
            if (sub >= 0) {
                ::fchmod(sub, 0755);
                removeContents(sub);
                ::close(sub);
            }
            ::unlinkat(fd, n, AT_REMOVEDIR);
        } else {
            ::unlinkat(fd, n, 0);
        }
    }
    ::closedir(d);
}

// Removes the folder at `path` (a short path) with everything in it, however deep.
inline void removeTree(const std::string &path) {
    const int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (dir >= 0) {
        removeContents(dir);
        ::close(dir);
    }
    ::rmdir(path.c_str());
}

// A temporary folder removed with everything in it, however deep.
class HostileDir {
public:
    HostileDir() {
        const char *base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/srk-hostile-XXXXXX";
        if (::mkdtemp(tmpl.data()))
            path_ = tmpl;
    }
    ~HostileDir() { removeTree(path_); }
    HostileDir(const HostileDir &) = delete;
    HostileDir &operator=(const HostileDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace srk::hostile
