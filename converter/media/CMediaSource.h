#pragma once
// An imported source: any regular file FFmpeg can demux. Opening reads the container's header
// and the source's tags; the audio is decoded only by CAACExporter. Any thread; one object is
// used by one thread at a time.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "MavTypes.h"
#include "UserDataRecord.h"

struct AVFormatContext;

enum : OSStatus {
  kMediaNotImportableErr = -2048,  // not a file FFmpeg can read as media
  kMediaNoAudioErr = -2049,        // no audio stream (export refuses it)
  kMediaInvalidErr = -2010,        // the exporter cannot export this source
  kMediaExportErr = -2019,         // encoding or writing failed
};

class CMediaSource {
 public:
  ~CMediaSource();
  CMediaSource(const CMediaSource&) = delete;
  CMediaSource& operator=(const CMediaSource&) = delete;

  // Opens path read-only. fnfErr when it does not exist; kMediaNotImportableErr for anything
  // that is not a regular file (FIFOs, devices and sockets are never opened) or that FFmpeg
  // cannot read. outSource is set only on success.
  static OSStatus Open(const std::string& path, std::unique_ptr<CMediaSource>& outSource);

  const std::string& Path() const { return mPath; }
  // Whether the source has an audio stream.
  bool HasAudio() const { return mAudioStream >= 0; }
  // Whether the audio stream is AAC (whatever the file's name or container says).
  bool AudioIsAAC() const;
  // Duration in seconds (0 when unknown).
  double Duration() const;
  // The audio stream's sample rate in Hz and bit rate in bit/s (0 when unknown).
  int SampleRate() const;
  std::int64_t BitRate() const;
  // The source's text tags: the file's metadata and then the audio stream's, mapped to MPEG-4
  // item types; an MPEG-4 source's own copyright-sign items keep their types.
  const UserDataRecord& UserData() const { return mUserData; }
  // The fields TagLib reads from the source that no item takes (name, value), in its order.
  const std::vector<std::pair<std::string, std::string>>& UncarriedTags() const { return mUncarried; }

  // The demuxer state (used by the exporter).
  AVFormatContext* Context() const { return mContext; }
  int AudioStreamIndex() const { return mAudioStream; }

 private:
  CMediaSource() = default;
  std::string mPath;
  AVFormatContext* mContext = nullptr;
  int mAudioStream = -1;
  UserDataRecord mUserData;
  std::vector<std::pair<std::string, std::string>> mUncarried;
};
