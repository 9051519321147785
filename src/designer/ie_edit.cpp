// IE_INIT and IE_EDIT (ie_edit.h): the image editor's session on the
// window manager. ie_init opens the editor (the design files' rows and
// items into the caller's work files, the cursor positions, the screen);
// ie_edit completes the pending action and runs the command loop until a
// key needs a dialog of the designer application or the operator leaves.
#include "designer/ie_edit.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "designer/internal/ie.h"
#include "designer/internal/iedspl.h"
#include "dictionary/dictionary.h"
#include "editors/editors.h"
#include "editors/ierec.h"
#include "filemgr/filemgr.h"
#include "filemgr/descriptors.h"
#include "formats/design.h"
#include "formats/formats.h"
#include "foundation/services.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "procrt/procrt.h"
#include "screen/screen.h"
#include "screen/widgets.h"
#include "session/la.h"

namespace {

constexpr const char* kModule = "IE1.C";
constexpr uint32_t kAttrRowCol = 0xC0;
constexpr uint32_t kClientWidgets = 0x200;  // the client draws widgets itself  // bright and inverse: the Row/Col window's title row

// Logical key codes of the loop.
enum : int {
  kKeyNextRecord = 261, kKeyAddMode = 265, kKeyDeleteMode = 266, kKeyInquireMode = 267, kKeyChangeMode = 268,
  kKeyEnd = 274, kKeyHelpItem = 276, kKeyCancel = 278, kKeyEnter = 304, kKeyGone = 356,
};
// Action codes the loop returns with.
enum : uint8_t { kActDefine = 8, kActItemInfo = 3, kActInquire = 4, kActHelp = 5, kActChr = 2, kActExcept = 9 };
// OPTION 15: a report image (owner of process type 3, OUTPUT) outside a
// frame of type 14 names the item's element in "Image cannot be edited".
constexpr uint8_t kIeOwnerOutput = 3, kIeFrameNoEdit = 14;
constexpr uint32_t kMsgImageNotEditable = 101860;

// A refused IE_INIT says why on the standard error and in the window
// manager's log.
void refuse(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void refuse(const char* fmt, ...) {
  char text[200];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  std::fprintf(stderr, "IE_INIT: %s\n", text);
  wm::wm_dbg_log(wm::kLogCalls, std::string("IE_INIT: ") + text);
}

wm::Twnd* wnd_of(uint32_t h) { return h != 0 && wm::wnd_handles().valid(h) ? wm::wnd_handles().get(h) : nullptr; }

// The control block's application, checked against APPL.
bool known_application(const uint8_t* ctl) {
  return ie_known_ap(reinterpret_cast<const char*>(ctl + ie_ctl::ap), reinterpret_cast<const char*>(ctl + ie_ctl::ver));
}

using InitDict = void (*)(FDB*, KDB*, SDB*, const char*, const char*);

// A design file of the control block's application, open in the process
// scope; an internal error `bad` when it cannot open.
ARB* open_design(InitDict init, const uint8_t* ctl, const char* bad) {
  char ap[4] = {}, ver[3] = {};
  std::memcpy(ap, ctl + ie_ctl::ap, 3);
  std::memcpy(ver, ctl + ie_ctl::ver, 2);
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  init(&f, k, s, ap, ver);
  if (!FM_OPEN(&f, com->com_scope_lvl, FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT, 1, 15))
    checkstat(f.fdb_stat != 0 ? f.fdb_stat : 1, bad, kModule, __LINE__);
  return f.fdb_arb;
}

// A memory work file of the editor keyed by the segments given (offset,
// length, binary), in the process scope.
// A first segment `as_text` compares its bytes as they stand, so that a
// stream attached with it as key prefix holds exactly its records.
ARB* work_file(const char* code, uint16_t rlen, std::initializer_list<std::pair<uint16_t, uint16_t>> segs,
               const char* bad, uint8_t kflg = 0, bool as_text = false) {
  SDB s[4];
  int n = 0;
  for (const auto& [at, len] : segs) {
    const bool text = (n == 0 && as_text) || (len != 4 && len != 2);
    init_sdb_func(&s[n], 0, at, len, text ? SDB_TEXT : SDB_BINARY | SDB_UNSIGNED, ' ');
    ++n;
  }
  KDB k;
  INIT_KDB(&k, 0, '+', kflg, s, uint8_t(n));
  FDB f;
  INIT_FDB(&f, FI_KIND_MEM, rlen, 0, &k, 1);
  f.fdb_org = FI_ORG_INDEXED;
  INIT_UNIQUE_PATH(&f, "IE", code, PATH_TYPE_DATA);
  if (!FM_CREATE(&f, com->com_scope_lvl, 10, FI_OPT_TMP | FI_OPT_LEAVE_OPEN | FI_OPT_UNIQUE | FI_OPT_NO_SYSDIR, 15, 15))
    checkstat(f.fdb_stat != 0 ? f.fdb_stat : 1, bad, kModule, __LINE__);
  return f.fdb_arb;
}

void empty(ARB* fi, const char* bad) {
  if (!fm_del_all(fi)) checkstat(fi->arb_stat, bad, kModule, __LINE__);
}

// Every record of a stream from its start.
template <typename Fn>
void each_rec(ARB* a, uint16_t rlen, Fn fn) {
  ie_each_rec(a, rlen, [&](const uint8_t* r, uint16_t) { fn(r); });
}

void queue_msg(IeBlk* ie, uint32_t no) {
  if (ie->msg1 != 0) la_add_msg(ie->msg1, no, nullptr);
}

// The messages of the second list moved into the first, each record as
// long as it was (load_gui_errors).
void load_gui_errors(IeBlk* ie) {
  if (ie->msg1 == 0 || ie->msg2 == 0) return;
  uint8_t rec[kLaListHead + 80];
  for (size_t n; (n = la_list_rec(ie->msg2, 0, rec, sizeof rec)) != 0;) {
    uint8_t* to = la_msg_rec(ie->msg1);
    std::memcpy(to + 4, rec + 4, n - 4);
    if (!la_add_msg(ie->msg1, 0, nullptr)) os_fault(kModule, __LINE__, "%s", "Can't add msg ");
    if (!la_del_rec(ie->msg2, 0)) break;
  }
}

// ---------------------------------------------------------------- the display

// The characteristics of the image window (populate_chr): the cell runs
// of the image's characteristics and items. False when one lies outside
// the image.
bool populate_chr(IeBlk* ie, bool editable) {
  std::vector<std::vector<uint8_t>> chr_recs, itm_recs;
  each_rec(ie->chr_copy, kDchrSize, [&](const uint8_t* r) { chr_recs.emplace_back(r, r + kDchrSize); });
  each_rec(ie->itm_fi, kIeItmSize, [&](const uint8_t* r) { itm_recs.emplace_back(r, r + kIeItmSize); });
  const uint32_t cols = get_le32(ie->img + dimg::cols);
  std::vector<const uint8_t*> chrs;
  for (const auto& r : chr_recs) chrs.push_back(r.data());
  std::vector<IeChrItem> items;
  const bool client_widgets = tmnet_srv_check_feature(kClientWidgets) != 0;
  for (auto& r : itm_recs) {
    // An item whose display size is not computed yet shows as designed,
    // or 1 by 1.
    if (get_le32(r.data() + ie_itm::dspl_rows) == 0) {
      uint32_t rows = 0, k = 0;
      ie_size_from_len(true, 1, get_le32(r.data() + ditm::rows), get_le32(r.data() + ditm::cols),
                       get_le32(r.data() + ditm::col), cols, &rows, &k);
      put_le32(r.data() + ie_itm::dspl_rows, rows);
      put_le32(r.data() + ie_itm::dspl_cols, k);
    }
    uint8_t master[kMwdgtSize];
    const bool own = ie_itm_master(ie, r.data(), master);
    items.push_back({r.data(), ie_itm_drawn_by_client(client_widgets, own ? master : nullptr)});
  }
  std::vector<IeChrRun> runs;
  if (!ie_chr_runs(get_le32(ie->img + dimg::rows), cols, editable, ie->xview, chrs, items, &runs)) return false;
  empty(ie->lchr, "ps_paint - create");
  for (const IeChrRun& run : runs) {
    uint8_t rec[wm::kCallerChrSize] = {};
    wm::caller_chr_put(rec, wm::CallerChr{run.row, run.col, run.rows, run.cols, run.mask, run.colour, run.item_row,
                                          run.item_col});
    if (!fm_put_rec(ie->lchr, rec, uint16_t(sizeof rec))) checkstat(ie->lchr->arb_stat, "Bad chr write ", kModule, __LINE__);
  }
  return true;
}

// The display size of every item of the item work file from its data
// element (get_itm_dspl_size).
void get_itm_dspl_sizes(IeBlk* ie);
}  // namespace

void ie_itm_dspl(IeBlk* ie, uint8_t* itm) {
  uint8_t delem[kDelemSize];
  const bool found = ie_get_delem(ie, itm, delem);
  uint32_t msg = 0;
  (void)ie_itm_dspl_size(itm, found ? delem : nullptr, ie->ap, ie->ver, get_le32(ie->img + dimg::cols), &msg);
  if (msg != 0) {
    if (ie->msg1 != 0) la_add_msg(ie->msg1, msg, nullptr);
    wm::wm_dbg_log(wm::kLogCalls, "get_itm_dspl_size " + std::string(reinterpret_cast<const char*>(itm + ditm::name), 22) +
                                      ": message " + std::to_string(msg));
  }
}

namespace {

void get_itm_dspl_sizes(IeBlk* ie) {
  std::vector<std::vector<uint8_t>> recs;
  each_rec(ie->itm_fi, kIeItmSize, [&](const uint8_t* r) { recs.emplace_back(r, r + kIeItmSize); });
  if (recs.empty()) return;
  empty(ie->itm_fi, "Bad itm del all ");
  for (auto& r : recs) {
    ie_itm_dspl(ie, r.data());
    if (!fm_put_rec(ie->itm_fi, r.data(), uint16_t(kIeItmSize)))
      checkstat(ie->itm_fi->arb_stat, "Bad memory itm file write ", kModule, __LINE__);
  }
}

// The row items of the image window (populate_itm).
void populate_itm(IeBlk* ie) {
  std::vector<std::vector<uint8_t>> items;
  ie_populate_rows(ie, ie->row_fi, com->com_scope_lvl, &items);
  empty(ie->litm, "ps_paint - create");
  for (const auto& item : items)
    if (!fm_put_rec(ie->litm, item.data(), uint16_t(item.size())))
      checkstat(ie->litm->arb_stat, "Bad itm write ", kModule, __LINE__);
}

// The image window's one region, rebuilt from the row texts and the two
// work files.
void refresh_image(IeBlk* ie) {
  wm::Twnd* w = wnd_of(ie->wnd_img);
  if (w == nullptr) return;
  const uint32_t rows = get_le32(ie->img + dimg::rows), cols = get_le32(ie->img + dimg::cols);
  std::string text;
  for (uint32_t r = 1; r <= rows; ++r) {
    const char* line = ie_line(ie->level, int(r));
    text.append(line != nullptr ? std::string(line, cols) : std::string(cols, ' '));
  }
  if (w->reg_count > 0 && !wm::wm_del_reg(w, w->reg_count)) os_fault(kModule, __LINE__, "%s", "Bad wm_del_reg ");
  if (!wm::wm_write_reg_ex(w, text.c_str(), ie->litm, ie->lchr, ie->lwdgt)) os_fault(kModule, __LINE__, "%s", "Bad wm_write_reg ");
}

// The characteristics rebuilt for the editor's mode, then the image window.
void repaint(IeBlk* ie, const uint8_t* ctl) {
  (void)populate_chr(ie, ctl[ie_ctl::mode] == '1');
  refresh_image(ie);
}

// The mode text on the status row (upd_status_area).
void upd_status_area(IeBlk* ie, const uint8_t* ctl) {
  wm::Twnd* w = wnd_of(ie->wnd_stat);
  if (w == nullptr) return;
  const char* mode = ctl[ie_ctl::mode] != '1' ? "Inq" : ctl[ie_ctl::changed] != 0 ? "Chg*" : "Chg";
  std::string line(size_t(w->size.col), ' ');
  line.replace(line.size() - 5, std::strlen(mode), mode);
  if (w->reg_count > 0) (void)wm::wm_del_reg(w, w->reg_count);
  if (!wm::wm_write_reg(w, line.c_str(), nullptr, nullptr)) os_fault(kModule, __LINE__, "%s", "Bad wm_write_reg ");
}

// The prompt windows (bld_phy_wnd): each of four rows, its texts centred
// (window 1's at column 1, with the cursor's row and column as 3-digit
// fields at column 8 of rows 3 and 4), row 1 bright and inverse.
struct IePromptDef {
  int width;
  const char* text[3];  // rows 1, 3 and 4
};
constexpr IePromptDef kPromptDefs[kIePrompts] = {
    {11, {"  Row/Col  ", " Row = ", " Col = "}},
    {37, {"Move Item", "Position cursor to desired location", "and press RETURN"}},
    {37, {"Move Lines", "Position cursor to last row to move", "and press RETURN"}},
    {33, {"Move Lines", "Position cursor to desired row", "and press RETURN"}},
    {48, {"Define Characteristics", "Position cursor to end of characteristic range", "and press RETURN"}},
    {48, {"Define Translation Exception", "Position cursor to end of exception", "and press RETURN"}},
    {48, {"Define Box/Line", "Position cursor to end of box/line", "and press RETURN"}},
};
constexpr int kPromptRows[3] = {1, 3, 4};

// An item of a prompt window over a text the editor keeps: `len`
// characters at (row, col), under its window number.
void put_prompt_item(IeBlk* ie, uint32_t no, int row, int col, char* text, uint16_t len) {
  uint8_t item[wm::kItemSize];
  const uint32_t h = cv_addr_put(text);
  ie->prompt_addr.push_back(h);
  ie_row_item(item, row, len, h, 0);
  put_le32(item + wm::item_off::col, uint32_t(col));
  put_le32(item, no);
  if (!fm_put_rec(ie->pitm, item, uint16_t(sizeof item))) checkstat(ie->pitm->arb_stat, "Bad itm write ", kModule, __LINE__);
}

void bld_phy_wnd(IeBlk* ie, wm::Tsrf* srf) {
  ie->pitm = work_file("PI", uint16_t(wm::kItemSize), {{0, 4}, {4, 4}, {8, 4}}, "bld_phy_wnd - Bad create ", 0, true);
  ie->pchr = work_file("PC", uint16_t(wm::kCallerChrSize), {{0, 4}, {4, 4}, {8, 4}}, "bld_phy_wnd - create", 0, true);
  ie->pshow_itm = work_file("PJ", uint16_t(wm::kItemSize), {{4, 4}, {8, 4}}, "bld_phy_wnd - Bad create ");
  ie->pshow_chr = work_file("PD", uint16_t(wm::kCallerChrSize), {{4, 4}, {8, 4}}, "bld_phy_wnd - create");
  for (uint32_t no = 1; no <= uint32_t(kIePrompts); ++no) {
    const IePromptDef& d = kPromptDefs[no - 1];
    for (int k = 0; k < 3; ++k) {
      char* text = ie->prompt_txt[no - 1][k];
      const size_t len = std::strlen(d.text[k]);
      std::memcpy(text, d.text[k], len);
      // center_itm: from column (width - length) / 2. An alphanumeric
      // item shows its value from its first non-blank character, so the
      // leading blanks become the item's column.
      const int col = no == 1 ? 1 : std::max(1, (d.width - int(len)) / 2);
      const size_t lead = std::strspn(text, " ");
      put_prompt_item(ie, no, kPromptRows[k], col + int(lead), text + lead, uint16_t(len - lead));
    }
    if (no == 1)
      for (int k = 0; k < 2; ++k) put_prompt_item(ie, no, 3 + k, 8, ie->rc_num[k], 3);
    uint8_t rec[wm::kCallerChrSize] = {};
    wm::caller_chr_put(rec, wm::CallerChr{1, 1, 1, d.width, kAttrRowCol, 0, 0, 0});
    put_le32(rec, no);
    if (!fm_put_rec(ie->pchr, rec, uint16_t(sizeof rec))) checkstat(ie->pchr->arb_stat, "Bad chr write ", kModule, __LINE__);
    wm::WndDef def;
    wm::INIT_WND(&def, 2, 2, 4, d.width, 0);
    wm::Twnd* w = wm::WM_ATTACH(&def, srf, com->com_scope_lvl);
    if (w == nullptr) os_fault(kModule, __LINE__, "%s", "Bad wm_attach ");
    ie->wnd_prompt[no - 1] = w->handle;
    if (!wm::wm_detach(w, false)) os_fault(kModule, __LINE__, "%s", "Bad wm_detach ");
  }
}

// The streams over one prompt window's items and characteristics.
ARB* window_stream(ARB* file, uint32_t no, const char* bad) {
  uint8_t key[4];
  put_le32(key, no);
  ARB* s = FM_ATTACH_PREFIX(file, key, 4, com->com_scope_lvl);
  if (s == nullptr) os_fault(kModule, __LINE__, "%s", bad);
  return s;
}
ARB* get_citms(IeBlk* ie, uint32_t no) { return window_stream(ie->pitm, no, "bad citm_attach"); }
ARB* get_cchrs(IeBlk* ie, uint32_t no) { return window_stream(ie->pchr, no, "bad cchr_attach"); }

// Shows prompt window `no` at a screen position, its region written
// again from its items and characteristics. The window manager reads a
// file it is handed from the file's start, whatever key range the handle
// was attached with, so it is handed a copy of this window's records.
void show_prompt(IeBlk* ie, uint32_t no, wm::Pos at) {
  wm::Twnd* w = wnd_of(ie->wnd_prompt[no - 1]);
  if (w == nullptr) return;
  struct Part {
    ARB* (*get)(IeBlk*, uint32_t);
    ARB* to;
    uint16_t rlen;
  } const parts[] = {{get_citms, ie->pshow_itm, uint16_t(wm::kItemSize)},
                     {get_cchrs, ie->pshow_chr, uint16_t(wm::kCallerChrSize)}};
  for (const Part& p : parts) {
    empty(p.to, "bld_phy_wnd - create");
    ARB* s = p.get(ie, no);
    each_rec(s, p.rlen, [&](const uint8_t* r) {
      if (!fm_put_rec(p.to, r, p.rlen)) checkstat(p.to->arb_stat, "Bad itm write ", kModule, __LINE__);
    });
    fm_detach(s);
  }
  if (w->reg_count > 0) (void)wm::wm_del_reg(w, w->reg_count);
  if (!wm::wm_write_reg(w, nullptr, ie->pshow_itm, ie->pshow_chr)) os_fault(kModule, __LINE__, "%s", "Bad wm_write_reg ");
  if (!wm::wm_reattach(w, wm::srf_handles().get(ie->srf), at)) os_fault(kModule, __LINE__, "%s", "Bad wm_attach ");
}

// The Row/Col window (scr_rc): the cursor's row and column, at the
// screen's middle row, on the side of the image the cursor is not on.
void scr_rc(IeBlk* ie, const uint8_t* ctl) {
  ie->ie_row = uint8_t(get_le32(ctl + ie_ctl::row));
  ie->ie_col = uint8_t(get_le32(ctl + ie_ctl::col));
  // BIN8_PREP's display: three digits with leading zeros.
  std::snprintf(ie->rc_num[0], sizeof ie->rc_num[0], "%03u", unsigned(ie->ie_row));
  std::snprintf(ie->rc_num[1], sizeof ie->rc_num[1], "%03u", unsigned(ie->ie_col));
  const int scr_rows = com->com_scr_rows > 0 ? com->com_scr_rows : 24;
  const int scr_cols = com->com_scr_cols > 0 ? com->com_scr_cols : 80;
  const uint32_t img_cols = get_le32(ie->img + dimg::cols);
  wm::Pos at;
  at.row = scr_rows / 2;
  at.col = get_le32(ctl + ie_ctl::col) <= img_cols / 2 ? scr_cols / 2 + 5 : 5;
  show_prompt(ie, 1, at);
  ie->rc_shown = true;
}

// The screen: the surface, the background window, the image window, the
// status row and the Row/Col prompt (detached until OPTION 3).
void build_screen(IeBlk* ie) {
  const int scr_rows = com->com_scr_rows > 0 ? com->com_scr_rows : 24;
  const int scr_cols = com->com_scr_cols > 0 ? com->com_scr_cols : 80;
  wm::SrfDef s;
  s.rows = scr_rows - 3;
  s.cols = scr_cols;
  if (!wm::wm_create_srf(&s, com->com_scope_lvl)) os_fault(kModule, __LINE__, "%s", "wm_init - create");
  ie->srf = s.handle;
  wm::Tsrf* srf = wm::srf_handles().get(ie->srf);
  auto attach = [&](int row, int col, int rows, int cols) {
    wm::WndDef def;
    wm::INIT_WND(&def, row, col, rows, cols, 0);
    wm::Twnd* w = wm::WM_ATTACH(&def, srf, com->com_scope_lvl);
    if (w == nullptr) os_fault(kModule, __LINE__, "%s", "Bad wm_attach ");
    return w;
  };
  wm::Twnd* bg = attach(1, 1, scr_rows - 3, scr_cols);
  ie->wnd_bg = bg->handle;
  if (!wm::wm_write_reg(bg, nullptr, nullptr, nullptr)) os_fault(kModule, __LINE__, "%s", "Bad wm_write_reg ");
  const int rows = int(get_le32(ie->img + dimg::rows)), cols = int(get_le32(ie->img + dimg::cols));
  ie->wnd_img = attach(1, 1, std::min(rows, scr_rows - 4), std::min(cols, scr_cols))->handle;
  // The mode text on the work area's last row.
  ie->wnd_stat = attach(scr_rows - 3, 1, 1, scr_cols)->handle;
  bld_phy_wnd(ie, srf);
}

// Everything the editor made, and the editor itself.
void close_editor(IeBlk* ie) {
  for (uint32_t& h : ie->wnd_prompt) {
    if (wm::Twnd* w = wnd_of(h)) wm::wm_detach(w, true);
    h = 0;
  }
  for (uint32_t* h : {&ie->wnd_img, &ie->wnd_bg, &ie->wnd_stat}) {
    if (wm::Twnd* w = wnd_of(*h)) wm::wm_detach(w, true);
    *h = 0;
  }
  for (uint32_t h : ie->prompt_addr) cv_addr_release(h);
  ie->prompt_addr.clear();
  if (ie->srf != 0 && wm::srf_handles().valid(ie->srf)) wm::wm_destroy_srf(wm::srf_handles().get(ie->srf));
  ie->srf = 0;
  ie_close_wdgt(ie);
  for (ARB** a : {&ie->lchr, &ie->chr_copy, &ie->litm, &ie->curs, &ie->pitm, &ie->pchr, &ie->pshow_itm, &ie->pshow_chr}) {
    if (*a != nullptr) (void)FM_CLOSE(*a, ARB_CLOSE_SCRATCH);
    *a = nullptr;
  }
  for (ARB** a : {&ie->itm_disk, &ie->row_disk, &ie->chr_disk, &ie->delem}) {
    if (*a != nullptr) (void)FM_CLOSE(*a, 0);
    *a = nullptr;
  }
  for (uint32_t* l : {&ie->msg1, &ie->msg2}) {
    if (*l != 0) la_free_fi(*l);
    *l = 0;
  }
  ie_close_blk(ie);
}

// One show of the image window with the first message list (mode 0x0A
// with `extra`, and the bell when it is due): the reply's key, the
// cursor taken into the control block; -1 when the operator is gone.
int show_image(IeBlk* ie, uint8_t* ctl, uint32_t extra) {
  WmShowInfo show{};
  show.mode = 0x0A | extra | (ie->bell ? 0x04 : 0);
  show.srf = ie->srf;
  show.wnd = ie->wnd_img;
  std::memcpy(show.keymap, "DATA ENTRY", 10);
  show.cursor_type = 2;
  show.cursor_reg = 1;
  show.cursor_row = int32_t(get_le32(ctl + ie_ctl::row));
  show.cursor_col = int32_t(get_le32(ctl + ie_ctl::col));
  const uint32_t shown[2] = {ie->msg1, 0};
  WmShowReply reply;
  const int ok = wm_show_new(&show, shown, nullptr, nullptr, 0, nullptr, &reply);
  ie->bell = false;
  if (!ok && show.key == kKeyGone) return -1;
  if (reply.region > 0) {
    put_le32(ctl + ie_ctl::row, uint32_t(std::max(1, reply.row)));
    put_le32(ctl + ie_ctl::col, uint32_t(std::max(1, reply.col)));
  }
  return show.key;
}

// The operator marks a rectangle from the cursor (get_bounds): prompt
// window `no` shown at row 5 when the cursor row is past 10, else 15
// (OPTION 12 moves it between the two), the image read-only, until ENTER
// or NEXT RECORD (the end: the cursor, kept in the image) or END or
// CANCEL (false); any other key rings the bell.
bool get_bounds(IeBlk* ie, uint8_t* ctl, uint32_t no, int col_offset, uint32_t* start, uint32_t* end) {
  if (const TmnetIeEdit& d = ie->deferred_edit; d.code != 0) {
    // The current designer edit's rectangle, inside the image.
    const uint32_t rows = get_le32(ie->img + dimg::rows), cols = get_le32(ie->img + dimg::cols);
    const uint32_t r = d.pos[2], c = d.pos[3], nr = d.pos[4], nc = d.pos[5];
    if (!ie_check_bounds(rows, cols, r, c, nr, nc)) return false;
    start[0] = r, start[1] = c;
    end[0] = r + nr - 1, end[1] = c + nc - 1;
    return true;
  }
  start[0] = get_le32(ctl + ie_ctl::row);
  start[1] = get_le32(ctl + ie_ctl::col);
  const int scr_cols = com->com_scr_cols > 0 ? com->com_scr_cols : 80;
  wm::Pos at;
  at.row = start[0] > 10 ? 5 : 15;
  at.col = std::max(1, scr_cols / 2 - col_offset);
  show_prompt(ie, no, at);
  (void)populate_chr(ie, false);
  refresh_image(ie);
  bool marked = false;
  for (;;) {
    const int key = show_image(ie, ctl, 0x10);
    if (key < 0 || key == kKeyEnd || key == kKeyCancel) break;
    if (key == kKeyEnter || key == kKeyNextRecord) {
      end[0] = std::min(get_le32(ctl + ie_ctl::row), get_le32(ie->img + dimg::rows));
      end[1] = std::min(get_le32(ctl + ie_ctl::col), get_le32(ie->img + dimg::cols));
      marked = true;
      break;
    }
    if (key == 12) {
      at.row = at.row == 5 ? 15 : 5;
      if (wm::Twnd* w = wnd_of(ie->wnd_prompt[no - 1]))
        if (!wm::wm_reattach(w, wm::srf_handles().get(ie->srf), at)) os_fault(kModule, __LINE__, "%s", "Bad wm_attach ");
      continue;
    }
    ie->bell = true;
  }
  if (wm::Twnd* w = wnd_of(ie->wnd_prompt[no - 1])) wm::wm_detach(w, false);
  repaint(ie, ctl);
  return marked;
}

// The rectangle of two marked corners (row, column) into a DCHR: the
// smaller row and column, the differences plus 1.
void put_rect(uint8_t* rec, const uint32_t* start, const uint32_t* end) {
  put_le32(rec + dchr::row, std::min(start[0], end[0]));
  put_le32(rec + dchr::col, std::min(start[1], end[1]));
  put_le32(rec + dchr::rows, (start[0] > end[0] ? start[0] - end[0] : end[0] - start[0]) + 1);
  put_le32(rec + dchr::cols, (start[1] > end[1] ? start[1] - end[1] : end[1] - start[1]) + 1);
}

// A characteristic's rectangle marked and the DCHR buffer prepared for
// the characteristic dialog (scr_def_chr): the record of the start row
// that covers the start column lends its flags and colour; the rectangle
// is the smaller row and column with the differences plus 1. False when
// the marking was cancelled.
bool scr_def_chr(IeBlk* ie, uint8_t* ctl, uint8_t* dchr_buf, uint32_t bits) {
  // The operator always marks a characteristic's rectangle.
  ie->deferred_edit.code = 0;
  uint32_t start[2], end[2];
  if (!get_bounds(ie, ctl, 5, 48, start, end)) return false;
  uint8_t rec[kDchrSize];
  prep_dchr_key(rec, ie->img, &start[0], nullptr);
  bool found = false;
  each_rec(ie->chr_copy, kDchrSize, [&](const uint8_t* r) {
    if (found || std::memcmp(r, rec, dchr::col) != 0) return;
    if (get_le32(r + dchr::col) <= start[1] && ie_object_covers_column(start[1], get_le32(r + dchr::col), get_le32(r + dchr::cols) + 1)) {
      std::memcpy(rec, r, kDchrSize);
      found = true;
    }
  });
  put_rect(rec, start, end);
  if (!found) {
    std::memset(rec + dchr::flags, ' ', 4);
    rec[dchr::colour] = 0;
    rec[dchr::box] = '0';
  }
  if (bits & 0x40) rec[dchr::bright] = '1';
  if (bits & 0x100) rec[dchr::underline] = '1';
  if (bits & 0x80) rec[dchr::inverse] = '1';
  std::memcpy(dchr_buf, rec, kDchrSize);
  return true;
}

// A translation exception's rectangle marked with prompt window 6 and
// the DCHR buffer given the image key and the rectangle
// (scr_def_except). False when the marking was given up.
bool scr_def_except(IeBlk* ie, uint8_t* ctl, uint8_t* dchr_buf) {
  uint32_t start[2], end[2];
  if (!get_bounds(ie, ctl, 6, 17, start, end)) return false;
  prep_dchr_key(dchr_buf, ie->img, nullptr, nullptr);
  put_rect(dchr_buf, start, end);
  return true;
}

// The place of a prompt window by the cursor row: row 5 when the cursor
// row is past 10, else 15, at column screen columns / 2 - col_offset.
wm::Pos prompt_place(const uint8_t* ctl, int col_offset) {
  const int scr_cols = com->com_scr_cols > 0 ? com->com_scr_cols : 80;
  wm::Pos at;
  at.row = get_le32(ctl + ie_ctl::row) > 10 ? 5 : 15;
  at.col = std::max(1, scr_cols / 2 - col_offset);
  return at;
}

void move_prompt(IeBlk* ie, uint32_t no, wm::Pos* at) {
  at->row = at->row == 5 ? 15 : 5;
  if (wm::Twnd* w = wnd_of(ie->wnd_prompt[no - 1]))
    if (!wm::wm_reattach(w, wm::srf_handles().get(ie->srf), *at)) os_fault(kModule, __LINE__, "%s", "Bad wm_attach ");
}

void hide_prompt(IeBlk* ie, uint32_t no) {
  if (wm::Twnd* w = wnd_of(ie->wnd_prompt[no - 1])) wm::wm_detach(w, false);
}

// An item taken out of the image moved where the operator puts it
// (move_itm): prompt window 2, the image read-only; a target on an item
// or over row text that is not blank rings the bell and the loop goes
// on. False (the item keeps its old position, for the caller to add it
// back) after END, CANCEL, a target off the image or a refused add. A
// widget of kind 5 at the old position follows the item.
bool move_itm(IeBlk* ie, uint8_t* ctl, uint8_t* itm) {
  const uint32_t old_row = get_le32(itm + ditm::row), old_col = get_le32(itm + ditm::col);
  wm::Pos at = prompt_place(ctl, 16);
  show_prompt(ie, 2, at);
  (void)populate_chr(ie, false);
  refresh_image(ie);
  const uint32_t rows = get_le32(ie->img + dimg::rows), cols = get_le32(ie->img + dimg::cols);
  uint32_t width = get_le32(itm + ie_itm::dspl_cols);
  if (width == 0 || width == kIeUnset) width = 1;
  bool moved = false;
  for (;;) {
    const int key = show_image(ie, ctl, 0x10);
    if (key < 0 || key == kKeyEnd || key == kKeyCancel) break;
    if (key == 12) {
      move_prompt(ie, 2, &at);
      continue;
    }
    if (key != kKeyEnter && key != kKeyNextRecord) {
      ie->bell = true;
      continue;
    }
    const uint32_t r = get_le32(ctl + ie_ctl::row), c = get_le32(ctl + ie_ctl::col);
    if (!ie_check_bounds(rows, cols, r, c, 1, 1)) break;
    const char* line = ie_line(ie->level, int(r));
    bool text = false;
    for (uint32_t k = c; line != nullptr && k < c + width && k <= cols; ++k) text = text || line[k - 1] != ' ';
    if (text || ie_find_mitm(ie, r, c, nullptr)) {
      ie->bell = true;
      continue;
    }
    put_le32(itm + ditm::row, r);
    put_le32(itm + ditm::col, c);
    put_le32(itm + ie_itm::dspl_rows, 0);
    put_le32(itm + ie_itm::dspl_cols, 0);
    moved = ie_add_itm(ie, itm);
    if (moved) {
      uint8_t m[kMwdgtSize];
      if (ie_del_wdgt(ie, m, 5, old_row, old_col)) {
        put_le32(m + mwdgt::row, r);
        put_le32(m + mwdgt::col, c);
        (void)ie_add_wdgt(ie, m, false);
      }
    } else {
      put_le32(itm + ditm::row, old_row);
      put_le32(itm + ditm::col, old_col);
    }
    break;
  }
  hide_prompt(ie, 2);
  return moved;
}

// A widget's rectangle marked and the master buffer prepared for the
// widget dialog `code` (scr_def_wdgt, scr_def_label, scr_def_picture).
bool scr_def_wdgt(IeBlk* ie, uint8_t* ctl, uint8_t* buf, uint8_t code) {
  uint32_t start[2], end[2];
  if (!get_bounds(ie, ctl, 5, 48, start, end)) return false;
  const uint8_t wtype = code == 13 ? 2 : code == 14 ? 3 : 1;
  ie_new_wdgt(ie, buf, start, end, wtype, code == 18);
  ctl[ie_ctl::action] = code;
  return true;
}

// A block of rows moved (scr_mv_lines): the last row of the block marked
// with prompt window 3, the block set aside, the destination row marked
// with prompt window 4 (refused while the block would pass the last
// row); only ENTER or NEXT RECORD ends each loop.
bool scr_mv_lines(IeBlk* ie, uint8_t* ctl) {
  const uint32_t rows = get_le32(ie->img + dimg::rows);
  uint32_t first = get_le32(ctl + ie_ctl::row);
  if (first < 1 || first > rows) return false;
  const int scr_cols = com->com_scr_cols > 0 ? com->com_scr_cols : 80;
  wm::Pos at;
  at.row = first < 11 ? 15 : 5;
  at.col = std::max(1, scr_cols / 2 - 17);
  show_prompt(ie, 3, at);
  (void)populate_chr(ie, false);
  refresh_image(ie);
  // Ends on ENTER or NEXT RECORD: false when the operator is gone.
  auto mark = [&](uint32_t no, const std::function<bool(uint32_t)>& accept) -> bool {
    for (;;) {
      const int key = show_image(ie, ctl, 0x10);
      if (key < 0) return false;
      if (key == 12) {
        move_prompt(ie, no, &at);
        continue;
      }
      if ((key == kKeyEnter || key == kKeyNextRecord) && accept(get_le32(ctl + ie_ctl::row))) return true;
      ie->bell = true;
    }
  };
  uint32_t last = first;
  if (!mark(3, [&](uint32_t r) {
        last = std::min(std::max<uint32_t>(r, 1), rows);
        return true;
      })) {
    hide_prompt(ie, 3);
    return false;
  }
  if (last < first) std::swap(first, last);
  const uint32_t count = last - first + 1;
  IeRowBlock block;
  ie_block_take(ie, ctl, first, last, &block);
  hide_prompt(ie, 3);
  show_prompt(ie, 4, at);
  uint32_t dest = first;
  // An operator gone before the destination gets the block back where it was.
  if (!mark(4, [&](uint32_t r) {
        if (r < 1 || uint64_t(r) + count - 1 > rows) return false;
        dest = r;
        return true;
      }))
    dest = first;
  ie_block_put(ie, ctl, &block, dest);
  hide_prompt(ie, 4);
  return true;
}

// The image saved; a failure queues the file's status as the message of
// the next show (the image stays changed).
bool save(IeBlk* ie, uint8_t* img) {
  uint32_t stat = 0;
  if (scr_save(ie, img, &stat)) return true;
  queue_msg(ie, stat);
  ie->bell = true;
  return false;
}

void scr_preview(IeBlk* ie, uint8_t* itm_buf, uint8_t* dchr_buf, uint8_t* curs_buf);

// A dialog process of "0AD" run for the editor (INPUT, SUB, origin 'k',
// the caller's PCB as invoker) with the image window deactivated around
// it: its result.
uint32_t run_0ad(IeBlk* ie, const char* name) {
  uint8_t run[kInvocSize];
  std::memcpy(run, pi_invoc, kInvocSize);
  invoc_name(run, "0AD", "00", PT_INPUT, name, 'k');
  run[INVOC_KIND] = INVOC_TYPE_SUB;
  put_le32(run + INVOC_PCB, pi_pcb_handle(ie->pcb));
  if (wm::Twnd* w = wnd_of(ie->wnd_img)) wm::wm_deactv(w);
  pi_exec(run);
  if (wm::Twnd* w = wnd_of(ie->wnd_img)) wm::wm_actv(w);
  return invoc_result(run);
}

}  // namespace

bool ie_check_mode(IeBlk* ie, uint8_t* ctl) {
  if (ctl[ie_ctl::mode] == '1') return true;
  if (!ie->design_ok) {
    queue_msg(ie, kMsgNoScanItem);
    return false;
  }
  uint8_t* mode = ie->pcb != nullptr ? pi_pdf(ie->pcb, 3) : nullptr;
  uint8_t* ident = ie->pcb != nullptr ? pi_pdf(ie->pcb, 11) : nullptr;
  if (mode == nullptr || ident == nullptr) return false;
  mode[kPdf3Mode + 1] = '1';
  mode[kPdf3Mode] = 4;
  ident[kPdf11ModeNo] = 4;
  const uint32_t result = run_0ad(ie, "OFFER TO SWITCH MODES");
  mode[kPdf3Mode] = 3;
  if (result == 4 || mode[kPdf3Mode + 1] != '1') return false;
  // The IMAGE record again, with hold, before the mode changes (a caller
  // that handed no IMAGE file keeps the record it passed).
  uint8_t rec[kDimgSize];
  std::memcpy(rec, ie->img, kDimgSize);
  if (ie->img_fi != nullptr) {
    FmArbKeep keep(ie->img_fi);
    if (!ie_read_hold(ie->img_fi, rec, kDimgSize)) {
      queue_msg(ie, ie->img_fi->arb_stat);
      return false;
    }
  }
  std::memcpy(ie->img, rec, kDimgSize);
  mode[kPdf3Mode] = 4;
  ctl[ie_ctl::mode] = '1';
  if (populate_chr(ie, true)) refresh_image(ie);
  return true;
}


void ie_rebuild(IeBlk* ie, bool editable) {
  populate_itm(ie);
  (void)ie_populate_wdgt(ie);
  (void)populate_chr(ie, editable);
  refresh_image(ie);
}

int ie_init(PCB* pcb, uint8_t* img, ARB* img_fi, ARB* itm_fi, uint8_t* ctl, ARB* row_fi, ARB* xcept_fi,
            ARB* wdgt_fi) {
  if (img == nullptr || ctl == nullptr || itm_fi == nullptr || row_fi == nullptr) return 0;
  if (!known_application(ctl)) {
    refuse("application %.3s %.2s is not known", reinterpret_cast<const char*>(ctl + ie_ctl::ap),
           reinterpret_cast<const char*>(ctl + ie_ctl::ver));
    return 0;
  }
  const uint32_t rows = get_le32(img + dimg::rows), cols = get_le32(img + dimg::cols);
  if (rows < 1 || rows > uint32_t(kIeMaxRows) || cols < 1 || cols > uint32_t(kIeMaxCols)) {
    refuse("an image of %u rows by %u columns is over the editor's limit of %d rows by %d columns",
           unsigned(rows), unsigned(cols), kIeMaxRows, kIeMaxCols);
    return 0;
  }
  if (ie_recurs_lvl() >= kIeMaxLevels) {
    refuse("%d image editors are open, the most there can be", kIeMaxLevels);
    return 0;
  }
  // 1. The design check.
  char ap[4] = {}, ver[3] = {};
  std::memcpy(ap, ctl + ie_ctl::ap, 3);
  std::memcpy(ver, ctl + ie_ctl::ver, 2);
  const bool design_ok = pi_allow_dsgn(ap, ver) != 0;
  if (!design_ok) ctl[ie_ctl::mode] = '0';
  // 2, 3. The editor block.
  IeBlk* ie = ie_open_blk();
  ie->pcb = pcb;
  ie->scope = com->com_scope_lvl;
  ie->design_ok = design_ok;
  std::memcpy(ie->img, img, kDimgSize);
  ie->img_fi = img_fi;
  ie->itm_fi = itm_fi;
  ie->row_fi = row_fi;
  ie->xcept_fi = xcept_fi;
  ie->wdgt_fi = wdgt_fi;
  std::memcpy(ie->ap, ap, sizeof ie->ap);
  std::memcpy(ie->ver, ver, sizeof ie->ver);
  put_le32(ctl + ie_ctl::handle, ie->handle);
  ie->ctl = ctl;
  FmArbKeep keep_itm(itm_fi), keep_row(row_fi);
  // 4. The display's work files.
  ie->litm = work_file("LI", uint16_t(wm::kItemSize), {{0, 4}, {8, 4}, {4, 4}}, "ps_paint - create");
  ie->lchr = work_file("LC", uint16_t(wm::kCallerChrSize), {{0, 4}, {4, 4}, {8, 4}}, "wm_init - create");
  ie->lwdgt = work_file("LW", uint16_t(kWdgtSize), {{wdef::row, 4}, {wdef::col, 4}}, "ie_init - can't create button file",
                        KDB_DUP);
  // 5, 6. The rows; 7. the items; 8. the characteristics.
  const uint32_t scope = com->com_scope_lvl;
  ie->row_disk = open_design(INIT_DROW_FDB, ctl, "Bad disk row file open ");
  // An editing language: the rows read through it from the application's
  // base language.
  if (ctl[ie_ctl::lang] > ' ' || ctl[ie_ctl::lang + 1] > ' ' || ctl[ie_ctl::lang + 2] > ' ') {
    const uint8_t* parm = pi_get_dparm(ap, ver);
    char base[4] = "ENG", lang[4] = {};
    if (parm != nullptr) std::memcpy(base, pi_dparm_lang(parm), 3);
    std::memcpy(lang, ctl + ie_ctl::lang, 3);
    fm_set_lang(ie->row_disk, base, lang);
  }
  ie_copy_rows(ie->row_disk, row_fi, img, scope);
  ie->itm_disk = open_design(INIT_DITM_FDB, ctl, "Bad disk itm file open ");
  ie_copy_items(ie->itm_disk, itm_fi, img, scope);
  ie->chr_disk = open_design(INIT_DCHR_FDB, ctl, "Bad disk chr file open ");
  ie->chr_copy = work_file("CH", uint16_t(kDchrSize), {{0, 40}, {40, 4}, {44, 4}}, "Bad memory file create ");
  {
    ARB* s = FM_ATTACH_PREFIX(ie->chr_disk, img, kImgKeyLen, scope);
    if (s == nullptr) checkstat(ie->chr_disk->arb_stat, "Bad chr file read ", kModule, __LINE__);
    each_rec(s, kDchrSize, [&](const uint8_t* r) {
      if (!fm_put_rec(ie->chr_copy, r, kDchrSize))
        checkstat(ie->chr_copy->arb_stat, "Bad memory chr file write ", kModule, __LINE__);
    });
    fm_detach(s);
  }
  // 9. The cursor positions.
  ie->curs = work_file("CU", uint16_t(kCursPosSize), {{0, 25}, {26, 2}, {28, 2}}, "Bad memory file create ");
  ie_load_curs(itm_fi, ie->curs, ie->img, scope);
  std::memcpy(img + dimg::curs, ie->img + dimg::curs, dimg::kCursPairs * 8);
  // 10. The message lists.
  ie->msg1 = la_create_fi(79, scope);
  if (ie->msg1 == 0) os_fault(kModule, __LINE__, "%s", "No msg file ");
  ie->msg2 = la_create_fi(79, scope);
  if (ie->msg2 == 0) os_fault(kModule, __LINE__, "%s", "No msg2 file ");
  // 11. The ELEMENT file.
  ie->delem = open_design(INIT_DELEM_FDB, ctl, "Bad element open ");
  // 12 to 14. The screen and the display.
  build_screen(ie);
  get_itm_dspl_sizes(ie);
  populate_itm(ie);
  if (!ie_populate_wdgt(ie)) {
    // No background widget: a default one with a blank name.
    uint8_t m[kMwdgtSize];
    pi_init_mwdgt(m);
    std::memset(m + mwdgt::name, ' ', 30);
    std::memset(ie->bg_wdgt, 0, sizeof ie->bg_wdgt);
    pi_fill_wdgt_from_mwdgt(ie->bg_wdgt, m);
    ie->bg_wdgt[wdef::wtype] = 200;
  }
  if (!populate_chr(ie, ctl[ie_ctl::mode] == '1')) {
    ctl[ie_ctl::mode] = '0';
    (void)populate_chr(ie, false);
  }
  refresh_image(ie);
  wm::wm_dbg_log(wm::kLogCalls, "ie_init " + std::string(ap) + " image of " + std::to_string(rows) + " rows by " +
                    std::to_string(cols) + " columns, level " + std::to_string(ie->level) + ", language \"" +
                    std::string(reinterpret_cast<const char*>(ctl + ie_ctl::lang), 3) + "\"");
  // 15. The control block.
  put_le32(ctl + ie_ctl::row, 1);
  put_le32(ctl + ie_ctl::col, 1);
  ctl[ie_ctl::changed] = 0;
  ctl[ie_ctl::action] = kIeActIdle;
  return 1;
}

int ie_edit(PCB* pcb, uint8_t* img, uint8_t* itm_buf, uint8_t* curs_buf, ARB* itm_fi, uint8_t* dchr_buf, uint8_t* ctl,
            ARB* row_fi, ARB* xcept_fi, ARB* wdgt_fi) {
  IeBlk* ie = ie_blk_of(ctl);
  if (ie == nullptr || img == nullptr) return 0;
  // The caller's record areas come back as they were, however this ends.
  FmArbKeep keep_itm(itm_fi != nullptr ? itm_fi : ie->itm_fi), keep_row(row_fi != nullptr ? row_fi : ie->row_fi);
  std::optional<FmArbKeep> keep_x, keep_w;
  if (xcept_fi != nullptr) keep_x.emplace(xcept_fi);
  if (wdgt_fi != nullptr) keep_w.emplace(wdgt_fi);
  ie->pcb = pcb;
  ie->ctl = ctl;
  ie->itm_buf = itm_buf;
  // The widget dialogs' master buffer: the widget file's record area.
  uint8_t* mwdgt_buf = ie->wdgt_fi != nullptr ? ie->wdgt_fi->arb_rec : nullptr;
  if (mwdgt_buf != nullptr && ie->wdgt_fi->arb_rlen < kMwdgtSize) mwdgt_buf = nullptr;
  // 1. The editor that ran last.
  ie_set_last(ie->handle);
  std::memcpy(ie->img, img, kDimgSize);
  // 2. The pending action.
  switch (ctl[ie_ctl::action]) {
    case 1: case 7:
      // The item dialog's item; one the placing rules refuse rings the
      // bell, and an item the dialog changed goes back as it was. Its
      // display size is the editor's to compute, whatever the buffer's
      // last bytes hold after the dialog.
      if (itm_buf != nullptr) {
        put_le32(itm_buf + ie_itm::dspl_rows, 0);
        put_le32(itm_buf + ie_itm::dspl_cols, 0);
      }
      if (itm_buf != nullptr && ie_add_itm(ie, itm_buf)) {
        ctl[ie_ctl::changed] = 1;
      } else {
        ie->bell = true;
        if (!ie->itm_taken.empty()) (void)ie_add_itm(ie, ie->itm_taken.data());
      }
      ie->itm_taken.clear();
      break;
    case 4: case 9:
      repaint(ie, ctl);
      break;
    case 6:
      // The cursor-position dialog's record.
      if (curs_buf != nullptr && ie->curs != nullptr) {
        uint8_t old[kCursPosSize];
        std::memcpy(old, curs_buf, kCursPosSize);
        FmArbKeep keep(ie->curs);
        if (!ie_read_hold(ie->curs, old, kCursPosSize)) checkstat(ie->curs->arb_stat, "Bad rewrite curs ", kModule, __LINE__);
        std::memcpy(old, curs_buf, kCursPosSize);
        ie->curs->arb_mod = 0;
        if (!fm_rewrite(ie->curs)) checkstat(ie->curs->arb_stat, "Bad rewrite curs ", kModule, __LINE__);
      }
      break;
    case 2:
      // The characteristic dialog's record; one outside the image is
      // refused with the bell. With designer edits queued, the record goes
      // over each queued edit's rectangle in turn, and the queue empties.
      if (dchr_buf == nullptr) {
        ie->bell = true;
      } else if (!ie->deferred.empty()) {
        std::deque<TmnetIeEdit> q;
        q.swap(ie->deferred);
        for (const TmnetIeEdit& e : q) {
          put_le32(dchr_buf + dchr::row, e.pos[2]);
          put_le32(dchr_buf + dchr::col, e.pos[3]);
          put_le32(dchr_buf + dchr::rows, e.pos[4]);
          put_le32(dchr_buf + dchr::cols, e.pos[5]);
          if (ie_store_chr(ie, dchr_buf, 0)) ctl[ie_ctl::changed] = 1;
          else ie->bell = true;
        }
      } else if (!ie_store_chr(ie, dchr_buf, 0)) {
        ie->bell = true;
      }
      repaint(ie, ctl);
      break;
    case 11:
      if (dchr_buf != nullptr) (void)ie_del_box(ie, get_le32(dchr_buf + dchr::row), get_le32(dchr_buf + dchr::col));
      repaint(ie, ctl);
      break;
    case 10: case 12: case 13: case 14: case 17: case 18: case 20:
      // A widget dialog ran: the widgets again.
      (void)ie_populate_wdgt(ie);
      refresh_image(ie);
      break;
    default: break;
  }
  // 3. The windows, the message.
  ctl[ie_ctl::action] = kIeActNone;
  if (wm::Twnd* w = wnd_of(ie->wnd_img)) wm::wm_actv(w);
  if (const uint32_t msg = get_le32(ctl + ie_ctl::msg); msg != 0) {
    queue_msg(ie, msg);
    put_le32(ctl + ie_ctl::msg, 0);
  }
  int end_code = 0;
  // 5. The loop.
  for (;;) {
    upd_status_area(ie, ctl);
    const int key_shown = show_image(ie, ctl, 0);
    if (ie->msg1 != 0 && !la_clear_fi(ie->msg1)) os_fault(kModule, __LINE__, "%s", "Can't del all msg arb ");
    if (key_shown < 0) {
      end_code = kIeExitSame;
      break;
    }
    // chk_row_txt_chg
    if (ie_rows_typed(ie)) {
      ctl[ie_ctl::changed] = 1;
      ie_upd_rows(ie, ie->row_fi);
      std::fill(ie->row_state.begin(), ie->row_state.end(), uint8_t(0));
    }
    load_gui_errors(ie);
    bool after_rc = false;
    if (ie->rc_shown) {
      if (wm::Twnd* w = wnd_of(ie->wnd_prompt[0])) wm::wm_detach(w, false);
      ie->rc_shown = false;
      after_rc = true;
    }
    const int key = key_shown;
    auto leave = [&](uint8_t code) {
      ctl[ie_ctl::action] = code;
      if (wm::Twnd* w = wnd_of(ie->wnd_img)) wm::wm_deactv(w);
      return 1;
    };
    switch (key) {
      case 0:
        if (ie_check_mode(ie, ctl)) return leave(kActDefine);
        ie->bell = true;
        break;
      case 3: scr_rc(ie, ctl); break;
      case 11:
        ctl[ie_ctl::changed] = 0;
        end_code = kIeExitQuit;
        break;
      case kKeyCancel:
        ctl[ie_ctl::changed] = 0;
        end_code = kIeExitSame;
        break;
      case kKeyEnd:
        // A changed image is saved first when the mode allows; a save
        // that fails keeps the editor open with its message.
        if (ctl[ie_ctl::changed] != 0 && ie_check_mode(ie, ctl) && !save(ie, img)) break;
        end_code = kIeExitSame;
        break;
      case 16:
        if (ctl[ie_ctl::changed] != 0 && ie_check_mode(ie, ctl)) (void)save(ie, img);
        break;
      case kKeyNextRecord:
      case kKeyEnter:
        if (!after_rc) {
          const uint32_t row = get_le32(ctl + ie_ctl::row);
          if (row < get_le32(ie->img + dimg::rows)) put_le32(ctl + ie_ctl::row, row + 1);
          put_le32(ctl + ie_ctl::col, 1);
        }
        break;
      case kKeyInquireMode:
        if (!ie->xview) return leave(kActInquire);
        break;
      case kKeyHelpItem: return leave(kActHelp);
      case 17:
        ie->xview = !ie->xview;
        repaint(ie, ctl);
        break;
      case 13:
        // A characteristic: the rectangle marked, then its dialog.
        if (ie->xview) break;
        if (dchr_buf != nullptr && ie_check_mode(ie, ctl) && scr_def_chr(ie, ctl, dchr_buf, 0)) return leave(kActChr);
        break;
      case 95:
        // A translation exception: the row texts flushed, the rectangle
        // marked for the exception dialog (action 9); given up, the
        // caller gets action 0.
        if (!ie_check_mode(ie, ctl)) {
          ie->bell = true;
          break;
        }
        ie_upd_rows(ie, ie->row_fi);
        if (dchr_buf == nullptr || !scr_def_except(ie, ctl, dchr_buf)) return leave(kIeActNone);
        return leave(kActExcept);
      case 1: case 2:
        if (!ie_check_mode(ie, ctl) || !scr_mv_char(ie, ctl, key)) ie->bell = true;
        break;
      case 4:
        if (ie->xview) break;
        if (ie_check_mode(ie, ctl) && curs_buf != nullptr && scr_img_rc(ie, ctl, curs_buf)) return leave(6);
        ie->bell = true;
        break;
      case 5:
        if (ie_check_mode(ie, ctl)) (void)scr_center(ie, ctl);
        break;
      case 6:
        if (ie_check_mode(ie, ctl)) (void)scr_delete_line(ie, ctl);
        break;
      case 7:
        if (ie_check_mode(ie, ctl)) (void)scr_insert_line(ie, ctl);
        break;
      case 8:
        if (ie_check_mode(ie, ctl)) (void)scr_mv_lines(ie, ctl);
        break;
      case 9: {
        // The item at the cursor taken out and moved; put back where it
        // was when the move fails.
        if (ie->xview || !ie_check_mode(ie, ctl)) break;
        uint8_t it[kIeItmSize];
        if (!ie_del_itm(ie, ctl, it, get_le32(ctl + ie_ctl::row), get_le32(ctl + ie_ctl::col))) {
          ie->bell = true;
          break;
        }
        if (!move_itm(ie, ctl, it)) (void)ie_add_itm(ie, it);
        repaint(ie, ctl);
        break;
      }
      case 14: case 18: case 19: case 20: case 22: case 23: {
        static constexpr uint8_t kDialog[] = {10, 0, 0, 0, 12, 13, 14, 0, 18, 20};
        if (mwdgt_buf == nullptr || !ie_check_mode(ie, ctl)) {
          ie->bell = true;
          break;
        }
        if (scr_def_wdgt(ie, ctl, mwdgt_buf, kDialog[key - 14])) return leave(ctl[ie_ctl::action]);
        break;
      }
      case kIeReplyPaste: case kKeyAddMode:
        if (ie->xview || !ie_check_mode(ie, ctl)) break;
        if (itm_buf != nullptr && scr_def_itm(ie, ctl, itm_buf, key)) return leave(ctl[ie_ctl::action]);
        ie->bell = true;
        break;
      case kKeyChangeMode:
        // A free widget at the cursor first, then the item.
        if (ie->xview || !ie_check_mode(ie, ctl)) break;
        if (mwdgt_buf != nullptr && scr_mod_wdgt(ie, ctl, mwdgt_buf)) return leave(ctl[ie_ctl::action]);
        if (itm_buf != nullptr && scr_def_itm(ie, ctl, itm_buf, key)) return leave(ctl[ie_ctl::action]);
        ie->bell = true;
        break;
      case 15: {
        // A report image's item: the caller's dialog (action 3), unless
        // the image is no report's or its frame is of type 14; then the
        // item's element is named as one that cannot be edited here.
        if (!ie_check_mode(ie, ctl)) break;
        if (ie->img[dimg::ptype] != kIeOwnerOutput || ie->img[dimg::ftype] == kIeFrameNoEdit)
          return leave(kActItemInfo);
        if (ie->msg1 != 0 && itm_buf != nullptr) {
          UtDesc parm{3 + 22, reinterpret_cast<const char*>(itm_buf + ditm::ap)};
          la_add_msg(ie->msg1, kMsgImageNotEditable, &parm);
        }
        break;
      }
      case kKeyDeleteMode: {
        // The item or free widget at the cursor deleted.
        if (ie->xview) break;
        TmnetIeEdit del;
        del.handle = ie->handle;
        del.code = 14;
        del.pos[2] = get_le32(ctl + ie_ctl::row);
        del.pos[3] = get_le32(ctl + ie_ctl::col);
        if (ie_gui_edit(del) != 1) ie->bell = true;
        repaint(ie, ctl);
        break;
      }
      case 60: case 61: case 62: case 63: case 64: case 70: case 71: case 73:
        // The designer's queued edits under this command.
        (void)apply_deferred_edits(ie, key);
        repaint(ie, ctl);
        break;
      case 74: case 75:
        // Underline over the queued edits' rectangles: the characteristic
        // dialog starts from underline on, and its completion takes the
        // rectangles from the queue.
        if (ie->deferred.empty() || dchr_buf == nullptr) break;
        prep_dchr_key(dchr_buf, ie->img, nullptr, nullptr);
        dchr_buf[dchr::underline] = '1';
        dchr_buf[dchr::box] = '0';
        return leave(2);
      case 76: case 77: case 78: case 79: case 80: case 81: {
        // The first queued edit becomes the current one, and a widget
        // dialog is prepared on its rectangle.
        static constexpr uint8_t kDialog[] = {12, 13, 14, 10, 18, 20};
        if (ie->deferred.empty() || mwdgt_buf == nullptr) break;
        ie->deferred_edit = ie->deferred.front();
        ie->deferred.pop_front();
        if (scr_def_wdgt(ie, ctl, mwdgt_buf, kDialog[key - 76])) return leave(ctl[ie_ctl::action]);
        ie->bell = true;
        break;
      }
      case 102: {
        // The current designer edit carried out by its own code.
        if (ie->xview || !ie_check_mode(ie, ctl)) break;
        const TmnetIeEdit& d = ie->deferred_edit;
        switch (d.mode) {
          case 90: case 91: case 93: {
            uint8_t rec[kDchrSize];
            const uint32_t r = d.pos[2], c = d.pos[3];
            prep_dchr_key(rec, ie->img, &r, &c);
            put_le32(rec + dchr::rows, d.pos[4]);
            put_le32(rec + dchr::cols, d.pos[5]);
            rec[dchr::box] = '0';
            rec[d.mode == 90 ? dchr::underline : d.mode == 91 ? dchr::bright : dchr::inverse] = '1';
            if (ie_store_chr(ie, rec, 0)) {
              ctl[ie_ctl::changed] = 1;
              repaint(ie, ctl);
            } else {
              ie->bell = true;
            }
            break;
          }
          case 94: case 95:
            if (dchr_buf != nullptr && scr_def_chr(ie, ctl, dchr_buf, d.mode == 94 ? 0x1000 : 0)) return leave(kActChr);
            break;
          case 96: case 97: case 98: case 104: case 105: {
            const uint8_t code = d.mode == 96 ? 12 : d.mode == 97 ? 13 : d.mode == 98 ? 14 : d.mode == 104 ? 18 : 20;
            if (mwdgt_buf != nullptr && scr_def_wdgt(ie, ctl, mwdgt_buf, code)) return leave(ctl[ie_ctl::action]);
            ie->bell = true;
            break;
          }
          default: ie->bell = true; break;
        }
        break;
      }
      case 103:
        // Every queued edit by its own code.
        (void)apply_deferred_edits(ie, 0);
        repaint(ie, ctl);
        return leave(kIeActNone);
      case 21: return leave(17);
      case 94:
        scr_preview(ie, itm_buf, dchr_buf, curs_buf);
        repaint(ie, ctl);
        break;
      default:
        if (key >= 60 && key <= 103) ie->bell = true;
        break;
    }
    if (end_code != 0) break;
  }
  // The end.
  WmShowInfo last{};
  last.mode = 0x02;
  last.srf = ie->srf;
  std::memcpy(last.keymap, "DATA ENTRY", 10);
  wm_show(&last, nullptr);
  ctl[ie_ctl::action] = end_code == kIeExitQuit ? kIeExitQuit : ctl[ie_ctl::changed] != 0 ? kIeExitChanged : end_code;
  wm::wm_dbg_log(wm::kLogCalls, "ie_edit ends with " + std::to_string(int(ctl[ie_ctl::action])));
  close_editor(ie);
  put_le32(ctl + ie_ctl::handle, 0);
  return 1;
}

namespace {

// The image shown with its row text in another language (scr_preview):
// "SELECT PREVIEW LANGUAGE" asks for the language, then a nested editor
// in inquiry mode, without an IMAGE file (so it cannot switch to change
// mode), on temporary row and item files and this editor's exception and
// widget work files. Whenever the nested editor stops for a dialog, it
// is run again with action code 0, so that nothing is completed and it
// ends as an editor does. Nothing at nine open editors.
void scr_preview(IeBlk* ie, uint8_t* itm_buf, uint8_t* dchr_buf, uint8_t* curs_buf) {
  if (ie_recurs_lvl() >= kIeMaxLevels || ie->pcb == nullptr) return;
  const uint32_t result = run_0ad(ie, "SELECT PREVIEW LANGUAGE");
  const uint8_t* pd7 = pi_pdf(ie->pcb, 7);
  if (result == 4 || pd7 == nullptr) return;
  uint8_t ctl[kIeCtlSize] = {};
  std::memcpy(ctl + ie_ctl::ap, ie->ap, 3);
  std::memcpy(ctl + ie_ctl::ver, ie->ver, 2);
  std::memcpy(ctl + ie_ctl::lang, pd7 + kPdf7NextLang, 3);
  ctl[18] = ctl[19] = ' ';
  ctl[ie_ctl::mode] = '0';
  ARB* rows = work_file("PR", uint16_t(kDrowSize), {{0, 37}, {37, 3}, {40, 4}}, "Bad memory file create ", 0, true);
  ARB* items =
      work_file("PI", uint16_t(kIeItmSize), {{0, 37}, {37, 3}, {40, 4}, {44, 4}}, "Bad memory file create ", 0, true);
  uint8_t image[kDimgSize];
  std::memcpy(image, ie->img, kDimgSize);
  if (ie_init(ie->pcb, image, nullptr, items, ctl, rows, ie->xcept_fi, ie->wdgt_fi) == 1) {
    while (ie_edit(ie->pcb, image, itm_buf, curs_buf, items, dchr_buf, ctl, rows, ie->xcept_fi, ie->wdgt_fi) == 1) {
      const uint8_t act = ctl[ie_ctl::action];
      if (act == kIeExitQuit || act == kIeExitSame || act == kIeExitChanged) break;
      ctl[ie_ctl::action] = kIeActNone;
    }
  }
  (void)FM_CLOSE(items, ARB_CLOSE_SCRATCH);
  (void)FM_CLOSE(rows, ARB_CLOSE_SCRATCH);
  ie_set_last(ie->handle);
  // Which editor is live again, as the trace shows it: the last one, the
  // count of open editors and this editor's windows.
  const IeBlk* last = ie_blk_by_handle(ie_last());
  int windows = 0;
  for (uint32_t h : {ie->wnd_bg, ie->wnd_img, ie->wnd_stat}) windows += wnd_of(h) != nullptr ? 1 : 0;
  wm::wm_dbg_log(wm::kLogCalls, "preview ends: last editor of level " + std::to_string(last != nullptr ? last->level : 0) +
                                    ", " + std::to_string(ie_recurs_lvl()) + " open, " + std::to_string(windows) +
                                    " windows of level " + std::to_string(ie->level));
}

}  // namespace

void ie_clr_scope(uint32_t level) {
  // Every open editor is counted; most levels end with none open.
  if (ie_recurs_lvl() == 0) return;
  for (int l = kIeMaxLevels; l >= 1; --l)
    if (IeBlk* ie = ie_blk_at(l); ie != nullptr && ie->scope >= level) close_editor(ie);
}
