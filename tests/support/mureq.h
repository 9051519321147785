// The request record of a portable export or import (mu_xlate) as the
// tests and the benchmark write it: blanks, then the file's PATH, the
// direction, the import mode, the structure-section flag, stream 0 and the
// form (1 PORT, 2 CSV).
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "dictionary/transfer.h"
#include "foundation/coding.h"

inline std::array<uint8_t, kMuRequestLen> mu_request(const void* path26, bool import, int mode,
                                                     char structure, bool csv) {
  std::array<uint8_t, kMuRequestLen> req;
  req.fill(' ');
  std::memcpy(req.data(), path26, 26);
  req[mureq_off::direction] = import ? 1 : 0;
  req[mureq_off::mode] = uint8_t(mode);
  req[mureq_off::structure] = uint8_t(structure);
  put_le32(req.data() + mureq_off::stream, 0);
  req[mureq_off::form] = csv ? 2 : 1;
  return req;
}
