// The graphical designer's edits of the image being painted (ie_gui):
// move, cut, copy, paste, resize and delete of items and widgets, the cut
// buffer that outlives the editor, and the deferred edits a command reply
// applies to a selected group at once.
//
// What holds: an edit names its editor by a registry handle, a stale or
// forged one gives 0; every position and size from the client is checked
// against the image (1 to its rows or columns) before any sum is formed,
// a bad one is result 1; a refused move or resize leaves the item where
// it was.
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "designer/ie_edit.h"
#include "designer/internal/ie.h"
#include "designer/internal/ie_gui_state.h"
#include "designer/internal/iedspl.h"
#include "editors/ierec.h"
#include "foundation/codes.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "filemgr/filemgr.h"
#include "formats/design.h"
#include "formats/formats.h"
#include "foundation/conversions.h"
#include "screen/screen.h"
#include "screen/widgets.h"
#include "session/la.h"

using ie_gui_state::CutEnt;
using ie_gui_state::g_cut_buf;

namespace ie_gui_state {
std::vector<CutEnt> g_cut_buf;
}

namespace {

constexpr uint32_t kUnset = 32767;
constexpr uint32_t kResRefused = 1, kResNothingToCut = 3, kResNothingToDel = 4;

// One cut-buffer entry (cut_buf_ent): kind 0 an item with its kind-5
// widget (zeros when none), kind 1 a free widget.
constexpr size_t kCutEntSize = 4 + 8 + kIeItmSize + kMwdgtSize;  // kind, link, ie_itm, master widget
static_assert(kCutEntSize == 996);
constexpr size_t kDeferredNodeSize = 84 + 8;  // the edit block and its link
static_assert(kDeferredNodeSize == 92);


uint32_t img_rows(const IeBlk* ie) { return get_le32(ie->img + dimg::rows); }
uint32_t img_cols(const IeBlk* ie) { return get_le32(ie->img + dimg::cols); }
bool in_rows(const IeBlk* ie, uint32_t r) { return r >= 1 && r <= img_rows(ie); }
bool in_cols(const IeBlk* ie, uint32_t c) { return c >= 1 && c <= img_cols(ie); }
bool on_image(const IeBlk* ie, uint32_t r, uint32_t c) { return in_rows(ie, r) && in_cols(ie, c); }

uint32_t from_row(const TmnetIeEdit& e) { return e.pos[0]; }
uint32_t from_col(const TmnetIeEdit& e) { return e.pos[1]; }
uint32_t to_row(const TmnetIeEdit& e) { return e.pos[2]; }
uint32_t to_col(const TmnetIeEdit& e) { return e.pos[3]; }
uint32_t size_rows(const TmnetIeEdit& e) { return e.pos[4]; }
uint32_t size_cols(const TmnetIeEdit& e) { return e.pos[5]; }
// The block's size when it lies in the image, else none.
bool size_ok(const IeBlk* ie, const TmnetIeEdit& e) { return in_rows(ie, size_rows(e)) && in_cols(ie, size_cols(e)); }

// The row text from col over n columns is blank (n columns checked
// against the image first).
bool text_blank(IeBlk* ie, uint32_t row, uint32_t col, uint32_t n) {
  if (!on_image(ie, row, col) || n > img_cols(ie) - col + 1) return false;
  const char* line = ie_line(ie->level, int(row));
  if (line == nullptr) return true;
  for (uint32_t i = 0; i < n; ++i)
    if (line[col - 1 + i] != ' ') return false;
  return true;
}

void fail(TmnetIeEdit& e, uint32_t code) { e.mode = code; }

void set_pos(uint8_t* itm, uint32_t row, uint32_t col) {
  put_le32(itm + ditm::row, row);
  put_le32(itm + ditm::col, col);
}

void set_wdgt_geom(uint8_t* w, uint32_t row, uint32_t col) {
  put_le32(w + mwdgt::row, row);
  put_le32(w + mwdgt::col, col);
}

void set_attrs(uint8_t* w, const TmnetIeEdit& e) {
  for (int i = 0; i < 4; ++i) w[mwdgt::gui_attr + i] = uint8_t(e.more[i]);
}

// fix_cut_buf_key: the entry keyed to the image being edited; an item
// gets the image key and 3 blanks, a widget the image key with its other
// key fields zero and blanks, its position kept.
void fix_cut_buf_key(IeBlk* ie, CutEnt* c) {
  if (c->kind == 0) {
    prep_ditm_key(c->itm.data(), ie->img, nullptr, nullptr);
  }
  if (c->kind == 1 || get_le32(c->wdgt.data() + mwdgt::kind) == 5) {
    uint8_t* w = c->wdgt.data();
    const uint32_t kind = get_le32(w + mwdgt::kind), row = get_le32(w + mwdgt::row), col = get_le32(w + mwdgt::col);
    prep_mwdgt_key(w, ie->img, &row, &col);
    put_le32(w + mwdgt::kind, kind);
  }
}

// The natural display size of an item, its designed size unset; true for
// an alphanumeric element.
bool natural_size(IeBlk* ie, uint8_t* itm, uint32_t* rows, uint32_t* cols) {
  uint8_t probe[kIeItmSize];
  std::memcpy(probe, itm, kIeItmSize);
  put_le32(probe + ditm::rows, kUnset);
  put_le32(probe + ditm::cols, kUnset);
  uint8_t delem[kDelemSize];
  uint32_t msg = 0;
  const bool found = ie_get_delem(ie, probe, delem);
  const uint8_t type = ie_itm_dspl_size(probe, found ? delem : nullptr, ie->ap, ie->ver, img_cols(ie), &msg);
  *rows = get_le32(probe + ie_itm::dspl_rows);
  *cols = get_le32(probe + ie_itm::dspl_cols);
  return type == 0 || is_elem_alp(type);
}

// One entry added at (row, col): sizes from the block when `sized`.
bool paste_entry(IeBlk* ie, CutEnt c, const TmnetIeEdit& e, uint32_t row, uint32_t col, bool sized) {
  fix_cut_buf_key(ie, &c);
  uint8_t* w = c.wdgt.data();
  if (c.kind == 1) {
    set_wdgt_geom(w, row, col);
    set_attrs(w, e);
    if (sized) {
      const bool ok = size_ok(ie, e);
      put_le32(w + mwdgt::rows, ok ? size_rows(e) : kUnset);
      put_le32(w + mwdgt::cols, ok ? size_cols(e) : kUnset);
    }
    return ie_add_wdgt(ie, w, true);
  }
  uint8_t* itm = c.itm.data();
  set_pos(itm, row, col);
  const bool has_wdgt = get_le32(w + mwdgt::kind) == 5;
  if (sized) {
    uint32_t nr = 0, nc = 0;
    const bool alpha = natural_size(ie, itm, &nr, &nc);
    const bool ok = size_ok(ie, e);
    const bool natural = !ok || (nr == size_rows(e) && nc == size_cols(e));
    if (alpha) {
      put_le32(itm + ditm::rows, natural ? kUnset : size_rows(e));
      put_le32(itm + ditm::cols, natural ? kUnset : size_cols(e));
      if (has_wdgt) {
        put_le32(w + mwdgt::rows, natural ? kUnset : size_rows(e));
        put_le32(w + mwdgt::cols, natural ? kUnset : size_cols(e));
      }
    } else if (has_wdgt) {
      const bool own = w[mwdgt::wtype] != 20 && !natural;
      put_le32(w + mwdgt::rows, own ? size_rows(e) : kUnset);
      put_le32(w + mwdgt::cols, own ? size_cols(e) : kUnset);
    }
  }
  if (has_wdgt) {
    set_wdgt_geom(w, row, col);
    set_attrs(w, e);
    if (!ie_add_wdgt(ie, w, true)) return false;
  }
  if (ie_add_itm(ie, itm)) return true;
  if (has_wdgt) (void)ie_del_wdgt(ie, nullptr, 5, row, col);
  return false;
}

// paste_cut_buf: the first entry at the block's to (or from) position;
// it leaves the buffer when added.
bool paste_cut_buf(IeBlk* ie, const TmnetIeEdit& e, bool use_target) {
  if (g_cut_buf.empty()) return false;
  const uint32_t row = use_target ? to_row(e) : from_row(e), col = use_target ? to_col(e) : from_col(e);
  if (!on_image(ie, row, col)) return false;
  if (!paste_entry(ie, g_cut_buf.front(), e, row, col, true)) return false;
  g_cut_buf.erase(g_cut_buf.begin());
  return true;
}

// paste_cut_buf_all: every entry shifted by the block's to position less
// the first entry's position; the entries stay.
bool paste_cut_buf_all(IeBlk* ie, const TmnetIeEdit& e) {
  if (g_cut_buf.empty()) return true;
  if (!on_image(ie, to_row(e), to_col(e))) return false;
  const CutEnt& first = g_cut_buf.front();
  const uint8_t* at = first.kind == 1 ? first.wdgt.data() + mwdgt::row : first.itm.data() + ditm::row;
  const int64_t dr = int64_t(to_row(e)) - get_le32(at), dc = int64_t(to_col(e)) - get_le32(at + 4);
  for (const CutEnt& c : g_cut_buf) {
    const uint8_t* p = c.kind == 1 ? c.wdgt.data() + mwdgt::row : c.itm.data() + ditm::row;
    const int64_t r = int64_t(get_le32(p)) + dr, k = int64_t(get_le32(p + 4)) + dc;
    if (r < 1 || k < 1 || r > img_rows(ie) || k > img_cols(ie)) return false;
    if (!paste_entry(ie, c, e, uint32_t(r), uint32_t(k), false)) return false;
  }
  return true;
}

// An item covering (row, col) taken out with its kind-5 widget, else a
// free widget starting there; into `out` when given. False: nothing.
bool take_object(IeBlk* ie, uint8_t* ctl, uint32_t row, uint32_t col, CutEnt* out) {
  CutEnt c;
  if (ie_find_mitm(ie, row, col, c.itm.data())) {
    const uint32_t r = get_le32(c.itm.data() + ditm::row), k = get_le32(c.itm.data() + ditm::col);
    if (!ie_del_itm(ie, ctl, c.itm.data(), row, col)) return false;
    if (!ie_del_wdgt(ie, c.wdgt.data(), 5, r, k)) c.wdgt.fill(0);
    c.kind = 0;
  } else if (ie_del_wdgt(ie, c.wdgt.data(), 6, row, col)) {
    c.kind = 1;
  } else {
    return false;
  }
  ctl[ie_ctl::changed] = 1;
  if (out != nullptr) *out = c;
  return true;
}

bool gui_cut(IeBlk* ie, uint8_t* ctl, TmnetIeEdit& e) {
  if (!ie_check_mode(ie, ctl)) return fail(e, 2), false;
  if (!on_image(ie, to_row(e), to_col(e))) return fail(e, kResRefused), false;
  CutEnt c;
  if (!take_object(ie, ctl, to_row(e), to_col(e), &c)) return fail(e, kResNothingToCut), false;
  g_cut_buf.push_back(c);
  return true;
}

bool gui_del(IeBlk* ie, uint8_t* ctl, TmnetIeEdit& e) {
  if (!ie_check_mode(ie, ctl)) return fail(e, 2), false;
  if (!on_image(ie, to_row(e), to_col(e))) return fail(e, kResRefused), false;
  if (!take_object(ie, ctl, to_row(e), to_col(e), nullptr)) return fail(e, kResNothingToDel), false;
  return true;
}

bool gui_copy(IeBlk* ie, const TmnetIeEdit& e) {
  if (!on_image(ie, to_row(e), to_col(e))) return false;
  CutEnt c;
  if (ie_find_wdgt(ie, to_row(e), to_col(e), 6, c.wdgt.data())) {
    c.kind = 1;
  } else if (ie_find_mitm(ie, to_row(e), to_col(e), c.itm.data())) {
    if (!ie_find_wdgt(ie, get_le32(c.itm.data() + ditm::row), get_le32(c.itm.data() + ditm::col), 5, c.wdgt.data()))
      c.wdgt.fill(0);
  } else {
    return false;
  }
  g_cut_buf.push_back(c);
  return true;
}

bool gui_move(IeBlk* ie, uint8_t* ctl, TmnetIeEdit& e) {
  if (!ie_check_mode(ie, ctl)) return fail(e, 2), false;
  if (!on_image(ie, from_row(e), from_col(e)) || !on_image(ie, to_row(e), to_col(e))) return fail(e, kResRefused), false;
  uint8_t it[kIeItmSize];
  if (!ie_del_itm(ie, ctl, it, from_row(e), from_col(e))) return fail(e, kResRefused), false;
  uint8_t moved[kIeItmSize];
  std::memcpy(moved, it, kIeItmSize);
  const uint32_t dcols = get_le32(it + ie_itm::dspl_cols);
  set_pos(moved, to_row(e), to_col(e));
  if (ie_find_mitm(ie, to_row(e), to_col(e), nullptr) || !text_blank(ie, to_row(e), to_col(e), dcols == 0 ? 1 : dcols) ||
      !ie_add_itm(ie, moved)) {
    (void)ie_add_itm(ie, it);
    return fail(e, kResRefused), false;
  }
  return true;
}

bool gui_resize_wdgt(IeBlk* ie, TmnetIeEdit& e, uint32_t kind) {
  if (!on_image(ie, to_row(e), to_col(e)) || !size_ok(ie, e)) {
    ie_report_err(ie, "Sorry, you can't move this widget (%u, %u) off the edge of the image", from_row(e), from_col(e));
    return fail(e, kResRefused), false;
  }
  const bool moves = to_row(e) != from_row(e) || to_col(e) != from_col(e);
  if (moves && (ie_find_mitm(ie, to_row(e), to_col(e), nullptr) || ie_find_wdgt(ie, to_row(e), to_col(e), 6, nullptr) ||
                ie_find_wdgt(ie, to_row(e), to_col(e), 5, nullptr)))
    return false;
  if (kind == 6 && !text_blank(ie, to_row(e), to_col(e), size_cols(e))) return fail(e, kResRefused), false;
  uint8_t w[kMwdgtSize];
  if (!ie_del_wdgt(ie, w, kind, from_row(e), from_col(e))) return true;
  uint8_t was[kMwdgtSize];
  std::memcpy(was, w, kMwdgtSize);
  set_wdgt_geom(w, to_row(e), to_col(e));
  put_le32(w + mwdgt::rows, size_rows(e));
  put_le32(w + mwdgt::cols, size_cols(e));
  set_attrs(w, e);
  if (ie_add_wdgt(ie, w, kind == 6)) return true;
  (void)ie_add_wdgt(ie, was, false);
  return false;
}

bool gui_resize_itm(IeBlk* ie, uint8_t* ctl, TmnetIeEdit& e) {
  uint8_t it[kIeItmSize];
  if (!ie_del_itm(ie, ctl, it, from_row(e), from_col(e))) return false;
  auto refuse = [&](uint32_t code) {
    (void)ie_add_itm(ie, it);
    if (code != 0) fail(e, code);
    return false;
  };
  if (!on_image(ie, to_row(e), to_col(e)) || !size_ok(ie, e)) {
    ie_report_err(ie, "Sorry, you can't move this item (%u, %u) off the edge of the image", from_row(e), from_col(e));
    return refuse(kResRefused);
  }
  const bool moves = to_row(e) != from_row(e) || to_col(e) != from_col(e);
  if (moves && (ie_find_wdgt(ie, to_row(e), to_col(e), 6, nullptr) || ie_find_wdgt(ie, to_row(e), to_col(e), 5, nullptr)))
    return refuse(0);
  const uint32_t drows = std::max<uint32_t>(1, get_le32(it + ie_itm::dspl_rows));
  const uint32_t dcols = std::max<uint32_t>(1, get_le32(it + ie_itm::dspl_cols));
  if (ie_itm_overlaps(ie, it, to_row(e), to_col(e), drows, dcols)) return refuse(kResRefused);
  if (!text_blank(ie, to_row(e), to_col(e), size_cols(e))) {
    ie_report_err(ie, "You can't move the item at (%u, %u) to (%u,%u) because it would overlap with existing text",
                  from_row(e), from_col(e), to_row(e), to_col(e));
    return refuse(kResRefused);
  }
  uint8_t moved[kIeItmSize];
  std::memcpy(moved, it, kIeItmSize);
  set_pos(moved, to_row(e), to_col(e));
  uint32_t nr = 0, nc = 0;
  if (natural_size(ie, moved, &nr, &nc)) {
    const bool natural = nr == size_rows(e) && nc == size_cols(e);
    put_le32(moved + ditm::rows, natural ? kUnset : size_rows(e));
    put_le32(moved + ditm::cols, natural ? kUnset : size_cols(e));
  }
  TmnetIeEdit w = e;
  w.pos[0] = get_le32(it + ditm::row);
  w.pos[1] = get_le32(it + ditm::col);
  if (!gui_resize_wdgt(ie, w, 5)) return refuse(w.mode);
  if (ie_add_itm(ie, moved)) return true;
  // Its widget goes back with it.
  TmnetIeEdit back = w;
  back.pos[0] = to_row(e), back.pos[1] = to_col(e), back.pos[2] = w.pos[0], back.pos[3] = w.pos[1];
  (void)gui_resize_wdgt(ie, back, 5);
  return refuse(kResRefused);
}

bool gui_resize(IeBlk* ie, uint8_t* ctl, TmnetIeEdit& e) {
  if (!ie_check_mode(ie, ctl)) return fail(e, 2), false;
  if (!on_image(ie, from_row(e), from_col(e))) return fail(e, kResRefused), false;
  if (ie_find_wdgt(ie, from_row(e), from_col(e), 6, nullptr)) return gui_resize_wdgt(ie, e, 6);
  if (ie_find_mitm(ie, from_row(e), from_col(e), nullptr)) return gui_resize_itm(ie, ctl, e);
  return false;
}

bool blank(const char* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i] != ' ' && p[i] != '\0') return false;
  return true;
}

