// The analysis index in the main window: analysing a library in the background with its
// progress in the status bar, "Find Similar" into the Seeker, and the index kept in step with
// renames and trash done in the window.
#include "BrowserDelegate.h"

#include "AnalysisRun.h"
#include "AnalysisStore.h"
#include "ColumnBrowser.h"
#include "FileAccess.h"
#include "FileWell.h"
#include "NeighbourIndex.h"
#include "Prompter.h"
#include "SeekerScan.h"
#include "SeekerSoundFilter.h"
#include "SeekerTableModel.h"
#include "SrkTrace.h"
#include "SrkUtils.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

using namespace srk::analysis;

namespace {

const QString kAppName = QStringLiteral("Soundrake");
// How many of the nearest sounds "Find Similar" lists.
constexpr size_t kSimilarCount = 100;

std::string dataFolder() { return SrkUtils::nativePath(seekerAnalysisFolder()); }

}  // namespace

void BrowserDelegate::buildAnalysis(QMenu *seekerMenu) {
    seekerMenu->addSeparator();
    QAction *similar = seekerMenu->addAction(tr("Find Similar"));
    similar->setShortcut(QKeySequence(tr("Ctrl+Shift+L")));
    connect(similar, &QAction::triggered, this, [this] { findSimilar(); });
    QAction *analyze = seekerMenu->addAction(tr("Analyze Sounds"));
    analyze->setShortcut(QKeySequence(tr("Ctrl+Shift+I")));
    connect(analyze, &QAction::triggered, this, [this] { analyzeSounds(); });
    pauseAnalysisAction_ = seekerMenu->addAction(tr("Pause Analysis"));
    pauseAnalysisAction_->setEnabled(false);
    connect(pauseAnalysisAction_, &QAction::triggered, this, [this] { pauseAnalysis(); });
    // The same on a row of the Seeker's list.
    _seeker->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(_seeker, &QWidget::customContextMenuRequested, this, [this, similar](const QPoint &at) {
        const QModelIndex row = _seeker->indexAt(at);
        if (!row.isValid())
            return;
        _seeker->selectRow(row.row());
        QMenu menu(_seeker);
        menu.addAction(similar);
        menu.exec(_seeker->viewport()->mapToGlobal(at));
    });

    analysisLabel_ = new QLabel(_window);
    analysisLabel_->setObjectName(QStringLiteral("analysisStatus"));
    analysisBar_ = new QProgressBar(_window);
    analysisBar_->setMaximumWidth(160);
    analysisBar_->setTextVisible(false);
    analysisPauseButton_ = new QPushButton(tr("Pause"), _window);
    analysisPauseButton_->setObjectName(QStringLiteral("analysisPause"));
    connect(analysisPauseButton_, &QPushButton::clicked, this, [this] { pauseAnalysis(); });
    QStatusBar *bar = _window->statusBar();
    bar->addPermanentWidget(analysisLabel_);
    bar->addPermanentWidget(analysisBar_);
    bar->addPermanentWidget(analysisPauseButton_);
    for (QWidget *w : {static_cast<QWidget *>(analysisLabel_), static_cast<QWidget *>(analysisBar_),
                       static_cast<QWidget *>(analysisPauseButton_)})
        w->hide();
    analysisTimer_ = new QTimer(this);
    analysisTimer_->setInterval(250);
    connect(analysisTimer_, &QTimer::timeout, this, &BrowserDelegate::analysisTick);
}

