// The conversion of entered input after a show (wm3_show.h): each item
// whose pending-conversion flag is set has its display text converted to
// its value; a failure marks the item's extent 0x0200 and adds its message
// to the message list, a success clears the flag and the mark.
#include <algorithm>
#include <cstring>

#include "filemgr/descriptors.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "foundation/foundation.h"
#include "session/la.h"
#include "screen/internal/wm2_reg.h"
#include "screen/internal/wm2_wnd.h"
#include "screen/internal/wm3_pos.h"
#include "screen/internal/wm3_show.h"

namespace wm {

namespace {

constexpr uint32_t kMarkFailed = 0x0200;

// The number (from 1) of region g in its window, 0 when it is not there.
uint16_t region_no(Twnd* w, const Treg* g) {
  uint16_t n = 0;
  for (auto* r = static_cast<Treg*>(list_first(&w->regions)); r != nullptr;
       r = static_cast<Treg*>(list_next(&r->link))) {
    ++n;
    if (r == g) return n;
  }
  return 0;
}

// Sets or clears the failure mark over an item's extent.
void mark(Twnd* w, Treg* g, const std::vector<uint8_t>& rec, bool on) {
  const uint8_t* c = rec.data() + item_off::cnv;
  CallerChr run;
  run.row = run.item_row = get_le32s(rec.data() + item_off::row);
  run.col = run.item_col = get_le32s(rec.data() + item_off::col);
  run.rows = std::max<int32_t>(get_le32s(c + cnv_off::rows), 1);
  run.cols = int32_t(get_le32(c + cnv_off::width));
  run.mask = on ? kMarkFailed : 0;
  uint8_t b[kCallerChrSize];
  caller_chr_put(b, run);
  const uint16_t keep = w->sel_no;
  w->sel_no = region_no(w, g);
  const int ok = wm_upd_chr(w, b, kMarkFailed);
  w->sel_no = keep;
  if (!ok) os_fault(KIVO_MODULE, __LINE__, "etoi - wm_upd_chr failed");
}

}  // namespace

void etoi(Tsrf* srf, Pos* slot, uint8_t* fail_kind, uint8_t kind, uint32_t msgs) {
  if (srf == nullptr) return;
  for (auto* w = static_cast<Twnd*>(list_first(&srf->windows)); w != nullptr;
       w = static_cast<Twnd*>(list_next(&w->srf_link))) {
    if (w->items == nullptr) continue;
    const std::vector<uint32_t> handles = w->item_handles;
    for (uint32_t h : handles) {
      if (h == 0 || !wm_itm_live(h)) continue;
      std::vector<uint8_t> rec = wm_read_itm(h, true);
      if (rec.size() < kTitmFixed || rec[item_off::cnv_flag] == 0) continue;
      Treg* g = reg_handles().get(get_le32(rec.data() + item_off::region));
      if (g == nullptr) continue;
      uint8_t* c = rec.data() + item_off::cnv;
      int ok;
      {
        DispBind bind(g, rec.data());
        ok = cv_etoi(c);
      }
      if (!ok) {
        wm_rewrite_itm(h, rec, true);  // the conversion's status kept
        mark(w, g, rec, true);
        if (*fail_kind == 0) {
          *fail_kind = kind;
          Pos p;
          reg_to_srf(&p, {get_le32s(rec.data() + item_off::row), get_le32s(rec.data() + item_off::col)}, g);
          *slot = p;
        }
        if (msgs != 0) {
          uint32_t no = get_le32(rec.data() + item_off::msg_no);
          if (no == 0) no = cv_status(c);
          la_add_msg(msgs, no, nullptr);
        }
        continue;
      }
      rec[item_off::cnv_flag] = 0;
      update_titm_snap(&rec, item_shown_text(g, rec.data()).c_str());
      if (uint8_t* state = cv_addr_get(get_le32(rec.data() + item_off::mod_state))) *state = 2;
      wm_rewrite_itm(h, rec, true);
      mark(w, g, rec, false);
      if (wm_read_itm(h).size() < kTitmFixed) checkstat(0, "re-read failed", KIVO_MODULE);
    }
  }
}

}  // namespace wm
