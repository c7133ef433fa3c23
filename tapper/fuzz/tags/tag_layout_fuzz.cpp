// Feeds any bytes to the tag layout reader as a file, and the tags it finds to the tag
// editors. Invariants: every range it reports lies inside the file; an ID3v2 tag given a tempo
// parses again, with the same frames but the tempo, and the tempo frame; a FLAC comment block
// given a tempo has the length its header declares.
#include "TagLayout.h"

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string file(reinterpret_cast<const char *>(data), size);
    const auto reader = [&](std::uint64_t at, char *out, std::size_t n) {
        if (at > file.size() || n > file.size() - at)
            return false;
        std::memcpy(out, file.data() + at, n);
        return true;
    };
    const TagLayout::Layout l = TagLayout::read(reader, file.size());
    auto inside = [&](const TagLayout::Range &r) { return r.at <= file.size() && r.length <= file.size() - r.at; };
    for (const TagLayout::Range &r : l.large)
        if (!inside(r))
            abort();
    if (!l.refusal.empty() || !l.hasTag || !inside(l.tag))
        return 0;
    const std::string tag = file.substr(l.tag.at, l.tag.length);
    std::string edited, why;
    if (l.id3Version) {
        int version = 0;
        std::vector<std::string> before, after;
        if (!TagLayout::id3Frames(tag, &version, &before, &why))
            abort();  // the layout reader parsed it
        if (!TagLayout::id3WithTempo(tag, 97, &edited, &why))
            return 0;
        if (!TagLayout::id3Frames(edited, &version, &after, &why) || edited.size() < tag.size())
            abort();
        const std::string tempo = version == 2 ? "TBP" : "TBPM";
        std::vector<std::string> kept;
        int tempos = 0;
        for (const std::string &f : after) {
            if (f.compare(0, tempo.size(), tempo) == 0)
                ++tempos;
            else
                kept.push_back(f);
        }
        std::vector<std::string> old;
        for (const std::string &f : before)
            if (f.compare(0, tempo.size(), tempo) != 0)
                old.push_back(f);
        if (tempos != 1 || kept != old)
            abort();
    } else if (l.kind == TagLayout::Kind::Flac) {
        if (!TagLayout::flacCommentWithTempo(tag, 97, false, &edited, &why))
            return 0;
        const std::size_t declared = std::size_t(std::uint8_t(edited[1])) << 16 | std::size_t(std::uint8_t(edited[2])) << 8 |
                                     std::uint8_t(edited[3]);
        if (edited.size() != 4 + declared || (edited[0] & 0x7f) != 4)
            abort();
    }
    return 0;
}
