#include "TagTable.h"

#include <strings.h>

#include <cstring>

namespace {

using K = MavTagKind;

// Order matters only for the order in which items are written. The freeform names are the ones
// MusicBrainz Picard writes, so that players and taggers that read them find them.
constexpr MavTagRule kTable[] = {
    {"TITLE", FourCCA9("nam"), K::kText},
    {"ARTIST", FourCCA9("ART"), K::kText},
    {"ALBUM", FourCCA9("alb"), K::kText},
    {"ALBUMARTIST|ALBUM_ARTIST|ALBUM ARTIST", FourCC("aART"), K::kText},
    // Vorbis comments keep the comment in DESCRIPTION (FFmpeg and TagLib read it as the comment).
    {"COMMENT|DESCRIPTION", FourCCA9("cmt"), K::kText},
    {"DATE|YEAR", FourCCA9("day"), K::kText},
    {"GENRE", FourCCA9("gen"), K::kText},
    {"COMPOSER", FourCCA9("wrt"), K::kText},
    // 'cprt' is where players and taggers read the copyright.
    {"COPYRIGHT|TCOP", FourCC("cprt"), K::kText},
    // Who encoded the source (ID3's TENC); how it was encoded (TSSE, Vorbis ENCODER) has no item of
    // its own and goes in a freeform item, as '\xA9too' names the tool that made this file.
    {"ENCODEDBY|ENCODED_BY|ENCODED-BY|TENC", FourCCA9("enc"), K::kText},
    // ID3's TIT1 reaches us as FFmpeg's "grouping" (TagLib calls it WORK, a different field
    // in Vorbis comments, so WORK is not taken).
    {"GROUPING", FourCCA9("grp"), K::kText},
    {"LYRICS|UNSYNCEDLYRICS|LYRICS-|LYRICS:", FourCCA9("lyr"), K::kText},
    {"TRACKNUMBER|TRACK", FourCC("trkn"), K::kTrackNumber},
    {"TRACKTOTAL|TOTALTRACKS", FourCC("trkn"), K::kTrackTotal},
    {"DISCNUMBER|DISC", FourCC("disk"), K::kDiscNumber},
    {"DISCTOTAL|TOTALDISCS", FourCC("disk"), K::kDiscTotal},
    {"BPM|TBPM|TMPO", FourCC("tmpo"), K::kTempo},
    {"COMPILATION|TCMP|CPIL|WM/IsCompilation", FourCC("cpil"), K::kFlag},
    {"ARTISTSORT|ARTIST-SORT|SORT_ARTIST|TSOP", FourCC("soar"), K::kText},
    {"ALBUMSORT|ALBUM-SORT|SORT_ALBUM|TSOA", FourCC("soal"), K::kText},
    {"TITLESORT|TITLE-SORT|SORT_NAME|TSOT", FourCC("sonm"), K::kText},
    {"ALBUMARTISTSORT|ALBUM_ARTIST-SORT|SORT_ALBUM_ARTIST|TSO2", FourCC("soaa"), K::kText},
    {"COMPOSERSORT|COMPOSER-SORT|SORT_COMPOSER|TSOC", FourCC("soco"), K::kText},
    {"MUSICBRAINZ_TRACKID|MusicBrainz Track Id", FourCC("----"), K::kFreeform, "MusicBrainz Track Id"},
    {"MUSICBRAINZ_RELEASETRACKID|MusicBrainz Release Track Id", FourCC("----"), K::kFreeform,
     "MusicBrainz Release Track Id"},
    {"MUSICBRAINZ_ALBUMID|MusicBrainz Album Id", FourCC("----"), K::kFreeform, "MusicBrainz Album Id"},
    {"MUSICBRAINZ_ARTISTID|MusicBrainz Artist Id", FourCC("----"), K::kFreeform, "MusicBrainz Artist Id"},
    {"MUSICBRAINZ_ALBUMARTISTID|MusicBrainz Album Artist Id", FourCC("----"), K::kFreeform,
     "MusicBrainz Album Artist Id"},
    {"MUSICBRAINZ_RELEASEGROUPID|MusicBrainz Release Group Id", FourCC("----"), K::kFreeform,
     "MusicBrainz Release Group Id"},
    {"MUSICBRAINZ_WORKID|MusicBrainz Work Id", FourCC("----"), K::kFreeform, "MusicBrainz Work Id"},
    {"MUSICBRAINZ_DISCID|MusicBrainz Disc Id", FourCC("----"), K::kFreeform, "MusicBrainz Disc Id"},
    {"RELEASESTATUS|MUSICBRAINZ_ALBUMSTATUS|MusicBrainz Album Status", FourCC("----"), K::kFreeform,
     "MusicBrainz Album Status"},
    {"RELEASETYPE|MUSICBRAINZ_ALBUMTYPE|MusicBrainz Album Type", FourCC("----"), K::kFreeform,
     "MusicBrainz Album Type"},
    {"RELEASECOUNTRY|MusicBrainz Album Release Country", FourCC("----"), K::kFreeform,
     "MusicBrainz Album Release Country"},
    {"ACOUSTID_ID|Acoustid Id", FourCC("----"), K::kFreeform, "Acoustid Id"},
    {"ENCODERSETTINGS|ENCODER|ENCODING|TSSE|WM/EncodingSettings", FourCC("----"), K::kFreeform, "ENCODERSETTINGS"},
    {"ISRC|TSRC", FourCC("----"), K::kFreeform, "ISRC"},
    {"LABEL|ORGANIZATION|PUBLISHER|TPUB", FourCC("----"), K::kFreeform, "LABEL"},
    {"CONDUCTOR|TPE3", FourCC("----"), K::kFreeform, "CONDUCTOR"},
    {"LYRICIST|TEXT", FourCC("----"), K::kFreeform, "LYRICIST"},
    {"REMIXER|MIXARTIST|TPE4", FourCC("----"), K::kFreeform, "REMIXER"},
    {"SUBTITLE|TIT3", FourCC("----"), K::kFreeform, "SUBTITLE"},
    {"DISCSUBTITLE|SETSUBTITLE|TSST", FourCC("----"), K::kFreeform, "DISCSUBTITLE"},
    {"MOOD|TMOO", FourCC("----"), K::kFreeform, "MOOD"},
    {"MEDIA|MEDIATYPE|TMED", FourCC("----"), K::kFreeform, "MEDIA"},
    {"ORIGINALDATE|TDOR|TORY", FourCC("----"), K::kFreeform, "ORIGINALDATE"},
    {"CATALOGNUMBER", FourCC("----"), K::kFreeform, "CATALOGNUMBER"},
    {"BARCODE", FourCC("----"), K::kFreeform, "BARCODE"},
    {"ARTISTS", FourCC("----"), K::kFreeform, "ARTISTS"},
    {"REPLAYGAIN_TRACK_GAIN", FourCC("----"), K::kFreeform, "REPLAYGAIN_TRACK_GAIN"},
    {"REPLAYGAIN_TRACK_PEAK", FourCC("----"), K::kFreeform, "REPLAYGAIN_TRACK_PEAK"},
    {"REPLAYGAIN_ALBUM_GAIN", FourCC("----"), K::kFreeform, "REPLAYGAIN_ALBUM_GAIN"},
    {"REPLAYGAIN_ALBUM_PEAK", FourCC("----"), K::kFreeform, "REPLAYGAIN_ALBUM_PEAK"},
};

bool NameMatches(const char* begin, std::size_t length, const std::string& name) {
  if (length == 0) return false;
  const char last = begin[length - 1];
  if (last == '-' || last == ':')  // a prefix
    return name.size() > length && strncasecmp(name.c_str(), begin, length) == 0;
  return name.size() == length && strncasecmp(name.c_str(), begin, length) == 0;
}

}  // namespace

std::span<const MavTagRule> MavTagTable() { return kTable; }

const MavTagRule* MavFindTagRule(const std::string& name) {
  for (const MavTagRule& rule : kTable) {
    const char* p = rule.names;
    for (;;) {
      const char* bar = std::strchr(p, '|');
      const std::size_t length = bar ? std::size_t(bar - p) : std::strlen(p);
      if (NameMatches(p, length, name)) return &rule;
      if (!bar) break;
      p = bar + 1;
    }
  }
  return nullptr;
}
