#include "VolumeSizeText.h"

namespace {
constexpr std::uint64_t kGig = std::uint64_t(1) << 30;
constexpr std::uint64_t kMeg = std::uint64_t(1) << 20;

// The products are computed in 128 bits so that no volume size can overflow them.
std::uint64_t hundredthsOfGig(std::uint64_t bytes) {
    return std::uint64_t((unsigned __int128)(bytes) * 100 / kGig);
}
std::uint64_t tenthsOfMeg(std::uint64_t bytes) {
    return std::uint64_t((unsigned __int128)(bytes) * 10 / kMeg);
}
}  // namespace

namespace VolumeSizeText {

bool usesGigabytes(std::uint64_t bytes) { return hundredthsOfGig(bytes) >= 100; }

QString number(std::uint64_t bytes, bool gigabytes) {
    if (gigabytes) {
        const std::uint64_t h = hundredthsOfGig(bytes);
        return QString::asprintf("%llu.%02llu", (unsigned long long)(h / 100), (unsigned long long)(h % 100));
    }
    const std::uint64_t t = tenthsOfMeg(bytes);
    return QString::asprintf("%llu.%01llu", (unsigned long long)(t / 10), (unsigned long long)(t % 10));
}

QString withUnit(std::uint64_t bytes) {
    // A small package reads as whole kilobytes, rounded up, not as "0.0MB".
    if (bytes < kMeg)
        return QString::asprintf("%lluKB", (unsigned long long)((bytes + 1023) / 1024));
    const bool g = usesGigabytes(bytes);
    return number(bytes, g) + (g ? QStringLiteral("GB") : QStringLiteral("MB"));
}

QString cellTitle(const QString &displayName, std::uint64_t total, std::uint64_t freeBytes) {
    const bool g = usesGigabytes(total);
    const QString unit = g ? QStringLiteral("GB") : QStringLiteral("MB");
    return QStringLiteral("%1\n%2%3 (%4%5 Free)")
        .arg(displayName, number(total, g), unit, number(freeBytes, g), unit);
}

QString requiredSpaceText(std::uint64_t required) {
    return QStringLiteral("Installing this software requires %1 of disk space.").arg(withUnit(required));
}

}  // namespace VolumeSizeText
