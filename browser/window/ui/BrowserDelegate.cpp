#include "BrowserDelegate.h"

#include "AnalysisRun.h"
#include "NeighbourIndex.h"

#include "BPMTapPad.h"
#include "BrowserModel.h"
#include "Defaults.h"
#include "DefaultsKeys.h"
#include "DesktopServices.h"
#include "EndOfSoundSignal.h"
#include "FileAccess.h"
#include "FileWell.h"
#include "NotificationCenter.h"
#include "OpenPaths.h"
#include "OutputDevices.h"
#include "Preferences.h"
#include "Prompter.h"
#include "SeekerBridge.h"
#include "ScreenFit.h"
#include "SrkTrace.h"
#include "SrkUtils.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include "ColumnBrowser.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QProgressBar>
#include <QStatusBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>

#include <cstdio>

namespace {

const QString kMissingFileBrowser = QStringLiteral(
    "Unable to locate the file \"%1\".  The file may have been moved, renamed or deleted outside of "
    "Soundrake.");
const QString kMissingFileSeeker = QStringLiteral(
    "Unable to locate the file \"%1\".  The file may have been moved, renamed or deleted outside of "
    "Soundrake.  The saved scan memory is out of sync with the system.");
}  // namespace

BrowserDelegate::BrowserDelegate(QObject *parent) : QObject(parent) {
    endOfSound_ = std::make_unique<EndOfSoundSignal>([this] {
        // Only the current sound's end changes the buttons: an older sound that ended after
        // a new one started must not show the stopped state.
        if (!_sound || !_sound->isPlaying())
            showStoppedState();
    });
    browserModel_ = new BrowserModel(
        [this](const QString &folder) {
            const QStringList &names = directoryContentsAtPath(folder);
            std::vector<BrowserModel::Entry> entries;
            entries.reserve(size_t(names.size()));
            for (qsizetype i = 0; i < names.size(); ++i)
                entries.push_back({names[i], folderModel_._browserCacheContentsAttrs.value(i) == 1});
            return entries;
        },
        this);
    buildSeeker();
    buildInterface();

    // Sounds play on the device chosen in the preferences; when it goes missing the status
    // line says so (the notice may come while a sound is made on any thread: it is shown on
    // the main thread).
    OutputRouting::setChosenDevice(Defaults::stringForKey(OutputDeviceKey).toStdString());
    OutputRouting::setNoticeHandler([this](const std::string &text) {
        QMetaObject::invokeMethod(this, [this, t = QString::fromStdString(text)] { showStatus(t); },
                                  Qt::QueuedConnection);
    });
    connect(&NotificationCenter::defaultCenter(), &NotificationCenter::posted, this,
            [this](const QString &name, QObject *) {
                if (name == kOutputDeviceDidChange)
                    reopenInterfaceSounds();
            });
    // The device stays open between sounds; one whose stream died is closed, ending its
    // sound (the Play button is released, Play All moves on); one that played nothing for
    // minutes is closed (it opens again at the next sound), and a chosen device that went
    // missing is looked for again when the machine's devices change.
    auto *deviceUpkeep = new QTimer(this);
    deviceUpkeep->setInterval(1000);
    connect(deviceUpkeep, &QTimer::timeout, this, [] { OutputRouting::maintain(); });
    deviceUpkeep->start();
}

BrowserDelegate::~BrowserDelegate() {
    OutputRouting::setNoticeHandler(nullptr);
    std::puts("Soundrake -- Terminated.");
    std::fflush(stdout);
    if (_autoTimer) {
        _autoTimer->stop();
        _autoTimer = nullptr;
    }
    // Sounds go before the window whose delegate they report to, and the devices kept open
    // for them with them.
    _sound.reset();
    _beep.reset();
    _spinup.reset();
    OutputRouting::closeDevices();
    // The Seeker table stops reading the Seeker's lists before they go; the Seeker goes
    // (stopping a running scan and waiting for its worker) while its widgets still exist.
    if (_seeker)
        _seeker->setModel(nullptr);
    seeker_.reset();
    delete _window;
}