void BrowserDelegate::analyzeSounds(QObject *) {
    if (analysisRun_ && analysisRun_->running())
        return;
    // What the Seeker lists when it shows a scan, else every audio file below the Browser's
    // folder.
    QStringList list;
    QString root;
    if (currentTabShowing() == 1 && seeker_->_seekerCacheContents && !seeker_->showsFoundList()) {
        list = *seeker_->_seekerCacheContents;
        root = seeker_->_seekerCachePath;
    } else {
        root = folderModel_._browserCachePath.isEmpty() ? browserPath() : folderModel_._browserCachePath;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const std::optional<QStringList> scanned = seekerScan(root, SeekerScanOptions{});
        QApplication::restoreOverrideCursor();
        if (!scanned) {
            Prompter::shared().critical(kAppName, tr("The folder \u201c%1\u201d could not be read.").arg(root));
            return;
        }
        list = *scanned;
    }
    std::vector<std::string> files;
    files.reserve(size_t(list.size()));
    for (const QString &path : list)
        files.push_back(indexKey(SrkUtils::nativePath(path)));
    std::vector<std::string> roots;
    if (!root.isEmpty())
        roots.push_back(indexKey(SrkUtils::nativePath(root)));
    analysisRun_ = std::make_unique<AnalysisRun>(dataFolder());
    std::string error;
    if (!analysisRun_->start(std::move(files), std::move(roots), &error)) {
        analysisRun_.reset();
        Prompter::shared().critical(kAppName, tr("The analysis index cannot be opened: %1")
                                                  .arg(QString::fromStdString(error)));
        return;
    }
    srkTrace(QStringLiteral("analysis started: %1 files").arg(list.size()));
    pauseAnalysisAction_->setEnabled(true);
    pauseAnalysisAction_->setText(tr("Pause Analysis"));
    analysisPauseButton_->setText(tr("Pause"));
    for (QWidget *w : {static_cast<QWidget *>(analysisLabel_), static_cast<QWidget *>(analysisBar_),
                       static_cast<QWidget *>(analysisPauseButton_)})
        w->show();
    analysisTimer_->start();
    analysisTick();
}

void BrowserDelegate::pauseAnalysis(QObject *) {
    if (!analysisRun_ || !analysisRun_->running())
        return;
    const bool pause = !analysisRun_->progress().paused;
    if (pause)
        analysisRun_->pause();
    else
        analysisRun_->resume();
    pauseAnalysisAction_->setText(pause ? tr("Resume Analysis") : tr("Pause Analysis"));
    analysisPauseButton_->setText(pause ? tr("Resume") : tr("Pause"));
    analysisTick();
}

QString BrowserDelegate::analysisStatus() const {
    if (!analysisRun_)
        return QString();
    const AnalysisProgress p = analysisRun_->progress();
    if (p.finished) {
        QString text = tr("Analysed %1 files").arg(p.done);
        if (p.failed)
            text += tr(" (%1 could not be read)").arg(p.failed);
        return text;
    }
    return tr("Analysing sounds: %1 of %2%3").arg(p.done).arg(p.total).arg(p.paused ? tr(" (paused)") : QString());
}

void BrowserDelegate::analysisTick() {
    if (!analysisRun_)
        return;
    const AnalysisProgress p = analysisRun_->progress();
    analysisLabel_->setText(analysisStatus());
    analysisBar_->setRange(0, int(std::max<size_t>(1, p.total)));
    analysisBar_->setValue(int(p.done));
    if (!p.finished)
        return;
    analysisTimer_->stop();
    std::string error;
    if (!analysisRun_->wait(&error))
        Prompter::shared().critical(kAppName, tr("The analysis index could not be written: %1")
                                                  .arg(QString::fromStdString(error)));
    srkTrace(QStringLiteral("analysis finished: ") + analysisStatus());
    analysisBar_->hide();
    analysisPauseButton_->hide();
    pauseAnalysisAction_->setEnabled(false);
    // The Seeker's filter terms see the new facts at once.
    if (currentTabShowing() == 1 && seeker_->_seekerCacheContents)
        seeker_->seekerFilter();
    emit analysisFinished();
}

