#include "CRhythmboxLibrary.h"

#include <glib.h>

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <atomic>
#include <tuple>

namespace {

// True at the start of a run of the program: the first library read makes the backup.
std::atomic<bool> sBackupPending{true};

const QString kEntry = QStringLiteral("entry");
const QString kLocation = QStringLiteral("location");
const QString kSong = QStringLiteral("song");

// One element as Qt's XML writer writes it: <name>escaped text</name>.
QString Element(const QString& name, const QString& text) {
  QString out;
  QXmlStreamWriter w(&out);
  w.writeTextElement(name, text);
  return out;
}

}  // namespace

QString CRhythmboxLibrary::DefaultLibraryPath() {
  return MavXdgDataHome() + QStringLiteral("/rhythmbox/rhythmdb.xml");
}

void CRhythmboxLibrary::ResetBackupFlag() { sBackupPending = true; }

QString CRhythmboxLibrary::FileUri(const QString& path) {
  return FileUriOfName(QFile::encodeName(QFileInfo(path).absoluteFilePath()));
}

QString CRhythmboxLibrary::FileUriOfName(const QByteArray& fileName) {
  // Rhythmbox keeps the location GLib makes of a file name: its bytes, escaped.
  const QByteArray name = MavAbsoluteName(fileName);
  gchar* uri = g_filename_to_uri(name.constData(), nullptr, nullptr);
  if (!uri) return {};
  const QString out = QString::fromUtf8(uri);
  g_free(uri);
  return out;
}

QByteArray CRhythmboxLibrary::FileNameOfUri(const QString& uri) {
  const QByteArray bytes = uri.toUtf8();
  gchar* name = g_filename_from_uri(bytes.constData(), nullptr, nullptr);
  if (!name) return {};
  const QByteArray out(name);
  g_free(name);
  return out;
}

QString CRhythmboxLibrary::PathOfUri(const QString& uri) {
  const QByteArray bytes = uri.toUtf8();
  gchar* name = g_filename_from_uri(bytes.constData(), nullptr, nullptr);
  if (!name) return {};
  const QString out = QFile::decodeName(name);
  g_free(name);
  return out;
}

const CRhythmboxLibrary::Field* CRhythmboxLibrary::Entry::Find(const QString& name) const {
  for (const Field& f : fields)
    if (f.name == name) return &f;
  return nullptr;
}

OSStatus CRhythmboxLibrary::Parse(const QByteArray& bytes) {
  mText.clear();
  mEntries.clear();
  mFound.clear();
  mEdits.clear();
  // The edit works on the decoded text: only text that decodes and encodes back to the same bytes
  // can be spliced without touching anything else.
  QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
  QString text = decode(bytes);
  if (decode.hasError() || text.toUtf8() != bytes) return kLibraryFormatErr;

  QXmlStreamReader r(text);
  std::vector<Entry> entries;
  int depth = 0;
  bool sawRoot = false;
  bool inEntry = false;
  while (!r.atEnd()) {
    const QXmlStreamReader::TokenType t = r.readNext();
    if (t == QXmlStreamReader::Invalid) break;
    if (t == QXmlStreamReader::StartElement) {
      ++depth;
      if (depth == 1) {
        if (sawRoot || r.name() != QLatin1String("rhythmdb")) return kLibraryFormatErr;
        sawRoot = true;
      } else if (depth == 2 && r.name() == kEntry) {
        Entry e;
        e.type = r.attributes().value(QStringLiteral("type")).toString();
        e.closeTag = -1;
        entries.push_back(std::move(e));
        inEntry = true;
      } else if (depth == 3 && inEntry) {
        Field f;
        f.name = r.name().toString();
        // The reader has consumed the start tag; its '<' is the last one before (attribute
        // values cannot hold a raw '<').
        f.begin = text.lastIndexOf(QLatin1Char('<'), r.characterOffset() - 1);
        f.text = r.readElementText(QXmlStreamReader::IncludeChildElements);
        if (r.hasError()) break;
        --depth;  // readElementText consumed the end tag
        f.end = r.characterOffset();
        // The element's text must be exactly "<name ... </name>" for it to be replaced in place.
        const QString slice = text.mid(f.begin, f.end - f.begin);
        if (f.begin < 0 || !slice.startsWith(QLatin1Char('<') + f.name) ||
            !(slice.endsWith(QStringLiteral("</") + f.name + QLatin1Char('>')) || slice.endsWith(QStringLiteral("/>"))))
          return kLibraryFormatErr;
        Entry& e = entries.back();
        if (e.fields.empty()) {
          const qsizetype lineStart = text.lastIndexOf(QLatin1Char('\n'), f.begin - 1) + 1;
          const QString before = text.mid(lineStart, f.begin - lineStart);
          if (lineStart > 0 && before.trimmed().isEmpty()) e.indent = before;
        }
        e.fields.push_back(std::move(f));
      }
    } else if (t == QXmlStreamReader::EndElement) {
      if (depth == 2 && inEntry) {
        const qsizetype at = text.lastIndexOf(QLatin1Char('<'), r.characterOffset() - 1);
        if (at >= 0 && text.mid(at, 8) == QLatin1String("</entry>")) entries.back().closeTag = at;
        inEntry = false;
      }
      --depth;
    }
  }
  if (r.hasError() || !sawRoot) return kLibraryFormatErr;
  mText = std::move(text);
  mEntries = std::move(entries);
  return noErr;
}