// ---------------------------------------------------------------------------------------
// Start-up

void BrowserDelegate::setOpenPath(const QString &path) {
    const QFileInfo info(path);
    openPath_ = path.isEmpty() || !info.exists() ? QString() : info.absoluteFilePath();
}

void BrowserDelegate::setOpenPaths(const QStringList &paths) {
    const OpenPaths chosen = chooseOpenPath(paths);
    openPath_ = chosen.open;
    unopenablePaths_ = chosen.unopenable;
}

QString BrowserDelegate::startPath() const {
    return openPath_.isEmpty() ? Preferences::startUpDir() : openPath_;
}

void BrowserDelegate::awakeFromNib() {
    enableButtons(false);
    // The bar keeps its place while hidden; the text beside it stays shown and is empty
    // between scans.
    if (_scanbar)
        _scanbar->hide();
    if (_scanbarText)
        _scanbarText->clear();

    rootPath = QStringLiteral("/");
    browserModel_->reload();

    setBrowserPath(startPath());
    doClickBrowser();

    reopenInterfaceSounds();

    _seekerVocabulary = std::make_unique<SeekerVocabulary>(QFileInfo(resourcePath(SeekerVocabulary::_vocabularyFilename)).path());
    if (const QStringList *words = _seekerVocabulary->getSeekerVocabulary()) {
        const QString typed = _filterField->currentText();
        _filterField->addItems(*words);
        _filterField->setEditText(typed);
    }

    const bool savedResults = Defaults::boolForKey(SeekerUseSavedResultsKey);
    const bool findInPaths = Defaults::boolForKey(SeekerFindsInPathsKey);
    const bool deepScan = Defaults::boolForKey(SeekerUseDeepScanKey);
    const bool openInSeeker = Defaults::boolForKey(OpenInSeekerKey);
    seeker_->setStartupOptions(savedResults, findInPaths, deepScan, openInSeeker);
    _seekerUseSavedResults->setChecked(savedResults);
    _findInPaths->setChecked(findInPaths);
    _seekerUseDeepScan->setChecked(deepScan);
    _openInSeeker->setChecked(openInSeeker);
    autopilot_._autoRandom = Defaults::boolForKey(AutoRandomKey);
    _autoRandomMenu->setChecked(autopilot_._autoRandom);
    autopilot_._autoPause = Defaults::boolForKey(AutoPauseKey);
    _autopilotPauseMenu->setChecked(autopilot_._autoPause);

    loopPlayFlag = _loopPlayButton->isChecked();
    inPlayAllMode = _playAllButton->isChecked();

    _commentsDirty = false;
    autopilot_.playAllCounter = 0;
    _autoTimer = nullptr;
    autopilot_.clearAutopilotHistory();
    _playbackSpeed = 1.0;
    _volume = 100.0;

    if (Defaults::boolForKey(TapPadWindowOpenKey))
        BPMTapPanel(this);
    // The file information is shown until the user hides it: on a first start (nothing
    // stored) the rate, length, format and tempo are in view.
    if (Defaults::contains(InfoOpenKey) && !Defaults::boolForKey(InfoOpenKey))
        _infoTabView->setCurrentIndex(_infoTabView->count() - 1);

    initVinyl();

    if (openInSeeker && savedResults) {
        // The tab's rules then restore the saved scan.
        _tabView->setCurrentIndex(_tabView->count() - 1);
    }

    const QByteArray frame = Defaults::bytesForKey(DefaultWindowKey);
    if (!frame.isEmpty())
        _window->restoreGeometry(frame);
    fitOnScreen(_window);
    _window->show();
    _window->activateWindow();

    // A file is selected in its folder's column; the listing is of that folder.
    const QString start = startPath();
    setBrowserPath(start);
    const QFileInfo startInfo(start);
    directoryContentsAtPath(FolderModel::listingPathFor(startInfo.isDir() ? start : startInfo.path()));
    doClickBrowser();
    browser->focusSelection();
    updateMenuEnabling();
    // Favorites an older copy left beside itself join the favorites in use, once.
    const QString movedFavorites = Preferences::takeOverOldFavorites();
    if (!movedFavorites.isEmpty())
        showStatus(movedFavorites);
    srkTrace(QStringLiteral("ready"));
    if (!unopenablePaths_.isEmpty()) {
        // Said once the window is up, over it; the first item that could be opened is shown.
        Prompter::shared().critical(kAppName, tr("These items could not be opened:\n%1").arg(unopenablePaths_.join(QLatin1Char('\n'))));
        unopenablePaths_.clear();
    }
}

