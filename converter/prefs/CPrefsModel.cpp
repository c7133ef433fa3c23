/*
 * Holds every setting in typed fields, maps each four-character key to its field through BoolSlot
 * and IntSlot, and mirrors the fields in a QSettings store under the key's four letters. The
 * constructor starts from the member defaults, with the folder taken from the XDG music folder. It
 * then overwrites each field for which the store holds a usable value. Setters update the field,
 * write it and flush at once, and the destructor writes all fields again and flushes. kBoolKeys
 * and kIntKeys drive both loading and SaveAll, so each entry needs a case in its slot function.
 */
#include "CPrefsModel.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>
#include <thread>

#include "MavletSettings.h"

namespace {
// Every key listed here must have a case in BoolSlot, because the constructor and SaveAll
// dereference its slot without a null check.
const OSType kBoolKeys[] = {prefkey::kDeleteOriginal, prefkey::kKeepHierarchy, prefkey::kSkipAAC,
                            prefkey::kPpmt};
// Every key listed here must have a case in IntSlot, for the same unchecked dereference.
const OSType kIntKeys[] = {prefkey::kDestinationChoice, prefkey::kUpdateITunes, prefkey::kCodec,
                           prefkey::kBitRate, prefkey::kSampleRate, prefkey::kQuality,
                           prefkey::kChannels, prefkey::kWindowX, prefkey::kWindowY, prefkey::kSimultaneous};

// The four characters of the code form the store key, so 'Pdor' is stored under "Pdor".
QString KeyName(OSType key) { return QString::fromLatin1(FourCCString(key).c_str(), 4); }
}  // namespace

std::int16_t CPrefsModel::DefaultSimultaneousConversions() {
  // hardware_concurrency may return 0 when unknown. Thus 0 gives 1, 8 gives 8 and 128 gives 64,
  // which matches the 1..64 range the setter and loader enforce.
  const unsigned cores = std::thread::hardware_concurrency();
  return std::int16_t(cores == 0 ? 1 : cores > 64 ? 64 : cores);
}

CPrefsModel::CPrefsModel(const QString& domain)
    : mStore(OpenMavletSettings(domain)), mDestinationFolder(XdgMusicFolder()) {
  // Load statuses are ignored, so a missing or unreadable value leaves the member default.
  for (OSType key : kBoolKeys) LoadPreference(key, *BoolSlot(key));
  for (OSType key : kIntKeys) LoadPreference(key, *IntSlot(key));
  LoadPreference(prefkey::kDestinationFolder, mDestinationFolder);
}

CPrefsModel::~CPrefsModel() {
  // SaveAll also writes defaults that were never set, so afterwards the store holds every key.
  SaveAll();
  Synchronize();
}

void CPrefsModel::SaveAll() {
  for (OSType key : kBoolKeys) SavePreference(key, *BoolSlot(key));
  for (OSType key : kIntKeys) SavePreference(key, *IntSlot(key));
  SavePreference(prefkey::kDestinationFolder, mDestinationFolder);
}

// Returns null for any non-boolean key, which the getters and setters turn into paramErr.
bool* CPrefsModel::BoolSlot(OSType key) {
  switch (key) {
    case prefkey::kDeleteOriginal: return &mDeleteOriginal;
    case prefkey::kKeepHierarchy: return &mKeepHierarchy;
    case prefkey::kSkipAAC: return &mSkipAAC;
    case prefkey::kPpmt: return &mPpmt;
    default: return nullptr;
  }
}

std::int16_t* CPrefsModel::IntSlot(OSType key) {
  switch (key) {
    case prefkey::kDestinationChoice: return &mDestinationChoice;
    case prefkey::kUpdateITunes: return &mUpdateITunes;
    case prefkey::kCodec: return &mCodec;
    case prefkey::kBitRate: return &mBitRate;
    case prefkey::kSampleRate: return &mSampleRate;
    case prefkey::kQuality: return &mQuality;
    case prefkey::kChannels: return &mChannels;
    case prefkey::kWindowX: return &mWindowX;
    case prefkey::kWindowY: return &mWindowY;
    case prefkey::kSimultaneous: return &mSimultaneous;
    default: return nullptr;
  }
}

OSStatus CPrefsModel::GetPreference(OSType key, bool& outValue) const {
  // The const_cast only reuses the lookup; the field is read, never written.
  const bool* slot = const_cast<CPrefsModel*>(this)->BoolSlot(key);
  if (!slot) return paramErr;
  outValue = *slot;
  return noErr;
}

OSStatus CPrefsModel::GetPreference(OSType key, std::int16_t& outValue) const {
  const std::int16_t* slot = const_cast<CPrefsModel*>(this)->IntSlot(key);
  if (!slot) return paramErr;
  outValue = *slot;
  return noErr;
}

