// The test seams of se_parse_spell.cpp that formats_testseam.h declares, on
// the state its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "formats/formats_testseam.h"
#include "formats/internal/se_parse_spell_state.h"

#include <cstring>

using namespace se_parse_spell_state;

void se_spell_reset_for_tests() {
  load_all(false);
  std::memset(g_lang, ' ', sizeof g_lang);
  g_loaded = false;
  g_due = false;
}
