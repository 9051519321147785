// The show loop and the text-editing keys (wm3_show.h).
#include "screen/internal/wm3_show.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "session/la.h"
#include "screen/internal/wm1_front.h"
#include "screen/internal/wm2_reg.h"
#include "screen/internal/wm2_wnd.h"
#include "screen/internal/wm3_pos.h"
#include "screen/internal/wmkeymap.h"
#include "screen/internal/wm3_show_state.h"

using namespace wm::wm3_show_state;

// Fault reports name this file.
constexpr const char* kModule = KIVO_MODULE;

namespace wm {

namespace wm3_show_state {

ShowState g_show;

ResultBlocks g_blocks;

void free_result(uint32_t* h) {
  result_block_free(*h);
  *h = 0;
}

// "client.client.version.num" as a decimal number: digits with at most one
// point among them; anything else counts as unset.
bool client_version(double* out) {
  const char* v = std::getenv("client.client.version.num");
  if (v == nullptr || *v == '\0') return false;
  int points = 0, digits = 0;
  for (const char* p = v; *p != '\0'; ++p) {
    if (*p == '.') {
      ++points;
    } else if (*p >= '0' && *p <= '9') {
      ++digits;
    } else {
      return false;
    }
  }
  if (points > 1 || digits == 0) return false;
  *out = std::strtod(v, nullptr);
  return true;
}

// Only a front end that reads keys needs a keymap: the local terminal and a
// client. The scripted front end answers with the replies of its script.
bool reads_keys() { return com->com_detached == 0 && (com->com_conn != 0 || fe_local_terminal()); }

[[noreturn]] void keymap_missing() {
  const std::string why = wm_keymap_missing_why();
  os_fault(kModule, __LINE__, "Keymap Missing for this Terminal/User: %s", why.c_str());
  fe_finish(com->com_trm);
  std::fprintf(stderr, "kivo: Keymap Missing for this Terminal/User: %s\n", why.c_str());
  std::exit(3);
}

// The item under the show block's cursor with its record, region and
// window; false when none lies there.
struct EditItem {
  uint32_t h = 0;
  Twnd* w = nullptr;
  Treg* g = nullptr;
  std::vector<uint8_t> rec;
};
bool edit_item(ShowInfo* si, EditItem* e) {
  e->h = find_titm(si, &e->w);
  if (e->h == 0) return false;
  e->rec = wm_read_itm(e->h, true);
  e->g = reg_handles().get(get_le32(e->rec.data() + item_off::region));
  return e->g != nullptr;
}

// The item's rows marked changed in its region, its snapshot refreshed and
// its record written back.
void item_done(EditItem& e) {
  const uint8_t* r = e.rec.data();
  const int32_t from = get_le32s(r + item_off::row), to = get_le32s(r + titm_off::end_row);
  for (int32_t row = std::max(from, 1); row <= to && row <= e.g->size.row; ++row) e.g->flags[size_t(row - 1)] |= kLineText;
  e.w->mod |= kModChanged;
  update_titm_snap(&e.rec, item_shown_text(e.g, r).c_str());
  wm_rewrite_itm(e.h, e.rec, true);
}

// Re-flow of an alpha item: the value refilled from its display rows, every
// run of blanks kept as one blank, until the value is full.
void reflow_alpha(EditItem& e) {
  uint8_t* c = e.rec.data() + item_off::cnv;
  uint8_t* value = get_int_addr_dspl(c);
  if (value == nullptr) return;
  const size_t len = std::min<size_t>(get_le16(c + cnv_off::ext_len), get_le16(c + cnv_off::int_len));
  std::memset(value, ' ', len);
  const int32_t rows = std::max<int32_t>(get_le32s(c + cnv_off::rows), 1), cols = int32_t(get_le32(c + cnv_off::width));
  const size_t at = get_le32(e.rec.data() + item_off::disp);
  size_t n = 0;
  bool blank = false;
  for (int32_t i = 0; i < rows && n < len; ++i) {
    for (int32_t k = 0; k < cols && n < len; ++k) {
      const size_t p = at + size_t(i) * size_t(e.g->size.col) + size_t(k);
      if (p >= e.g->text.size()) break;
      const char ch = e.g->text[p];
      if (ch == ' ') {
        if (!blank && n != 0) value[n++] = ' ';
        blank = true;
      } else {
        value[n++] = uint8_t(ch);
        blank = false;
      }
    }
  }
}

// The text-editing keys on the item under the cursor: 1, or 0 when there
// is none or the conversion layer refuses.
int edit_key(ShowInfo* si, int32_t key) {
  EditItem e;
  if (!edit_item(si, &e)) return 0;
  const int32_t irow = get_le32s(e.rec.data() + item_off::row), icol = get_le32s(e.rec.data() + item_off::col);
  uint32_t cursor[2] = {uint32_t(si->reg_pos2.row - irow + 1), uint32_t(si->reg_pos2.col - icol + 1)};
  uint8_t* c = e.rec.data() + item_off::cnv;
  int result = 0;
  {
    DispBind bind(e.g, e.rec.data());
    switch (key) {
      case kKeySplit:
        result = cv_split(c, cursor);
        break;
      case kKeyJoin:
        result = cv_join(c, cursor);
        break;
      case kKeyEndParag:
        result = cv_end_parag(c, cursor);
        if (result) {
          si->cursor_wnd = e.w;
          si->cursor_type = 1;
          set_curs_pos(1, {irow + int32_t(cursor[0]) - 1, icol + int32_t(cursor[1]) - 1}, si);
        }
        break;
      default:  // re-flow
        if (is_elem_alp(c[cnv_off::type])) {
          reflow_alpha(e);
        } else {
          cv_etoi(c);
        }
        result = cv_itoe(c);
        break;
    }
  }
  item_done(e);
  return result;
}

// "SHOW MORE MESSAGES": through the runtime's runner with a process,
// otherwise the message file in a message box.
void more_messages(ShowInfo* si, uint32_t msgs, const ShowProc* proc) {
  if (proc == nullptr || g_show.more == nullptr) {
    uint32_t key = 0;
    la_show_msg(msgs, &key);
    return;
  }
  CursSave saved;
  save_curs_pos(si, proc->wnd, &saved);
  // Where the cursor stood on the screen when the key came: after a failed
  // item the show's cursor is no type-2 cursor but that item's place, which
  // the process run in between must not take away.
  const uint8_t type = si->cursor_type;
  const Pos screen = si->phys != nullptr ? si->phys->cursor : Pos{};
  g_show.msg_arb = msgs;
  if (proc->wnd != nullptr) wm_deactv(proc->wnd);
  g_show.more(*proc, si->phys, si->log);
  if (proc->wnd != nullptr) wm_actv(proc->wnd);
  g_show.msg_arb = 0;
  restore_curs_pos(si, proc->wnd, saved);
  if (type != 2 && si->phys != nullptr) {
    si->cursor_type = kPosPhysical;
    si->phys_cursor = screen;
  }
}

// The clock item of the status line refreshed after a tick.
void clock_tick(const ShowInfo& si) {
  if (!wm_trace().suppress_time) os_kivo_time(com->com_time);
  StatusArea& st = status_area();
  if (st.status_wnd != nullptr && !st.clock_item.empty()) {
    st.status_wnd->sel_no = 1;
    st.clock_item[item_off::cnv_flag] = 1;
    if (!wm_upd_itm(st.status_wnd, st.clock_item.data(), 0, 0, 0)) os_fault(kModule, __LINE__, "wm_show - wm_upd_itm");
  }
  upd_scr(si);
}

// One memory dump to the HTML5 trace, with the process stack of a show
// that has a process.
void mem_dump(WmTrace& tr, const ShowInfo& si, const ShowRequest& req, const ShowProc* proc) {
  std::vector<ProcStackLine> stack;
  const bool with_stack = proc != nullptr && proc->pcb != 0 && g_show.stack != nullptr;
  if (with_stack) stack = g_show.stack(proc->pcb);
  wm_mem_dump(tr.html5, si, {req.cur_row, req.cur_col}, ++tr.html5_count, tr.html5_mask, with_stack ? &stack : nullptr);
}

// The front end's show, retried through reconnection while the link is
// lost; key 356 when a reconnection fails. The front end's result byte.
int front_end_show(ShowRequest& req, uint32_t msgs, ARB* dropinfo, ARB* dropprop, const ShowProc* proc) {
  const uint32_t pcb = proc != nullptr ? proc->pcb : 0;
  g_show.link_gone = false;
  if (req.key == kKeyLinkLost && !fe_reconnect()) {
    req.key = kKeyLinkGone;
    g_show.link_gone = true;
    return 1;
  }
  int r = fe_show(&req, msgs, dropinfo, dropprop, pcb);
  while (req.key == kKeyLinkLost) {
    if (!fe_reconnect()) {
      req.key = kKeyLinkGone;
      g_show.link_gone = true;
      break;
    }
    r = fe_show(&req, msgs, dropinfo, dropprop, pcb);
  }
  return r;
}

}  // namespace

DispBind::DispBind(Treg* g, uint8_t* item) : cnv_(item + item_off::cnv) {
  old_ext_ = get_le32(cnv_ + cnv_off::ext_buf);
  old_stride_ = get_le32(cnv_ + cnv_off::row_stride);
  h_ = cv_addr_put(g->text.data() + get_le32(item + item_off::disp));
  put_le32(cnv_ + cnv_off::ext_buf, h_);
  put_le32(cnv_ + cnv_off::row_stride, uint32_t(g->size.col));
}
DispBind::~DispBind() {
  cv_addr_release(h_);
  put_le32(cnv_ + cnv_off::ext_buf, old_ext_);
  put_le32(cnv_ + cnv_off::row_stride, old_stride_);
}

std::string item_shown_text(const Treg* g, const uint8_t* item) {
  const uint8_t* c = item + item_off::cnv;
  const int32_t rows = std::max<int32_t>(get_le32s(c + cnv_off::rows), 1), cols = int32_t(get_le32(c + cnv_off::width));
  const size_t at = get_le32(item + item_off::disp);
  std::string shown;
  for (int32_t i = 0; i < rows && cols > 0; ++i) {
    const size_t p = at + size_t(i) * size_t(g->size.col);
    if (p < g->text.size()) shown.append(g->text, p, std::min<size_t>(size_t(cols), g->text.size() - p));
  }
  shown.resize(get_le16(c + cnv_off::ext_len), ' ');
  return shown;
}

uint32_t result_block_new(std::vector<uint8_t> bytes) {
  const uint32_t h = g_blocks.next++;
  g_blocks.blocks.emplace(h, std::move(bytes));
  return h;
}
const std::vector<uint8_t>* result_block_get(uint32_t h) {
  auto it = g_blocks.blocks.find(h);
  return it == g_blocks.blocks.end() ? nullptr : &it->second;
}
void result_block_free(uint32_t h) { g_blocks.blocks.erase(h); }

void wm_on_more_msgs(MoreMsgsFn fn) { g_show.more = fn; }
void wm_on_proc_stack(ProcStackFn fn) { g_show.stack = fn; }
uint32_t wm_msg_arb() { return g_show.msg_arb; }
bool wm_link_gone() { return g_show.link_gone; }

bool alt_pos_fix() {
  if (g_show.alt_pos_fix == ' ') {
    double v = 0;
    g_show.alt_pos_fix = !client_version(&v) || v >= 50205.05 ? '1' : '0';
  }
  return g_show.alt_pos_fix == '1';
}

ShowTimeout show_timeout(const ShowInfo& si, const ShowProc* proc) {
  if (si.timeout > 0) return {si.timeout, si.timeout_key};
  if (proc != nullptr && proc->timeout > 0) return {proc->timeout, proc->timeout_key};
  if (com->com_acl_timeout >= 1 && proc != nullptr && (proc->app.empty() || proc->app[0] != '0' || proc->app == "0LA"))
    return {int32_t(com->com_acl_timeout), com->com_acl_timeout_key};
  return {};
}

int wm_show(ShowInfo* si, uint32_t msgs) { return int8_t(wm_show_new(si, msgs, nullptr, nullptr, 0, nullptr)); }

int wm_show_new(ShowInfo* si, uint32_t msgs, ARB* dropinfo, ARB* dropprop, uint8_t keep, const ShowProc* proc) {
  if (si == nullptr) {
    os_fault(kModule, __LINE__, "wm_show - Bad show block");
    return 0;
  }
  ShowRequest& req = xwm().show;
  g_show.link_gone = false;
  // The menus a graphical client gets are those of the process's window.
  req.menus = proc != nullptr && proc->wnd != nullptr ? proc->wnd->handle : 0;
  uint32_t shown_msgs = msgs;
  if (!prep_scr(si, shown_msgs)) return 0;
  if (req.keymap == 0 && reads_keys()) keymap_missing();
  for (;;) {
    if (si->deferred_key != 0) {
      req.key = si->deferred_key;
      req.key2 = si->injected_key;
      req.cur2_row = si->injected_cursor.row;
      req.cur2_col = si->injected_cursor.col;
      si->deferred_key = si->injected_key = 0;
      si->injected_cursor = {};
      req.result_type = kResultKey;
    } else if (si->injected_key != 0) {
      req.key = si->injected_key;
      req.cur_row = si->injected_cursor.row;
      req.cur_col = si->injected_cursor.col;
      si->injected_key = 0;
      si->injected_cursor = {};
      req.result_type = kResultKey;
    } else {
      if (si->injected_cursor != Pos{} && alt_pos_fix()) {
        req.cur_row = si->injected_cursor.row;
        req.cur_col = si->injected_cursor.col;
        si->injected_cursor = {};
      }
      req.result_type &= ~(kResultClock | kResultBeep);
      const bool relink = req.key == kKeyLinkLost;
      const ShowTimeout t = show_timeout(*si, proc);
      req.timeout = t.timeout;
      req.key = relink ? kKeyLinkLost : t.key;
      WmTrace& tr = wm_trace();
      if (tr.html5 != nullptr && si->log != nullptr) mem_dump(tr, *si, req, proc);
      const int r = front_end_show(req, shown_msgs, dropinfo, dropprop, proc);
      if (req.result_block != 0) {
        if (keep == 1) {
          if (si->result_block != req.result_block) free_result(&si->result_block);
          si->result_block = req.result_block;
        } else {
          result_block_free(req.result_block);
        }
        req.result_block = 0;
      }
      if (os_ready != 1) ++os_ready;
      if (si->mode == ' ') {
        free_result(&si->result_block);
        return r;
      }
    }
    if (si->phys != nullptr) si->phys->cursor = {req.cur_row, req.cur_col};
    si->mode &= uint8_t(~kModeBeep);
    if (req.result_type & kResultClock) {
      clock_tick(*si);
      continue;
    }
    if (req.result_type == kResultKey) {
      if (req.key == kKeyMoreMsgs) {
        more_messages(si, shown_msgs, proc);
        if (!prep_scr(si, shown_msgs)) return 0;
        continue;
      }
      if (req.key >= kPanFirst && req.key <= kPanLast) {
        if (!pan_scr(si, req.key)) os_fault(kModule, __LINE__, "wm_show - pan_scr");
        if (!prep_scr(si, shown_msgs)) return 0;
      }
    }
    // Conversion of the entered input, the physical surface first.
    uint8_t failed = 0;
    if (si->mode & (kModeWait | kModeInput)) {
      StatusArea& st = status_area();
      if (st.msg_list != 0) la_clear_fi(st.msg_list);
      Pos* slots[] = {&si->phys_cursor, &si->log_cursor, &si->stat_cursor};
      Tsrf* srfs[] = {si->phys, si->log, stat_srf()};
      const uint8_t kinds[] = {kPosPhysical, kPosLogical, kPosStatus};
      for (int i = 0; i < 3; ++i) etoi(srfs[i], slots[i], &failed, kinds[i], st.msg_list);
      if (failed != 0) si->cursor_type = failed;
    }
    // A link lost for good leaves nobody to mend a failed item: its 356 is
    // accepted as a cancel is.
    int result = 0;
    if (failed == 0 || req.key == kKeyCancel || (req.key == kKeyLinkGone && g_show.link_gone)) {
      si->result_type = req.result_type;
      si->key = req.key;
      si->injected_key = req.key2;
      si->injected_cursor = {req.cur2_row, req.cur2_col};
      req.key2 = req.cur2_row = req.cur2_col = 0;
      si->deferred_key = 0;
      if (si->key == kKeyAcceptAndGo || si->key == kKeyAcceptAndGo2) {
        si->key = kKeyAccept;
        si->deferred_key = kKeyDeferred;
      }
      if (si->mode & (kModeWait | kModeInput)) {
        Pos cur{req.cur_row, req.cur_col};
        upd_pos(si, &cur);
      }
      switch (si->key) {
        case kKeySplit:
        case kKeyJoin:
        case kKeyEndParag:
        case kKeyReflow:
          result = edit_key(si, si->key);
          break;
        default:
          return 1;
      }
    }
    if (result == 0) {
      si->mode |= kModeBeep;
      shown_msgs = status_area().msg_list;
    }
    if (!prep_scr(si, shown_msgs)) return 0;
    free_result(&si->result_block);
  }
}

}  // namespace wm
