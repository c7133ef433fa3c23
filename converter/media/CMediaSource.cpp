#include "CMediaSource.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <taglib/apetag.h>
#include <taglib/fileref.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavfile.h>

#include "CoverPicture.h"
#include "TagTable.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace {

// "3/12" or "3": the number and the total (0 when absent). False when there is no number.
bool ParsePair(const std::string& text, unsigned& number, unsigned& total) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const unsigned long n = std::strtoul(begin, &end, 10);
  if (end == begin || errno != 0 || n > 0xFFFF) return false;
  number = unsigned(n);
  total = 0;
  if (*end == '/') {
    const char* t = end + 1;
    const unsigned long m = std::strtoul(t, &end, 10);
    if (end != t && m <= 0xFFFF) total = unsigned(m);
  }
  return true;
}

// Binary track and disc numbers as MPEG-4 stores them: 'trkn' 8 bytes, 'disk' 6 bytes.
std::string NumberPair(unsigned number, unsigned total, bool track) {
  std::string b(track ? 8 : 6, '\0');
  b[2] = char(number >> 8);
  b[3] = char(number);
  b[4] = char(total >> 8);
  b[5] = char(total);
  return b;
}

std::string Trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// The values found for each row of the tag table, in the order the source gives them.
struct TagValues {
  std::vector<std::vector<std::string>> byRule = std::vector<std::vector<std::string>>(MavTagTable().size());
  std::vector<std::pair<OSType, std::string>> ownItems;  // an MPEG-4 source's unmapped (c) items
  std::vector<std::pair<std::string, std::string>> uncarried;  // TagLib's fields no row takes
  void Add(const MavTagRule* rule, std::string value) {
    value = Trimmed(value);
    if (value.empty()) return;
    auto& values = byRule[std::size_t(rule - MavTagTable().data())];
    if (std::find(values.begin(), values.end(), value) == values.end()) values.push_back(std::move(value));
  }
};

// TagLib gives every value of a field (ID3v2.4 lists, repeated Vorbis comments), which FFmpeg
// does not; it also reads ID3's MusicBrainz identifiers and lyrics frames.
// A file may carry several tags (an MP3 its ID3v2, APE and ID3v1 tags, a WAVE file its ID3 chunk
// and its INFO list); TagLib's properties are those of the first one only. The others fill the
// fields the first left empty: an APE-only ReplayGain, an ID3v1-only album.
std::vector<TagLib::PropertyMap> OtherTags(TagLib::File* file) {
  std::vector<TagLib::PropertyMap> maps;
  if (auto* mp3 = dynamic_cast<TagLib::MPEG::File*>(file)) {
    if (mp3->hasAPETag()) maps.push_back(mp3->APETag()->properties());
    if (mp3->hasID3v1Tag()) maps.push_back(mp3->ID3v1Tag()->properties());
  } else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
    if (wav->hasID3v2Tag()) maps.push_back(wav->ID3v2Tag()->properties());
    if (wav->hasInfoTag()) maps.push_back(wav->InfoTag()->properties());
  }
  return maps;
}

bool ReadTagLib(const std::string& path, TagValues& values) {
  TagLib::FileRef file(path.c_str(), false);
  if (file.isNull() || !file.file() || !file.file()->isValid()) return false;
  const TagLib::PropertyMap properties = file.file()->properties();
  for (const TagLib::PropertyMap& other : OtherTags(file.file()))
    for (const auto& [key, list] : other) {
      const MavTagRule* rule = MavFindTagRule(key.to8Bit(true));
      if (!rule || properties.contains(key)) continue;
      bool taken = false;  // another name of the same row in the first tag
      for (const auto& [firstKey, firstList] : properties) taken = taken || MavFindTagRule(firstKey.to8Bit(true)) == rule;
      if (taken) continue;
      for (const TagLib::String& value : list) values.Add(rule, value.to8Bit(true));
    }
  for (const auto& [key, list] : properties) {
    const MavTagRule* rule = MavFindTagRule(key.to8Bit(true));
    if (!rule) {
      for (const TagLib::String& value : list) values.uncarried.emplace_back(key.to8Bit(true), value.to8Bit(true));
      continue;
    }
    for (const TagLib::String& value : list) values.Add(rule, value.to8Bit(true));
  }
  return true;
}

