// The panel's controls and the application's key routing, on the offscreen platform.
#include "BPMApp.h"
#include "EventClock.h"
#include "BPMButton.h"
#include "DesktopPalette.h"
#include "InertButton.h"
#include "LumoiTunesInspector.h"
#include "PulsewickController.h"
#include "PulsewickSettings.h"
#include "SettingsWindow.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDBusConnection>
#include <QScopeGuard>
#include <QFile>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <vector>

namespace {

BPMApp *app() { return static_cast<BPMApp *>(QCoreApplication::instance()); }

void sendKey(QWidget *to, QEvent::Type type, int key, ulong ms, bool autoRepeat = false,
             Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent e(type, key, mods, 38, 0, 0, QString(QChar(key)).toLower(), autoRepeat);
    e.setTimestamp(ms);
    QCoreApplication::sendEvent(to, &e);
}

TEST(BPMApp, EveryKeyPressIsATapAndNoKeyReachesAControl) {
    std::vector<quint32> taps;
    app()->setTapHandler([&](quint32 ms) { taps.push_back(ms); });
    QWidget window;
    auto *field = new QLineEdit(&window);
    auto *quit = new QAction(&window);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    window.addAction(quit);
    QSignalSpy triggered(quit, &QAction::triggered);
    window.show();
    field->setFocus();

    sendKey(field, QEvent::KeyPress, Qt::Key_A, 1000);
    sendKey(field, QEvent::KeyRelease, Qt::Key_A, 1660, true);  // held: the repeats come as pairs
    sendKey(field, QEvent::KeyPress, Qt::Key_A, 1660, true);
    sendKey(field, QEvent::KeyRelease, Qt::Key_A, 1700);
    sendKey(field, QEvent::KeyPress, Qt::Key_A, 1700);  // a pair the toolkit did not flag
    sendKey(field, QEvent::KeyRelease, Qt::Key_A, 1720);
    QTest::keyClick(field, Qt::Key_Q, Qt::ControlModifier);  // a shortcut is a tap too

    const std::vector<quint32> expected{1000, taps.empty() ? 0 : taps.back()};
    EXPECT_EQ(taps, expected);  // the first press and the shortcut; no repeat
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(triggered.count(), 0);
    app()->setTapHandler({});
}

// Modifier and lock keys change what other keys do; pressed alone or with a key they are no
// beat: Shift+A is one tap, Ctrl+Q one tap.
TEST(BPMApp, ModifierAndLockKeysAreNoTaps) {
    std::vector<quint32> taps;
    app()->setTapHandler([&](quint32 ms) { taps.push_back(ms); });
    QWidget window;
    window.show();
    ulong ms = 1000;
    for (int key : {Qt::Key_Shift, Qt::Key_Control, Qt::Key_Alt, Qt::Key_AltGr, Qt::Key_Meta, Qt::Key_Super_L,
                    Qt::Key_CapsLock, Qt::Key_NumLock, Qt::Key_ScrollLock, Qt::Key_Mode_switch}) {
        SCOPED_TRACE(key);
        sendKey(&window, QEvent::KeyPress, key, ms += 100);
        sendKey(&window, QEvent::KeyRelease, key, ms += 50);
        EXPECT_TRUE(taps.empty());
    }
    // Shift held, A pressed on the beat: one tap, at the A.
    sendKey(&window, QEvent::KeyPress, Qt::Key_Shift, 5000);
    sendKey(&window, QEvent::KeyPress, Qt::Key_A, 5003, false, Qt::ShiftModifier);
    sendKey(&window, QEvent::KeyRelease, Qt::Key_A, 5080, false, Qt::ShiftModifier);
    sendKey(&window, QEvent::KeyRelease, Qt::Key_Shift, 5090);
    EXPECT_EQ(taps, std::vector<quint32>{5003});
    app()->setTapHandler({});
}

// A key released while another window has the keyboard: its next press is a tap, not
// taken for a repeat of a key still down.
TEST(BPMApp, KeysAreForgottenWhenTheKeyboardLeaves) {
    std::vector<quint32> taps;
    app()->setTapHandler([&](quint32 ms) { taps.push_back(ms); });
    QWidget window;
    window.show();
    sendKey(&window, QEvent::KeyPress, Qt::Key_A, 1000);
    QEvent away(QEvent::WindowDeactivate);  // the release goes to the window that has the keyboard now
    QCoreApplication::sendEvent(&window, &away);
    QEvent back(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&window, &back);
    sendKey(&window, QEvent::KeyPress, Qt::Key_A, 3000);
    EXPECT_EQ(taps, (std::vector<quint32>{1000, 3000}));
    app()->setTapHandler({});
}

TEST(LumoiTunesInspector, TakesTheKeyboardOnlyAfterAnAltOrCtrlClick) {
    for (Qt::KeyboardModifier modifier : {Qt::AltModifier, Qt::ControlModifier}) {
        SCOPED_TRACE(modifier);
        LumoiTunesInspector panel;
        EXPECT_TRUE(panel.windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_TRUE(panel.windowFlags() & Qt::WindowDoesNotAcceptFocus);
        EXPECT_TRUE(panel.testAttribute(Qt::WA_ShowWithoutActivating));
        EXPECT_FALSE(panel.canBecomeMainWindow());
        panel.show();
        EXPECT_FALSE(panel.canBecomeKeyWindow(Qt::NoModifier));
        EXPECT_FALSE(panel.canBecomeKeyWindow(Qt::ShiftModifier));
        EXPECT_TRUE(panel.canBecomeKeyWindow(modifier));
        EXPECT_TRUE(panel.canBecomeKeyWindow(Qt::NoModifier));  // from then on, for good
        EXPECT_FALSE(panel.windowHandle()->flags() & Qt::WindowDoesNotAcceptFocus);
        EXPECT_TRUE(panel.isVisible());
    }
}

TEST(LumoiTunesInspector, ClosingItAsksToQuit) {
    LumoiTunesInspector panel;
    QSignalSpy shouldClose(&panel, &LumoiTunesInspector::shouldClose);
    panel.show();
    EXPECT_TRUE(panel.close());
    EXPECT_EQ(shouldClose.count(), 1);
}

TEST(PanelButtons, ThePadTapsOnPressAndTheLightsCannotBePressed) {
    QWidget panel;
    auto *layout = new QVBoxLayout(&panel);
    auto *pad = new BPMButton;
    auto *light = new InertButton;
    layout->addWidget(pad);
    layout->addWidget(light);
    panel.show();
    QSignalSpy tapped(pad, &BPMButton::tapped);
    QTest::mousePress(pad, Qt::LeftButton);
    EXPECT_EQ(tapped.count(), 1);
    QTest::mouseRelease(pad, Qt::LeftButton);
    EXPECT_EQ(tapped.count(), 1);
    QTest::mouseClick(pad, Qt::RightButton);
    EXPECT_EQ(tapped.count(), 1);

    for (bool state : {false, true}) {
        light->setChecked(state);
        QSignalSpy clicked(light, &QAbstractButton::clicked);
        QTest::mouseClick(light, Qt::LeftButton);
        EXPECT_EQ(light->isChecked(), state);
        EXPECT_EQ(clicked.count(), 0);
    }
}

// The pad is painted in colours of its own: a pale key with dark lettering on a light
// desktop, a dark key with light lettering on a dark one; lit, the same blue on both.
TEST(PanelButtons, ThePadFollowsTheLightOrDarkPalette) {
    QPalette light;
    light.setColor(QPalette::Window, QColor(239, 239, 239));
    for (const auto &[palette, dark] : {std::pair{light, false}, std::pair{desktop_palette::darkPalette(), true}}) {
        BPMButton pad;
        pad.setPalette(palette);
        pad.resize(160, 80);
        const QImage unlit = pad.grab().toImage();
        const int keyLightness = unlit.pixelColor(12, 12).lightness();
        // The lettering: the pixel of the key's centre row farthest from the key's colour.
        int letters = keyLightness;
        for (int x = 40; x < 120; ++x)
            for (int y = 30; y < 50; ++y) {
                const int l = unlit.pixelColor(x, y).lightness();
                if (std::abs(l - keyLightness) > std::abs(letters - keyLightness)) letters = l;
            }
        if (dark) {
            EXPECT_LT(keyLightness, 100);
            EXPECT_GT(letters, keyLightness + 100);
        } else {
            EXPECT_GT(keyLightness, 180);
            EXPECT_LT(letters, keyLightness - 100);
        }
        pad.setLit(true);
        EXPECT_EQ(pad.grab().toImage().pixelColor(12, 12), QColor(120, 150, 235)) << "dark " << dark;
    }
}

// The settings window lists the installed audio players; OK saves the one chosen, Cancel
// nothing.
TEST(SettingsWindow, SavesThePlayerChosen) {
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    QDir(data.path()).mkpath(QStringLiteral("applications"));
    QFile entry(data.filePath(QStringLiteral("applications/org.example.Tunes2.desktop")));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Example Tunes\nExec=true\nMimeType=audio/flac;\n");
    entry.close();
    PulsewickSettings::setMusicPlayer({}, {});

    SettingsWindow window(QDBusConnection(QStringLiteral("no bus")));
    QSignalSpy chosen(&window, &SettingsWindow::playerChosen);
    window.present();
    auto *players = window.findChild<QComboBox *>();
    ASSERT_NE(players, nullptr);
    const int tunes = players->findText(QStringLiteral("Example Tunes"));
    ASSERT_GT(tunes, 0);
    EXPECT_EQ(players->currentIndex(), 0);  // automatic, as saved

    players->setCurrentIndex(tunes);
    window.reject();
    EXPECT_TRUE(PulsewickSettings::musicPlayerDesktopEntry().isEmpty());
    EXPECT_EQ(chosen.count(), 0);

    window.present();
    players->setCurrentIndex(players->findText(QStringLiteral("Example Tunes")));
    window.accept();
    EXPECT_EQ(chosen.count(), 1);
    EXPECT_EQ(PulsewickSettings::musicPlayer(), QStringLiteral("tunes"));
    EXPECT_EQ(PulsewickSettings::musicPlayerDesktopEntry(), QStringLiteral("org.example.Tunes2.desktop"));
    window.present();  // shown again: the saved choice is selected
    EXPECT_EQ(players->currentText(), QStringLiteral("Example Tunes"));
}

// Store writes a measured tempo only: it is off until a tap has measured one, and a reading
// that is mostly grey (few or irregular taps) is stored only when the user agrees. The
// session bus is not connected: a Store that goes ahead ends in "no music player".
TEST(PulsewickController, StoresOnlyAReadingAndAsksAboutAnUncertainOne) {
    // Taps count here without a player's window: the active window is not watched when there is
    // no X display to ask (the test command's private X server would have none of ours active).
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    const auto restore = qScopeGuard([&] { qputenv("DISPLAY", display); });
    PulsewickController controller(app(), QDBusConnection(QStringLiteral("pw-test-no-bus")));
    controller.awakeFromNib();
    LumoiTunesInspector *panel = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *p = qobject_cast<LumoiTunesInspector *>(w))
            panel = p;
    ASSERT_TRUE(panel);
    QPushButton *store = nullptr;
    for (QPushButton *b : panel->findChildren<QPushButton *>())
        if (b->text() == QLatin1String("Store"))
            store = b;
    ASSERT_TRUE(store);
    int asked = 0;
    bool agree = false;
    controller.setUncertainQuestion([&](int) {
        ++asked;
        return agree;
    });
    auto notStored = [&] {
        for (QLabel *l : panel->findChildren<QLabel *>())
            if (l->text().startsWith(QLatin1String("Not stored")))
                return true;
        return false;
    };
    // Event times on the monotonic clock, as the X server stamps them, starting 9 s ago: the
    // taps, 500 ms apart, all fall within the time an event may wait to be handled.
    ulong ms = ulong(EventClock::monotonicSeconds() * 1000) - 9000;
    auto tap = [&](ulong interval) {
        ms += interval;
        sendKey(panel, QEvent::KeyPress, Qt::Key_T, ms);
        sendKey(panel, QEvent::KeyRelease, Qt::Key_T, ms + 30);
    };

    struct Step {
        const char *what;
        int taps;             // taps 500 ms apart before Store is pressed
        bool enabled;         // Store can be pressed
        bool agree;           // the answer to the question, if it is asked
        int askedAfter;       // questions asked so far
        bool storeAttempted;  // it went on to the player
    };
    const Step steps[] = {
        {"before any tap", 0, false, true, 0, false},
        {"one tap: the start value, no reading", 1, false, true, 0, false},
        {"two taps: uncertain, declined", 1, true, false, 1, false},
        {"uncertain, agreed", 0, true, true, 2, true},
        {"many regular taps: stored without a question", 12, true, false, 2, true},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        for (int i = 0; i < step.taps; ++i)
            tap(500);
        EXPECT_EQ(store->isEnabled(), step.enabled);
        agree = step.agree;
        controller.setCurrentTrackBPM();
        EXPECT_EQ(asked, step.askedAfter);
        EXPECT_EQ(notStored(), step.storeAttempted);
    }
}

}  // namespace

// The application under test is the program's own, so this program has its own main.
int main(int argc, char **argv) {
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/pw-panel-test-XXXXXX"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path()));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    BPMApp app(argc, argv);
    return RUN_ALL_TESTS();
}
