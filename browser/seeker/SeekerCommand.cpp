#include "SeekerCommand.h"

#include "FileAccess.h"
#include "SeekerFilter.h"
#include "SeekerScan.h"
#include "SeekerSoundFilter.h"
#include "SrkUtils.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>

int runSeekerScanCommand(const QStringList &args, QIODevice &out, QIODevice &err) {
    const auto usage = [&err] {
        err.write("usage: Soundrake --scan DIR [--deep] [--filter TEXT] [--in-paths]\n");
        return 2;
    };
    QString root;
    QString filter;
    bool haveRoot = false, deep = false, inPaths = false, haveFilter = false;
    qsizetype i = 0;
    if (!args.isEmpty() && !args.first().startsWith(QLatin1Char('-')))
        i = 1;   // the program's name
    for (; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (arg == QLatin1String("--scan") && !haveRoot && i + 1 < args.size()) {
            root = args.at(++i);
            haveRoot = true;
        } else if (arg == QLatin1String("--filter") && !haveFilter && i + 1 < args.size()) {
            filter = args.at(++i);
            haveFilter = true;
        } else if (arg == QLatin1String("--deep")) {
            deep = true;
        } else if (arg == QLatin1String("--in-paths")) {
            inPaths = true;
        } else {
            return usage();
        }
    }
    if (!haveRoot || root.isEmpty())
        return usage();
    // The root must be a folder that can be read: an empty list would say it holds no audio.
    const std::string native = SrkUtils::nativePath(root);
    struct stat st;
    const char *problem = nullptr;
    if (!srk::statPath(native, &st))
        problem = std::strerror(errno);
    else if (!S_ISDIR(st.st_mode))
        problem = "not a folder";
    else if (const srk::UniqueFd dir(srk::openPath(native, O_RDONLY | O_DIRECTORY)); !dir.valid())
        problem = std::strerror(errno);
    if (problem) {
        err.write("Soundrake: " + SrkUtils::lineSafePath(root) + ": " + problem + "\n");
        return 1;
    }
    const std::atomic<bool> deepScan{deep};
    SeekerScanOptions options;
    options.deepScan = &deepScan;
    const std::optional<QStringList> scanList = seekerScan(root, options);
    const SeekerQuery query = parseSeekerQuery(filter);
    SeekerSoundIndex soundIndex;
    const QStringList rows =
        seekerFilterBySound(seekerFilterPaths(scanList ? &*scanList : nullptr, query.phrase, inPaths), query, soundIndex);
    QByteArray text;
    for (const QString &path : rows) {
        text += SrkUtils::lineSafePath(path);
        text += '\n';
        if (text.size() >= 1 << 16) {
            out.write(text);
            text.clear();
        }
    }
    out.write(text);
    return 0;
}
