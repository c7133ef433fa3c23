// The converter window, its drop well and the application, on the offscreen platform.
#include "CAACApplication.h"
#include "CAACWindow.h"
#include "CDropWell.h"
#include "CErrorDialog.h"
#include "CPrefsController.h"
#include "CPrefsModel.h"
#include "TaskHarness.h"
#include "ZBroadcastMessage.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {
QUrl url(const std::string &path) { return QUrl::fromLocalFile(QString::fromStdString(path)); }

std::vector<uint32_t> kinds(const CActionQueue &q) {
    std::vector<uint32_t> k;
    for (const CAACAction &a : q.Snapshot())
        if (a.mKind != mav::kPref)
            k.push_back(a.mKind);
    return k;
}
}  // namespace

class MavletWindow : public ::testing::Test {
protected:
    void SetUp() override {
        root = dir.path().toStdString();
        writeWave(root + "/song.wav", 0.1);
        std::ofstream(root + "/cover.jpg") << "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00";
        std::ofstream(root + "/notes.txt") << "plain text\n";
        controller.SetPreference(prefkey::kDestinationChoice, int16_t(kDestSameAsOriginalFolder));
    }
    QTemporaryDir dir;
    std::string root;
    CPrefsModel model{QStringLiteral("MavletWindowTest")};
    CPrefsController controller{&model};
    CActionQueue queue;
};

TEST_F(MavletWindow, DropWellAcceptsWhatHoldsAudioAndQueuesEverything) {
    CAACWindow window(queue, &controller);
    CDropWell *well = window.DropWell();
    EXPECT_FALSE(well->IsAcceptable({url(root + "/cover.jpg")}));
    EXPECT_FALSE(well->IsAcceptable({url(root + "/notes.txt")}));
    EXPECT_FALSE(well->IsAcceptable({url("/")}));   // a disk alone
    EXPECT_FALSE(well->IsAcceptable({QUrl(QStringLiteral("https://example.org/a.wav"))}));
    EXPECT_TRUE(well->IsAcceptable({url(root)}));
    EXPECT_FALSE(well->Receive({url(root + "/cover.jpg")}));
    EXPECT_EQ(queue.Count(), 0u);
    // The JPEG goes along with the acceptable sound file: the task skips it later.
    ASSERT_TRUE(well->Receive({url(root + "/cover.jpg"), url(root + "/song.wav")}));
    EXPECT_EQ(kinds(queue), (std::vector<uint32_t>{mav::kStrt, mav::kConv, mav::kStrt, mav::kConv, mav::kStop}));
    EXPECT_EQ(queue.Snapshot().front().mParam2, window.WindowID());
    EXPECT_EQ(window.StatusText(), QStringLiteral("Waiting…"));
}

TEST_F(MavletWindow, DropUsesTheItemsSeenWhenTheDragEnteredIfTheDropBringsNone) {
    CAACWindow window(queue, &controller);
    CDropWell *well = window.DropWell();
    QMimeData entered, empty;
    entered.setUrls({url(root + "/song.wav")});
    empty.setUrls({QUrl()});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &entered, Qt::LeftButton, Qt::NoModifier);
    EXPECT_TRUE(well->DragEnter(&enter));
    EXPECT_TRUE(well->IsSelected());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &empty, Qt::LeftButton, Qt::NoModifier);
    EXPECT_EQ(well->DragReceive(&drop), noErr);
    EXPECT_FALSE(well->IsSelected());
    EXPECT_EQ(kinds(queue), (std::vector<uint32_t>{mav::kStrt, mav::kConv, mav::kStop}));
    // Without an entry, an empty drop is refused.
    EXPECT_EQ(well->DragReceive(&drop), dragNotAcceptedErr);
}

TEST_F(MavletWindow, StatusFollowsTheTask) {
    CAACWindow window(queue, &controller);
    EXPECT_EQ(window.StatusText(), QStringLiteral("Idle."));
    EXPECT_FALSE(window.ProgressEnabled());
    window.HandleTaskNote({mav::kNoteFile, window.WindowID(), 0, 0, "Ünïcode “x”.aif"});
    EXPECT_EQ(window.StatusText(), QStringLiteral("Encoding “Ünïcode “x”.aif”…"));
    window.HandleTaskNote({mav::kNoteProgress, window.WindowID(), 0x8000, 0x10000, {}});
    EXPECT_EQ(window.ProgressValue(), 500);
    EXPECT_TRUE(window.ProgressEnabled());
    window.HandleTaskNote({mav::kNoteDone, window.WindowID(), 0, 0, {}});
    EXPECT_EQ(window.StatusText(), QStringLiteral("Idle."));
    EXPECT_EQ(window.ProgressValue(), 0);
    EXPECT_FALSE(window.ProgressEnabled());
}