OSStatus CPrefsModel::GetPreference(OSType key, QString& outFolder) const {
  if (key != prefkey::kDestinationFolder) return paramErr;
  outFolder = mDestinationFolder;
  return noErr;
}

// A changed value goes to the store at once, so that a logout or a crash never loses it.
OSStatus CPrefsModel::SetPreference(OSType key, bool value) {
  bool* slot = BoolSlot(key);
  if (!slot) return paramErr;
  // An equal value skips the write and the flush but still reports noErr.
  if (*slot == value) return noErr;
  *slot = value;
  SavePreference(key, value);
  Synchronize();   // a store that cannot be written still leaves the setting in effect
  return noErr;
}

OSStatus CPrefsModel::SetPreference(OSType key, std::int16_t value) {
  std::int16_t* slot = IntSlot(key);
  if (!slot) return paramErr;
  // Only 'Psim' is clamped: 0 becomes 1 and 100 becomes 64, and the clamped value is the one
  // compared and stored. Other integer keys take any 16-bit value, such as a window X of -20.
  if (key == prefkey::kSimultaneous) value = std::clamp<std::int16_t>(value, 1, 64);
  if (*slot == value) return noErr;
  *slot = value;
  SavePreference(key, value);
  Synchronize();   // a store that cannot be written still leaves the setting in effect
  return noErr;
}

OSStatus CPrefsModel::SetPreference(OSType key, const QString& folder) {
  if (key != prefkey::kDestinationFolder) return paramErr;
  // Only an absolute folder path is a destination.
  if (folder.isEmpty() || !QDir::isAbsolutePath(folder)) return paramErr;
  // cleanPath turns /srv/music/ into /srv/music, so two spellings of one folder compare equal and
  // cause no second write. The folder is not required to exist.
  const QString cleaned = QDir::cleanPath(folder);
  if (cleaned == mDestinationFolder) return noErr;
  mDestinationFolder = cleaned;
  SavePreference(key, cleaned);
  Synchronize();
  return noErr;
}

OSStatus CPrefsModel::LoadPreference(OSType key, bool& ioValue) {
  const QVariant v = mStore->value(KeyName(key));
  // Here userCanceledErr only means nothing usable was stored.
  if (!v.isValid()) return userCanceledErr;
  // Accepts true, 1, false or 0 in any case and with surrounding spaces. A value such as "maybe"
  // leaves ioValue as it was.
  const QString text = v.toString().trimmed().toLower();
  if (text == QLatin1String("true") || text == QLatin1String("1"))
    ioValue = true;
  else if (text == QLatin1String("false") || text == QLatin1String("0"))
    ioValue = false;
  else
    return userCanceledErr;
  return noErr;
}

OSStatus CPrefsModel::LoadPreference(OSType key, std::int16_t& ioValue) {
  const QVariant v = mStore->value(KeyName(key));
  if (!v.isValid()) return userCanceledErr;
  bool ok = false;
  // The value is parsed from its text form, so a word such as "four" fails ok and is rejected.
  const int n = v.toString().trimmed().toInt(&ok);
  // Out-of-range numbers are rejected rather than wrapped; 70000 would otherwise become 4464.
  if (!ok || n < -32768 || n > 32767) return userCanceledErr;
  // A stored 'Psim' outside 1..64, such as 0, keeps the default instead of being clamped as the
  // setter would clamp it.
  if (key == prefkey::kSimultaneous && (n < 1 || n > 64)) return userCanceledErr;
  ioValue = std::int16_t(n);
  return noErr;
}

OSStatus CPrefsModel::LoadPreference(OSType key, QString& ioFolder) {
  const QVariant v = mStore->value(KeyName(key));
  if (!v.isValid()) return userCanceledErr;
  // A stored folder is used only when it is an absolute path (the counterpart of accepting only
  // a complete record).
  const QString path = v.toString();
  if (path.isEmpty() || !QDir::isAbsolutePath(path)) return userCanceledErr;
  // The path is cleaned the same way the setter cleans it, so a reloaded value compares equal to
  // the one that was set.
  ioFolder = QDir::cleanPath(path);
  return noErr;
}

OSStatus CPrefsModel::SavePreference(OSType key, bool value) {
  // QSettings writes the bool as true or false, which the boolean loader reads back.
  mStore->setValue(KeyName(key), value);
  return noErr;
}

OSStatus CPrefsModel::SavePreference(OSType key, std::int16_t value) {
  // The value is widened to int so the store holds a plain number, such as Ebtr=17.
  mStore->setValue(KeyName(key), int(value));
  return noErr;
}

OSStatus CPrefsModel::SavePreference(OSType key, const QString& folder) {
  mStore->setValue(KeyName(key), folder);
  return noErr;
}

// sync writes pending changes and reloads the file. Any status other than NoError, such as an
// unwritable file, becomes ioErr.
OSStatus CPrefsModel::Synchronize() {
  mStore->sync();
  return mStore->status() == QSettings::NoError ? noErr : ioErr;
}
