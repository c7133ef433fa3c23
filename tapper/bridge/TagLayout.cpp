#include "TagLayout.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cstring>
#include <map>

namespace TagLayout {
namespace {

constexpr std::uint64_t kSmall = 1 << 20;      // larger blocks are compared where they lie
constexpr std::uint64_t kTagLimit = 512u << 20;  // a tag larger than this is not read into memory

std::uint32_t be32(const std::string &d, std::size_t at) {
    return std::uint32_t(std::uint8_t(d[at])) << 24 | std::uint32_t(std::uint8_t(d[at + 1])) << 16 |
           std::uint32_t(std::uint8_t(d[at + 2])) << 8 | std::uint32_t(std::uint8_t(d[at + 3]));
}
std::uint32_t le32(const std::string &d, std::size_t at) {
    return std::uint32_t(std::uint8_t(d[at + 3])) << 24 | std::uint32_t(std::uint8_t(d[at + 2])) << 16 |
           std::uint32_t(std::uint8_t(d[at + 1])) << 8 | std::uint32_t(std::uint8_t(d[at]));
}
std::uint32_t syncsafe(const std::string &d, std::size_t at) {
    return std::uint32_t(std::uint8_t(d[at]) & 0x7f) << 21 | std::uint32_t(std::uint8_t(d[at + 1]) & 0x7f) << 14 |
           std::uint32_t(std::uint8_t(d[at + 2]) & 0x7f) << 7 | std::uint32_t(std::uint8_t(d[at + 3]) & 0x7f);
}
void putBe32(std::string &d, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        d += char(v >> s);
}
void putSyncsafe(std::string &d, std::uint32_t v) {
    for (int s = 21; s >= 0; s -= 7)
        d += char(v >> s & 0x7f);
}
void putLe32(std::string &d, std::uint32_t v) {
    for (int s = 0; s < 32; s += 8)
        d += char(v >> s);
}
std::string upper(std::string s) {
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return s;
}

struct File {
    const Reader &reader;
    std::uint64_t size;
    bool ok = true;
    std::string get(std::uint64_t at, std::uint64_t n) {
        if (at > size || n > size - at || n > kTagLimit) {
            ok = false;
            return {};
        }
        std::string out(std::size_t(n), '\0');
        if (n && !reader(at, out.data(), std::size_t(n))) {
            ok = false;
            return {};
        }
        return out;
    }
    bool has(std::uint64_t at, const char *magic) {
        const std::size_t n = std::strlen(magic);
        if (at + n > size)
            return false;
        return get(at, n) == magic;
    }
};

// A block as its label and its bytes; a large one (a picture) as its label, its length and
// its SHA-256 digest, so that the two versions of a big tag are not held twice more.
std::string block(const std::string &label, const std::string &bytes) {
    if (bytes.size() <= (64u << 10))
        return label + '\0' + bytes;
    const QByteArray digest = QCryptographicHash::hash(QByteArrayView(bytes.data(), qsizetype(bytes.size())), QCryptographicHash::Sha256);
    return label + '\0' + std::string(bytes, 0, 16) + "\x01sha256 " + std::to_string(bytes.size()) + " " + digest.toHex().toStdString();
}

// The length of an ID3v2 tag at `at` (header, body, footer), or 0 when none starts there.
std::uint64_t id3Length(File &f, std::uint64_t at) {
    if (at + 10 > f.size)
        return 0;
    const std::string h = f.get(at, 10);
    if (h.compare(0, 3, "ID3") != 0 || h[3] < 2 || h[3] > 4 || std::uint8_t(h[3]) == 0xff)
        return 0;
    for (int i = 6; i < 10; ++i)
        if (std::uint8_t(h[i]) & 0x80)
            return 0;
    return 10 + std::uint64_t(syncsafe(h, 6)) + ((h[3] == 4 && (h[5] & 0x10)) ? 10 : 0);
}

// ID3v2 frames and header into blocks; the tempo frame into `tempo`.
bool addId3(const std::string &tag, Layout *out, const char *where) {
    int version = 0;
    std::vector<std::string> frames;
    std::string why;
    if (!id3Frames(tag, &version, &frames, &why)) {
        out->refusal = why;
        return false;
    }
    out->id3Version = version;
    out->blocks.push_back(block(std::string(where) + "id3v2-header", tag.substr(3, 3)));
    const std::string tempoId = version == 2 ? "TBP" : "TBPM";
    for (const std::string &frame : frames) {
        const std::size_t head = version == 2 ? 6 : 10;
        if (frame.compare(0, tempoId.size(), tempoId) == 0) {
            if (frame.size() > head + 1)
                out->tempo = frame.substr(head + 1);
            continue;
        }
        out->blocks.push_back(block(std::string(where) + "id3v2-frame", frame));
    }
    return true;
}

// The fields of a Vorbis comment (vendor, then length-prefixed fields); `body` starts at the
// vendor length. Returns the offset after the last field, or 0 when the comment is damaged.
std::size_t addVorbisComment(const std::string &body, Layout *out) {
    if (body.size() < 8)
        return 0;
    const std::uint32_t vendor = le32(body, 0);
    if (vendor > body.size() - 8)
        return 0;
    out->blocks.push_back(block("vorbis-vendor", body.substr(4, vendor)));
    std::size_t at = 4 + vendor;
    const std::uint32_t count = le32(body, at);
    at += 4;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (at + 4 > body.size())
            return 0;
        const std::uint32_t n = le32(body, at);
        if (n > body.size() - at - 4)
            return 0;
        const std::string field = body.substr(at + 4, n);
        at += 4 + n;
        const std::size_t eq = field.find('=');
        // Field names are compared as the format reads them: without regard to case.
        const std::string key = upper(field.substr(0, eq));
        if (key == "BPM" && eq != std::string::npos) {
            out->tempo = field.substr(eq + 1);
            continue;
        }
        out->blocks.push_back(block("vorbis-field", key + (eq == std::string::npos ? "" : field.substr(eq))));
    }
    return at;
}

struct Magic {
    std::uint64_t at;
    const char *bytes;
    Kind kind;
    const char *name;
};
const Magic kOthers[] = {
    {0, "\x0b\x77", Kind::NoTempoTag, "AC-3"},
    {0, "DSD ", Kind::Unwritten, "DSF"},
    {0, "tBaK", Kind::Unwritten, "TAK"},
    {0, "\x1a\x45\xdf\xa3", Kind::Unwritten, "Matroska"},
    {0, "\x30\x26\xb2\x75\x8e\x66\xcf\x11", Kind::Unwritten, "Windows Media"},
    {0, "MAC ", Kind::Unwritten, "Monkey's Audio"},
    {0, "MPCK", Kind::Unwritten, "Musepack"},
    {0, "MP+", Kind::Unwritten, "Musepack"},
    {0, "wvpk", Kind::Unwritten, "WavPack"},
    {0, "caff", Kind::Unwritten, "Core Audio"},
    {0, "RF64", Kind::Unwritten, "RF64"},
    {0, "RIFX", Kind::Unwritten, "big-endian WAV"},
    {0, "IMPM", Kind::NoTempoTag, "Impulse Tracker module"},
    {0, "Extended Module: ", Kind::NoTempoTag, "FastTracker module"},
    {44, "SCRM", Kind::NoTempoTag, "Scream Tracker module"},
    {1080, "M.K.", Kind::NoTempoTag, "ProTracker module"},
    {1080, "M!K!", Kind::NoTempoTag, "ProTracker module"},
    {1080, "FLT4", Kind::NoTempoTag, "ProTracker module"},
    {1080, "4CHN", Kind::NoTempoTag, "ProTracker module"},
    {1080, "6CHN", Kind::NoTempoTag, "ProTracker module"},
    {1080, "8CHN", Kind::NoTempoTag, "ProTracker module"},
    {0, "MThd", Kind::NoTempoTag, "MIDI"},
    {0, "#!AMR", Kind::NoTempoTag, "AMR"},
    {0, ".snd", Kind::NoTempoTag, "Sun audio"},
};

// The length of the MPEG audio frame whose header is at `at`, or 0 when none is there.
std::uint64_t mpegFrame(File &f, std::uint64_t at) {
    if (at + 4 > f.size)
        return 0;
    const std::string h = f.get(at, 4);
    const std::uint8_t b1 = std::uint8_t(h[1]), b2 = std::uint8_t(h[2]);
    const int version = (b1 >> 3) & 3, layer = (b1 >> 1) & 3, rate = b2 >> 4, hz = (b2 >> 2) & 3;
    if (std::uint8_t(h[0]) != 0xff || (b1 & 0xe0) != 0xe0 || version == 1 || layer == 0 || rate == 0 || rate == 15 || hz == 3)
        return 0;
    static const int kbps[2][3][15] = {
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
    static const int rates[3] = {44100, 48000, 32000};
    const bool mpeg1 = version == 3;
    const int l = 3 - layer;  // 0: layer I, 1: II, 2: III
    const int sampleRate = rates[hz] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    const int bitrate = kbps[mpeg1 ? 0 : 1][l][rate] * 1000;
    const int padding = (b2 >> 1) & 1;
    if (l == 0)
        return std::uint64_t((12 * bitrate / sampleRate + padding) * 4);
    const int perFrame = (l == 2 && !mpeg1) ? 72 : 144;
    return std::uint64_t(perFrame * bitrate / sampleRate + padding);
}

// Where MPEG audio starts at or after `from`: two frames in a row, within the first 64 KiB
// (some files have a few bytes of junk before the audio); `from` - 1 when none.
std::uint64_t mpegStart(File &f, std::uint64_t from) {
    const std::uint64_t end = std::min<std::uint64_t>(f.size, from + (64u << 10));
    const std::string window = f.get(from, end - from);
    for (std::size_t i = 0; i + 4 <= window.size(); ++i) {
        if (std::uint8_t(window[i]) != 0xff)
            continue;
        const std::uint64_t n = mpegFrame(f, from + i);
        if (n >= 4 && (from + i + n == f.size || mpegFrame(f, from + i + n)))
            return from + i;
    }
    return from - 1;
}
bool adtsHeader(File &f, std::uint64_t at) {
    if (at + 2 > f.size)
        return false;
    const std::string h = f.get(at, 2);
    return std::uint8_t(h[0]) == 0xff && (std::uint8_t(h[1]) & 0xf6) == 0xf0;
}

void readMpegLike(File &f, Layout *out, std::uint64_t tagLength) {
    if (tagLength) {
        out->hasTag = true;
        out->tag = {0, tagLength};
        if (!addId3(f.get(0, tagLength), out, ""))
            return;
        if (id3Length(f, tagLength)) {
            out->refusal = "the file has two tags of one kind (two ID3v2 tags)";
            return;
        }
    }
    if (f.size > tagLength)
        out->large.push_back({tagLength, f.size - tagLength});
}

// RIFF WAVE (little-endian) and AIFF (big-endian) chunks.
void readChunks(File &f, Layout *out, bool little) {
    const std::string head = f.get(0, 12);
    const std::uint64_t end = 8 + std::uint64_t(little ? le32(head, 4) : be32(head, 4));
    out->form = {0, end};
    out->blocks.push_back(block("form", head.substr(8, 4)));
    const std::string sizes = "the file's sizes do not add up (it may have been written as a stream); "
                              "Store does not change it";
    if (end != f.size) {
        out->refusal = sizes;
        return;
    }
    int tags = 0, infos = 0;
    for (std::uint64_t at = 12; at < end;) {
        if (at + 8 > end) {
            out->refusal = sizes;
            return;
        }
        const std::string h = f.get(at, 8);
        const std::string id = h.substr(0, 4);
        const std::uint64_t n = little ? le32(h, 4) : be32(h, 4);
        const std::uint64_t whole = 8 + n + (n & 1);
        const bool audio = id == (little ? "data" : "SSND");
        if (at + 8 + n > end || n == 0xffffffffu || (audio && n == 0)) {
            out->refusal = sizes;
            return;
        }
        if (upper(id) == "ID3 ") {
            if (++tags > 1) {
                out->refusal = "the file has two tags of one kind (two ID3 chunks)";
                return;
            }
            out->hasTag = true;
            out->chunk = {at, std::min(whole, end - at)};
            out->tag = {at + 8, n};
            if (!addId3(f.get(at + 8, n), out, "chunk-"))
                return;
        } else if (little && id == "LIST" && n >= 4 && f.get(at + 8, 4) == "INFO") {
            if (++infos > 1) {
                out->refusal = "the file has two tags of one kind (two INFO lists)";
                return;
            }
            out->infoChunk = f.get(at + 8, n);
            out->blocks.push_back(block("chunk-LIST", out->infoChunk));
        } else if (n > kSmall) {
            out->blocks.push_back(block("chunk-" + id, std::to_string(n)));
            out->large.push_back({at + 8, n});
        } else {
            out->blocks.push_back(block("chunk-" + id, f.get(at + 8, n)));
        }
        at += whole;
        if (at == end + 1 && (n & 1)) {
            out->refusal = sizes;  // the last chunk's pad byte is missing
            return;
        }
    }
}

void readFlac(File &f, Layout *out, std::uint64_t start) {
    if (start) {
        out->blocks.push_back(block("flac-id3v2", f.get(0, start)));
    }
    int comments = 0;
    std::uint64_t at = start + 4;
    for (;;) {
        if (at + 4 > f.size) {
            out->refusal = "the file's metadata blocks are damaged";
            return;
        }
        const std::string h = f.get(at, 4);
        const int type = std::uint8_t(h[0]) & 0x7f;
        const bool last = std::uint8_t(h[0]) & 0x80;
        const std::uint64_t n = std::uint64_t(std::uint8_t(h[1])) << 16 | std::uint64_t(std::uint8_t(h[2])) << 8 |
                                std::uint8_t(h[3]);
        if (at + 4 + n > f.size) {
            out->refusal = "the file's metadata blocks are damaged";
            return;
        }
        if (type == 0)
            out->flacStreamInfoEnd = at + 4 + n;
        if (type == 4) {
            if (++comments > 1) {
                out->refusal = "the file has two tags of one kind (two comment blocks)";
                return;
            }
            out->hasTag = true;
            out->tag = {at, 4 + n};
            const std::string body = f.get(at + 4, n);
            if (addVorbisComment(body, out) != body.size()) {
                out->refusal = "the file's comment block is damaged; storing would lose some of its tags";
                return;
            }
        } else if (type == 1) {
            out->flacPadding = {at, 4 + n};
        } else {
            out->blocks.push_back(block("flac-block-" + std::to_string(type), f.get(at + 4, n)));
        }
        at += 4 + n;
        if (last) {
            out->flacLastBlock = {at - 4 - n, 4 + n};
            break;
        }
    }
    if (at < f.size)
        out->large.push_back({at, f.size - at});
}

// Ogg pages: one logical stream; its header packets as blocks (the comment packet as
// fields), the bodies of the pages after them where they lie.
void readOgg(File &f, Layout *out) {
    std::string serial;
    std::uint64_t packet = 0, headers = 3;
    std::string current;  // the header packet being gathered
    char codec = 0;
    bool audio = false;
    for (std::uint64_t at = 0; at < f.size && f.ok;) {
        if (at + 27 > f.size || !f.has(at, "OggS")) {
            out->refusal = "the file's Ogg pages are damaged";
            return;
        }
        const std::string h = f.get(at, 27);
        const std::size_t segments = std::uint8_t(h[26]);
        const std::string lacing = f.get(at + 27, segments);
        if (!f.ok)
            break;
        if (serial.empty())
            serial = h.substr(14, 4);
        else if (h.substr(14, 4) != serial) {
            out->refusal = "the file holds more than one stream (a multiplexed or chained Ogg file); "
                           "Store writes only files with one";
            return;
        }
        std::uint64_t body = 0;
        for (char c : lacing)
            body += std::uint8_t(c);
        const std::uint64_t data = at + 27 + segments;
        if (data + body > f.size) {
            out->refusal = "the file's Ogg pages are damaged";
            return;
        }
        if (audio) {
            out->large.push_back({data, body});
        } else {
            out->blocks.push_back(block("ogg-page-flags", h.substr(4, 2)));
            std::uint64_t from = data;
            for (std::size_t i = 0; i < segments; ++i) {
                const std::uint8_t lace = std::uint8_t(lacing[i]);
                current += f.get(from, lace);
                from += lace;
                if (lace == 255)
                    continue;
                if (packet == 0) {
                    if (current.compare(0, 7, "\x01vorbis") == 0)
                        codec = 'v';
                    else if (current.compare(0, 8, "OpusHead") == 0)
                        codec = 'o', headers = 2;
                    else if (current.compare(0, 8, "Speex   ") == 0 && current.size() >= 72)
                        codec = 's', headers = 2 + le32(current, 68);
                    else if (current.compare(0, 5, "\x7f" "FLAC") == 0 && current.size() >= 9)
                        codec = 'f', headers = 1 + (std::uint64_t(std::uint8_t(current[7])) << 8 | std::uint8_t(current[8]));
                    else {
                        out->refusal = "the Ogg file holds a stream Store does not know";
                        return;
                    }
                }
                if (packet == 1) {
                    // Vorbis and Opus mark the comment packet; in FLAC it is a metadata block
                    // (its header's length changes with the comment, its type does not).
                    const std::size_t skip = codec == 'v' ? 7 : codec == 'o' ? 8 : codec == 'f' ? 4 : 0;
                    out->blocks.push_back(block("ogg-comment-head", codec == 'f' ? current.substr(0, 1) : current.substr(0, skip)));
                    const std::string comment = current.substr(std::min(skip, current.size()));
                    const std::size_t end = addVorbisComment(comment, out);
                    if (!end) {
                        out->refusal = "the file's comment packet is damaged";
                        return;
                    }
                    out->hasTag = true;
                    // After the fields: the framing bit (Vorbis) and padding, which writers
                    // add or leave out; anything else is data of the comment and compared.
                    const std::string tail = comment.substr(end);
                    if (tail.find_first_not_of(std::string("\0\x01", 2)) != std::string::npos)
                        out->blocks.push_back(block("ogg-comment-tail", tail));
                } else {
                    out->blocks.push_back(block("ogg-packet-" + std::to_string(packet), current));
                }
                current.clear();
                ++packet;
                if (packet >= headers && i + 1 == segments)
                    audio = true;
            }
            if (packet >= headers && current.empty())
                audio = true;
        }
        at = data + body;
    }
}

const char *const kContainers[] = {"moov", "trak", "mdia", "minf", "stbl", "udta", "edts", "dinf",
                                   "mvex", "moof", "traf", "mfra", "meta", "ilst"};

void readAtoms(File &f, Layout *out, std::uint64_t at, std::uint64_t end, const std::string &path,
               std::uint64_t base, int depth, int *ilsts) {
    while (at + 8 <= end && out->refusal.empty() && f.ok) {
        const std::string h = f.get(at, 8);
        std::uint64_t size = be32(h, 0), head = 8;
        const std::string type = h.substr(4, 4);
        if (size == 1) {
            const std::string big = f.get(at + 8, 8);
            if (big.size() != 8)
                break;
            size = std::uint64_t(be32(big, 0)) << 32 | be32(big, 4);
            head = 16;
        } else if (size == 0) {
            size = end - at;
        }
        if (size < head || size > end - at || depth > 16) {
            out->refusal = "the file's atoms are damaged";
            return;
        }
        const std::string here = path + "/" + type;
        if (path.size() >= 5 && path.compare(path.size() - 5, 5, "/ilst") == 0) {
            if (type == "tmpo") {
                // One 'data' atom: size, type, class, locale, then the value (16 bits).
                const std::string d = f.get(at + head, std::min<std::uint64_t>(size - head, 64));
                if (d.size() >= 18 && d.compare(4, 4, "data") == 0)
                    out->tempo = std::to_string(std::uint32_t(std::uint8_t(d[16])) << 8 | std::uint8_t(d[17]));
            } else {
                out->blocks.push_back(block("mp4-item", f.get(at, size)));
            }
        } else if (std::find(std::begin(kContainers), std::end(kContainers), type) != std::end(kContainers)) {
            std::uint64_t inner = at + head;
            if (type == "meta") {
                out->blocks.push_back(block("mp4" + here + "-head", f.get(inner, 4)));
                inner += 4;
            }
            if (type == "ilst") {
                out->hasTag = true;
                if (++*ilsts > 1) {
                    out->refusal = "the file has two tags of one kind (two item lists)";
                    return;
                }
            }
            readAtoms(f, out, inner, at + size, here, base, depth + 1, ilsts);
        } else if (type == "free" || type == "skip" || type == "wide") {
            // padding
        } else if ((type == "stco" || type == "co64") && size - head >= 8) {
            // Chunk offsets move with the media data: compared from its start.
            const std::string b = f.get(at + head, size - head);
            std::string normal = b.substr(0, 8);
            const std::size_t width = type == "stco" ? 4 : 8;
            for (std::size_t i = 8; i + width <= b.size(); i += width) {
                std::uint64_t v = width == 4 ? be32(b, i) : (std::uint64_t(be32(b, i)) << 32 | be32(b, i + 4));
                v -= base;
                normal += std::string(reinterpret_cast<const char *>(&v), 8);
            }
            out->blocks.push_back(block("mp4" + here, normal));
        } else if (type == "mdat" || size - head > kSmall) {
            out->blocks.push_back(block("mp4" + here, std::to_string(size - head)));
            out->large.push_back({at + head, size - head});
        } else {
            out->blocks.push_back(block("mp4" + here, f.get(at + head, size - head)));
        }
        at += size;
    }
}

void readMp4(File &f, Layout *out) {
    // Where the first media data starts: chunk offsets are compared from there.
    std::uint64_t base = 0;
    int moovs = 0;
    for (std::uint64_t at = 0; at + 8 <= f.size;) {
        const std::string h = f.get(at, 8);
        std::uint64_t size = be32(h, 0);
        if (size == 1) {
            const std::string big = f.get(at + 8, 8);
            size = big.size() == 8 ? (std::uint64_t(be32(big, 0)) << 32 | be32(big, 4)) : 0;
        } else if (size == 0) {
            size = f.size - at;
        }
        if (size < 8)
            break;
        if (h.compare(4, 4, "mdat") == 0 && !base)
            base = at;
        if (h.compare(4, 4, "moov") == 0)
            ++moovs;
        at += size;
    }
    if (moovs != 1) {
        out->refusal = moovs ? "the file has two movie headers" : "the file has no movie header";
        return;
    }
    int ilsts = 0;
    readAtoms(f, out, 0, f.size, "", base, 0, &ilsts);
}

}  // namespace

Layout read(const Reader &reader, std::uint64_t size) {
    Layout out;
    File f{reader, size};
    const std::uint64_t tagLength = id3Length(f, 0);
    if (tagLength > size) {
        out.refusal = "the file's ID3v2 tag is longer than the file";
        return out;
    }
    const std::uint64_t after = tagLength;
    if (f.has(after, "fLaC")) {
        out.kind = Kind::Flac;
        out.name = "FLAC";
        readFlac(f, &out, after);
    } else if (f.has(after, "TTA1")) {
        out.kind = Kind::TrueAudio;
        out.name = "TTA";
        readMpegLike(f, &out, tagLength);
    } else if (!tagLength && f.has(0, "OggS")) {
        out.kind = Kind::Ogg;
        out.name = "Ogg";
        readOgg(f, &out);
    } else if (!tagLength && f.has(0, "RIFF") && f.has(8, "WAVE")) {
        out.kind = Kind::Wav;
        out.name = "WAV";
        readChunks(f, &out, true);
    } else if (!tagLength && f.has(0, "FORM") && (f.has(8, "AIFF") || f.has(8, "AIFC"))) {
        out.kind = Kind::Aiff;
        out.name = "AIFF";
        readChunks(f, &out, false);
    } else if (!tagLength && f.has(4, "ftyp")) {
        out.kind = Kind::Mp4;
        out.name = "MPEG-4";
        readMp4(f, &out);
    } else {
        for (const Magic &m : kOthers) {
            if (f.has((m.at ? m.at : after), m.bytes)) {
                out.kind = m.kind;
                out.name = m.name;
                if (tagLength && m.kind == Kind::Unwritten)
                    out.refusal = "the file keeps its tags in an ID3v2 tag before the audio, which Store does not "
                                  "write in " + std::string(m.name) + " files";
                return out;
            }
        }
        if (adtsHeader(f, after)) {
            out.kind = Kind::NoTempoTag;
            out.name = "AAC (ADTS)";
        } else if (tagLength || mpegStart(f, 0) != std::uint64_t(-1)) {
            out.kind = Kind::Mpeg;
            out.name = "MP3";
            readMpegLike(f, &out, tagLength);
        }
    }
    if (!f.ok && out.refusal.empty())
        out.refusal = "the file's tags are damaged";
    return out;
}

bool id3Frames(const std::string &tag, int *version, std::vector<std::string> *frames, std::string *why) {
    if (tag.size() < 10 || tag.compare(0, 3, "ID3") != 0) {
        *why = "the file's ID3v2 tag is damaged";
        return false;
    }
    const int v = tag[3];
    const int flags = std::uint8_t(tag[5]);
    *version = v;
    if (v < 2 || v > 4) {
        *why = "the file's ID3v2 tag has a version Store does not know";
        return false;
    }
    // Unsynchronised (2.2, 2.3), compressed (2.2), with an extended header or a footer: the
    // frames would not stay where and what they are.
    if ((v < 4 && (flags & 0x80)) || (v == 2 && (flags & 0x40)) || (v > 2 && (flags & 0x40)) || (v == 4 && (flags & 0x10))) {
        *why = "the file's ID3v2 tag is unsynchronised or has an extended header or footer, which Store does not change";
        return false;
    }
    const std::size_t end = std::min<std::size_t>(tag.size(), 10 + syncsafe(tag, 6));
    const std::size_t head = v == 2 ? 6 : 10, idLength = v == 2 ? 3 : 4;
    auto parse = [&](bool plainSizes, std::vector<std::string> *into) {
        into->clear();
        for (std::size_t at = 10; at + head <= end;) {
            if (tag[at] == '\0')
                return true;  // padding
            for (std::size_t i = 0; i < idLength; ++i) {
                const char c = tag[at + i];
                if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
                    return false;
            }
            const std::size_t n = v == 2 ? (std::size_t(std::uint8_t(tag[at + 3])) << 16 | std::size_t(std::uint8_t(tag[at + 4])) << 8 |
                                            std::uint8_t(tag[at + 5]))
                                  : (v == 4 && !plainSizes) ? syncsafe(tag, at + 4)
                                                            : be32(tag, at + 4);
            if (n > end - at - head)
                return false;
            into->push_back(tag.substr(at, head + n));
            at += head + n;
        }
        return true;
    };
    // Some writers put plain sizes into 2.4 frames: taken when syncsafe sizes do not fit.
    if (parse(false, frames) || (v == 4 && parse(true, frames)))
        return true;
    *why = "the file's ID3v2 tag is damaged";
    return false;
}

bool id3WithTempo(const std::string &tag, int bpm, std::string *out, std::string *why) {
    int v = 0;
    std::vector<std::string> frames;
    if (!id3Frames(tag, &v, &frames, why))
        return false;
    const std::string digits = std::to_string(bpm);
    std::string tempo = v == 2 ? "TBP" : "TBPM";
    const std::uint32_t n = std::uint32_t(digits.size() + 1);
    if (v == 2) {
        tempo += char(n >> 16);
        tempo += char(n >> 8);
        tempo += char(n);
    } else {
        if (v == 4)
            putSyncsafe(tempo, n);
        else
            putBe32(tempo, n);
        tempo += std::string(2, '\0');
    }
    tempo += '\0';  // Latin-1
    tempo += digits;
    std::string body;
    bool placed = false;
    for (const std::string &frame : frames) {
        if (frame.compare(0, v == 2 ? 3 : 4, v == 2 ? "TBP" : "TBPM") == 0) {
            if (!placed)
                body += tempo;
            placed = true;
            continue;
        }
        body += frame;
    }
    if (!placed)
        body += tempo;
    const std::size_t old = tag.size() - 10;
    if (body.size() <= old)
        body.resize(old, '\0');  // the tag keeps its size: the audio stays where it is
    else
        body.resize(body.size() + 2048, '\0');  // room for the next change
    if (body.size() >= (1u << 28)) {
        *why = "the ID3v2 tag would be too large";
        return false;
    }
    *out = tag.substr(0, 6);
    putSyncsafe(*out, std::uint32_t(body.size()));
    *out += body;
    return true;
}

bool flacCommentWithTempo(const std::string &blk, int bpm, bool last, std::string *out, std::string *why) {
    const std::string body = blk.size() >= 4 ? blk.substr(4) : std::string();
    std::string result;
    if (body.empty()) {
        const std::string vendor = "Pulsewick";
        putLe32(result, std::uint32_t(vendor.size()));
        result += vendor;
        putLe32(result, 0);
    }
    const std::string &src = body.empty() ? result : body;
    if (src.size() < 8 || le32(src, 0) > src.size() - 8) {
        *why = "the file's comment block is damaged";
        return false;
    }
    const std::uint32_t vendor = le32(src, 0);
    std::size_t at = 4 + vendor;
    const std::uint32_t count = le32(src, at);
    at += 4;
    std::string fields;
    std::uint32_t kept = 0;
    bool placed = false;
    const std::string tempo = "BPM=" + std::to_string(bpm);
    auto add = [&](const std::string &field) {
        putLe32(fields, std::uint32_t(field.size()));
        fields += field;
        ++kept;
    };
    for (std::uint32_t i = 0; i < count; ++i) {
        if (at + 4 > src.size() || le32(src, at) > src.size() - at - 4) {
            *why = "the file's comment block is damaged";
            return false;
        }
        const std::uint32_t n = le32(src, at);
        const std::string field = src.substr(at + 4, n);
        at += 4 + n;
        const std::size_t eq = field.find('=');
        if (eq != std::string::npos && upper(field.substr(0, eq)) == "BPM") {
            if (!placed)
                add(tempo);
            placed = true;
            continue;
        }
        add(field);
    }
    if (at != src.size()) {
        *why = "the file's comment block is damaged";
        return false;
    }
    if (!placed)
        add(tempo);
    std::string newBody = src.substr(0, 4 + vendor);
    putLe32(newBody, kept);
    newBody += fields;
    if (newBody.size() >= (1u << 24)) {
        *why = "the comment block would be too large";
        return false;
    }
    out->clear();
    *out += char(4 | (last ? 0x80 : 0));
    *out += char(newBody.size() >> 16);
    *out += char(newBody.size() >> 8);
    *out += char(newBody.size());
    *out += newBody;
    return true;
}

std::string describeFrame(const std::string &id) {
    static const std::map<std::string, std::string> names{
        {"TIT2", "title"},          {"TPE1", "artist"},          {"TALB", "album"},
        {"TPE2", "album artist"},   {"TRCK", "track number"},    {"TPOS", "disc number"},
        {"TCON", "genre"},          {"TDRC", "date"},            {"TYER", "year"},
        {"TDAT", "day and month"},  {"TIME", "time"},            {"COMM", "comment"},
        {"APIC", "picture"},        {"USLT", "lyrics"},          {"SYLT", "timed lyrics"},
        {"TXXX", "user text"},      {"WXXX", "user link"},       {"PRIV", "private data"},
        {"GEOB", "embedded object"}, {"UFID", "file identifier"}, {"POPM", "rating"},
        {"PCNT", "play count"},     {"RVA2", "volume adjustment"}, {"RVAD", "volume adjustment"},
        {"RVA", "volume adjustment"}, {"EQU2", "equalisation"},   {"TCOM", "composer"},
        {"TKEY", "key"},            {"TSRC", "ISRC"},            {"CHAP", "chapter"},
        {"CTOC", "table of contents"}, {"TT2", "title"},         {"TP1", "artist"},
        {"TAL", "album"},           {"TRK", "track number"},     {"TYE", "year"},
        {"COM", "comment"},         {"PIC", "picture"},          {"TCO", "genre"},
    };
    const auto found = names.find(id);
    if (found != names.end())
        return found->second + " (" + id + ")";
    if (!id.empty() && id[0] == 'T')
        return "text " + id;
    if (!id.empty() && id[0] == 'W')
        return "link " + id;
    return id;
}

namespace {
std::string describe(const std::string &b) {
    const std::size_t nul = b.find('\0');
    const std::string label = b.substr(0, nul), bytes = b.substr(nul + 1);
    if (label.find("id3v2-frame") != std::string::npos) {
        std::string id;
        for (std::size_t i = 0; i < 4 && i < bytes.size() && ((bytes[i] >= 'A' && bytes[i] <= 'Z') || (bytes[i] >= '0' && bytes[i] <= '9')); ++i)
            id += bytes[i];
        return "the ID3v2 " + describeFrame(id);
    }
    if (label.find("id3v2-header") != std::string::npos)
        return "the ID3v2 version";
    if (label == "vorbis-field")
        return "the comment field " + bytes.substr(0, bytes.find('='));
    if (label == "mp4-item")
        return "the item " + (bytes.size() >= 8 ? bytes.substr(4, 4) : std::string("?"));
    if (label.compare(0, 6, "chunk-") == 0)
        return "the chunk \"" + label.substr(6) + "\"";
    if (label.compare(0, 11, "flac-block-") == 0)
        return "the metadata block of type " + label.substr(11);
    if (label.compare(0, 4, "mp4/") == 0)
        return "the atom " + label.substr(3);
    return "the " + label;
}
}  // namespace

std::string difference(const Layout &before, const Layout &after, const std::vector<std::string> &newTag,
                       const std::function<bool(const Range &, const Range &)> &same) {
    if (before.kind != after.kind)
        return "the kind of file";
    std::vector<const std::string *> a, b;
    for (const std::string &x : before.blocks)
        a.push_back(&x);
    for (const std::string &x : after.blocks)
        b.push_back(&x);
    const auto less = [](const std::string *x, const std::string *y) { return *x < *y; };
    std::sort(a.begin(), a.end(), less);
    std::sort(b.begin(), b.end(), less);
    std::vector<const std::string *> lost, added;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(lost), less);
    std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(added), less);
    if (!lost.empty())
        return describe(*lost.front());
    for (const std::string *x : added)
        if (std::none_of(newTag.begin(), newTag.end(), [&](const std::string &p) { return x->compare(0, p.size(), p) == 0; }))
            return describe(*x);
    if (before.large.size() != after.large.size())
        return "the audio";
    for (std::size_t i = 0; i < before.large.size(); ++i)
        if (before.large[i].length != after.large[i].length || !same(before.large[i], after.large[i]))
            return "the audio";
    return {};
}

}  // namespace TagLayout
