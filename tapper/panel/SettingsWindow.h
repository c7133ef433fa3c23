#pragma once

#include "PlayerChoices.h"

#include <QDBusConnection>
#include <QDialog>

class QComboBox;

// Pulsewick's settings: the music player to follow (and to start), chosen from the players
// running now and the installed ones. OK saves the choice and reports it.
class SettingsWindow : public QDialog {
    Q_OBJECT
public:
    explicit SettingsWindow(QDBusConnection bus, QWidget *parent = nullptr);

    // Lists the players afresh, the saved choice selected, and shows the window in front.
    void present();
    // The choice selected now.
    PlayerChoices::Choice selected() const;
    // OK: saves the choice.
    void accept() override;

signals:
    void playerChosen();

private:
    QDBusConnection bus_;
    QComboBox *players_;
    QList<PlayerChoices::Choice> choices_;
};