void BrowserDelegate::reopenInterfaceSounds() {
    _beep = AudioKit::initWithContentsOfFile(SrkUtils::nativePath(resourcePath(QStringLiteral("beep.aif"))));
    _spinup = AudioKit::initWithContentsOfFile(SrkUtils::nativePath(resourcePath(QStringLiteral("spinup.aif"))));
}

void BrowserDelegate::showStatus(const QString &text) {
    if (_window)
        _window->statusBar()->showMessage(text);
    srkTrace(QStringLiteral("status: %1").arg(text));
}

QString BrowserDelegate::statusText() const { return _window ? _window->statusBar()->currentMessage() : QString(); }

QString BrowserDelegate::resourcePath(const QString &name) const {
    // Resources sit in bin/resources beside the program in a build and in ../share/soundrake
    // for an installed program; SRK_RESOURCE_DIR names another folder (tests and tools that
    // run from elsewhere in the build). A resource found nowhere is traced, so that a broken
    // install shows in the trace; the caller then fails on the first candidate.
    const QString override = qEnvironmentVariable("SRK_RESOURCE_DIR");
    if (!override.isEmpty() && QFileInfo::exists(override + QLatin1Char('/') + name))
        return override + QLatin1Char('/') + name;
    const QStringList candidates = {
        QCoreApplication::applicationDirPath() + QStringLiteral("/resources/") + name,
        QCoreApplication::applicationDirPath() + QStringLiteral("/../share/soundrake/") + name,
    };
    for (const QString &c : candidates)
        if (QFileInfo::exists(c))
            return c;
    srkTrace(QStringLiteral("missing resource %1").arg(name));
    return candidates.first();
}

// ---------------------------------------------------------------------------------------
// Folder model

QString BrowserDelegate::path(int column) const {
    QStringList names;
    const QModelIndex current = browser ? browser->selectedIndex() : QModelIndex();
    if (current.isValid())
        names = browserModel_->namesTo(current);
    return FolderModel::pathForColumn(column, names);
}

const QStringList &BrowserDelegate::directoryContentsAtPath(const QString &folder) {
    return folderModel_.directoryContentsAtPath(folder);
}

void BrowserDelegate::reloadBrowserView() {
    // Column 0 is listed again and the columns to its right go away.
    folderModel_.invalidate();
    browserModel_->reload();
}

QString BrowserDelegate::browserPath() const {
    const QModelIndex current = browser ? browser->selectedIndex() : QModelIndex();
    if (!current.isValid())
        return QStringLiteral("/");
    return browserModel_->browserPathOf(current);
}

bool BrowserDelegate::setBrowserPath(const QString &browserPathValue) {
    const QString single = SrkUtils::stripSlashIfNeeded(browserPathValue);
    return browser->setPath(single) || single == QLatin1String("/");
}

int BrowserDelegate::selectedColumn() const {
    return browser ? browser->selectedColumn() : -1;
}

void BrowserDelegate::doClickBrowser() { singleClick(browser); }

