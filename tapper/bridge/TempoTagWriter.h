#pragma once

#include <QByteArray>
#include <QString>

// Writes a tempo (beats per minute) into an audio file's tags with TagLib: ID3v2 "TBPM"
// (MP3), the MPEG-4 'tmpo' item, the Xiph comment "BPM" (FLAC, Ogg Vorbis, Opus, Ogg FLAC,
// Speex), and the generic BPM property for other types TagLib writes. The file type is told
// by the file's content, never by its name. Only the tag types the file already has are
// saved, an ID3v2 tag in the version it already has (an ID3v2.4 tag is added to an MP3
// without one, a 2.2 tag becomes 2.3 with its date kept); every other tag and the audio stay
// as they were.
//
// The file is never edited in place: TagLib edits a copy in memory; the copy's tags are read
// back and every tag of the original must still be there with the same value. The copy is
// then written with checked writes to a hidden file beside the original, flushed to disk,
// read back and compared byte for byte, given the original's mode, owner and extended
// attributes, and only then renamed over the original. A crash, a full disk or a tag TagLib
// would lose leaves the original whole.
class TempoTagWriter {
public:
    // True when written; otherwise false with a short reason in `error` (the reason does not
    // repeat the path). `path` is the file name as the file system has it (bytes).
    static bool write(const QByteArray &path, int bpm, QString *error);
    static bool write(const QString &path, int bpm, QString *error);
};
