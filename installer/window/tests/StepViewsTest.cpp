// The step views and chrome on their own: pictures one pixel per pixel, the text view's link
// cursor, the movie view, the web view over a server on 127.0.0.1, the heading, the content
// box's wash and the branding strip.
#include "DisplaySteps.h"
#include "HtmlView.h"
#include "LoadedText.h"
#include "MovieView.h"
#include "MyBoxView.h"
#include "MyBrandingView.h"
#include "MyHeadingView.h"
#include "MyTextView.h"
#include "PictureView.h"
#include "QtPrinters.h"
#include "TestHttpServer.h"
#include "WindowPictures.h"

#include <QApplication>
#include <QDesktopServices>
#include <QImage>
#include <QMediaPlayer>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {
QString sampleMedia(const QString &name) {
    return qEnvironmentVariable("SRK_BINARY_DIR") + QStringLiteral("/installer-sample-media/") + name;
}

void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class WindowPicturesFolder : public ::testing::Environment {
public:
    void SetUp() override {
        WindowPictures::setFolder(qEnvironmentVariable("SRK_BINARY_DIR") + QStringLiteral("/bin/pictures"));
    }
};
const auto *const kPictures = ::testing::AddGlobalTestEnvironment(new WindowPicturesFolder);

// Receives the addresses handed to the desktop.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }
};

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};
}  // namespace

TEST(PictureView, ShowsPicturesOnePixelPerPixelCentredWhateverTheirResolution) {
    QTemporaryDir dir;
    QImage image(120, 60, QImage::Format_RGB32);
    image.fill(Qt::red);
    image.setDotsPerMeterX(11811);  // 300 dpi
    image.setDotsPerMeterY(11811);
    ASSERT_TRUE(image.save(dir.filePath("p.png")));
    PictureView view(WindowPictures::loadUnscaled(dir.filePath("p.png")));
    view.resize(400, 300);
    view.show();
    QApplication::processEvents();
    const QRect r = view.pictureRect();
    EXPECT_EQ(r.size(), QSize(120, 60));
    const QRect vp = view.contentsRect();
    EXPECT_LE(std::abs(r.center().x() - vp.center().x()), 1);
    EXPECT_LE(std::abs(r.center().y() - vp.center().y()), 1);
    const QImage shot = view.grab().toImage();
    EXPECT_EQ(shot.pixelColor(r.center()), QColor(Qt::red));
    EXPECT_EQ(shot.pixelColor(r.topLeft()), QColor(Qt::red));
    EXPECT_EQ(shot.pixelColor(r.bottomRight()), QColor(Qt::red));
    EXPECT_NE(shot.pixelColor(r.left() - 3, r.center().y()), QColor(Qt::red));

    // Larger than the view: cropped around its centre, never scaled down.
    PictureView small(WindowPictures::loadUnscaled(dir.filePath("p.png")));
    small.resize(60, 40);
    small.show();
    QApplication::processEvents();
    EXPECT_EQ(small.pictureRect().size(), QSize(120, 60));

    // A missing or unreadable picture shows an empty view.
    writeFile(dir.filePath("broken.png"), "not a picture");
    EXPECT_TRUE(PictureView(WindowPictures::loadUnscaled(dir.filePath("broken.png"))).pictureRect().isEmpty());
    EXPECT_TRUE(PictureView(WindowPictures::loadUnscaled(dir.filePath("missing.png"))).pictureRect().isEmpty());
}

