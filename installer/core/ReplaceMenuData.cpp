#include "ReplaceMenuData.h"

#include <array>

namespace {
constexpr std::array<const char *, 4> kOptions{"If Newer", "Always", "Never", "Ask User"};
}

const ReplaceMenuData &ReplaceMenuData::shared() {
    static const ReplaceMenuData instance;
    return instance;
}

int ReplaceMenuData::replaceStringToOption(const QVariant &value) const {
    if (!value.isValid())
        return 0;
    if (value.typeId() != QMetaType::QString)
        return NotFound;
    for (size_t i = 0; i < kOptions.size(); ++i) {
        if (value.toString() == QLatin1String(kOptions[i]))
            return int(i);
    }
    return NotFound;
}

QString ReplaceMenuData::replaceOptionToString(int option) const {
    return option >= 0 && option < int(kOptions.size()) ? QString::fromLatin1(kOptions[size_t(option)]) : QString();
}
