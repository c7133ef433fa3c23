#include "CAACPrefsWindow.h"

#include "CLibrarySet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStringList>
#include <QPushButton>
#include <QSpinBox>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <QWidget>

#include "ZBroadcastMessage.h"

const char* const CAACPrefsWindow::kChoosePrompt = "Choose a destination folder for the converted files:";

namespace {
CAACPrefsWindow::FolderChooser& Chooser() {
  static CAACPrefsWindow::FolderChooser chooser;
  return chooser;
}

QWidget* MakeWindow() {
  auto* w = new QWidget(nullptr, Qt::Window);
  w->setWindowTitle(QStringLiteral("Mavlet Preferences"));
  return w;
}

// A one-line text cut at its end to the width it has, whole in its tool tip.
class ElidedLabel : public QLabel {
 public:
  using QLabel::QLabel;
  void SetFullText(const QString& text) {
    setToolTip(text);
    Elide();
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    Elide();
  }

 private:
  void Elide() { setText(fontMetrics().elidedText(toolTip(), Qt::ElideRight, std::max(width(), 40))); }
};

void Name(QWidget* control, int id) { ZWindow::SetControlID(control, {kPrefsControlSignature, id}); }
}  // namespace

CAACPrefsWindow::CAACPrefsWindow(CPrefsController* controller)
    : ZWindow(MakeWindow()), mController(controller) {
  QWidget* w = GetWindowRef();
  auto* layout = new QVBoxLayout(w);

  auto* files = new QGroupBox(QStringLiteral("Files"), w);
  auto* filesLayout = new QVBoxLayout(files);
  mDeleteBox = new QCheckBox(QStringLiteral("Delete original files after conversion"), files);
  mHierarchyBox = new QCheckBox(QStringLiteral("Keep the folder hierarchy of dropped folders"), files);
  mSkipBox = new QCheckBox(QStringLiteral("Skip files that are already AAC (.m4a)"), files);
  mPpmtBox = new QCheckBox(QStringLiteral("Reserved option (stored, no effect yet)"), files);
  for (QCheckBox* box : {mDeleteBox, mHierarchyBox, mSkipBox}) filesLayout->addWidget(box);
  // 'Ppmt' and the second library choice are kept in the settings but change nothing: the window
  // shows only what does something.
  mPpmtBox->hide();
  layout->addWidget(files);

  auto* dest = new QGroupBox(QStringLiteral("Destination"), w);
  auto* destLayout = new QVBoxLayout(dest);
  mDestinationPopup = new QComboBox(dest);
  for (std::int16_t choice = kDestSameAsOriginalFolder; choice <= kDestAskEachTime; ++choice)
    mDestinationPopup->addItem(CPrefsController::DestinationChoiceShortText(choice));
  mDestinationPopup->addItem(QStringLiteral("the folder below"));
  destLayout->addWidget(mDestinationPopup);
  auto* folderRow = new QHBoxLayout;
  mFolderText = new ElidedLabel(dest);
  mFolderText->setMinimumWidth(260);
  mFolderText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  mChooseButton = new QPushButton(QStringLiteral("Choose\u2026"), dest);
  folderRow->addWidget(mFolderText, 1);
  folderRow->addWidget(mChooseButton);
  destLayout->addLayout(folderRow);
  mExplanation = new QLabel(dest);
  mExplanation->setWordWrap(true);
  mExplanation->setMinimumHeight(mExplanation->fontMetrics().lineSpacing() * 3);
  destLayout->addWidget(mExplanation);
  layout->addWidget(dest);

  auto* library = new QGroupBox(QStringLiteral("Music library"), w);
  auto* libraryLayout = new QVBoxLayout(library);
  mITunesBox = new QCheckBox(QStringLiteral("Point the music library's songs at their converted files"), library);
  mITunesBox2 = new QCheckBox(QStringLiteral("Reserved option (stored, no effect yet)"), library);
  // Which players' libraries this user has: the ones a batch will update.
  mLibrariesText = new QLabel(library);
  mLibrariesText->setWordWrap(true);
  const QStringList found = CLibrarySet::FoundLibraryNames();
  mLibrariesText->setText(found.isEmpty()
                              ? QStringLiteral("No music library found (Rhythmbox, Strawberry or an iTunes library file).")
                              : QStringLiteral("Libraries found: %1.").arg(found.join(QStringLiteral(", "))));
  libraryLayout->addWidget(mITunesBox);
  mITunesBox2->hide();
  libraryLayout->addWidget(mLibrariesText);
  layout->addWidget(library);

  auto* work = new QGroupBox(QStringLiteral("Conversion"), w);
  auto* workLayout = new QHBoxLayout(work);
  auto* simultaneousLabel = new QLabel(QStringLiteral("Simultaneous conversions:"), work);
  mSimultaneousBox = new QSpinBox(work);
  mSimultaneousBox->setRange(1, 64);
  simultaneousLabel->setBuddy(mSimultaneousBox);
  workLayout->addWidget(simultaneousLabel);
  workLayout->addWidget(mSimultaneousBox);
  workLayout->addStretch(1);
  layout->addWidget(work);
  layout->addStretch(1);

  Name(mDeleteBox, 1001);
  Name(mHierarchyBox, 1002);
  Name(mSkipBox, 1003);
  Name(mPpmtBox, 1004);
  Name(mDestinationPopup, 2001);
  Name(mFolderText, 2002);
  Name(mChooseButton, 2003);
  Name(mExplanation, 2010);
  Name(mITunesBox, 3001);
  Name(mITunesBox2, 3002);
  Name(mLibrariesText, 3003);
  Name(mSimultaneousBox, 4001);

  // Each control issues its command; the command reads the control.
  auto command = [this](CommandID c) { return [this, c] { HandleCommand(c); }; };
  QObject::connect(mDeleteBox, &QCheckBox::toggled, w, command(prefkey::kDeleteOriginal));
  QObject::connect(mHierarchyBox, &QCheckBox::toggled, w, command(prefkey::kKeepHierarchy));
  QObject::connect(mSkipBox, &QCheckBox::toggled, w, command(prefkey::kSkipAAC));
  QObject::connect(mPpmtBox, &QCheckBox::toggled, w, command(prefkey::kPpmt));
  QObject::connect(mChooseButton, &QPushButton::clicked, w, command(prefkey::kDestinationFolder));
  QObject::connect(mDestinationPopup, &QComboBox::activated, w, command(prefkey::kDestinationChoice));
  QObject::connect(mITunesBox, &QCheckBox::toggled, w, command(prefkey::kUpdateITunes));
  QObject::connect(mITunesBox2, &QCheckBox::toggled, w, command(prefkey::kUpdateITunes));
  QObject::connect(mSimultaneousBox, &QSpinBox::valueChanged, w, command(prefkey::kSimultaneous));

  SetProperty(kWindowPropertyCreator, kWindowKindTag, kPrefsWindowKind);
  mController->AddListener(this);
  UpdatePreferenceItem(0);
  w->adjustSize();
  w->setFocus();
}

