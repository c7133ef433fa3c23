#include "CMediaSource.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace {

// FFmpeg's tag names (compared without regard to case) and the MPEG-4 item types they become.
struct TagMapping {
  const char* key;
  OSType type;
};
constexpr TagMapping kTextTags[] = {
    {"title", FourCCA9("nam")},    {"artist", FourCCA9("ART")},     {"album", FourCCA9("alb")},
    {"comment", FourCCA9("cmt")},  {"date", FourCCA9("day")},       {"year", FourCCA9("day")},
    {"genre", FourCCA9("gen")},    {"composer", FourCCA9("wrt")},   {"encoder", FourCCA9("enc")},
    {"encoded_by", FourCCA9("enc")}, {"grouping", FourCCA9("grp")}, {"lyrics", FourCCA9("lyr")},
    {"description", FourCCA9("des")}, {"copyright", FourCCA9("cpy")},
    {"album_artist", FourCC("aART")},
};

// "3/12" or "3": the number and the total (0 when absent). False when there is no number.
bool ParsePair(const char* text, unsigned& number, unsigned& total) {
  char* end = nullptr;
  errno = 0;
  const unsigned long n = std::strtoul(text, &end, 10);
  if (end == text || errno != 0 || n > 0xFFFF) return false;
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

void AddTags(const AVDictionary* dict, UserDataRecord& record) {
  const AVDictionaryEntry* e = nullptr;
  while ((e = av_dict_get(dict, "", e, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
    const std::size_t keyLength = std::strlen(e->key);
    if (keyLength == 4 && std::uint8_t(e->key[0]) == 0xA9) {  // an MPEG-4 source's own item
      record.Add((OSType(0xA9) << 24) | (OSType(std::uint8_t(e->key[1])) << 16) |
                     (OSType(std::uint8_t(e->key[2])) << 8) | std::uint8_t(e->key[3]),
                 e->value);
      continue;
    }
    bool mapped = false;
    for (const TagMapping& m : kTextTags) {
      if (strcasecmp(e->key, m.key) == 0) {
        record.Add(m.type, e->value);
        mapped = true;
        break;
      }
    }
    if (mapped) continue;
    const bool track = strcasecmp(e->key, "track") == 0;
    if (track || strcasecmp(e->key, "disc") == 0) {
      unsigned number = 0, total = 0;
      if (ParsePair(e->value, number, total))
        record.Add(FourCC(track ? "trkn" : "disk"), NumberPair(number, total, track));
    }
  }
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

  AddTags(source->mContext->metadata, source->mUserData);
  if (source->mAudioStream >= 0)
    AddTags(source->mContext->streams[source->mAudioStream]->metadata, source->mUserData);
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
