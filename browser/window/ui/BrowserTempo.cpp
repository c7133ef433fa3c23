// The information fields, the tempo, renaming and the sample-rate rewrite of the main window.
#include "BrowserDelegate.h"

#include "SrkUtils.h"

#include "BrowserModel.h"
#include "Defaults.h"
#include "DefaultsKeys.h"
#include "FileWell.h"
#include "InfoTexts.h"
#include "HeaderPatcher.h"
#include "NotificationCenter.h"
#include "Prompter.h"
#include "SpeedSlider.h"
#include "SrkTrace.h"
#include "FileAccess.h"
#include "TempoDetection.h"

#include <QApplication>
#include "ColumnBrowser.h"
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QPointer>
#include <QSlider>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <thread>

#include <sys/stat.h>

namespace {

// A detected tempo belongs to the file as it is now: one whose size or modification time
// changed (a rewritten sample rate, a replaced file) is detected again, as its overview is.
QString tempoKey(const QString &file) {
    struct stat st {};
    if (!srk::statPath(SrkUtils::nativePath(file), &st))
        return file;
    return QStringLiteral("%1\n%2\n%3.%4")
        .arg(file)
        .arg(qint64(st.st_size))
        .arg(qint64(st.st_mtim.tv_sec))
        .arg(qint64(st.st_mtim.tv_nsec), 9, 10, QLatin1Char('0'));
}

// The tempo detection reads and analyses the whole file: background work that leaves the
// cores to the sound starting at the same click (its device thread, the player's reader).
void yieldToPlayback() {
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 10);
}
}  // namespace

void BrowserDelegate::showStats(const QString &file) {
    // The facts are read on a thread of their own; the finished texts are handed to the main
    // thread. Several may run after quick selections: the last one to finish is shown.
    QPointer<BrowserDelegate> self(this);
    std::thread([self, file] {
        double sr = 0;
        uint32_t channels = 0, bits = 0, format = 0;
        int64_t bytes = 0;
        const std::string native = SrkUtils::nativePath(file);
        AudioKit::getAudioFileInfo(native, &sr, &channels, &bits, &format, &bytes);
        InfoTexts texts = infoTextsFor(sr, channels, bits, format, bytes);
        // FLAC, Ogg and the like have no container code of their own: their decoded facts.
        if (DecodedFileInfo decoded; format == 0 && AudioKit::getDecodedFileInfo(native, &decoded))
            texts = infoTextsForDecoded(decoded.sampleRate, decoded.channels, decoded.bits, decoded.frames,
                                        QString::fromStdString(decoded.container));
        QMetaObject::invokeMethod(
            qApp,
            [self, texts] {
                if (!self)
                    return;
                if (!texts.sampleRate.isEmpty()) {
                    self->_sampleRate->setText(texts.sampleRate);
                    self->_channels->setText(texts.channels);
                    self->_time->setText(texts.time);
                }
                self->_format->setText(texts.format);
                self->numberOfBeats();
                self->showComments(self.data());
                emit self->statsShown();
            },
            Qt::QueuedConnection);
    }).detach();
}

void BrowserDelegate::numberOfBeats(QObject *) {
    if (_sound) {
        const int beats = _numberOfBeats->currentText().trimmed().toInt();
        const bool keepDecimals = Defaults::boolForKey(RoundOffBPMKey);
        setBPMField(_sound->getBPM(beats, !keepDecimals));
    }
}

void BrowserDelegate::setBPMField(double tempo) {
    _BPM->setText(bpmFieldText(tempo, Defaults::boolForKey(RoundOffBPMKey)));
}

