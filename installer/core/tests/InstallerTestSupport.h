#pragma once
// Fixtures for the installer core's tests: a package folder written from a script given as a
// QVariantMap, a window that records what it is told, a prompt that answers from a table, and
// system facts chosen by the test.
#include "AppController.h"
#include "SessionStream.h"
#include "ToolSession.h"
#include "DisplaySteps.h"
#include "WorkSteps.h"
#include "WriteFile.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QVariantList>

#include <atomic>
#include <deque>
#include <functional>
#include <fcntl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <map>
#include <mutex>
#include <set>
#include <plist/plist.h>
#include <sys/stat.h>

inline plist_t toPlist(const QVariant &v) {
    if (v.typeId() == QMetaType::QVariantMap) {
        plist_t d = plist_new_dict();
        const QVariantMap map = v.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            plist_dict_set_item(d, it.key().toUtf8().constData(), toPlist(it.value()));
        return d;
    }
    if (v.typeId() == QMetaType::QVariantList) {
        plist_t a = plist_new_array();
        for (const QVariant &e : v.toList())
            plist_array_append_item(a, toPlist(e));
        return a;
    }
    if (v.typeId() == QMetaType::Bool)
        return plist_new_bool(v.toBool());
    if (v.typeId() == QMetaType::Int)
        return plist_new_uint(uint64_t(v.toInt()));
    return plist_new_string(v.toString().toUtf8().constData());
}

inline QByteArray plistXml(const QVariant &v) {
    plist_t p = toPlist(v);
    char *xml = nullptr;
    uint32_t n = 0;
    plist_to_xml(p, &xml, &n);
    QByteArray out(xml, n);
    free(xml);
    plist_free(p);
    return out;
}

inline QByteArray readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A package folder "Test Installer.pkg" in a temporary folder.
struct TestPackage {
    QTemporaryDir tmp;
    QString path() const { return tmp.path() + QStringLiteral("/Test Installer.pkg"); }
    QString items() const { return path() + QStringLiteral("/Resources/Installer Items"); }
    QString logDir() const { return tmp.path() + QStringLiteral("/logs"); }
    QString dest() const { return tmp.path() + QStringLiteral("/dest"); }
    void writeScript(const QVariantMap &script) const {
        writeFile(path() + QStringLiteral("/Resources/installscript.plist"), plistXml(script));
    }
    void writeItem(const QString &rel, const QByteArray &data = "data", int mode = 0644) const {
        writeFile(items() + QLatin1Char('/') + rel, data, mode);
    }
    QString log() const { return QString::fromUtf8(readFile(logDir() + QStringLiteral("/Test Installer log"))); }
};

inline QVariantMap action(const QString &type, const QVariantMap &more = {}) {
    QVariantMap a = more;
    if (!type.isNull())
        a.insert(QStringLiteral("Action Type"), type);
    return a;
}

struct RecordingUi : InstallerUi {
    QStringList headings;
    QList<StepObject *> shown, cleaned;
    QStringList progressNames;
    ControlsState controls;
    int controlsCalls = 0;
    bool nextDefault = false;
    int volumeChooserRuns = 0;
    std::optional<int> quitCode;
    void showStepView(StepObject &s) override { shown << &s; }
    void cleanupStepView(StepObject &s) override { cleaned << &s; }
    void setHeading(const QString &h) override { headings << h; }
    void setProgressName(const QString &n) override { progressNames << n; }
    void setControls(const ControlsState &c) override {
        controls = c;
        ++controlsCalls;
    }
    void setNextButtonDefault(bool d) override { nextDefault = d; }
    void runVolumeChooser(VolumeObject &) override { ++volumeChooserRuns; }
    void quitApplication(int code) override { quitCode = code; }
    bool waitingForPassword = false;
    QStringList cautions;  // the caution shown with each password wait
    void showWaitingForPassword(bool waiting, const QString &caution) override {
        waitingForPassword = waiting;
        if (waiting)
            cautions << caution;
    }
    QStringList progress;  // "destination done/total"
    void showInstallProgress(const QString &destination, qint64 done, qint64 total) override {
        progress << QStringLiteral("%1 %2/%3").arg(destination).arg(done).arg(total);
    }
};

