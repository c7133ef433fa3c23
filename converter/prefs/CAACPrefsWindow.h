#pragma once
// The preferences window: delete-originals, keep-hierarchy, skip-.m4a and 'Ppmt' check boxes, the
// destination pop-up with its explanation, the fixed folder's text and choose button, and the two
// library-update check boxes. Every control writes through the controller; '+prf' refreshes the
// control of that key. Closing broadcasts 'PrCl'. Main thread only.
#include <QString>

#include <functional>

#include "CPrefsController.h"
#include "LBroadcaster.h"
#include "LListener.h"
#include "ZWindow.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QWidget;

inline constexpr MessageT msg_PrefsWindowClosed = MessageT(FourCC("PrCl"));
inline constexpr OSType kPrefsWindowKind = FourCC("pref");
inline constexpr OSType kPrefsControlSignature = FourCC("qMp4");

class CAACPrefsWindow : public ZWindow, public LListener, public LBroadcaster {
 public:
  explicit CAACPrefsWindow(CPrefsController* controller);
  ~CAACPrefsWindow() override;

  void Close() override;
  // 'open' and 'pref' are disabled while this window is in front.
  bool UpdateCommandStatus(CommandID command, bool& outEnabled) override;
  // Commands from the controls: 'Pdor', 'Pprh', 'Pree', 'Ppmt', 'Pdss', 'Pdst', 'Pitu'.
  bool HandleCommand(CommandID command) override;
  void ListenToMessage(MessageT message, void* param) override;
  // Refreshes the controls of one key (0: all).
  void UpdatePreferenceItem(OSType key);

  // Shows the folder dialog ("Choose a destination folder for the converted files:").
  // With outFolder: the chosen folder goes there; without: it is stored as 'Pdss' through
  // controller. userCanceledErr when cancelled; fnfErr when the folder does not exist.
  static OSStatus ChooseDestination(QString* outFolder, CPrefsController* controller,
                                    QWidget* parent = nullptr);
  // Whether a folder exists (the stored 'Pdss' when folder is null).
  static bool DestinationExists(const QString* folder, const CPrefsController* controller);

  // The folder dialog, replaceable for tests: returns the chosen folder, empty when cancelled.
  using FolderChooser = std::function<QString(QWidget* parent, const QString& prompt)>;
  static void SetFolderChooser(FolderChooser chooser);
  static const char* const kChoosePrompt;

  // Controls by their numbers (1001-1004, 2001, 2002, 2003, 2010, 3001, 3002).
  QWidget* Control(int id) const;

 private:
  CPrefsController* mController;
  QCheckBox* mDeleteBox;
  QCheckBox* mHierarchyBox;
  QCheckBox* mSkipBox;
  QCheckBox* mPpmtBox;
  QComboBox* mDestinationPopup;
  QLabel* mFolderText;
  QPushButton* mChooseButton;
  QLabel* mExplanation;
  QCheckBox* mITunesBox;
  QCheckBox* mITunesBox2;
  QLabel* mLibrariesText;  // 3003: which players' libraries were found
  QSpinBox* mSimultaneousBox;   // "Simultaneous conversions"
  bool mUpdating = false;
};
