#pragma once
// Which tags of a source become which MPEG-4 metadata items: the whole mapping in one table.
// Each row names the fields a source may carry (the names TagLib and Vorbis comments use, then
// FFmpeg's names for the same field), the item type written and how its value is written.
#include <cstddef>
#include <span>
#include <string>

#include "MavTypes.h"

enum class MavTagKind {
  kText,         // UTF-8 text item (data class 1); several values joined with "; "
  kTrackNumber,  // number of 'trkn' ("3" or "3/12")
  kTrackTotal,   // total of 'trkn'
  kDiscNumber,   // number of 'disk' ("1" or "1/2")
  kDiscTotal,    // total of 'disk'
  kTempo,        // 'tmpo': 16-bit integer (data class 21), beats per minute rounded
  kFlag,         // 'cpil': one byte 0 or 1 (data class 21)
  kFreeform,     // '----' item in the "com.apple.iTunes" namespace under `freeform`
};

struct MavTagRule {
  // Field names, separated by '|', compared without regard to case. A name ending in '-' or ':'
  // also matches every name that starts with it ("LYRICS-" takes FFmpeg's "lyrics-eng").
  const char* names;
  OSType type;
  MavTagKind kind;
  const char* freeform = nullptr;  // the item's name for kFreeform
};

// The table itself.
std::span<const MavTagRule> MavTagTable();

// The row whose names include name (nullptr when none).
const MavTagRule* MavFindTagRule(const std::string& name);

// Data classes of MPEG-4 'data' atoms.
enum : std::uint32_t {
  kMavDataBinary = 0,
  kMavDataText = 1,
  kMavDataJPEG = 13,
  kMavDataPNG = 14,
  kMavDataInteger = 21,
};

// The namespace of the freeform items.
inline constexpr const char* kMavFreeformMean = "com.apple.iTunes";
