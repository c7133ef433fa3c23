/*
 * Turns dropped paths into queue actions. FlavorForPath classifies a path as a file, folder or
 * disk, and ValidateItem decides from that flavor and the file's content whether it may be
 * dropped. ProcessItem queues one item's group in a fixed order: 'strt' with the destination, the
 * 'pref' actions, then either one 'conv' or a 'fold' followed by a walk of the folder's contents.
 * Everything goes through mQueue, and whatever was queued before a failure stays queued.
 */
#include "CDropProcessor.h"

#include "CMediaSource.h"
#include "CPrefsModel.h"
#include "JorvFileSystem.h"

#include <QFile>
#include <QMimeDatabase>
#include <QMimeType>

#include <sys/stat.h>

namespace {
// ProcessItem pairs these keys with s.popups by index, so this order must stay the same as the
// order of CDropSettings::popups.
constexpr OSType kPopupKeys[5] = {prefkey::kCodec, prefkey::kBitRate, prefkey::kSampleRate,
                                  prefkey::kQuality, prefkey::kChannels};
// The walk goes at most this many levels below a dropped folder; the files below are queued to
// be reported as left out.
constexpr int kMaxWalkLevels = 64;
}  // namespace

bool CDropProcessor::FlavorForPath(const std::string &path, CDragFlavor *flavor) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return false;
    CDragFlavor f;
    f.path = path;
    if (S_ISDIR(st.st_mode)) {
        struct stat up;
        const std::string parent = MavJoin(path, "..");
        // A folder counts as a mount root when its parent cannot be read, lies on another device,
        // or is the folder itself (as with "/", whose ".." is itself).
        const bool root = ::stat(parent.c_str(), &up) != 0 || up.st_dev != st.st_dev ||
                          (up.st_ino == st.st_ino);
        f.type = root ? mav::kTypeDisk : mav::kTypeFolder;
        f.creator = mav::kCreatorSystem;
    } else if (!S_ISREG(st.st_mode)) {
        return false;
    }
    *flavor = f;
    return true;
}

bool CDropProcessor::ValidateItem(const CDragFlavor &flavor) {
    // A container flavor is never opened; a folder is accepted and a disk on its own is not.
    if (flavor.creator == mav::kCreatorSystem)
        return flavor.type == mav::kTypeFolder;
    struct stat st;
    if (::stat(flavor.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    static const char *const accepted[] = {
        "audio/x-aiff", "audio/x-aifc", "audio/mp4", "audio/x-m4a", "audio/x-m4b", "audio/x-m4p", "audio/mpeg",
        "audio/x-mpeg", "audio/x-mp3", "audio/mp3", "audio/x-mp2", "audio/mp2", "audio/x-wav", "audio/wav",
        "audio/vnd.wave", "video/quicktime", "video/mp4"};
    // The type is sniffed from the content, and inherits() also accepts subtypes of the listed
    // types.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QFile::decodeName(flavor.path.c_str()), QMimeDatabase::MatchContent);
    for (const char *name : accepted)
        if (type.inherits(QLatin1String(name)))
            return true;
    // Images and plain text are refused before the costlier media open below.
    if (type.name().startsWith(QLatin1String("image/")) || type.inherits(QStringLiteral("text/plain")))
        return false;
    std::unique_ptr<CMediaSource> source;
    return CMediaSource::Open(flavor.path, source) == noErr && source != nullptr;
}

int CDropProcessor::QueueFileObject(const CDragFlavor &flavor) {
    const std::string name = MavLastComponent(flavor.path);
    // A hidden name returns 0 rather than an error, so the folder walk carries on past it.
    if (!name.empty() && name[0] == '.')
        return 0;
    return mQueue.QueueAction(mav::kConv, &flavor);
}

int CDropProcessor::ProcessItem(const CDragFlavor &flavor, const CDropSettings &s) {
    const bool isContainer = flavor.creator == mav::kCreatorSystem;
    const bool isDisk = isContainer && flavor.type == mav::kTypeDisk;

    // 1. The destination.
    std::string destination;
    // A missing choice reads as 0. A value that matches no case ends the item with userCanceledErr
    // before anything is queued.
    const int16_t choice = s.destination.value_or(0);
    switch (choice) {
    case kDestSameAsOriginalFolder:
    case kDestNextToOriginal:
        // A disk has no usable parent folder, so it goes to the desktop folder instead.
        if (isDisk) {
            destination = s.desktopFolder;
        } else {
            destination = MavParentFolder(flavor.path);
        }
        if (destination.empty())
            return fnfErr;
        break;
    case kDestAskEachTime:
        break;   // asked for when the batch ends
    case kDestFixedFolder:
        destination = s.fixedFolder;
        if (destination.empty())
            return fnfErr;
        break;
    default:
        return userCanceledErr;
    }

    // 2, 3. The group's start and its options.
    int err = mQueue.QueueAction(mav::kStrt, destination, 0, mWindow);
    // Once one append fails, the remaining prefs are skipped and err keeps that first failure.
    auto pref = [&](OSType key, uint64_t value) {
        if (err == 0)
            err = mQueue.QueueAction(mav::kPref, destination, key, value);
    };
    if (s.deleteOriginal)
        pref(prefkey::kDeleteOriginal, *s.deleteOriginal);
    if (s.skipAAC)
        pref(prefkey::kSkipAAC, *s.skipAAC);
    if (s.ppmt)
        pref(prefkey::kPpmt, *s.ppmt);
    if (choice == kDestNextToOriginal)
        pref(prefkey::kDestinationFolder, 0);
    for (size_t i = 0; i < 5; ++i)
        pref(kPopupKeys[i], uint64_t(uint16_t(s.popups[i])));
    pref(prefkey::kUpdateITunes, uint64_t(uint16_t(s.updateLibrary)));
    if (err)
        return err;

    // 5. A file.
    if (!isContainer)
        return QueueFileObject(flavor);

    // 6. A folder or disk: its 'fold', then everything below it.
    err = mQueue.QueueAction(mav::kFold, &flavor);
    if (err)
        return err;
    const bool keep = s.keepHierarchy;
    int walkErr = 0;
    // Returning true ends the walk, so the first failed append stops it. A null item marks leaving
    // a folder. Without keepHierarchy, no 'fold' or 'pop' is queued, so every file goes into the
    // dropped folder's location.
    JorvFSIterateContainer(flavor.path, kMaxWalkLevels, [&](int, const JorvItem *item) -> bool {
        if (!item) {
            if (keep)
                walkErr = mQueue.QueueAction(mav::kPop, nullptr);
            return walkErr != 0;
        }
        CDragFlavor f;
        f.path = item->path;
        if (item->isFolder) {
            f.type = mav::kTypeFolder;
            f.creator = mav::kCreatorSystem;
            if (keep)
                walkErr = mQueue.QueueAction(mav::kFold, &f);
            return walkErr != 0;
        }
        // Files past kMaxWalkLevels are still queued, marked kTypeTooDeep, so they can be reported
        // as left out.
        if (item->beyondLimit)
            f.type = mav::kTypeTooDeep;
        walkErr = QueueFileObject(f);
        return walkErr != 0;
    });
    return walkErr;
}
