// The test seams of pidict.cpp that dictionary_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "dictionary/dictionary_testseam.h"
#include "dictionary/internal/pidict_state.h"

void pidict_reset_for_tests() {
  using namespace pidict_state;
  g_dparm.clear();
  g_dap.clear();
  g_ddb.clear();
  g_ddbxap.clear();
  g_dprof.clear();
  g_dusr.clear();
  g_dsysparm.clear();
  g_dlogprof.clear();
  OPENSSL_cleanse(g_dident.rec.data(), kDidentSize);
  g_dident.clear();
  g_logprof_arb = nullptr;  // the file manager's reset closes it
  // The PROCESS files kept: closed while their file manager still runs,
  // else gone with it.
  if (g_dproc_start == fm_starts)
    for (auto& [key, arb] : g_dproc_arb) dict_close(arb, nullptr);
  g_dproc_arb.clear();
  g_opens = 0;
}