OSStatus CRhythmboxLibrary::Adopt(const QString& path) {
  Close();
  mAdoptError = noErr;
  mPath = path;
  QByteArray bytes;
  if (OSStatus err = MavReadLibraryFile(path, &bytes)) {
    mAdoptError = err;
    return err;
  }
  if (OSStatus err = Parse(bytes)) {
    mAdoptError = err;
    return err;
  }
  mOpen = true;
  mRead = bytes;
  mBackupError = noErr;
  if (mBackUpOnAdopt && sBackupPending.exchange(false)) {
    mBackupError = MavBackupBeside(path, QStringLiteral("rhythmdb.xml.mavlet-firstbackup"),
                                   QStringLiteral("rhythmdb.xml.mavlet-latestbackup"), bytes);
    // No backup was made: the next library read of this run tries again.
    if (mBackupError) sBackupPending = true;
  }
  return noErr;
}

OSStatus CRhythmboxLibrary::Close() {
  mOpen = false;
  mChanges.clear();
  mRead.clear();
  mText.clear();
  mEntries.clear();
  mFound.clear();
  mEdits.clear();
  return noErr;
}

QString CRhythmboxLibrary::Current(std::size_t entry, const QString& field) const {
  const auto edited = mEdits.find(entry);
  if (edited != mEdits.end()) {
    const auto f = edited->second.find(field);
    if (f != edited->second.end()) return f->second;
  }
  const Field* f = mEntries[entry].Find(field);
  return f ? f->text : QString();
}

std::vector<QString> CRhythmboxLibrary::SongLocations() const {
  std::vector<QString> out;
  for (std::size_t i = 0; i < mEntries.size(); ++i)
    if (mEntries[i].type == kSong) out.push_back(Current(i, kLocation));
  return out;
}

bool CRhythmboxLibrary::FindSong(const QByteArray& sourceName) {
  mFound.clear();
  mFoundSource = sourceName;
  if (!mOpen) return false;
  struct stat source {};
  if (::stat(sourceName.constData(), &source) != 0) return false;
  for (std::size_t i = 0; i < mEntries.size(); ++i) {
    if (mEntries[i].type != kSong) continue;  // radio stations, podcasts, ignored files stay
    const QByteArray name = FileNameOfUri(Current(i, kLocation).trimmed());
    if (!name.isEmpty() && MavSameFile(name, source)) mFound.push_back(i);
  }
  return !mFound.empty();
}

