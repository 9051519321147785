// The state of rtaddr.cpp that its test seams (rtlib_testseam.cpp) reset and
// set: only rtaddr.cpp and the seams include this header.
#pragma once

#include "rtlib/internal/rtaddr.h"
#include <cstdio>
#include <memory>
#include <vector>
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "rtlib/internal/rtpass.h"

namespace rtaddr_state {

struct FieldRef {
  uint8_t* data;
  uint32_t size;
  uint32_t level;
  uint32_t serial;  // names the level's pool
};

struct LevelPool {
  uint32_t level;
  uint32_t serial;
};

struct AddrState {
  HandleTable<FieldRef> table{"field reference"};
  std::vector<std::unique_ptr<FieldRef>> refs;  // owners of the table's entries, by handle order of making
  std::vector<uint32_t> handles;                // parallel to refs
  std::vector<LevelPool> pools;                 // the marker pool of each level in use
  uint32_t next_serial = 0;
};

AddrState& state();
void pool_name(uint32_t serial, char (&name)[kMmNameLen + 1]);

}  // namespace rtaddr_state
