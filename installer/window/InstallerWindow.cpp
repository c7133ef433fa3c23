#include "InstallerWindow.h"

#include "AppController.h"
#include "AppWindow.h"
#include "BulletView.h"
#include "DisplaySteps.h"
#include "HtmlView.h"
#include "ActionMenuData.h"
#include "MovieView.h"
#include "MyBoxView.h"
#include "MyBrandingView.h"
#include "MyHeadingView.h"
#include "MyTextView.h"
#include "PictureView.h"
#include "StorageInfoVolumeSource.h"
#include "VolumeController.h"
#include "WindowPictures.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

InstallerWindow::InstallerWindow(std::shared_ptr<VolumeSource> volumes)
    : window_(std::make_unique<AppWindow>()),
      volumes_(volumes ? std::move(volumes) : std::make_shared<StorageInfoVolumeSource>()) {
    chooseSaveFile = [this](const QString &suggested, std::function<void(const QString &)> done) {
        auto *dialog = new QFileDialog(window_.get(), QStringLiteral("Save"), suggested);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowModality(Qt::WindowModal);
        const QString suffix = QFileInfo(suggested).suffix();
        if (!suffix.isEmpty()) dialog->setDefaultSuffix(suffix);
        QObject::connect(dialog, &QFileDialog::fileSelected, window_.get(), [done](const QString &f) { done(f); });
        dialog->open();
    };
    QObject::connect(window_->saveButton(), &QPushButton::clicked, window_.get(), [this] { saveAction(); });
    QObject::connect(window_->printButton(), &QPushButton::clicked, window_.get(), [this] { printAction(); });
}

namespace {
// Items at least this big get a bar that measures their bytes; smaller ones are done too soon.
constexpr qint64 kLargeItem = 8 << 20;

QString megabytes(qint64 bytes) { return QString::number(double(bytes) / (1 << 20), 'f', 1) + QStringLiteral(" MB"); }
}  // namespace

InstallerWindow::~InstallerWindow() {
    if (workView_ && !workView_->parent()) delete workView_;
    if (cautionView_ && !cautionView_->parent()) delete cautionView_;
    // Views belong to the window or are parked without a parent; delete the parked ones.
    for (auto it = views_.begin(); it != views_.end(); ++it)
        if (it.value() && !it.value()->parent()) delete it.value();
}

void InstallerWindow::setController(AppController *controller) {
    controller_ = controller;
    window_->bulletView()->setAppController(controller);
    if (!controller) return;
    window_->windowDidLoad(controller->package().windowTitle());
    window_->setBackground(WindowPictures::loadUnscaled(controller->package().pictureResource(QStringLiteral("background"))));
    QObject::connect(window_->nextButton(), &QPushButton::clicked, window_.get(), [this] { controller_->nextStepAction(); });
    QObject::connect(window_->previousButton(), &QPushButton::clicked, window_.get(),
                     [this] { controller_->previousStepAction(); });
    window_->onCloseRequest = [this] { controller_->applicationShouldTerminate(); };
}

const LoadedText *InstallerWindow::textFor(const StepObject *step) const {
    const auto it = texts_.constFind(step);
    return it == texts_.constEnd() ? nullptr : &it.value();
}

void InstallerWindow::prepareStep(StepObject &step) {
    if (views_.contains(&step)) return;
    QWidget *view = nullptr;
    if (auto *welcome = dynamic_cast<WelcomeObject *>(&step)) {
        auto *picture = new PictureView(WindowPictures::loadUnscaled(welcome->imagePath()));
        const QString name = controller_ ? controller_->package().displayName() : QString();
        picture->setText(QStringLiteral("Welcome to %1.\n\nThis installer will guide you through the steps needed to "
                                        "install the software.").arg(name));
        view = picture;
    } else if (auto *image = dynamic_cast<ImageObject *>(&step)) {
        view = new PictureView(WindowPictures::loadUnscaled(image->filePath()));
    } else if (auto *text = dynamic_cast<TextObject *>(&step)) {
        const LoadedText loaded = LoadedText::fromFile(text->filePath());
        texts_.insert(&step, loaded);
        auto *textView = new MyTextView;
        textView->setLoadedText(loaded);
        view = textView;
    } else if (auto *movie = dynamic_cast<MovieObject *>(&step)) {
        view = new MovieView(movie->filePath(), movie->showMovieController());
    }
    // Web pages make their view when first shown.
    if (view) {
        view->hide();
        views_.insert(&step, view);
    }
}