// FFmpeg's names fill the rows TagLib left empty (or all of them when TagLib cannot read the
// file): ID3's TIT1, an MPEG-4 source's '----' items, formats TagLib does not know.
void ReadFFmpeg(const AVDictionary* dict, const std::vector<bool>& fromTagLib, TagValues& values) {
  const AVDictionaryEntry* e = nullptr;
  while ((e = av_dict_get(dict, "", e, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
    const std::size_t keyLength = std::strlen(e->key);
    const MavTagRule* rule = MavFindTagRule(e->key);
    if (rule) {
      // Numbers are taken from both readers: one may know the total the other lost ("3/12"
      // where a RIFF INFO reader gives "3").
      const bool number = rule->kind == MavTagKind::kTrackNumber || rule->kind == MavTagKind::kDiscNumber;
      if (number || !fromTagLib[std::size_t(rule - MavTagTable().data())]) values.Add(rule, e->value);
      continue;
    }
    if (keyLength == 4 && std::uint8_t(e->key[0]) == 0xA9) {  // an MPEG-4 source's own item
      values.ownItems.emplace_back((OSType(0xA9) << 24) | (OSType(std::uint8_t(e->key[1])) << 16) |
                                       (OSType(std::uint8_t(e->key[2])) << 8) | std::uint8_t(e->key[3]),
                                   e->value);
    }
  }
}

std::string Joined(const std::vector<std::string>& values) {
  std::string out;
  for (const std::string& v : values) {
    if (!out.empty()) out += "; ";
    out += v;
  }
  return out;
}

// The record's items, in the order of the table.
void BuildRecord(const TagValues& values, UserDataRecord& record) {
  const auto table = MavTagTable();
  unsigned trackNumber = 0, trackTotal = 0, discNumber = 0, discTotal = 0;
  bool haveTrack = false, haveDisc = false;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const MavTagRule& rule = table[i];
    const auto& list = values.byRule[i];
    if (list.empty()) continue;
    unsigned number = 0, total = 0;
    switch (rule.kind) {
      case MavTagKind::kText:
        record.Add(rule.type, Joined(list));
        break;
      case MavTagKind::kFreeform:
        record.Add(rule.type, Joined(list), kMavDataText, rule.freeform);
        break;
      case MavTagKind::kTrackNumber:
      case MavTagKind::kDiscNumber: {
        // The first number, and the first total any of the values carries.
        const bool track = rule.kind == MavTagKind::kTrackNumber;
        for (const std::string& value : list) {
          if (!ParsePair(value, number, total)) continue;
          if (!(track ? haveTrack : haveDisc)) (track ? trackNumber : discNumber) = number;
          (track ? haveTrack : haveDisc) = true;
          unsigned& slot = track ? trackTotal : discTotal;
          if (total && slot == 0) slot = total;
        }
        break;
      }
      case MavTagKind::kTrackTotal:
      case MavTagKind::kDiscTotal: {
        unsigned ignored = 0;
        // A total of its own counts only when the number did not carry one.
        if (ParsePair(list.front(), number, ignored)) {
          unsigned& slot = rule.kind == MavTagKind::kTrackTotal ? trackTotal : discTotal;
          if (slot == 0) slot = number;
        }
        break;
      }
      case MavTagKind::kTempo: {
        char* end = nullptr;
        const double bpm = std::strtod(list.front().c_str(), &end);
        if (end != list.front().c_str() && bpm >= 0.5 && bpm < 65535.5) {
          const auto value = unsigned(std::lround(bpm));
          record.Add(rule.type, std::string{char(value >> 8), char(value & 0xFF)}, kMavDataInteger);
        }
        break;
      }
      case MavTagKind::kFlag: {
        const std::string& v = list.front();
        const bool on = v == "1" || strcasecmp(v.c_str(), "true") == 0 || strcasecmp(v.c_str(), "yes") == 0;
        const bool off = v == "0" || strcasecmp(v.c_str(), "false") == 0 || strcasecmp(v.c_str(), "no") == 0;
        if (on || off) record.Add(rule.type, std::string(1, on ? '\1' : '\0'), kMavDataInteger);
        break;
      }
    }
  }
  if (haveTrack) record.Add(FourCC("trkn"), NumberPair(trackNumber, trackTotal, true), kMavDataBinary);
  if (haveDisc) record.Add(FourCC("disk"), NumberPair(discNumber, discTotal, false), kMavDataBinary);
  const std::vector<OSType> mapped = record.Types();
  for (const auto& [type, text] : values.ownItems)
    if (std::find(mapped.begin(), mapped.end(), type) == mapped.end()) record.Add(type, text);
}

}  // namespace

