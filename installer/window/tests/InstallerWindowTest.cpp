// The installer window over a real controller and a package made by the test: the licence
// sheet, read me, Return and Escape, Save and Print, the outline, the volume chooser, the replace
// sheets, the web step's address, the movie step, and quitting.
#include "AppController.h"
#include "AppWindow.h"
#include "BulletView.h"
#include "DisplaySteps.h"
#include "HtmlView.h"
#include "InstallerWindow.h"
#include "MovieView.h"
#include "MyBoxView.h"
#include "MyBrandingView.h"
#include "MyHeadingView.h"
#include "MyTextView.h"
#include "PictureView.h"
#include "QtPrinters.h"
#include "TestHttpServer.h"
#include "TestPackage.h"
#include "VolumeController.h"
#include "WindowPictures.h"
#include "WindowPrompt.h"

#include <QApplication>
#include <QLabel>
#include <QMediaPlayer>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPrinter>
#include <QProcess>
#include <QProgressBar>
#include <QStandardPaths>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {
constexpr std::uint64_t kMeg = std::uint64_t(1) << 20;

class FakeFacts : public SystemFacts {
public:
    bool internet = false;
    bool internetAvailable() const override { return internet; }
};

class ListVolumes : public VolumeSource {
public:
    QList<MountedVolume> list;
    QList<MountedVolume> mountedVolumes() const override { return list; }
};

QVariantMap action(const QString &type, const QString &file, const QVariantMap &extra = {}) {
    QVariantMap a = extra;
    a.insert("Action Type", type);
    if (!file.isEmpty()) a.insert("File Path", file);
    return a;
}

// One run of the installer window on a package.
class WindowRun {
public:
    explicit WindowRun(const TestPackage &package, std::shared_ptr<VolumeSource> volumes = nullptr)
        : ui(std::move(volumes)), package_(package) {}
    bool start(const QString &picturesFolder = qEnvironmentVariable("SRK_BINARY_DIR") + QStringLiteral("/bin/pictures")) {
        WindowPictures::setFolder(picturesFolder);
        controller = std::make_unique<AppController>(Package(package_.path()),
                                                     AppController::Services{ui, prompt, facts});
        prompt.setWindow(ui.window());
        ui.setController(controller.get());
        const bool ok = controller->start();
        ui.window()->show();
        QApplication::setActiveWindow(ui.window());
        controller->windowDidBecomeMain();
        QApplication::processEvents();
        return ok;
    }
    AppWindow &window() const { return *ui.window(); }
    QString heading() const { return window().headingField()->stringValue(); }
    QWidget *shown() const { return window().frameView()->contentView(); }
    StepObject *step() const { return controller->currentStep(); }
    // The sheet or alert on screen, waited for.
    QMessageBox *box(int timeoutMs = 5000) const {
        const bool shown = QTest::qWaitFor([&] { return prompt.current() && prompt.current()->isVisible(); }, timeoutMs);
        return shown ? prompt.current() : nullptr;
    }
    bool noBox() const {
        QApplication::processEvents();
        return !prompt.current() || !prompt.current()->isVisible();
    }
    void click(QMessageBox *b, const QString &title) const {
        if (!b) {
            ADD_FAILURE() << "no alert for " << title.toStdString();
            return;
        }
        for (QAbstractButton *button : b->buttons())
            if (button->text() == title) {
                button->click();
                QApplication::processEvents();
                return;
            }
        ADD_FAILURE() << "no button " << title.toStdString();
    }
    void key(QWidget *target, int k) const {
        QTest::keyClick(target, Qt::Key(k));
        QApplication::processEvents();
    }

    FakeFacts facts;
    WindowPrompt prompt;
    InstallerWindow ui;
    std::unique_ptr<AppController> controller;

private:
    const TestPackage &package_;
};

// Which bullet picture is drawn in row `row` of the outline: 'b' blue, 'g' grey, 'd' disabled.
char bulletAt(BulletView *view, int row) {
    const QImage img = view->grab().toImage();
    const QColor c = img.pixelColor(8, BulletView::kRowHeight * row + 16 - 12 + 8);
    if (c.blue() > c.red() + 60) return 'b';
    if (c.red() > 215) return 'd';
    if (c.red() > 120 && c.red() < 180 && std::abs(c.red() - c.blue()) < 12) return 'g';
    return '?';
}
}  // namespace

