// The state of spscan.cpp that its test seams (rtlib_testseam.cpp) reset and
// set: only spscan.cpp and the seams include this header.
#pragma once

#include "rtlib/internal/spscan.h"
#include <algorithm>
#include <map>
#include <cstring>
#include <string>
#include <vector>
#include "dictionary/ddcompile.h"
#include "editors/scanreq.h"
#include "dictionary/records.h"
#include "dictionary/dictionary.h"
#include "filemgr/layouts.h"
#include "filemgr/fdbwire.h"
#include "filemgr/filemgr.h"
#include "formats/formats.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "foundation/memory.h"
#include "interp/interp.h"
#include "frames/frames.h"
#include "procrt/procrt.h"
#include "rtlib/internal/rtpass.h"
#include "rtlib/internal/rtscan.h"
#include "rtlib/internal/rtscan_int.h"

namespace spscan_state {

// The block's handle words name entries of these tables; an entry knows
// the word it was made for, so a handle copied into another word names
// nothing there.
struct Tables {
  HandleTable<ARB> arbs{"SP ARB"};
  std::map<uint32_t, int> word;  // handle -> the block word it belongs in
  HandleTable<const uint8_t> cfis{"SP CFI"};
  std::map<uint32_t, std::vector<uint8_t>> token_keys;  // stream handle -> the key start its tokens keep to
  // The scope level each entry's files live at (arbs, cfis): a level's end
  // releases the entries of its scans however it ended.
  std::map<uint32_t, uint32_t> arb_level, cfi_level;
};
struct DelemArb {
  ARB* el = nullptr;
  char id[5] = {};  // application and version it was opened for
};

Tables& tables();
DelemArb& delem_arb();

}  // namespace spscan_state
