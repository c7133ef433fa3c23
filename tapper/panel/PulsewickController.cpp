#include "PulsewickController.h"

#include "BPMApp.h"
#include "BPMButton.h"
#include "DesktopPalette.h"
#include "InertButton.h"
#include "LumoiTunesInspector.h"
#include "PlayerFollower.h"
#include "PulsewickSettings.h"
#include "SettingsWindow.h"
#include "SrkProgramInfo.h"
#include "TempoStore.h"
#include "Trace.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTextStream>
#include <QThread>

namespace {
constexpr int kPanelWidth = 210;
// A reading greyer than this (few taps, or irregular ones) is stored only when the user agrees.
constexpr double kUncertainGrey = 0.5;

// A fixed size, as tall as what the panel shows at its width: it cannot be maximised, and no
// empty line stays when a notice goes.
void fitPanel(QWidget *panel) {
    QLayout *layout = panel->layout();
    layout->activate();
    const int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(kPanelWidth)
                                                   : layout->totalSizeHint().height();
    panel->setFixedSize(kPanelWidth, height);
}
}  // namespace

PulsewickController::PulsewickController(BPMApp *app, QDBusConnection bus, QObject *parent)
    : QObject(parent), app_(app), bus_(std::move(bus)), BPMFloater(new LumoiTunesInspector),
      beatButton(new BPMButton(BPMFloater)), beatButtonL(new InertButton(BPMFloater)),
      beatButtonR(new InertButton(BPMFloater)), beatField(new QLabel(BPMFloater)), notice_(new QLabel(BPMFloater)),
      store_(new QPushButton(tr("Store"), BPMFloater)), engine_(this) {
    auto *grid = new QGridLayout(BPMFloater);
    grid->setContentsMargins(10, 10, 10, 10);
    grid->addWidget(beatButtonL, 0, 0, Qt::AlignLeft);
    grid->addWidget(beatField, 0, 1, Qt::AlignCenter);
    grid->addWidget(beatButtonR, 0, 2, Qt::AlignRight);
    grid->addWidget(beatButton, 1, 0, 1, 3);
    grid->addWidget(store_, 2, 0, 1, 3);
    grid->addWidget(notice_, 3, 0, 1, 3);
    QFont big = beatField->font();
    big.setPointSizeF(big.pointSizeF() * 2.4);
    big.setBold(true);
    beatField->setFont(big);
    beatField->setMinimumWidth(90);
    beatField->setAlignment(Qt::AlignCenter);
    store_->setFocusPolicy(Qt::NoFocus);
    store_->setToolTip(tr("Write the tempo into the playing track (once you have tapped)"));
    store_->setEnabled(false);  // nothing measured yet: the start value is not a tempo
    // The panel never becomes the active window: its tooltips show all the same.
    BPMFloater->setAttribute(Qt::WA_AlwaysShowToolTips);
    // One line: a taller tip would cover the Store button below the pad.
    beatButton->setToolTip(tr("Click on the beat to tap. Keys tap too, once you have Ctrl-clicked or Alt-clicked "
                              "the panel."));
    notice_->setWordWrap(true);
    // The notice may hold a link to the settings; nothing else in it reacts to the mouse.
    notice_->setTextFormat(Qt::RichText);
    notice_->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    connect(notice_, &QLabel::linkActivated, this, &PulsewickController::openSettings);
    auto *settingsAction = new QAction(tr("Settings\u2026"), BPMFloater);
    connect(settingsAction, &QAction::triggered, this, &PulsewickController::openSettings);
    BPMFloater->addAction(settingsAction);
    auto *aboutAction = new QAction(tr("About Pulsewick"), BPMFloater);
    connect(aboutAction, &QAction::triggered, this, [this] {
        QMessageBox::about(BPMFloater, tr("About Pulsewick"),
                           tr("Pulsewick %1\n\nTap a tempo over the music player and store it in the playing track.\n\n%2")
                               .arg(QStringLiteral(SRK_VERSION), QString::fromUtf8(SrkProgram::kLicenceLine)));
    });
    BPMFloater->addAction(aboutAction);
    auto *quitAction = new QAction(tr("Quit Pulsewick"), BPMFloater);
    connect(quitAction, &QAction::triggered, this, &PulsewickController::windowShouldClose);
    BPMFloater->addAction(quitAction);
    BPMFloater->setContextMenuPolicy(Qt::ActionsContextMenu);
    notice_->hide();
    fitPanel(BPMFloater);
    storeNoticeTimer_.setSingleShot(true);
    storeNoticeTimer_.setInterval(6000);
    connect(&storeNoticeTimer_, &QTimer::timeout, this, [this] {
        storeNotice_.clear();
        refreshNotice();
    });
    playerInFront_.setSingleShot(true);
    playerInFront_.setInterval(2500);
    connect(&playerInFront_, &QTimer::timeout, this, &PulsewickController::checkPlayerInFront);

    connect(beatButton, &BPMButton::tapped, this, &PulsewickController::tap);
    connect(store_, &QPushButton::clicked, this, &PulsewickController::setCurrentTrackBPM);
    connect(BPMFloater, &LumoiTunesInspector::shouldClose, this, &PulsewickController::windowShouldClose);
    connect(BPMFloater, &LumoiTunesInspector::didBecomeKey, this, &PulsewickController::windowDidBecomeKey);
    // Minimised or maximised by the window manager all the same: shown again as it was, or
    // withdrawn until the player is in front.
    connect(BPMFloater, &LumoiTunesInspector::windowStateLost, this, &PulsewickController::updateVisibility,
            Qt::QueuedConnection);
    askUncertain_ = [this](int bpm) {
        return QMessageBox::question(BPMFloater, tr("Pulsewick"),
                                     tr("%1 BPM is an uncertain reading: few taps, or irregular ones. "
                                        "Store it anyway?").arg(bpm),
                                     QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    };
    app_->setPanel(BPMFloater);
    app_->setTapHandler([this](quint32 ms) { tap(ms); });
}

PulsewickController::~PulsewickController() {
    if (storeThread_)
        storeThread_->wait();
    delete settings_;
    delete BPMFloater;
}

bool PulsewickController::isWaylandSession() {
    return qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

void PulsewickController::awakeFromNib() {
    engine_.awakeFromNib();
    showReadout(engine_.readout(), engine_.colour());
    const bool wayland = isWaylandSession();
    if (wayland)
        QTextStream(stderr) << "Pulsewick: in a Wayland session the active window cannot be followed; "
                               "the panel stays shown and takes taps all the time."
                            << Qt::endl;
    followPlayer();
    if (!wayland && !follower_->followsWindows())
        QTextStream(stderr) << "Pulsewick: without an X display the active window cannot be followed; "
                               "the panel stays shown and takes taps all the time."
                            << Qt::endl;

    // The saved frame's place (its size follows what the panel shows now), else the top
    // right corner of the screen.
    const QByteArray frame = PulsewickSettings::frame();
    if (frame.isEmpty() || !BPMFloater->restoreGeometry(frame)) {
        if (QScreen *screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            BPMFloater->move(area.right() - BPMFloater->width() - 40, area.top() + 60);
        }
    }
    refreshNotice();
}

// Follows the player the settings name (again, after they changed).
void PulsewickController::followPlayer() {
    if (follower_) {
        follower_->disconnect(this);
        follower_->deleteLater();
    }
    follower_ = new PlayerFollower(bus_, PulsewickSettings::musicPlayer(), PulsewickSettings::musicPlayerDesktopEntry(), this);
    connect(follower_, &PlayerFollower::activeChanged, this, &PulsewickController::appChanged);
    connect(follower_, &PlayerFollower::noticeChanged, this, &PulsewickController::showNotice);
    connect(follower_, &PlayerFollower::playerFollowed, this,
            [](const QString &name) { Trace::line(QStringLiteral("following %1").arg(name)); });
    connect(follower_, &PlayerFollower::playerTerminated, this, [this] {
        Trace::line(QStringLiteral("player quit"));
        applicationWillTerminate();
        app_->quit();
    });
    follower_->start(!isWaylandSession());
    showNotice(follower_->notice());
    if (follower_->active() != engine_.active())
        appChanged(follower_->active());
}

void PulsewickController::openSettings() {
    if (!settings_) {
        settings_ = new SettingsWindow(bus_);
        connect(settings_, &SettingsWindow::playerChosen, this, [this] {
            followPlayer();
            follower_->launch();
            cameToFront_ = engine_.active();
            playerInFront_.start();
        });
    }
    settings_->present();
}

void PulsewickController::applicationDidFinishLaunching() {
    updateVisibility();
    follower_->launch();
    cameToFront_ = engine_.active();
    playerInFront_.start();
    Trace::line(QStringLiteral("ready"));
}

void PulsewickController::applicationShouldHandleReopen() {
    Trace::line(QStringLiteral("reopen"));
    follower_->launch();
    cameToFront_ = engine_.active();
    playerInFront_.start();
    updateVisibility();
}

// The player was asked to come to the front; when its window is still not active (it
// cannot raise itself, or the window manager keeps the focus where it is), the panel shows
// and says how to go on.
void PulsewickController::checkPlayerInFront() {
    if (engine_.active() || cameToFront_ || !follower_->followsWindows() || follower_->player().isEmpty() ||
        !follower_->notice().isEmpty())
        return;
    switchNotice_ = QStringLiteral("Switch to the music player's window to tap along: "
                                   "the panel follows it.");
    Trace::line(QStringLiteral("player not in front"));
    refreshNotice();
}

void PulsewickController::applicationWillTerminate() {
    if (storeThread_)
        storeThread_->wait();  // a track being written is finished first
    if (frameSaved_)
        return;
    PulsewickSettings::setFrame(BPMFloater->saveGeometry());
    frameSaved_ = true;
}

void PulsewickController::windowShouldClose() {
    applicationWillTerminate();
    app_->quit();
}

void PulsewickController::windowDidBecomeKey() {
    if (BPMFloater->keyMode())
        beatButton->setFocus();
}

void PulsewickController::appChanged(bool playerActive) {
    Trace::line(QStringLiteral("active %1").arg(playerActive ? 1 : 0));
    engine_.setActive(playerActive);
    cameToFront_ = cameToFront_ || playerActive;
    if (playerActive && !switchNotice_.isEmpty()) {
        switchNotice_.clear();
        refreshNotice();
    }
    updateVisibility();
    if (playerActive && BPMFloater->isVisible())
        keepAbove();  // over the player's window, which has just been raised
}

void PulsewickController::updateVisibility() {
    // The panel is the player's satellite; it also shows when it has something to say.
    const bool show = engine_.active() || notice_->isVisibleTo(BPMFloater);
    const bool lost = BPMFloater->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen);
    if (lost) {
        // Withdrawn, and mapped again once the window manager has seen it go: it then shows
        // it in its normal state (mapped again at once, it may keep it as minimised).
        BPMFloater->hide();
        BPMFloater->setWindowState(Qt::WindowNoState);
        Trace::line(QStringLiteral("panel restored"));
        QTimer::singleShot(250, this, &PulsewickController::updateVisibility);
        return;
    }
    if (show && !BPMFloater->isVisible()) {
        BPMFloater->show();
        keepAbove();
        if (Trace::enabled()) {
            // Positions inside the panel, for scripts that click on it.
            const QPoint pad = beatButton->mapTo(BPMFloater, beatButton->rect().center());
            const QPoint store = store_->mapTo(BPMFloater, store_->rect().center());
            const QPoint light = beatButtonL->mapTo(BPMFloater, beatButtonL->rect().center());
            Trace::line(QStringLiteral("shown pad=%1,%2 store=%3,%4 light=%5,%6")
                      .arg(pad.x()).arg(pad.y()).arg(store.x()).arg(store.y()).arg(light.x()).arg(light.y()));
        }
    } else if (!show && BPMFloater->isVisible()) {
        BPMFloater->hide();
    }
}

// Kept above other windows whenever it shows: the window manager may have dropped the state
// while the panel was minimised or withdrawn, and the player's window, once clicked, is
// raised by it above windows that are not.
void PulsewickController::keepAbove() {
    BPMFloater->raise();
    // Once the window manager has mapped it, the state is asked for again: the toolkit does not
    // ask for a state it believes the window has.
    QTimer::singleShot(150, this, [this] {
        if (!BPMFloater->isVisible() || !follower_)
            return;
        follower_->keepAbove(uint32_t(BPMFloater->winId()));
        BPMFloater->raise();
    });
}

void PulsewickController::showNotice(const QString &notice) {
    if (notice == followerNotice_)
        return;
    followerNotice_ = notice;
    if (!notice.isEmpty())
        QTextStream(stderr) << "Pulsewick: " << notice << " (settings: " << PulsewickSettings::fileName() << ")"
                            << Qt::endl;
    refreshNotice();
}

void PulsewickController::refreshNotice() {
    const QString text = !storeNotice_.isEmpty() ? storeNotice_ : !followerNotice_.isEmpty() ? followerNotice_ : switchNotice_;
    // Notices that send the user to the settings carry the way there.
    QString html = text.toHtmlEscaped();
    if (text.contains(QLatin1String("settings")))
        html += QStringLiteral(" <a href=\"settings\">Open settings</a>");
    if (html != notice_->text() || notice_->isVisibleTo(BPMFloater) == text.isEmpty()) {
        notice_->setText(html);
        notice_->setVisible(!text.isEmpty());
        fitPanel(BPMFloater);
        if (!text.isEmpty())
            Trace::line(QStringLiteral("notice %1").arg(text));
    }
    updateVisibility();
}

void PulsewickController::tap(quint32 serverMs) {
    if (!engine_.active())
        return;
    const double at = eventClock_.eventSeconds(serverMs);
    engine_.beat(at);
    if (engine_.validBeats() > 0 && !hasReading_) {
        hasReading_ = true;
        updateStoreButton();
    }
    Trace::line(QStringLiteral("readout %1 valid %2 at %3").arg(engine_.readout()).arg(engine_.validBeats()).arg(at, 0, 'f', 3));
}

void PulsewickController::updateStoreButton() { store_->setEnabled(hasReading_ && !storeThread_); }

void PulsewickController::setCurrentTrackBPM() {
    if (storeThread_ || !hasReading_)
        return;  // one track is written at a time, and only a measured tempo
    const int bpm = beatField->text().toInt();  // the whole number shown
    if (engine_.greyFraction() > kUncertainGrey) {
        Trace::line(QStringLiteral("asking about an uncertain reading %1").arg(bpm));
        if (!askUncertain_ || !askUncertain_(bpm)) {
            Trace::line(QStringLiteral("uncertain reading not stored"));
            return;
        }
    }
    const TempoStore::Outcome located = TempoStore::locate(bus_, follower_->player());
    if (located.result != TempoStore::Result::Located) {
        finishStore(located, bpm);
        return;
    }
    // The track is copied and checked on a thread of its own: the panel and the beat keep
    // time meanwhile, however big the file.
    store_->setEnabled(false);
    Trace::line(QStringLiteral("storing %1").arg(located.path));

    storeThread_ = QThread::create([this, located, bpm] {
        TempoStore::Outcome out = located;
        TempoStore::write(&out, bpm);
        QMetaObject::invokeMethod(this, [this, out, bpm] { finishStore(out, bpm); }, Qt::QueuedConnection);
    });
    connect(storeThread_, &QThread::finished, storeThread_, &QObject::deleteLater);
    storeThread_->start(QThread::LowPriority);
    // A Store that takes a while says so.
    QTimer::singleShot(300, this, [this, thread = storeThread_, located, bpm] {
        if (storeThread_ != thread)
            return;
        storeNoticeTimer_.stop();
        storeNotice_ = TempoStore::notice(located, bpm);
        refreshNotice();
    });
}

void PulsewickController::finishStore(const TempoStore::Outcome &out, int bpm) {
    storeThread_ = nullptr;  // its QThread deletes itself when it has finished
    updateStoreButton();
    storeNotice_ = TempoStore::notice(out, bpm);
    storeNoticeTimer_.start();
    refreshNotice();
    switch (out.result) {
    case TempoStore::Result::Written:
        Trace::line(QStringLiteral("stored %1 %2").arg(bpm).arg(out.path));
        break;
    case TempoStore::Result::Stopped:
        Trace::line(QStringLiteral("player stopped, nothing stored"));
        break;
    case TempoStore::Result::Failed:
        QTextStream(stderr) << TempoStore::failureLine(out.reason) << Qt::endl;
        QApplication::beep();
        break;
    case TempoStore::Result::Located:
        break;
    }
}

void PulsewickController::setPadState(bool on) { beatButton->setLit(on); }

void PulsewickController::setLightStates(bool left, bool right) {
    beatButtonL->setChecked(left);
    beatButtonR->setChecked(right);
}

void PulsewickController::showReadout(int bpm, BeatColour colour) {
    beatField->setText(QString::number(bpm));
    QPalette pal = beatField->palette();
    QColor shown = QColor::fromRgbF(float(colour.red), float(colour.green), float(colour.blue));
    if (desktop_palette::isDark(pal)) {
        // The readout runs from black to blue, greyed while unsure; on a dark panel black
        // reads as light grey and blue as a light blue, greyed the same way.
        const double grey = std::clamp(2 * colour.red, 0.0, 1.0);
        const double blue = grey < 1 ? std::clamp((colour.blue - grey * 0.5) / (1 - grey), 0.0, 1.0) : 0.0;
        const auto channel = [&](double plain, double blued) {
            return float((1 - grey) * (plain + (blued - plain) * blue) + grey * 0.5);
        };
        shown = QColor::fromRgbF(channel(0.9, 0.45), channel(0.9, 0.62), channel(0.9, 1.0));
    }
    pal.setColor(QPalette::WindowText, shown);
    beatField->setPalette(pal);
}

void PulsewickController::redrawNow() {
    if (BPMFloater->isVisible())
        BPMFloater->repaint();
}