TEST(InstallerWindow, LicenceSheetReadMeAndReturnKey) {
    TestPackage pkg;
    pkg.writeItem("ReadMe.txt", "Plain read me text\n");
    pkg.writeItem("License.html", "<p>The <b>terms</b> of use.</p>");
    QImage pic(50, 40, QImage::Format_RGB32);
    pic.fill(Qt::darkGreen);
    pic.save(pkg.items() + "/Pic.png");
    pkg.writeScript({{"Next Button Default", "TRUE"},
                     {"Action List", QVariantList{action("Display Read Me", "ReadMe.txt", {{"Heading Title", "Read Me"}}),
                                                  action("Display License", "License.html", {{"Heading Title", "License"}}),
                                                  action("Display Graphic", "Pic.png", {{"Heading Title", "Picture"}})}}});
    WindowRun run(pkg);
    ASSERT_TRUE(run.start());
    EXPECT_EQ(run.heading(), "Read Me");
    auto *readMe = qobject_cast<MyTextView *>(run.shown());
    ASSERT_NE(readMe, nullptr);
    EXPECT_EQ(readMe->toPlainText(), "Plain read me text\n");
    EXPECT_TRUE(run.window().saveButton()->isVisible());

    // Return in the read-only text view presses Next; a read me goes on without a question.
    run.key(readMe, Qt::Key_Return);
    EXPECT_TRUE(run.noBox());
    EXPECT_EQ(run.heading(), "License");
    auto *licence = qobject_cast<MyTextView *>(run.shown());
    ASSERT_NE(licence, nullptr);
    EXPECT_EQ(licence->toPlainText(), "The terms of use.");

    // Next asks; Escape answers "Disagree" and the licence stays.
    run.key(licence, Qt::Key_Return);
    QMessageBox *sheet = run.box();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(sheet->text().contains("License Agreement"));
    EXPECT_EQ(sheet->informativeText(), "To install the software, you must agree to the terms of this software license agreement.");
    EXPECT_EQ(sheet->defaultButton()->text(), "Agree");
    run.key(sheet, Qt::Key_Escape);
    EXPECT_TRUE(run.noBox());
    EXPECT_EQ(run.heading(), "License");
    EXPECT_FALSE(static_cast<TextObject *>(run.step())->hasAgreed());

    // Return answers the sheet's default, "Agree", and the step is left.
    run.window().nextButton()->click();
    sheet = run.box();
    ASSERT_NE(sheet, nullptr);
    run.key(sheet, Qt::Key_Return);
    EXPECT_EQ(run.heading(), "Picture");
    EXPECT_FALSE(run.window().saveButton()->isVisible());
    auto *picture = qobject_cast<PictureView *>(run.shown());
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->pictureRect().size(), QSize(50, 40));
    EXPECT_TRUE(picture->isVisible());
    EXPECT_FALSE(licence->isVisible()) << "the licence shows through the picture";
    // The box around the picture shows the window's wash, not what was there before.
    const QImage shot = run.window().grab().toImage();
    const QPoint inBox = run.window().frameView()->geometry().topLeft() + QPoint(20, 20);
    EXPECT_GT(shot.pixelColor(inBox).lightness(), 200);

    // Agreed once: back and forth again without a question.
    run.window().previousButton()->click();
    EXPECT_EQ(run.heading(), "License");
    EXPECT_EQ(run.shown(), licence);
    run.window().nextButton()->click();
    EXPECT_TRUE(run.noBox());
    EXPECT_EQ(run.heading(), "Picture");

    // The outline: after going back to the read me, visited bullets stay grey.
    run.window().previousButton()->click();
    run.window().previousButton()->click();
    EXPECT_EQ(run.heading(), "Read Me");
    BulletView *outline = run.window().bulletView();
    EXPECT_EQ(bulletAt(outline, 0), 'b');
    EXPECT_EQ(bulletAt(outline, 1), 'g');
    EXPECT_EQ(bulletAt(outline, 2), 'g');
    for (const auto &b : run.controller->bulletList()) EXPECT_TRUE(b.hasBeenCurrent) << b.title.toStdString();
}

