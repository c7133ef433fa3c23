#include "BrowserDelegate.h"

#include "BrowserModel.h"
#include "ColumnBrowser.h"
#include "Defaults.h"
#include "DefaultsKeys.h"
#include "DesktopServices.h"
#include "FileWell.h"
#include "Prompter.h"
#include "SpeedSlider.h"
#include "SrkUtils.h"
#include "TestFiles.h"
#include "WaveformView.h"

#include <gtest/gtest.h>

#include "HostileFiles.h"

#include "AudioOutput.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <random>
#include <vector>

namespace {
// A controller over a small library, with alerts and desktop calls recorded.
class BrowserDelegateTest : public ::testing::Test {
protected:
    void SetUp() override {
        Prompter::setShared(&prompts);
        DesktopServices::setShared(&desktop);
        lib = dir.path();
        ASSERT_TRUE(QDir().mkpath(lib + "/Drums/Kicks"));
        ASSERT_TRUE(writeTone(lib + "/Drums/Kick.aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_16));
        ASSERT_TRUE(writeTone(lib + "/Drums/snare.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 4.0));
        ASSERT_TRUE(writeText(lib + "/Drums/notes.txt"));
        Defaults::setString(lib + "/Drums", StartupDirectoryKey);
        controller = std::make_unique<BrowserDelegate>();
        controller->awakeFromNib();
    }
    void TearDown() override {
        controller.reset();
        Prompter::setShared(nullptr);
        DesktopServices::setShared(nullptr);
    }
    // Selects a file in the browser the way a click does.
    void click(const QString &path) {
        ASSERT_TRUE(controller->setBrowserPath(path)) << path.toStdString();
        controller->singleClick(controller->browser);
    }

    RecordingPrompter prompts;
    RecordingDesktopServices desktop;
    QTemporaryDir dir;
    QString lib;
    std::unique_ptr<BrowserDelegate> controller;
};
}  // namespace

TEST_F(BrowserDelegateTest, StartsInTheStartUpFolderWithButtonsDisabled) {
    EXPECT_EQ(controller->fileWell->file(), "/" + lib + "/Drums");
    EXPECT_EQ(controller->folderModel()._browserCachePath, "/" + lib + "/Drums");
    EXPECT_EQ(controller->folderModel()._browserCacheContents, (QStringList{"Kick.aif", "Kicks", "snare.wav"}));
    EXPECT_FALSE(controller->_playButton->isEnabled());
    EXPECT_FALSE(controller->_sound);
    EXPECT_TRUE(controller->window()->isVisible());
    // Column 0 is titled with the root; each further column with the folder it lists.
    ColumnBrowser *b = controller->browser;
    EXPECT_EQ(b->columnTitle(0), "/");
    EXPECT_EQ(b->columnTitle(b->columnCount() - 1), "Drums");
    EXPECT_EQ(b->selectedColumn(), b->columnCount() - 2) << "the start-up folder is selected, its listing opened";
}

// A first start (nothing stored) opens the user's music folder, or the home folder when
// there is none, with the file information in view; a user who hid it finds it hidden.
TEST_F(BrowserDelegateTest, FirstStartOpensTheMusicFolderWithTheInformationShown) {
    const QByteArray savedHome = qgetenv("HOME");
    const QString home = lib + "/home";
    ASSERT_TRUE(QDir().mkpath(home + "/Music/Loops"));
    ASSERT_TRUE(writeTone(home + "/Music/beat.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    qputenv("HOME", QFile::encodeName(home));
    Defaults::remove(StartupDirectoryKey);
    Defaults::remove(InfoOpenKey);
    const auto restart = [this] {
        controller.reset();
        controller = std::make_unique<BrowserDelegate>();
        controller->awakeFromNib();
    };
    restart();
    EXPECT_EQ(controller->folderModel()._browserCachePath, "/" + home + "/Music");
    EXPECT_EQ(controller->folderModel()._browserCacheContents, (QStringList{"beat.wav", "Loops"}));
    EXPECT_EQ(controller->_infoTabView->currentIndex(), 0) << "the information is shown";

    // Hidden by the user, kept hidden at the next start.
    controller->_infoTabView->setCurrentIndex(controller->_infoTabView->count() - 1);
    controller->saveDefaults();
    restart();
    EXPECT_EQ(controller->_infoTabView->currentIndex(), controller->_infoTabView->count() - 1);

    // No music folder: the home folder.
    ASSERT_TRUE(QDir(home + "/Music").removeRecursively());
    restart();
    EXPECT_EQ(controller->folderModel()._browserCachePath, "/" + home);
    qputenv("HOME", savedHome);
}

// A folder or file given on the command line takes the start-up folder's place; a path
// that names nothing is ignored.
TEST_F(BrowserDelegateTest, StartsOnAnOpenPathInPlaceOfTheStartUpFolder) {
    const struct {
        QString open, current, listed;
    } cases[] = {
        {lib + "/Drums/Kicks", "/" + lib + "/Drums/Kicks", "/" + lib + "/Drums/Kicks"},
        {lib + "/Drums/snare.wav", "/" + lib + "/Drums/snare.wav", "/" + lib + "/Drums"},
        {lib + "/Drums/gone.wav", "/" + lib + "/Drums", "/" + lib + "/Drums"},
        {"", "/" + lib + "/Drums", "/" + lib + "/Drums"},
    };
    for (const auto &c : cases) {
        controller.reset();
        controller = std::make_unique<BrowserDelegate>();
        controller->setOpenPath(c.open);
        controller->awakeFromNib();
        EXPECT_EQ(controller->fileWell->file(), c.current) << c.open.toStdString();
        EXPECT_EQ(controller->folderModel()._browserCachePath, c.listed) << c.open.toStdString();
    }
    EXPECT_TRUE(prompts.asked.isEmpty());
}

// Several items on the command line, the first of them a path that names nothing: the first
// item that can be opened is shown and one alert names the one that could not be opened.
TEST_F(BrowserDelegateTest, BadCommandLinePathsAreNamedAndTheFirstGoodOneIsShown) {
    controller.reset();
    controller = std::make_unique<BrowserDelegate>();
    controller->setOpenPaths({"/nonexistent/folder", lib + "/Drums/Kicks", lib + "/Drums"});
    controller->awakeFromNib();
    EXPECT_EQ(controller->folderModel()._browserCachePath, "/" + lib + "/Drums/Kicks");
    ASSERT_EQ(prompts.asked.size(), 1);
    EXPECT_EQ(prompts.asked[0].title, "Soundrake");
    EXPECT_TRUE(prompts.asked[0].message.contains("/nonexistent/folder: No such file or directory"))
        << prompts.asked[0].message.toStdString();
    EXPECT_FALSE(prompts.asked[0].message.contains("Kicks"));

    // Nothing that can be opened: the start-up folder, and the alert.
    prompts.asked.clear();
    controller.reset();
    controller = std::make_unique<BrowserDelegate>();
    controller->setOpenPaths({"/nonexistent/folder"});
    controller->awakeFromNib();
    EXPECT_EQ(controller->folderModel()._browserCachePath, "/" + lib + "/Drums");
    EXPECT_EQ(prompts.asked.size(), 1);
}

TEST_F(BrowserDelegateTest, ClickingAFileMakesItCurrentWithTwoSlashPathAndPlaysIt) {
    click(lib + "/Drums/Kick.aif");
    EXPECT_EQ(controller->fileWell->file(), "/" + lib + "/Drums/Kick.aif");
    ASSERT_TRUE(controller->_sound);
    EXPECT_EQ(controller->filename(), "/" + lib + "/Drums/Kick.aif");
    EXPECT_TRUE(controller->_playButton->isEnabled());
    EXPECT_TRUE(controller->_playButton->isChecked());
    EXPECT_EQ(controller->_stopButton->shortcut(), QKeySequence(Qt::Key_Space));
    EXPECT_TRUE(controller->_BPM->text().isEmpty()) << "fields are emptied before the facts arrive";
    QSignalSpy shown(controller.get(), &BrowserDelegate::statsShown);
    ASSERT_TRUE(shown.wait(5000));
    EXPECT_EQ(controller->_sampleRate->text(), "SR: 44100.00");
    EXPECT_EQ(controller->_format->text(), "Format: AIFF");
}

// Hostile entries in the Browser: pipes named like audio or as a resource fork beside a file,
// a name that is not UTF-8, a file below 25 folders of 243 characters. Listing and selecting
// them never blocks (an alarm ends a run that hangs), and what is audio plays from its real
// path.
TEST_F(BrowserDelegateTest, HostileEntriesNeverBlockAndAudioPlaysFromItsRealPath) {
    const std::string folder = SrkUtils::nativePath(lib) + "/Hostile";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo((folder + "/pipe.wav").c_str(), 0644), 0);
    ASSERT_TRUE(writeText(lib + "/Hostile/junk"));
    ASSERT_EQ(::mkfifo((folder + "/._junk").c_str(), 0644), 0);
    ASSERT_TRUE(writeTone(lib + "/tone.tmp", SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    ASSERT_TRUE(srk::hostile::moveInto(SrkUtils::nativePath(lib + "/tone.tmp"), folder, "caf\xe9.wav"));
    const std::string deep = srk::hostile::makeDeepFolders(folder, 25, 243);
    ASSERT_TRUE(writeTone(lib + "/tone.tmp", SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    ASSERT_TRUE(srk::hostile::moveInto(SrkUtils::nativePath(lib + "/tone.tmp"), deep, "take"));
    struct RemoveDeepTree {
        std::string folder;
        ~RemoveDeepTree() { srk::hostile::removeTree(folder); }
    } removeDeepTree{folder};
    const QString hostile = lib + "/Hostile";
    const QString latin1 = SrkUtils::pathFromNative(folder + "/caf\xe9.wav");

    ::alarm(60);
    // A new start, so that the library's listing holds the new folder.
    controller = std::make_unique<BrowserDelegate>();
    controller->awakeFromNib();
    click(hostile);
    EXPECT_EQ(controller->folderModel()._browserCacheContents.size(), 3) << "the name, the pipe and the folder";
    click(hostile + "/pipe.wav");
    ASSERT_TRUE(controller->_sound);
    EXPECT_FALSE(controller->_sound->isPlaying()) << "a pipe does not play";

    click(latin1);
    ASSERT_TRUE(controller->_sound);
    EXPECT_TRUE(controller->_sound->isPlaying());
    EXPECT_EQ(SrkUtils::nativePath(controller->filename()), "/" + folder + "/caf\xe9.wav");

    const QString take = SrkUtils::pathFromNative(deep + "/take");
    click(take);
    ASSERT_TRUE(controller->_sound);
    EXPECT_TRUE(controller->_sound->isPlaying());
    EXPECT_EQ(controller->filename(), "/" + take);
    QSignalSpy shown(controller.get(), &BrowserDelegate::statsShown);
    ASSERT_TRUE(shown.wait(5000));
    EXPECT_EQ(controller->_sampleRate->text(), "SR: 44100.00");
    ::alarm(0);
}

TEST_F(BrowserDelegateTest, MissingFileShowsTheRightWordingAndKeepsTheCurrentFile) {
    click(lib + "/Drums/Kick.aif");
    controller->setFilename("//" + lib + "/Drums/gone.aif");
    ASSERT_EQ(prompts.asked.size(), 1);
    EXPECT_EQ(prompts.asked[0].kind, "critical");
    EXPECT_EQ(prompts.asked[0].title, "Soundrake");
    EXPECT_EQ(prompts.asked[0].message,
              "Unable to locate the file \"gone.aif\".  The file may have been moved, renamed or deleted outside "
              "of Soundrake.");
    EXPECT_EQ(controller->fileWell->file(), "/" + lib + "/Drums/Kick.aif");
    controller->seeker()._seekerUseSavedResultsValue = true;
    controller->setFilename("/nowhere/x y.wav");
    EXPECT_TRUE(prompts.asked[1].message.endsWith("The saved scan memory is out of sync with the system."));
    EXPECT_TRUE(prompts.asked[1].message.contains("\"x y.wav\""));
}

TEST_F(BrowserDelegateTest, DoubleClickOpensAudioInTheEditorAndOnlyDisablesForFolders) {
    click(lib + "/Drums/Kicks");
    controller->doubleClick(controller->browser);
    EXPECT_TRUE(desktop.calls.isEmpty());
    EXPECT_FALSE(controller->_playButton->isEnabled());

    click(lib + "/Drums/snare.wav");
    controller->doubleClick(controller->browser);
    ASSERT_EQ(desktop.calls.size(), 1);
    EXPECT_EQ(desktop.calls[0], "open |" + lib + "/Drums/snare.wav");
    EXPECT_FALSE(controller->_playButton->isChecked()) << "opening in the editor stops playback";
    Defaults::setString("audacity", AudioEditorKey);
    controller->fileWellDoubleClick(controller->fileWell);
    EXPECT_EQ(desktop.calls[1], "open audacity|" + lib + "/Drums/snare.wav");
}

TEST_F(BrowserDelegateTest, MenuEnablingAndReveal) {
    QAction *jump = controller->actionFor("jump:");
    QAction *rename = controller->actionFor("rename:");
    ASSERT_TRUE(jump && rename);
    EXPECT_FALSE(controller->validateMenuItem(rename));
    click(lib + "/Drums/Kick.aif");
    EXPECT_TRUE(controller->validateMenuItem(rename));
    EXPECT_FALSE(controller->validateMenuItem(jump)) << "jump is for the Seeker tab only";
    controller->_tabView->setCurrentIndex(1);
    EXPECT_TRUE(controller->validateMenuItem(jump));
    EXPECT_FALSE(controller->validateMenuItem(controller->actionFor("makeStartupDirectory:")));

    controller->revealInFinder();
    EXPECT_EQ(desktop.calls.last(), "reveal " + lib + "/Drums/Kick.aif");
}

TEST_F(BrowserDelegateTest, EnableButtonsAlwaysEmptiesTheInformationFields) {
    controller->_sampleRate->setText("SR: 1");
    controller->_BPM->setText("99");
    controller->enableButtons(true);
    EXPECT_TRUE(controller->_sampleRate->text().isEmpty());
    EXPECT_TRUE(controller->_BPM->text().isEmpty());
    EXPECT_TRUE(controller->_moveToTrashButton->isEnabled());
}

TEST_F(BrowserDelegateTest, GoingToAFolderListsItAndReturnsToTheBrowserTab) {
    controller->_tabView->setCurrentIndex(1);
    controller->gotoDirectory(lib + "/Drums/Kicks");
    EXPECT_EQ(controller->_tabView->currentIndex(), 0);
    EXPECT_EQ(controller->fileWell->file(), "/" + lib + "/Drums/Kicks");
    EXPECT_EQ(controller->folderModel()._browserCachePath, "/" + lib + "/Drums/Kicks");
    EXPECT_FALSE(controller->_playButton->isEnabled());
}

TEST_F(BrowserDelegateTest, RenameKeepsTheListingPlaceAndAFailedRenameChangesNothing) {
    click(lib + "/Drums/snare.wav");
    ASSERT_TRUE(writeText(lib + "/Drums/taken.wav"));
    EXPECT_FALSE(controller->renameFile(controller->filename(), "/" + lib + "/Drums/taken.wav"));
    EXPECT_EQ(prompts.asked.last().message, "Rename failed.");
    EXPECT_TRUE(QFile::exists(lib + "/Drums/snare.wav"));
    EXPECT_EQ(QFileInfo(lib + "/Drums/taken.wav").size(), 6) << "the other file is not replaced";

    controller->_BPM->setText("120");
    controller->renameWithBPM();
    EXPECT_TRUE(QFile::exists(lib + "/Drums/120 BPM-snare.wav"));
    EXPECT_EQ(controller->filename(), "/" + lib + "/Drums/120 BPM-snare.wav");
    EXPECT_EQ(controller->folderModel()._browserCacheContents,
              (QStringList{"Kick.aif", "Kicks", "120 BPM-snare.wav"}));
}

TEST_F(BrowserDelegateTest, WriteNewSampleRateAtHalfSpeed) {
    click(lib + "/Drums/snare.wav");
    controller->_speedSlider->setDoubleValue(0.5);  // restarts the file at half speed
    prompts.choices = {Prompter::Default};
    controller->writeNewSampleRate();
    SF_INFO info{};
    SNDFILE *f = sf_open(QFile::encodeName(lib + "/Drums/snare.wav").constData(), SFM_READ, &info);
    ASSERT_TRUE(f);
    sf_close(f);
    EXPECT_EQ(info.samplerate, 22050);
    EXPECT_DOUBLE_EQ(controller->_speedSlider->doubleValue(), 1.0);
    EXPECT_DOUBLE_EQ(controller->_playbackSpeed, 1.0);
    // The question names the rate "Yes" writes; the status line says what was written.
    EXPECT_TRUE(prompts.asked.last().message.contains("of the file snare.wav?")) << prompts.asked.last().message.toStdString();
    EXPECT_TRUE(prompts.asked.last().message.contains("Yes writes 22050 Hz (now 44100 Hz, the Speed slider at 0.5x)"))
        << prompts.asked.last().message.toStdString();
    EXPECT_TRUE(controller->statusText().startsWith("Wrote 22050 Hz into the header of snare.wav"))
        << controller->statusText().toStdString();

    // At 1x "Yes" would write the rate the file has: the question says so.
    prompts.choices = {Prompter::Other};
    controller->writeNewSampleRate();
    EXPECT_TRUE(prompts.asked.last().message.contains("At the Speed slider's 1x, Yes keeps 22050 Hz."))
        << prompts.asked.last().message.toStdString();

    f = sf_open(QFile::encodeName(lib + "/Drums/snare.wav").constData(), SFM_READ, &info);
    sf_close(f);
    EXPECT_EQ(info.samplerate, 22050) << "No changes nothing";
}

// A drum loop of two bars at 120 BPM: 4 s. After the rate is rewritten to 110.25/120 of
// 44,100 Hz the same loop is at 110.25 BPM, and the detected tempo says so: it is kept per
// path, size and modification time, like the overview.
TEST_F(BrowserDelegateTest, DetectedTempoFollowsARewrittenRate) {
    ASSERT_TRUE(QDir().mkpath(lib + "/Loops"));
    const QString loop = lib + "/Loops/loop.wav";
    {
        const int rate = 44100, frames = rate * 4;
        std::vector<short> s(size_t(frames) * 2, 0);
        std::mt19937 rng(3);
        std::uniform_int_distribution<int> noise(-9000, 9000);
        for (int beat = 0; beat < 16; ++beat) {  // eighths
            const int at = beat * rate / 4;
            const double amp = beat % 4 == 0 ? 1.0 : (beat % 2 == 0 ? 0.7 : 0.35);
            for (int i = 0; i < rate / 20 && at + i < frames; ++i) {
                const double env = amp * std::exp(-double(i) / (rate / 150.0));
                const double v = beat % 4 == 0 ? 20000.0 * std::sin(2 * M_PI * 60.0 * i / rate) : double(noise(rng));
                s[size_t(at + i) * 2] = s[size_t(at + i) * 2 + 1] = short(env * v);
            }
        }
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE *f = sf_open(QFile::encodeName(loop).constData(), SFM_WRITE, &info);
        ASSERT_TRUE(f);
        sf_writef_short(f, s.data(), frames);
        sf_close(f);
    }
    QSignalSpy detected(controller.get(), &BrowserDelegate::detectedTempoShown);
    click(loop);
    ASSERT_TRUE(detected.wait(20000));
    const auto shownTempo = [&] { return controller->_detectedTempo->text().section(' ', 1).toDouble(); };
    ASSERT_NEAR(shownTempo(), 120.0, 0.5) << controller->_detectedTempo->text().toStdString();

    controller->_speedSlider->setDoubleValue(110.25 / 120.0);
    prompts.choices = {Prompter::Default};
    detected.clear();
    controller->writeNewSampleRate();
    // The file changed: the old tempo is neither shown nor taken while it is detected again.
    EXPECT_FALSE(controller->_detectedTempo->text().contains("120.0")) << controller->_detectedTempo->text().toStdString();
    controller->_BPM->clear();
    controller->takeDetectedTempo();
    EXPECT_TRUE(controller->_BPM->text().isEmpty() || controller->_BPM->text().toDouble() < 115.0)
        << controller->_BPM->text().toStdString();
    if (detected.isEmpty()) {
        ASSERT_TRUE(detected.wait(20000));
    }
    EXPECT_NEAR(shownTempo(), 110.25, 0.5) << controller->_detectedTempo->text().toStdString();
    controller->takeDetectedTempo();
    EXPECT_NEAR(controller->_BPM->text().toDouble(), 110.0, 0.5) << controller->_BPM->text().toStdString();
}

// A text file named .wav is listed by its name; selecting it does not pretend to play: the
// buttons and the disc stop at once and the view says why. Play-all moves on from it,
// since nothing plays.
TEST_F(BrowserDelegateTest, AFileThatCannotBePlayedStopsAtOnceWithAMessage) {
    ASSERT_TRUE(QDir().mkpath(lib + "/Odd"));
    ASSERT_TRUE(writeText(lib + "/Odd/fake.wav", "this is not audio\n"));
    ASSERT_TRUE(writeTone(lib + "/Odd/tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 4.0));
    click(lib + "/Odd/tone.wav");
    ASSERT_TRUE(controller->_sound && controller->_sound->isPlaying());
    QSignalSpy states(controller.get(), &BrowserDelegate::playbackStateChanged);
    click(lib + "/Odd/fake.wav");
    EXPECT_FALSE(controller->_playButton->isChecked());
    EXPECT_FALSE(controller->_discSpinning);
    EXPECT_FALSE(controller->_sound && controller->_sound->isPlaying());
    ASSERT_FALSE(states.isEmpty());
    EXPECT_FALSE(states.last().at(0).toBool());
    EXPECT_EQ(controller->_waveform->message(), "This file cannot be played");
    // The next file clears the message and plays.
    click(lib + "/Odd/tone.wav");
    EXPECT_TRUE(controller->_waveform->message().isEmpty());
    EXPECT_TRUE(controller->_sound->isPlaying());
    EXPECT_TRUE(controller->_discSpinning);
}

TEST_F(BrowserDelegateTest, VolumesFolderIsWhereThisDesktopMounts) {
    const QString v = BrowserDelegate::volumesFolder();
    EXPECT_TRUE(v.startsWith("/media/") || v.startsWith("/run/media/") || v == "/mnt") << v.toStdString();
}

TEST_F(BrowserDelegateTest, SpaceBarToggleFollowsThePlaybackState) {
    click(lib + "/Drums/snare.wav");
    EXPECT_EQ(controller->_stopButton->shortcut(), QKeySequence(Qt::Key_Space));
    EXPECT_TRUE(controller->_playButton->shortcut().isEmpty());
    EXPECT_TRUE(controller->_sound->isPlaying());
    controller->stopButton();
    EXPECT_EQ(controller->_playButton->shortcut(), QKeySequence(Qt::Key_Space));
    EXPECT_TRUE(controller->_stopButton->shortcut().isEmpty());
    EXPECT_FALSE(controller->_sound->isPlaying());
    EXPECT_FALSE(controller->_playButton->isChecked());
    // (The space bar itself is pressed in the end-to-end audition test, on a real display.)
    controller->playButton();
    EXPECT_TRUE(controller->_sound->isPlaying());
    EXPECT_EQ(controller->_stopButton->shortcut(), QKeySequence(Qt::Key_Space));
}

TEST_F(BrowserDelegateTest, PlayAllTurnsLoopOffAndAUserClickEndsIt) {
    click(lib + "/Drums/snare.wav");
    controller->_loopPlayButton->setChecked(true);
    controller->loopPlay();
    EXPECT_TRUE(controller->loopPlayFlag);
    controller->_playAllButton->setChecked(true);
    controller->playAllButton();
    EXPECT_TRUE(controller->inPlayAllMode);
    EXPECT_FALSE(controller->loopPlayFlag);
    EXPECT_FALSE(controller->_loopPlayButton->isChecked());
    ASSERT_TRUE(controller->_autoTimer);
    EXPECT_EQ(controller->_autoTimer->interval(), 1000);
    EXPECT_EQ(controller->autopilot().playAllCounter, 2) << "the selected row of the last column";

    controller->clickIt(controller.get(), true);  // the autopilot's own selection
    EXPECT_TRUE(controller->inPlayAllMode);
    EXPECT_EQ(controller->autopilot().autopilotHistory().size(), 1);

    click(lib + "/Drums/Kick.aif");  // the user's click
    EXPECT_FALSE(controller->inPlayAllMode);
    EXPECT_FALSE(controller->_playAllButton->isChecked());
    EXPECT_FALSE(controller->_autoTimer);
    EXPECT_TRUE(controller->autopilot().autopilotHistory().isEmpty());
}

TEST_F(BrowserDelegateTest, SpeedRestartsTheFileAndResetAtNormalSpeedDoesNothing) {
    click(lib + "/Drums/snare.wav");
    QSignalSpy states(controller.get(), &BrowserDelegate::playbackStateChanged);
    controller->resetSpeedSlider();
    EXPECT_EQ(states.count(), 0) << "nothing happens at 1.0, not even a restart";

    controller->_speedSlider->setDoubleValue(0.5);
    EXPECT_DOUBLE_EQ(controller->_playbackSpeed, 0.5);
    ASSERT_GE(states.count(), 2) << "a speed change stops the file and starts it again";
    EXPECT_FALSE(states.first()[0].toBool());
    EXPECT_TRUE(states.last()[0].toBool());
    EXPECT_TRUE(controller->_sound->isPlaying());

    states.clear();
    controller->resetSpeedSlider();  // plays the spin-up sound to its end first
    ASSERT_GE(states.count(), 2);
    EXPECT_TRUE(states.last()[0].toBool());
    EXPECT_DOUBLE_EQ(controller->_playbackSpeed, 1.0);
    EXPECT_DOUBLE_EQ(controller->_speedSlider->doubleValue(), 1.0);
    EXPECT_FALSE(controller->_spinup && controller->_spinup->isPlaying());
}

TEST_F(BrowserDelegateTest, VolumeSetWithNothingLoadedReachesTheNextFile) {
    ASSERT_FALSE(controller->_sound);
    controller->_volumeSlider->setValue(25);
    EXPECT_DOUBLE_EQ(controller->_volume, 25.0);
    click(lib + "/Drums/Kick.aif");
    ASSERT_TRUE(controller->_sound && controller->_sound->outputUnit());
    EXPECT_FLOAT_EQ(controller->_sound->outputUnit()->Volume(), 0.25f);
    controller->_volumeSlider->setValue(80);
    EXPECT_FLOAT_EQ(controller->_sound->outputUnit()->Volume(), 0.8f) << "heard at once";
}

TEST_F(BrowserDelegateTest, TempoFieldInBothSenses) {
    // snare.wav: 4 s of 44,100 Hz stereo 16-bit; 8 beats make 120 BPM.
    click(lib + "/Drums/snare.wav");
    QSignalSpy shown(controller.get(), &BrowserDelegate::statsShown);
    ASSERT_TRUE(shown.wait(5000));
    controller->_numberOfBeats->setCurrentText("8");
    EXPECT_EQ(controller->_BPM->text(), "120");
    Defaults::setBool(true, RoundOffBPMKey);
    controller->numberOfBeats();
    EXPECT_EQ(controller->_BPM->text(), "120.00");
    controller->setBPMField(85.714);
    EXPECT_EQ(controller->_BPM->text(), "85.71");
    Defaults::setBool(false, RoundOffBPMKey);
    controller->setBPMField(85.714);
    EXPECT_EQ(controller->_BPM->text(), "85") << "a tap-pad tempo is truncated";
}

TEST_F(BrowserDelegateTest, DiscTurnsThroughSixtyFramesAndStopsOnTheShownOne) {
    ASSERT_EQ(controller->_discAnimationArray.size(), 60) << "the 60 disc frames ship with the program";
    // The record sits on the window's own colour (light or dark), not on the frames' grey.
    const QImage first = controller->_discAnimationArray.first().toImage();
    EXPECT_EQ(first.pixelColor(1, 1), controller->_diskView->palette().color(QPalette::Window));
    EXPECT_LT(first.pixelColor(first.width() / 2, first.height() / 4).lightness(), 100) << "the record itself";
    controller->startVinyl(true);
    EXPECT_TRUE(controller->_discSpinning);
    for (int i = 0; i < 60; ++i)
        controller->discSpinAction();
    EXPECT_EQ(controller->_discSpinningFrame, 0) << "after 60 frames the first comes again";
    controller->discSpinAction();
    controller->discSpinAction();
    const QImage shown = controller->_diskView->pixmap().toImage();
    controller->stopVinyl();
    controller->discSpinAction();  // the next step after the stop changes nothing
    EXPECT_EQ(controller->_discSpinningFrame, 2);
    EXPECT_EQ(controller->_diskView->pixmap().toImage(), shown);
    EXPECT_EQ(shown, controller->_discAnimationArray.at(1).toImage());
}

// The selected file's waveform overview is drawn; a click on it plays from the frame under
// the pointer, and the playhead follows the player from there.
TEST_F(BrowserDelegateTest, WaveformClickPlaysFromThereAndThePlayheadFollows) {
    click("/" + lib + "/Drums/snare.wav");
    ASSERT_TRUE(controller->_sound);
    WaveformView *view = controller->_waveform;
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->hasOverview(); }, 5000));
    const WaveformOverview &overview = view->overview();
    EXPECT_EQ(overview.frames, 176400);
    ASSERT_EQ(qsizetype(overview.columns.size()), qsizetype(view->width()));
    // A 0.5 tone: every column of its four seconds reaches both peaks.
    for (const WaveformColumn &c : overview.columns) {
        ASSERT_NEAR(c.max, 0.5, 0.01);
        ASSERT_NEAR(c.min, -0.5, 0.01);
    }

    const int x = view->width() * 3 / 4;
    const int64_t frame = view->frameAt(x);
    EXPECT_NEAR(double(frame), 176400.0 * 0.75, 176400.0 / view->width() + 1);
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(x, view->height() / 2));
    ASSERT_TRUE(controller->_sound->isPlaying());
    EXPECT_TRUE(controller->_playButton->isChecked());
    const double start = controller->_sound->playPosition();
    EXPECT_GE(start, double(frame));
    EXPECT_LT(start, double(frame) + 0.5 * 44100);
    // Playback moves on from there, and the playhead follows it: within a few of its 20 ms
    // ticks it is drawn where the player is, right of the click.
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller->_sound->playPosition() > start + 0.1 * 44100; }, 3000));
    const double columnsPerFrame = double(view->overview().columns.size()) / 176400.0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const double atX = controller->_sound->playPosition() * columnsPerFrame;
            return view->playheadX() > x + 5 && std::fabs(view->playheadX() - atX) < 10;
        },
        3000))
        << view->playheadX() << " vs " << controller->_sound->playPosition() * columnsPerFrame;
    // Stopping hides the playhead.
    controller->stopButton();
    QTest::qWait(50);
    EXPECT_LT(view->playheadX(), 0.0);
}
