// The preparation of a show and the status area (wm3_show.h): the message
// line, the keymap, the redraw, the box and widget arrays; the
// status surface with its clock and message line.
#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/services.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "foundation/memory.h"
#include "session/la.h"
#include "screen/internal/wm2_reg.h"
#include "screen/internal/wm2_wnd.h"
#include "screen/internal/wm3_pos.h"
#include "screen/internal/wm3_show.h"
#include "screen/internal/wm3_prep_state.h"

using namespace wm::wm3_prep_state;

namespace wm {

namespace wm3_prep_state {

uint32_t g_box_capacity = 0;   // entries the box array was last allocated for
uint32_t g_box_allocs = 0;
bool g_box_array = false;
std::string g_msg_line;


std::string name10(const std::string& s) {
  std::string n = s.substr(0, 10);
  n.resize(10, ' ');
  return n;
}

// A list's message `index` as text; false when there is none.
bool list_text(uint32_t list, size_t index, std::string* out) {
  uint8_t rec[kLaListHead + 1024];
  const size_t n = la_list_rec(list, index, rec, sizeof rec);
  if (n < kLaListHead) return false;
  const size_t len = std::min<size_t>(get_le16(rec + 6), n - kLaListHead);
  out->assign(reinterpret_cast<const char*>(rec + kLaListHead), len);
  return true;
}

// The message line: the first message of `msgs` (a pending warning of the
// session first written into it) with the more-messages text when there is
// a second one, shown highlighted; blank and hidden without one.
int message_line(uint32_t msgs) {
  StatusArea& st = status_area();
  if (st.msg_wnd == nullptr || st.msg_item.empty()) return 1;
  const size_t w = st.msg_text.size() - 8;
  std::string line;
  bool shown = false;
  if (msgs != 0) {
    if (com->com_pend_warn != 0) {
      if (const char* t = alog_pend_warn_text(com->com_pend_warn)) la_write_txt(msgs, "%s", t);
      com->com_pend_warn = 0;
    }
    std::string first, second;
    if (list_text(msgs, 0, &first)) {
      shown = true;
      line = first.substr(0, w);
      if (list_text(msgs, 1, &second) && !st.more_text.empty()) {
        const size_t m = st.more_text.size();
        if (m + 1 <= w && line.size() <= w - m - 1) {
          line += ' ' + st.more_text;
        } else if (m + 1 <= w) {
          line.resize(w - m - 1, ' ');
          line += ' ' + st.more_text;
        }
      }
    }
  }
  line.resize(w, ' ');
  g_msg_line = line;
  std::memcpy(st.msg_text.data() + 8, line.data(), w);
  st.msg_item[item_off::cnv_flag] = 1;
  st.msg_wnd->sel_no = 1;
  if (!wm_upd_itm(st.msg_wnd, st.msg_item.data(), shown ? 0x0040 : 0x0010, 0x0050, 0)) {
    os_fault(KIVO_MODULE, __LINE__, "prep_scr - wm_upd_itm failed");
    return 0;
  }
  return 1;
}

void count_surface(Tsrf* s, bool logical, BoxCounts* n) {
  if (s == nullptr) return;
  for (auto* w = static_cast<Twnd*>(list_first(&s->windows)); w != nullptr;
       w = static_cast<Twnd*>(list_next(&w->srf_link))) {
    ++n->boxes;
    if (logical) {
      for (const Chr& c : wm_all_runs(w))
        if (c.mask & kMaskBox) ++n->boxes;
    }
    if (w->scroll_type != 0) {
      for (auto* g = static_cast<Treg*>(list_first(&w->regions)); g != nullptr;
           g = static_cast<Treg*>(list_next(&g->link))) {
        if (g->across != 0) ++n->boxes;
      }
    }
    n->widgets += uint32_t(wm_shown_wdgts(w).size());
  }
}

}  // namespace


std::string msg_line_text() { return g_msg_line; }
uint32_t box_allocations() { return g_box_allocs; }

BoxCounts count_boxes(const ShowInfo& si) {
  BoxCounts n;
  count_surface(si.log, true, &n);
  count_surface(si.phys, false, &n);
  count_surface(stat_srf(), false, &n);
  n.boxes += 3;
  return n;
}

int prep_scr(ShowInfo* si, uint32_t msgs) {
  Xwm& x = xwm();
  ShowRequest& req = x.show;
  if (!message_line(msgs)) return 0;
  const std::string name = name10(si->keymap);
  if (name != name10(x.keymap_name) || x.keymap_handle == 0) {
    uint32_t h = wm_keymap_handle(name);
    if (h == 0) h = wm_keymap_handle(name10(kDefaultKeymap));
    x.keymap_name = name;
    x.keymap_handle = h;
  }
  req.keymap = x.keymap_handle;
  req.mode = si->mode;
  if (si->mode & (kModeRedraw | kModeRedraw2)) {
    if (!wm_trace().suppress_time) os_kivo_time(com->com_time);
    // The status line from the session's words as they are now: the
    // database, application, version and user of the running process
    // (the process runtime sets them before its shows) and the clock.
    StatusArea& st = status_area();
    if (st.status_wnd != nullptr) {
      auto refresh = [&st](std::vector<uint8_t>& item) {
        if (item.empty()) return;
        st.status_wnd->sel_no = 1;
        item[item_off::cnv_flag] = 1;
        wm_upd_itm(st.status_wnd, item.data(), 0, 0, 0);
      };
      for (std::vector<uint8_t>& item : st.field_items) refresh(item);
      refresh(st.clock_item);
    }
    Pos cur{req.cur_row, req.cur_col};
    if (si->cursor_type != 0 && !pos(si, &cur, si->cursor_type)) return 0;
    req.cur_row = cur.row;
    req.cur_col = cur.col;
    upd_scr(*si);
  }
  const BoxCounts n = count_boxes(*si);
  if (!g_box_array || n.boxes != g_box_capacity) {
    g_box_array = true;
    g_box_capacity = n.boxes;
    ++g_box_allocs;
  }
  if (n.widgets != 0) {
    req.widgets.assign(size_t(n.widgets) * kWdgtEntrySize, 0);
    req.wdgt_count = n.widgets;
  } else {
    req.wdgt_count = 0;
  }
  x.wdgt_filled = 0;
  wm_build_boxes(*si, &req);
  return 1;
}

}  // namespace wm