void BrowserDelegate::detectTempoOf(const QString &file) {
    detectedTempoFile_ = file;
    auto show = [this](const DetectedTempo &t) {
        _detectedTempo->setEnabled(t.bpm > 0.0);
        _detectedTempo->setText(t.bpm > 0.0 ? tr("Detected %1").arg(QString::asprintf("%.1f", t.bpm))
                                            : tr("No beat found"));
        const QPoint at = _detectedTempo->mapToGlobal(QPoint(0, 0));
        srkTrace(QStringLiteral("detected tempo %1 beats %2, shown at %3,%4 size %5x%6")
                     .arg(t.bpm, 0, 'f', 1)
                     .arg(t.beats)
                     .arg(at.x())
                     .arg(at.y())
                     .arg(_detectedTempo->width())
                     .arg(_detectedTempo->height()));
        emit detectedTempoShown();
    };
    const QString key = tempoKey(file);
    if (const auto it = detectedTempi_.constFind(key); it != detectedTempi_.constEnd()) {
        show(*it);
        return;
    }
    _detectedTempo->setEnabled(false);
    _detectedTempo->setText(tr("Detecting…"));
    // The analysis reads the whole file: a worker thread of its own, like the file facts.
    // Quick selections start several; only the current file's result is shown.
    QPointer<BrowserDelegate> self(this);
    std::thread([self, file, key, show] {
        yieldToPlayback();
        TempoEstimate tempo;
        detectTempo(SrkUtils::nativePath(file), &tempo);
        QMetaObject::invokeMethod(
            qApp,
            [self, file, key, tempo, show] {
                if (!self)
                    return;
                const DetectedTempo t{tempo.bpm, tempo.beats};
                self->detectedTempi_.insert(key, t);
                if (self->detectedTempoFile_ == file)
                    show(t);
            },
            Qt::QueuedConnection);
    }).detach();
}

void BrowserDelegate::takeDetectedTempo(QObject *) {
    const auto it = detectedTempi_.constFind(tempoKey(detectedTempoFile_));
    if (!_sound || it == detectedTempi_.constEnd() || !(it->bpm > 0.0))
        return;
    {
        // The beat count goes in without recomputing from it: for a loop both agree, and a
        // take that is no loop keeps the tempo that was heard.
        const QSignalBlocker block(_numberOfBeats);
        _numberOfBeats->setCurrentText(QString::number(it->beats));
    }
    const bool keepDecimals = Defaults::boolForKey(RoundOffBPMKey);
    setBPMField(keepDecimals ? it->bpm : std::round(it->bpm));
    srkTrace(QStringLiteral("took detected tempo %1 beats %2").arg(_BPM->text()).arg(it->beats));
}

void BrowserDelegate::renameWithBPM(QObject *) {
    if (!_sound)
        return;
    play(false);
    const QString oldPath = filename();
    renameFile(oldPath, pathRenamedWithBPM(oldPath, _BPM->text(), Defaults::boolForKey(PostFixBPMKey)));
}

void BrowserDelegate::rename(QObject *) {
    if (!_sound)
        return;
    _renameField->setText(QFileInfo(filename()).fileName());
    _renamePanel->show();
    _renamePanel->raise();
    _renamePanel->activateWindow();
    _renameField->selectAll();
}

void BrowserDelegate::renameOk(QObject *) {
    if (_sound && !_renameField->text().isEmpty()) {
        play(false);
        const QString oldPath = filename();
        const QString folder = oldPath.left(oldPath.lastIndexOf(QLatin1Char('/')));
        renameFile(oldPath, folder + QLatin1Char('/') + _renameField->text());
    }
    _renamePanel->hide();
}

void BrowserDelegate::renameCancel(QObject *) { _renamePanel->hide(); }

