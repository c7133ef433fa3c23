#pragma once
// The running record of one installer run. installtool runs once per request, so what each
// install created is appended to a journal that outlives the tool: one file per invoking user and
// run, in a folder only its owner may write (with rights: root's). Installing the uninstaller
// takes the journal into the uninstaller's record and removes it.
#include "UninstallRecord.h"

#include <QString>
#include <QStringList>

#include <sys/types.h>
#include <vector>

struct JournalContents {
    QStringList destinations;   // the folders installed into (the highest folder a run made)
    QStringList items;          // the top-level items installed
    std::vector<UninstallRecord::Entry> entries;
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
    bool enabled_ = false;
};
