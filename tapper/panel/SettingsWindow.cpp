#include "SettingsWindow.h"

#include "PulsewickSettings.h"
#include "Trace.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

SettingsWindow::SettingsWindow(QDBusConnection bus, QWidget *parent)
    : QDialog(parent), bus_(std::move(bus)), players_(new QComboBox(this)) {
    // Above the floating panel, which stays above ordinary windows.
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setWindowTitle(QStringLiteral("Pulsewick Settings"));
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(QStringLiteral("Music player to follow:"), this);
    label->setBuddy(players_);
    layout->addWidget(label);
    layout->addWidget(players_);
    auto *hint = new QLabel(QStringLiteral("The panel shows while this player's window is active, and Store "
                                           "writes the tempo into the track it plays. An installed player "
                                           "is started with Pulsewick."),
                            this);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &SettingsWindow::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SettingsWindow::reject);
    layout->addWidget(buttons);
    setMinimumWidth(380);
}

void SettingsWindow::present() {
    choices_ = PlayerChoices::list(PlayerChoices::running(bus_), PlayerChoices::installed());
    const QString player = PulsewickSettings::musicPlayer();
    const QString entry = PulsewickSettings::musicPlayerDesktopEntry();
    players_->clear();
    int current = 0;
    for (int i = 0; i < choices_.size(); ++i) {
        players_->addItem(choices_[i].label);
        if (choices_[i].player == player && (choices_[i].desktopEntry == entry || entry.isEmpty()))
            current = i;
    }
    // A saved choice that is neither running nor installed stays choosable as it is.
    if (current == 0 && !(player.isEmpty() && entry.isEmpty())) {
        choices_.append({QStringLiteral("%1 (saved)").arg(player.isEmpty() ? entry : player), player, entry});
        players_->addItem(choices_.last().label);
        current = int(choices_.size()) - 1;
    }
    players_->setCurrentIndex(current);
    show();
    raise();
    activateWindow();
    Trace::line(QStringLiteral("settings shown with %1 choices").arg(choices_.size()));
}

PlayerChoices::Choice SettingsWindow::selected() const {
    const int i = players_->currentIndex();
    return i >= 0 && i < choices_.size() ? choices_[i] : PlayerChoices::Choice{};
}

void SettingsWindow::accept() {
    const PlayerChoices::Choice choice = selected();
    PulsewickSettings::setMusicPlayer(choice.player, choice.desktopEntry);
    Trace::line(QStringLiteral("settings player=%1 entry=%2").arg(choice.player, choice.desktopEntry));
    QDialog::accept();
    emit playerChosen();
}
