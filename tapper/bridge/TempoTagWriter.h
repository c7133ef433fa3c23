#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>

// Writes a tempo (beats per minute) into an audio file's tags: the ID3v2 "TBPM" frame (MP3,
// TTA, and the ID3 chunk of WAV and AIFF), the Vorbis comment "BPM" (FLAC, Ogg Vorbis, Opus,
// Speex, FLAC in Ogg) and the MPEG-4 'tmpo' item. The kind of file is told by its content,
// never by its name, and the tempo goes into the tag kind the file already uses, an ID3v2
// tag in the version it has. Every other frame, field, item, chunk and block, and the audio,
// stay byte for byte as they were: the edited file is read back block by block and compared
// with the original before anything reaches the disk, and a file that cannot be written so is
// refused.
//
// The file is never edited in place. The edit is kept in memory as a list of pieces (the
// tags) over the original; an unnamed copy is written beside it piece by piece (the audio
// streamed by the kernel or through one fixed buffer), given the original's mode, owner,
// group and extended attributes, flushed, read back, and only then named and renamed over
// the original, once the path has been seen to name the very file that was read, unchanged.
// A crash, a kill, a full disk or a file changed meanwhile leaves the original whole and no
// copy behind.
class TempoTagWriter {
public:
    // True when written; otherwise false with a short reason in `error` (the reason does not
    // repeat the path). `path` is the file name as the file system has it (bytes). When
    // `cancel` becomes true before the copy replaces the file, the copy is dropped and the
    // file left as it was.
    static bool write(const QByteArray &path, int bpm, QString *error, const std::atomic<bool> *cancel = nullptr);
    static bool write(const QString &path, int bpm, QString *error, const std::atomic<bool> *cancel = nullptr);

    // The hidden copies' names begin with this.
    static constexpr const char *kCopyPrefix = ".pw-";

    // For tests: called when the copy is complete, just before the file is checked and
    // replaced. Empty by default.
    static void setBeforeReplace(std::function<void()> hook);
    // For tests: copies get a hidden name from the start, as on file systems without unnamed
    // files.
    static void setNamedCopies(bool named);
};
