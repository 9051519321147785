// The test seams of la.cpp that session_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "session/session_testseam.h"
#include "session/internal/la_state.h"

void la_reset_for_tests() {
  using namespace la_state;
  g_langs.clear();
  la_sys_err_reset();
  g_src = Source{};
  g_msg_files.clear();  // their handles went with the file manager's tables
  g_reader = la_file_reader;
  g_list_count = 0;
}