void InstallerWindow::showStepView(StepObject &step) {
    if (!views_.value(&step)) prepareStep(step);
    QWidget *view = views_.value(&step);
    auto *html = dynamic_cast<HtmlObject *>(&step);
    if (html && !view) {
        auto *htmlView = new HtmlView(&HtmlObject::formatURL);
        view = htmlView;
        views_.insert(&step, view);
        html->setViewCreated(true);
        // A live page that cannot be reached gives way to the step's own file, when it has one.
        if (const auto address = html->initialAddress()) {
            std::optional<QUrl> local;
            if (!address->isLocalFile() && QFileInfo(html->filePath()).isFile())
                local = QUrl::fromLocalFile(html->filePath());
            htmlView->loadHTMLView(*address, local);
        }
    }
    window_->frameView()->setContentView(view);
    if (auto *movie = dynamic_cast<MovieObject *>(&step))
        if (auto *movieView = qobject_cast<MovieView *>(view)) movieView->begin(movie->autoplayMovie());
    // The web view takes the keyboard, like the text views; Return still reaches Next.
    if (view && (html || dynamic_cast<TextObject *>(&step))) view->setFocus();
}

void InstallerWindow::cleanupStepView(StepObject &step) {
    QWidget *view = views_.value(&step);
    if (auto *movieView = qobject_cast<MovieView *>(view)) movieView->stop();
    if (window_->frameView()->contentView() == view) window_->frameView()->setContentView(nullptr);
}

void InstallerWindow::setHeading(const QString &heading) { window_->headingField()->setStringValue(heading); }

void InstallerWindow::setProgressName(const QString &name) {
    window_->progressNameField()->setText(name);
    window_->progressNameField()->setToolTip(QString());
    // The box says what is being done now, in place of the step shown before the work began.
    if (!workView_) {
        workView_ = new QLabel;
        workView_->setTextFormat(Qt::PlainText);  // names are never markup
        workView_->setAlignment(Qt::AlignCenter);
        workView_->setWordWrap(true);
        workView_->setAccessibleName(QStringLiteral("Installing"));
        QFont font = workView_->font();
        font.setPointSizeF(font.pointSizeF() * 1.15);
        workView_->setFont(font);
    }
    const StepObject *step = controller_ ? controller_->currentStep() : nullptr;
    const bool script = step && step->stepType() == kExecuteScriptType;
    workName_ = name;
    workView_->setText(script ? QStringLiteral("Running \u201c%1\u201d\u2026").arg(name)
                              : QStringLiteral("Installing \u201c%1\u201d\u2026").arg(name));
    window_->frameView()->setContentView(workView_);
    QProgressBar *bar = window_->progressBar();
    bar->setRange(0, 0);  // busy until a large item's bytes are known
}

void InstallerWindow::showInstallProgress(const QString &destination, qint64 bytesDone, qint64 bytesTotal) {
    QProgressBar *bar = window_->progressBar();
    if (bytesTotal >= kLargeItem) {
        bar->setRange(0, 1000);
        bar->setValue(int(std::min<qint64>(1000, bytesDone * 1000 / bytesTotal)));
        if (workView_)
            workView_->setText(QStringLiteral("Installing \u201c%1\u201d\u2026\n\n%2 of %3\n\n%4")
                                   .arg(workName_, megabytes(std::min(bytesDone, bytesTotal)), megabytes(bytesTotal),
                                        QFileInfo(destination).path()));
    }
    // Escaped inside a paragraph, so the tool tip shows the path as it is, markup or not.
    window_->progressNameField()->setToolTip(QStringLiteral("<p style=\"white-space:pre\">%1</p>").arg(destination.toHtmlEscaped()));
}

