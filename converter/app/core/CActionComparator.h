#pragma once
// Compares two queued actions for searches in the action queue (never for ordering the queue).
// Equal (0): two 'stop's, two 'pop 's, 'pref's with the same key and value, 'fold's of the same
// path, 'conv's of the same type, creator and path, 'strt's of the same window and path.
// Different kinds compare as the signed difference of their codes; any other unequal pair
// compares field by field (kind, parameters, flags, then the path's bytes).
#include "CAACAction.h"

class CActionComparator {
public:
    virtual ~CActionComparator() = default;
    virtual int32_t Compare(const CAACAction &a, const CAACAction &b) const;
    bool IsEqualTo(const CAACAction &a, const CAACAction &b) const { return Compare(a, b) == 0; }
};
