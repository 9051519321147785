// The test seams of unixio.cpp that nativefs_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "nativefs/nativefs_testseam.h"
#include "nativefs/internal/unixio_drv.h"

void unixio_reset_for_tests() {
  using namespace unixio_detail;
  Drv<Addr32>::reset();
  Drv<Addr64>::reset();
  if (g_stats_file != nullptr) std::fclose(g_stats_file);
  g_stats_file = nullptr;
}
