#include "CAACApplication.h"
#include "SrkProgramInfo.h"

#include "CAACPrefsWindow.h"
#include "CAACWindow.h"
#include "CDropWell.h"
#include "CErrorDialog.h"
#include "CPrefsController.h"
#include "CPrefsModel.h"
#include "MavletSettings.h"
#include "MavSignals.h"
#include "ZBroadcastMessage.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <unistd.h>

CAACApplication *CAACApplication::mAppObject = nullptr;
CPrefsModel *CAACApplication::sPreferencesModel = nullptr;
CPrefsController *CAACApplication::sPreferencesController = nullptr;
CAACPrefsWindow *CAACApplication::sPreferencesWindow = nullptr;

namespace {
constexpr CommandID kCmdOpen = FourCC("open");
constexpr CommandID kCmdOpenFolder = FourCC("opnF");
constexpr CommandID kCmdPref = FourCC("pref");
constexpr CommandID kCmdAbout = FourCC("abou");
constexpr CommandID kCmdWebAAC = FourCC("Weba");
constexpr CommandID kCmdWebHome = FourCC("Webh");
constexpr CommandID kCmdWebProduct = FourCC("Webp");
constexpr CommandID kCmdWebSupport = FourCC("Webs");
constexpr OSType kAboutKind = FourCC("abou");

// The four web pages; their addresses are settings ("Web AAC", "Web Home", "Web Product",
// "Web Support" in Mavlet's settings file), with these defaults.
struct WebPage { CommandID command; const char *key; const char *address; };
const WebPage kWebPages[] = {
    {kCmdWebAAC, "Web AAC", "https://en.wikipedia.org/wiki/Advanced_Audio_Coding"},
    {kCmdWebHome, "Web Home", "https://soundrake.github.io/"},
    {kCmdWebProduct, "Web Product", "https://soundrake.github.io/mavlet/"},
    {kCmdWebSupport, "Web Support", "https://github.com/soundrake/soundrake/issues"},
};

// The small about window, found again by its 'kind' property.
class AboutWindow : public ZWindow {
public:
    AboutWindow() : ZWindow(new QWidget) {
        QWidget *w = GetWindowRef();
        w->setWindowTitle(QObject::tr("About Mavlet"));
        auto *layout = new QVBoxLayout(w);
        auto *title = new QLabel(QStringLiteral("<h2>Mavlet " SRK_VERSION "</h2>"));
        auto *text = new QLabel(QObject::tr("Converts audio files and folders into AAC audio in MPEG-4 files,\n"
                                            "keeping their tags. Drop them on a Mavlet window.") +
                                QStringLiteral("\n\n") + QString::fromUtf8(SrkProgram::kLicenceLine));
        title->setAlignment(Qt::AlignHCenter);
        text->setAlignment(Qt::AlignHCenter);
        layout->addWidget(title);
        layout->addWidget(text);
        SetProperty(kWindowPropertyCreator, kWindowKindTag, kAboutKind);
    }
};
}  // namespace

CAACApplication::CAACApplication() {
    mAppObject = this;
    sPreferencesModel = new CPrefsModel();
    sPreferencesController = new CPrefsController(sPreferencesModel);
    mNotifier = std::make_unique<CQueuedTaskNotifier>([this](const CTaskNotification &note) { HandleTaskNotification(note); });
    mTask = std::make_unique<CConverterTask>(mActions, *mNotifier);
    mTask->SetErrorPresenter([](const CConverterTask::ErrorInfo &info) {
        CAACWindow *front = CAACWindow::GetFrontAACWindow(true);
        return CErrorDialog::ShowErrorMessage(info, front ? front->GetWindowRef() : nullptr);
    });
    if (qEnvironmentVariableIsSet("MAVLET_TRACE"))
        mTask->SetDumpStream(stderr);   // each source's tags, when tracing
    // "Simultaneous conversions": now, and whenever the preference changes.
    {
        std::int16_t simultaneous = CPrefsModel::DefaultSimultaneousConversions();
        sPreferencesModel->GetPreference(prefkey::kSimultaneous, simultaneous);
        mTask->SetSimultaneousConversions(simultaneous);
    }
    sPreferencesController->AddListener(this);
    mActions.SetRunPoster([this] { return int(mTask->PostRequest(mav::kReqRun)); });
    mActions.SetDestinationChooser([](std::string *folder) {
        QString chosen;
        CAACWindow *front = CAACWindow::GetFrontAACWindow(true);
        const OSStatus err = CAACPrefsWindow::ChooseDestination(&chosen, sPreferencesController,
                                                                front ? front->GetWindowRef() : nullptr);
        if (err == noErr)
            *folder = QFile::encodeName(chosen).toStdString();
        return int(err);
    });
    mTask->InstallTask();
    // SIGINT, SIGTERM (a logout) and SIGHUP: the export under way is cancelled and its unfinished
    // file removed, then the program ends without asking.
    mSignalWatcher = std::make_unique<CSignalWatcher>([this](int signo) {
        mTask->StopTask();
        QCoreApplication::exit(128 + signo);
    });
}

