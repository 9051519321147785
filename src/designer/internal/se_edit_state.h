// The session state of se_edit.cpp that its test seams
// (se_edit_testseam.cpp) reset: only se_edit.cpp and the seams include
// this header.
#pragma once

#include "formats/se_edit_req.h"

struct ARB;
struct PCB;

namespace se_edit_state {

struct SeState {
  SeEditReq context{};  // the latest request, kept after the call
  // The ELEMENT and TOKEN files of the edited application and of "0LA"
  // while an editor runs (a missing TOKEN file leaves its handle empty).
  ARB* cur_delem_arb = nullptr;
  ARB* lang_delem_arb = nullptr;
  ARB* cur_dtoken_arb = nullptr;
  ARB* lang_dtoken_arb = nullptr;
  char ap[3] = {' ', ' ', ' '}, ver[2] = {' ', ' '};
  PCB* the_pcb = nullptr;
  bool clean_slate = true;  // no statement loaded
};

extern SeState g_se;

}  // namespace se_edit_state
