#pragma once
// The replace table: what an install does when its destination item exists.
#include <QString>
#include <QVariant>

#include <climits>

enum ReplaceOption : int {
    kReplaceIfNewer = 0,
    kReplaceAlways = 1,
    kReplaceNever = 2,
    kReplaceAskUser = 3,
};

class ReplaceMenuData {
public:
    static constexpr int NotFound = INT_MAX;
    static const ReplaceMenuData &shared();
    // A missing value is 0 ("If Newer"); a string not in the table is NotFound.
    int replaceStringToOption(const QVariant &value) const;
    // "" for an option outside the table.
    QString replaceOptionToString(int option) const;
};
