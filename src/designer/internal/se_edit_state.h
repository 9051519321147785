// The session state of se_edit.cpp that its test seams
// (se_edit_testseam.cpp) reset: only se_edit.cpp, the browse's saving
// and restoring of these globals around a nested process or editor
// (se_browse.cpp) and the seams include this header.
#pragma once

#include "formats/design.h"

struct ARB;
struct PCB;

namespace se_edit_state {

struct SeState {
  SeEditReq context{};  // the latest request, kept after the call
  // Whether the editor opened the "0LA" files of se_dicts() (editors.h)
  // itself; those a conversion handle opened stay open at its exit.
  bool own_lang_delem = false;
  bool own_lang_dtoken = false;
  PCB* the_pcb = nullptr;
  bool clean_slate = true;  // no statement loaded
};

extern SeState g_se;

}  // namespace se_edit_state