TEST(InstallerWindow, ReturnDoesNothingWithoutNextButtonDefaultAndUnvisitedBulletsAreDisabled) {
    TestPackage pkg;
    pkg.writeItem("ReadMe.txt", "one");
    pkg.writeItem("Two.txt", "two");
    pkg.writeScript({{"Action List", QVariantList{action("Display Read Me", "ReadMe.txt", {{"Heading Title", "First"}}),
                                                  action("Display Read Me", "Two.txt", {{"Heading Title", "Second"}})}}});
    WindowRun run(pkg);
    ASSERT_TRUE(run.start());
    run.key(run.shown(), Qt::Key_Return);
    EXPECT_EQ(run.heading(), "First");
    EXPECT_EQ(bulletAt(run.window().bulletView(), 0), 'b');
    EXPECT_EQ(bulletAt(run.window().bulletView(), 1), 'd');
    EXPECT_FALSE(run.window().nextButtonDefault());
}

TEST(InstallerWindow, MissingBulletPicturesLeaveTheirPlaceEmptyButTitlesAreDrawn) {
    TestPackage pkg;
    pkg.writeItem("ReadMe.txt", "one");
    pkg.writeScript({{"Action List", QVariantList{action("Display Read Me", "ReadMe.txt")}}});
    WindowRun run(pkg);
    ASSERT_TRUE(run.start(pkg.scratch("no-pictures")));
    const QImage img = run.window().bulletView()->grab().toImage();
    auto darkPixels = [&](int x0, int x1) {
        int n = 0;
        for (int y = 0; y < BulletView::kRowHeight; ++y)
            for (int x = x0; x < x1; ++x) n += img.pixelColor(x, y).lightness() < 120;
        return n;
    };
    EXPECT_EQ(darkPixels(0, 13), 0) << "a bullet was drawn without its picture";
    EXPECT_GT(darkPixels(14, 80), 10) << "the title is missing";
}

TEST(InstallerWindow, SaveWritesTheFormatReadAndPrintMakesAPdf) {
    TestPackage pkg;
    const QByteArray rtf = "{\\rtf1\\ansi {\\b Bold words} and plain words.\\par Second paragraph.}";
    pkg.writeItem("ReadMe.rtf", rtf);
    pkg.writeItem("License.html", "<p>Licence words</p>");
    pkg.writeScript({{"Action List", QVariantList{action("Display Read Me", "ReadMe.rtf"),
                                                  action("Display License", "License.html")}}});
    WindowRun run(pkg);
    ASSERT_TRUE(run.start());
    const QString out = pkg.scratch("out");
    QString suggested;
    run.ui.chooseSaveFile = [&](const QString &s, std::function<void(const QString &)> done) {
        suggested = s;
        done(out + "/" + s);
    };
    run.window().saveButton()->click();
    EXPECT_EQ(suggested, "ReadMe.rtf");
    QFile saved(out + "/ReadMe.rtf");
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), rtf);

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(out + "/ReadMe.pdf");
    ASSERT_TRUE(run.ui.printTo(printer));
    QFile pdf(out + "/ReadMe.pdf");
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5) == "%PDF-");
    // The printed text, read back by an independent reader (poppler's pdftotext).
    QProcess p;
    p.start("pdftotext", {out + "/ReadMe.pdf", "-"});
    ASSERT_TRUE(p.waitForFinished()) << "pdftotext (poppler-utils) is needed";
    const QByteArray printed = p.readAllStandardOutput();
    EXPECT_TRUE(printed.contains("Bold words and plain words.")) << printed.toStdString();
    EXPECT_TRUE(printed.contains("Second paragraph.")) << printed.toStdString();

    // The licence's Save writes HTML.
    run.window().nextButton()->click();
    EXPECT_TRUE(run.window().saveButton()->isVisible());
    run.window().saveButton()->click();
    EXPECT_EQ(suggested, "License.html");
    QFile html(out + "/License.html");
    ASSERT_TRUE(html.open(QIODevice::ReadOnly));
    EXPECT_EQ(html.readAll(), "<p>Licence words</p>");

    // A save that fails says so.
    run.ui.chooseSaveFile = [&](const QString &, std::function<void(const QString &)> done) {
        done(out + "/no/such/folder/License.html");
    };
    run.window().saveButton()->click();
    QMessageBox *failed = nullptr;
    (void)QTest::qWaitFor([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *b = qobject_cast<QMessageBox *>(w); b && b->isVisible()) failed = b;
        return failed != nullptr;
    }, 3000);
    ASSERT_NE(failed, nullptr);
    EXPECT_TRUE(failed->text().contains("could not be saved"));
    EXPECT_FALSE(failed->informativeText().isEmpty());
    failed->close();
}

