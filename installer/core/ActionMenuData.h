#pragma once
// The action table: "Action Type" strings, their type numbers (positions in the table) and
// titles (the default bullet titles). One shared instance.
#include <QString>
#include <QVariant>

#include <climits>

enum StepType : int {
    kInstallItemType = 0,
    kDisplayGraphicType = 1,
    kDisplayReadMeType = 2,
    kDisplayLicenseType = 3,
    kDisplayHTMLType = 4,
    kDisplayMovieType = 5,
    kExecuteScriptType = 6,
    kSupportItemType = 7,
    // Steps the runtime adds itself.
    kWelcomeType = 100,
    kSelectVolumeType = 102,
    kFinishedType = 103,
};

class ActionMenuData {
public:
    // A string that is not in the table.
    static constexpr int NotFound = INT_MAX;

    static const ActionMenuData &shared();

    // A missing value (invalid QVariant) is 0; a value that is not one of the table's strings
    // (or not a string) is NotFound.
    int actionStringToType(const QVariant &value) const;
    // -1 gives "Action"; a type outside the table gives "".
    QString actionTypeToString(int type) const;
    QString actionTypeToTitle(int type) const;
    int count() const;
};
