#include "VolumeController.h"

#include "AppController.h"
#include "WindowPictures.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdio>

namespace {
constexpr int kCellPictureWidth = 76;
constexpr int kCellPictureHeight = 94;
constexpr int kStripHeight = 145;
const char *kAutosaveKey = "VolumePanel";
}  // namespace

VolumeController::VolumeController(AppController &controller, std::shared_ptr<VolumeSource> source,
                                   QWidget *window)
    : QDialog(window), _appController(controller), source_(std::move(source)) {
    setWindowTitle(QStringLiteral("Select a Destination"));
    setWindowModality(Qt::WindowModal);
    setObjectName(QStringLiteral("VolumePanel"));
    const Package *package = &controller.package();
    _ringImage = WindowPictures::load(QStringLiteral("ring"), package);
    _arrowImage = WindowPictures::load(QStringLiteral("greenarrow"), package);
    _stopImage = WindowPictures::load(QStringLiteral("stop"), package);
    diskImage_ = WindowPictures::load(QStringLiteral("disk"), package);

    auto *layout = new QVBoxLayout(this);
    auto *intro = new QLabel(QStringLiteral("Select the disk where you want to install the software."), this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    boxView_ = new QScrollArea(this);
    boxView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    boxView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    boxView_->setFrameShape(QFrame::StyledPanel);
    boxView_->setFrameShadow(QFrame::Sunken);
    boxView_->setFixedHeight(kStripHeight + 2 * boxView_->frameWidth() + 4);
    layout->addWidget(boxView_);
    group_ = new QButtonGroup(this);
    group_->setExclusive(true);

    auto *info = new QHBoxLayout;
    iconView_ = new QLabel(this);
    iconView_->setFixedSize(64, 64);
    iconView_->setAlignment(Qt::AlignCenter);
    info->addWidget(iconView_);
    auto *texts = new QVBoxLayout;
    selectedDiskField_ = new QLabel(this);
    selectedDiskField_->setWordWrap(true);
    selectedDiskField_->setTextFormat(Qt::PlainText);  // it names the volume: never markup
    diskSpaceField_ = new QLabel(this);
    diskSpaceField_->setWordWrap(true);
    diskSpaceField_->setTextFormat(Qt::PlainText);
    texts->addWidget(selectedDiskField_);
    texts->addWidget(diskSpaceField_);
    info->addLayout(texts, 1);
    layout->addLayout(info);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancelButton_ = new QPushButton(QStringLiteral("Cancel"), this);
    okButton_ = new QPushButton(QStringLiteral("OK"), this);
    okButton_->setDefault(true);
    okButton_->setAutoDefault(true);
    cancelButton_->setAutoDefault(false);
    buttons->addWidget(cancelButton_);
    buttons->addWidget(okButton_);
    layout->addLayout(buttons);
    connect(okButton_, &QPushButton::clicked, this, &VolumeController::okButtonAction);
    connect(cancelButton_, &QPushButton::clicked, this, &VolumeController::cancelButtonAction);
    // Escape and closing the sheet mean Cancel.
    connect(this, &QDialog::rejected, this, [this] {
        if (!ending_) didEndSelectVolumeSheet(0);
    });
    resize(560, 360);
    const QByteArray geometry = QSettings().value(QLatin1String(kAutosaveKey)).toByteArray();
    if (!geometry.isEmpty()) restoreGeometry(geometry);
}

VolumeController::~VolumeController() = default;

void VolumeController::run() {
    if (!selection_) windowDidLoad();
    ending_ = false;
    // Like a sheet: centred on the installer window, just under its title (placed again once
    // shown, as a window manager may place new windows its own way).
    auto place = [this] {
        if (QWidget *w = parentWidget()) {
            const QRect frame = w->geometry();
            move(frame.x() + (frame.width() - width()) / 2, frame.y() + 8);
        }
    };
    place();
    open();
    QTimer::singleShot(0, this, place);
    if (QPushButton *b = okButton_; b->isEnabled()) b->setFocus();
}

void VolumeController::windowDidLoad() {
    selection_ = std::make_unique<VolumeSelection>(*source_, _appController.requiredDiskSpace(),
                                                   _appController.requireBoot());
    for (const QString &line : selection_->consoleMessages()) std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);

    auto *strip = new QWidget;
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // A third of the strip, and never narrower than a cell's title.
    int cellWidth = std::max(kCellPictureWidth + 16, (width() - 40) / 3);
    for (const VolumeCell &cell : selection_->cells()) {
        const QRect text = fontMetrics().boundingRect(QRect(), Qt::AlignCenter, cell.title);
        cellWidth = std::max(cellWidth, text.width() + 24);
    }
    const int cellHeight = kStripHeight - boxView_->horizontalScrollBar()->sizeHint().height();
    const auto &cells = selection_->cells();
    for (int i = 0; i < cells.size(); ++i) {
        auto *button = new QToolButton(strip);
        button->setCheckable(true);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setAutoRaise(true);
        button->setFixedSize(cellWidth, std::max(cellHeight, kCellPictureHeight + 36));
        button->setIconSize(QSize(kCellPictureWidth, kCellPictureHeight));
        setupVolumeCell(button, cells[i]);
        group_->addButton(button, i);
        row->addWidget(button);
    }
    row->addStretch(1);
    boxView_->setWidget(strip);
    connect(group_, &QButtonGroup::idClicked, this, &VolumeController::volumeCellAction);
    if (!cells.isEmpty()) group_->button(0)->setChecked(true);
    volumeCellAction(cells.isEmpty() ? -1 : 0);
    diskSpaceField_->setText(selection_->diskSpaceText());
}