TEST(InstallerWindow, VolumeChooserSheet) {
    TestPackage pkg;
    pkg.writeItem("ReadMe.txt", "read me");
    pkg.writeItem("Payload/data.txt", QByteArray(4096, 'x'));
    const QString small = pkg.scratch("small"), roomy = pkg.scratch("roomy"), readOnly = pkg.scratch("ro");
    auto volumes = std::make_shared<ListVolumes>();
    auto vol = [](const QString &root, const QByteArray &dev, std::uint64_t freeBytes) {
        MountedVolume v;
        v.rootPath = root;
        v.device = dev;
        v.fileSystemType = "ext4";
        v.displayName = QFileInfo(root).fileName();
        v.bytesTotal = 700 * kMeg;
        v.bytesFree = freeBytes;
        return v;
    };
    volumes->list = {vol(small, "/dev/a", 1), vol(roomy, "/dev/b", 12 * kMeg + kMeg / 2), vol(readOnly, "/dev/c", 500 * kMeg)};
    volumes->list[2].readOnly = true;
    pkg.writeScript({{"Choose Volume", "TRUE"},
                     {"Next Button Default", "TRUE"},
                     {"Action List", QVariantList{action("Display Read Me", "ReadMe.txt", {{"Heading Title", "Read Me"}}),
                                                  action("Install Item", "Payload", {{"Install To", "%INSTALL_VOLUME%/dest"}})}}});
    WindowRun run(pkg, volumes);
    ASSERT_TRUE(run.start());
    run.window().nextButton()->click();
    EXPECT_EQ(run.heading(), "Select a Destination");
    VolumeController *chooser = run.ui.volumeController();
    ASSERT_NE(chooser, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return chooser->isVisible(); }, 3000));
    EXPECT_EQ(chooser->windowModality(), Qt::WindowModal);
    const auto cells = chooser->cellButtons();
    ASSERT_EQ(cells.size(), 2) << "the read-only volume is offered";
    EXPECT_EQ(cells[1]->text(), "roomy\n700.0MB (12.5MB Free)");
    // The first volume is selected at once; it has too little space.
    EXPECT_TRUE(cells[0]->isChecked());
    EXPECT_TRUE(chooser->showsStopSign());
    EXPECT_FALSE(chooser->okButton()->isEnabled());
    EXPECT_EQ(chooser->selectedDiskText(),
              "You cannot install this software on this disk. There is not enough free space on this disk.");
    EXPECT_TRUE(chooser->diskSpaceText().startsWith("Installing this software requires "));
    EXPECT_EQ(run.controller->installVolume(), "/");
    // The pictures: the stop sign on an unsuitable volume, selected or not; the green arrow only
    // on a suitable one when selected.
    auto picture = [](QToolButton *b, QIcon::State state) {
        return b->icon().pixmap(QSize(76, 94), QIcon::Normal, state).toImage();
    };
    auto isRed = [](QColor c) { return c.red() > 180 && c.green() < 80; };
    auto isGreen = [](QColor c) { return c.green() > 140 && c.red() < 100; };
    EXPECT_TRUE(isRed(picture(cells[0], QIcon::Off).pixelColor(56, 12)));
    EXPECT_TRUE(isRed(picture(cells[0], QIcon::On).pixelColor(56, 12)));
    EXPECT_TRUE(isGreen(picture(cells[1], QIcon::On).pixelColor(58, 60)));
    EXPECT_FALSE(isGreen(picture(cells[1], QIcon::Off).pixelColor(58, 60)));
    EXPECT_FALSE(isRed(picture(cells[1], QIcon::Off).pixelColor(56, 12)));

    cells[1]->click();
    QApplication::processEvents();
    EXPECT_TRUE(chooser->okButton()->isEnabled());
    EXPECT_FALSE(chooser->showsStopSign());
    EXPECT_EQ(chooser->selectedDiskText(), "You have selected to install this software on the disk \"roomy\".");
    EXPECT_EQ(run.controller->installVolume(), roomy);

    // Escape is Cancel: back to the read me.
    run.key(chooser, Qt::Key_Escape);
    EXPECT_FALSE(chooser->isVisible());
    EXPECT_EQ(run.heading(), "Read Me");
    // Entered again: the same strip, the last selection still in place; Return is OK.
    run.window().nextButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return chooser->isVisible(); }, 3000));
    EXPECT_EQ(run.ui.volumeController(), chooser);
    EXPECT_TRUE(chooser->cellButtons()[1]->isChecked());
    run.key(chooser, Qt::Key_Return);
    EXPECT_FALSE(chooser->isVisible());
    QMessageBox *finished = run.box(15000);
    ASSERT_NE(finished, nullptr);
    EXPECT_EQ(finished->text(), "The installation has successfully finished.");
    EXPECT_TRUE(QFile::exists(roomy + "/dest/Payload/data.txt"));
    run.click(finished, "Quit");
    EXPECT_TRUE(QTest::qWaitFor([&] { return run.ui.quitRequested().has_value(); }, 5000));
}

