// The main window as a user walks it: the column on screen and the folder the commands act
// on stay the same folder, the file well, links whose target is gone, the fixed places, the
// Seeker's status text and filter box, and the key equivalents of every command.
#include "BrowserDelegate.h"
#include "BrowserWindowTest.h"

#include "BrowserModel.h"
#include "ColumnBrowser.h"
#include "Defaults.h"
#include "DefaultsKeys.h"
#include "DesktopServices.h"
#include "FileWell.h"
#include "Preferences.h"
#include "Prompter.h"
#include "SeekerMemory.h"
#include "SeekerMessages.h"
#include "SuperProgressIndicator.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QMap>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {
// A controller over a library of two folders A and B, a folder with a hidden file and a link
// whose target is gone; alerts are recorded and the program's folder is the test's.
class BrowserNavigationTest : public BrowserWindowTest<RecordingDesktopServices> {
protected:
    void SetUp() override {
        for (const QString &key : {OnlyShowAudioFilesKey, SeekerUseSavedResultsKey, OpenInSeekerKey,
                                   SeekerUseDeepScanKey, SeekerFindsInPathsKey, AutoRandomKey, AutoPauseKey})
            Defaults::remove(key);
        ASSERT_NO_FATAL_FAILURE(setUpLibrary());
        for (const char *name : {"A/a1.wav", "A/a2.wav", "B/b1.wav", "B/b2.wav", "Sub/.x.wav", "Sub/y.wav"}) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(lib + "/" + name).path()));
            ASSERT_TRUE(writeTone(lib + "/" + name, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
        }
        ASSERT_TRUE(QFile::link(lib + "/gone.wav", lib + "/Sub/ghost.wav"));
        Defaults::setString(lib, StartupDirectoryKey);
        controller = std::make_unique<BrowserDelegate>();
        controller->awakeFromNib();
    }
    // Selects an item in the browser the way a click does.
    void click(const QString &path) {
        ASSERT_TRUE(controller->setBrowserPath(path)) << path.toStdString();
        controller->singleClick(controller->browser);
    }
    // The names the rightmost column of the browser shows.
    QStringList lastColumnRows() const {
        QListView *list = controller->browser->columnView(controller->browser->columnCount() - 1);
        QStringList names;
        for (int r = 0; r < list->model()->rowCount(list->rootIndex()); ++r)
            names << list->model()->index(r, 0, list->rootIndex()).data().toString();
        return names;
    }
    // Shows the Seeker with a saved scan memory holding `rows`.
    void showSavedSeeker(const QStringList &rows) {
        ASSERT_TRUE(SeekerMemory(Preferences::applicationDataFolder()).write(rows));
        controller->seeker().setSeekerMemoryState(true);
        controller->_tabView->setCurrentIndex(1);
        ASSERT_EQ(controller->currentTabShowing(), 1);
        ASSERT_EQ(controller->seeker()._seekerFilteredCacheContents, rows);
    }
    void selectSeekerRow(int row) {
        controller->_seeker->selectRow(row);
        controller->singleClick(controller->_seeker);
    }
    bool waitForScan() {
        return QTest::qWaitFor([this] { return !controller->seeker().isBusy(); }, 10000);
    }
};
}  // namespace

TEST_F(BrowserNavigationTest, ShowingAFolderAgainListsItAndTheSeekerAndPlayAllWorkOnIt) {
    click(lib + "/A");
    click(lib + "/B");
    click(lib + "/A");
    EXPECT_EQ(controller->folderModel()._browserCachePath, "/" + lib + "/A");
    EXPECT_EQ(controller->folderModel()._browserCacheContents, (QStringList{"a1.wav", "a2.wav"}));
    EXPECT_EQ(lastColumnRows(), (QStringList{"a1.wav", "a2.wav"}));

    // Play-all from A/a1.wav plays A's files, in order.
    click(lib + "/A/a1.wav");
    ASSERT_EQ(controller->filename(), "/" + lib + "/A/a1.wav");
    controller->_playAllButton->setChecked(true);
    controller->playAllButton();
    QStringList played;
    for (int tick = 0; tick < 3 && controller->inPlayAllMode; ++tick) {
        controller->_timerAutoAction();
        if (controller->_sound && controller->_sound->isPlaying()) {
            played << controller->filename();
            controller->play(false);  // as if it had finished
        }
    }
    EXPECT_EQ(played, (QStringList{"/" + lib + "/A/a1.wav", "/" + lib + "/A/a2.wav"}));

    // The Seeker scans the folder on screen.
    controller->_tabView->setCurrentIndex(1);
    ASSERT_TRUE(waitForScan());
    EXPECT_EQ(controller->seeker()._seekerCachePath, "/" + lib + "/A");
    EXPECT_EQ(controller->seeker()._seekerFilteredCacheContents.size(), 2);
    for (const QString &row : controller->seeker()._seekerFilteredCacheContents)
        EXPECT_TRUE(row.contains("/A/a")) << row.toStdString();
}

