#include "CMediaSource.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/trueaudiofile.h>
#include <taglib/tpropertymap.h>
#include <taglib/unknownframe.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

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
  std::vector<std::pair<std::string, std::string>> unsupported;  // what TagLib reads and has no field name for
  void Add(const MavTagRule* rule, std::string value) {
    value = Trimmed(value);
    if (value.empty()) return;
    auto& values = byRule[std::size_t(rule - MavTagTable().data())];
    if (std::find(values.begin(), values.end(), value) == values.end()) values.push_back(std::move(value));
  }
};

std::string Utf8(const TagLib::String& s) { return s.to8Bit(true); }
std::string Bytes(const TagLib::ByteVector& v) { return std::string(v.data(), v.size()); }

// A file may carry several tags (an MP3 its ID3v2, APE and ID3v1 tags, a WAVE file its ID3 chunk
// and its INFO list); TagLib's properties are those of the first one only. The others, each
// with a name for the dump.
std::vector<std::pair<std::string, TagLib::PropertyMap>> OtherTags(TagLib::File* file) {
  std::vector<std::pair<std::string, TagLib::PropertyMap>> maps;
  if (auto* mp3 = dynamic_cast<TagLib::MPEG::File*>(file)) {
    if (mp3->hasAPETag()) maps.emplace_back("APE tag", mp3->APETag()->properties());
    if (mp3->hasID3v1Tag()) maps.emplace_back("ID3v1 tag", mp3->ID3v1Tag()->properties());
  } else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) {
    if (wav->hasID3v2Tag()) maps.emplace_back("ID3 chunk", wav->ID3v2Tag()->properties());
    if (wav->hasInfoTag()) maps.emplace_back("INFO list", wav->InfoTag()->properties());
  }
  return maps;
}

// The ID3v2 tag of a file that has one.
TagLib::ID3v2::Tag* ID3v2Of(TagLib::File* file) {
  if (auto* mp3 = dynamic_cast<TagLib::MPEG::File*>(file)) return mp3->hasID3v2Tag() ? mp3->ID3v2Tag() : nullptr;
  if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) return wav->hasID3v2Tag() ? wav->ID3v2Tag() : nullptr;
  if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(file)) return aiff->hasID3v2Tag() ? aiff->tag() : nullptr;
  if (auto* tta = dynamic_cast<TagLib::TrueAudio::File*>(file)) return tta->hasID3v2Tag() ? tta->ID3v2Tag() : nullptr;
  return nullptr;
}

TagLib::APE::Tag* APEOf(TagLib::File* file) {
  if (auto* mp3 = dynamic_cast<TagLib::MPEG::File*>(file)) return mp3->hasAPETag() ? mp3->APETag() : nullptr;
  if (auto* ape = dynamic_cast<TagLib::APE::File*>(file)) return ape->hasAPETag() ? ape->APETag() : nullptr;
  if (auto* wv = dynamic_cast<TagLib::WavPack::File*>(file)) return wv->hasAPETag() ? wv->APETag() : nullptr;
  if (auto* mpc = dynamic_cast<TagLib::MPC::File*>(file)) return mpc->hasAPETag() ? mpc->APETag() : nullptr;
  return nullptr;
}

// Every picture TagLib reads, whatever MIME type its tag gives (FFmpeg drops the types it does
// not know, such as image/x-ms-bmp, and some formats' pictures altogether).
std::vector<MavSourcePicture> TagLibPictures(TagLib::File* file) {
  std::vector<MavSourcePicture> pictures;
  if (TagLib::ID3v2::Tag* id3 = ID3v2Of(file))
    for (TagLib::ID3v2::Frame* frame : id3->frameList("APIC"))
      if (auto* p = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame))
        pictures.push_back({Bytes(p->picture()), Utf8(p->mimeType()),
                            p->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover});
  if (TagLib::APE::Tag* ape = APEOf(file))
    for (const auto& [key, item] : ape->itemListMap()) {
      // "COVER ART (FRONT)": the picture's file name, a zero byte, the picture.
      if (item.type() != TagLib::APE::Item::Binary || !key.upper().startsWith("COVER ART")) continue;
      const TagLib::ByteVector data = item.binaryData();
      const int zero = data.find('\0');
      if (zero >= 0)
        pictures.push_back({Bytes(data.mid(unsigned(zero) + 1)), {}, key.upper() == "COVER ART (FRONT)"});
    }
  auto addFLAC = [&pictures](const TagLib::List<TagLib::FLAC::Picture*>& list) {
    for (const TagLib::FLAC::Picture* p : list)
      pictures.push_back({Bytes(p->data()), Utf8(p->mimeType()), p->type() == TagLib::FLAC::Picture::FrontCover});
  };
  if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
    addFLAC(flac->pictureList());
    if (flac->hasXiphComment()) addFLAC(flac->xiphComment()->pictureList());
  } else if (auto* xiph = dynamic_cast<TagLib::Ogg::XiphComment*>(file->tag())) {
    addFLAC(xiph->pictureList());
  }
  if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file); mp4 && mp4->hasMP4Tag())
    for (const TagLib::MP4::CoverArt& art : mp4->tag()->item("covr").toCoverArtList())
      pictures.push_back({Bytes(art.data()), {}, true});
  if (auto* asf = dynamic_cast<TagLib::ASF::File*>(file))
    for (const TagLib::ASF::Attribute& a : asf->tag()->attribute("WM/Picture")) {
      const TagLib::ASF::Picture p = a.toPicture();
      if (p.isValid())
        pictures.push_back({Bytes(p.picture()), Utf8(p.mimeType()), p.type() == TagLib::ASF::Picture::FrontCover});
    }
  return pictures;
}

