/*
 * Command-line side of Mavlet: decides whether argv asks for a command instead of the window,
 * parses the --convert options, escapes names for output and runs a conversion without a window.
 * RunMavletCommand dispatches on the first argument. convert merges the saved preferences with the
 * options into a CDropSettings and gives each path to a CDropProcessor, which queues the work. It
 * then runs a local event loop until the task reports done or a signal arrives. Output lines come
 * from the task's item observer under a mutex, and the exit status is derived from those lines.
 */
#include "MavletCommand.h"

#include <cstdio>

#include "BatchSummary.h"
#include "CConverterTask.h"
#include "CDropProcessor.h"
#include "CMPEG4File.h"
#include "CMediaSource.h"
#include "CPrefsModel.h"
#include "ConversionTexts.h"
#include "JorvFileSystem.h"
#include "MavletSettings.h"
#include "MavSignals.h"
#include "TagDump.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include "SrkProgramInfo.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/stat.h>

namespace {
const char *kUsage =
    "usage: Mavlet [--] [FILE|FOLDER...]\n"
    "       Mavlet --convert [--bitrate N] [--samplerate N] [--quality low|medium|high] [--channels 1|2]"
    " [--dest DIR] [--flat] [--delete-source] [--update-library] [--skip-aac|--no-skip-aac] [--jobs N] PATH...\n"
    "       Mavlet --dump-tags FILE\n"
    "       Mavlet --help | --version";
const char *kHelp =
    "Mavlet converts audio files and folders into AAC audio in MPEG-4 files (.m4a), keeping their tags.\n"
    "\n"
    "Without options it opens a converter window; the files and folders given are converted as one\n"
    "batch, by a Mavlet already running when there is one.\n"
    "\n"
    "  --convert PATH...    convert without a window, one line per item on standard output\n"
    "    --bitrate N        kbit/s: 16 20 24 28 32 40 48 56 64 80 96 112 128 160 192 224 256 320\n"
    "    --samplerate N     22050 24000 32000 44100 48000 (default: the source's)\n"
    "    --quality Q        low, medium or high\n"
    "    --channels N       1 or 2 (default: the source's)\n"
    "    --dest DIR         write into DIR (default: as the preferences say)\n"
    "    --flat             do not rebuild the folders below a folder given\n"
    "    --delete-source    delete each source once its result is complete and on disk\n"
    "    --update-library   point the music library's entries at the new files\n"
    "    --skip-aac         pass over sources whose audio is AAC already; --no-skip-aac converts\n"
    "                       them too (default: the preference \"Skip files that are\n"
    "                       already AAC\")\n"
    "    --jobs N           convert N files at once, 1 to 64 (default: the preference \"Simultaneous\n"
    "                       conversions\", which is the number of cores unless changed); the results\n"
    "                       and the order of the lines do not depend on N\n"
    "  --dump-tags FILE     print the tags of FILE\n"
    "  --help               print this help\n"
    "  --version            print the version\n"
    "\n"
    "Exit status of --convert: 0 when every item converted or was skipped, 1 when one failed or\n"
    "was left out (a file more than 64 nested folders deep is reported and not converted),\n"
    "2 for bad arguments, 128 + N when ended by signal N (the file being written is removed).\n"
    "Set MAVLET_TRACE=1 to trace the work (and each source's tags) on standard error.";
// An option's value is stored as its index here plus one: 128 kbit/s is index 12, giving item 13.
const int kBitRates[18] = {16, 20, 24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
// The sample-rate item is the index plus three: 22050 gives 3 and 48000 gives 7.
const int kSampleRates[5] = {22050, 24000, 32000, 44100, 48000};
// The window that command-line batches report to (no real window: any non-zero number).
constexpr uint64_t kCommandWindow = 1;

// Returns 2, so callers can hand it straight back as the exit status.
int usage(QTextStream &err, const QString &why = {}) {
    if (!why.isEmpty())
        err << "Mavlet: " << why << "\n";
    err << kUsage << "\n";
    err.flush();
    return 2;
}

// An argument shown in a message (its bytes escaped where they are not UTF-8).
QString shown(const std::string &arg) { return QString::fromStdString(MavEscapeName(arg)); }

// The length of the valid UTF-8 sequence at s[i], 0 when none starts there.
size_t utf8Length(const std::string &s, size_t i) {
    const auto b = [&s](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    size_t n = 0;
    uint32_t cp = 0;
    // Lead bytes C0, C1 and F5 to FF are refused outright, since they can only start an overlong
    // form or a value past U+10FFFF.
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) { n = 2; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { n = 3; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { n = 4; cp = c & 0x07; }
    else return 0;
    // A sequence cut short by the end of the string is invalid.
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not valid.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}
}  // namespace

int MavletUsage(QTextStream &err, const QString &why) { return usage(err, why); }

// The first "--" ends the options, and a later "--" is a document. Arguments with a single dash,
// such as "-x", are documents too. The first other "--" argument is returned in *bad.
bool DocumentArguments(const std::vector<std::string> &args, std::vector<std::string> *documents, std::string *bad) {
    bool endOfOptions = false;
    for (const std::string &a : args) {
        if (!endOfOptions && a == "--") {
            endOfOptions = true;
        } else if (!endOfOptions && a.rfind("--", 0) == 0) {
            *bad = a;
            return false;
        } else {
            documents->push_back(a);
        }
    }
    return true;
}

std::string MavEscapeName(const std::string &name) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(name.size());
    // Each invalid byte is escaped alone as \xHH, and decoding resumes at the next byte, so "a",
    // FF, "b" becomes a\xFFb.
    for (size_t i = 0; i < name.size();) {
        const char c = name[i];
        const size_t n = utf8Length(name, i);
        if (n == 0) {
            const auto b = static_cast<unsigned char>(c);
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 15];
            ++i;
            continue;
        }
        switch (c) {
        // Newline and tab are escaped so each item stays on one tab-separated output line. The
        // backslash is doubled so that an escape cannot be confused with a real backslash.
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\\': out += "\\\\"; break;
        default: out.append(name, i, n);
        }
        i += n;
    }
    return out;
}

bool IsMavletCommand(int argc, char **argv) {
    if (argc < 2)
        return false;
    // Only argv[1] is matched against the command names.
    for (const char *command : {"--convert", "--dump-tags", "--help", "-h", "--version"})
        if (std::strcmp(argv[1], command) == 0)
            return true;
    // A wrong option is refused on the terminal too: the window needs a display to say anything.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            return false;
        // Qt's own options are skipped together with the values they take, so they neither end the
        // scan nor count as wrong.
        if (const int qt = SrkProgram::qtOptionLength(argv[i])) {
            i += qt - 1;
            continue;
        }
        // Any other "--" argument before a "--" sends the program down the command path, where it
        // is refused with the usage text.
        if (std::strncmp(argv[i], "--", 2) == 0)
            return true;
    }
    return false;
}