TEST(MyTextView, ShowsEachFormatAndTheLinkCursorOverLinks) {
    MyTextView view;
    view.resize(400, 200);
    view.show();
    view.setLoadedText(LoadedText::fromBytes(
        "{\\rtf1 {\\field{\\*\\fldinst{HYPERLINK \"http://127.0.0.1/\"}}{\\fldrslt LINKTEXT}}\\par plain words here}",
        "r.rtf"));
    QApplication::processEvents();
    EXPECT_EQ(view.toPlainText(), "LINKTEXT\nplain words here");
    const QRect linkRect = view.cursorRect(view.document()->find("LINKTEXT"));
    const QRect plainRect = view.cursorRect(view.document()->find("words"));
    QMouseEvent overLink(QEvent::MouseMove, QPointF(linkRect.center() - QPoint(20, 0)), view.viewport()->mapToGlobal(QPointF(linkRect.center())),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &overLink);
    EXPECT_EQ(view.viewport()->cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(view.viewport()->cursor().hotSpot(), QPoint(0, 0));
    QMouseEvent overText(QEvent::MouseMove, QPointF(plainRect.center()), view.viewport()->mapToGlobal(QPointF(plainRect.center())),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &overText);
    EXPECT_EQ(view.viewport()->cursor().shape(), Qt::IBeamCursor);

    view.setLoadedText(LoadedText::fromBytes("<b>bold</b> &amp; more", "l.html"));
    EXPECT_EQ(view.toPlainText(), "bold & more");
    view.setLoadedText(LoadedText::fromBytes("<b>not markup</b>", "l.txt"));
    EXPECT_EQ(view.toPlainText(), "<b>not markup</b>");
    view.setLoadedText(LoadedText::fromFile("/no/such/file.rtf"));
    EXPECT_TRUE(view.toPlainText().isEmpty());
}

TEST(MovieView, PlaysTheSampleMovieFromTheStartAndStops) {
    const QString movie = sampleMedia("Movie.webm");
    ASSERT_TRUE(QFileInfo::exists(movie)) << movie.toStdString();
    MovieView view(movie, true);
    view.resize(360, 300);
    view.show();
    EXPECT_TRUE(view.controllerBar()->isVisible());
    QSignalSpy status(view.player(), &QMediaPlayer::mediaStatusChanged);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.player()->mediaStatus() == QMediaPlayer::LoadedMedia; }, 10000))
        << "error: " << view.player()->errorString().toStdString();
    view.begin(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.player()->position() > 300; }, 10000));
    EXPECT_EQ(view.player()->playbackState(), QMediaPlayer::PlayingState);
    // The frames are painted: the test pattern is far from black.
    ASSERT_FALSE(view.currentPicture().isNull());
    const QImage shot = view.videoWidget()->grab().toImage();
    const QColor middle = shot.pixelColor(shot.width() / 2, shot.height() / 2);
    EXPECT_GT(middle.red() + middle.green() + middle.blue(), 60);
    view.stop();
    EXPECT_EQ(view.player()->playbackState(), QMediaPlayer::StoppedState);
    // Shown again: from the beginning, and without autoplay it holds its first picture.
    view.begin(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.player()->playbackState() == QMediaPlayer::PausedState; }, 5000));
    QTest::qWait(300);
    EXPECT_LT(view.player()->position(), 100);

    // Without autoplay the first picture is shown, still.
    MovieView bare(movie, false);
    bare.show();
    EXPECT_FALSE(bare.controllerBar()->isVisible());
    bare.begin(false);  // at once, while the movie is still being opened
    EXPECT_TRUE(QTest::qWaitFor([&] { return bare.player()->playbackState() == QMediaPlayer::PausedState; }, 5000));
    EXPECT_FALSE(bare.currentPicture().isNull());
    EXPECT_LT(bare.player()->position(), 100);
    MovieView missing("/no/such/movie.webm", true);
    missing.begin(true);
    EXPECT_EQ(missing.player()->playbackState(), QMediaPlayer::StoppedState);
}

