#pragma once
// The saved scan memory: the file "Saved Scan Long Term Memory", an XML property list holding
// the Seeker's whole scan list, kept beside the program so that later launches can show the
// list without scanning. Main thread.
#include <QString>
#include <QStringList>

#include <optional>

class SeekerMemory {
public:
    static const QString kFileName;   // "Saved Scan Long Term Memory"

    // The memory file lives in `folder`; a null folder means the program's own folder (the
    // folder of the executable).
    explicit SeekerMemory(QString folder = QString());

    // The folder to keep the memory in for a program in `programFolder` whose files go to
    // `dataFolder` (the two differ for an installed program): `dataFolder`. When no memory is
    // there yet but an older one lies beside the program, that one is copied over once (with
    // its date), so that a list saved before the move is still offered.
    static QString memoryFolder(const QString &programFolder, const QString &dataFolder);

    // Path of the memory file (`saveSeekerFilename`).
    QString saveSeekerFilename() const;
    bool exists() const;
    // Writes `scanList` as the whole file: into a temporary file in the same folder, renamed
    // over the old file once complete, so that a crash or a full disk never leaves half a
    // list. False when the file could not be written (the old file, if any, is unchanged).
    bool write(const QStringList &scanList) const;
    // The list in the file; nothing when the file is missing, unreadable, not a regular file,
    // larger than kMaxFileSize, not a property list, not an array, or nested.
    std::optional<QStringList> read() const;
    // A list of a million paths of 256 bytes each is far below this; anything larger is not
    // a list the program wrote, and is refused before it is read.
    static constexpr qint64 kMaxFileSize = qint64(512) * 1024 * 1024;
    // The whole content of the regular file at path, checked before it is read: nothing for a
    // missing file, a pipe, a device, a folder or a file larger than kMaxFileSize.
    static std::optional<QByteArray> readMemoryFile(const QByteArray &path);
    // The file's modification time in local time as "%m-%d-%y %H:%M:%S" (05-17-04 21:03:09);
    // empty when the file is missing.
    QString modificationDate() const;

    QString folder() const { return folder_; }

private:
    QString folder_;
};
