#pragma once
// Fixtures for the installer core's tests: a package folder written from a script given as a
// QVariantMap, a window that records what it is told, a prompt that answers from a table, and
// system facts chosen by the test.
#include "AppController.h"
#include "DisplaySteps.h"
#include "WorkSteps.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QVariantList>

#include <deque>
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

inline void writeFile(const QString &path, const QByteArray &data, int mode = 0644) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(data);
    f.close();
    chmod(QFile::encodeName(path).constData(), mode_t(mode));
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

// Records what would be started instead of starting it; answers with a scripted result.
struct RecordingLauncher : ToolLauncher {
    QList<QStringList> runs;  // program, then arguments
    std::function<Result(const QString &, const QStringList &)> answer = [](const QString &, const QStringList &) {
        Result r;
        r.started = true;
        return r;
    };
    std::mutex mutex;  // runs come from the server thread too
    Result run(const QString &program, const QStringList &arguments, int = -1) override {
        {
            std::lock_guard lock(mutex);
            runs << (QStringList{program} + arguments);
        }
        return answer(program, arguments);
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
