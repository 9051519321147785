// The scripted front end over a virtual screen (wmfe_script.h).
#include "screen/internal/wmfe_script.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "foundation/foundation.h"
#include "screen/internal/wm1_front.h"
#include "screen/internal/wm2_wnd.h"
#include "screen/internal/wm3_pos.h"
#include "screen/internal/wm3_show.h"
#include "screen/internal/wmfe_log.h"
#include "screen/internal/wmfe_replies.h"
#include "screen/internal/wmfe_script_state.h"

using namespace wm::wmfe_script_state;

namespace wm {

namespace wmfe_script_state {

ScriptedScreen g_scr;

void log(const std::string& line) { wm_dbg_log(kLogFrontEnd, "fe " + line); }

int32_t rows() { return int32_t(g_scr.cells.size()); }
int32_t cols() { return g_scr.cells.empty() ? 0 : int32_t(g_scr.cells[0].size()); }

std::string trimmed(const std::string& name10) {
  std::string s = name10.substr(0, 10);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

int scr_init(uint8_t flag) {
  log("init flag=" + std::to_string(flag));
  return 1;
}

void scr_trm_attach(uint8_t*) {
  g_scr.cells.assign(size_t(g_scr.next_rows), std::vector<Cell>(size_t(g_scr.next_cols)));
  com->com_scr_rows = com->com_scr_max_rows = com->com_act_rows = uint32_t(g_scr.next_rows);
  com->com_scr_cols = com->com_scr_max_cols = com->com_act_cols = uint32_t(g_scr.next_cols);
  log("attach " + std::to_string(g_scr.next_rows) + "x" + std::to_string(g_scr.next_cols));
}

uint32_t scr_keymap(const std::string& name10, const std::vector<uint8_t>& rows) {
  std::vector<KeymapRow> list;
  if (!keymap_rows_get(rows.data(), rows.size(), &list)) {
    log("keymap " + trimmed(name10) + " refused: no end row");
    return 0;
  }
  auto [it, added] = g_scr.keymaps.emplace(trimmed(name10), uint32_t(g_scr.keymaps.size() + 1));
  (void)added;
  log("keymap " + it->first + " rows=" + std::to_string(list.size()) + " handle=" + std::to_string(it->second));
  return it->second;
}

int scr_upd_scr(const LineUpdate& u) {
  const int64_t last = int64_t(u.col) + u.len - 1;
  if (u.row < 1 || u.row > rows() || u.col < 1 || u.len == 0 || last > cols() || u.text == nullptr) {
    log("upd refused row=" + std::to_string(u.row) + " col=" + std::to_string(u.col) +
        " len=" + std::to_string(u.len));
    return 0;
  }
  std::vector<Cell>& line = g_scr.cells[size_t(u.row - 1)];
  std::vector<Cell> next(line.begin() + (u.col - 1), line.begin() + last);
  for (size_t i = 0; i < u.len; ++i) next[i] = Cell{u.text[i], 0, 0};
  for (uint32_t i = 0; i < u.run_count; ++i) {
    AttrRun r = run_get(u.runs + i * kRunSize);
    const int64_t end = int64_t(r.col) + r.len - 1;
    if (r.len == 0 || r.col < u.col || end > last) {
      log("upd refused run col=" + std::to_string(r.col) + " len=" + std::to_string(r.len));
      return 0;
    }
    for (int64_t c = r.col; c <= end; ++c) {
      next[size_t(c - u.col)].mask = r.mask;
      next[size_t(c - u.col)].colour = r.colour;
    }
  }
  std::copy(next.begin(), next.end(), line.begin() + (u.col - 1));
  if (wm_dbg_on(kLogFrontEnd))
    log("upd row=" + std::to_string(u.row) + " col=" + std::to_string(u.col) + " len=" + std::to_string(u.len) +
        " runs=" + std::to_string(u.run_count));
  return 1;
}

void scr_scroll(Pos tl, Pos size, int direction, int count) {
  log("scroll " + std::to_string(tl.row) + "," + std::to_string(tl.col) + " " + std::to_string(size.row) + "x" +
      std::to_string(size.col) + " dir=" + std::to_string(direction) + " count=" + std::to_string(count));
  // The area clipped to the screen, in 0-based inclusive bounds.
  const int64_t top = std::max<int64_t>(tl.row, 1) - 1, left = std::max<int64_t>(tl.col, 1) - 1;
  const int64_t bottom = std::min<int64_t>(int64_t(tl.row) + size.row - 1, rows()) - 1;
  const int64_t right = std::min<int64_t>(int64_t(tl.col) + size.col - 1, cols()) - 1;
  if (top > bottom || left > right || count <= 0 || direction < 0 || direction > 3) return;
  auto at = [](int64_t r, int64_t c) -> Cell& { return g_scr.cells[size_t(r)][size_t(c)]; };
  const int64_t dr = direction == 0 ? count : direction == 1 ? -count : 0;
  const int64_t dc = direction == 2 ? count : direction == 3 ? -count : 0;
  // Each cell takes the one count lines below (up), above (down), right
  // (left) or left (right) of it; walk so that no source is overwritten
  // before it is read.
  for (int64_t i = 0; i <= bottom - top; ++i) {
    const int64_t r = dr >= 0 ? top + i : bottom - i;
    for (int64_t j = 0; j <= right - left; ++j) {
      const int64_t c = dc >= 0 ? left + j : right - j;
      const int64_t sr = r + dr, sc = c + dc;
      at(r, c) = (sr >= top && sr <= bottom && sc >= left && sc <= right) ? at(sr, sc) : Cell{};
    }
  }
}

namespace wmfe_script_state {

constexpr uint32_t kHiddenBits = 0x0010 | 0x0020;

std::string pos_text(int32_t row, int32_t col) { return std::to_string(row) + "," + std::to_string(col); }

// The window under the request's cursor and the region a reply names (0:
// the window's selected one); null when none.
struct Target {
  Twnd* w = nullptr;
  Treg* g = nullptr;
  uint8_t pos_type = 0;
};
Target target(const ShowRequest& req, int32_t region) {
  Target t;
  Trect r;
  if (!trect_at({req.cur_row, req.cur_col}, &r) || r.rect.owner == 0) return t;
  t.w = wnd_handles().get(r.rect.owner);
  if (t.w == nullptr) return t;
  t.pos_type = r.pos_type;
  const uint32_t n = region != 0 ? uint32_t(region) : t.w->sel_no;
  t.g = n != 0 ? find_treg(t.w, n) : t.w->cur_reg;
  return t;
}

// Where a region position of the target shows on the screen; false when
// it is not shown.
bool screen_pos(const Target& t, Pos p, Pos* out) {
  Pos s;
  if (t.g == nullptr || !reg_to_srf(&s, p, t.g)) return false;
  if (t.pos_type == kPosLogical) {
    LOG_TO_PHY(out, s, t.w->srf);
  } else if (t.pos_type == kPosStatus) {
    *out = {s.row + int32_t(com->com_scr_rows) - 3, s.col};
  } else {
    *out = s;
  }
  return true;
}

// Why a reply's cursor at a region position cannot be placed on the
// screen; empty when it can (*out its screen position).
std::string cursor_refused(const Target& t, int32_t region, Pos p, Pos* out) {
  if (t.w == nullptr) return "no window under the show's cursor";
  if (t.g == nullptr)
    return region != 0 ? "the window holds no region " + std::to_string(region) : "the window has no current region";
  if (!screen_pos(t, p, out)) return "the position is not shown in its region";
  if (out->row < 1 || out->row > rows() || out->col < 1 || out->col > cols())
    return "it falls at " + pos_text(out->row, out->col) + ", off the screen";
  return "";
}

// Types a value into the item that begins at a region position, row by
// row, never past what the edit location allows; the item is left for the
// window manager to convert. The log's account of it (a hidden item's
// text by its length only).
std::string type_value(const Target& t, const WmTyped& v) {
  const std::string at = " value=" + pos_text(v.row, v.col);
  Pos scr;
  ItemInfo info;
  if (!screen_pos(t, {v.row, v.col}, &scr) || !wm_get_itm(scr, &info, false) || info.scr != scr) return at + " refused";
  Chr run;
  const bool hidden = find_tchr(t.w, t.g, {v.row, v.col}, &run) && (run.mask & kHiddenBits) != 0;
  const int32_t cols = std::max(info.disp.col, 1), item_rows = std::max(info.disp.row, 1);
  // An operator cannot type past the item's last place: a text longer than
  // the item (trailing blanks aside) is refused whole, never cut to another
  // value ("-32768" into five places would be read as -3276).
  const size_t places = size_t(cols) * size_t(item_rows);
  const size_t used = v.text.find_last_not_of(' ') + 1;  // 0 for a blank text
  if (used > places)
    return at + " refused: " + std::to_string(used) + " characters for an item of " + std::to_string(places) + " places";
  for (int32_t i = 0; i < item_rows; ++i) {
    Pos rs;
    EditLoc e;
    if (!screen_pos(t, {v.row + i, v.col}, &rs) || !wm_get_ed(rs, &e)) break;
    std::string chunk = size_t(i) * size_t(cols) < v.text.size() ? v.text.substr(size_t(i) * size_t(cols), size_t(cols)) : "";
    chunk.resize(size_t(cols), ' ');
    std::memcpy(e.text, chunk.data(), std::min<size_t>(size_t(std::max(e.count, 0)), chunk.size()));
    wm_set_pending(e.flag);
    if (v.row + i >= 1 && v.row + i <= int32_t(t.g->flags.size())) t.g->flags[size_t(v.row + i - 1)] |= kLineText;
  }
  t.w->mod |= kModChanged;
  return at + (hidden ? " len=" + std::to_string(v.text.size()) : "," + v.text);
}

// The runs of equal nonzero attribute masks of a row: " COL-COL=0xMASK"
// each, in column order.
std::string mask_runs(const std::vector<Cell>& row) {
  std::string out;
  for (size_t c = 0; c < row.size();) {
    size_t end = c;
    while (end + 1 < row.size() && row[end + 1].mask == row[c].mask) ++end;
    if (row[c].mask != 0) {
      char mask[16];
      std::snprintf(mask, sizeof mask, "0x%04X", unsigned(row[c].mask));
      // Appended, not " " + string: GCC 12 warns falsely on a literal plus
      // a temporary string (-Wrestrict, its bug 105329).
      out.append(" ").append(std::to_string(c + 1)).append("-").append(std::to_string(end + 1));
      out.append("=").append(mask);
    }
    c = end + 1;
  }
  return out;
}

// The screen's rows under their own bit, each with its attribute runs;
// hidden cells stay blank.
void log_rows() {
  if (!wm_dbg_on(kLogScreen)) return;
  for (size_t r = 0; r < g_scr.cells.size(); ++r) {
    std::string s;
    for (const Cell& c : g_scr.cells[r]) s += (c.mask & kHiddenBits) ? ' ' : c.ch;
    wm_dbg_log(kLogScreen, "fe row " + std::to_string(r + 1) + " |" + s + "|" + mask_runs(g_scr.cells[r]));
  }
}

// What a person sees of a show, into the view lines of the call log: the
// work area's rows down to the last that holds anything, then the message
// line when it holds a message; hidden cells stay blank.
void log_view() {
  if (!wm_log_view_wanted()) return;
  const int32_t work = std::max<int32_t>(rows() - 3, 0);
  auto row_text = [](size_t r) {
    std::string s;
    for (const Cell& c : g_scr.cells[r]) s += (c.mask & kHiddenBits) ? ' ' : c.ch;
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  };
  int32_t last = work;
  while (last > 0 && row_text(size_t(last - 1)).empty()) --last;
  const Tsrf* shown = xwm().last_phys;
  wm_log_view("screen (show of surface " + std::to_string(shown != nullptr ? shown->handle : 0) + "):");
  for (int32_t r = 0; r < last; ++r) wm_log_view("| " + row_text(size_t(r)));
  if (rows() >= 2) {
    const std::string msg = row_text(size_t(rows() - 2));
    const size_t from = msg.find_first_not_of(' ');
    if (from != std::string::npos) wm_log_view("message: " + msg.substr(from));
  }
}

}  // namespace

int scr_show(ShowRequest* req) {
  const bool logged = wm_dbg_on(kLogFrontEnd);
  std::string line;
  if (logged)
    line = "show mode=" + std::to_string(req->mode) + " cur=" + pos_text(req->cur_row, req->cur_col) +
           " timeout=" + std::to_string(req->timeout) + " key=" + std::to_string(req->key) +
           " keymap=" + std::to_string(req->keymap) + " boxes=" + std::to_string(req->box_count) +
           " widgets=" + std::to_string(req->wdgt_count) + " menus=" + (req->menus != 0 ? "1" : "0");
  log_rows();
  log_view();
  int result = 1;
  if (req->mode & 0x40) g_scr.saved = g_scr.cells;
  if (req->mode == ' ') result = g_scr.saved == g_scr.cells ? 1 : 0;
  if (!(req->mode & 0x08)) {
    req->result_type = 1;
    if (logged) log(line + " -> key=" + std::to_string(req->key) + " type=1 result=" + std::to_string(result));
    return result;
  }
  WmShowReply reply;
  if (!wm_front_reply(&reply)) {
    // The operator is gone: a link lost for good, which no reconnection
    // brings back.
    g_scr.relink = 0;
    req->key = 355;
    req->result_type = 1;
    log(line + " no reply -> key=355");
    return 1;
  }
  const Target t = target(*req, reply.region);
  for (const WmTyped& v : reply.typed) line += type_value(t, v);
  if (!reply.slctkeys.empty()) {
    req->result_block = result_block_new(reply.slctkeys);
    line += " slct=" + std::to_string(reply.slctkeys.size() / kWmSlctKeyLen - 1);
  }
  if (reply.occurrence != 0) line += " occ=" + std::to_string(reply.occurrence);
  if (!reply.keys.empty()) line += " keys=" + std::to_string(reply.keys.size());
  if (reply.scroll[0] != 0 || reply.scroll[1] != 0)
    line += " scroll=" + std::to_string(reply.scroll[0]) + "," + std::to_string(reply.scroll[1]);
  // A cursor that cannot be placed leaves the show's own; the log says so,
  // for the script's author.
  auto refused = [&](const char* which, Pos p, const std::string& why) {
    log("reply " + std::string(which) + " " + pos_text(p.row, p.col) +
        (reply.region != 0 ? " of region " + std::to_string(reply.region) : "") + " refused: " + why);
  };
  Pos cur;
  if (reply.row != 0 || reply.col != 0) {
    const std::string why = cursor_refused(t, reply.region, {reply.row, reply.col}, &cur);
    if (why.empty()) {
      req->cur_row = cur.row;
      req->cur_col = cur.col;
    } else {
      refused("cursor", {reply.row, reply.col}, why);
    }
  }
  if (reply.key2 != 0) {
    req->key2 = reply.key2;
    const std::string why = reply.row2 == 0 && reply.col2 == 0 ? "no cursor given"
                                                               : cursor_refused(t, reply.region, {reply.row2, reply.col2}, &cur);
    if (why.empty()) {
      req->cur2_row = cur.row;
      req->cur2_col = cur.col;
    } else if (reply.row2 != 0 || reply.col2 != 0) {
      refused("second cursor", {reply.row2, reply.col2}, why);
    }
  }
  req->result_type = 1;
  if (reply.lost >= 0) {
    g_scr.relink = reply.lost;
    req->key = 355;
    line += std::string(" lost reconnect=") + (reply.lost ? "ok" : "fails");
  } else if (reply.expired) {
    line += " expired";  // the request holds the time-out key
  } else {
    req->key = reply.has_option ? reply.option : reply.key;
  }
  if (reply.tick) req->result_type = 0x02;
  if (reply.type != 0) req->result_type = reply.type;
  if (logged)
    log(line + " -> key=" + std::to_string(req->key) + " type=" + std::to_string(req->result_type) +
        " cur=" + pos_text(req->cur_row, req->cur_col) +
        (req->key2 != 0 ? " key2=" + std::to_string(req->key2) + " cur2=" + pos_text(req->cur2_row, req->cur2_col)
                        : ""));
  return 1;
}

int scr_reconnect() {
  const int ok = g_scr.relink;
  g_scr.relink = 0;
  log(std::string("reconnect -> ") + (ok ? "1" : "0"));
  return ok;
}

void scr_suspend() {
  g_scr.suspended = true;
  log("suspend");
}
void scr_resume() {
  g_scr.suspended = false;
  log("resume");
}
void scr_finish() {
  g_scr.finished = true;
  log("finish");
}

int scr_write_to_clipboard(const char* text, size_t len) {
  g_scr.clipboard.assign(text, len);
  log("clipboard write len=" + std::to_string(len));
  return 1;
}

// As the terminal's clipboard: *len the whole text's length, so that a
// caller sees a text cut to its buffer; 1 only when the whole text fitted.
int scr_read_from_clipboard(char* buf, size_t size, size_t* len) {
  const size_t n = std::min(size, g_scr.clipboard.size());
  if (n != 0) std::memcpy(buf, g_scr.clipboard.data(), n);
  *len = g_scr.clipboard.size();
  log("clipboard read len=" + std::to_string(*len));
  return !g_scr.clipboard.empty() && g_scr.clipboard.size() <= size ? 1 : 0;
}

}  // namespace wm
