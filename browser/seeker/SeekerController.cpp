#include "SeekerController.h"

#include <algorithm>

#include "SeekerFilter.h"
#include "SeekerMessages.h"

namespace {
const QString kBrowserTab = QStringLiteral("Browser");
const QString kSeekerTab = QStringLiteral("Seeker");
}  // namespace

SeekerController::SeekerController(SeekerUi *ui, QString memoryFolder, SeekerPlayabilityTest canPlayFile)
    : ui_(ui), memory_(std::move(memoryFolder)), worker_(std::move(canPlayFile)) {}

SeekerController::~SeekerController() = default;

// ---- Tabs ----

bool SeekerController::tabViewShouldSelectTabViewItem(const QString &identifier) {
    if (identifier == kBrowserTab) {
        if (!isBusy())
            return true;
        return ui_->informationalQuestion(kBusyLeave, QStringLiteral("Yes"), QStringLiteral("No"));
    }
    if (identifier == kSeekerTab) {
        if (isBusy() && !_seekerUseSavedResultsValue) {
            ui_->informational(kBusyGoAwayPlease);
            return false;
        }
        if (_seekerUseSavedResultsValue) {
            if (!memory_.exists()) {
                ui_->critical(kNoScanMemoryError);
                setSeekerMemoryState(false);
            }
            return true;
        }
        return shouldSeekFromTheRoot();
    }
    return true;
}

void SeekerController::tabViewWillSelectTabViewItem(const QString &identifier) {
    ui_->stopPlayAll();
    if (identifier == kBrowserTab) {
        _currentTabShowing = 0;
        stopRescanThread();
    } else if (identifier == kSeekerTab) {
        _currentTabShowing = 1;
        const QString browserPath = ui_->browserCachePath();
        if (_seekerShowsFoundList)
            seekerFilter();   // a list found otherwise stays until the next scan
        else if (_seekerUseSavedResultsValue)
            restoreSaved();
        else if (!_seekerCachePath.isNull() && !browserPath.isNull() &&
                 QString::compare(browserPath, _seekerCachePath, Qt::CaseInsensitive) == 0)
            seekerFilter();   // same folder: the list is reused, the filter applied again
        else
            rescanThread();
    }
}

bool SeekerController::shouldSeekFromTheRoot() {
    if (ui_->browserCachePath() != QLatin1String("/"))
        return true;
    // The default button is "Go Back"; only "Continue" goes on.
    return !ui_->informationalQuestion(kSeekerWillTakeALogTimeWarning, QStringLiteral("Go Back"),
                                       QStringLiteral("Continue"));
}

// ---- Scan ----

void SeekerController::rescanThread() {
    if (isBusy())
        return;
    previous_ = PreviousList{_seekerCachePath, _seekerCacheContents, _seekerFilteredCacheContents,
                             ui_->filterFieldText(), _seekerUseSavedResultsValue, _seekerShowsFoundList};
    _seekerShowsFoundList = false;
    cancelling_ = false;
    setSeekerMemoryState(false);
    ui_->enableSeekerButtons(false);
    ui_->setFilterFieldText(QString());
    ui_->setSeekerInfoLine(QString());
    _seekerCacheContents.reset();
    _seekerFoldedContents.clear();
    _seekerFilteredCacheContents.clear();
    _seekerCachePath = ui_->browserCachePath();
    if (_seekerCachePath.isNull())
        _seekerCachePath = QStringLiteral("");
    ui_->showProgressBar(&kOneMomentPlease, 100.0);
    worker_.start(_seekerCachePath, &queuedSink_);
}

void SeekerController::stopRescanThread() {
    if (!isBusy())
        return;
    cancelling_ = false;
    previous_.reset();
    worker_.requestStop();
    _seekerCacheContents.reset();
    _seekerFoldedContents.clear();
    _seekerCachePath = QString();
    _seekerFilteredCacheContents.clear();
    ui_->updateProgrssBar(0.0);
    updateSeekerStatusLine();
}

void SeekerController::Receiver::scanDidList(qsizetype entryCount) {
    owner_->ui_->showProgressBar(nullptr, double(entryCount));
}

void SeekerController::Receiver::scanDidProgress(qsizetype index) {
    owner_->ui_->updateProgrssBar(double(index));
}

void SeekerController::cancelScan() {
    if (!isBusy() || worker_.stopRequested())
        return;
    cancelling_ = true;
    worker_.requestStop();
}

void SeekerController::restorePreviousList() {
    PreviousList before = previous_ ? std::move(*previous_) : PreviousList{};
    previous_.reset();
    _seekerCachePath = before.cachePath;
    _seekerCacheContents = std::move(before.contents);
    _seekerFilteredCacheContents = std::move(before.filtered);
    _seekerShowsFoundList = before.foundList;
    _seekerFoldedContents.clear();
    if (_seekerCacheContents)
        _seekerFoldedContents.update(*_seekerCacheContents);
    setSeekerMemoryState(before.useSavedResults);
    ui_->setFilterFieldText(before.filterText);
    updateSeekerStatusLine();
    ui_->enableSeekerButtons(true);
    const QString date = _seekerUseSavedResultsValue ? memory_.modificationDate() : QString();
    ui_->setSeekerInfoLine(kScanCancelled +
                           seekerStatusLine(_seekerFilteredCacheContents.size(), _seekerUseSavedResultsValue, date));
}

