#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// How an audio file lays out its tags, read from its bytes: what kind of file it is, where
// its tag of each kind lies, and every block of it (ID3v2 frames, RIFF and AIFF chunks,
// FLAC metadata blocks, Vorbis comment fields, MPEG-4 atoms and items, Ogg packets), so that
// two versions of a file can be compared block by block, the tempo left out.
namespace TagLayout {

// Reads `n` bytes at `at`; false when they cannot be read.
using Reader = std::function<bool(std::uint64_t at, char *out, std::size_t n)>;

enum class Kind {
    Unknown,
    Mpeg,       // MPEG audio, with or without a leading ID3v2 tag
    TrueAudio,  // TTA: a leading ID3v2 tag
    Wav,        // RIFF WAVE: an "id3 " chunk, a LIST INFO chunk
    Aiff,       // AIFF / AIFF-C: an "ID3 " chunk
    Flac,       // native FLAC: a Vorbis comment block
    Ogg,        // Ogg Vorbis, Opus, Speex, FLAC: a Vorbis comment packet
    Mp4,        // MPEG-4: moov/udta/meta/ilst items
    NoTempoTag, // a sound file whose format has no tag that holds a tempo (`name` says which)
    Unwritten,  // a sound file whose tags Store does not write (`name` says which)
};

struct Range {
    std::uint64_t at = 0, length = 0;
};

// One version of a file, as blocks.
struct Layout {
    Kind kind = Kind::Unknown;
    std::string name;     // the format, for messages ("AC-3", "Matroska" ...)
    std::string refusal;  // why the file cannot be written without loss; empty when it can
    // Small blocks: a label and the block's bytes, one string each ("label" '\0' bytes).
    std::vector<std::string> blocks;
    // Large blocks (the audio), in the order of the file.
    std::vector<Range> large;
    // The tempo as the file holds it (digits), or empty.
    std::string tempo;
    // Where the tag that gets the tempo lies: the ID3v2 tag (MPEG, TTA, and the body of a
    // WAV or AIFF tag chunk), the FLAC comment block (its header included).
    bool hasTag = false;
    Range tag;
    int id3Version = 0;   // 2, 3 or 4 when the tag is ID3v2
    Range chunk;          // WAV, AIFF: the whole tag chunk (header, body, pad byte)
    Range form;           // WAV, AIFF: the RIFF / FORM chunk
    Range flacPadding;    // FLAC: the padding block (header included), if any
    Range flacLastBlock;  // FLAC: the last metadata block (header included)
    std::uint64_t flacStreamInfoEnd = 0;
    std::string infoChunk;  // WAV: the LIST INFO chunk's body, to start a new ID3v2 tag from
};

// Reads the layout of a file of `size` bytes.
Layout read(const Reader &reader, std::uint64_t size);

// Parses an ID3v2 tag (header and body) into frames; false with a reason when it cannot be
// changed frame by frame. `frames` holds each frame whole, header included.
bool id3Frames(const std::string &tag, int *version, std::vector<std::string> *frames, std::string *why);
// The ID3v2 tag `tag` with its tempo frame set to `bpm`: every other frame byte for byte
// as it was, in its place; the tag keeps its size when the frames fit in its padding.
bool id3WithTempo(const std::string &tag, int bpm, std::string *out, std::string *why);
// A FLAC Vorbis comment block (header and body) with its BPM field set to `bpm`; every
// other field byte for byte as it was. `last` sets the last-block flag.
bool flacCommentWithTempo(const std::string &block, int bpm, bool last, std::string *out, std::string *why);

// The first difference between two layouts other than the tempo: a short description, or
// empty when the blocks are the same. Blocks whose label starts with one of `newTag` may
// appear in `after` only (a tag that was made). Large blocks are compared through `same`.
std::string difference(const Layout &before, const Layout &after, const std::vector<std::string> &newTag,
                       const std::function<bool(const Range &, const Range &)> &same);

// What an ID3v2 frame holds, for messages ("TXXX" → "user text").
std::string describeFrame(const std::string &id);

}  // namespace TagLayout