bool ParseConvertArguments(const std::vector<std::string> &arguments, CConvertOptions *o, QString *why) {
    QStringList args;   // the options, for their values; paths are taken from the bytes
    for (const std::string &a : arguments)
        args << QString::fromStdString(a);
    // Fails when the value is missing or is not an integer; i then points at the consumed value.
    auto number = [&](qsizetype &i, int *value) {
        bool ok = false;
        if (i + 1 < args.size())
            *value = args.at(++i).toInt(&ok);
        return ok;
    };
    bool endOfOptions = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        // Anything not starting with "--" is a path, "-x" included, and so is every argument after
        // "--".
        if (endOfOptions || !a.startsWith(QLatin1String("--"))) {
            o->paths.push_back(arguments[size_t(i)]);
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
            // 1 channel gives item 3 and 2 channels give item 4.
            o->channelsItem = int16_t(v + 2);
        } else if (a == QLatin1String("--dest")) {
            // A second --dest is refused rather than overriding the first.
            if (i + 1 >= args.size() || o->destination) {
                *why = QStringLiteral("--dest takes one folder");
                return false;
            }
            o->destination = arguments[size_t(++i)];
        } else if (a == QLatin1String("--flat")) {
            o->flat = true;
        } else if (a == QLatin1String("--delete-source")) {
            o->deleteSource = true;
        } else if (a == QLatin1String("--update-library")) {
            o->updateLibrary = true;
        } else if (a == QLatin1String("--skip-aac") || a == QLatin1String("--no-skip-aac")) {
            // When both are given, the last one wins.
            o->skipAAC = a == QLatin1String("--skip-aac");
        } else if (a == QLatin1String("--jobs")) {
            if (!number(i, &v) || v < 1 || v > 64) {
                *why = QStringLiteral("--jobs takes a number from 1 to 64");
                return false;
            }
            o->jobs = int(v);
        } else {
            *why = QStringLiteral("unknown option ") + shown(arguments[size_t(i)]);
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
int dumpTags(const std::vector<std::string> &args, QTextStream &out, QTextStream &err) {
    // args[0] is "--dump-tags", so exactly one file must follow.
    if (args.size() != 2)
        return usage(err);
    std::unique_ptr<CMediaSource> source;
    const std::string &path = args[1];
    if (CMediaSource::Open(path, source) != noErr || !source) {
        err << "Mavlet: cannot read " << shown(path) << "\n";
        err.flush();
        return 1;
    }
    const std::string shown = MavTagDump(source->UserData(), source->UncarriedTags());
    out << QString::fromUtf8(shown.data(), qsizetype(shown.size()));
    out.flush();
    return 0;
}

int convert(const std::vector<std::string> &args, QTextStream &out, QTextStream &err) {
    CConvertOptions o;
    QString why;
    // args[0] is "--convert" and is not an option.
    if (!ParseConvertArguments(std::vector<std::string>(args.begin() + 1, args.end()), &o, &why))
        return usage(err, why);

    std::mutex outMutex;
    bool allGood = true;
    CBatchSummary summary;
    // The observer may be called by several conversions at once. The mutex keeps the summary,
    // allGood and each output line whole.
    auto line = [&](const std::string &outcome, const std::string &source, const std::string &detail) {
        std::lock_guard lock(outMutex);
        summary.Add(outcome, source, detail);
        // A file left out by a limit was asked for and not converted: a failure for the exit status.
        if ((outcome != "converted" && outcome != "skipped") ||
            (outcome == "skipped" && detail == conversion_texts::kTooDeepSkip))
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
        // A missing or non-numeric stored value gives the fallback.
        auto integer = [&store](OSType key, int16_t fallback) {
            bool ok = false;
            const int v = store->value(QString::fromStdString(FourCCString(key))).toInt(&ok);
            return ok ? int16_t(v) : fallback;
        };
        const OSType popupKeys[5] = {prefkey::kCodec, prefkey::kBitRate, prefkey::kSampleRate, prefkey::kQuality,
                                     prefkey::kChannels};
        // By the mappings above, bit-rate item 13 is 128 kbit/s and quality 3 is high.
        const int16_t popupDefaults[5] = {0, 13, 0, 3, 0};
        for (size_t i = 0; i < 5; ++i)
            s.popups[i] = integer(popupKeys[i], popupDefaults[i]);
        s.ppmt = store->value(QString::fromStdString(FourCCString(prefkey::kPpmt)), false).toBool();
        const int16_t choice = integer(prefkey::kDestinationChoice, kDestAskEachTime);
        // Without a window nothing can be asked, so "ask each time" becomes the original's folder.
        s.destination = choice == kDestAskEachTime ? int16_t(kDestSameAsOriginalFolder) : choice;
        const QString fixed =
            store->value(QString::fromStdString(FourCCString(prefkey::kDestinationFolder)), XdgMusicFolder()).toString();
        s.fixedFolder = QFile::encodeName(fixed).toStdString();
        // The stored preference is used only when neither --skip-aac nor --no-skip-aac was given.
        // When nothing is stored either, it defaults to true.
        if (!o.skipAAC)
            o.skipAAC = store->value(QString::fromStdString(FourCCString(prefkey::kSkipAAC)), true).toBool();
        if (!o.jobs) {
            const int stored = integer(prefkey::kSimultaneous, 0);
            // A stored value outside 1 to 64 is ignored, and the default count applies further
            // down.
            if (stored >= 1 && stored <= 64)
                o.jobs = stored;
        }
    }
    s.deleteOriginal = o.deleteSource;
    // skipAAC always holds a value by now: from the options or from the store.
    s.skipAAC = *o.skipAAC;
    s.updateLibrary = o.updateLibrary ? 1 : 0;
    s.keepHierarchy = !o.flat;
    s.desktopFolder = QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)).toStdString();
    if (o.bitRateItem) s.popups[1] = *o.bitRateItem;
    if (o.sampleRateItem) s.popups[2] = *o.sampleRateItem;
    if (o.qualityItem) s.popups[3] = *o.qualityItem;
    if (o.channelsItem) s.popups[4] = *o.channelsItem;
    // --dest overrides the stored destination choice and folder.
    if (o.destination) {
        s.destination = kDestFixedFolder;
        s.fixedFolder = *o.destination;
    }
    // Checked before any work, so a missing destination ends with status 1 and no item lines.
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
    // Only the first signal counts; later ones are ignored while the cleanup runs. The handler
    // runs from the event loop, which starts only after taskPtr is set.
    CSignalWatcher signalWatcher([&](int signo) {
        if (interrupted)
            return;
        interrupted = signo;
        allGood = false;
        taskPtr->PostRequest(mav::kReqQuit);
        loop.quit();
    });
    CQueuedTaskNotifier notifier([&](const CTaskNotification &note) {
        // Errors are handed back to the task, which reports them through the error presenter
        // below.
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
    // The tags of each source are dumped only when tracing (MAVLET_TRACE), on standard error.
    if (qEnvironmentVariableIsSet("MAVLET_TRACE"))
        task.SetDumpStream(stderr);
    task.SetItemObserver(line);
    // What the dialog would show goes to standard error; where it would offer to go on, the batch
    // goes on.
    task.SetErrorPresenter([](const CConverterTask::ErrorInfo &info) {
        const CConverterTask::ErrorInfo shown = CConverterTask::DialogTexts(info);
        const std::string file = shown.file.empty() ? std::string() : MavEscapeName(shown.file) + ": ";
        std::fprintf(stderr, "Mavlet: %s%s%s%s\n", file.c_str(), shown.text.c_str(), shown.detail.empty() ? "" : " ",
                     shown.detail.c_str());
        std::fflush(stderr);
        // Going on is possible only where the error allows it, as the dialog would.
        return info.canContinue;
    });
    // The queue wakes the task through this poster whenever it has work.
    queue.SetRunPoster([&task] { return int(task.PostRequest(mav::kReqRun)); });
    task.SetSimultaneousConversions(o.jobs ? *o.jobs : MavDefaultSimultaneousConversions());
    task.InstallTask();

    CDropProcessor processor(queue, kCommandWindow);
    for (const std::string &path : o.paths) {
        const std::string name = MavLastComponent(path);
        // "." and ".." are folders to convert, not hidden names.
        if (!name.empty() && name[0] == '.' && name != "." && name != "..") {
            line("skipped", path, "hidden");
            continue;
        }
        CDragFlavor flavor;
        if (!CDropProcessor::FlavorForPath(path, &flavor)) {
            // Because MavPathExists uses lstat, a dangling link or a special file is reported as
            // "Not a file or folder."
            line("failed", path, MavPathExists(path) ? "Not a file or folder."
                                                    : "The original file can't be found. Make sure the location of "
                                                      "the file hasn't changed during the conversion process.");
            continue;
        }
        if (const int e = processor.ProcessItem(flavor, s)) {
            line("failed", path, "An error occurred. Error #" + std::to_string(e) + ".");
        }
    }
    // kStop is queued after every item, so done comes after all of them. The loop runs only when
    // the stop was queued and done has not arrived yet.
    if (queue.QueueAction(mav::kStop, nullptr) == noErr && !finished)
        loop.exec();
    if (interrupted) {
        // The task is stopped before the counts are printed. The status is 128 plus the signal
        // number, for example 130 for SIGINT.
        task.StopTask();
        {
            std::lock_guard lock(outMutex);
            err << "Mavlet: " << QString::fromStdString(summary.CountsLine()) << "\n";
        }
        err << "Mavlet: interrupted by signal " << interrupted << "; the files being converted were removed\n";
        err.flush();
        return 128 + interrupted;
    }
    // Any skip counts here, including a hidden name or an AAC source, even though only failures
    // and too-deep skips change the exit status.
    if (summary.Skipped() > 0 || summary.Failed() > 0) {
        // The batch's summary, when anything did not convert: its counts, and each item skipped
        // or failed with why. A batch that converted everything says nothing more than its lines.
        std::lock_guard lock(outMutex);
        err << "Mavlet: " << QString::fromStdString(summary.Text()) << "\n";
        err.flush();
    }
    return allGood ? 0 : 1;
}
}  // namespace

int RunMavletCommand(const std::vector<std::string> &args, QTextStream &out, QTextStream &err) {
    if (args.empty())
        return usage(err);
    const std::string &command = args.front();
    if (command == "--dump-tags")
        return dumpTags(args, out, err);
    if (command == "--convert")
        return convert(args, out, err);
    if (command == "--help" || command == "-h") {
        out << kUsage << "\n\n" << kHelp << "\n";
        out.flush();
        return 0;
    }
    if (command == "--version") {
        out << QString::fromStdString(SrkProgram::versionText("Mavlet"));
        out.flush();
        return 0;
    }
    // Any other first argument is a list of documents meant for the window. Here it only yields
    // the usage text, naming the first unknown option when there is one.
    std::vector<std::string> documents;
    std::string bad;
    if (!DocumentArguments(args, &documents, &bad))
        return usage(err, QStringLiteral("unknown option ") + shown(bad));
    return usage(err);
}

int RunMavletCommand(const QStringList &args, QTextStream &out, QTextStream &err) {
    std::vector<std::string> bytes;
    // toStdString encodes as UTF-8.
    for (const QString &a : args)
        bytes.push_back(a.toStdString());
    return RunMavletCommand(bytes, out, err);
}