void BrowserDelegate::setFilename(const QString &file) {
    // saveComments: hands the previous file's edited comment back to the file system.
    saveComments(fileWell->file());
    // The existence test follows links (a link whose target is gone is a missing file) and
    // goes by the name's bytes, at any depth.
    struct stat entry;
    if (!srk::statPath(SrkUtils::nativePath(file), &entry, true)) {
        const QString name = QFileInfo(file).fileName();
        Prompter::shared().critical(kAppName, (seeker_->_seekerUseSavedResultsValue ? kMissingFileSeeker
                                                                            : kMissingFileBrowser)
                                                  .arg(name));
        return;
    }
    fileWell->setFile(file);
    srkTrace(QStringLiteral("current %1").arg(file));
    emit currentFileChanged(file);
}

QString BrowserDelegate::filename() const {
    if (!_sound)
        return QString();
    return SrkUtils::pathFromNative(_sound->filename());
}

void BrowserDelegate::singleClick(QObject *sender) {
    if (sender == browser) {
        setFilename(path(selectedColumn() + 1));
    } else if (sender == _seeker && _seeker) {
        const QModelIndex current = _seeker->currentIndex();
        const QStringList &rows = seeker_->_seekerFilteredCacheContents;
        if (current.isValid() && current.row() >= 0 && current.row() < rows.size())
            setFilename(rows.at(current.row()));
    }
    clickIt(sender, false);
}

void BrowserDelegate::doubleClick(QObject *) {
    const QString editor = Defaults::stringForKey(AudioEditorKey);
    const QString file = fileWell->file();
    if (!file.isEmpty() && AudioKit::canPlayFile(SrkUtils::nativePath(file), false)) {
        stopPlayAll();
        play(false);
        enableButtons(true);
        DesktopServices::shared().openFile(SrkUtils::stripSlashIfNeeded(file), editor);
    } else {
        enableButtons(false);
    }
}

void BrowserDelegate::fileWellClick(QObject *) {
    // The browser shows the well's file and nothing else changes: the tab, the current file
    // and its sound stay. A file the browser does not list (a hidden name, a file of another
    // kind) shows its folder.
    const QString file = fileWell->file();
    if (file.isEmpty())
        return;
    if (!setBrowserPath(file))
        setBrowserPath(QFileInfo(SrkUtils::stripSlashIfNeeded(file)).path());
}

void BrowserDelegate::fileWellDoubleClick(QObject *) { doubleClick(browser); }

void BrowserDelegate::gotoDirectory(const QString &folder) {
    stopPlayAll();
    play(false);
    setBrowserPath(folder);
    const QString single = SrkUtils::stripSlashIfNeeded(folder);
    directoryContentsAtPath(FolderModel::listingPathFor(single));
    _tabView->setCurrentIndex(0);
    doClickBrowser();
}

QString BrowserDelegate::volumesFolder() {
    const QString user = qEnvironmentVariable("USER", QDir::home().dirName());
    for (const QString &candidate : {QStringLiteral("/media/") + user, QStringLiteral("/run/media/") + user})
        if (QFileInfo(candidate).isDir())
            return candidate;
    return QStringLiteral("/mnt");
}

void BrowserDelegate::jump(QObject *) {
    const QString file = filename();
    if (!file.isEmpty())
        gotoDirectory(QFileInfo(SrkUtils::stripSlashIfNeeded(file)).path());
}
void BrowserDelegate::gotoVolumes(QObject *) { gotoDirectory(volumesFolder()); }
void BrowserDelegate::gotoDesktop(QObject *) { gotoDirectory(QDir::homePath() + QStringLiteral("/Desktop")); }
void BrowserDelegate::gotoRoot(QObject *) { gotoDirectory(QStringLiteral("/")); }
void BrowserDelegate::gotoFavorites(QObject *) { gotoDirectory(Preferences::favortiesDirectory()); }
void BrowserDelegate::gotoStartUpDir(QObject *) { gotoDirectory(Preferences::startUpDir()); }

