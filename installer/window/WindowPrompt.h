#pragma once
// Alerts and sheets of the installer as message boxes: a sheet is modal to the installer window,
// an alert to the application. The first button is the default (Return); Escape answers the
// last one ("Disagree", "Don't Replace", "Continue"), or the only one.
#include "Prompt.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class WindowPrompt : public Prompt {
public:
    void setWindow(QWidget *window) { window_ = window; }
    void show(const AlertRequest &alert, std::function<void(int button)> done) override;
    // The message box on screen, if any (tests answer it).
    QMessageBox *current() const { return current_; }

private:
    QPointer<QWidget> window_;
    QPointer<QMessageBox> current_;
};
