#pragma once

#include <QString>

// Writes a tempo (beats per minute) into an audio file's tags with TagLib: ID3v2 "TBPM"
// (MP3), the MPEG-4 'tmpo' item, the Xiph comment "BPM" (FLAC, Ogg Vorbis, Opus), and the
// generic BPM property for other types TagLib writes. Only the tag types the file already
// has are saved, an ID3v2 tag in the version it already has (an ID3v2.4 tag is added to an
// MP3 without one); every other tag and the audio stay as they were.
//
// The file is never edited in place: the tags are written into a copy beside it, which is
// flushed to disk, given the original's mode, owner and extended attributes, and renamed
// over the original. A crash or a full disk leaves the original whole.
class TempoTagWriter {
public:
    // True when written; otherwise false with a short reason in `error`.
    static bool write(const QString &path, int bpm, QString *error);
};
