#pragma once
// The one way the converter reads and changes its settings. Every successful change broadcasts
// '+prf' with a ZBroadcastMessage whose mValue is the key. Main thread only.
#include <QString>

#include "CPrefsModel.h"
#include "LBroadcaster.h"

inline constexpr MessageT msg_PrefChanged = MessageT(FourCC("+prf"));

class CPrefsController : public LBroadcaster {
 public:
  explicit CPrefsController(CPrefsModel* model) : mModel(model) {}
  ~CPrefsController() override;

  CPrefsModel* Model() const { return mModel; }

  OSStatus GetPreference(OSType key, bool& outValue) const { return mModel->GetPreference(key, outValue); }
  OSStatus GetPreference(OSType key, std::int16_t& outValue) const { return mModel->GetPreference(key, outValue); }
  OSStatus GetPreference(OSType key, QString& outFolder) const { return mModel->GetPreference(key, outFolder); }
  OSStatus SetPreference(OSType key, bool value);
  OSStatus SetPreference(OSType key, std::int16_t value);
  OSStatus SetPreference(OSType key, const QString& folder);
  OSStatus Synchronize() { return mModel->Synchronize(); }

  bool GetDestinationSpecIsValid() const { return true; }
  // folder “Music” on disk “Home” for the 'Pdss' folder; "n/a" (and an error) when it cannot be
  // described.
  OSStatus GetDestinationSpecAsHumanReadableText(QString& outText) const;
  // The short text of the destination choice; for 4 the folder text; paramErr for other values.
  OSStatus GetDestinationChoiceAsHumanReadableText(QString& outText) const;

  // The texts of the destination choices (1..4; the fourth's short text is the folder text).
  static QString DestinationChoiceShortText(std::int16_t choice);
  static QString DestinationChoiceExplanation(std::int16_t choice);
  // folder “<name>” on disk “<volume>” for an existing folder; "n/a" when it does not exist.
  static OSStatus FolderText(const QString& folder, QString& outText);
  // The name a user knows the volume holding path by: its label, "Computer" for the root file
  // system, "Home" for a file system mounted on the home folder, else its mount point's name.
  static QString VolumeName(const QString& path);
  // Whether the folder exists (the stored 'Pdss' one when folder is null).
  bool DestinationExists(const QString* folder = nullptr) const;

 private:
  OSStatus Changed(OSType key, OSStatus result);
  CPrefsModel* mModel;
};