void InstallerWindow::showWaitingForPassword(bool waiting, const QString &caution) {
    // The question itself comes from the authentication agent; the window says what it waits for
    // and, in the box, what the one who types the password must know about the package.
    MyBoxView *box = window_->frameView();
    if (waiting && !caution.isEmpty()) {
        if (!cautionView_) {
            cautionView_ = new QLabel;
            cautionView_->setTextFormat(Qt::PlainText);
            cautionView_->setAlignment(Qt::AlignCenter);
            cautionView_->setWordWrap(true);
            cautionView_->setMargin(24);
            cautionView_->setAccessibleName(QStringLiteral("Before you authorize"));
            QFont font = cautionView_->font();
            font.setPointSizeF(font.pointSizeF() * 1.15);
            cautionView_->setFont(font);
        }
        cautionView_->setText(caution);
        if (box->contentView() != cautionView_)
            beforeCaution_ = box->contentView();
        box->setContentView(cautionView_);
    } else if (!waiting && cautionView_ && box->contentView() == cautionView_) {
        box->setContentView(beforeCaution_);
    }
    window_->progressNameField()->setText(waiting ? QStringLiteral("Waiting for the administrator\u2019s password\u2026") : QString());
    window_->progressNameField()->setVisible(waiting);
    window_->progressBar()->setRange(0, 0);
    window_->progressBar()->setVisible(waiting);
    window_->layoutProgress(waiting);
}

void InstallerWindow::setBrandingText(const QString &text) { window_->brandingView()->setText(text); }

void InstallerWindow::setControls(const ControlsState &state) {
    // Once the work is over the box no longer says what is being installed.
    if (!state.progressShown && workView_ && window_->frameView()->contentView() == workView_)
        window_->frameView()->setContentView(nullptr);
    window_->layoutProgress(false);
    window_->nextButton()->setText(state.nextTitle);
    window_->nextButton()->setEnabled(state.nextEnabled);
    window_->previousButton()->setEnabled(state.previousEnabled);
    window_->saveButton()->setVisible(state.saveAndPrint);
    window_->saveButton()->setEnabled(state.saveAndPrint);
    window_->printButton()->setVisible(state.saveAndPrint);
    window_->printButton()->setEnabled(state.saveAndPrint);
    window_->progressBar()->setVisible(state.progressShown);
    window_->progressNameField()->setVisible(state.progressShown);
    window_->bulletView()->update();
}

void InstallerWindow::setNextButtonDefault(bool isDefault) { window_->setNextButtonDefault(isDefault); }

void InstallerWindow::runVolumeChooser(VolumeObject &) {
    if (!volumeController_) volumeController_ = new VolumeController(*controller_, volumes_, window_.get());
    volumeController_->run();
}

void InstallerWindow::quitApplication(int exitCode) {
    quitCode_ = exitCode;
    // Leave the event loop once the current event is done (the caller may still be on the stack).
    QTimer::singleShot(0, qApp, [exitCode] { QApplication::exit(exitCode); });
}

const StepObject *InstallerWindow::textStepShown() const {
    if (!controller_ || !controller_->canSaveOrPrint()) return nullptr;
    return controller_->currentStep();
}

void InstallerWindow::saveAction() {
    const StepObject *step = textStepShown();
    const LoadedText *text = step ? textFor(step) : nullptr;
    if (!text || !text->isReadable()) return;
    const QString suggested = QFileInfo(step->filePath()).completeBaseName() + QLatin1Char('.') + text->suffix();
    const LoadedText copy = *text;
    QPointer<AppWindow> window = window_.get();
    chooseSaveFile(suggested, [copy, window](const QString &path) {
        if (path.isEmpty()) return;
        QString error;
        if (!copy.saveTo(path, &error) && window) {
            auto *box = new QMessageBox(QMessageBox::Warning, window->windowTitle(),
                                        QStringLiteral("The file \"%1\" could not be saved.").arg(path),
                                        QMessageBox::Ok, window);
            box->setInformativeText(error);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setWindowModality(Qt::WindowModal);
            box->open();
        }
    });
}

bool InstallerWindow::printTo(QPrinter &printer) const {
    const StepObject *step = textStepShown();
    auto *view = step ? qobject_cast<MyTextView *>(views_.value(step).data()) : nullptr;
    if (!view) return false;
    view->document()->print(&printer);
    return true;
}

void InstallerWindow::printAction() {
    if (!textStepShown()) return;
    auto *printer = new QPrinter(QPrinter::HighResolution);
    auto *dialog = new QPrintDialog(printer, window_.get());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    QObject::connect(dialog, &QDialog::finished, window_.get(), [this, printer](int result) {
        if (result == QDialog::Accepted) printTo(*printer);
        delete printer;
    });
    dialog->open();
}