TEST(InstallerWindow, ChooserWithoutWritableVolumesOffersOnlyCancel) {
    TestPackage pkg;
    pkg.writeItem("ReadMe.txt", "read me");
    pkg.writeItem("Payload", "x");
    pkg.writeScript({{"Choose Volume", "TRUE"},
                     {"Action List", QVariantList{action("Display Read Me", "ReadMe.txt", {{"Heading Title", "Read Me"}}),
                                                  action("Install Item", "Payload", {{"Install To", "%INSTALL_VOLUME%/d"}})}}});
    WindowRun run(pkg, std::make_shared<ListVolumes>());
    ASSERT_TRUE(run.start());
    run.window().nextButton()->click();
    VolumeController *chooser = run.ui.volumeController();
    ASSERT_NE(chooser, nullptr);
    EXPECT_TRUE(chooser->cellButtons().isEmpty());
    EXPECT_FALSE(chooser->okButton()->isEnabled());
    EXPECT_TRUE(chooser->showsStopSign());
    EXPECT_EQ(chooser->selectedDiskText(),
              "You cannot install this software on this disk. You can only install this software on a disk with Linux installed.");
    chooser->cancelButton()->click();
    EXPECT_EQ(run.heading(), "Read Me");
}

TEST(InstallerWindow, ReplaceSheetsNameTheFullPathInBothWordings) {
    TestPackage pkg;
    const QString dest = pkg.scratch("dest");
    pkg.writeItem("notes.txt", "new notes");
    pkg.writeItem("Folder/inside.txt", "new inside");
    TestPackage::write(dest + "/notes.txt", "old notes");
    TestPackage::write(dest + "/Folder/old.txt", "old");
    pkg.writeScript({{"Action List", QVariantList{
                          action("Install Item", "notes.txt", {{"Install To", dest}, {"Replace", "Ask User"}}),
                          action("Install Item", "Folder", {{"Install To", dest}, {"Replace", "Ask User"}}),
                          action("Install Item", "notes.txt", {{"Install To", ""}})}}});
    WindowRun run(pkg);
    ASSERT_TRUE(run.start());
    EXPECT_EQ(run.heading(), "Welcome");
    EXPECT_NE(qobject_cast<PictureView *>(run.shown()), nullptr);
    EXPECT_EQ(run.window().nextButton()->text(), "Install");
    run.window().nextButton()->click();

    QMessageBox *sheet = run.box();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->text(), QString("The file \"%1/notes.txt\" already exists. Replace it?").arg(dest));
    EXPECT_EQ(sheet->icon(), QMessageBox::Warning);  // a routine question
    EXPECT_EQ(sheet->defaultButton()->text(), "Replace");
    // While the question is open nothing runs: Next and Previous are disabled, progress shows.
    EXPECT_FALSE(run.window().nextButton()->isEnabled());
    EXPECT_FALSE(run.window().previousButton()->isEnabled());
    EXPECT_TRUE(run.window().progressBar()->isVisible());
    EXPECT_EQ(run.heading(), "Installing...");
    run.click(sheet, "Don't Replace");

    ASSERT_TRUE(QTest::qWaitFor([&] { return run.prompt.current() && run.prompt.current()->isVisible() &&
                                             run.prompt.current()->text().contains("folder"); }, 5000));
    sheet = run.prompt.current();
    EXPECT_EQ(sheet->text(), QString("The folder \"%1/Folder\" already exists. Replace it? (All contents of this folder "
                                     "will be replaced also.)").arg(dest));
    run.key(sheet, Qt::Key_Return);  // "Replace"

    // The empty "Install To" is logged as an error and the run goes on to the end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.prompt.current() && run.prompt.current()->isVisible() &&
                                             run.prompt.current()->text().contains("finished"); }, 15000));
    EXPECT_EQ(run.prompt.current()->text(),
              QString("The installation finished with errors. Check the installation log at %1 for more details.")
                  .arg(run.controller->installLogPath()));
    QFile log(run.controller->installLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("Invalid install path for notes.txt"));
    QFile notes(dest + "/notes.txt");
    ASSERT_TRUE(notes.open(QIODevice::ReadOnly));
    EXPECT_EQ(notes.readAll(), "old notes");
    EXPECT_TRUE(QFile::exists(dest + "/Folder/inside.txt"));
    EXPECT_FALSE(QFile::exists(dest + "/Folder/old.txt"));
    // "Continue" keeps the installer on its last step with Next reading "Quit".
    run.click(run.prompt.current(), "Continue");
    EXPECT_EQ(run.window().nextButton()->text(), "Quit");
    EXPECT_FALSE(run.ui.quitRequested().has_value());
}

