// The test seams of rtxml.cpp that rtlib_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "rtlib/rtlib_testseam.h"
#include "rtlib/internal/rtxml_state.h"

void rtxml_reset_for_tests() {
  using namespace rtxml_state;
  for (uint32_t h : std::vector<uint32_t>(g_open)) rtxml_free(h);
  readers().reset();
  if (g_xml != nullptr) g_xml->xmlSetGenericErrorFunc(nullptr, nullptr);
}
