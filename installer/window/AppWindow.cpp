#include "AppWindow.h"
#include "SrkProgramInfo.h"

#include "BulletView.h"
#include "DesktopPalette.h"
#include "MyBoxView.h"
#include "MyBrandingView.h"
#include "MyHeadingView.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>

namespace {
constexpr int kMargin = 20;
constexpr int kTop = 18;
constexpr int kHeadingHeight = 26;
constexpr int kButtonRow = 34;       // height of the bottom row
constexpr int kBrandingBottom = 45;  // the strip's lower edge above the window's bottom
constexpr int kBrandingHeight = 15;
}  // namespace

AppWindow::AppWindow(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("installerWindow"));
    setMinimumSize(640, 460);
    resize(780, 540);
    menuBar_ = new QMenuBar(this);
    bulletView_ = new BulletView(this);
    headingView_ = new MyHeadingView(this);
    boxView_ = new MyBoxView(this);
    brandingView_ = new MyBrandingView(this);
    progressBar_ = new QProgressBar(this);
    progressBar_->setRange(0, 0);  // busy: it animates while an install or script runs
    progressBar_->setTextVisible(false);
    progressNameField_ = new QLabel(this);
    progressNameField_->setTextFormat(Qt::PlainText);  // an item's name is never markup
    progressNameField_->setAccessibleName(QStringLiteral("Progress"));
    saveButton_ = new QPushButton(QStringLiteral("Save..."), this);
    printButton_ = new QPushButton(QStringLiteral("Print..."), this);
    previousButton_ = new QPushButton(QStringLiteral("Go Back"), this);
    nextButton_ = new QPushButton(QStringLiteral("Continue"), this);
    for (QPushButton *b : {saveButton_, printButton_, previousButton_, nextButton_}) {
        b->setAutoDefault(false);
        b->setFocusPolicy(Qt::TabFocus);
    }
    progressBar_->hide();
    progressNameField_->hide();
    // Return presses Next from any view; the read-only and web views do not use it themselves.
    returnKey_ = new QShortcut(QKeySequence(Qt::Key_Return), this);
    enterKey_ = new QShortcut(QKeySequence(Qt::Key_Enter), this);
    for (QShortcut *s : {returnKey_, enterKey_}) {
        s->setContext(Qt::WindowShortcut);
        s->setEnabled(false);
        connect(s, &QShortcut::activated, this, [this] {
            if (nextButton_->isEnabled() && nextButton_->isVisible()) nextButton_->click();
        });
    }
    layoutParts();
}