CAACPrefsWindow::~CAACPrefsWindow() = default;

QWidget* CAACPrefsWindow::Control(int id) const { return FindControl({kPrefsControlSignature, id}); }

void CAACPrefsWindow::Close() {
  BroadcastMessage(msg_PrefsWindowClosed, this);
  ZWindow::Close();
}

bool CAACPrefsWindow::UpdateCommandStatus(CommandID command, bool& outEnabled) {
  if (command == FourCC("open") || command == FourCC("pref")) {
    outEnabled = false;
    return true;
  }
  return ZWindow::UpdateCommandStatus(command, outEnabled);
}

bool CAACPrefsWindow::HandleCommand(CommandID command) {
  switch (command) {
    case prefkey::kDeleteOriginal:
      mController->SetPreference(command, mDeleteBox->isChecked());
      return true;
    case prefkey::kKeepHierarchy:
      mController->SetPreference(command, mHierarchyBox->isChecked());
      return true;
    case prefkey::kSkipAAC:
      mController->SetPreference(command, mSkipBox->isChecked());
      return true;
    case prefkey::kPpmt:
      mController->SetPreference(command, mPpmtBox->isChecked());
      return true;
    case prefkey::kDestinationFolder:
      ChooseDestination(nullptr, mController, GetWindowRef());
      return true;
    case prefkey::kDestinationChoice:
      mController->SetPreference(command, std::int16_t(mDestinationPopup->currentIndex() + 1));
      return true;
    case prefkey::kSimultaneous:
      mController->SetPreference(command, std::int16_t(mSimultaneousBox->value()));
      return true;
    case prefkey::kUpdateITunes: {
      const std::int16_t value = mITunesBox->isChecked() ? std::int16_t(1 + (mITunesBox2->isChecked() ? 1 : 0)) : 0;
      mController->SetPreference(command, value);
      return true;
    }
    default:
      return false;  // other commands go on to the window and the application
  }
}