void VolumeController::setupVolumeCell(QToolButton *button, const VolumeCell &cell) {
    const QPixmap icon = diskImage_.isNull()
                             ? QIcon::fromTheme(QStringLiteral("drive-harddisk")).pixmap(64, 64)
                             : diskImage_.scaled(64, 64, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QPixmap normal(kCellPictureWidth, kCellPictureHeight), selected(kCellPictureWidth, kCellPictureHeight);
    normal.fill(Qt::transparent);
    selected.fill(Qt::transparent);
    {
        QPainter n(&normal), s(&selected);
        n.drawPixmap(6, 6, icon);
        if (!_ringImage.isNull()) s.drawPixmap(0, 0, _ringImage);
        s.drawPixmap(6, 6, icon);
        if (cell.qualifies()) {
            if (!_arrowImage.isNull()) {
                const QSize ring = _ringImage.isNull() ? _arrowImage.size() : _ringImage.size();
                s.drawPixmap(QRect(QPoint(0, 0), ring), _arrowImage);
            }
        } else if (!_stopImage.isNull()) {
            s.drawPixmap(QRect(40, 8, 32, 32), _stopImage);
            n.drawPixmap(QRect(40, 8, 32, 32), _stopImage);
        }
    }
    QIcon cellIcon;
    cellIcon.addPixmap(normal, QIcon::Normal, QIcon::Off);
    cellIcon.addPixmap(selected, QIcon::Normal, QIcon::On);
    cellIcon.addPixmap(selected, QIcon::Active, QIcon::On);
    button->setIcon(cellIcon);
    button->setText(cell.title);
    button->setToolTip(QStringLiteral("<p style=\"white-space:pre\">%1</p>").arg(cell.volumePath.toHtmlEscaped()));
    button->setProperty("volumePath", cell.volumePath);
}

QList<QToolButton *> VolumeController::cellButtons() const {
    QList<QToolButton *> list;
    for (QAbstractButton *b : group_->buttons()) list << static_cast<QToolButton *>(b);
    return list;
}

void VolumeController::volumeCellAction(int index) {
    const auto out = selection_->select(index);
    if (!out.installVolume.isEmpty()) _appController.setInstallVolume(out.installVolume);
    showsStop_ = out.showStopSign;
    if (out.showStopSign) {
        iconView_->setPixmap(_stopImage);
    } else {
        const QPixmap icon = diskImage_.isNull() ? QIcon::fromTheme(QStringLiteral("drive-harddisk")).pixmap(64, 64)
                                                 : diskImage_.scaled(64, 64);
        iconView_->setPixmap(icon);
    }
    okButton_->setEnabled(out.okEnabled);
    selectedDiskField_->setText(out.message);
}

QString VolumeController::selectedDiskText() const { return selectedDiskField_->text(); }
QString VolumeController::diskSpaceText() const { return diskSpaceField_->text(); }

void VolumeController::okButtonAction() { didEndSelectVolumeSheet(1); }
void VolumeController::cancelButtonAction() { didEndSelectVolumeSheet(0); }

void VolumeController::didEndSelectVolumeSheet(int returnCode) {
    if (ending_) return;
    ending_ = true;
    QSettings().setValue(QLatin1String(kAutosaveKey), saveGeometry());
    hide();
    setResult(returnCode);
    if (returnCode == 1)
        _appController.nextStepAction();
    else
        _appController.previousStepAction();
}
