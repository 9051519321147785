// The test seams of cvdat.cpp that foundation_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "foundation/foundation_testseam.h"

#include <cstring>

#include "foundation/internal/cvdat_int.h"

void cvdat_reset_for_tests(const int8_t* today) {
  using namespace cvdat_detail;
  g = DateState{};
  if (today != nullptr) {
    std::memcpy(g.today, today, 4);
    g.today_read = true;
  }
}
