/*
 * Keeps the settings as an ordered list of type-value pairs, searched linearly, where Insert drops
 * any atom of the same type before appending, so each type appears at most once.
 */
#include "CExportSettings.h"

#include <algorithm>

bool CExportSettings::Find(OSType type, std::uint32_t& outValue) const {
  for (const auto& [t, v] : mAtoms) {
    if (t == type) {
      outValue = v;
      return true;
    }
  }
  return false;
}

bool CExportSettings::Has(OSType type) const {
  std::uint32_t v = 0;
  return Find(type, v);
}

void CExportSettings::Remove(OSType type) {
  mAtoms.erase(std::remove_if(mAtoms.begin(), mAtoms.end(), [type](const auto& a) { return a.first == type; }),
               mAtoms.end());
}

void CExportSettings::Insert(OSType type, std::uint32_t value) {
  // Without this removal, Find would keep returning the older value, since it stops at the first
  // match.
  Remove(type);
  mAtoms.emplace_back(type, value);
}
