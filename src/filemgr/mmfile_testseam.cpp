// The test seams of mmfile.cpp that filemgr_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "filemgr/filemgr_testseam.h"
#include "filemgr/internal/mmfile.h"

void mmfile_own_reset_for_tests() {
  std::memset(mm_rid, 0, sizeof mm_rid);
}
