// The Oracle adaptor's module state, which its test seam resets.
#pragma once

#include <string>
#include <vector>

#include "drivers/internal/rsor.h"

namespace rsor {

// The module state of the Oracle build (one per session).
struct RsorState {
  DynLib* lib = nullptr;
  OciFns oci{};
  bool bound = false;
  void* env_hdl = nullptr;
  void* err_hdl = nullptr;
  void* svc_hdl = nullptr;
  OrSrvr* srvr_list = nullptr;
  OrConnect* connect_list = nullptr;
  void* bind_hdl = nullptr;  // the one bind handle every input parameter shares
  int first_rows = 1;
  int alpha_keys_are_varchar = 0;
  bool has_null_date = false;
  std::string alternate_null_date;
  uint32_t param_marker_type = 2;  // 1 ":%d", 2 ":a%d"
  bool use_rowid = false;
  // The connect blocks the generic driver holds over this adaptor (rsif),
  // each with its OrStmt.
  std::vector<RsConnect*> generic;
};
extern RsorState rsor_st;
// The Oracle build's module (its log channel and command buffer).
extern SbModule or_mod;

}  // namespace rsor