TEST_F(MavletWindow, PopupsWarningAndDestinationFollowTheSettings) {
    controller.SetPreference(prefkey::kSampleRate, int16_t(0));
    controller.SetPreference(prefkey::kChannels, int16_t(2));   // the separator
    controller.SetPreference(prefkey::kBitRate, int16_t(18));
    CAACWindow window(queue, &controller);
    EXPECT_EQ(window.GetPopupValue(2003), 1);   // "Automatic" stands for "the encoder's choice"
    EXPECT_EQ(window.GetPopupValue(2005), 1);
    EXPECT_EQ(window.GetPopupValue(2002), 18);
    EXPECT_EQ(window.GetPopupValue(2999), 0);
    window.SetPopupValue(2005, 4);
    EXPECT_EQ(qobject_cast<QComboBox *>(window.FindControl({kControlSignature, 2005}))->currentText(),
              QStringLiteral("Stereo"));
    EXPECT_FALSE(window.WarningVisible());
    controller.SetPreference(prefkey::kDeleteOriginal, true);
    EXPECT_TRUE(window.WarningVisible());
    controller.SetPreference(prefkey::kDestinationChoice, int16_t(kDestAskEachTime));
    EXPECT_EQ(window.DestinationText(), QStringLiteral("ask each time"));
}

TEST_F(MavletWindow, ComesBackWhereItWasAndCascadesBesideAnother) {
    auto stored = [this] {
        int16_t x = 0, y = 0;
        controller.GetPreference(prefkey::kWindowX, x);
        controller.GetPreference(prefkey::kWindowY, y);
        return QPoint(x, y);
    };
    const QPoint where(200, 150);
    {
        CAACWindow window(queue, &controller);
        window.Show();
        QWidget *w = window.GetWindowRef();
        w->setGeometry(QRect(where, w->size()));
        // Written once the window has settled, without waiting for it to close.
        QTRY_COMPARE_WITH_TIMEOUT(stored(), where, 3000);
    }
    EXPECT_EQ(stored(), where);
    {
        CAACWindow again(queue, &controller);
        again.Show();
        EXPECT_EQ(again.GetWindowRef()->geometry().topLeft(), where);
        CAACWindow second(queue, &controller);
        second.Show();
        EXPECT_EQ(second.GetWindowRef()->geometry().topLeft(), where + QPoint(24, 24));
    }
    // A remembered place above the screen's top comes back with room for the title bar.
    controller.SetPreference(prefkey::kWindowY, int16_t(-40));
    CAACWindow high(queue, &controller);
    high.Show();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_GE(high.GetWindowRef()->geometry().top(), screen.top() + 32);
}

TEST(MavletErrorDialog, OffersContinueOnlyWhenTheErrorAllowsIt) {
    struct Case { bool canContinue; const char *click; bool answer; QStringList buttons; };
    const Case cases[] = {
        {true, "Continue", true, {"Stop", "Continue"}},
        {true, "Stop", false, {"Stop", "Continue"}},
        {false, "OK", false, {"OK"}},
    };
    for (const Case &k : cases) {
        QStringList seen;
        QString shownText;
        // Answer the dialog as a user would, once it shows.
        QTimer::singleShot(0, [&] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *dialog = qobject_cast<QDialog *>(w);
                if (!dialog || !dialog->isVisible())
                    continue;
                for (QLabel *label : dialog->findChildren<QLabel *>())
                    shownText += label->text() + '|';
                QPushButton *target = nullptr;
                for (QPushButton *b : dialog->findChildren<QPushButton *>()) {
                    seen << b->text();
                    if (b->text() == QLatin1String(k.click))
                        target = b;
                }
                if (target)
                    target->click();
                else
                    dialog->reject();
            }
        });
        CConverterTask::ErrorInfo info;
        info.text = "The original file can't be found.";
        info.detail = "Make sure the location of the file hasn't changed during the conversion process.";
        info.canContinue = k.canContinue;
        EXPECT_EQ(CErrorDialog::ShowErrorMessage(info), k.answer) << k.click;
        seen.sort();
        QStringList expected = k.buttons;
        expected.sort();
        EXPECT_EQ(seen, expected);
        // The message, then (below the file it is about, when it names one) the detail.
        EXPECT_TRUE(shownText.contains(QStringLiteral("The original file can't be found.|")));
        EXPECT_TRUE(shownText.contains(QStringLiteral("|Make sure the location")));
        EXPECT_LT(shownText.indexOf(QStringLiteral("can't be found")), shownText.indexOf(QStringLiteral("Make sure")));
    }
}

