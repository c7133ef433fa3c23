// Pulsewick: a floating tap-tempo panel over the music player; or, with --store-bpm N,
// writes N into the playing track and ends.
#include "BPMApp.h"
#include "DesktopPalette.h"
#include "MusicPlayer.h"
#include "PulsewickController.h"
#include "PulsewickSettings.h"
#include "SingleInstance.h"
#include "SrkProgramInfo.h"
#include "SrkWindowIcon.h"
#include "TempoStore.h"
#include "TempoTagWriter.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QSocketNotifier>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT (a session ending, Ctrl+C) quit through the event loop, so that the
// panel's frame is saved as on any other way out.
void quitOnSignals(QCoreApplication *app) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [app] {
        char byte;
        [[maybe_unused]] const ssize_t n = ::read(signalPipe[0], &byte, 1);
        app->quit();
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}

const char *kUsage = "usage: Pulsewick [--store-bpm N]   (N a whole number from 1 to 999)\n"
                     "       Pulsewick --help | --version\n";
const char *kHelp =
    "Pulsewick is a small floating tap-tempo panel over the music player: while the player's window\n"
    "is active, click the pad (or press any key after a Ctrl-click on the panel) along with the music;\n"
    "the readout shows the beats per minute, and Store writes it into the playing track's tags\n"
    "(MP3, MPEG-4, FLAC, Ogg). The player is reached over MPRIS. Without options it shows the panel,\n"
    "which quits with the player.\n"
    "\n"
    "  --store-bpm N   write N into the playing track and end: exit 0 when written or when nothing\n"
    "                  plays, 1 on failure (the reason on standard error)\n"
    "  -h, --help      print this help\n"
    "  --version       print the version\n"
    "\n"
    "Settings are kept in $XDG_CONFIG_HOME/Pulsewick/Pulsewick.ini: \"Music Player\" names the player\n"
    "(e.g. mpv, vlc) when several run, \"Music Player Desktop Entry\" (e.g. vlc.desktop) lets\n"
    "Pulsewick start it.\n";

// SIGTERM or SIGINT during --store-bpm: the Store is undone (its copy dropped, the file left
// as it was) unless the file was already replaced, and the program then ends by the signal.
std::atomic<bool> storeCancelled{false};
volatile std::sig_atomic_t storeSignal = 0;

void onStoreSignal(int sig) {
    storeSignal = sig;
    storeCancelled.store(true);
}

void cancelStoreOnSignals() {
    struct sigaction sa {};
    sa.sa_handler = onStoreSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}

// For the tests of interrupted Stores: when PULSEWICK_TEST_HOLD names a file, the Store
// creates it once its copy is complete and waits (at most a minute) until it is removed.
void holdBeforeReplaceForTests() {
    const QByteArray hold = qgetenv("PULSEWICK_TEST_HOLD");
    if (hold.isEmpty())
        return;
    TempoTagWriter::setBeforeReplace([hold] {
        const int fd = ::open(hold.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
        for (int waited = 0; waited < 60000 && ::access(hold.constData(), F_OK) == 0 && !storeCancelled.load(); waited += 20)
            QThread::msleep(20);
    });
}

int usage() {
    QTextStream(stderr) << kUsage << Qt::flush;
    return 2;
}

int storeBpm(int argc, char **argv) {
    if (argc != 3)
        return usage();
    bool ok = false;
    const int bpm = QString::fromLocal8Bit(argv[2]).toInt(&ok);
    if (!ok || bpm < 1 || bpm > 999)
        return usage();
    QCoreApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Pulsewick"));
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QTextStream(stderr) << TempoStore::failureLine(QStringLiteral("no session bus")) << Qt::endl;
        return 1;
    }
    cancelStoreOnSignals();
    holdBeforeReplaceForTests();
    const QString player = MusicPlayer::choosePlayer(bus, PulsewickSettings::musicPlayer());
    const TempoStore::Outcome out = TempoStore::store(bus, player, bpm, &storeCancelled);
    if (out.result == TempoStore::Result::Failed)
        QTextStream(stderr) << TempoStore::failureLine(out.reason) << Qt::endl;
    if (const int sig = storeSignal) {
        // Ended by the signal, as without a handler, once the file is whole.
        ::signal(sig, SIG_DFL);
        ::raise(sig);
    }
    return out.result == TempoStore::Result::Failed ? 1 : 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc > 1 && std::strcmp(argv[1], "--store-bpm") == 0)
        return storeBpm(argc, argv);
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        QTextStream(stdout) << kUsage << "\n" << kHelp << Qt::flush;
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        QTextStream(stdout) << QString::fromStdString(SrkProgram::versionText("Pulsewick")) << Qt::flush;
        return 0;
    }
    if (argc > 1)
        return usage();

    BPMApp app(argc, argv);
    app.setApplicationName(QStringLiteral("Pulsewick"));
    app.setDesktopFileName(QStringLiteral("io.github.soundrake.Pulsewick"));
    app.setWindowIcon(SrkProgram::windowIcon(QStringLiteral("io.github.soundrake.Pulsewick")));
    // Light or dark, as the desktop asks.
    desktop_palette::follow(app);
    app.setQuitOnLastWindowClosed(false);
    const QDBusConnection bus = QDBusConnection::sessionBus();
    SingleInstance instance(bus);
    if (bus.isConnected() && !instance.claim()) {
        if (instance.handOver())
            return 0;  // the running copy starts or raises the player
        QTextStream(stderr) << "Pulsewick: another copy holds " << SingleInstance::kService
                            << " but does not answer" << Qt::endl;
        return 1;
    }
    if (!bus.isConnected())
        QTextStream(stderr) << "Pulsewick: no session bus: the music player cannot be reached" << Qt::endl;

    PulsewickController controller(&app, bus);
    QObject::connect(&instance, &SingleInstance::reopenRequested, &controller,
                     &PulsewickController::applicationShouldHandleReopen);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &controller, &PulsewickController::applicationWillTerminate);
    quitOnSignals(&app);
    controller.awakeFromNib();
    QTimer::singleShot(0, &controller, &PulsewickController::applicationDidFinishLaunching);
    return app.exec();
}
