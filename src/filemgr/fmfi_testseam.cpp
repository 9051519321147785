// The test seams of fmfi.cpp that filemgr_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "filemgr/filemgr_testseam.h"
#include "filemgr/internal/fmfi_state.h"

void fmfi_own_reset_for_tests() {
  using namespace fmfi_state;
  ++fm_starts;  // handles kept from before are gone
  commit_mode = ' ';
  fm_fad = FAD{};
  fm_pool_id = nullptr;
  fm_recursion_lvl = 0;
  fm_unique_id = 0;
  break_fi_nam = break_src_ap = break_fi_ap = nullptr;
  fm_pfb_arb = fm_pfb_seq_arb = fm_lfn_arb = fm_lfn_seq_arb = nullptr;
  fm_cache_arb = fm_proto_arb = fm_dsysdir_arb = fm_dsysdflt_arb = fm_dap_arb = fm_ddb_arb = fm_dinit_arb = nullptr;
  override_dsysdir = nullptr;
  db_override_dflt = nullptr;
  fm_arb_handles.reset();
  rec_output_reset();
  default_group = FmGroupLists{};
  date_cache_due = 0;
  resgroup* g = ut_get_resgroup();
  if (g != nullptr && g->fm != nullptr) *g->fm = FmGroupLists{};
}
