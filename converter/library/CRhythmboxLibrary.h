#pragma once
// Rhythmbox's library, $XDG_DATA_HOME/rhythmbox/rhythmdb.xml: a <rhythmdb> element holding one
// <entry type="..."> per song, radio station, podcast and so on, each with one child element per
// property. Only entries of type "song" whose location is the source file are changed: their
// location (a file URI as GLib writes it), media type, file size and modification time. The
// file is parsed with Qt's XML stream reader; the replaced elements are written with its XML
// writer into the original text, so that every other byte of the file stays as it was. Written
// back through a temporary file renamed over the library.
#include <QString>

#include <map>
#include <vector>

#include "CMusicLibrary.h"

class CRhythmboxLibrary : public CMusicLibrary {
 public:
  CRhythmboxLibrary() = default;
  explicit CRhythmboxLibrary(const QString& path) { Adopt(path); }
  ~CRhythmboxLibrary() override = default;

  static QString DefaultLibraryPath();
  // The media type Rhythmbox gives AAC audio in an MPEG-4 file.
  static constexpr const char* kAACMediaType = "audio/x-aac";

  QString Name() const override { return QStringLiteral("Rhythmbox"); }
  QString PlayerBusName() const override { return QStringLiteral("rhythmbox"); }
  QStringList PlayerProgramNames() const override { return {QStringLiteral("rhythmbox")}; }
  QString Path() const override { return mPath; }

  OSStatus Adopt(const QString& path) override;
  OSStatus Close() override;
  bool IsOpen() const override { return mOpen; }
  bool IsDirty() const override { return !mEdits.empty(); }
  OSStatus AdoptError() const override { return mAdoptError; }
  using CMusicLibrary::FindSong;
  using CMusicLibrary::ReplaceWithSong;
  bool FindSong(const QByteArray& source) override;
  OSStatus ReplaceWithSong(const QByteArray& newFile, const MavSongFacts& facts = {}) override;
  OSStatus Write() override;
  OSStatus FilesOnDisk(std::set<QByteArray>* files) const override;

  // Parses the library text: noErr, or kLibraryFormatErr for anything that is not a well-formed
  // Rhythmbox library. Used by Adopt and the fuzzer.
  OSStatus Parse(const QByteArray& bytes);
  // The library as Write would write it.
  QByteArray Serialize() const;
  // The location of each entry of type "song", in file order (tests).
  std::vector<QString> SongLocations() const;

  // Rhythmbox's form of a file's location (GLib's file URI) and back; empty when not a file.
  static QString FileUri(const QString& path);
  static QString PathOfUri(const QString& uri);
  static QString FileUriOfName(const QByteArray& fileName);
  // The file-name bytes of a location (a file URI); empty when not a file.
  static QByteArray FileNameOfUri(const QString& uri);

  static void ResetBackupFlag();

 private:
  struct Field {
    QString name;
    qsizetype begin = 0, end = 0;  // the element's text, from '<' of its start to after its end tag
    QString text;
  };
  struct Entry {
    QString type;
    qsizetype closeTag = 0;  // where "</entry>" begins: missing fields are added before it
    QString indent;          // what precedes each field element on its line
    std::vector<Field> fields;
    const Field* Find(const QString& name) const;
  };
  QString Current(std::size_t entry, const QString& field) const;

  QString mPath;
  bool mOpen = false;
  OSStatus mAdoptError = noErr;
  QString mText;                  // the file as read
  std::vector<Entry> mEntries;
  std::vector<std::size_t> mFound;  // entries matched by the last FindSong
  QByteArray mFoundSource;             // the file the last FindSong looked for
  std::map<std::size_t, std::map<QString, QString>> mEdits;  // entry -> field -> new text
  // This batch's changes as asked for, made again on the library as it is on disk at Write.
  struct Change {
    QByteArray source, result;
    MavSongFacts facts;
  };
  std::vector<Change> mChanges;
  QByteArray mRead;  // the library's bytes as read
};