// Answers each kind of question with the next queued answer (default: the first button), or
// holds the answer back when asked to, so a test can answer later.
struct ScriptedPrompt : Prompt {
    QList<AlertRequest> asked;
    std::map<AlertRequest::Kind, std::deque<int>> answers;
    bool holdBack = false;                    // hold every answer back
    std::set<AlertRequest::Kind> holdKinds;   // hold back the answers to these
    std::function<void(int)> pending;
    void show(const AlertRequest &alert, std::function<void(int)> done) override {
        asked << alert;
        if (holdBack || holdKinds.count(alert.kind)) {
            pending = std::move(done);
            return;
        }
        auto &queue = answers[alert.kind];
        int answer = 0;
        if (!queue.empty()) {
            answer = queue.front();
            queue.pop_front();
        }
        done(answer);
    }
    QStringList messages() const {
        QStringList m;
        for (const AlertRequest &a : asked)
            m << a.message;
        return m;
    }
};

struct FakeFacts : SystemFacts {
    std::vector<gid_t> groupList{1000};
    std::vector<gid_t> admins{27};
    uid_t user = 1000;
    QString version = QStringLiteral("12.8");
    quint64 free = quint64(100) << 30;
    std::vector<gid_t> groups() const override { return groupList; }
    uid_t realUser() const override { return user; }
    gid_t realGroup() const override { return 1000; }
    std::vector<gid_t> adminGroups() const override { return admins; }
    QString systemVersion() const override { return version; }
    quint64 freeBytes(const QString &) const override { return free; }
    QString volumeDisplayName(const QString &) const override { return QStringLiteral("Root"); }
    bool internetAvailable() const override { return false; }
};

// A tool played by a thread of the test, with the plumbing the real launcher gives a tool: a
// socket for its input, a non-blocking pipe for its output. A derived tool calls run() with
// its body, which reads the tool's end of the input, writes the tool's end of the output and
// answers the raw wait status; the tool has ended when it returns. A derived tool whose body
// uses its own members calls finish() in its destructor.
struct ThreadTool : ToolProcess {
    int in[2] = {-1, -1};   // in[1]: the installer's end
    int out[2] = {-1, -1};  // out[0]: the installer's end
    std::atomic<bool> done{false};
    int status = 0;
    std::thread thread;
    ThreadTool() {
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0 || pipe2(out, O_CLOEXEC) != 0)
            std::abort();
        fcntl(out[0], F_SETFL, O_NONBLOCK);
    }
    void run(std::function<int(int input, int output)> body) {
        thread = std::thread([this, body = std::move(body)] {
            status = body(in[0], out[1]);
            close(out[1]);
            done = true;
        });
    }
    // A tool that answers as a test says: the session's greeting, then each message as read,
    // handed over with a way to reply, until the installer closes the session.
    using Reply = std::function<bool(const QByteArray &)>;
    void serve(std::function<void(const SessionMessage &, const Reply &)> onMessage) {
        run([onMessage = std::move(onMessage)](int input, int output) {
            const Reply say = [output](const QByteArray &b) { return write(output, b.constData(), size_t(b.size())) == b.size(); };
            say(sessionReady());
            SessionReader reader(SessionReader::Side::Tool);
            char buffer[4096];
            ssize_t n;
            while ((n = read(input, buffer, sizeof buffer)) > 0) {
                reader.feed(buffer, n);
                while (auto m = reader.next())
                    onMessage(*m, say);
            }
            return 0;
        });
    }
    // Closes the tool's input and waits for its thread.
    void finish() {
        closeInput();
        if (thread.joinable())
            thread.join();
    }
    ~ThreadTool() override {
        finish();
        close(in[0]);
        close(out[0]);
    }
    int input() const override { return in[1]; }
    int output() const override { return out[0]; }
    void closeInput() override {
        if (in[1] >= 0)
            close(in[1]);
        in[1] = -1;
    }
    std::optional<int> ended() override { return done ? std::optional<int>(status) : std::nullopt; }
    QByteArray errorOutput() override { return {}; }
    void terminate() override {}
};