OSStatus CRhythmboxLibrary::ReplaceWithSong(const QByteArray& newPath, const MavSongFacts& facts) {
  if (!mOpen || mFound.empty()) return paramErr;
  struct stat st {};
  if (::stat(newPath.constData(), &st) != 0) return MavStatusOfErrno(errno);
  const QString uri = FileUriOfName(newPath);
  if (uri.isEmpty()) return paramErr;
  mChanges.push_back({mFoundSource, newPath, facts});
  for (std::size_t i : mFound) {
    auto& edits = mEdits[i];
    edits[kLocation] = uri;
    edits[QStringLiteral("media-type")] = QString::fromLatin1(kAACMediaType);
    edits[QStringLiteral("file-size")] = QString::number(qulonglong(st.st_size));
    edits[QStringLiteral("mtime")] = QString::number(qulonglong(st.st_mtime));
  }
  return noErr;
}

QByteArray CRhythmboxLibrary::Serialize() const {
  // (where, how much of the old text, new text), applied from the start of the file.
  std::vector<std::tuple<qsizetype, qsizetype, QString>> splices;
  for (const auto& [index, edits] : mEdits) {
    const Entry& e = mEntries[index];
    for (const auto& [name, value] : edits) {
      if (const Field* f = e.Find(name)) {
        splices.emplace_back(f->begin, f->end - f->begin, Element(name, value));
      } else if (e.closeTag >= 0) {
        // A property the entry did not have goes on a line of its own before "</entry>".
        const qsizetype lineStart = mText.lastIndexOf(QLatin1Char('\n'), e.closeTag - 1) + 1;
        if (lineStart > 0 && mText.mid(lineStart, e.closeTag - lineStart).trimmed().isEmpty())
          splices.emplace_back(lineStart, 0, e.indent + Element(name, value) + QLatin1Char('\n'));
        else
          splices.emplace_back(e.closeTag, 0, Element(name, value));
      }
    }
  }
  std::stable_sort(splices.begin(), splices.end(),
                   [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
  QString out;
  out.reserve(mText.size() + 256);
  qsizetype at = 0;
  for (const auto& [where, length, text] : splices) {
    out += QStringView(mText).mid(at, where - at);
    out += text;
    at = where + length;
  }
  out += QStringView(mText).mid(at);
  return out.toUtf8();
}

OSStatus CRhythmboxLibrary::Write() {
  if (!mOpen || mEdits.empty()) return noErr;
  // Another copy of the program (or Rhythmbox) may have replaced the library since it was read:
  // under the lock, the changes are made again on the library as it is now, so that nobody's
  // changes are lost.
  const MavLibraryLock lock(mPath);
  if (OSStatus err = lock.Status()) return err;
  QByteArray now;
  if (OSStatus err = MavReadLibraryFile(mPath, &now)) return err;
  if (now != mRead) {
    const std::vector<Change> changes = mChanges;
    if (OSStatus err = Parse(now)) return err;
    mRead = now;
    mChanges.clear();
    for (const Change& c : changes)
      if (FindSong(c.source)) ReplaceWithSong(c.result, c.facts);
    if (mEdits.empty()) return noErr;
  }
  const QByteArray bytes = Serialize();
  if (OSStatus err = MavReplaceFileContents(mPath, bytes)) return err;
  // The written text is the library now.
  Parse(bytes);
  mRead = bytes;
  mChanges.clear();
  return noErr;
}

OSStatus CRhythmboxLibrary::FilesOnDisk(std::set<QByteArray>* files) const {
  files->clear();
  QByteArray bytes;
  if (OSStatus err = MavReadLibraryFile(mPath, &bytes)) return err;
  CRhythmboxLibrary disk;
  if (OSStatus err = disk.Parse(bytes)) return err;
  disk.mOpen = true;
  for (const QString& location : disk.SongLocations()) {
    const QByteArray name = FileNameOfUri(location.trimmed());
    if (!name.isEmpty()) files->insert(name);
  }
  return noErr;
}
