#include "PulsewickController.h"

#include "BPMApp.h"
#include "BPMButton.h"
#include "InertButton.h"
#include "LumoiTunesInspector.h"
#include "PlayerFollower.h"
#include "PulsewickSettings.h"
#include "TempoStore.h"
#include "Trace.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTextStream>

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
    store_->setToolTip(tr("Write the tempo into the playing track"));
    notice_->setWordWrap(true);
    BPMFloater->setFixedWidth(210);
    notice_->hide();

    connect(beatButton, &BPMButton::tapped, this, &PulsewickController::tap);
    connect(store_, &QPushButton::clicked, this, &PulsewickController::setCurrentTrackBPM);
    connect(BPMFloater, &LumoiTunesInspector::shouldClose, this, &PulsewickController::windowShouldClose);
    connect(BPMFloater, &LumoiTunesInspector::didBecomeKey, this, &PulsewickController::windowDidBecomeKey);
    app_->setPanel(BPMFloater);
    app_->setTapHandler([this](quint32 ms) { tap(ms); });
}

PulsewickController::~PulsewickController() { delete BPMFloater; }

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
    follower_->start(!wayland);
    if (!wayland && !follower_->followsWindows())
        QTextStream(stderr) << "Pulsewick: without an X display the active window cannot be followed; "
                               "the panel stays shown and takes taps all the time."
                            << Qt::endl;
    showNotice(follower_->notice());

    // The saved frame's place (its size follows what the panel shows now), else the top
    // right corner of the screen.
    const QByteArray frame = PulsewickSettings::frame();
    if (!frame.isEmpty() && BPMFloater->restoreGeometry(frame)) {
        BPMFloater->adjustSize();
    } else {
        if (QScreen *screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            BPMFloater->move(area.right() - BPMFloater->width() - 40, area.top() + 60);
        }
    }
}

void PulsewickController::applicationDidFinishLaunching() {
    updateVisibility();
    follower_->launch();
    Trace::line(QStringLiteral("ready"));
}

void PulsewickController::applicationShouldHandleReopen() {
    Trace::line(QStringLiteral("reopen"));
    follower_->launch();
}

void PulsewickController::applicationWillTerminate() {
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
    updateVisibility();
}

void PulsewickController::updateVisibility() {
    // The panel is the player's satellite; it also shows when it has something to say.
    const bool show = engine_.active() || notice_->isVisibleTo(BPMFloater);
    if (show && !BPMFloater->isVisible()) {
        BPMFloater->show();
        BPMFloater->raise();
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

void PulsewickController::showNotice(const QString &notice) {
    if (notice == notice_->text())
        return;
    notice_->setText(notice);
    notice_->setVisible(!notice.isEmpty());
    if (!notice.isEmpty())
        QTextStream(stderr) << "Pulsewick: " << notice << " (settings: " << PulsewickSettings::fileName() << ")"
                            << Qt::endl;
    BPMFloater->adjustSize();
    updateVisibility();
}

void PulsewickController::tap(quint32 serverMs) {
    if (!engine_.active())
        return;
    const double at = eventClock_.eventSeconds(serverMs);
    engine_.beat(at);
    Trace::line(QStringLiteral("readout %1 valid %2 at %3").arg(engine_.readout()).arg(engine_.validBeats()).arg(at, 0, 'f', 3));
}

void PulsewickController::setCurrentTrackBPM() {
    const int bpm = beatField->text().toInt();  // the whole number shown
    const TempoStore::Outcome out = TempoStore::store(bus_, follower_->player(), bpm);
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
    pal.setColor(QPalette::WindowText, QColor::fromRgbF(float(colour.red), float(colour.green), float(colour.blue)));
    beatField->setPalette(pal);
}

void PulsewickController::redrawNow() {
    if (BPMFloater->isVisible())
        BPMFloater->repaint();
}