bool gui_paste(IeBlk* ie, uint8_t* ctl, TmnetIeEdit& e, bool use_target) {
  if (!ie_check_mode(ie, ctl)) return fail(e, 2), false;
  const uint32_t row = use_target ? to_row(e) : from_row(e), col = use_target ? to_col(e) : from_col(e);
  if (!on_image(ie, row, col)) return fail(e, kResRefused), false;
  uint8_t* buf = ie->itm_buf;
  if (blank(e.ap, sizeof e.ap) && blank(e.name, sizeof e.name)) {
    if (paste_cut_buf(ie, e, use_target)) {
      ctl[ie_ctl::changed] = 1;
      return true;
    }
    if (buf != nullptr) {
      std::memset(buf + ditm::ap, ' ', 3 + 22);
      put_le16(buf + ditm::occ, 0);
    }
    return false;
  }
  char ap[4] = {}, ver[3] = {};
  std::memcpy(ap, e.ap, 3);
  std::memcpy(ver, ie->ver, 2);
  if (std::memcmp(ap, ie->ap, 3) != 0) std::memcpy(ver, "00", 2);
  if (!ie_known_ap(ap, ver) && std::memcmp(ap, ie->ap, 3) != 0) {
    ie_report_err(ie, "%s", "The application of the pasted element is not known");
    return fail(e, kResRefused), false;
  }
  if (buf == nullptr) return false;
  std::memcpy(buf + ditm::ap, e.ap, 3);
  std::memcpy(buf + ditm::name, e.name, 22);
  put_le16(buf + ditm::occ, 0);
  return true;
}

}  // namespace

