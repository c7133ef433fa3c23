#include "MavletCommand.h"

#include <cstdio>

#include "CConverterTask.h"
#include "CDropProcessor.h"
#include "CMPEG4File.h"
#include "CMediaSource.h"
#include "CPrefsModel.h"
#include "JorvFileSystem.h"
#include "MavletSettings.h"
#include "MavSignals.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/stat.h>

namespace {
const char *kUsage =
    "usage: Mavlet --convert [--bitrate N] [--samplerate N] [--quality low|medium|high] [--channels 1|2]"
    " [--dest DIR] [--flat] [--delete-source] [--update-library] PATH...\n"
    "       Mavlet --dump-tags FILE";
const int kBitRates[18] = {16, 20, 24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
const int kSampleRates[5] = {22050, 24000, 32000, 44100, 48000};
// The window that command-line batches report to (no real window: any non-zero number).
constexpr uint64_t kCommandWindow = 1;

int usage(QTextStream &err, const QString &why = {}) {
    if (!why.isEmpty())
        err << "Mavlet: " << why << "\n";
    err << kUsage << "\n";
    err.flush();
    return 2;
}

std::string nativePath(const QString &arg) { return QFile::encodeName(arg).toStdString(); }
}  // namespace

std::string MavEscapeName(const std::string &name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\\': out += "\\\\"; break;
        default: out += c;
        }
    }
    return out;
}

bool IsMavletCommand(int argc, char **argv) {
    return argc > 1 && (std::strcmp(argv[1], "--convert") == 0 || std::strcmp(argv[1], "--dump-tags") == 0);
}

bool ParseConvertArguments(const QStringList &args, CConvertOptions *o, QString *why) {
    auto number = [&](qsizetype &i, int *value) {
        bool ok = false;
        if (i + 1 < args.size())
            *value = args.at(++i).toInt(&ok);
        return ok;
    };
    bool endOfOptions = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (endOfOptions || !a.startsWith(QLatin1String("--"))) {
            o->paths.push_back(nativePath(a));
            continue;
        }
        int v = 0;
        if (a == QLatin1String("--")) {
            endOfOptions = true;
        } else if (a == QLatin1String("--bitrate")) {
            const int *hit = number(i, &v) ? std::find(std::begin(kBitRates), std::end(kBitRates), v) : std::end(kBitRates);
            if (hit == std::end(kBitRates)) {
                *why = QStringLiteral("--bitrate takes one of 16 20 24 28 32 40 48 56 64 80 96 112 128 160 192 224 256 320");
                return false;
            }
            o->bitRateItem = int16_t(hit - std::begin(kBitRates) + 1);
        } else if (a == QLatin1String("--samplerate")) {
            const int *hit = number(i, &v) ? std::find(std::begin(kSampleRates), std::end(kSampleRates), v) : std::end(kSampleRates);
            if (hit == std::end(kSampleRates)) {
                *why = QStringLiteral("--samplerate takes one of 22050 24000 32000 44100 48000");
                return false;
            }
            o->sampleRateItem = int16_t(hit - std::begin(kSampleRates) + 3);
        } else if (a == QLatin1String("--quality")) {
            const QString q = i + 1 < args.size() ? args.at(++i) : QString();
            if (q == QLatin1String("low")) o->qualityItem = 1;
            else if (q == QLatin1String("medium")) o->qualityItem = 2;
            else if (q == QLatin1String("high")) o->qualityItem = 3;
            else {
                *why = QStringLiteral("--quality takes low, medium or high");
                return false;
            }
        } else if (a == QLatin1String("--channels")) {
            if (!number(i, &v) || (v != 1 && v != 2)) {
                *why = QStringLiteral("--channels takes 1 or 2");
                return false;
            }
            o->channelsItem = int16_t(v + 2);
        } else if (a == QLatin1String("--dest")) {
            if (i + 1 >= args.size() || o->destination) {
                *why = QStringLiteral("--dest takes one folder");
                return false;
            }
            o->destination = nativePath(args.at(++i));
        } else if (a == QLatin1String("--flat")) {
            o->flat = true;
        } else if (a == QLatin1String("--delete-source")) {
            o->deleteSource = true;
        } else if (a == QLatin1String("--update-library")) {
            o->updateLibrary = true;
        } else {
            *why = QStringLiteral("unknown option ") + a;
            return false;
        }
    }
    if (o->paths.empty()) {
        *why = QStringLiteral("nothing to convert");
        return false;
    }
    return true;
}