class MavletApplication : public ::testing::Test {
protected:
    void SetUp() override {
        root = dir.path().toStdString();
        writeWave(root + "/a.wav", 0.1);
        writeWave(root + "/b.wav", 0.1);
        qputenv("XDG_RUNTIME_DIR", dir.path().toUtf8());
    }
    QTemporaryDir dir;
    std::string root;
};

TEST_F(MavletApplication, OpenDocumentsMakesAWindowAndAlwaysClosesTheBatch) {
    CAACApplication app;
    app.Actions().SetRunPoster([] { return 0; });   // the task stays idle: the queue is looked at
    CAACApplication::sPreferencesController->SetPreference(prefkey::kDestinationChoice, int16_t(1));
    EXPECT_EQ(CAACWindow::GetFrontAACWindow(false), nullptr);
    EXPECT_EQ(app.OpenDocuments({}), noErr);
    ASSERT_NE(CAACWindow::GetFrontAACWindow(false), nullptr);
    EXPECT_EQ(app.Actions().Count(), 0u);
    // The unreadable item in the middle is left out; the others form one closed batch.
    const std::string a = root + "/a.wav", b = root + "/b.wav";
    EXPECT_EQ(app.OpenDocuments({a, root + "/missing.wav", b}), fnfErr);
    EXPECT_EQ(kinds(app.Actions()), (std::vector<uint32_t>{mav::kStrt, mav::kConv, mav::kStrt, mav::kConv, mav::kStop}));
    EXPECT_EQ(ZWindow::WindowsOfKind(kConverterWindowKind).size(), 1u);
}

TEST_F(MavletApplication, FilesGivenAtStartUpGoToTheFirstWindow) {
    CAACApplication app;
    app.Actions().SetRunPoster([] { return 0; });
    CAACApplication::sPreferencesController->SetPreference(prefkey::kDestinationChoice, int16_t(1));
    app.SetStartupDocuments({root + "/a.wav"});
    app.OpenApplication();
    EXPECT_EQ(ZWindow::WindowsOfKind(kConverterWindowKind).size(), 1u);
    EXPECT_EQ(kinds(app.Actions()), (std::vector<uint32_t>{mav::kStrt, mav::kConv, mav::kStop}));
}

TEST_F(MavletApplication, CommandsAndTheirEnabling) {
    CAACApplication app;
    bool enabled = true;
    ASSERT_TRUE(app.UpdateCommandStatus(kCommandClose, enabled));
    EXPECT_FALSE(enabled);
    ASSERT_TRUE(app.UpdateCommandStatus(FourCC("Tags"), enabled));
    EXPECT_FALSE(enabled);
    EXPECT_FALSE(app.ProcessCommand(FourCC("Zzzz")));
    EXPECT_TRUE(app.ProcessCommand(kCommandNew));
    ASSERT_TRUE(app.UpdateCommandStatus(kCommandClose, enabled));
    EXPECT_TRUE(enabled);
    EXPECT_TRUE(app.ProcessCommand(FourCC("pref")));
    EXPECT_NE(CAACApplication::sPreferencesWindow, nullptr);
    EXPECT_TRUE(app.ProcessCommand(FourCC("abou")));
    EXPECT_TRUE(app.ProcessCommand(FourCC("abou")));
    EXPECT_EQ(ZWindow::WindowsOfKind(FourCC("abou")).size(), 1u);
}

TEST_F(MavletApplication, ClosingAWindowWithdrawsItsWaitingBatch) {
    CAACApplication app;
    app.ProcessCommand(kCommandNew);
    CAACWindow *window = CAACWindow::GetFrontAACWindow(false);
    ASSERT_NE(window, nullptr);
    CDropSettings s;
    s.destination = 4;
    s.fixedFolder = "/nonexistent-folder";   // never reached: the batch is withdrawn first
    // Queued as the window would, but not yet closed by its 'stop': the task does not take it.
    CDropProcessor(app.Actions(), window->WindowID()).ProcessItem({0, 0, 0, root + "/a.wav"}, s);
    window->Close();
    QTRY_COMPARE_WITH_TIMEOUT(app.Actions().Count(), size_t(0), 5000);
}

// The window's Stop shows only while its batch waits or converts; pressed, it withdraws the
// batch through the task and the window is idle again.
TEST_F(MavletApplication, TheStopButtonEndsTheWindowsBatch) {
    CAACApplication app;
    app.ProcessCommand(kCommandNew);
    CAACWindow *window = CAACWindow::GetFrontAACWindow(false);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->StopButton()->isHidden()) << "nothing to stop";
    // One dropped item, its batch not closed yet: the task has not taken it.
    CDragFlavor flavor;
    ASSERT_TRUE(CDropProcessor::FlavorForPath(root + "/a.wav", &flavor));
    ZBroadcastMessage msg;
    msg.mPtr = &flavor;
    window->ListenToMessage(msg_DropFlavor, &msg);
    EXPECT_EQ(window->StatusText(), QStringLiteral("Waiting…"));
    EXPECT_FALSE(window->StopButton()->isHidden());
    ASSERT_GT(app.Actions().Count(), 0u);
    window->StopButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(app.Actions().Count(), size_t(0), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(window->StatusText(), QStringLiteral("Idle."), 5000);
    EXPECT_TRUE(window->StopButton()->isHidden());
    EXPECT_FALSE(window->IsBusy());
}

