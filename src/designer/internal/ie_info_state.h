// The state of ie_info.cpp that its test seams (ie_info_testseam.cpp)
// reset: only ie_info.cpp and the seams include this header.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "designer/se.h"
#include "filemgr/filemgr.h"
#include "foundation/memory.h"

namespace ie_info_state {

// An open list of the designer (requests 3 to 5): its file and, for the
// fields of a file, that file's name (the block's name field then
// carries the answers).
struct IeList {
  ARB* file = nullptr;
  uint8_t of[8] = {};
};
// The open lists, behind the handles the blocks' stream words hold, and
// their records by handle.
extern HandleTable<IeList> g_ie_lists;
extern std::map<uint32_t, std::unique_ptr<IeList>> g_ie_open;
// The statement editor's context behind the handle request 1 answers.
extern HandleTable<const SeEditReq> g_ie_se;
extern uint32_t g_ie_se_handle;

}  // namespace ie_info_state