void BrowserDelegate::makeFavortiesDirectory(QObject *) {
    Preferences::makeFavortiesDirectory(fileWell->file());
    showStatus(tr("Favorites now go into %1").arg(Preferences::favortiesDirectory()));
}

void BrowserDelegate::makeStartupDirectory(QObject *) {
    Preferences::makeStartupDirectory(fileWell->file());
    showStatus(tr("Soundrake now starts in %1").arg(Preferences::startUpDir()));
}

void BrowserDelegate::revealInFinder(QObject *) {
    const QString file = filename();
    if (!file.isEmpty())
        DesktopServices::shared().revealFile(SrkUtils::stripSlashIfNeeded(file));
}

void BrowserDelegate::startNewSoundrake(QObject *) { DesktopServices::shared().startNewCopy(); }

void BrowserDelegate::BPMTapPanel(QObject *) {
    BPMTapPad::sharedTapPad()->show([this](double tempo) { setBPMField(tempo); },
                                    QFileInfo(resourcePath(QStringLiteral("TapPadKick.aif"))).path());
}

void BrowserDelegate::textDidChange() { _commentsDirty = true; }

void BrowserDelegate::enableButtons(bool enable) {
    for (QPushButton *b : {_playButton, _stopButton, _playAllButton, _loopPlayButton, _renameWithBPMButton,
                           _copyToFavoritesButton, _referToFavoritesButton, _moveToTrashButton})
        if (b)
            b->setEnabled(enable);
    for (QLabel *l : {_sampleRate, _channels, _format, _time})
        if (l)
            l->setText(QString());
    if (_BPM)
        _BPM->setText(QString());
    if (_detectedTempo && !enable) {
        _detectedTempo->setText(QString());
        _detectedTempo->setEnabled(false);
        detectedTempoFile_.clear();
    }
    // Without a sound there is no file to keep a comment for: the field shows nothing and takes
    // no edits (an edit still waiting to be written is left alone).
    if (_comments) {
        _comments->setEnabled(enable);
        if (!enable && !_commentsDirty)
            _comments->clear();
    }
}

bool BrowserDelegate::validateMenuItem(QAction *item) const {
    const QString action = item->property("srkAction").toString();
    MenuState state;
    state.seekerShowing = currentTabShowing() == 1;
    state.soundLoaded = _sound != nullptr;
    state.scanRunning = seeker_->isBusy();
    return validateMenuAction(action, state);
}

void BrowserDelegate::updateMenuEnabling() {
    for (QAction *a : std::as_const(actions_))
        if (!a->property("srkAction").toString().isEmpty())
            a->setEnabled(validateMenuItem(a));
}

void BrowserDelegate::saveDefaults() {
    Defaults::setBool(BPMTapPad::panelShowing(), TapPadWindowOpenKey);
    Defaults::setBool(_infoTabView->currentIndex() == 0, InfoOpenKey);
    Defaults::setBytes(_window->saveGeometry(), DefaultWindowKey);
    Defaults::synchronize();
}

bool BrowserDelegate::eventFilter(QObject *watched, QEvent *event) {
    if (watched == _window && event->type() == QEvent::Close && !quitting_)
        cleanQuit(_window);
    if (watched == filterPopup_ && event->type() == QEvent::Hide && !filterDismissPending_) {
        filterDismissPending_ = true;
        QTimer::singleShot(0, this, [this] {
            filterDismissPending_ = false;
            seekerFilter(_filterField);
        });
    }
    return QObject::eventFilter(watched, event);
}

void BrowserDelegate::cleanQuit(QObject *) {
    if (quitting_)
        return;
    quitting_ = true;
    seeker_->endThread();
    _endDiscSpinningThread = true;
    stopPlayAll();
    saveComments(filename());
    saveDefaults();
    srkTrace(QStringLiteral("quit"));
    QCoreApplication::quit();
}