void ie_report_err(IeBlk* ie, const char* fmt, ...) {
  char text[200];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  la_sys_err(text);
  if (ie->msg2 != 0) la_add_msg(ie->msg2, kMsgSysErr, nullptr);
}

namespace {

// apply_deferred_edit: one queued edit under a command, or by its own
// code (command 0).
bool apply_deferred_edit(IeBlk* ie, uint8_t* ctl, TmnetIeEdit& e, int command) {
  switch (command) {
    case 60: return gui_cut(ie, ctl, e);
    case 61: return gui_copy(ie, e);
    case 62: return gui_resize(ie, ctl, e);
    case 63: return ie_check_mode(ie, ctl) && paste_cut_buf_all(ie, e);
    case 64: return gui_del(ie, ctl, e);
    case 70: case 71: case 73: {
      if (!on_image(ie, to_row(e), to_col(e)) || !size_ok(ie, e)) return false;
      uint8_t d[kDchrSize];
      const uint32_t r = to_row(e), c = to_col(e);
      prep_dchr_key(d, ie->img, &r, &c);
      put_le32(d + dchr::rows, size_rows(e));
      put_le32(d + dchr::cols, size_cols(e));
      const uint32_t bit = command == 70 ? 0x100 : command == 71 ? 0x40 : 0x80;
      if (!ie_store_chr(ie, d, bit)) return false;
      ctl[ie_ctl::changed] = 1;
      return true;
    }
    case 0: break;
    default: return true;
  }
  switch (e.mode) {
    case 100: return gui_copy(ie, e);
    case 101: return gui_cut(ie, ctl, e);
    case 102: return gui_resize(ie, ctl, e);
    case 103: return gui_paste(ie, ctl, e, true);
    case 106: return gui_del(ie, ctl, e);
    default: return false;
  }
}

bool same_from(const TmnetIeEdit& a, const TmnetIeEdit& b) { return a.pos[0] == b.pos[0] && a.pos[1] == b.pos[1]; }

// The group move or resize (command 62): every object cut from its from
// position (a repeated one once), then pasted at its edit's target; when
// a paste fails, each entry left goes back to the from position of the
// edit it was cut for. The cut buffer set aside is put back.
void group_move(IeBlk* ie, uint8_t* ctl, std::deque<TmnetIeEdit>& q) {
  std::vector<CutEnt> kept;
  kept.swap(g_cut_buf);
  std::vector<size_t> cut_for;  // the edit each entry was cut for
  for (size_t i = 0; i < q.size(); ++i) {
    if (i > 0 && same_from(q[i], q[i - 1])) continue;
    TmnetIeEdit c = q[i];
    c.pos[2] = c.pos[0], c.pos[3] = c.pos[1];
    const size_t before = g_cut_buf.size();
    (void)gui_cut(ie, ctl, c);
    if (g_cut_buf.size() > before) cut_for.push_back(i);
  }
  size_t n = 0;
  for (; n < cut_for.size(); ++n)
    if (!gui_paste(ie, ctl, q[cut_for[n]], true)) break;
  for (size_t k = n; k < cut_for.size() && !g_cut_buf.empty(); ++k) {
    TmnetIeEdit& e = q[cut_for[k]];
    if (!paste_entry(ie, g_cut_buf.front(), e, from_row(e), from_col(e), false))
      wm::wm_dbg_log(wm::kLogCalls, "group move: an object could not go back to (" + std::to_string(from_row(e)) +
                                        "," + std::to_string(from_col(e)) + ")");
    g_cut_buf.erase(g_cut_buf.begin());
  }
  g_cut_buf.swap(kept);
}

}  // namespace