TEST_F(MavletApplication, ASecondStartHandsItsFilesOver) {
    CAACApplication app;
    app.Actions().SetRunPoster([] { return 0; });
    CAACApplication::sPreferencesController->SetPreference(prefkey::kDestinationChoice, int16_t(1));
    EXPECT_FALSE(CAACApplication::HandOverToRunningInstance({}));   // nobody listens yet
    ASSERT_TRUE(app.StartServer());
    ASSERT_TRUE(CAACApplication::HandOverToRunningInstance({root + "/a.wav"}));
    const std::vector<uint32_t> expected = {mav::kStrt, mav::kConv, mav::kStop};
    QTRY_VERIFY_WITH_TIMEOUT(kinds(app.Actions()) == expected, 5000);
}

TEST_F(MavletApplication, ASecondStartDuringTheFolderQuestionWaitsAndGetsItsOwnQuestion) {
    CAACApplication app;
    app.Actions().SetRunPoster([] { return 0; });
    CAACApplication::sPreferencesController->SetPreference(prefkey::kDestinationChoice, int16_t(kDestAskEachTime));
    ASSERT_TRUE(app.StartServer());
    std::vector<std::string> answers = {root + "/first", root + "/second"};
    int asked = 0;
    app.Actions().SetDestinationChooser([&](std::string *folder) {
        if (asked++ == 0) {
            // A second start hands its file over while this question is open.
            EXPECT_TRUE(CAACApplication::HandOverToRunningInstance({root + "/b.wav"}));
            QTest::qWait(500);   // the hand-over arrives meanwhile and must wait
            for (const CAACAction &a : app.Actions().Snapshot())
                EXPECT_NE(a.mSpec, root + "/b.wav");
        }
        *folder = answers[size_t(asked - 1)];
        return 0;
    });
    EXPECT_EQ(app.OpenDocuments({root + "/a.wav"}), noErr);
    QTRY_COMPARE_WITH_TIMEOUT(asked, 2, 5000);
    std::vector<std::pair<std::string, std::string>> batches;   // (destination, file) per batch
    for (const CAACAction &a : app.Actions().Snapshot()) {
        if (a.mKind == mav::kStrt)
            batches.emplace_back(a.mSpec, "");
        else if (a.mKind == mav::kConv && !batches.empty())
            batches.back().second = a.mSpec;
    }
    EXPECT_EQ(batches, (std::vector<std::pair<std::string, std::string>>{{root + "/first", root + "/a.wav"},
                                                                          {root + "/second", root + "/b.wav"}}));
    std::vector<uint32_t> stops;
    for (uint32_t k : kinds(app.Actions()))
        if (k == mav::kStop)
            stops.push_back(k);
    EXPECT_EQ(stops.size(), 2u);
}

TEST_F(MavletApplication, NamesThatAreNotUtf8ReachTheQueueAsTheirBytes) {
    const std::string odd = root + "/caf\xE9 \xFF.wav";
    writeWave(odd, 0.1);
    auto queued = [](const CActionQueue &q) {
        std::vector<std::string> specs;
        for (const CAACAction &a : q.Snapshot())
            if (a.mKind == mav::kConv)
                specs.push_back(a.mSpec);
        return specs;
    };
    CAACApplication app;
    app.Actions().SetRunPoster([] { return 0; });
    CAACApplication::sPreferencesController->SetPreference(prefkey::kDestinationChoice, int16_t(1));
    // The open-documents path (files given at start-up, "Open With").
    EXPECT_EQ(app.OpenDocuments({odd}), noErr);
    EXPECT_EQ(queued(app.Actions()), std::vector<std::string>{odd});
    app.Actions().RemoveDragActionsForWindow(CAACWindow::GetFrontAACWindow(false)->WindowID(), 0);
    ASSERT_EQ(app.Actions().Count(), 0u);
    // The hand-over from a second start, with a name relative to its working folder.
    ASSERT_TRUE(app.StartServer());
    const QString here = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const bool handed = CAACApplication::HandOverToRunningInstance({"caf\xE9 \xFF.wav"});
    QDir::setCurrent(here);
    ASSERT_TRUE(handed);
    QTRY_VERIFY_WITH_TIMEOUT(queued(app.Actions()) == std::vector<std::string>{odd}, 5000);
}