bool BrowserDelegate::renameFile(const QString &oldPath, const QString &newPath) {
    // Never replace another file: a taken name is a failed rename, as a file manager's move is.
    const QByteArray from = QFile::encodeName(oldPath), to = QFile::encodeName(newPath);
    const QFileInfo target(newPath);
    const bool taken = target.exists() || target.isSymLink();
    if (newPath.isEmpty() || taken || std::rename(from.constData(), to.constData()) != 0) {
        Prompter::shared().critical(kAppName, QStringLiteral("Rename failed."));
        return false;
    }
    const QString newName = target.fileName();
    indexFollowsFile(oldPath, newPath);
    if (currentTabShowing() == 0) {
        // The entry keeps its place in the listing with its new name until the folder is
        // listed again.
        const QModelIndex current = browser->selectedIndex();
        const int row = current.isValid() ? current.row() : -1;
        if (row >= 0 && row < folderModel_._browserCacheContents.size())
            folderModel_._browserCacheContents[row] = newName;
        if (_sound)
            _sound->replaceFilename(SrkUtils::nativePath(newPath));
        browserModel_->renameRow(current, newName);
        browser->refreshSelection();
        fileWell->setFile(newPath);
    } else {
        renameInSeeker(oldPath, newPath);
    }
    showStatus(tr("Renamed %1 to %2 (in %3)").arg(QFileInfo(oldPath).fileName(), newName,
                                                  SrkUtils::stripSlashIfNeeded(target.path())));
    beep();
    NotificationCenter::defaultCenter().post(kFavoritesDirectoryDidChange, this);
    return true;
}

void BrowserDelegate::writeNewSampleRate(QObject *) {
    if (!_sound)
        return;
    const QString file = filename();
    const QString name = QFileInfo(file).fileName();
    // The rate "Yes" writes comes from the Speed slider: the question names it, so that a
    // slider left at 1x is not mistaken for a change.
    const double speed = _speedSlider->doubleValue();
    double declared = 0.0;
    uint32_t channels = 0, bits = 0, format = 0;
    int64_t bytes = 0;
    AudioKit::getAudioFileInfo(SrkUtils::nativePath(file), &declared, &channels, &bits, &format, &bytes);
    const double rate = srk::header::newRateFor(declared, speed, false);
    const QString hz = QStringLiteral("%1 Hz");
    const QString yes = rate == declared
                            ? tr("At the Speed slider's 1x, Yes keeps %1.").arg(hz.arg(declared, 0, 'f', 0))
                            : tr("Yes writes %1 (now %2, the Speed slider at %3x).")
                                  .arg(hz.arg(rate, 0, 'f', 0), hz.arg(declared, 0, 'f', 0))
                                  .arg(speed, 0, 'g', 3);
    const Prompter::Choice choice = Prompter::shared().threeButton(
        kAppName,
        QStringLiteral("Are you sure you want to permanently change the sample rate (playback speed) of the file %1?")
                .arg(name) +
            QStringLiteral("\n\n") + yes + QLatin1Char(' ') + tr("Make 44100 writes 44100 Hz."),
        QStringLiteral("Yes"), QStringLiteral("Make 44100"), QStringLiteral("No"));
    if (choice == Prompter::Other)
        return;
    std::string reason;
    if (AudioKit::writeNewSampleRateHeaderInfo(SrkUtils::nativePath(file), speed, choice == Prompter::Alternate,
                                               &reason)) {
        // A header that does not add up is not a locked file: its own reason follows.
        QString message = QStringLiteral("Unable to write the file header.  Is the file locked?  Check permissions.");
        if (!reason.empty())
            message += QStringLiteral("\n\n") + QString::fromStdString(reason);
        Prompter::shared().informational(kAppName, message);
    } else {
        const double written = choice == Prompter::Alternate ? 44100.0 : rate;
        showStatus(written == declared ? tr("%1 already declares %2; nothing written").arg(name, hz.arg(declared, 0, 'f', 0))
                                       : tr("Wrote %1 into the header of %2 (was %3), in %4")
                                             .arg(hz.arg(written, 0, 'f', 0), name, hz.arg(declared, 0, 'f', 0),
                                                  QFileInfo(SrkUtils::stripSlashIfNeeded(file)).path()));
    }
    {
        const QSignalBlocker block(_speedSlider);
        _speedSlider->setDoubleValue(1.0);
    }
    setPlaybackSpeed(1.0);
}