int apply_deferred_edits(IeBlk* ie, int command) {
  uint8_t* ctl = ie->ctl;
  if (ie->deferred.empty() || ctl == nullptr) return 0;
  ctl[ie_ctl::changed] = 1;
  std::deque<TmnetIeEdit> q;
  q.swap(ie->deferred);
  if (command == 62) {
    group_move(ie, ctl, q);
    return 1;
  }
  if (command == 60 || command == 61) g_cut_buf.clear();
  for (TmnetIeEdit& e : q)
    if (!apply_deferred_edit(ie, ctl, e, command)) break;
  return 1;
}

int ie_gui_edit(TmnetIeEdit& e) {
  IeBlk* ie = ie_blk_by_handle(e.handle);
  if (ie == nullptr || ie->ctl == nullptr) return 0;
  uint8_t* ctl = ie->ctl;
  switch (e.code) {
    case 6: return gui_move(ie, ctl, e) ? 1 : 0;
    case 7: return gui_cut(ie, ctl, e) ? 1 : 0;
    case 8: return 1;
    case 9: return gui_paste(ie, ctl, e, true) ? 1 : 0;
    case 10: return gui_resize(ie, ctl, e) ? 1 : 0;
    case 11: ie->deferred.push_back(e); return 1;
    case 14: return gui_del(ie, ctl, e) ? 1 : 0;
    default: return 0;
  }
}
