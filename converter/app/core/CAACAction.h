#pragma once
// One queued action of the converter: what the main thread tells the conversion task to do.
// Copied by value into and out of the action queue. The item an action is about (a file, a
// folder, a destination) is a path; an empty path means "none" (or, for 'strt', "ask").
#include <cstdint>
#include <string>

#include "MavTypes.h"

namespace mav {
// Action kinds.
constexpr uint32_t kStrt = FourCC("strt");
constexpr uint32_t kPref = FourCC("pref");
constexpr uint32_t kConv = FourCC("conv");
constexpr uint32_t kFold = FourCC("fold");
constexpr uint32_t kPop = FourCC("pop ");
constexpr uint32_t kStop = FourCC("stop");
// Item types of a drag flavor: folders and disks (creator 'MACS'); files carry 0.
constexpr uint32_t kTypeFolder = FourCC("fold");
constexpr uint32_t kTypeDisk = FourCC("disk");
constexpr uint32_t kCreatorSystem = FourCC("MACS");
// The type of a 'conv' for a file below the deepest folder a folder walk enters: it is not
// converted, but reported as left out, so that no file of a dropped folder goes unmentioned.
constexpr uint32_t kTypeTooDeep = FourCC("deep");
// The status of a command nobody handles (the default handling applies).
constexpr OSStatus kNotHandled = -9874;
}  // namespace mav

// A dropped or opened item: its type ('fold', 'disk' or 0 for a file), creator ('MACS' for
// folders and disks), flags and path.
struct CDragFlavor {
    uint32_t type = 0;
    uint32_t creator = 0;
    uint16_t finderFlags = 0;
    std::string path;
    bool operator==(const CDragFlavor &) const = default;
};

struct CAACAction {
    uint32_t mKind = 0;
    uint32_t mParam1 = 0;     // preference key of a 'pref'; the file type of a 'conv'
    uint64_t mParam2 = 0;     // preference value of a 'pref'; the window of a 'strt'
    uint16_t mFinderFlags = 0;
    std::string mSpec;        // the file, folder or destination; empty where not needed

    static CAACAction Make(uint32_t kind, const std::string &spec = {}, uint32_t p1 = 0, uint64_t p2 = 0) {
        CAACAction a;
        a.mKind = kind;
        a.mSpec = spec;
        a.mParam1 = p1;
        a.mParam2 = p2;
        return a;
    }
    static CAACAction FromFlavor(uint32_t kind, const CDragFlavor *flavor) {
        CAACAction a;
        a.mKind = kind;
        if (flavor) {
            a.mParam1 = flavor->type;
            a.mParam2 = flavor->creator;
            a.mFinderFlags = flavor->finderFlags;
            a.mSpec = flavor->path;
        }
        return a;
    }
    bool operator==(const CAACAction &) const = default;
};
