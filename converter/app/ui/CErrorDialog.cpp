#include "CErrorDialog.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <cstdio>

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
        std::fprintf(stderr, "mavlet: error %s | %s\n", info.text.c_str(), info.detail.c_str());
    return dialog.exec() == QDialog::Accepted && info.canContinue;
}
