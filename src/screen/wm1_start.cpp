// The start and end of the front end (wm1.h): the part of the window
// manager's start that the screen model needs until the whole start is
// built, and the end.
#include <cstring>

#include "filemgr/checkstat.h"
#include "filemgr/fmfi.h"
#include "filemgr/fmrec.h"
#include "filemgr/macros.h"
#include "foundation/coding.h"
#include "foundation/com.h"
#include "screen/wm1.h"
#include "screen/wm1_files.h"
#include "screen/wm1_front.h"

namespace wm {

namespace {

constexpr const char* kDefaultKeymap = "DATA ENTRY";

ARB* keymap_file() {
  Xwm& x = xwm();
  if (x.keymaps == nullptr) {
    KDB k[kWmMaxKeys];
    SDB s[kWmMaxSegs];
    FDB f;
    INIT_TKEYMAP_FDB(&f, k, s);
    if (!FM_CREATE(&f, com->com_gbl_scope, 40, FI_OPT_LEAVE_OPEN, kWorkAccess, kWorkShare))
      checkstat(f.fdb_stat, "wm_init() - keymap file", "WM1");
    x.keymaps = f.fdb_arb;
  }
  return x.keymaps;
}

}  // namespace

uint32_t wm_add_keymap(const std::string& name, const std::vector<KeymapRow>& rows) {
  std::string name10 = name.substr(0, 10);
  name10.resize(10, ' ');
  const uint32_t h = fe_keymap(name10, keymap_rows_put(rows));
  if (h == 0) return 0;  // left out: a show that asks for it falls back to the default
  uint8_t r[kKeymapRecSize];
  keymap_rec_put(r, name10, h);
  ARB* a = keymap_file();
  a->arb_rec = r;
  a->arb_rlen = a->arb_cur_len = kKeymapRecSize;
  a->arb_key_no = 0;
  a->arb_key = nullptr;
  a->arb_key_len = 0;
  a->arb_mod = 0;
  if (!fm_write(a)) checkstat(a->arb_stat, "cmpl_keymap() - write failed", "WM1");
  return h;
}

uint32_t wm_keymap_handle(const std::string& name) {
  uint8_t r[kKeymapRecSize];
  keymap_rec_put(r, name.substr(0, 10), 0);
  ARB* a = keymap_file();
  a->arb_rec = r;
  a->arb_rlen = a->arb_cur_len = kKeymapRecSize;
  a->arb_key_no = 0;
  a->arb_key = nullptr;
  a->arb_key_len = 0;
  a->arb_mod = ARB_EXACT;
  if (!fm_read(a)) return 0;
  return get_le32(r + keymap_off::handle);
}

int wm_start_front(uint8_t unoptimised, uint32_t arg) {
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

void wm_finish_front() { fe_finish(com->com_trm); }

}  // namespace wm