CAACApplication::~CAACApplication() {
    mTask.reset();   // stops the thread before anything it reports to goes away
    mSignalWatcher.reset();
    CAACWindow::CloseAllAACWindows();
    delete sPreferencesWindow;
    sPreferencesWindow = nullptr;
    for (ZWindow *w : ZWindow::AllWindows())
        delete w;
    delete sPreferencesController;
    sPreferencesController = nullptr;
    delete sPreferencesModel;
    sPreferencesModel = nullptr;
    mAppObject = nullptr;
}

QMenuBar *CAACApplication::BuildMenuBar() {
    auto *bar = new QMenuBar;
    auto add = [this](QMenu *menu, const QString &title, CommandID command, const QKeySequence &key = {}) {
        QAction *action = menu->addAction(title);
        action->setShortcut(key);
        BindCommand(action, command);
    };
    QMenu *file = bar->addMenu(QObject::tr("&File"));
    add(file, QObject::tr("&New Window"), kCommandNew, QKeySequence::New);
    add(file, QObject::tr("&Open…"), kCmdOpen, QKeySequence::Open);
    add(file, QObject::tr("Open &Folder…"), kCmdOpenFolder, QKeySequence(QStringLiteral("Ctrl+Shift+O")));
    add(file, QObject::tr("&Close"), kCommandClose, QKeySequence::Close);
    file->addSeparator();
    add(file, QObject::tr("&Quit"), kCommandQuit, QKeySequence::Quit);
    QMenu *edit = bar->addMenu(QObject::tr("&Edit"));
    add(edit, QObject::tr("&Preferences…"), kCmdPref, QKeySequence(QStringLiteral("Ctrl+,")));
    QMenu *help = bar->addMenu(QObject::tr("&Help"));
    add(help, QObject::tr("About AAC"), kCmdWebAAC);
    add(help, QObject::tr("Mavlet Home Page"), kCmdWebHome);
    add(help, QObject::tr("Mavlet Product Page"), kCmdWebProduct);
    add(help, QObject::tr("Mavlet Support"), kCmdWebSupport);
    help->addSeparator();
    add(help, QObject::tr("&About Mavlet"), kCmdAbout);
    SetMenubar(bar);
    return bar;
}

void CAACApplication::OpenApplication() {
    ZApplication::OpenApplication();
    if (!mStartupDocuments.empty())
        OpenDocuments(std::exchange(mStartupDocuments, {}));
}

bool CAACApplication::ProcessCommand(CommandID command) {
    switch (command) {
    case kCommandNew:
        DoNew();
        return true;
    case kCmdOpen:
    case kCmdOpenFolder:
        if (!CAACWindow::GetFrontAACWindow(false))
            DoNew();
        if (CAACWindow *front = CAACWindow::GetFrontAACWindow(false))
            front->DoOpen(command == kCmdOpenFolder);
        return true;
    case kCmdPref:
        DoPreferences();
        return true;
    case kCmdAbout:
        DoAbout();
        return true;
    default:
        break;
    }
    for (const WebPage &page : kWebPages) {
        if (page.command == command) {
            const std::unique_ptr<QSettings> settings = OpenMavletSettings();
            const QString address =
                settings->value(QLatin1String(page.key), QString::fromLatin1(page.address)).toString();
            QDesktopServices::openUrl(QUrl(address));
            return true;
        }
    }
    return ZApplication::ProcessCommand(command);
}

void CAACApplication::Quit() {
    if (CAACWindow::AnyBusy()) {
        CAACWindow *front = CAACWindow::GetFrontAACWindow(true);
        if (!CAACWindow::ConfirmStopConversions(front ? front->GetWindowRef() : nullptr))
            return;
    }
    // Not QApplication::quit(): that first asks every window to close and gives up when one
    // (the preferences) only hides.
    QCoreApplication::exit(0);
}