CMediaSource::~CMediaSource() {
  if (mContext) avformat_close_input(&mContext);
}

OSStatus CMediaSource::Open(const std::string& path, std::unique_ptr<CMediaSource>& outSource) {
  // FFmpeg's own remarks (encoder statistics, probing notes) stay out of the program's output.
  static const bool quiet = (av_log_set_level(AV_LOG_ERROR), true);
  (void)quiet;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? fnfErr : ioErr;
  // FIFOs, devices and sockets are never opened: reading a FIFO would block for ever.
  if (!S_ISREG(st.st_mode)) return kMediaNotImportableErr;

  std::unique_ptr<CMediaSource> source(new CMediaSource);
  source->mPath = path;
  AVDictionary* options = nullptr;
  // Only plain files: no protocol or playlist may make FFmpeg open anything else.
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  const std::string url = "file:" + path;
  int rc = avformat_open_input(&source->mContext, url.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (rc < 0) {
    source->mContext = nullptr;
    return kMediaNotImportableErr;
  }
  if (avformat_find_stream_info(source->mContext, nullptr) < 0) return kMediaNotImportableErr;
  source->mAudioStream = av_find_best_stream(source->mContext, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (source->mAudioStream < 0) source->mAudioStream = -1;

  TagValues values;
  std::vector<bool> fromTagLib(MavTagTable().size(), false);
  if (ReadTagLib(path, values))
    for (std::size_t i = 0; i < fromTagLib.size(); ++i) fromTagLib[i] = !values.byRule[i].empty();
  ReadFFmpeg(source->mContext->metadata, fromTagLib, values);
  if (source->mAudioStream >= 0)
    ReadFFmpeg(source->mContext->streams[source->mAudioStream]->metadata, fromTagLib, values);
  BuildRecord(values, source->mUserData);
  source->mUncarried = std::move(values.uncarried);
  MavAddCoverPictures(source->mContext, source->mUserData);
  outSource = std::move(source);
  return noErr;
}

int CMediaSource::SampleRate() const {
  if (!mContext || mAudioStream < 0) return 0;
  return mContext->streams[mAudioStream]->codecpar->sample_rate;
}

std::int64_t CMediaSource::BitRate() const {
  if (!mContext || mAudioStream < 0) return 0;
  const std::int64_t stream = mContext->streams[mAudioStream]->codecpar->bit_rate;
  return stream > 0 ? stream : (mContext->bit_rate > 0 ? mContext->bit_rate : 0);
}

bool CMediaSource::AudioIsAAC() const {
  return mContext && mAudioStream >= 0 && mContext->streams[mAudioStream]->codecpar->codec_id == AV_CODEC_ID_AAC;
}

double CMediaSource::Duration() const {
  if (!mContext) return 0;
  if (mAudioStream >= 0) {
    const AVStream* s = mContext->streams[mAudioStream];
    if (s->duration != AV_NOPTS_VALUE && s->duration > 0) return double(s->duration) * av_q2d(s->time_base);
  }
  if (mContext->duration != AV_NOPTS_VALUE && mContext->duration > 0)
    return double(mContext->duration) / AV_TIME_BASE;
  return 0;
}