TEST(HtmlView, LoadsPagesAndPicturesOverTheNetworkAndFollowsLinksInPlace) {
    QTemporaryDir site;
    QImage logo(30, 20, QImage::Format_RGB32);
    logo.fill(Qt::blue);
    ASSERT_TRUE(logo.save(site.filePath("logo.png")));
    writeFile(site.filePath("index.html"),
              "<html><body><p>FIRST PAGE</p><img src=\"logo.png\"><p><a href=\"more/next.html\">next</a> "
              "<a href=\"#end\">down</a></p><a name=\"end\"></a></body></html>");
    writeFile(site.filePath("more/next.html"), "<html><body><p>SECOND PAGE</p><a href=\"../index.html\">back</a></body></html>");
    TestHttpServer server(site.path());
    ASSERT_TRUE(server.isListening());

    HtmlView view(&HtmlObject::formatURL);
    view.resize(500, 400);
    view.show();
    QSignalSpy loaded(&view, &HtmlView::pageLoaded);
    QSignalSpy settled(&view, &HtmlView::resourcesSettled);
    // A host and port without a path: "/" is appended.
    view.loadHTMLView(QUrl(server.url("")));
    ASSERT_TRUE(loaded.wait(5000));
    EXPECT_EQ(server.requests.value(0), "/");  // no index at "/" on this server
    EXPECT_FALSE(loaded.last().at(1).toBool());
    EXPECT_TRUE(view.toPlainText().isEmpty());

    view.loadHTMLView(QUrl(server.url("/index.html")));
    ASSERT_TRUE(loaded.wait(5000));
    EXPECT_TRUE(loaded.last().at(1).toBool());
    EXPECT_TRUE(view.toPlainText().contains("FIRST PAGE"));
    EXPECT_TRUE(settled.wait(5000) || view.pendingRequests() == 0);
    EXPECT_TRUE(server.requests.contains("/logo.png"));
    // The picture takes its place once it has arrived.
    QApplication::processEvents();
    const QImage shot = view.viewport()->grab().toImage();
    bool sawBlue = false;
    for (int y = 0; y < shot.height() && !sawBlue; ++y)
        for (int x = 0; x < shot.width() && !sawBlue; ++x) sawBlue = shot.pixelColor(x, y) == QColor(Qt::blue);
    EXPECT_TRUE(sawBlue);

    // A relative link loads into the same view, resolved against the page shown.
    emit view.anchorClicked(QUrl("more/next.html"));
    ASSERT_TRUE(loaded.wait(5000));
    EXPECT_EQ(view.currentDocument()->toString(), server.url("/more/next.html"));
    EXPECT_TRUE(view.toPlainText().contains("SECOND PAGE"));
    emit view.anchorClicked(QUrl("../index.html"));
    ASSERT_TRUE(loaded.wait(5000));
    EXPECT_TRUE(view.toPlainText().contains("FIRST PAGE"));
    // A link to a place in the page only scrolls.
    const int before = int(loaded.size());
    emit view.anchorClicked(QUrl("#end"));
    QApplication::processEvents();
    EXPECT_EQ(loaded.size(), before);
    EXPECT_EQ(view.currentDocument()->toString(), server.url("/index.html"));

    // A mail address goes to the desktop's handler and the page stays.
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("mailto", &catcher, "open");
    emit view.anchorClicked(QUrl("mailto:someone@example.org"));
    QApplication::processEvents();
    QDesktopServices::unsetUrlHandler("mailto");
    EXPECT_EQ(catcher.opened, QList<QUrl>{QUrl("mailto:someone@example.org")});
    EXPECT_EQ(loaded.size(), before);
    EXPECT_TRUE(view.toPlainText().contains("FIRST PAGE"));

    // A server that is gone: the view is empty, nothing hangs.
    const QString gone = server.url("/index.html");
    server.close();
    view.loadHTMLView(QUrl(gone));
    ASSERT_TRUE(loaded.wait(5000));
    EXPECT_FALSE(loaded.last().at(1).toBool());
    EXPECT_TRUE(view.toPlainText().isEmpty());
}

