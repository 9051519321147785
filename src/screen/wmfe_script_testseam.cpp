// The test seams of wmfe_script.cpp that screen_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "screen/screen_testseam.h"
#include "screen/internal/wmfe_script_state.h"

namespace wm {

void scr_set_size_for_tests(int32_t r, int32_t c) {
  using namespace wmfe_script_state;
  g_scr.next_rows = r;
  g_scr.next_cols = c;
}

std::vector<std::string> scr_rows_for_tests() {
  using namespace wmfe_script_state;
  std::vector<std::string> out;
  for (const auto& line : g_scr.cells) {
    std::string s;
    for (const Cell& c : line) s += c.ch;
    out.push_back(s);
  }
  return out;
}

const std::vector<std::vector<Cell>>& scr_cells_for_tests() {
  using namespace wmfe_script_state;
  return g_scr.cells;
}

bool scr_finished_for_tests() {
  using namespace wmfe_script_state;
  return g_scr.finished;
}

void scr_reset_for_tests() {
  using namespace wmfe_script_state;
  g_scr = ScriptedScreen{};
}

}  // namespace wm
