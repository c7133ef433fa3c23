#pragma once
// Encodes a source's audio as AAC (FFmpeg's native encoder) into an MPEG-4 audio file with
// 32-bit 'stco' chunk-offset tables and no tags of its own. One export at a time per object;
// Cancel may be called from any thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "CExportSettings.h"
#include "MavTypes.h"

class CMediaSource;

class CAACExporter {
 public:
  enum ProgressMessage { kProgressOpen, kProgressUpdate, kProgressClose };
  // Called on the exporting thread: open (fraction 0), updates with the fraction done in 16.16
  // fixed point (0x10000 = all), close. A non-zero result cancels the export.
  using ProgressProc = std::function<OSStatus(ProgressMessage message, std::int32_t fraction)>;

  CAACExporter();
  ~CAACExporter();

  // The current settings (a fresh exporter has none: every choice is the encoder's).
  CExportSettings GetSettings() const { return mSettings; }
  void SetSettings(const CExportSettings& settings) { mSettings = settings; }
  void SetProgressProc(ProgressProc proc) { mProgress = std::move(proc); }

  // Whether the source can be exported with the current settings (an audio stream, a decoder
  // for it, settings the encoder takes). noErr with outValid telling; an error when it cannot tell.
  OSStatus Validate(const CMediaSource& source, bool& outValid) const;
  // Writes the whole source into outPath (created or truncated). On failure or cancel the
  // partial output file is removed. userCanceledErr when cancelled.
  OSStatus ConvertToFile(const CMediaSource& source, const std::string& outPath);
  // Asks a running export to stop soon (any thread); called before an export starts, it cancels
  // that export. ConvertToFile then returns userCanceledErr and leaves no file.
  void Cancel() { mCancel.store(true); }
  // The length of the audio the last successful ConvertToFile decoded and encoded, in seconds
  // (0 before one succeeded): the measure of the result, where a source's own header can only
  // estimate it (an MP3 of variable bit rate without a Xing header).
  double ConvertedSeconds() const { return mConvertedSeconds; }

 private:
  CExportSettings mSettings;
  ProgressProc mProgress;
  std::atomic<bool> mCancel{false};
  double mConvertedSeconds = 0.0;
};