void CAACPrefsWindow::ListenToMessage(MessageT message, void* param) {
  if (message == msg_PrefChanged && param)
    UpdatePreferenceItem(OSType(static_cast<ZBroadcastMessage*>(param)->mValue));
}

void CAACPrefsWindow::UpdatePreferenceItem(OSType key) {
  const bool all = key == 0;
  auto showBool = [&](OSType k, QCheckBox* box) {
    if (!all && key != k) return;
    bool value = false;
    if (mController->GetPreference(k, value) == noErr) {
      const QSignalBlocker block(box);
      box->setChecked(value);
    }
  };
  showBool(prefkey::kDeleteOriginal, mDeleteBox);
  showBool(prefkey::kKeepHierarchy, mHierarchyBox);
  showBool(prefkey::kSkipAAC, mSkipBox);
  showBool(prefkey::kPpmt, mPpmtBox);

  if (all || key == prefkey::kDestinationFolder) {
    QString text;
    mController->GetDestinationSpecAsHumanReadableText(text);
    static_cast<ElidedLabel*>(mFolderText)->SetFullText(text);
  }
  if (all || key == prefkey::kDestinationChoice) {
    std::int16_t choice = 0;
    mController->GetPreference(prefkey::kDestinationChoice, choice);
    {
      const QSignalBlocker block(mDestinationPopup);
      if (choice >= kDestSameAsOriginalFolder && choice <= kDestFixedFolder)
        mDestinationPopup->setCurrentIndex(choice - 1);
    }
    mChooseButton->setEnabled(choice == kDestFixedFolder);
    mExplanation->setText(CPrefsController::DestinationChoiceExplanation(choice));
    if (choice == kDestFixedFolder && !DestinationExists(nullptr, mController)) {
      // A fixed folder needs a folder: ask now; without one, fall back to the first choice.
      if (ChooseDestination(nullptr, mController, GetWindowRef()) != noErr)
        mController->SetPreference(prefkey::kDestinationChoice, std::int16_t(kDestSameAsOriginalFolder));
    }
  }
  if (all || key == prefkey::kSimultaneous) {
    std::int16_t value = 1;
    mController->GetPreference(prefkey::kSimultaneous, value);
    const QSignalBlocker block(mSimultaneousBox);
    mSimultaneousBox->setValue(value);
  }
  if (all || key == prefkey::kUpdateITunes) {
    std::int16_t value = 0;
    mController->GetPreference(prefkey::kUpdateITunes, value);
    const QSignalBlocker block1(mITunesBox);
    const QSignalBlocker block2(mITunesBox2);
    mITunesBox->setChecked(value != 0);
    mITunesBox2->setChecked(value == 2);
    mITunesBox2->setEnabled(value != 0);
  }
}

void CAACPrefsWindow::SetFolderChooser(FolderChooser chooser) { Chooser() = std::move(chooser); }

OSStatus CAACPrefsWindow::ChooseDestination(QString* outFolder, CPrefsController* controller, QWidget* parent) {
  const QString prompt = QString::fromLatin1(kChoosePrompt);
  QString folder;
  if (Chooser()) {
    folder = Chooser()(parent, prompt);
  } else {
    QString start;
    if (controller) controller->GetPreference(prefkey::kDestinationFolder, start);
    folder = QFileDialog::getExistingDirectory(parent, prompt, start);
  }
  if (folder.isEmpty()) return userCanceledErr;
  if (!DestinationExists(&folder, controller)) return fnfErr;
  if (outFolder) {
    *outFolder = folder;
    return noErr;
  }
  if (!controller) return paramErr;
  return controller->SetPreference(prefkey::kDestinationFolder, QFileInfo(folder).absoluteFilePath());
}

bool CAACPrefsWindow::DestinationExists(const QString* folder, const CPrefsController* controller) {
  if (folder) return !folder->isEmpty() && QFileInfo(*folder).isDir();
  return controller && controller->DestinationExists(nullptr);
}