void SeekerController::Receiver::scanDidStop() {
    if (owner_->cancelling_) {
        owner_->cancelling_ = false;
        owner_->worker_.finish();
        owner_->restorePreviousList();
        return;
    }
    owner_->previous_.reset();
    owner_->_seekerCachePath = QString();
    owner_->ui_->updateProgrssBar(0.0);
    owner_->updateSeekerStatusLine();
    owner_->worker_.finish();
}

void SeekerController::Receiver::scanDidComplete(QStringList found) {
    // A stop requested after the worker tested its last entry reaches the worker too late;
    // the result is discarded here as the stop asked.
    if (owner_->worker_.stopRequested()) {
        scanDidStop();
        return;
    }
    owner_->previous_.reset();
    owner_->_seekerFilteredCacheContents = found;
    owner_->_seekerCacheContents = std::move(found);
    owner_->_seekerFoldedContents.update(*owner_->_seekerCacheContents);
    owner_->updateSeekerStatusLine();
    owner_->ui_->enableSeekerButtons(true);
    owner_->worker_.finish();
}

void SeekerController::updateSeekerStatusLine() {
    ui_->hideProgressBar();
    ui_->setSeekerInfoLine(QString());
    ui_->reloadSeekerTable();
    const QString date = _seekerUseSavedResultsValue ? memory_.modificationDate() : QString();
    QString line = seekerStatusLine(_seekerFilteredCacheContents.size(), _seekerUseSavedResultsValue, date);
    if (_seekerShowsFoundList && !foundListTitle_.isEmpty())
        line = foundListTitle_ + QStringLiteral(" \u2014 ") + line;
    ui_->setSeekerInfoLine(line);
}

// ---- Table ----

QString SeekerController::tableViewObjectValueForTableColumnRow(const QString &column, int row) const {
    if (row < 0 || row >= _seekerFilteredCacheContents.size())
        return QString();
    if (column == QLatin1String("bpm") || column == QLatin1String("length") || column == QLatin1String("loudness")) {
        const std::optional<SeekerSoundFacts> f = soundIndex_.facts(_seekerFilteredCacheContents.at(row));
        return f ? seekerSoundCellText(column, *f) : QString();
    }
    return seekerCellText(column, _seekerFilteredCacheContents.at(row), _seekerCachePath, _seekerUseSavedResultsValue);
}

// ---- Options ----

void SeekerController::seekerUseDeepScan() {
    const bool on = !worker_.deepScan();
    worker_.setDeepScan(on);
    ui_->showSeekerUseDeepScan(on);
    if (_seekerUseSavedResultsValue)
        return;   // takes effect at the next scan
    if (ui_->informationalQuestion(kWantToRescan, QStringLiteral("Yes"), QStringLiteral("No"))) {
        stopRescanThread();
        rescanThread();   // nothing while the stopped scan is still finishing
    }
}

void SeekerController::openInSeeker() {
    _openInSeekerValue = !_openInSeekerValue;
    ui_->showOpenInSeeker(_openInSeekerValue);
    if (_openInSeekerValue) {
        // Starting in the Seeker means starting with the saved list; the file is not checked here.
        _seekerUseSavedResultsValue = true;
        ui_->showSeekerUseSavedResults(true);
    }
}

void SeekerController::findInPaths() {
    _findInPathsValue = !_findInPathsValue;
    ui_->showFindInPaths(_findInPathsValue);
    if (_currentTabShowing == 1)
        seekerFilter();
}

void SeekerController::seekerUseSavedResults() {
    bool on = !_seekerUseSavedResultsValue;
    if (!memory_.exists()) {
        ui_->critical(kNoScanMemoryError);
        on = false;
    }
    setSeekerMemoryState(on);
    if (_currentTabShowing == 1) {
        stopRescanThread();
        if (on)
            restoreSaved();
        else
            rescanThread();
    } else {
        _seekerCachePath = QString();   // the next entry scans instead of reusing the list
    }
}

void SeekerController::setStartupOptions(bool useSavedResults, bool findInPathsValue, bool useDeepScan,
                                         bool openInSeekerValue) {
    _seekerUseSavedResultsValue = useSavedResults;
    _findInPathsValue = findInPathsValue;
    worker_.setDeepScan(useDeepScan);
    _openInSeekerValue = openInSeekerValue;
}

// ---- Filter ----

void SeekerController::seekerFilter() {
    // The folded copy follows the scan list: a list changed since (a rename, a file trashed)
    // is folded again here, once, before it is searched.
    // Terms such as "bpm:120-128" filter by what the analysis index knows of each file; the
    // rest of the text is the phrase looked for in the names.
    const SeekerQuery query = parseSeekerQuery(ui_->filterFieldText());
    _seekerFilteredCacheContents =
        _seekerCacheContents
            ? seekerFilterBySound(_seekerFoldedContents.filter(*_seekerCacheContents, query.phrase, _findInPathsValue),
                                  query, soundIndex_)
            : QStringList();
    ui_->enableSeekerButtons(true);
    updateSeekerStatusLine();
}