TEST(InstallerWindow, WebStepTakesTheLivePageOnlyWhenTheNetworkIsAvailable) {
    QTemporaryDir site;
    TestPackage::write(site.filePath("live.html"), "<p>LIVE PAGE</p>");
    TestHttpServer server(site.path());
    struct Case {
        bool online;
        const char *livePath;
        const char *shown;
    } cases[] = {
        {true, "/live.html", "LIVE PAGE"},
        {false, "/live.html", "LOCAL PAGE"},
        // The live page cannot be had: the step's own file is shown instead of nothing.
        {true, "/missing.html", "LOCAL PAGE"},
    };
    for (const auto &c : cases) {
        const bool online = c.online;
        TestPackage pkg;
        pkg.writeItem("Web/local.html", "<p>LOCAL PAGE</p>");
        pkg.writeItem("End.txt", "end");
        pkg.writeScript({{"Next Button Default", "TRUE"},
                         {"Action List", QVariantList{action("Display HTML", "Web/local.html",
                                                             {{"Live URL", server.url(c.livePath)}, {"Heading Title", "Web"}}),
                                                      action("Display Read Me", "End.txt", {{"Heading Title", "End"}})}}});
        WindowRun run(pkg);
        run.facts.internet = online;
        ASSERT_TRUE(run.start());
        auto *web = qobject_cast<HtmlView *>(run.shown());
        ASSERT_NE(web, nullptr);
        EXPECT_EQ(QApplication::focusWidget(), web);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !web->toPlainText().isEmpty(); }, 5000));
        EXPECT_EQ(web->toPlainText(), c.shown) << c.livePath << online;
        // Return in the web view presses Next; coming back shows the same view, not reloaded.
        run.key(web, Qt::Key_Return);
        EXPECT_EQ(run.heading(), "End");
        run.window().previousButton()->click();
        EXPECT_EQ(run.shown(), web);
    }
    EXPECT_EQ(server.requests.count("/live.html"), 1);
    EXPECT_EQ(server.requests.count("/missing.html"), 1);
}

TEST(InstallerWindow, MovieStopsWhenItsStepIsLeftAndQuitAsksWhileInstalling) {
    const QString movie = qEnvironmentVariable("SRK_BINARY_DIR") + "/installer-sample-media/Movie.webm";
    TestPackage pkg;
    pkg.copyItem(movie, "Movie.webm");
    pkg.writeItem("End.txt", "end");
    pkg.writeScript({{"Action List", QVariantList{action("Display Movie", "Movie.webm",
                                                         {{"Autoplay Movie", "TRUE"}, {"Show Movie Controller", "TRUE"}}),
                                                  action("Display Read Me", "End.txt")}}});
    WindowRun run(pkg);
    ASSERT_TRUE(run.start());
    auto *view = qobject_cast<MovieView *>(run.shown());
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->controllerBar()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->player()->playbackState() == QMediaPlayer::PlayingState; }, 10000));
    run.window().nextButton()->click();
    EXPECT_EQ(view->player()->playbackState(), QMediaPlayer::StoppedState);

    // Closing the window goes through the quit decision.
    run.window().close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return run.ui.quitRequested().has_value(); }, 5000));
}