void BrowserDelegate::findSimilar(QObject *) {
    const QString file = filename();
    if (file.isEmpty()) {
        Prompter::shared().informational(kAppName, tr("Select a sound first: \u201cFind Similar\u201d lists the sounds "
                                                      "nearest to the selected one."));
        return;
    }
    if (seeker_->isBusy()) {
        Prompter::shared().informational(kAppName, tr("The Seeker is scanning. Stop the scan or wait for it, then "
                                                      "choose \u201cFind Similar\u201d again."));
        return;
    }
    const std::string native = SrkUtils::nativePath(file);
    const QString name = QFileInfo(file).fileName();
    AnalysisStore store;
    std::string error;
    struct stat st;
    if (!store.open(storeFile(dataFolder()), &error) || !srk::statPath(native, &st)) {
        Prompter::shared().critical(kAppName, tr("\u201c%1\u201d cannot be compared: %2")
                                                  .arg(name, QString::fromStdString(error.empty() ? std::strerror(errno) : error)));
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const std::string key = indexKey(native);
    const FileStamp stamp{int64_t(st.st_size), int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                          uint64_t(st.st_dev), uint64_t(st.st_ino)};
    std::optional<StoredSound> row;
    if (store.isCurrent(key, stamp))
        row = store.find(key);
    if (!row) {
        // Not yet analysed: measured now (one file, a moment).
        StoredSound fresh;
        fresh.path = key;
        fresh.stamp = stamp;
        fresh.analysed = describeSound(native, &fresh.sound, &fresh.error);
        std::vector<StoredSound> rows{fresh};
        if (store.put(rows, &error))
            row = rows.front();
    }
    QStringList similar;
    if (row && row->analysed && !row->sound.silent) {
        if (!neighbours_)
            neighbours_ = std::make_unique<NeighbourIndex>(neighbourFile(dataFolder()));
        neighbours_->sync(store, &error);
        std::vector<std::string> gone;
        for (const Neighbour &n : neighbours_->nearest(row->sound.timbre, kSimilarCount, row->id)) {
            const std::optional<StoredSound> hit = store.findId(n.id);
            struct stat hs;
            if (!hit)
                continue;
            if (!srk::statPath(hit->path, &hs)) {
                gone.push_back(hit->path);
                continue;
            }
            similar.append(SrkUtils::pathFromNative(hit->path.c_str()));
        }
        if (!gone.empty())
            store.remove(gone);
    }
    QApplication::restoreOverrideCursor();
    if (!row || !row->analysed || row->sound.silent) {
        const QString reason = !row ? QString::fromStdString(error)
                               : row->sound.silent ? tr("it is silent")
                                                   : QString::fromStdString(row->error);
        Prompter::shared().critical(kAppName, tr("\u201c%1\u201d cannot be compared: %2").arg(name, reason));
        return;
    }
    if (similar.isEmpty()) {
        Prompter::shared().informational(
            kAppName, tr("No other sounds are analysed yet. Choose \u201cAnalyze Sounds\u201d in the Seeker menu "
                         "for a folder of samples first."));
        return;
    }
    // The list replaces the Seeker's; the tab keeps it when it is shown.
    seeker_->showFoundList(QStringLiteral(""), similar, tr("Sounds like \u201c%1\u201d, nearest first").arg(name));
    if (currentTabShowing() != 1)
        _tabView->setCurrentIndex(_tabView->count() - 1);
    seekerTableModel_->reloadData();
    srkTrace(QStringLiteral("similar: %1 files like %2").arg(similar.size()).arg(file));
}

void BrowserDelegate::indexFollowsFile(const QString &oldPath, const QString &newPath) {
    // Only an index that exists is kept in step; none is made for it.
    const std::string file = storeFile(dataFolder());
    struct stat st;
    if (!srk::statPath(file, &st))
        return;
    AnalysisStore store;
    if (!store.open(file))
        return;
    const std::string from = indexKey(SrkUtils::nativePath(oldPath));
    if (newPath.isEmpty())
        store.remove({from});
    else
        store.rename(from, indexKey(SrkUtils::nativePath(newPath)));
}
