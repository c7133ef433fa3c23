/*
 * Maps "Action Type" strings to their positions in a fixed eight-entry table and back, and maps
 * positions to short titles. Every lookup reads the same constexpr table, so the shared instance
 * holds no state.
 */
#include "ActionMenuData.h"

#include <array>

namespace {
struct ActionEntry {
    const char *string;
    const char *title;
};
// Position is the type number: index i equals the StepType value, so reordering entries changes
// every type.
constexpr std::array<ActionEntry, 8> kActions{{
    {"Install Item", "Installing"},
    {"Display Graphic", "Graphic"},
    {"Display Read Me", "Read Me"},
    {"Display License", "License"},
    {"Display HTML", "HTML"},
    {"Display Movie", "Movie"},
    {"Execute Script", "Script"},
    {"Support Item", "Support"},
}};
}  // namespace

const ActionMenuData &ActionMenuData::shared() {
    static const ActionMenuData instance;
    return instance;
}

int ActionMenuData::actionStringToType(const QVariant &value) const {
    if (!value.isValid())
        return 0;
    // Only a QString variant can match; for example, a QByteArray holding "Install Item" gives
    // NotFound.
    if (value.typeId() != QMetaType::QString)
        return NotFound;
    const QString s = value.toString();
    for (size_t i = 0; i < kActions.size(); ++i) {
        // The comparison is exact and case-sensitive: "install item" is NotFound.
        if (s == QLatin1String(kActions[i].string))
            return int(i);
    }
    return NotFound;
}

QString ActionMenuData::actionTypeToString(int type) const {
    if (type == -1)
        return QStringLiteral("Action");
    // Type 8 or kWelcomeType (100) gives an empty string.
    return type >= 0 && type < count() ? QString::fromLatin1(kActions[size_t(type)].string) : QString();
}

QString ActionMenuData::actionTypeToTitle(int type) const {
    if (type == -1)
        return QStringLiteral("Action");
    return type >= 0 && type < count() ? QString::fromLatin1(kActions[size_t(type)].title) : QString();
}

int ActionMenuData::count() const { return int(kActions.size()); }
