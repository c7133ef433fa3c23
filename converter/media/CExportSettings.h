#pragma once
// The exporter's settings as a list of top-level atoms, each a four-character type with one
// 32-bit value (ID 1, 4 bytes, big-endian when serialised): 'arat' total bit rate in kbit/s,
// 'asrt' sample rate in unsigned 16.16, 'aqlt' quality (0x20 low, 0x40 medium, 0x60 high),
// 'chan' channel count. A missing atom leaves the encoder's own choice.
#include <cstdint>
#include <utility>
#include <vector>

#include "MavTypes.h"

class CExportSettings {
 public:
  static constexpr OSType kBitRate = FourCC("arat");
  static constexpr OSType kSampleRate = FourCC("asrt");
  static constexpr OSType kQuality = FourCC("aqlt");
  static constexpr OSType kChannels = FourCC("chan");

  // The value of a top-level atom; false when there is none.
  bool Find(OSType type, std::uint32_t& outValue) const;
  bool Has(OSType type) const;
  // Removes the atom if present.
  void Remove(OSType type);
  // Inserts an atom (replacing one of the same type).
  void Insert(OSType type, std::uint32_t value);
  const std::vector<std::pair<OSType, std::uint32_t>>& Atoms() const { return mAtoms; }

 private:
  std::vector<std::pair<OSType, std::uint32_t>> mAtoms;
};
