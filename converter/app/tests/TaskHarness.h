#pragma once
// Test helpers: small WAVE files written here, and a queue with a running conversion task whose
// notifications arrive on the test's event loop and whose error dialog is answered by a rule.
#include "CActionQueue.h"
#include "CConverterTask.h"
#include "CDropProcessor.h"
#include "CTaskNotifier.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

// The names in a folder, hidden ones included.
inline std::set<std::string> listing(const std::string &folder) {
    std::set<std::string> names;
    for (const QString &n : QDir(QString::fromStdString(folder)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        names.insert(n.toStdString());
    return names;
}
// A whole file's bytes (empty when it cannot be read).
inline std::string readAll(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// A 16-bit stereo 44.1 kHz WAVE file of a tone. declaredSeconds > seconds makes a header that
// promises more audio than there is.
inline void writeWave(const std::string &path, double seconds, double declaredSeconds = 0) {
    const uint32_t rate = 44100, frames = uint32_t(seconds * rate);
    const uint32_t declared = uint32_t((declaredSeconds > 0 ? declaredSeconds : seconds) * rate) * 4;
    std::ofstream f(path, std::ios::binary);
    auto u32 = [&f](uint32_t v) { f.write(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [&f](uint16_t v) { f.write(reinterpret_cast<const char *>(&v), 2); };
    f.write("RIFF", 4); u32(36 + declared); f.write("WAVEfmt ", 8); u32(16); u16(1); u16(2); u32(rate);
    u32(rate * 4); u16(4); u16(16); f.write("data", 4); u32(declared);
    for (uint32_t i = 0; i < frames; ++i) {
        const int16_t s = int16_t(8000 * std::sin(2 * M_PI * 440 * i / rate));
        u16(uint16_t(s)); u16(uint16_t(s));
    }
}

// Runs the event loop until pred holds (false on time-out).
template <typename Pred>
bool waitFor(Pred pred, int ms = 60000) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

struct Report { std::string outcome, source, detail; };

// Records the order in which the task posts its notifications (on the task thread), then hands
// them on to the queued notifier.
class PostingLog : public CTaskNotifier {
public:
    explicit PostingLog(CTaskNotifier &next) : mNext(next) {}
    void Notify(const CTaskNotification &note) override {
        {
            std::lock_guard lock(mMutex);
            mPosted.push_back(note);
        }
        mNext.Notify(note);
    }
    std::vector<CTaskNotification> Posted() {
        std::lock_guard lock(mMutex);
        return mPosted;
    }

private:
    CTaskNotifier &mNext;
    std::mutex mMutex;
    std::vector<CTaskNotification> mPosted;
};

class TaskHarness {
public:
    TaskHarness()
        : notifier([this](const CTaskNotification &n) {
              notes.push_back(n);
              if (n.kind == mav::kNoteError)
                  task.HandleNotification(n);
              else if (n.kind == mav::kNoteDone)
                  done.insert(n.window);
          }),
          posting(notifier),
          task(queue, posting) {
        queue.SetRunPoster([this] { return int(task.PostRequest(mav::kReqRun)); });
        task.SetErrorPresenter([this](const CConverterTask::ErrorInfo &info) {
            errors.push_back(info);
            return answer(info);
        });
        task.SetItemObserver([this](const std::string &o, const std::string &s, const std::string &d) {
            std::lock_guard lock(reportMutex);
            reports.push_back({o, s, d});
        });
        task.SetDumpStream(std::tmpfile());
        task.InstallTask();
    }

    // Queues one group per path for a window (the batch is closed with its 'stop').
    int queueBatch(uint64_t window, const std::vector<std::string> &paths, const CDropSettings &s) {
        CDropProcessor p(queue, window);
        for (const std::string &path : paths) {
            CDragFlavor f;
            if (!CDropProcessor::FlavorForPath(path, &f)) {
                f.path = path;   // gone already: queued as a file
            }
            if (int e = p.ProcessItem(f, s))
                return e;
        }
        return queue.QueueAction(mav::kStop, nullptr);
    }

    // Runs the event loop until every given window heard 'thDn' (false on time-out).
    bool waitDone(const std::set<uint64_t> &windows, int ms = 60000) {
        return waitFor([&] {
            return std::all_of(windows.begin(), windows.end(), [this](uint64_t w) { return done.count(w) > 0; });
        }, ms);
    }

    // Runs the event loop until a notification that pred accepts has arrived (false on time-out).
    template <typename Pred>
    bool waitForNote(Pred pred, int ms = 60000) {
        return waitFor([&] { return std::any_of(notes.begin(), notes.end(), pred); }, ms);
    }

    std::vector<Report> reportsOf(const std::string &outcome) {
        std::lock_guard lock(reportMutex);
        std::vector<Report> r;
        for (const Report &x : reports)
            if (x.outcome == outcome)
                r.push_back(x);
        return r;
    }

    // What the task reports into lives longer than the task (declared first).
    std::function<bool(const CConverterTask::ErrorInfo &)> answer = [](const CConverterTask::ErrorInfo &) { return true; };
    std::vector<CTaskNotification> notes;
    std::vector<CConverterTask::ErrorInfo> errors;
    std::set<uint64_t> done;
    std::mutex reportMutex;
    std::vector<Report> reports;
    CActionQueue queue;
    CQueuedTaskNotifier notifier;
    PostingLog posting;
    CConverterTask task;
};

// Settings of a group: fixed destination folder, hierarchy kept, nothing deleted, no library.
inline CDropSettings fixedDestination(const std::string &folder, bool keep = true) {
    CDropSettings s;
    s.deleteOriginal = false;
    s.skipAAC = true;
    s.ppmt = false;
    s.destination = 4;
    s.fixedFolder = folder;
    s.keepHierarchy = keep;
    return s;
}
