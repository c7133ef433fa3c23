// Fuzz target: the library walker and patcher on an arbitrary library file (held in memory). A
// library is either refused or walkable; after a song's location is replaced it stays walkable.
#include <sys/mman.h>
#include <unistd.h>

#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "CITunesLibrary.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  const int fd = memfd_create("library-fuzz", 0);
  if (fd < 0) std::abort();
  if (size && write(fd, data, size) != ssize_t(size)) std::abort();
  const QString path = QStringLiteral("/proc/self/fd/") + QString::number(fd);

  CITunesLibrary library(path);  // its backup beside a memory file fails harmlessly
  if (library.IsOpen()) {
    if (CITunesLibrary::ValidateRecords(library.Data()) != noErr) std::abort();
    // Seeds store "file:///" (the root folder), which every machine has.
    if (library.FindSong(QStringLiteral("/"))) {
      const QString target = size % 3 ? QStringLiteral("/tmp/a.m4a") : QStringLiteral("/tmp/") + QString(int(size % 300), QLatin1Char('x'));
      if (library.ReplaceWithSong(target) == noErr &&
          CITunesLibrary::ValidateRecords(library.Data()) != noErr)
        std::abort();
    }
    // The files the library on disk names (the walk that decides whether a source may go).
    std::set<QByteArray> files;
    library.FilesOnDisk(&files);
    for (const QByteArray& name : files)
      if (name.isEmpty() || name[0] != '/' || name.contains('\0')) std::abort();
    OSType kind = 0;
    std::uint32_t tagSize = 0;
    library.Rewind();
    std::size_t steps = 0;
    while (library.NextTag(kind, tagSize))
      if (++steps > size) std::abort();  // every step advances: no walk is longer than the file
  }
  close(fd);
  return 0;
}
