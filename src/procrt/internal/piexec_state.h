// The state of piexec.cpp that its test seams (procrt_testseam.cpp) reset and
// set: only piexec.cpp and the seams include this header.
#pragma once

#include "procrt/internal/piexec.h"
#include <cstdlib>
#include <cstring>
#include <string>
#include "formats/formats.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "session/la.h"
#include "frames/frames.h"
#include "procrt/internal/pidata.h"
#include "dictionary/dictionary.h"
#include "procrt/internal/pihook.h"
#include "procrt/internal/pipriv.h"
#include "procrt/internal/pisys.h"
#include "procrt/internal/plcache.h"
#include "procrt/internal/plget.h"

namespace piexec_state {

struct ExecState {
  uint32_t nxt_family = 1;
  FDB fdb{};
  KDB kdb[kSysMaxKeys]{};
  SDB sdb[kSysMaxSegs]{};
  ARB* arb = nullptr;
  std::string unwind;  // the label a run asked to unwind to
  bool unwind_set = false;
  // dflt_lang's caches of the "DEF LANG ID" properties.
  bool usr_read = false, sys_read = false;
  uint8_t usr_lang[3]{}, sys_lang[3]{};
  char db_key[3]{}, dbxap_key[6]{};
  bool db_read = false, dbxap_read = false;
  uint8_t db_lang[3]{}, dbxap_lang[3]{};
};

extern ExecState g;
extern HandleTable<PCB> g_pcbs;

}  // namespace piexec_state