void SeekerController::sortRows(const QString &column, bool ascending) {
    const bool byFacts =
        column == QLatin1String("bpm") || column == QLatin1String("length") || column == QLatin1String("loudness");
    // Each row's key once; rows the index does not know (or without a tempo) go last either way.
    struct Keyed {
        double number;
        QString text;
        bool known;
        QString path;
    };
    QList<Keyed> rows;
    rows.reserve(_seekerFilteredCacheContents.size());
    for (const QString &path : std::as_const(_seekerFilteredCacheContents)) {
        Keyed k{0.0, QString(), true, path};
        if (byFacts) {
            const std::optional<SeekerSoundFacts> f = soundIndex_.facts(path);
            k.known = f && f->analysed;
            if (k.known) {
                k.number = column == QLatin1String("bpm") ? f->bpm : column == QLatin1String("length") ? f->seconds : f->loudness;
                k.known = column == QLatin1String("bpm") ? f->bpm > 0.0 : column == QLatin1String("loudness") ? f->loudness > -999.0 : true;
            }
        } else {
            k.text = seekerCellText(column, path, _seekerCachePath, _seekerUseSavedResultsValue);
        }
        rows.append(std::move(k));
    }
    std::stable_sort(rows.begin(), rows.end(), [&](const Keyed &a, const Keyed &b) {
        if (a.known != b.known)
            return a.known;
        if (byFacts)
            return ascending ? a.number < b.number : a.number > b.number;
        const int c = QString::compare(a.text, b.text, Qt::CaseInsensitive);
        return ascending ? c < 0 : c > 0;
    });
    _seekerFilteredCacheContents.clear();
    for (Keyed &k : rows)
        _seekerFilteredCacheContents.append(std::move(k.path));
    ui_->reloadSeekerTable();
}

// ---- Lists found otherwise ----

bool SeekerController::showFoundList(const QString &root, QStringList paths, const QString &title) {
    if (isBusy())
        return false;
    if (_seekerUseSavedResultsValue)
        setSeekerMemoryState(false);
    _seekerShowsFoundList = true;
    foundListTitle_ = title;
    // A new list: the text typed for the last one would hide part of it.
    ui_->setFilterFieldText(QString());
    _seekerCachePath = root;
    _seekerCacheContents = std::move(paths);
    _seekerFoldedContents.update(*_seekerCacheContents);
    seekerFilter();
    return true;
}

// ---- Saved scan memory ----

void SeekerController::saveSeeker() {
    if (isBusy()) {
        ui_->informational(kBusyScanningTryAgain);
        return;
    }
    if (_saveSeeker())
        ui_->informational(kTheScanWasSaved);
    else
        reportMemoryNotSaved();
}

bool SeekerController::_saveSeeker() {
    if (!memory_.write(_seekerCacheContents.value_or(QStringList())))
        return false;
    setSeekerMemoryState(true);
    return true;
}

void SeekerController::reportMemoryNotSaved() {
    ui_->critical(QString(kScanMemoryNotSaved).replace(QLatin1String("%@"), memory_.folder()));
}

void SeekerController::restoreSaved() {
    ui_->enableSeekerButtons(true);
    ui_->setFilterFieldText(QString());
    ui_->setSeekerInfoLine(QString());
    _seekerCacheContents.reset();
    _seekerFilteredCacheContents.clear();
    _seekerFoldedContents.clear();
    _seekerCacheContents = memory_.read();
    if (_seekerCacheContents) {
        _seekerFilteredCacheContents = *_seekerCacheContents;
        _seekerFoldedContents.update(*_seekerCacheContents);
    }
    updateSeekerStatusLine();
    if (!_seekerCacheContents || _seekerCacheContents->isEmpty()) {
        stopRescanThread();
        rescanThread();
    }
}

void SeekerController::setSeekerMemoryState(bool on) {
    _seekerUseSavedResultsValue = on;
    ui_->showSeekerUseSavedResults(on);
}

// ---- File operations ----

void SeekerController::seekerFileRenamed(const QString &oldPath, const QString &newPath) {
    // Only a list that holds the path is changed: changing it moves it to new storage, and the
    // filter then folds it again.
    if (_seekerCacheContents && _seekerCacheContents->contains(oldPath)) {
        for (QString &path : *_seekerCacheContents) {
            if (path == oldPath)
                path = newPath;
        }
    }
    seekerFilter();
    if (_seekerUseSavedResultsValue && !_saveSeeker())
        reportMemoryNotSaved();
}

void SeekerController::seekerFileTrashed(const QString &path) {
    if (_seekerCacheContents)
        _seekerCacheContents->removeAll(path);
    if (_seekerUseSavedResultsValue && !_saveSeeker())
        reportMemoryNotSaved();
    seekerFilter();
}
