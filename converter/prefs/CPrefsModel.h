#pragma once
// The converter's settings in memory: loaded from Mavlet's settings store when made; each change
// is written to the store and synchronised at once (and everything again when destroyed). Keys are four-character codes stored as their four letters
// ('Pdor' under "Pdor"). Kinds: boolean, 16-bit integer, and the fixed destination folder 'Pdss'
// kept as an absolute path. Main thread only.
#include <QString>

#include <cstdint>
#include <memory>

#include "MavTypes.h"

class QSettings;

namespace prefkey {
inline constexpr OSType kDeleteOriginal = FourCC("Pdor");     // bool, false
inline constexpr OSType kKeepHierarchy = FourCC("Pprh");      // bool, true
inline constexpr OSType kSkipAAC = FourCC("Pree");            // bool, true
inline constexpr OSType kPpmt = FourCC("Ppmt");               // bool, false
inline constexpr OSType kDestinationChoice = FourCC("Pdst");  // int 1..4, 3
inline constexpr OSType kDestinationFolder = FourCC("Pdss");  // folder path, the music folder
inline constexpr OSType kUpdateITunes = FourCC("Pitu");       // int 0..2, 1
inline constexpr OSType kCodec = FourCC("Ecmp");              // int, 0
inline constexpr OSType kBitRate = FourCC("Ebtr");            // int, 13
inline constexpr OSType kSampleRate = FourCC("Esrt");         // int, 0
inline constexpr OSType kQuality = FourCC("Eqlt");            // int, 3
inline constexpr OSType kChannels = FourCC("Echn");           // int, 0
inline constexpr OSType kWindowX = FourCC("WPox");            // int, 64
inline constexpr OSType kWindowY = FourCC("WPoy");            // int, 64
inline constexpr OSType kSimultaneous = FourCC("Psim");       // int 1..64, the number of cores
}  // namespace prefkey

// Destination choices ('Pdst').
enum : std::int16_t {
  kDestSameAsOriginalFolder = 1,
  kDestNextToOriginal = 2,
  kDestAskEachTime = 3,
  kDestFixedFolder = 4,
};

class CPrefsModel {
 public:
  // "Simultaneous conversions" when none is stored: the number of cores (1 to 64).
  static std::int16_t DefaultSimultaneousConversions();

  // domain: the settings store's name; empty means Mavlet's own.
  explicit CPrefsModel(const QString& domain = {});
  virtual ~CPrefsModel();
  CPrefsModel(const CPrefsModel&) = delete;
  CPrefsModel& operator=(const CPrefsModel&) = delete;

  // In-memory values. Getters: paramErr for a key of another kind or unknown; setters ignore such keys.
  OSStatus GetPreference(OSType key, bool& outValue) const;
  OSStatus GetPreference(OSType key, std::int16_t& outValue) const;
  OSStatus GetPreference(OSType key, QString& outFolder) const;
  OSStatus SetPreference(OSType key, bool value);
  OSStatus SetPreference(OSType key, std::int16_t value);
  OSStatus SetPreference(OSType key, const QString& folder);

  // One key from or to the store. A missing (or, for the folder, unusable) stored value leaves
  // the in-memory value and returns userCanceledErr.
  OSStatus LoadPreference(OSType key, bool& ioValue);
  OSStatus LoadPreference(OSType key, std::int16_t& ioValue);
  OSStatus LoadPreference(OSType key, QString& ioFolder);
  OSStatus SavePreference(OSType key, bool value);
  OSStatus SavePreference(OSType key, std::int16_t value);
  OSStatus SavePreference(OSType key, const QString& folder);
  // Flushes the store.
  OSStatus Synchronize();
  // Writes every key (the destructor does this, then synchronises).
  void SaveAll();

 private:
  bool* BoolSlot(OSType key);
  std::int16_t* IntSlot(OSType key);

  std::unique_ptr<QSettings> mStore;
  bool mDeleteOriginal = false, mKeepHierarchy = true, mSkipAAC = true, mPpmt = false;
  std::int16_t mDestinationChoice = kDestAskEachTime, mUpdateITunes = 1, mCodec = 0, mBitRate = 13,
               mSampleRate = 0, mQuality = 3, mChannels = 0, mWindowX = 64, mWindowY = 64,
               mSimultaneous = DefaultSimultaneousConversions();
  QString mDestinationFolder;
};