namespace {

// Names are plain text everywhere they are shown; a movie does not stay in the box under
// "Installing..." and "Installation finished".
TEST(InstallerWindow, MarkupNamesStayPlainAndTheMovieLeavesTheBoxForTheWork) {
    const QString movie = qEnvironmentVariable("SRK_BINARY_DIR") + "/installer-sample-media/Movie.webm";
    TestPackage pkg;
    const QString dest = pkg.scratch("dest");
    const QString name = "<h1>Budget 2024";
    pkg.copyItem(movie, "Movie.webm");
    pkg.writeItem(name, "new");
    TestPackage::write(dest + "/" + name, "old");
    pkg.writeScript({{"Action List", QVariantList{
                          action("Display Movie", "Movie.webm", {{"Autoplay Movie", "TRUE"}}),
                          action("Install Item", name, {{"Install To", dest}, {"Replace", "Ask User"}})}}});
    WindowRun run(pkg);
    ASSERT_TRUE(run.start());
    ASSERT_NE(qobject_cast<MovieView *>(run.shown()), nullptr);
    run.window().nextButton()->click();

    QMessageBox *sheet = run.box();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->textFormat(), Qt::PlainText);
    EXPECT_EQ(sheet->text(), QString("The file \"%1/%2\" already exists. Replace it?").arg(dest, name));
    EXPECT_EQ(run.window().progressNameField()->textFormat(), Qt::PlainText);
    EXPECT_EQ(run.window().progressNameField()->text(), name);
    EXPECT_EQ(run.heading(), "Installing...");
    // No stale movie frame under the work: the box says, in plain text, what is installed.
    ASSERT_EQ(run.shown(), run.ui.workView());
    EXPECT_EQ(run.ui.workView()->textFormat(), Qt::PlainText);
    EXPECT_EQ(run.ui.workView()->text(), QString("Installing \u201c%1\u201d\u2026").arg(name));
    run.click(sheet, "Replace");

    ASSERT_TRUE(QTest::qWaitFor([&] { return run.prompt.current() && run.prompt.current()->isVisible() &&
                                             run.prompt.current()->text().contains("finished"); }, 15000));
    EXPECT_EQ(run.heading(), "Installation finished");
    EXPECT_EQ(run.shown(), nullptr);
    QFile installed(dest + "/" + name);
    ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
    EXPECT_EQ(installed.readAll(), "new");
}

// While the password is asked the window says so; a large item gets a bar measured in its bytes,
// and the box names it and where it goes; the finish alert says where everything went.
TEST(InstallerWindow, PasswordWaitLargeItemProgressAndWhereItWent) {
    TestPackage pkg;
    const QString dest = pkg.scratch("dest");
    pkg.writeItem("Big.bin", QByteArray(24 << 20, 'b'));
    pkg.writeScript({{"Branding Text", "Acme Sound Tools"},
                     {"Action List", QVariantList{action("Install Item", "Big.bin", {{"Install To", dest}})}}});
    WindowRun run(pkg);
    ASSERT_TRUE(run.start());
    EXPECT_EQ(run.window().brandingView()->text(), "Acme Sound Tools");
    QWidget *welcome = run.shown();
    run.ui.showWaitingForPassword(true, QString());
    EXPECT_TRUE(run.window().progressNameField()->isVisible());
    EXPECT_EQ(run.window().progressNameField()->text(), QString("Waiting for the administrator\u2019s password\u2026"));
    EXPECT_EQ(run.shown(), welcome);  // nothing to add about this package
    run.ui.showWaitingForPassword(false, QString());
    EXPECT_FALSE(run.window().progressNameField()->isVisible());

    // The bar by bytes: shown as the copy reports them, whatever the disk's speed.
    run.ui.setProgressName("Big.bin");
    run.ui.showInstallProgress(dest + "/Big.bin", 12 << 20, 24 << 20);
    EXPECT_EQ(run.window().progressBar()->maximum(), 1000);
    EXPECT_EQ(run.window().progressBar()->value(), 500);
    EXPECT_TRUE(run.ui.workView()->text().contains("12.0 MB of 24.0 MB"));
    EXPECT_TRUE(run.ui.workView()->text().contains(dest));
    run.ui.setProgressName("small");  // the next item starts busy again
    EXPECT_EQ(run.window().progressBar()->maximum(), 0);

    run.window().nextButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return run.prompt.current() && run.prompt.current()->isVisible() &&
                                             run.prompt.current()->text().contains("finished"); }, 20000));
    EXPECT_TRUE(run.prompt.current()->informativeText().contains(dest + "/Big.bin"));
    EXPECT_EQ(run.shown(), nullptr);  // the work is over: the box no longer names an item
}