// installtool's session served on a thread of the test: the real requests, the real replies,
// with the test's own rights.
struct InProcessTool : ThreadTool {
    InProcessTool() {
        run([](int input, int output) { return serveToolSession(input, output) << 8; });
    }
};

// A tool that writes `output`, then ends with `status` (a raw wait status) and `errors` on
// standard error: pkexec refusing, a tool that crashes. With `release`, it writes and ends only
// once *release holds (a password question still open). It never reads its input.
struct ScriptedTool : ThreadTool {
    QByteArray errors;
    ScriptedTool(QByteArray output, int waitStatus, QByteArray errorText = {}, const std::atomic<bool> *release = nullptr)
        : errors(std::move(errorText)) {
        run([output, waitStatus, release](int, int toInstaller) {
            while (release && !*release)
                QThread::msleep(5);
            if (!output.isEmpty() && write(toInstaller, output.constData(), size_t(output.size())) != output.size())
                std::abort();
            return waitStatus;
        });
    }
    QByteArray errorOutput() override { return errors; }
};

// Records what would be started; by default it starts an InProcessTool.
struct RecordingLauncher : ToolLauncher {
    QList<QStringList> runs;  // program, then arguments
    std::function<std::unique_ptr<ToolProcess>(const QString &, const QStringList &)> answer =
        [](const QString &, const QStringList &) -> std::unique_ptr<ToolProcess> { return std::make_unique<InProcessTool>(); };
    std::mutex mutex;  // starts come from the server thread
    std::unique_ptr<ToolProcess> start(const QString &program, const QStringList &arguments, int *startError) override {
        {
            std::lock_guard lock(mutex);
            runs << (QStringList{program} + arguments);
        }
        auto process = answer(program, arguments);
        if (!process)
            *startError = ENOENT;
        return process;
    }
    qsizetype starts() {
        std::lock_guard lock(mutex);
        return runs.size();
    }
    // Each start makes a new Tool; `latest` points at the last one made.
    template <class Tool>
    void startEach(Tool *&latest) {
        answer = [&latest](const QString &, const QStringList &) -> std::unique_ptr<ToolProcess> {
            auto t = std::make_unique<Tool>();
            latest = t.get();
            return t;
        };
    }
};

// Runs the event loop until `done` holds (the install server's messages arrive through it).
template <typename F>
bool waitUntil(F done, int ms = 10000) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// A controller over a test package, with every outside service replaced.
struct ControllerFixture {
    TestPackage package;
    RecordingUi ui;
    ScriptedPrompt prompt;
    FakeFacts facts;
    RecordingLauncher launcher;
    std::unique_ptr<AppController> controller;

    std::optional<bool> toolRunsAsRoot = true;
    AppController &make() {
        controller = std::make_unique<AppController>(
            Package(package.path()),
            AppController::Services{ui, prompt, facts, &launcher, package.logDir(), std::chrono::milliseconds(0), toolRunsAsRoot});
        return *controller;
    }
    AppController &start(const QVariantMap &script) {
        package.writeScript(script);
        make();
        controller->start();
        return *controller;
    }
    QList<int> stepTypes() const {
        QList<int> t;
        for (const auto &s : controller->stepList())
            t << s->stepType();
        return t;
    }
    QStringList bulletTitles() const {
        QStringList t;
        for (const BulletObject &b : controller->bulletList())
            t << b.title;
        return t;
    }
    QList<int> bulletIndexes() const {
        QList<int> t;
        for (const auto &s : controller->stepList())
            t << s->bulletIndex();
        return t;
    }
    int currentType() const { return controller->currentStep() ? controller->currentStep()->stepType() : -1; }
};
