#include "CErrorDialog.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <cstdio>

#include "MavletCommand.h"

bool CErrorDialog::ShowErrorMessage(const CConverterTask::ErrorInfo &info, QWidget *parent) {
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Mavlet"));
    dialog.setWindowModality(Qt::ApplicationModal);
    auto *icon = new QLabel;
    icon->setPixmap(dialog.style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(48, 48));
    auto *text = new QLabel(QString::fromStdString(info.text));
    QFont bold = text->font();
    bold.setBold(true);
    text->setFont(bold);
    text->setWordWrap(true);
    auto *detail = new QLabel(QString::fromStdString(info.detail));
    detail->setWordWrap(true);
    detail->setVisible(!info.detail.empty());
    // The file the error is about: its name, and the folder it is in.
    const QString path = QString::fromStdString(MavEscapeName(info.file));
    const int slash = int(path.lastIndexOf(QLatin1Char('/')));
    auto *file = new QLabel(QObject::tr("File: \u201C%1\u201D in %2").arg(path.mid(slash + 1), slash > 0 ? path.left(slash) : QStringLiteral("/")));
    file->setWordWrap(true);
    file->setTextInteractionFlags(Qt::TextSelectableByMouse);
    file->setVisible(!info.file.empty());
    auto *buttons = new QDialogButtonBox;
    QPushButton *stop = buttons->addButton(info.canContinue ? QObject::tr("Stop") : QObject::tr("OK"),
                                           QDialogButtonBox::RejectRole);
    QPushButton *goOn = nullptr;
    if (info.canContinue)
        goOn = buttons->addButton(QObject::tr("Continue"), QDialogButtonBox::AcceptRole);
    (goOn ? goOn : stop)->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto *texts = new QVBoxLayout;
    texts->addWidget(text);
    texts->addWidget(file);
    texts->addWidget(detail);
    texts->addStretch(1);
    auto *row = new QHBoxLayout;
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addLayout(texts, 1);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addLayout(row);
    layout->addWidget(buttons);
    dialog.setMinimumWidth(420);
    if (qEnvironmentVariableIsSet("MAVLET_TRACE"))
        std::fprintf(stderr, "mavlet: error %s | %s%s%s\n", info.text.c_str(), info.detail.c_str(),
                     info.file.empty() ? "" : " | file ", MavEscapeName(info.file).c_str());
    return dialog.exec() == QDialog::Accepted && info.canContinue;
}

void CErrorDialog::ShowBatchSummary(const std::string &summary, QWidget *parent) {
    const QString all = QString::fromStdString(summary);
    const qsizetype nl = all.indexOf(QLatin1Char('\n'));
    auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("Mavlet \u2013 Batch Summary"),
                                QObject::tr("Conversion finished: %1").arg(nl < 0 ? all : all.left(nl)), QMessageBox::Ok,
                                parent);
    if (nl >= 0) {
        box->setIcon(QMessageBox::Warning);
        box->setInformativeText(all.mid(nl + 1));
    }
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    if (qEnvironmentVariableIsSet("MAVLET_TRACE"))
        std::fprintf(stderr, "mavlet: summary %s\n", summary.c_str());
    box->show();
}