bool CAACApplication::UpdateCommandStatus(CommandID command, bool &outEnabled) {
    switch (command) {
    case kCommandNew: case kCmdOpen: case kCmdOpenFolder: case kCmdPref: case kCmdAbout:
    case kCmdWebAAC: case kCmdWebHome: case kCmdWebProduct: case kCmdWebSupport:
        outEnabled = true;
        return true;
    case kCommandClose:
        outEnabled = CAACWindow::GetFrontAACWindow(false) != nullptr;
        return true;
    case FourCC("Tagc"): case FourCC("Tago"): case FourCC("Tags"):
        outEnabled = false;
        return true;
    default:
        return ZApplication::UpdateCommandStatus(command, outEnabled);
    }
}

void CAACApplication::ListenToMessage(MessageT message, void *param) {
    switch (message) {
    case msg_WindowClosing: {
        auto *msg = static_cast<ZBroadcastMessage *>(param);
        if (auto *window = msg ? dynamic_cast<CAACWindow *>(msg->mSender) : nullptr) {
            mTask->PostRequest(mav::kReqStop, window->WindowID());
            // The last converter window closed (the user was asked if it was converting): the
            // program ends rather than stay running with no window.
            bool others = false;
            for (ZWindow *w : ZWindow::WindowsOfKind(kConverterWindowKind))
                others |= w != window;
            if (!others)
                QCoreApplication::exit(0);
        }
        break;
    }
    case msg_PrefsWindowClosed:
        sPreferencesWindow = nullptr;
        break;
    case msg_PrefChanged: {
        auto *msg = static_cast<ZBroadcastMessage *>(param);
        std::int16_t simultaneous = 0;
        if (msg && OSType(msg->mValue) == prefkey::kSimultaneous &&
            sPreferencesModel->GetPreference(prefkey::kSimultaneous, simultaneous) == noErr)
            mTask->SetSimultaneousConversions(simultaneous);
        break;
    }
    case msg_StopConversions: {
        auto *msg = static_cast<ZBroadcastMessage *>(param);
        if (auto *window = msg ? dynamic_cast<CAACWindow *>(msg->mSender) : nullptr)
            mTask->PostRequest(mav::kReqCancel, window->WindowID());
        break;
    }
    case msg_OpenPreferences:
        DoPreferences();
        break;
    default:
        break;
    }
}

OSStatus CAACApplication::DoNew() {
    auto *window = new CAACWindow(mActions, sPreferencesController);
    window->SetMenuBar(BuildMenuBar());
    window->AddListener(this);
    mTask->AddListener(window);
    window->Show();
    if (qEnvironmentVariableIsSet("MAVLET_TRACE"))
        std::fprintf(stderr, "mavlet: window %llu\n", static_cast<unsigned long long>(window->WindowID()));
    return noErr;
}

OSStatus CAACApplication::DoOpen() {
    CAACWindow *front = CAACWindow::GetFrontAACWindow(false);
    return front ? front->DoOpen() : OSStatus(noErr);
}

OSStatus CAACApplication::DoPreferences() {
    if (sPreferencesWindow) {
        sPreferencesWindow->GetWindowRef()->raise();
        sPreferencesWindow->GetWindowRef()->activateWindow();
        return noErr;
    }
    sPreferencesWindow = new CAACPrefsWindow(sPreferencesController);
    sPreferencesWindow->AddListener(this);
    sPreferencesWindow->Show();
    return noErr;
}

OSStatus CAACApplication::DoAbout() {
    for (ZWindow *w : ZWindow::WindowsOfKind(kAboutKind)) {
        w->Show();
        w->GetWindowRef()->raise();
        w->GetWindowRef()->activateWindow();
        return noErr;
    }
    (new AboutWindow)->Show();
    return noErr;
}

void CAACApplication::HandleTaskNotification(const CTaskNotification &note) {
    if (note.kind == mav::kNoteError) {
        mTask->HandleNotification(note);
        return;
    }
    // A window that has closed in the meantime is not found, and hears nothing.
    if (CAACWindow *window = CAACWindow::FindByID(note.window))
        window->HandleTaskNote(note);
}

