#pragma once
// Byte counts as the installer shows them: gigabytes with two decimals from 1.00 GB on,
// otherwise megabytes with one decimal, both truncated.
#include <QString>

#include <cstdint>

namespace VolumeSizeText {
// True when the count is shown in gigabytes (at least 1.00 GB).
bool usesGigabytes(std::uint64_t bytes);
// "500.00" or "700.0": the number without its unit, in gigabytes or megabytes as chosen.
QString number(std::uint64_t bytes, bool gigabytes);
// "20.50GB" / "12.5MB", the unit chosen by the count itself.
QString withUnit(std::uint64_t bytes);
// A cell's title: the name, a line break, then total and free space in the unit of the total.
QString cellTitle(const QString &displayName, std::uint64_t total, std::uint64_t freeBytes);
// "Installing this software requires ... of disk space."
QString requiredSpaceText(std::uint64_t required);
}  // namespace VolumeSizeText