// ID3v2.2 keeps the day and month apart from the year, in a TDA frame ("0304": 3 April), which
// TagLib does not join (it does for ID3v2.3's TDAT): "2010" becomes "2010-04-03". True when the
// frame was found and used.
bool JoinID3v22Date(TagLib::ID3v2::Tag* id3, std::string& date) {
  if (!id3 || id3->header()->majorVersion() != 2) return false;
  for (TagLib::ID3v2::Frame* frame : id3->frameList()) {
    auto* unknown = dynamic_cast<TagLib::ID3v2::UnknownFrame*>(frame);
    if (!unknown || !frame->frameID().startsWith("TDA")) continue;
    // An encoding byte, then the text: the digits are the same in Latin-1 and UTF-16.
    std::string digits;
    const TagLib::ByteVector data = unknown->data();
    for (unsigned i = 1; i < data.size(); ++i)
      if (data[i] >= '0' && data[i] <= '9') digits += data[i];
    if (digits.size() != 4 || date.size() != 4 ||
        !std::all_of(date.begin(), date.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    const int day = std::stoi(digits.substr(0, 2)), month = std::stoi(digits.substr(2, 2));
    if (day < 1 || day > 31 || month < 1 || month > 12) return false;
    date += "-" + digits.substr(2, 2) + "-" + digits.substr(0, 2);
    return true;
  }
  return false;
}

// What TagLib finds in a file: the fields (TagLib gives every value of a field, ID3v2.4 lists
// and repeated Vorbis comments, which FFmpeg does not; it also reads ID3's MusicBrainz
// identifiers and lyrics frames) and the pictures.
bool ReadTagLib(const std::string& path, TagValues& values, std::vector<MavSourcePicture>& pictures) {
  TagLib::FileRef ref(path.c_str(), false);
  if (ref.isNull() || !ref.file() || !ref.file()->isValid()) return false;
  TagLib::File* file = ref.file();
  TagLib::PropertyMap properties = file->properties();
  pictures = TagLibPictures(file);
  std::set<std::string> handled = {"APIC", "PIC", "covr", "WM/Picture", "METADATA_BLOCK_PICTURE"};

  if (TagLib::ID3v2::Tag* id3 = ID3v2Of(file)) {
    const auto date = properties.find("DATE");
    std::string text = date != properties.end() && !date->second.isEmpty() ? Utf8(date->second.front()) : "";
    if (JoinID3v22Date(id3, text)) {
      properties.replace("DATE", TagLib::String(text, TagLib::String::UTF8));
      handled.insert("UNKNOWN/TDA");
    }
  }
  // The first tag's fields.
  for (const auto& [key, list] : properties) {
    const MavTagRule* rule = MavFindTagRule(Utf8(key));
    for (const TagLib::String& value : list) {
      if (rule) values.Add(rule, Utf8(value));
      else values.uncarried.emplace_back(Utf8(key), Utf8(value));
    }
  }
  // A WMA file's attributes TagLib has no name for: the second and later authors (the first is
  // the ARTIST TagLib gives), the compilation flag, anything the table knows by its WM/ name.
  if (auto* asf = dynamic_cast<TagLib::ASF::File*>(file)) {
    for (const auto& [key, list] : asf->tag()->attributeListMap()) {
      const std::string name = Utf8(key);
      if (name == "WM/Picture" || !properties.unsupportedData().contains(key)) continue;
      handled.insert(name);
      const MavTagRule* rule = MavFindTagRule(name == "Author" ? "ARTIST" : name);
      for (const TagLib::ASF::Attribute& a : list) {
        std::string value;
        switch (a.type()) {
          case TagLib::ASF::Attribute::UnicodeType: value = Utf8(a.toString()); break;
          case TagLib::ASF::Attribute::BoolType: value = a.toBool() ? "1" : "0"; break;
          case TagLib::ASF::Attribute::WordType: value = std::to_string(a.toUShort()); break;
          case TagLib::ASF::Attribute::DWordType: value = std::to_string(a.toUInt()); break;
          case TagLib::ASF::Attribute::QWordType: value = std::to_string(a.toULongLong()); break;
          default: value = std::to_string(a.dataSize()) + " bytes of data"; rule = nullptr; break;
        }
        if (rule) values.Add(rule, value);
        else values.uncarried.emplace_back(name, value);
      }
    }
  }
  // The file's other tags fill what the first left empty. Where both have a field and disagree,
  // the richer value wins: one that extends the other (an ID3v1 title cut at 30 characters, a
  // year beside a full date, "3" beside "3/12"); a value that differs otherwise is told in the
  // dump, never dropped unsaid.
  for (const auto& [tagName, other] : OtherTags(file))
    for (const auto& [key, list] : other) {
      const MavTagRule* rule = MavFindTagRule(Utf8(key));
      for (const TagLib::String& value : list) {
        const std::string v = Trimmed(Utf8(value));
        if (v.empty()) continue;
        if (!rule) {
          values.uncarried.emplace_back(Utf8(key) + " (" + tagName + ")", v);
          continue;
        }
        auto& have = values.byRule[std::size_t(rule - MavTagTable().data())];
        if (have.empty() || std::find(have.begin(), have.end(), v) != have.end()) {
          values.Add(rule, v);
          continue;
        }
        bool settled = false;
        for (std::string& h : have) {
          if (v.size() > h.size() && v.compare(0, h.size(), h) == 0) {
            h = v;  // the other tag's value is the richer
            settled = true;
            break;
          }
          if (h.size() > v.size() && h.compare(0, v.size(), v) == 0) {
            settled = true;  // the first tag's is
            break;
          }
        }
        if (!settled) values.uncarried.emplace_back(Utf8(key) + " (" + tagName + ")", v);
      }
    }
  // What TagLib reads but has no field name for (private frames, ratings, unknown frames).
  TagLib::ID3v2::Tag* id3 = ID3v2Of(file);
  for (const TagLib::String& key : properties.unsupportedData()) {
    if (handled.count(Utf8(key))) continue;
    std::string shown;
    if (id3 && key.size() == 4)
      for (const TagLib::ID3v2::Frame* frame : id3->frameList(key.data(TagLib::String::Latin1))) {
        shown = Trimmed(Utf8(frame->toString()));
        break;
      }
    values.unsupported.emplace_back(Utf8(key), shown.empty() ? "(read, but no item takes it)" : shown);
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
  std::vector<MavSourcePicture> pictures;
  if (ReadTagLib(path, values, pictures))
    for (std::size_t i = 0; i < fromTagLib.size(); ++i) fromTagLib[i] = !values.byRule[i].empty();
  ReadFFmpeg(source->mContext->metadata, fromTagLib, values);
  if (source->mAudioStream >= 0)
    ReadFFmpeg(source->mContext->streams[source->mAudioStream]->metadata, fromTagLib, values);
  BuildRecord(values, source->mUserData);
  // What TagLib has no name for may still be an item FFmpeg carried (an MPEG-4 source's own items).
  const std::vector<OSType> carried = source->mUserData.Types();
  for (auto& [key, shown] : values.unsupported) {
    const TagLib::String name(key, TagLib::String::UTF8);
    const std::string latin1 = name.to8Bit(false);
    OSType type = 0;
    for (unsigned char c : latin1) type = (type << 8) | c;
    const bool isItem = latin1.size() == 4 && std::find(carried.begin(), carried.end(), type) != carried.end();
    if (!isItem) values.uncarried.emplace_back(key, std::move(shown));
  }
  // A field may have an empty name (an ID3 TXXX frame without a description).
  for (auto& [name, value] : values.uncarried)
    if (name.empty() || name[0] == ' ') name = "(field without a name)" + name;
  source->mUncarried = std::move(values.uncarried);
  // TagLib's pictures; FFmpeg's for the formats TagLib does not read.
  if (pictures.empty()) pictures = MavAttachedPictures(source->mContext);
  MavAddCoverPictures(pictures, source->mUserData, source->mUncarried);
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