namespace {
int dumpTags(const QStringList &args, QTextStream &out, QTextStream &err) {
    if (args.size() != 2)
        return usage(err);
    std::unique_ptr<CMediaSource> source;
    const std::string path = nativePath(args.at(1));
    if (CMediaSource::Open(path, source) != noErr || !source) {
        err << "Mavlet: cannot read " << args.at(1) << "\n";
        err.flush();
        return 1;
    }
    // The dump names item types by their four bytes; the first, 0xA9, is printed as "©" in UTF-8
    // (only where a type stands: the tags' own text is printed as it is).
    char *buffer = nullptr;
    size_t size = 0;
    std::FILE *memory = open_memstream(&buffer, &size);
    if (!memory)
        return 1;
    JorvqDumpUserData(&source->UserData(), memory);
    std::fclose(memory);
    std::string dump(buffer, size);
    std::free(buffer);
    std::string shown;
    size_t start = 0;
    while (start < dump.size()) {
        size_t end = dump.find('\n', start);
        end = end == std::string::npos ? dump.size() : end + 1;
        std::string line = dump.substr(start, end - start);
        if (line.rfind("'\xA9", 0) == 0)
            line.replace(1, 1, "\xC2\xA9");
        else if (line.rfind("Found ", 0) == 0) {
            const size_t at = line.find(" of type \xA9");
            if (at != std::string::npos)
                line.replace(at + 9, 1, "\xC2\xA9");
        }
        shown += line;
        start = end;
    }
    out << QString::fromUtf8(shown.data(), qsizetype(shown.size()));
    out.flush();
    return 0;
}

int convert(const QStringList &args, QTextStream &out, QTextStream &err) {
    CConvertOptions o;
    QString why;
    if (!ParseConvertArguments(args.mid(1), &o, &why))
        return usage(err, why);

    std::mutex outMutex;
    bool allGood = true;
    auto line = [&](const std::string &outcome, const std::string &source, const std::string &detail) {
        std::lock_guard lock(outMutex);
        if (outcome != "converted" && outcome != "skipped")
            allGood = false;
        out << QString::fromStdString(outcome) << '\t' << QString::fromStdString(MavEscapeName(source)) << '\t'
            << QString::fromStdString(MavEscapeName(detail)) << '\n';
        out.flush();
    };

    // The saved settings, read and never written back.
    // The saved settings, read straight from the store: a settings model would write every key
    // back when it goes, and the command line never writes the saved settings.
    CDropSettings s;
    {
        const std::unique_ptr<QSettings> store = OpenMavletSettings();
        auto integer = [&store](OSType key, int16_t fallback) {
            bool ok = false;
            const int v = store->value(QString::fromStdString(FourCCString(key))).toInt(&ok);
            return ok ? int16_t(v) : fallback;
        };
        const OSType popupKeys[5] = {prefkey::kCodec, prefkey::kBitRate, prefkey::kSampleRate, prefkey::kQuality,
                                     prefkey::kChannels};
        const int16_t popupDefaults[5] = {0, 13, 0, 3, 0};
        for (size_t i = 0; i < 5; ++i)
            s.popups[i] = integer(popupKeys[i], popupDefaults[i]);
        s.ppmt = store->value(QString::fromStdString(FourCCString(prefkey::kPpmt)), false).toBool();
        const int16_t choice = integer(prefkey::kDestinationChoice, kDestAskEachTime);
        s.destination = choice == kDestAskEachTime ? int16_t(kDestSameAsOriginalFolder) : choice;
        const QString fixed =
            store->value(QString::fromStdString(FourCCString(prefkey::kDestinationFolder)), XdgMusicFolder()).toString();
        s.fixedFolder = QFile::encodeName(fixed).toStdString();
    }
    s.deleteOriginal = o.deleteSource;
    s.skipAAC = true;
    s.updateLibrary = o.updateLibrary ? 1 : 0;
    s.keepHierarchy = !o.flat;
    s.desktopFolder = QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)).toStdString();
    if (o.bitRateItem) s.popups[1] = *o.bitRateItem;
    if (o.sampleRateItem) s.popups[2] = *o.sampleRateItem;
    if (o.qualityItem) s.popups[3] = *o.qualityItem;
    if (o.channelsItem) s.popups[4] = *o.channelsItem;
    if (o.destination) {
        s.destination = kDestFixedFolder;
        s.fixedFolder = *o.destination;
    }
    if (s.destination == kDestFixedFolder) {
        struct stat st;
        if (::stat(s.fixedFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            err << "The destination folder for the current file could not be found.\n"
                   "Make sure the preferences are correctly set.\n";
            err.flush();
            return 1;
        }
    }

    CActionQueue queue;
    QEventLoop loop;
    bool finished = false;
    CConverterTask *taskPtr = nullptr;
    // Ctrl-C, SIGTERM and SIGHUP cancel the export under way (its unfinished file is removed by
    // the task) and end the batch; results already complete stay. The watcher outlives the task
    // so that a second signal cannot cut that cleanup short.
    int interrupted = 0;
    CSignalWatcher signalWatcher([&](int signo) {
        if (interrupted)
            return;
        interrupted = signo;
        allGood = false;
        taskPtr->PostRequest(mav::kReqQuit);
        loop.quit();
    });
    CQueuedTaskNotifier notifier([&](const CTaskNotification &note) {
        if (note.kind == mav::kNoteError) {
            allGood = false;
            taskPtr->HandleNotification(note);
        } else if (note.kind == mav::kNoteDone) {
            finished = true;
            loop.quit();
        }
    });
    CConverterTask task(queue, notifier);
    taskPtr = &task;
    task.SetDumpStream(stderr);
    task.SetItemObserver(line);
    // What the dialog would show goes to standard error; where it would offer to go on, the batch
    // goes on.
    task.SetErrorPresenter([](const CConverterTask::ErrorInfo &info) {
        const CConverterTask::ErrorInfo shown = CConverterTask::DialogTexts(info);
        std::fprintf(stderr, "Mavlet: %s%s%s\n", shown.text.c_str(), shown.detail.empty() ? "" : " ",
                     shown.detail.c_str());
        std::fflush(stderr);
        return info.canContinue;
    });
    queue.SetRunPoster([&task] { return int(task.PostRequest(mav::kReqRun)); });
    task.InstallTask();

    CDropProcessor processor(queue, kCommandWindow);
    for (const std::string &path : o.paths) {
        const std::string name = MavLastComponent(path);
        if (!name.empty() && name[0] == '.' && name != "." && name != "..") {
            line("skipped", path, "hidden");
            continue;
        }
        CDragFlavor flavor;
        if (!CDropProcessor::FlavorForPath(path, &flavor)) {
            line("failed", path, MavPathExists(path) ? "Not a file or folder."
                                                    : "The original file can't be found. Make sure the location of "
                                                      "the file hasn't changed during the conversion process.");
            continue;
        }
        if (const int e = processor.ProcessItem(flavor, s)) {
            line("failed", path, "An error occurred. Error #" + std::to_string(e) + ".");
        }
    }
    if (queue.QueueAction(mav::kStop, nullptr) == noErr && !finished)
        loop.exec();
    if (interrupted) {
        task.StopTask();
        err << "Mavlet: interrupted by signal " << interrupted << "; the file being converted was removed\n";
        err.flush();
        return 128 + interrupted;
    }
    return allGood ? 0 : 1;
}
}  // namespace

int RunMavletCommand(const QStringList &args, QTextStream &out, QTextStream &err) {
    if (args.isEmpty())
        return usage(err);
    if (args.first() == QLatin1String("--dump-tags"))
        return dumpTags(args, out, err);
    if (args.first() == QLatin1String("--convert"))
        return convert(args, out, err);
    return usage(err);
}
