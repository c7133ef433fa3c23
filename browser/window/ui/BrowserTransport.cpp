// The audition transport of the main window: load and start the current file, play, stop,
// loop, play-all, speed and volume, the interface sounds and the spinning disc.
#include "BrowserDelegate.h"

#include <QPainter>
#include <QPainterPath>

#include "SrkUtils.h"

#include "EndOfSoundSignal.h"
#include "FileWell.h"
#include "SpeedSlider.h"
#include "SrkTrace.h"
#include "WaveformView.h"

#include <QAction>
#include "ColumnBrowser.h"
#include <QListView>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTableView>
#include <QThread>
#include <QTimer>

namespace {
}  // namespace

void BrowserDelegate::clickIt(QObject *, bool fromAutopilot) {
    // The previous sound is stopped here but released only once the new one has started:
    // closing its output takes tens of milliseconds on some host APIs (JACK), which the click
    // must not wait for.
    std::shared_ptr<AudioKit> previous;
    if (_sound) {
        if (inPlayAllMode && !fromAutopilot)
            stopPlayAll();
        play(false);
        previous = std::move(_sound);
        QTimer::singleShot(0, this, [previous] {});
    }
    const QString file = fileWell->file();
    if (file.isEmpty() || !AudioKit::canPlayFile(SrkUtils::nativePath(file), false)) {
        if (_waveform)
            _waveform->setFile(QString());
        enableButtons(false);
        updateMenuEnabling();
        return;
    }
    enableButtons(true);
    if (fromAutopilot)
        pushFileOnAutopilotHistory(file);
    _sound = soundFactory_(SrkUtils::nativePath(file));
    if (_sound) {
        _sound->setDelegate(this);
        _sound->setPlaybackSpeed(_playbackSpeed);
        _sound->setVolume(_volume / 100.0);
    }
    // The sound starts first: its player reads the file's first block here, on this thread,
    // before the output starts. The overview, the file facts and the tempo detection read the
    // whole file on threads of their own; started before, they would compete with that first
    // read (and with the device's opening) for the disk and both cores, and a long, streamed
    // file would start later than a short one held in memory.
    play(true);
    if (_waveform && _waveform->file() != file) {
        _waveform->setFile(file);
        // A new file clears the view's message: one that cannot be played says so again.
        if (_sound && !_sound->isPlaying() && lastPlayFailed_)
            _waveform->showMessage(tr("This file cannot be played"));
    }
    showStats(file);
    detectTempoOf(file);
    updateMenuEnabling();
}

void BrowserDelegate::playFromFrame(int64_t frame) {
    if (!_sound)
        return;
    // The sound restarts on a new player that starts at the frame; the loop flag, the speed
    // and the volume are the instance's own and carry over.
    play(false);
    _sound->setStartFrame(frame);
    play(true);
    srkTrace(QStringLiteral("play from frame %1").arg(frame));
}

void BrowserDelegate::play(bool start) {
    if (start) {
        // A file listed by its name that cannot be opened for playback (text named .wav, a
        // format the player does not take) stops at once and says so; play-all moves on
        // from a sound that does not play.
        lastPlayFailed_ = _sound && _sound->play(loopPlayFlag) && !_sound->isPlaying();
        if (lastPlayFailed_) {
            showStoppedState();
            if (_waveform)
                _waveform->showMessage(tr("This file cannot be played"));
            srkTrace(QStringLiteral("cannot play %1").arg(filename()));
            return;
        }
        _stopButton->setShortcut(QKeySequence(Qt::Key_Space));
        _playButton->setShortcut(QKeySequence());
        _playButton->setChecked(true);
        startVinyl(true);
        if (_waveform)
            _waveform->setFollowing(true);
        srkTrace(QStringLiteral("play %1").arg(_sound ? filename() : QStringLiteral("(nothing)")));
        emit playbackStateChanged(true);
    } else {
        _stopButton->setShortcut(QKeySequence());
        _playButton->setShortcut(QKeySequence(Qt::Key_Space));
        _playButton->setChecked(false);
        stopVinyl();
        if (_sound)
            _sound->stop();
        if (_waveform)
            _waveform->setFollowing(false);
        srkTrace(QStringLiteral("stop"));
        emit playbackStateChanged(false);
    }
}

void BrowserDelegate::playButton(QObject *) { play(true); }

void BrowserDelegate::stopButton(QObject *) {
    stopPlayAll();
    play(false);
}

void BrowserDelegate::loopPlay(QObject *) {
    loopPlayFlag = _loopPlayButton->isChecked();
    if (_sound)
        _sound->setLooping(loopPlayFlag);
}

void BrowserDelegate::playAllButton(QObject *) {
    const bool wanted = _playAllButton->isChecked();
    stopPlayAll();
    if (currentTabShowing() == 0) {
        // The selected row of the last visible column (-1 when a folder is selected, since
        // its column has no selection yet).
        QListView *last = browser->columnView(browser->columnCount() - 1);
        const QModelIndexList sel = last ? last->selectionModel()->selectedIndexes() : QModelIndexList();
        autopilot_.playAllCounter = sel.isEmpty() ? -1 : sel.first().row();
    } else {
        const QModelIndex current = _seeker ? _seeker->currentIndex() : QModelIndex();
        autopilot_.playAllCounter = current.isValid() ? current.row() : -1;
    }
    play(false);
    inPlayAllMode = wanted;
    _playAllButton->setChecked(wanted);
    if (inPlayAllMode) {
        loopPlayFlag = false;
        _loopPlayButton->setChecked(false);
        _autoTimer = new QTimer(this);
        _autoTimer->setInterval(1000);
        connect(_autoTimer, &QTimer::timeout, this, [this] { _timerAutoAction(_autoTimer); });
        _autoTimer->start();
    }
}