TEST(HtmlView, LocalFilesWithTheirPictures) {
    QTemporaryDir site;
    QImage logo(10, 10, QImage::Format_RGB32);
    logo.fill(Qt::green);
    ASSERT_TRUE(logo.save(site.filePath("dot.png")));
    writeFile(site.filePath("page.html"), "<p>LOCAL</p><img src=\"dot.png\">");
    HtmlView view(&HtmlObject::formatURL);
    QSignalSpy loaded(&view, &HtmlView::pageLoaded);
    view.loadHTMLView(QUrl::fromLocalFile(site.filePath("page.html")));
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_TRUE(view.toPlainText().contains("LOCAL"));
    EXPECT_FALSE(view.document()->resource(QTextDocument::ImageResource, QUrl("dot.png")).isNull());
}

TEST(Chrome, HeadingRedrawsOnlyWhenItsTextChanges) {
    MyHeadingView heading;
    heading.resize(300, 26);
    heading.show();
    QApplication::processEvents();
    PaintCounter counter;
    heading.installEventFilter(&counter);
    heading.setStringValue("Read Me");
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 1);
    heading.setStringValue("Read Me");
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 1);
    heading.setStringValue("License");
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 2);
    EXPECT_EQ(heading.stringValue(), "License");
}

TEST(Chrome, ContentBoxWashesTheBackgroundAndTheStripIsEmbossed) {
    // A background of pure blue under the box: the box shows it through a 70 % white wash.
    QWidget window;
    window.resize(300, 200);
    window.setAutoFillBackground(true);
    QPalette pal;
    pal.setColor(QPalette::Window, QColor(0, 0, 255));
    window.setPalette(pal);
    auto *box = new MyBoxView(&window);
    box->setGeometry(50, 50, 200, 100);
    auto *strip = new MyBrandingView(&window);
    strip->setGeometry(50, 160, 240, 15);
    strip->setText(QStringLiteral("Acme Sound Tools"));  // the package's own words
    auto *plain = new MyBrandingView(&window);          // a package without any
    plain->setGeometry(50, 180, 240, 15);
    window.show();
    QApplication::processEvents();
    const QImage shot = window.grab().toImage();
    const QColor inside = shot.pixelColor(150, 100);
    EXPECT_NEAR(inside.red(), 178, 3);
    EXPECT_NEAR(inside.green(), 178, 3);
    EXPECT_NEAR(inside.blue(), 255, 3);
    EXPECT_EQ(shot.pixelColor(20, 20), QColor(0, 0, 255));

    // The strip: white text under dark grey text (dark enough to read on the washed box), then
    // the light-grey rule and the white rule under it, starting right of the text.
    const QImage s = shot.copy(strip->geometry());
    int white = 0, dark = 0;
    for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < 150; ++x) {
            const QColor c = s.pixelColor(x, y);
            white += c.red() > 235 && c.green() > 235 && c.blue() > 235;
            dark += std::abs(c.red() - 72) < 16 && std::abs(c.green() - 72) < 16 && std::abs(c.blue() - 72) < 16;
        }
    EXPECT_GT(white, 10);
    EXPECT_GT(dark, 10);
    const int ruleY = s.height() - 1 - 6;
    EXPECT_EQ(s.pixelColor(s.width() - 3, ruleY), QColor(192, 192, 192));
    EXPECT_EQ(s.pixelColor(s.width() - 3, ruleY + 1), QColor(Qt::white));
    EXPECT_EQ(s.pixelColor(s.width() - 3, ruleY - 2), QColor(0, 0, 255));
    // Without a text the strip is the rule alone, from its left edge.
    const QImage p = shot.copy(plain->geometry());
    EXPECT_EQ(p.pixelColor(1, ruleY), QColor(192, 192, 192));
    EXPECT_EQ(p.pixelColor(1, ruleY + 1), QColor(Qt::white));
    EXPECT_EQ(p.pixelColor(1, ruleY - 2), QColor(0, 0, 255));
}

#include "StepViewsTest.moc"
