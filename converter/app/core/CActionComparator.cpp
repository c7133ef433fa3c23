#include "CActionComparator.h"

#include <cstring>

namespace {
int32_t comparePaths(const std::string &a, const std::string &b) {
    const size_t n = std::min(a.size(), b.size());
    const int c = n ? std::memcmp(a.data(), b.data(), n) : 0;
    if (c != 0)
        return c < 0 ? -1 : 1;
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

template <typename T>
int32_t cmp(T a, T b) { return a == b ? 0 : (a < b ? -1 : 1); }

int32_t compareRecords(const CAACAction &a, const CAACAction &b) {
    if (int32_t c = cmp(a.mKind, b.mKind)) return c;
    if (int32_t c = cmp(a.mParam1, b.mParam1)) return c;
    if (int32_t c = cmp(a.mParam2, b.mParam2)) return c;
    if (int32_t c = cmp(a.mFinderFlags, b.mFinderFlags)) return c;
    return comparePaths(a.mSpec, b.mSpec);
}
}  // namespace

int32_t CActionComparator::Compare(const CAACAction &a, const CAACAction &b) const {
    if (a.mKind != b.mKind)
        return int32_t(a.mKind - b.mKind);
    switch (a.mKind) {
    case mav::kStop:
    case mav::kPop:
        return 0;
    case mav::kPref:
        if (a.mParam1 == b.mParam1 && a.mParam2 == b.mParam2)
            return 0;
        break;
    case mav::kFold:
        if (a.mSpec == b.mSpec)
            return 0;
        break;
    case mav::kConv:
        if (a.mParam1 == b.mParam1 && a.mParam2 == b.mParam2 && a.mSpec == b.mSpec)
            return 0;
        break;
    case mav::kStrt:
        if (a.mParam2 == b.mParam2 && a.mSpec == b.mSpec)
            return 0;
        break;
    default:
        break;
    }
    return compareRecords(a, b);
}