void AppWindow::windowDidLoad(const QString &displayName) {
    setWindowTitle(displayName);
    // The suite's Linux menus: File > Quit (Ctrl+Q), which goes through the same decision as
    // closing the window; Help > About the package and About the installer itself.
    menuBar_->clear();
    QMenu *file = menuBar_->addMenu(tr("&File"));
    QAction *quit = file->addAction(tr("&Quit"), QKeySequence(Qt::CTRL | Qt::Key_Q), this, [this] {
        if (onCloseRequest) onCloseRequest();
    });
    quit->setMenuRole(QAction::QuitRole);
    QMenu *help = menuBar_->addMenu(tr("&Help"));
    auto about = [this](const QString &title, const QString &text, const QString &more) {
        auto *box = new QMessageBox(QMessageBox::Information, title, text, QMessageBox::Ok, this);
        box->setTextFormat(Qt::PlainText);
        box->setInformativeText(more);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        box->open();
    };
    help->addAction(tr("About %1").arg(displayName), this, [about, displayName] {
        about(tr("About %1").arg(displayName), displayName, QStringLiteral("Installation powered by Kitbay"));
    });
    QAction *aboutInstaller = help->addAction(tr("About Installer"), this, [about] {
        about(tr("About Installer"), QStringLiteral("installer " SRK_VERSION),
              QString::fromUtf8(SrkProgram::kLicenceLine));
    });
    aboutInstaller->setMenuRole(QAction::AboutRole);
    layoutParts();
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

void AppWindow::setBackground(const QPixmap &picture) {
    background_ = picture;
    update();
}

void AppWindow::setNextButtonDefault(bool isDefault) {
    nextDefault_ = isDefault;
    returnKey_->setEnabled(isDefault);
    enterKey_->setEnabled(isDefault);
    nextButton_->setDefault(isDefault);
}

void AppWindow::layoutProgress(bool wideName) {
    if (wideName == wideProgressName_) return;
    wideProgressName_ = wideName;
    layoutParts();
}

void AppWindow::layoutParts() {
    const int w = width(), h = height();
    const int menuH = menuBar_->isNativeMenuBar() ? 0 : menuBar_->sizeHint().height();
    menuBar_->setGeometry(0, 0, w, menuH);
    const int top = kTop + menuH;
    bulletView_->setGeometry(kMargin, top + kHeadingHeight + 14, kOutlineWidth - kMargin, h - 160 - menuH);
    const int boxX = kOutlineWidth + 6;
    const int boxW = w - boxX - kMargin;
    headingView_->setGeometry(boxX, top, boxW, kHeadingHeight);
    const int boxTop = top + kHeadingHeight + 8;
    const int boxBottom = h - kBrandingBottom - kBrandingHeight - 4;
    boxView_->setGeometry(boxX, boxTop, boxW, boxBottom - boxTop);
    brandingView_->setGeometry(boxX, h - kBrandingBottom - kBrandingHeight, boxW, kBrandingHeight);

    const int rowY = h - kButtonRow - 4;
    const int bh = 28;
    const int nextW = std::max(110, nextButton_->sizeHint().width());
    const int prevW = std::max(110, previousButton_->sizeHint().width());
    nextButton_->setGeometry(w - kMargin - nextW, rowY, nextW, bh);
    previousButton_->setGeometry(w - kMargin - nextW - 10 - prevW, rowY, prevW, bh);
    const int saveW = std::max(90, saveButton_->sizeHint().width());
    saveButton_->setGeometry(boxX, rowY, saveW, bh);
    printButton_->setGeometry(boxX + saveW + 8, rowY, saveW, bh);
    // The progress sits where Save and Print are (they never show at the same time): the item's
    // name, then the bar up to the buttons.
    const int progressRight = w - kMargin - nextW - 10 - prevW - 16;
    // A wide name (the password wait) takes what its words need, leaving the bar some room.
    const int nameW = wideProgressName_ ? std::max(80, std::min(progressRight - boxX - 68,
                                                                std::max((progressRight - boxX) * 3 / 4, progressNameField_->sizeHint().width())))
                                        : std::min(200, std::max(80, (progressRight - boxX) / 3));
    progressNameField_->setGeometry(boxX, rowY, nameW, bh);
    progressBar_->setGeometry(boxX + nameW + 8, rowY + 6, std::max(60, progressRight - boxX - nameW - 8), 16);
}

void AppWindow::resizeEvent(QResizeEvent *) { layoutParts(); }

void AppWindow::paintEvent(QPaintEvent *) {
    QPainter p(this);
    if (!background_.isNull()) {
        // The picture covers the window, cropped rather than distorted.
        const QSize scaled = background_.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        const QRect target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(),
                           scaled.height());
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawPixmap(target, background_);
        // A package's picture is made for a light window; on a dark one it is dimmed so that
        // the light texts over it (the steps, the heading) read.
        if (desktop_palette::isDark(palette())) p.fillRect(rect(), QColor(0, 0, 0, 150));
    } else {
        // A cool grey from top to bottom, as light or as dark as the desktop's palette.
        QLinearGradient g(0, 0, 0, height());
        const bool dark = desktop_palette::isDark(palette());
        g.setColorAt(0, dark ? QColor(58, 62, 70) : QColor(236, 240, 246));
        g.setColorAt(1, dark ? QColor(34, 37, 43) : QColor(206, 214, 226));
        p.fillRect(rect(), g);
    }
}

void AppWindow::closeEvent(QCloseEvent *event) {
    event->ignore();
    if (onCloseRequest) onCloseRequest();
}

void AppWindow::changeEvent(QEvent *event) {
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && onBecameActive) onBecameActive();
    QWidget::changeEvent(event);
}