void BrowserDelegate::stopPlayAll() {
    if (!inPlayAllMode)
        return;
    autopilot_.clearAutopilotHistory();
    inPlayAllMode = false;
    _playAllButton->setChecked(false);
    if (_autoTimer) {
        _autoTimer->stop();
        _autoTimer->deleteLater();
        _autoTimer = nullptr;
    }
}

void BrowserDelegate::soundDidFinishPlaying() {
    if (QThread::currentThread() == thread())
        showStoppedState();
    else
        endOfSound_->raise();
}

void BrowserDelegate::soundWasCutOff(const std::string &reason) {
    // Told on the main thread, from inside the device upkeep or a play: the status line
    // is written once that is over.
    QMetaObject::invokeMethod(
        this, [this, text = QString::fromStdString(reason)] { showStatus(text); }, Qt::QueuedConnection);
    soundDidFinishPlaying();
}

void BrowserDelegate::showStoppedState() {
    stopVinyl();
    if (_waveform)
        _waveform->setFollowing(false);
    _stopButton->setShortcut(QKeySequence());
    _playButton->setShortcut(QKeySequence(Qt::Key_Space));
    _playButton->setChecked(false);
    srkTrace(QStringLiteral("finished"));
    emit playbackStateChanged(false);
}

void BrowserDelegate::speedSlider(QObject *) { setPlaybackSpeed(_speedSlider->doubleValue()); }

void BrowserDelegate::setPlaybackSpeed(double speed) {
    _playbackSpeed = speed;
    clickIt(this, false);
}

void BrowserDelegate::resetSpeedSlider(QObject *) {
    if (_speedSlider->doubleValue() == 1.0)
        return;
    if (_sound && _sound->isPlaying())
        spinup();
    setPlaybackSpeed(1.0);
    const QSignalBlocker block(_speedSlider);
    _speedSlider->setDoubleValue(1.0);
}

void BrowserDelegate::volumeSlider(QObject *) { setVolumeControl(double(_volumeSlider->value())); }

void BrowserDelegate::setVolumeControl(double volume) {
    _volume = volume;
    if (_sound)
        _sound->setVolume(volume / 100.0);
}

void BrowserDelegate::beep() {
    if (_beep) {
        _beep->stop();
        _beep->play(false);
    }
}

void BrowserDelegate::spinup() {
    if (!_spinup)
        return;
    _spinup->setVolume(0.6);
    _spinup->stop();
    if (_spinup->play(false))
        return;
    // Wait for the spin-up sound to end, but never longer than a few seconds in case the
    // sound never reports its end.
    QElapsedTimer waited;
    waited.start();
    while (_spinup->isPlaying() && waited.elapsed() < 5000)
        QThread::msleep(10);
    _spinup->stop();
}

void BrowserDelegate::initVinyl() {
    _endDiscSpinningThread = false;
    _discAnimationArray.clear();
    // The frames are drawn on a light grey; only the record itself is taken, on the window's
    // own colour, so that the disc sits on a dark window as well as on a light one.
    const QColor ground = _diskView ? _diskView->palette().color(QPalette::Window) : QColor(236, 236, 236);
    for (int i = 1; i <= 60; ++i) {
        const QPixmap frame(resourcePath(QStringLiteral("disc00%1.jpg").arg(i, 2, 10, QLatin1Char('0'))));
        if (frame.isNull())
            continue;
        QPixmap onWindow(frame.size());
        onWindow.fill(ground);
        QPainter p(&onWindow);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath record;
        const QRectF r = QRectF(frame.rect());
        record.addEllipse(r.center(), r.width() * 0.465, r.height() * 0.465);
        p.setClipPath(record);
        p.drawPixmap(0, 0, frame);
        p.end();
        _discAnimationArray.append(onWindow);
    }
    _discSpinning = false;
    _discSpinningFrame = 0;
    if (!_discAnimationArray.isEmpty() && _diskView)
        _diskView->setPixmap(_discAnimationArray.first());
}

void BrowserDelegate::startVinyl(bool) {
    _discSpinning = true;
    if (!discTimer_) {
        // The disc turns on the main thread, one frame every 0.03 s (about 33 frames/s).
        discTimer_ = new QTimer(this);
        discTimer_->setTimerType(Qt::PreciseTimer);
        discTimer_->setInterval(30);
        connect(discTimer_, &QTimer::timeout, this, &BrowserDelegate::discSpinAction);
        discTimer_->start();
    }
}

void BrowserDelegate::stopVinyl() { _discSpinning = false; }

void BrowserDelegate::discSpinAction() {
    if (_endDiscSpinningThread) {
        if (discTimer_)
            discTimer_->stop();
        return;
    }
    if (!_discSpinning || _discAnimationArray.isEmpty())
        return;
    if (_discSpinningFrame >= _discAnimationArray.size())
        _discSpinningFrame = 0;
    if (_diskView)
        _diskView->setPixmap(_discAnimationArray.at(_discSpinningFrame));
    _discSpinningFrame = (_discSpinningFrame + 1) % int(_discAnimationArray.size());
}
