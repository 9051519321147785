// The test seams of wmfe_log.cpp that screen_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "screen/screen_testseam.h"
#include "screen/internal/wmfe_log_state.h"

void wm_log_reset_for_tests() {
  using namespace wmfe_log_state;
  LogFile& f = log_file();
  if (f.file != nullptr) std::fclose(f.file);
  f = LogFile{};
}
