// The start and end of the front end (wm1.h): the part of the window
// manager's start that the screen model needs until the whole start is
// built, and the end.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "foundation/system.h"
#include "session/la.h"
#include "screen/internal/wm1.h"
#include "screen/internal/wm1_files.h"
#include "screen/internal/wm1_front.h"
#include "screen/internal/wm2_reg.h"
#include "screen/internal/wm2_wnd.h"
#include "screen/internal/wm3_show.h"
#include "screen/internal/wm1_start_state.h"

using namespace wm::wm1_start_state;

namespace wm {

namespace wm1_start_state {

ARB* keymap_file() {
  Xwm& x = xwm();
  if (x.keymaps == nullptr) x.keymaps = wm_create_work(INIT_TKEYMAP_FDB, com->com_gbl_scope, "wm_init() - keymap file");
  return x.keymaps;
}

WmTrace g_trace;
StatusArea g_status_area;
constexpr uint32_t kMoreMsgsNo = 900;

// The length of a common-area word without trailing blanks.
int32_t word_len(const uint8_t* w, size_t n) {
  while (n > 0 && (w[n - 1] == ' ' || w[n - 1] == 0)) --n;
  return int32_t(n);
}

// A one-row window of the screen's width on the status surface.
Twnd* status_row(Tsrf* s, int32_t row) {
  WndDef d;
  INIT_WND(&d, row, 1, 1, int32_t(com->com_scr_cols), 0);
  Twnd* w = WM_ATTACH(&d, s, com->com_gbl_scope);
  if (w == nullptr) os_fault(KIVO_MODULE, __LINE__, "wm_init - wm_attach");
  return w;
}

// An item record of one row at (1, col) whose conversion block cv_cmpl
// compiled from `e`; empty after a failure.
std::vector<uint8_t> line_item(int32_t col, const cv_elem& e, void* value) {
  std::vector<uint8_t> item(kItemSize, 0);
  put_le32(item.data() + item_off::row, 1);
  put_le32(item.data() + item_off::col, uint32_t(col));
  uint8_t* c = item.data() + item_off::cnv;
  if (!cv_cmpl(c, &e, nullptr)) {
    os_fault(KIVO_MODULE, __LINE__, "wm_init() - cv_cmpl failed");
    return {};
  }
  put_le32(c + cnv_off::int_addr, cv_addr_put(value));
  c[cnv_off::int_addr_ind] = 0;  // the handle names the value itself
  item[item_off::cnv_flag] = 1;
  return item;
}

// The display length of the clock: the session time through the date
// mask, 0 when the mask holds no date part. `e` is left compiled for it.
int32_t clock_width(cv_elem* e) {
  *e = cv_elem{};
  e->type = kElemDateBg;
  e->int_len = 8;
  // The range of date parts the session's mask holds.
  uint8_t mask[sizeof com->com_date_msk];
  std::memcpy(mask, com->com_date_msk, sizeof mask);
  date_desc range;
  range.msk = mask;
  range.msk_len = uint16_t(sizeof mask);
  range.hi = 8;
  range.lo = 1;
  range.type = kElemDateBg;
  if (cv_cmpl_date_msk(&range) == 0 || range.hi == 0) return 0;
  e->hi = range.hi;
  e->lo = range.lo;
  std::memcpy(e->ds_mask, com->com_date_msk, sizeof e->ds_mask);
  e->rows = 1;
  std::vector<uint8_t> probe(kItemSize, 0);
  if (!cv_cmpl(probe.data() + item_off::cnv, e, nullptr)) return 0;
  const int32_t d = get_le16(probe.data() + item_off::cnv + cnv_off::ext_len);
  e->width = d;
  return d > 0 ? d : 0;
}

// A one-row alphanumeric conversion of `len` characters without a token
// list, blanks allowed.
cv_elem line_elem(uint16_t len) {
  cv_elem e{};
  e.type = kElemAlpha;
  e.int_len = len;
  e.rows = 1;
  e.width = len;
  e.fill = ' ';
  e.tok_kind = 255;  // no token list
  e.blank_ok = 1;
  std::memset(e.st_mask, ' ', sizeof e.st_mask);
  std::memset(e.ds_mask, ' ', sizeof e.ds_mask);
  return e;
}

// An alphanumeric field of `len` characters of the common area shown at
// (1, col) of the status line, its run marked with `bits`.
void status_field(int32_t col, uint8_t* value, uint16_t len, uint32_t bits) {
  cv_elem e = line_elem(len);
  std::vector<uint8_t> item = line_item(col, e, value);
  if (item.empty()) return;
  StatusArea& st = g_status_area;
  st.status_wnd->sel_no = 1;
  if (!wm_insert_itm(st.status_wnd, item.data(), bits, 0xFF000000u, 0))
    os_fault(KIVO_MODULE, __LINE__, "wm_init() - fm_write failed");
  st.field_items.push_back(std::move(item));
}

// The status line: the words and the session's database, application,
// version and user, and the clock on the right unless the line is too
// narrow for them (the compact layout, with no clock for the session) or
// the clock is already left out (a test run shows none).
void build_status_line() {
  StatusArea& st = g_status_area;
  const int32_t w = int32_t(com->com_scr_cols);
  cv_elem clock{};
  const int32_t d = clock_width(&clock);
  const int32_t l1 = word_len(com->com_wrd_db, 30), l2 = word_len(com->com_wrd_appl, 30),
                l3 = word_len(com->com_wrd_user, 30);
  const StatusLayout at = status_layout(w, l1, l2, l3, d);
  std::string line(size_t(w), ' ');
  auto put_word = [&](int32_t col, const uint8_t* word, int32_t len) {
    if (col < 1 || col > w) return;
    line.replace(size_t(col - 1), size_t(std::min(len, w - col + 1)), reinterpret_cast<const char*>(word),
                 size_t(std::min(len, w - col + 1)));
  };
  if (!at.compact) {
    put_word(at.db_word, com->com_wrd_db, l1);
    put_word(at.ap_word, com->com_wrd_appl, l2);
    put_word(at.user_word, com->com_wrd_user, l3);
  }
  if (!wm_write_reg(st.status_wnd, line.c_str(), nullptr, nullptr)) os_fault(KIVO_MODULE, __LINE__, "wm_init() - wm_write_reg");
  status_field(at.db, com->com_db, 3, 0x01000000);
  status_field(at.ap, com->com_ap, 3, 0x02000000);
  status_field(at.ver, com->com_ver, 2, 0x03000000);
  status_field(at.user, com->com_user_id, 3, 0x04000000);
  if (at.compact || d == 0 || wm_trace().suppress_time) {
    wm_trace().suppress_time = true;
    return;
  }
  st.clock_item = line_item(at.clock, clock, com->com_time);
  if (st.clock_item.empty()) return;
  st.status_wnd->sel_no = 1;
  if (!wm_insert_itm(st.status_wnd, st.clock_item.data(), 0x05000000, 0xFF000000u, 0))
    os_fault(KIVO_MODULE, __LINE__, "wm_init() - write failed");
}

// The message window's item over the line's text, hidden.
void build_msg_line() {
  StatusArea& st = g_status_area;
  const uint16_t w = uint16_t(com->com_scr_cols);
  st.msg_list = la_create_fi(w, com->com_gbl_scope);
  st.msg_text.assign(size_t(w) + 8, ' ');
  put_le32(st.msg_text.data(), 0);
  put_le16(st.msg_text.data() + 4, 2);
  put_le16(st.msg_text.data() + 6, w);
  cv_elem e = line_elem(w);
  st.msg_item = line_item(1, e, st.msg_text.data() + 8);
  if (st.msg_item.empty()) return;
  if (!wm_write_reg(st.msg_wnd, nullptr, nullptr, nullptr)) os_fault(KIVO_MODULE, __LINE__, "wm_init - wm_write_reg");
  st.msg_wnd->sel_no = 1;
  if (!wm_insert_itm(st.msg_wnd, st.msg_item.data(), 0x0010, 0x0050, 0))
    os_fault(KIVO_MODULE, __LINE__, "wm_init - wm_insert_itm failed");
  char text[256];
  UtBuf more{uint16_t(sizeof text), text};
  uint16_t sev = 0;
  const size_t n = la_xlate(kMoreMsgsNo, &more, &sev);
  if (n == 0) {
    os_fault(KIVO_MODULE, __LINE__, "wm_init - la_xlate failed");
    return;
  }
  st.more_text.assign(text, std::min(n, sizeof text));
  while (!st.more_text.empty() && st.more_text.back() == ' ') st.more_text.pop_back();
}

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

StatusLayout status_layout(int32_t w, int32_t l1, int32_t l2, int32_t l3, int32_t d) {
  StatusLayout at;
  const int32_t g = (w - (l1 + l2 + l3 + 15 + d)) / 3;
  if (g <= 0 || g > w) {
    const int32_t c = (w - 11) / 2;
    at.compact = true;
    at.db = 1, at.ap = c + 4, at.ver = c + 7, at.user = w - 2;
    return at;
  }
  const int32_t a = l1 + 2, b = a + g + l2 + 5;
  at.db_word = 1, at.db = a;
  at.ap_word = a + g + 4, at.ap = b, at.ver = b + 4;
  at.user_word = a + 2 * g + l2 + 11, at.user = a + 2 * g + l2 + l3 + 12;
  at.clock = w - d + 1;
  return at;
}
StatusArea& status_area() { return g_status_area; }

int wm_build_status() {
  Tsrf* s = wm_create_srf(3, int32_t(com->com_scr_cols), com->com_gbl_scope);
  if (s == nullptr) {
    os_fault(KIVO_MODULE, __LINE__, "wm_init - wm_create_srf");
    return 0;
  }
  com->com_stat_srf = s->handle;
  StatusArea& st = g_status_area;
  st.status_wnd = status_row(s, 1);
  if (st.status_wnd == nullptr) return 0;
  build_status_line();
  st.msg_wnd = status_row(s, 2);
  if (st.msg_wnd == nullptr) return 0;
  build_msg_line();
  return 1;
}

void wm_free_status() {
  StatusArea& st = g_status_area;
  if (Tsrf* s = stat_srf()) wm_destroy_srf(s);
  com->com_stat_srf = 0;
  if (st.msg_list != 0) la_free_fi(st.msg_list);
  st = StatusArea{};
}

void wm_set_init_flag(uint8_t unoptimised) { g_init_flag = unoptimised; }
uint8_t wm_init_flag() { return g_init_flag; }

namespace wm1_start_state {

// Keeps the handle of a keymap name in the keymap index. A name met again
// (a user's keymap after the default one) has its record rewritten.
void keep_handle(const std::string& name10, uint32_t h) {
  uint8_t r[kKeymapRecSize];
  keymap_rec_put(r, name10, 0);
  ARB* a = keymap_file();
  const bool there = wm_rec_op(fm_read, a, r, kKeymapRecSize, 0, ARB_EXACT | ARB_HOLD) != 0;
  keymap_rec_put(r, name10, h);
  if (!wm_rec_op(there ? fm_rewrite : fm_write, a, r, kKeymapRecSize, 0, 0))
    checkstat(a->arb_stat, "cmpl_keymap() - write failed", KIVO_MODULE);
}

}  // namespace

uint32_t wm_add_keymap(const std::string& name, const std::vector<KeymapRow>& rows) {
  std::string name10 = name.substr(0, 10);
  name10.resize(10, ' ');
  const uint32_t h = fe_keymap(name10, keymap_rows_put(rows));
  if (h == 0) return 0;  // left out: a show that asks for it falls back to the default
  auto& kept = xwm().compiled_keymaps;
  auto at = std::find_if(kept.begin(), kept.end(), [&](const auto& k) { return k.first == name10; });
  if (at == kept.end()) at = kept.insert(kept.end(), {name10, {}});
  at->second = rows;
  keep_handle(name10, h);
  return h;
}

void wm_resend_keymaps() {
  Xwm& x = xwm();
  std::string current = x.keymap_name.substr(0, 10);
  current.resize(10, ' ');
  std::string dflt = kDefaultKeymap;
  dflt.resize(10, ' ');
  for (const auto& [name10, rows] : x.compiled_keymaps) {
    const uint32_t h = fe_keymap(name10, keymap_rows_put(rows));
    if (h == 0) continue;  // the old handle stays; a show falls back as for a keymap left out
    keep_handle(name10, h);
    if (name10 == current) x.keymap_handle = h;
    if (name10 == dflt) x.default_keymap = h;
  }
  x.show.keymap = x.keymap_handle;
}

uint32_t wm_keymap_handle(const std::string& name) {
  uint8_t r[kKeymapRecSize];
  keymap_rec_put(r, name.substr(0, 10), 0);
  if (!wm_rec_op(fm_read, keymap_file(), r, kKeymapRecSize, 0, ARB_EXACT)) return 0;
  return get_le32(r + keymap_off::handle);
}

int wm_start_front(uint8_t unoptimised, uint32_t arg) {
  open_traces();
  const int started = fe_init(unoptimised, arg);
  std::memset(com->com_trm, 0, 4);
  fe_trm_attach(com->com_trm);
  Xwm& x = xwm();
  x.run_list.assign(size_t(com->com_scr_max_cols) * kRunSize, 0);
  return started;
}

void wm_finish_front() {
  if (g_trace.html5 != nullptr) {
    std::fclose(g_trace.html5);
    g_trace.html5 = nullptr;
  }
  fe_finish(com->com_trm);
}

}  // namespace wm