// A package that keeps set-id bits and write access for others on root's copies says so in the
// box while the password is asked; the box shows the step again once the question is answered.
TEST(InstallerWindow, APackageKeepingSpecialModesSaysSoWhileThePasswordIsAsked) {
    TestPackage pkg;
    pkg.writeItem("Item", "x");
    pkg.writeScript({{"Require Authentication", "TRUE"},
                     {"Keep Special Modes", "TRUE"},
                     {"Action List", QVariantList{action("Install Item", "Item", {{"Install To", pkg.scratch("dest")}})}}});
    WindowRun run(pkg);
    ASSERT_TRUE(run.start());
    QWidget *welcome = run.shown();
    const QString caution = run.controller->authorizationCaution();
    ASSERT_FALSE(caution.isEmpty());
    run.ui.showWaitingForPassword(true, caution);
    ASSERT_EQ(run.shown(), run.ui.cautionView());
    EXPECT_EQ(run.ui.cautionView()->textFormat(), Qt::PlainText);
    EXPECT_EQ(run.ui.cautionView()->text(), caution);
    EXPECT_EQ(run.window().progressNameField()->text(), QString("Waiting for the administrator\u2019s password\u2026"));
    if (const QString shots = qEnvironmentVariable("SRK_INSTALLER_SHOTS"); !shots.isEmpty())
        run.window().grab().save(shots + "/password-wait-special-modes.png");
    run.ui.showWaitingForPassword(false, QString());
    EXPECT_EQ(run.shown(), welcome);
}

// The welcome step without a picture greets in words; the window has the suite's File and Help
// menus (no menu named after the package, no Hide), and Ctrl+Q goes through the quit decision.
TEST(InstallerWindow, WelcomeWithoutPictureAndTheApplicationMenu) {
    TestPackage pkg;
    pkg.writeItem("Item", "x");
    pkg.writeScript({{"Action List", QVariantList{action("Install Item", "Item", {{"Install To", pkg.scratch("dest")}})}}});
    WindowRun run(pkg);
    ASSERT_TRUE(run.start());
    auto *welcome = qobject_cast<PictureView *>(run.shown());
    ASSERT_NE(welcome, nullptr);
    const QString display = run.controller->package().displayName();
    EXPECT_TRUE(welcome->pictureRect().isEmpty());
    EXPECT_TRUE(welcome->text().contains(display));
    // Text is drawn: the view is not an empty box.
    const QImage shot = welcome->grab().toImage();
    int dark = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            dark += qGray(shot.pixel(x, y)) < 100;
    EXPECT_GT(dark, 50);

    QMenuBar *bar = run.window().menuBar();
    ASSERT_NE(bar, nullptr);
    QStringList menus, titles;
    for (QAction *m : bar->actions()) {
        menus << m->text().remove('&');
        for (QAction *a : m->menu()->actions())
            if (!a->isSeparator()) titles << m->text().remove('&') + " > " + a->text().remove('&');
    }
    EXPECT_EQ(menus, (QStringList{"File", "Help"}));
    EXPECT_EQ(titles, (QStringList{"File > Quit", "Help > About " + display, "Help > About Installer"}));
    EXPECT_EQ(bar->actions()[0]->menu()->actions()[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    QTest::keyClick(&run.window(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return run.ui.quitRequested().has_value(); }, 5000));
}

}  // namespace
