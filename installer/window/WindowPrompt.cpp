#include "WindowPrompt.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

void WindowPrompt::show(const AlertRequest &alert, std::function<void(int button)> done) {
    auto *box = new QMessageBox(alert.sheet ? window_.data() : nullptr);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(alert.sheet && window_ ? Qt::WindowModal : Qt::ApplicationModal);
    switch (alert.style) {
    case AlertRequest::Style::Informational: box->setIcon(QMessageBox::Information); break;
    case AlertRequest::Style::Warning: box->setIcon(QMessageBox::Warning); break;
    case AlertRequest::Style::Critical: box->setIcon(QMessageBox::Critical); break;
    }
    box->setWindowTitle(alert.title.isEmpty() && window_ ? window_->windowTitle() : alert.title);
    // Messages hold names, paths and script output: they are shown as plain text, never as markup.
    box->setTextFormat(Qt::PlainText);
    if (alert.sheet && !alert.title.isEmpty()) {
        box->setText(alert.title);
        if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
            QFont bold = label->font();
            bold.setBold(true);
            label->setFont(bold);
        }
        box->setInformativeText(alert.message);
        if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
            label->setTextFormat(Qt::PlainText);
    } else {
        box->setText(alert.message);
    }
    if (!alert.details.isEmpty()) {
        if (box->informativeText().isEmpty()) {
            box->setInformativeText(alert.details);
        } else {
            box->setInformativeText(box->informativeText() + QStringLiteral("\n\n") + alert.details);
        }
        if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
            label->setTextFormat(Qt::PlainText);
    }

    QList<QPushButton *> buttons;
    const QStringList titles = alert.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : alert.buttons;
    for (const QString &title : titles) buttons << box->addButton(title, QMessageBox::ActionRole);
    box->setDefaultButton(buttons.first());
    box->setEscapeButton(buttons.last());
    current_ = box;
    if (!alert.details.isEmpty()) {
        // Paths are long: room for them on one line each.
        if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
            label->setMinimumWidth(460);
    }
    if (alert.sheet && window_) {
        // A sheet hangs from the top of the installer's window, without a title bar of its own
        // (whose title the window manager would cut), and stays modal to that window only.
        box->setWindowFlags(box->windowFlags() | Qt::FramelessWindowHint);
        box->setStyleSheet(QStringLiteral("QMessageBox { border: 1px solid palette(dark); }"));
        if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
            label->setMinimumWidth(std::max(label->minimumWidth(), 380));
        box->adjustSize();
        const QRect frame = window_->geometry();
        box->move(frame.x() + (frame.width() - box->width()) / 2, frame.y());
    }
    // Answered once, whichever way the box closes.
    auto answered = std::make_shared<bool>(false);
    QObject::connect(box, &QMessageBox::finished, box, [box, buttons, done, answered] {
        if (*answered) return;
        *answered = true;
        const int index = int(buttons.indexOf(static_cast<QPushButton *>(box->clickedButton())));
        done(index < 0 ? int(buttons.size()) - 1 : index);
    });
    box->open();
}
