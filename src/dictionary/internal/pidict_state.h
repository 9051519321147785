// The state of pidict.cpp that its test seams (dictionary_testseam.cpp) reset and
// set: only pidict.cpp and the seams include this header.
#pragma once

#include "dictionary/internal/pidict.h"
#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>
#include <openssl/crypto.h>
#include "formats/formats.h"
#include "filemgr/filemgr.h"
#include "foundation/services.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/system.h"

namespace pidict_state {

// The last answer of a reader: its key, whether it found the record, and
// the record.
template <size_t N>
struct OneRec {
  std::string key;  // empty: nothing kept
  bool found = false;
  std::array<uint8_t, N> rec{};
  const uint8_t* answer() const { return found ? rec.data() : nullptr; }
  void clear() {
    key.clear();
    found = false;
  }
};

extern uint32_t g_opens;
void dict_close(ARB* arb, const char* fatal);
extern OneRec<kDapSize> g_dap;
extern OneRec<kDdbSize> g_ddb;
extern OneRec<kDdbxapSize> g_ddbxap;
extern OneRec<kDprofSize> g_dprof;
extern OneRec<kDusrSize> g_dusr;
extern OneRec<kDsysparmSize> g_dsysparm;
extern OneRec<kDlogprofSize> g_dlogprof;
extern OneRec<kDidentSize> g_dident;
extern std::map<std::string, std::array<uint8_t, kDparmSize>> g_dparm;
extern ARB* g_logprof_arb;
extern std::map<std::string, ARB*> g_dproc_arb;
extern uint32_t g_dproc_start;

}  // namespace pidict_state
