/*
 * Wraps a CPrefsModel so that every accepted write is followed by a '+prf' broadcast carrying the
 * key. It also turns the destination settings into the texts users see. Setters forward to the
 * model and pass its status through Changed. The model returns noErr even when the value was
 * already equal, so an unchanged value still sends a message. The text helpers read 'Pdst' and
 * 'Pdss' from the model and describe a folder by its own name and its volume's user-facing name,
 * falling back to "n/a" with an error.
 */
#include "CPrefsController.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#include "ZBroadcastMessage.h"

CPrefsController::~CPrefsController() = default;

// Returns result unchanged so setters can simply return it. Listeners hear only of writes the
// model accepted, so a paramErr for an unknown key or a relative folder sends nothing.
OSStatus CPrefsController::Changed(OSType key, OSStatus result) {
  if (result == noErr) {
    ZBroadcastMessage message;
    message.mSender = this;
    // The key travels as its 32-bit value, and listeners cast it back to OSType.
    message.mValue = std::int32_t(key);
    BroadcastMessage(msg_PrefChanged, &message);
  }
  return result;
}

OSStatus CPrefsController::SetPreference(OSType key, bool value) {
  return Changed(key, mModel->SetPreference(key, value));
}
OSStatus CPrefsController::SetPreference(OSType key, std::int16_t value) {
  return Changed(key, mModel->SetPreference(key, value));
}
OSStatus CPrefsController::SetPreference(OSType key, const QString& folder) {
  return Changed(key, mModel->SetPreference(key, folder));
}

OSStatus CPrefsController::FolderText(const QString& folder, QString& outText) {
  const QFileInfo info(folder);
  // An empty path and one that is missing or not a directory both give "n/a" with fnfErr, so a
  // stale 'Pdss' reads the same as an unusable one.
  if (folder.isEmpty() || !info.isDir()) {
    outText = QStringLiteral("n/a");
    return fnfErr;
  }
  // canonicalFilePath resolves links and dot parts, so the name shown is that of the real folder;
  // /home/u/Music/ gives the name "Music".
  const QString path = info.canonicalFilePath();
  QString name = QFileInfo(path).fileName();
  const QString disk = VolumeName(path);
  // For "/" fileName is empty, so the text shows the path "/" itself.
  if (name.isEmpty()) name = path;  // the root folder has no name of its own
  // When no volume name can be found, the folder is reported as missing rather than described with
  // an empty disk name.
  if (disk.isEmpty()) {
    outText = QStringLiteral("n/a");
    return fnfErr;
  }
  // A folder /home/u/Music on a volume labelled Data gives: folder “Music” on disk “Data”.
  outText = QStringLiteral("folder \u201C") + name + QStringLiteral("\u201D on disk \u201C") + disk +
            QStringLiteral("\u201D");
  return noErr;
}

QString CPrefsController::VolumeName(const QString& path) {
  const QStorageInfo storage(path);
  // An invalid storage entry yields an empty name, which FolderText turns into fnfErr.
  if (!storage.isValid()) return {};
  // The file system's own label, as the file manager shows it for a USB stick or a partition.
  const QString label = storage.name();
  if (!label.isEmpty()) return label;
  const QString mountPoint = QDir::cleanPath(storage.rootPath());
  // These names are used only when the label is empty. cleanPath on both sides means a trailing
  // slash does not change the comparison.
  if (mountPoint == QLatin1String("/")) return QStringLiteral("Computer");
  if (mountPoint == QDir::cleanPath(QDir::homePath())) return QStringLiteral("Home");
  // Else the mount point's name (/media/anna/Backup: "Backup"), as the file manager lists it.
  const QString name = QFileInfo(mountPoint).fileName();
  // A mount point with no last path component falls back to Qt's displayName.
  return name.isEmpty() ? storage.displayName() : name;
}

OSStatus CPrefsController::GetDestinationSpecAsHumanReadableText(QString& outText) const {
  QString folder;
  // The model accepts 'Pdss' for QString reads, so this branch is reached only if that lookup
  // fails; it then gives paramErr rather than fnfErr.
  if (mModel->GetPreference(prefkey::kDestinationFolder, folder) != noErr) {
    outText = QStringLiteral("n/a");
    return paramErr;
  }
  return FolderText(folder, outText);
}

// Choice 4 has no short text here, because the caller uses the folder text for it. Any unknown
// value gives an empty string.
QString CPrefsController::DestinationChoiceShortText(std::int16_t choice) {
  switch (choice) {
    case kDestSameAsOriginalFolder: return QStringLiteral("same as original folder");
    case kDestNextToOriginal: return QStringLiteral("each item next to its original");
    case kDestAskEachTime: return QStringLiteral("ask each time");
    default: return {};
  }
}

QString CPrefsController::DestinationChoiceExplanation(std::int16_t choice) {
  switch (choice) {
    case kDestSameAsOriginalFolder:
      return QStringLiteral("Using this option, files will be placed next to their original. Folders "
                            "will be converted to a new folder next to the original folder.");
    case kDestNextToOriginal:
      return QStringLiteral("Every file will be converted to the same location as the original, no new "
                            "folders will be created for the converted files.");
    case kDestAskEachTime:
      return QStringLiteral("Using this option, you will be prompted each time for a location.");
    case kDestFixedFolder:
      return QStringLiteral("This will always place converted files in the folder specified above.");
    default: return {};
  }
}

OSStatus CPrefsController::GetDestinationChoiceAsHumanReadableText(QString& outText) const {
  std::int16_t choice = 0;
  // The status is ignored. If the lookup failed, choice would stay 0, which the range check below
  // rejects.
  mModel->GetPreference(prefkey::kDestinationChoice, choice);
  // The fixed-folder case is handled before the range check and returns the folder text's own
  // status, such as fnfErr for a missing folder.
  if (choice == kDestFixedFolder) return GetDestinationSpecAsHumanReadableText(outText);
  // A stored 5 or 0 yields paramErr and leaves outText untouched.
  if (choice < kDestSameAsOriginalFolder || choice > kDestFixedFolder) return paramErr;
  outText = DestinationChoiceShortText(choice);
  return noErr;
}

bool CPrefsController::DestinationExists(const QString* folder) const {
  QString path;
  if (folder)
    path = *folder;
  else
    mModel->GetPreference(prefkey::kDestinationFolder, path);
  // An empty path counts as missing before the file system is asked, and a regular file at the
  // path is also false.
  return !path.isEmpty() && QFileInfo(path).isDir();
}