OSStatus CAACApplication::OpenDocuments(const std::vector<std::string> &paths) {
    // While a batch's destination question is open, files handed over wait for its answer: they
    // make a batch of their own, with a question of their own.
    if (mActions.IsAskingDestination()) {
        mWaitingDocuments.push_back(paths);
        if (qEnvironmentVariableIsSet("MAVLET_TRACE"))
            std::fprintf(stderr, "mavlet: waiting for the open question\n");
        QTimer::singleShot(200, mNotifier.get(), [this] { OpenWaitingDocuments(); });
        return noErr;
    }
    if (!CAACWindow::GetFrontAACWindow(false))
        DoNew();
    CAACWindow *window = CAACWindow::GetFrontAACWindow(false);
    if (!window)
        return noErr;
    QStringList unreadable;
    int delivered = 0;
    for (const std::string &path : paths) {
        CDragFlavor flavor;
        if (!CDropProcessor::FlavorForPath(path, &flavor)) {
            unreadable << QString::fromUtf8(path.data(), qsizetype(path.size()));
            continue;
        }
        ZBroadcastMessage msg;
        msg.mPtr = &flavor;
        window->ListenToMessage(msg_DropFlavor, &msg);
        ++delivered;
    }
    if (delivered > 0) {
        ZBroadcastMessage end;
        window->ListenToMessage(msg_DropFlavor, &end);
    }
    window->Show();
    window->GetWindowRef()->raise();
    window->GetWindowRef()->activateWindow();
    if (!unreadable.isEmpty()) {
        // Told without stopping anything: the batch of the other items is already on its way.
        auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Mavlet"),
                                    QObject::tr("These items cannot be opened and were left out:\n%1")
                                        .arg(unreadable.join(QLatin1Char('\n'))),
                                    QMessageBox::Ok, window->GetWindowRef());
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::NonModal);
        box->show();
        return fnfErr;
    }
    return noErr;
}

void CAACApplication::OpenWaitingDocuments() {
    if (mWaitingDocuments.empty())
        return;
    if (mActions.IsAskingDestination()) {
        QTimer::singleShot(200, mNotifier.get(), [this] { OpenWaitingDocuments(); });
        return;
    }
    const std::vector<std::string> paths = mWaitingDocuments.front();
    mWaitingDocuments.erase(mWaitingDocuments.begin());
    OpenDocuments(paths);
    if (!mWaitingDocuments.empty())
        QTimer::singleShot(0, mNotifier.get(), [this] { OpenWaitingDocuments(); });
}

QString CAACApplication::ServerName() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime + QStringLiteral("/Mavlet.socket");
    return QDir::tempPath() + QStringLiteral("/Mavlet-%1.socket").arg(::getuid());
}

bool CAACApplication::HandOverToRunningInstance(const std::vector<std::string> &paths) {
    QLocalSocket socket;
    socket.connectToServer(ServerName());
    if (!socket.waitForConnected(1000))
        return false;
    // The paths go as bytes, made absolute against this process's working folder.
    QByteArray message;
    char *cwd = ::getcwd(nullptr, 0);
    const QByteArray here = cwd ? QByteArray(cwd) : QFile::encodeName(QDir::currentPath());
    std::free(cwd);
    for (const std::string &path : paths) {
        const QByteArray bytes(path.data(), qsizetype(path.size()));
        message += (bytes.startsWith('/') ? bytes : here + '/' + bytes) + '\0';
    }
    message += '\n';   // the end of the list
    socket.write(message);
    socket.waitForBytesWritten(3000);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(3000);
    return true;
}

bool CAACApplication::StartServer() {
    mServer = new QLocalServer(mNotifier.get());
    mServer->setSocketOptions(QLocalServer::UserAccessOption);
    if (!mServer->listen(ServerName())) {
        // Nobody answered on it (HandOverToRunningInstance failed): a stale socket file.
        QLocalServer::removeServer(ServerName());
        if (!mServer->listen(ServerName()))
            return false;
    }
    QObject::connect(mServer, &QLocalServer::newConnection, mServer, [this] {
        while (QLocalSocket *socket = mServer->nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            auto take = [this, socket, buffer] {
                *buffer += socket->readAll();
                if (!buffer->endsWith('\n'))
                    return;
                std::vector<std::string> paths;
                for (const QByteArray &p : buffer->chopped(1).split('\0'))
                    if (!p.isEmpty())
                        paths.push_back(p.toStdString());
                buffer->clear();
                socket->disconnectFromServer();
                OpenDocuments(paths);
            };
            QObject::connect(socket, &QLocalSocket::readyRead, socket, take);
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            take();
        }
    });
    return true;
}
