// The state of plcache.cpp that its test seams (procrt_testseam.cpp) reset and
// set: only plcache.cpp and the seams include this header.
#pragma once

#include "procrt/internal/plcache.h"
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include "formats/formats.h"
#include "compiler/pcem.h"
#include "filemgr/filemgr.h"
#include "procrt/internal/rtexec.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/system.h"
#include "dictionary/dictionary.h"
#include "procrt/internal/plem.h"
#include "procrt/internal/plrloc.h"
#include "procrt/procrt.h"

namespace plcache_state {

struct ModuleFree {
  void operator()(PlModule* m) const {
    pl_rloc_table_free(m);
    delete m;
  }
};
using CachedModule = std::unique_ptr<PlModule, ModuleFree>;

struct Entry {
  std::string key;
  CachedModule m;
};

extern std::vector<Entry> g_cache;

}  // namespace plcache_state
