// The test seams of ssunix.cpp that foundation_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "foundation/foundation_testseam.h"
#include "foundation/internal/ssunix_state.h"

void ss_time_reset_for_tests() {
  using namespace ssunix_state;
  g_pwd_taken = false;
  g_pwd_set = false;
  OPENSSL_cleanse(g_pwd.data(), g_pwd.size());
  g_pwd.clear();
}

void ss_reset_for_tests() {
  using namespace ssunix_state;
  if (g_ss_log) std::fclose(g_ss_log);
  g_ss_log = nullptr;
  g_ss_mask = 0;
  g_sa_root.clear();
  g_short_tmp = false;
  g_path_table.clear();
  g_path_table_ready = false;
  g_ss_env.clear();
  sig_handler_ready = 1;
}