TEST_F(BrowserNavigationTest, AFileAddedOutsideShowsWhenItsFolderIsShownAgain) {
    click(lib + "/A");
    ASSERT_TRUE(writeTone(lib + "/A/a0.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    click(lib + "/B");
    click(lib + "/A");
    EXPECT_EQ(lastColumnRows(), (QStringList{"a0.wav", "a1.wav", "a2.wav"}));
    EXPECT_EQ(controller->folderModel()._browserCacheContents, lastColumnRows());

    // A click on a file in a column left of the last listed folder makes that column's folder
    // the one the commands work on, with the rows it shows.
    click(lib + "/B");
    ASSERT_TRUE(QFile::remove(lib + "/A/a0.wav"));
    click(lib + "/A/a2.wav");
    EXPECT_EQ(controller->folderModel()._browserCachePath, "/" + lib + "/A");
    QListView *column = controller->browser->columnView(controller->browser->selectedColumn());
    ASSERT_TRUE(column);
    EXPECT_EQ(column->model()->rowCount(column->rootIndex()), 2);
    EXPECT_EQ(controller->browser->selectedRow(), 1) << "a2.wav keeps its selection at its new row";
    EXPECT_EQ(controller->filename(), "/" + lib + "/A/a2.wav");
}

TEST_F(BrowserNavigationTest, EveryCommandHasItsOwnKey) {
    QSet<QAction *> actions;
    for (QAction *a : controller->window()->findChildren<QAction *>())
        actions.insert(a);
    for (QAction *a : controller->window()->actions())
        actions.insert(a);
    QMap<QString, QString> owner;
    int withKeys = 0;
    for (QAction *a : std::as_const(actions)) {
        for (const QKeySequence &keys : a->shortcuts()) {
            if (keys.isEmpty())
                continue;
            ++withKeys;
            const QString k = keys.toString();
            EXPECT_FALSE(owner.contains(k)) << k.toStdString() << " is taken by both \""
                                            << owner.value(k).toStdString() << "\" and \"" << a->text().toStdString()
                                            << "\"";
            owner.insert(k, a->text());
        }
    }
    EXPECT_GT(withKeys, 20) << "the menus' commands were found";
    EXPECT_FALSE(owner.contains(QKeySequence(Qt::Key_Space).toString())) << "the space bar belongs to the transport";
}

TEST_F(BrowserNavigationTest, AWellClickOnlyMovesTheBrowser) {
    struct Case {
        const char *file;
        const char *browserShows;  // the well's file, or its folder when the browser does not list it
    } cases[] = {{"A/a1.wav", "A/a1.wav"}, {"Sub/.x.wav", "Sub"}};
    showSavedSeeker({lib + "/A/a1.wav", lib + "/Sub/.x.wav"});
    for (int row = 0; row < 2; ++row) {
        const Case &c = cases[row];
        selectSeekerRow(row);
        ASSERT_TRUE(controller->_sound) << c.file;
        const AudioKit *sound = controller->_sound.get();
        QSignalSpy states(controller.get(), &BrowserDelegate::playbackStateChanged);
        QSignalSpy current(controller.get(), &BrowserDelegate::currentFileChanged);
        controller->fileWellClick(controller->fileWell);
        EXPECT_EQ(controller->_tabView->currentIndex(), 1) << c.file;
        EXPECT_EQ(controller->fileWell->file(), lib + "/" + c.file);
        EXPECT_EQ(controller->_sound.get(), sound) << "the sound is neither reloaded nor released";
        ASSERT_TRUE(controller->_sound && controller->_sound->isPlaying()) << c.file;
        EXPECT_EQ(states.count(), 0) << c.file;
        EXPECT_EQ(current.count(), 0) << c.file;
        EXPECT_EQ(controller->browserPath(), lib + "/" + c.browserShows);
    }
    // A dropped file becomes the well's file and the browser shows it; the sound stays.
    const AudioKit *sound = controller->_sound.get();
    controller->fileWell->setFile(lib + "/B/b2.wav");
    controller->fileWellClick(controller->fileWell);
    EXPECT_EQ(controller->browserPath(), lib + "/B/b2.wav");
    EXPECT_EQ(controller->_sound.get(), sound);
}

TEST_F(BrowserNavigationTest, ALinkWhoseTargetIsGoneIsAMissingFile) {
    // In the browser the link lists on its name; the click reports it missing.
    click(lib + "/Sub/y.wav");
    ASSERT_TRUE(controller->_sound);
    click(lib + "/Sub/ghost.wav");
    ASSERT_EQ(prompts.asked.size(), 1);
    EXPECT_EQ(prompts.asked[0].kind, "critical");
    EXPECT_EQ(prompts.asked[0].message,
              "Unable to locate the file \"ghost.wav\".  The file may have been moved, renamed or deleted outside "
              "of Soundrake.");
    EXPECT_EQ(controller->fileWell->file(), "/" + lib + "/Sub/y.wav") << "the current file stays";
    EXPECT_EQ(controller->filename(), "/" + lib + "/Sub/y.wav");

    // A Seeker row of a saved scan: the Seeker wording.
    showSavedSeeker({lib + "/Sub/y.wav", lib + "/Sub/ghost.wav"});
    selectSeekerRow(0);
    selectSeekerRow(1);
    ASSERT_EQ(prompts.asked.size(), 2);
    EXPECT_TRUE(prompts.asked[1].message.startsWith("Unable to locate the file \"ghost.wav\"."));
    EXPECT_TRUE(prompts.asked[1].message.endsWith("The saved scan memory is out of sync with the system."));
    EXPECT_EQ(controller->fileWell->file(), lib + "/Sub/y.wav");
}

TEST_F(BrowserNavigationTest, GoToRootFromTheSeekerMakesTheRootCurrent) {
    controller->_tabView->setCurrentIndex(1);
    ASSERT_TRUE(waitForScan());
    selectSeekerRow(0);
    ASSERT_TRUE(controller->_sound);
    // As on a desktop: the window is active and the Seeker table has the keyboard.
    controller->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
    controller->_seeker->setFocus();
    ASSERT_TRUE(controller->_seeker->hasFocus());
    controller->gotoRoot();
    // On a desktop the tab switch hands the keyboard to column 0, whose list then makes its
    // first row current by itself: that is no choice of the user.
    controller->browser->columnView(0)->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(controller->browser->columnView(0)->hasFocus());
    EXPECT_EQ(controller->_tabView->currentIndex(), 0);
    EXPECT_EQ(controller->fileWell->file(), "/");
    EXPECT_EQ(controller->folderModel()._browserCachePath, "/");
    EXPECT_EQ(controller->browser->selectedColumn(), -1) << "nothing of column 0 is selected";
    EXPECT_FALSE(controller->_sound);
    EXPECT_FALSE(controller->_playButton->isEnabled());

    // The Seeker now starts from the root, and warns first ("Go Back" is the default answer).
    const qsizetype before = prompts.asked.size();
    controller->_tabView->setCurrentIndex(1);
    ASSERT_EQ(prompts.asked.size(), before + 1);
    EXPECT_EQ(prompts.asked.last().message, kSeekerWillTakeALogTimeWarning);
    EXPECT_EQ(controller->_tabView->currentIndex(), 0);
    EXPECT_FALSE(controller->seeker().isBusy());
}

TEST_F(BrowserNavigationTest, TheScanStatusTextShowsWhileAScanRuns) {
    EXPECT_TRUE(controller->_scanbarText->text().isEmpty()) << "nothing to say before a scan";
    controller->_tabView->setCurrentIndex(1);
    ASSERT_TRUE(controller->seeker().isBusy()) << "the scan ends on the main thread, after this";
    EXPECT_FALSE(controller->_scanbar->isHidden());
    EXPECT_TRUE(controller->_scanbarText->isVisible());
    EXPECT_EQ(controller->_scanbarText->text(), kOneMomentPlease);
    EXPECT_TRUE(controller->_scanStopButton->isVisible()) << "a scan can be stopped from the window";
    ASSERT_TRUE(waitForScan());
    EXPECT_TRUE(controller->_scanbarText->text().isEmpty());
    EXPECT_TRUE(controller->_scanbar->isHidden());
    EXPECT_TRUE(controller->_scanStopButton->isHidden());

    // A rescan stopped with the button: the list found before is shown again.
    const QStringList before = controller->seeker()._seekerFilteredCacheContents;
    ASSERT_FALSE(before.isEmpty());
    controller->seeker().rescanThread();
    ASSERT_TRUE(controller->_scanStopButton->isVisible());
    controller->_scanStopButton->click();
    ASSERT_TRUE(waitForScan());
    EXPECT_EQ(controller->seeker()._seekerFilteredCacheContents, before);
    EXPECT_EQ(controller->_seekerInfoLine->text(), QStringLiteral("Scan stopped. %1 files found").arg(before.size()));
    EXPECT_TRUE(controller->_scanStopButton->isHidden());
}

TEST_F(BrowserNavigationTest, ClosingTheFilterListRunsTheFilter) {
    controller->_tabView->setCurrentIndex(1);
    ASSERT_TRUE(waitForScan());
    const qsizetype all = controller->seeker()._seekerFilteredCacheContents.size();
    ASSERT_GT(all, 2);
    controller->_filterField->setEditText("b1");  // typed, not yet applied
    ASSERT_EQ(controller->seeker()._seekerFilteredCacheContents.size(), all);
    controller->_filterField->showPopup();
    controller->_filterField->hidePopup();  // closed without a choice
    EXPECT_TRUE(QTest::qWaitFor([this] { return controller->seeker()._seekerFilteredCacheContents.size() == 1; }, 2000));
    EXPECT_TRUE(controller->seeker()._seekerFilteredCacheContents.value(0).endsWith("/B/b1.wav"));
}

// A file without an extension (listed because its content is audio) gets the theme's generic
// icon; its row is as high as every other row.
TEST_F(BrowserNavigationTest, RowsOfFilesWithoutAnExtensionAreAsHighAsTheOthers) {
    ASSERT_TRUE(QDir().mkpath(lib + "/Mixed/Sub"));
    ASSERT_TRUE(writeTone(lib + "/Mixed/take1", SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    ASSERT_TRUE(writeTone(lib + "/Mixed/a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    ASSERT_TRUE(writeTone(lib + "/Mixed/b.aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_16));
    click(lib + "/Mixed/a.wav");
    QListView *list = controller->browser->columnView(controller->browser->selectedColumn());
    const int rows = list->model()->rowCount(list->rootIndex());
    ASSERT_EQ(rows, 4);
    const int height = list->sizeHintForRow(0);
    EXPECT_GT(height, 0);
    for (int r = 1; r < rows; ++r)
        EXPECT_EQ(list->sizeHintForRow(r), height) << list->model()->index(r, 0, list->rootIndex()).data().toString().toStdString();
}

TEST_F(BrowserNavigationTest, FoldersAndFilesLookDifferentAndTitlesStayInSight) {
    click(lib + "/A/a1.wav");
    const QModelIndex file = controller->browser->selectedIndex();
    const QModelIndex folder = file.parent();
    const QIcon fileIcon = file.data(Qt::DecorationRole).value<QIcon>();
    const QIcon folderIcon = folder.data(Qt::DecorationRole).value<QIcon>();
    ASSERT_FALSE(fileIcon.isNull());
    ASSERT_FALSE(folderIcon.isNull());
    EXPECT_NE(fileIcon.pixmap(16).toImage(), folderIcon.pixmap(16).toImage());

    // A narrow window over a deep folder: the columns overflow and scroll. The column cut
    // at the left edge shows its title in the part that is in sight.
    QString deep = lib;
    for (const char *name : {"one", "two", "three", "four", "five", "six"})
        deep += QString("/") + name;
    ASSERT_TRUE(QDir().mkpath(deep));
    controller->window()->resize(640, 600);
    click(deep);
    QTest::qWait(50);
    ColumnBrowser *b = controller->browser;
    auto *scroll = b->findChild<QScrollArea *>();
    ASSERT_TRUE(scroll);
    // The view scrolls by whole columns: at its end and wherever it is put, the leftmost
    // column in sight starts at the left edge (none is cut to its last letters).
    QScrollBar *bar = scroll->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the columns overflow";
    EXPECT_EQ(bar->value(), bar->maximum()) << "the newest column in sight";
    auto leftmostIsWhole = [&] {
        for (int c = 0; c < b->columnCount(); ++c)
            if (b->columnView(c)->parentWidget()->x() == bar->value())
                return true;
        return false;
    };
    EXPECT_TRUE(leftmostIsWhole()) << bar->value();
    QWidget *last = b->columnView(b->columnCount() - 1)->parentWidget();
    EXPECT_LE(last->x() + last->width() - bar->value(), scroll->viewport()->width()) << "the newest column whole";
    for (int c = 1; c < b->columnCount(); ++c) {
        QWidget *col = b->columnView(c)->parentWidget();
        bar->setValue(col->x() + col->width() / 3);
        EXPECT_TRUE(leftmostIsWhole()) << "column " << c << " value " << bar->value();
    }
    controller->window()->resize(700, 600);
    QTest::qWait(50);
    EXPECT_TRUE(leftmostIsWhole()) << "after a resize";

    QWidget *box = b->columnView(3)->parentWidget();
    bar->setSliderDown(true);  // while the user drags, the view follows the hand
    bar->setValue(box->x() + box->width() / 2);
    auto *title = box->findChild<QLabel *>();
    ASSERT_TRUE(title);
    const int textWidth = title->fontMetrics().horizontalAdvance(title->text());
    const int textLeft = box->x() + title->x() + title->contentsRect().left() + (title->contentsRect().width() - textWidth) / 2;
    EXPECT_GE(textLeft, scroll->horizontalScrollBar()->value()) << "the title starts in sight";
    EXPECT_LE(textLeft + textWidth, box->x() + box->width());
    bar->setSliderDown(false);  // sends sliderReleased
    EXPECT_TRUE(leftmostIsWhole()) << "let go, it settles on a column";
}
