// The start and end of the front end (wm1.h): the part of the window
// manager's start that the screen model needs until the whole start is
// built, and the end.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "filemgr/checkstat.h"
#include "filemgr/fmfi.h"
#include "filemgr/fmrec.h"
#include "filemgr/macros.h"
#include "foundation/coding.h"
#include "foundation/com.h"
#include "foundation/ssunix.h"
#include "screen/wm1.h"
#include "screen/wm1_files.h"
#include "screen/wm1_front.h"

namespace wm {

namespace {

constexpr const char* kDefaultKeymap = "DATA ENTRY";

ARB* keymap_file() {
  Xwm& x = xwm();
  if (x.keymaps == nullptr) x.keymaps = wm_create_work(INIT_TKEYMAP_FDB, com->com_gbl_scope, "wm_init() - keymap file");
  return x.keymaps;
}

WmTrace g_trace;
uint8_t g_init_flag = 0;

// The HTML5 trace named by KIVO_HTML5_LOG (with the process id appended),
// private to the real user and never through a symbolic link; the dump
// selection from KIVO_HTML5_MASK; no clock when KIVO_TST_DIR names a test
// run's directory.
void open_traces() {
  if (const char* name = std::getenv("KIVO_HTML5_LOG"); name != nullptr && *name != '\0' && g_trace.html5 == nullptr) {
    const std::string path = std::string(name) + "." + std::to_string(getpid());
    g_trace.html5 = ss_fopen_private_as_user(path.c_str(), false);
  }
  if (const char* mask = std::getenv("KIVO_HTML5_MASK"); mask != nullptr && *mask != '\0')
    g_trace.html5_mask = uint32_t(std::strtoul(mask, nullptr, 10));
  if (std::getenv("KIVO_TST_DIR") != nullptr) g_trace.suppress_time = true;
}

}  // namespace

WmTrace& wm_trace() { return g_trace; }

void wm_set_init_flag(uint8_t unoptimised) { g_init_flag = unoptimised; }
uint8_t wm_init_flag() { return g_init_flag; }

void wm_trace_reset_for_tests() {
  if (g_trace.html5 != nullptr) std::fclose(g_trace.html5);
  g_trace = WmTrace{};
  g_init_flag = 0;
}

uint32_t wm_add_keymap(const std::string& name, const std::vector<KeymapRow>& rows) {
  std::string name10 = name.substr(0, 10);
  name10.resize(10, ' ');
  const uint32_t h = fe_keymap(name10, keymap_rows_put(rows));
  if (h == 0) return 0;  // left out: a show that asks for it falls back to the default
  uint8_t r[kKeymapRecSize];
  keymap_rec_put(r, name10, h);
  ARB* a = keymap_file();
  if (!wm_rec_op(fm_write, a, r, kKeymapRecSize, 0, 0)) checkstat(a->arb_stat, "cmpl_keymap() - write failed", "WM1");
  return h;
}

uint32_t wm_keymap_handle(const std::string& name) {
  uint8_t r[kKeymapRecSize];
  keymap_rec_put(r, name.substr(0, 10), 0);
  if (!wm_rec_op(fm_read, keymap_file(), r, kKeymapRecSize, 0, ARB_EXACT)) return 0;
  return get_le32(r + keymap_off::handle);
}

int wm_start_front(uint8_t unoptimised, uint32_t arg) {
  open_traces();
  if (!fe_init(unoptimised, arg)) return 0;
  std::memset(com->com_trm, 0, 4);
  fe_trm_attach(com->com_trm);
  Xwm& x = xwm();
  x.run_list.assign(size_t(com->com_scr_max_cols) * kRunSize, 0);
  const uint32_t h = wm_add_keymap(kDefaultKeymap, {});
  x.keymap_name = kDefaultKeymap;
  x.keymap_handle = x.default_keymap = h;
  x.show.keymap = h;
  return 1;
}

void wm_finish_front() {
  if (g_trace.html5 != nullptr) {
    std::fclose(g_trace.html5);
    g_trace.html5 = nullptr;
  }
  fe_finish(com->com_trm);
}

}  // namespace wm
