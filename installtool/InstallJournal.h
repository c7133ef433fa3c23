#pragma once
// The running record of one installer run. installtool runs once per request, so what each
// install created is appended to a journal that outlives the tool: one file per invoking user and
// run, in a folder only its owner may write (with rights: root's). Installing the uninstaller
// takes the journal into the uninstaller's record and removes it. A journal names the installer
// of its run, so that the journal of a run that crashed goes at a later run's first install; one
// that names none goes after a week.
#include "UninstallRecord.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <sys/types.h>
#include <vector>

struct JournalContents {
    QStringList destinations;   // the folders installed into (the highest folder a run made)
    QStringList items;          // the top-level items installed
    std::vector<UninstallRecord::Entry> entries;
};

// The installer process a run belongs to, told from a later process of the same pid by the time
// it started. A journal names it, so that once it is gone a later run knows nothing will ever
// append to the journal or take it into an uninstaller's record.
struct RunProcess {
    pid_t pid = 0;
    unsigned long long started = 0;  // clock ticks after boot (/proc/PID/stat)
    unsigned long long pidNamespace = 0;  // the pid's namespace (its /proc/self/ns/pid inode)

    // The running process `pid`; nothing when there is none.
    static std::optional<RunProcess> of(pid_t pid);
    bool alive() const;
};

class InstallJournal {
public:
    // The journal of run `runID` for `user` in `folder`. An empty or malformed run id (letters,
    // digits and "-", at most 64) gives a journal that records nothing.
    InstallJournal(QString folder, uid_t user, QString runID);

    // Where journals are kept: with rights /run/srk-installtool; otherwise the user's runtime
    // folder. SRK_INSTALL_JOURNAL_DIR overrides both, except in a run started by pkexec.
    static QString defaultFolder(bool privileged);

    bool enabled() const { return enabled_; }
    // The run's installer: a journal this makes names it, and appending first removes this
    // user's journals whose installer is gone (runs that crashed or were killed).
    void setRunProcess(std::optional<RunProcess> process) { runProcess_ = process; }
    // Appends one install's outcome. False with `error` when the journal cannot be written.
    bool append(const JournalContents &part, QString *error) const;
    // Everything appended so far (nothing when there is no journal yet).
    bool read(JournalContents *out, QString *error) const;
    // Removes the journal. Only a plain file of ours goes: a link or anything else at its name
    // stays (and is not followed). True when it is gone or never was.
    bool remove(QString *error = nullptr) const;

private:
    QString folder_;
    QString fileName_;
    uid_t user_ = 0;
    bool enabled_ = false;
    std::optional<RunProcess> runProcess_;
};
