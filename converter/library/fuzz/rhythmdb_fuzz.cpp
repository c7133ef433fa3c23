// Fuzz target: Rhythmbox's library reader and its in-place writer on arbitrary text. A library is
// either refused or parsed; a parsed library whose song entry is repointed serializes to text
// that parses again and finds the new location.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

#include "CRhythmboxLibrary.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  CRhythmboxLibrary lib;
  if (lib.Parse(bytes) != noErr) return 0;
  // Unchanged, the library serializes to the very bytes it was read from.
  if (lib.Serialize() != bytes) std::abort();
  // Seeds list "file:///" (the root folder), which every machine has.
  if (lib.FindSong(QStringLiteral("/")) && lib.ReplaceWithSong(QStringLiteral("/tmp")) == noErr) {
    CRhythmboxLibrary again;
    if (again.Parse(lib.Serialize()) != noErr) std::abort();
    if (!again.FindSong(QStringLiteral("/tmp"))) std::abort();
  }
  return 0;
}
