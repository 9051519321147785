// A user's security profile record for the tests of rights: the class
// bitmap grants every class but the ones named.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "dictionary/dictionary.h"
#include "procrt/procrt.h"

inline std::vector<uint8_t> profile_lacking(std::initializer_list<int> classes) {
  std::vector<uint8_t> p(kDprofSize, 0);
  for (int i = kProfRights; i < kDprofSize; ++i) p[size_t(i)] = 0xFF;
  for (int c : classes) p[size_t(kProfRights + c / 8)] &= uint8_t(~(1u << (c % 8)));
  return p;
}
