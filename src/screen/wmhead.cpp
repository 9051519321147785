// The headless window manager: surfaces, windows, regions and items kept in
// tables, no terminal. What it keeps:
// - A surface holds its attached windows in attach order (the last on top);
//   a window is attached to at most one surface, or detached.
// - A window's regions are numbered from 1 in list order; the selected
//   number names the region the next operation works on, the current number
//   the region it last worked on. Every region write or delete lays the
//   regions out again from the first, so each region's cell, the placed
//   count, the free lines and the full state always follow from the list.
// - Surfaces and windows belong to the scope level they were created at;
//   the end of a level (wm_clr_scope) ends them, newest first. Handles count
//   up from 1 and are never reused, so a stale handle names nothing.
// - Every call appends one line to the front end's call log
//   (screen_testseam.h lists the lines); a show that waits takes the
//   operator's reply from the front end and fails when there is none.
#include "screen/wmhead.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "filemgr/fmfi.h"
#include "filemgr/fmrec.h"
#include "foundation/cnv.h"
#include "foundation/coding.h"
#include "foundation/com.h"
#include "foundation/cvtext.h"
#include "foundation/fmstatus.h"
#include "session/la.h"
#include "foundation/os.h"
#include "foundation/scope.h"
#include "screen/screen.h"
#include "screen/wm1.h"
#include "screen/wm2_reg.h"
#include "screen/wm2_wnd.h"

namespace {

constexpr uint32_t kStatusBadPosition = 103300;
constexpr uint32_t kStatusItemBegin = 101880;
constexpr uint32_t kStatusItemEnd = 101900;
constexpr uint32_t kStatusChrItem = 100010;
constexpr uint32_t kStatusChrBegin = 100020;
constexpr uint32_t kStatusChrEnd = 100030;
constexpr size_t kWidgetSize = 724;

struct Model {
  std::map<uint32_t, WmHeadSurface> surfaces;
  std::map<uint32_t, WmHeadWindow> windows;
  uint32_t next_srf = 0;
  uint32_t next_wnd = 0;
};

Model& model() {
  static Model m;
  return m;
}

// The window manager's surfaces and windows as they stand.
WmModelView model_view() {
  WmModelView out;
  for (auto* s = static_cast<wm::Tsrf*>(wm::list_first(&wm::xwm().surfaces)); s != nullptr;
       s = static_cast<wm::Tsrf*>(wm::list_next(&s->link)))
    out.surfaces.push_back({s->handle, s->rows, s->cols, s->scope});
  for (auto* w = static_cast<wm::Twnd*>(wm::list_first(&wm::xwm().windows)); w != nullptr;
       w = static_cast<wm::Twnd*>(wm::list_next(&w->link))) {
    WmModelWindow v;
    v.handle = w->handle;
    v.srf = w->srf != nullptr ? w->srf->handle : 0;
    v.row = w->begin.row;
    v.col = w->begin.col;
    v.rows = w->size.row;
    v.cols = w->size.col;
    v.scope = w->scope;
    for (auto* g = static_cast<wm::Treg*>(wm::list_first(&w->regions)); g != nullptr;
         g = static_cast<wm::Treg*>(wm::list_next(&g->link)))
      v.regions.push_back(g->text);
    out.windows.push_back(std::move(v));
  }
  return out;
}

std::function<void(const WmModelView&)>& show_watcher() {
  static std::function<void(const WmModelView&)> w;
  return w;
}

// Hands the watcher, if any, the model as a show found it.
void watch_show() {
  if (show_watcher()) show_watcher()(model_view());
}

WmHeadWindow* find_window(uint32_t wnd) {
  auto it = model().windows.find(wnd);
  return it == model().windows.end() ? nullptr : &it->second;
}

WmHeadSurface* find_surface(uint32_t srf) {
  auto it = model().surfaces.find(srf);
  return it == model().surfaces.end() ? nullptr : &it->second;
}

std::string num(int64_t v) { return std::to_string(v); }

// "name k=v ... -> result": the form of every line of the calls that the
// earlier stand-in did not record.
int logged(std::string line, int result) {
  wm_log(line + " -> " + num(result));
  return result;
}

// A window the caller names, or an internal fault with `text`.
WmHeadWindow* window_or_fault(uint32_t wnd, const char* text) {
  WmHeadWindow* w = find_window(wnd);
  if (w == nullptr) os_fault("WM1", __LINE__, "%s", text);
  return w;
}

// ---------------------------------------------------------------- layout

// The rows a new first region shows.
uint16_t first_vis(const WmHeadWindow& w, const WmHeadRegion& r) {
  return w.scroll >= 3 ? r.rows : w.reg_rows;
}

void set_cell(WmHeadRegion& r, int across, int row, int vis) {
  r.across = uint16_t(across);
  r.row = uint16_t(row);
  r.vis = uint16_t(vis);
}

// Places `next` after `prev` by the window's scroll type (no cell when it
// does not fit).
void place_after(const WmHeadWindow& w, const WmHeadRegion& prev, WmHeadRegion& next) {
  set_cell(next, 0, 0, 0);
  if (prev.across == 0) return;
  bool next_column = prev.across < w.across;
  switch (w.scroll) {
    case 0:
    case 1:  // cells filled column by column
      if (prev.row + w.reg_rows <= w.limit_rows) {
        set_cell(next, prev.across, prev.row + w.reg_rows, w.reg_rows);
      } else if (next_column) {
        set_cell(next, prev.across + 1, 1, w.reg_rows);
      }
      break;
    case 2:  // cells filled row by row
      if (next_column) {
        set_cell(next, prev.across + 1, prev.row, w.reg_rows);
      } else if (prev.row + w.reg_rows <= w.limit_rows) {
        set_cell(next, 1, prev.row + w.reg_rows, w.reg_rows);
      }
      break;
    case 3:  // stacked; the next column when the region does not fit
      if (prev.row + prev.rows - 1 + next.rows <= w.rows) {
        set_cell(next, prev.across, prev.row + prev.rows, next.rows);
      } else if (next_column) {
        set_cell(next, prev.across + 1, 1, next.rows);
      }
      break;
    default:  // 4: stacked; a region that does not fit snakes on at the top of the next column
      if (prev.row + prev.rows - 1 <= w.rows) {
        set_cell(next, prev.across, prev.row + prev.vis, next.rows);
      } else if (next_column) {
        set_cell(next, prev.across + 1, prev.row + prev.rows - w.rows, next.rows);
      } else {
        return;
      }
      if (next.across == w.across && next.row + next.rows - 1 > w.rows) next.vis = uint16_t(w.rows - next.row + 1);
      break;
  }
}

// Lays the regions out from the first and works out the placed count, the
// free lines and the full state from the last placed region.
void layout(WmHeadWindow& w) {
  w.placed = 0;
  w.modified = true;
  if (w.regions.empty()) {
    w.free_lines = uint16_t(w.across * w.rows);
    w.last_status = 0;
    return;
  }
  WmHeadRegion& first = w.regions.front();
  set_cell(first, 1, 1, first_vis(w, first));
  size_t last = 0;
  for (size_t i = 0; i < w.regions.size(); ++i) {
    if (i > 0) place_after(w, w.regions[i - 1], w.regions[i]);
    if (w.regions[i].across != 0) {
      ++w.placed;
      last = i;
    }
  }
  const WmHeadRegion& l = w.regions[last];
  if (w.scroll >= 3) {
    // The rows below the last placed region in its column, and the
    // columns after it: a region at row r showing v rows ends at row
    // r + v - 1.
    int free = (w.across - l.across + 1) * w.rows - (l.row + l.vis - 1);
    w.free_lines = uint16_t(std::max(free, 0));
  } else {
    w.free_lines = uint16_t((w.across - l.across + 1) * w.limit_rows - l.row - w.reg_rows + 1);
  }
  if (w.free_lines != 0) {
    w.last_status = 0;
  } else if (w.scroll <= 2) {
    size_t cells = size_t(w.down) * w.across;
    w.last_status = w.regions.size() == cells ? 1 : w.regions.size() == cells + 1 ? 2 : 3;
  } else {
    size_t hidden = size_t(l.rows - l.vis);
    for (size_t i = last + 1; i < w.regions.size(); ++i) hidden += w.regions[i].rows;
    w.last_status = hidden >= 2u * w.reg_rows ? 3 : hidden < w.reg_rows ? 1 : 2;
  }
}

// Makes the selected region current; 0 with status 200780 (an internal
// fault) when it does not exist.
WmHeadRegion* current_region(WmHeadWindow& w, const char* module_line) {
  if (w.selected != 0 && w.selected <= w.regions.size()) {
    w.current = w.selected;
    return &w.regions[w.selected - 1];
  }
  w.status = kWmNoRegion;
  os_fault("WM1", __LINE__, "SET_CUR_REG() - bad reg no. (%d:%d:%s)", int(w.selected), int(w.regions.size()),
           module_line);
  return nullptr;
}

// Sets the attribute bits of the change mask (and a non-zero colour) over
// rows r1..r2, columns c1..c2 of a region (inclusive, inside it).
void paint(WmHeadRegion& r, int32_t r1, int32_t c1, int32_t r2, int32_t c2, uint32_t bits, uint32_t change,
           uint8_t colour) {
  for (int32_t row = r1; row <= r2; ++row) {
    for (int32_t col = c1; col <= c2; ++col) {
      size_t at = size_t(row - 1) * r.cols + size_t(col - 1);
      r.attr[at] = (r.attr[at] & ~change) | (bits & change);
      if (colour != 0) r.colour[at] = colour;
    }
  }
}

// The extent of an item in its region, or the status that refuses it.
uint32_t item_extent(const WmHeadRegion& r, const WmItem& item, int32_t* r2, int32_t* c2) {
  int32_t row = item.pos_a, col = item.pos_b;
  if (row < 1 || col < 1 || row > r.rows || col > r.cols) return kStatusItemBegin;
  *r2 = row + std::max<int32_t>(item.rows, 1) - 1;
  *c2 = col + std::max<int32_t>(item.disp_len, 1) - 1;
  if (*r2 > r.rows || *c2 > r.cols) return kStatusItemEnd;
  return 0;
}

// The item of a region at the caller's item's begin, with its extent; null
// with the window's status 200730 when there is none.
WmHeadItem* stored_item(WmHeadWindow& w, WmHeadRegion& r, const WmItem& item, int32_t* r2, int32_t* c2) {
  w.status = 0;
  auto it = r.items.find({item.pos_a, item.pos_b});
  if (it == r.items.end()) {
    w.status = kWmNoItem;
    return nullptr;
  }
  item_extent(r, it->second.def, r2, c2);
  return &it->second;
}

std::string item_line(const char* name, uint32_t wnd, const WmItem* item) {
  return std::string(name) + " wnd=" + num(wnd) + " row=" + num(item ? item->pos_a : 0) +
         " col=" + num(item ? item->pos_b : 0) + (item != nullptr && item->visible == 0 ? " hidden" : "");
}

// Blanks the text of an item's cells (rows r1..r2 from column c1 to c2).
void blank_cells(WmHeadRegion& r, int32_t r1, int32_t c1, int32_t r2, int32_t c2) {
  for (int32_t row = r1; row <= r2; ++row)
    r.text.replace(size_t(row - 1) * r.cols + size_t(c1 - 1), size_t(c2 - c1 + 1), size_t(c2 - c1 + 1), ' ');
}

void free_window(uint32_t wnd) {
  Model& m = model();
  auto it = m.windows.find(wnd);
  if (it == m.windows.end()) return;
  if (WmHeadSurface* s = find_surface(it->second.srf)) std::erase(s->windows, wnd);
  m.windows.erase(it);
}

void destroy_surface(uint32_t srf) {
  WmHeadSurface* s = find_surface(srf);
  if (s == nullptr) return;
  std::vector<uint32_t> attached = s->windows;
  for (uint32_t wnd : attached) free_window(wnd);
  if (com->com_cur_srf == srf) com->com_cur_srf = 0;
  model().surfaces.erase(srf);
}

// Attaches a window at a position on a surface (the rules of wm_reattach).
int place_window(WmHeadWindow& w, WmHeadSurface& s, int32_t row, int32_t col) {
  if (WmHeadSurface* old = find_surface(w.srf)) {
    std::erase(old->windows, w.id);
    old->modified = true;
  }
  w.srf = 0;
  int32_t act_rows = int32_t(com->com_act_rows) - 3;
  int32_t act_cols = int32_t(com->com_act_cols);
  if (row < 1) {
    if (w.rows > s.rows || w.rows > act_rows) {
      row = 1;
    } else if (row < 0) {
      row = s.rows + row;
    } else {
      row = (s.rows <= act_rows ? s.rows : act_rows) / 2 - w.rows / 2 + 1;
    }
  }
  if (col < 1) {
    if (w.cols > s.cols || w.cols > act_cols) {
      col = 1;
    } else if (col < 0) {
      col = s.cols + col;
    } else {
      col = std::min<int32_t>(s.cols, act_cols) / 2 - w.cols / 2 + 1;
    }
  }
  if (row < 1 || col < 1) {
    w.status = kStatusBadPosition;
    return 0;
  }
  w.row = int16_t(row);
  w.col = int16_t(col);
  w.srf = s.id;
  w.modified = true;
  s.modified = true;
  s.windows.push_back(w.id);
  return 1;
}

}  // namespace

// ---------------------------------------------------------------- the model for tests

const WmHeadWindow* wmhead_window(uint32_t wnd) { return find_window(wnd); }
const WmHeadSurface* wmhead_surface(uint32_t srf) { return find_surface(srf); }
size_t wmhead_window_count() { return model().windows.size(); }
size_t wmhead_surface_count() { return model().surfaces.size(); }
void wmhead_reset() {
  model() = Model{};
  show_watcher() = nullptr;
}
WmModelView wmhead_model() { return model_view(); }
void wmhead_watch_shows(std::function<void(const WmModelView&)> watcher) { show_watcher() = std::move(watcher); }

// ---------------------------------------------------------------- surfaces and windows

int wm_create_srf(WmSrfDef* def, uint32_t level) {
  if (def == nullptr) {
    os_fault("WM1", __LINE__, "wm_create_srf - bad srf");
    return 0;
  }
  wm_log("wm_create_srf " + num(def->rows) + " " + num(def->cols) + " " + num(level));
  WmHeadSurface s;
  s.id = ++model().next_srf;
  s.rows = def->rows != 0 ? def->rows : int16_t(com->com_scr_rows - 3);
  s.cols = def->cols != 0 ? def->cols : int16_t(com->com_scr_cols);
  s.level = level;
  s.modified = true;
  def->srf = s.id;
  model().surfaces.emplace(s.id, s);
  return 1;
}

int wm_destroy_srf(uint32_t srf) {
  wm_log("wm_destroy_srf " + num(srf));
  if (find_surface(srf) == nullptr) {
    os_fault("WM1", __LINE__, "wm_destroy_srf - bad srf");
    return 0;
  }
  destroy_surface(srf);
  return 1;
}

int wm_attach(WmWndDef* def, uint32_t surface, uint32_t level) {
  if (def == nullptr) {
    os_fault("WM1", __LINE__, "wm_attach() - bad wnd");
    return 0;
  }
  wm_log("wm_attach " + num(def->row) + " " + num(def->col) + " " + num(def->rows) + " " + num(def->cols) + " " +
         num(surface) + " " + num(level));
  if (def->rows < 1 || def->cols < 1) {
    os_fault("WM1", __LINE__, "wm_attach() - invalid window size");
    return 0;
  }
  WmHeadSurface* s = nullptr;
  if (surface != 0 && (s = find_surface(surface)) == nullptr) {
    os_fault("WM1", __LINE__, "wm_attach() - bad srf");
    return 0;
  }
  WmHeadWindow w;
  w.rows = def->rows;
  w.cols = def->cols;
  w.reg_rows = uint16_t(def->vrows > 0 ? def->vrows : def->rows);
  w.reg_cols = uint16_t(def->vcols > 0 ? def->vcols : def->cols);
  w.scroll = def->scroll;
  w.opt = def->opt;
  w.word = def->word;
  w.level = level;
  if (w.scroll > 4) {
    os_fault("WM1", __LINE__, "get_rel_pos() - bad scroll type");
    return 0;
  }
  if (w.scroll != 0) {
    w.down = uint16_t(w.rows / w.reg_rows);
    w.across = uint16_t(w.cols / w.reg_cols);
    if (w.down == 0 || w.across == 0) {
      os_fault("WM1", __LINE__, "wm_attach() - invalid region size");
      return 0;
    }
    w.reg_rows = uint16_t(w.rows / w.down);
    w.reg_cols = uint16_t(w.cols / w.across);
  } else {
    w.reg_rows = uint16_t(w.rows);
    w.reg_cols = uint16_t(w.cols);
  }
  w.limit_rows = uint16_t(w.down * w.reg_rows);
  w.limit_cols = uint16_t(w.across * w.reg_cols);
  w.free_lines = uint16_t(w.across * w.rows);
  w.id = model().next_wnd + 1;
  if (s != nullptr && !place_window(w, *s, def->row, def->col)) {
    def->word = int32_t(kStatusBadPosition);
    return 0;
  }
  model().next_wnd = w.id;
  def->wnd = w.id;
  model().windows.emplace(w.id, std::move(w));
  return 1;
}

int wm_reattach(uint32_t wnd, uint32_t surface, int16_t row, int16_t col) {
  std::string line = "wm_reattach wnd=" + num(wnd) + " srf=" + num(surface) + " row=" + num(row) + " col=" + num(col);
  WmHeadWindow* w = window_or_fault(wnd, "wm_reattach  - bad  reg");
  WmHeadSurface* s = find_surface(surface);
  if (w != nullptr && s == nullptr) os_fault("WM1", __LINE__, "wm_reattach  - bad  srf");
  if (w == nullptr || s == nullptr) return logged(line, 0);
  return logged(line, place_window(*w, *s, row, col));
}

int wm_detach(uint32_t wnd, int free_it) {
  wm_log("wm_detach " + num(wnd) + " " + num(free_it));
  WmHeadWindow* w = window_or_fault(wnd, "wm_detach() - bad reg");
  if (w == nullptr) return 0;
  if (WmHeadSurface* s = find_surface(w->srf)) {
    std::erase(s->windows, wnd);
    s->modified = true;
  }
  w->srf = 0;
  if (free_it == 1) free_window(wnd);
  return 1;
}

int wm_actv(uint32_t wnd) {
  std::string line = "wm_actv wnd=" + num(wnd);
  WmHeadWindow* w = window_or_fault(wnd, "wm_actv  - bad  reg");
  if (w == nullptr) return logged(line, 0);
  if (w->inactive) w->modified = true;
  w->inactive = false;
  return logged(line, 1);
}

int wm_deactv(uint32_t wnd) {
  std::string line = "wm_deactv wnd=" + num(wnd);
  WmHeadWindow* w = window_or_fault(wnd, "wm_deactv  - bad  reg");
  if (w == nullptr) return logged(line, 0);
  if (!w->inactive) w->modified = true;
  w->inactive = true;
  return logged(line, 1);
}

void wm_clr_scope(uint32_t level) {
  wm_log("wm_clr_scope " + num(level));
  Model& m = model();
  std::vector<uint32_t> ending;
  for (auto it = m.windows.rbegin(); it != m.windows.rend(); ++it) {
    if (it->second.level >= level) ending.push_back(it->first);
  }
  for (uint32_t wnd : ending) free_window(wnd);
  ending.clear();
  for (auto it = m.surfaces.rbegin(); it != m.surfaces.rend(); ++it) {
    if (it->second.level >= level) ending.push_back(it->first);
  }
  for (uint32_t srf : ending) destroy_surface(srf);
  wm::wm_clr_scope(level);
}

// ---------------------------------------------------------------- regions

int wm_sel_reg(uint32_t wnd, uint16_t reg) {
  std::string line = "wm_sel_reg wnd=" + num(wnd) + " reg=" + num(reg);
  WmHeadWindow* w = window_or_fault(wnd, "wm_sel_reg - bad reg");
  if (w == nullptr) return logged(line, 0);
  w->selected = reg;
  return logged(line, 1);
}

int wm_reg_state(uint32_t wnd, WmRegState* out) {
  const WmHeadWindow* w = find_window(wnd);
  if (w == nullptr || out == nullptr) return 0;
  out->line_count = w->scroll <= 2 ? uint16_t(w->down * w->across) : uint16_t(w->across * (w->rows / w->reg_rows));
  out->lines_in_use = w->placed;
  out->cur_line = w->current;
  out->rec_height = w->reg_rows;
  out->full = w->last_status;
  out->regions = uint16_t(w->regions.size());
  out->selected = w->selected;
  out->free_lines = w->free_lines;
  out->rows = w->rows;
  out->cols = w->cols;
  out->status = w->status;
  return 1;
}

namespace {

int write_reg(uint32_t wnd, const char* text) {
  WmHeadWindow* w = window_or_fault(wnd, "wm_write_reg() - bad reg");
  if (w == nullptr) return 0;
  if (w->scroll == 0) {
    w->regions.clear();
    w->selected = w->current = 0;
  }
  WmHeadRegion r;
  r.rows = w->reg_rows;
  r.cols = w->reg_cols;
  size_t size = size_t(r.rows) * r.cols;
  r.text.assign(size, ' ');
  if (text != nullptr) {
    size_t len = strnlen(text, size);
    r.text.replace(0, len, text, len);
  }
  r.attr.assign(size, 0);
  r.colour.assign(size, 0);
  size_t count = w->regions.size();
  if (count != 0 && w->selected != 0) {
    if (w->selected < count) {
      w->regions.insert(w->regions.begin() + w->selected, std::move(r));
      ++w->selected;
    } else {
      w->regions.push_back(std::move(r));
      w->selected = uint16_t(w->regions.size());
    }
  } else {
    w->regions.insert(w->regions.begin(), std::move(r));
    w->selected = 1;
  }
  w->current = w->selected;
  w->status = 0;
  layout(*w);
  return 1;
}

// Updates the selected region from files the headless manager does not
// read: the region becomes current.
int upd_reg(uint32_t wnd) {
  WmHeadWindow* w = window_or_fault(wnd, "wm_upd_reg() - bad reg");
  if (w == nullptr || current_region(*w, "wm_upd_reg") == nullptr) return 0;
  w->status = 0;
  w->modified = true;
  return 1;
}

std::string files(const char* name, uint32_t wnd, ARB* items, ARB* chrs) {
  return std::string(name) + " wnd=" + num(wnd) + " items=" + num(items != nullptr) + " chrs=" + num(chrs != nullptr);
}

// ---------------------------------------------------------------- table widgets

constexpr size_t kWidgetTable = 112;  // u32 handle of the table text (0 none, all ones not loaded)
constexpr size_t kWidgetType = 520;   // u8 widget type
constexpr uint8_t kTypeTable = 'Z';
constexpr uint32_t kTableNotLoaded = 0xFFFFFFFFu;

WmTableTextFn g_table_text = nullptr;  // wm_on_table_text

// A text for one log line: control bytes and the backslash as "\xNN".
std::string escaped(const char* text) {
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    auto c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7F || c == '\\') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", unsigned(c));
      out += hex;
    } else {
      out += char(c);
    }
  }
  return out;
}

// One line per table widget of the file, in the file's order: its place
// and the text it carries ("not loaded", or "none" when its handle names
// no text). The handle's record area, lengths, key and mode are put back.
void log_tables(uint32_t wnd, ARB* widgets) {
  FmArbKeep keep(widgets);
  uint8_t w[kWidgetSize];
  auto next = [&](uint32_t how) {
    widgets->arb_rec = w;
    widgets->arb_rlen = widgets->arb_cur_len = uint16_t(kWidgetSize);
    widgets->arb_mod = how;
    return how == ARB_FIRST ? fm_start(widgets) : fm_rdnxt(widgets);
  };
  widgets->arb_key_no = 0xFF;
  for (int ok = next(ARB_FIRST) && next(0); ok; ok = next(0)) {
    if (w[kWidgetType] != kTypeTable) continue;
    uint32_t handle = get_le32(w + kWidgetTable);
    const char* text = handle == 0 || handle == kTableNotLoaded || g_table_text == nullptr ? nullptr : g_table_text(handle);
    std::string line = "wm_table wnd=" + num(wnd) + " row=" + num(int32_t(get_le32(w + 4))) +
                       " col=" + num(int32_t(get_le32(w + 8)));
    if (handle == kTableNotLoaded) line += " not loaded";
    else if (text == nullptr) line += " none";
    else line += " text=" + escaped(text);
    wm_log(line);
  }
}

}  // namespace

int wm_write_reg(uint32_t wnd, const char* text, ARB*, ARB*) {
  wm_log("wm_write_reg " + num(wnd) + " " + (text ? text : ""));
  return write_reg(wnd, text);
}

int wm_write_reg_ex(uint32_t wnd, const char* text, ARB* items, ARB* chrs, ARB* widgets) {
  int ok = write_reg(wnd, text);
  const WmHeadWindow* w = find_window(wnd);
  logged(files("wm_write_reg_ex", wnd, items, chrs) + " widgets=" + num(widgets != nullptr) +
             " reg=" + num(w ? w->current : 0) + " text=" + (text ? text : ""),
         ok);
  if (ok && widgets != nullptr) log_tables(wnd, widgets);
  return ok;
}

int wm_upd_reg(uint32_t wnd, ARB* items, ARB* chrs) {
  return logged(files("wm_upd_reg", wnd, items, chrs), upd_reg(wnd));
}

int wm_upd_reg_ex(uint32_t wnd, ARB* items, ARB* chrs, ARB* widgets) {
  int ok = logged(files("wm_upd_reg_ex", wnd, items, chrs) + " widgets=" + num(widgets != nullptr), upd_reg(wnd));
  if (ok && widgets != nullptr) log_tables(wnd, widgets);
  return ok;
}

void wm_on_table_text(WmTableTextFn reader) { g_table_text = reader; }

int wm_upd_reg_wdgt(uint32_t wnd, const uint8_t* widget) {
  std::string line = "wm_upd_reg_wdgt wnd=" + num(wnd) + " widget=" + num(widget != nullptr);
  WmHeadWindow* w = window_or_fault(wnd, "wm_upd_reg_wdgt - bad reg");
  if (w == nullptr) return logged(line, 0);
  if (widget != nullptr) {
    w->widget.assign(widget, widget + kWidgetSize);
  } else {
    w->widget.clear();
  }
  return logged(line, 1);
}

int wm_get_reg_wdgt(uint32_t wnd, uint8_t* out) {
  std::string line = "wm_get_reg_wdgt wnd=" + num(wnd);
  WmHeadWindow* w = window_or_fault(wnd, "wm_get_reg_wdgt - bad reg");
  if (w == nullptr || w->widget.empty()) return logged(line, 0);
  std::memcpy(out, w->widget.data(), kWidgetSize);
  return logged(line, 1);
}

int wm_del_reg(uint32_t wnd, uint16_t last) {
  std::string line = "wm_del_reg wnd=" + num(wnd) + " last=" + num(last);
  WmHeadWindow* w = window_or_fault(wnd, "wm_del_reg - bad reg");
  if (w == nullptr) return logged(line, 0);
  size_t count = w->regions.size();
  if (count == 0) return logged(line, 1);
  size_t from = w->selected == 0 ? 1 : std::min<size_t>(w->selected, count);
  size_t to = last == 0 ? count : std::min<size_t>(last, count);
  if (last != 0 && last < from) std::swap(from, to);
  w->regions.erase(w->regions.begin() + ptrdiff_t(from - 1), w->regions.begin() + ptrdiff_t(to));
  if (w->regions.empty()) {
    w->selected = w->current = 0;
  } else if (from == 1) {
    w->selected = w->current = 1;
  } else if (from <= w->regions.size()) {
    w->selected = w->current = uint16_t(from - 1);
  } else {
    w->selected = uint16_t(w->regions.size());
    w->current = 0;
  }
  w->status = 0;
  layout(*w);
  return logged(line, 1);
}

int wm_get_reg_row(PCB*, uint16_t reg) {
  std::string line = "wm_get_reg_row reg=" + num(reg);
  const WmHeadSurface* s = find_surface(com->com_cur_srf);
  if (s == nullptr || s->windows.empty()) return logged(line, 0);
  const WmHeadWindow* w = find_window(s->windows.back());
  if (w == nullptr || reg == 0 || reg > w->regions.size()) return logged(line, 0);
  return logged(line, w->regions[reg - 1].row);
}

// ---------------------------------------------------------------- items and characteristic runs

int wm_insert_itm(uint32_t wnd, const WmItem* item, uint32_t bits, int32_t change_mask, uint8_t colour) {
  std::string line = item_line("wm_insert_itm", wnd, item) + " bits=" + num(bits) + " mask=" + num(change_mask);
  WmHeadWindow* w = window_or_fault(wnd, "wm_insert_itm - bad reg");
  if (w == nullptr || item == nullptr) return logged(line, 0);
  WmHeadRegion* r = current_region(*w, "wm_insert_itm");
  if (r == nullptr) return logged(line, 0);
  w->status = 0;
  int32_t r2 = 0, c2 = 0;
  if (uint32_t st = item_extent(*r, *item, &r2, &c2)) {
    w->status = st;
    return logged(line, 0);
  }
  r->items[{item->pos_a, item->pos_b}] = WmHeadItem{*item, bits & uint32_t(change_mask)};
  paint(*r, item->pos_a, item->pos_b, r2, c2, bits, uint32_t(change_mask), colour);
  if (item->visible == 0) blank_cells(*r, item->pos_a, item->pos_b, r2, c2);
  w->modified = true;
  return logged(line, 1);
}

int wm_remove_itm(uint32_t wnd, const WmItem* item, uint32_t clear_bits, uint8_t colour) {
  std::string line = item_line("wm_remove_itm", wnd, item) + " clear=" + num(clear_bits);
  WmHeadWindow* w = window_or_fault(wnd, "wm_remove_itm - bad reg");
  if (w == nullptr || item == nullptr) return logged(line, 0);
  WmHeadRegion* r = current_region(*w, "wm_remove_itm");
  if (r == nullptr) return logged(line, 0);
  int32_t r2 = 0, c2 = 0;
  if (stored_item(*w, *r, *item, &r2, &c2) == nullptr) return logged(line, 0);
  paint(*r, item->pos_a, item->pos_b, r2, c2, 0, clear_bits, colour);
  blank_cells(*r, item->pos_a, item->pos_b, r2, c2);
  r->items.erase({item->pos_a, item->pos_b});
  w->modified = true;
  return logged(line, 1);
}

int wm_upd_itm(uint32_t wnd, const WmItem* item, uint32_t bits, int32_t change_mask, uint8_t colour) {
  std::string line = item_line("wm_upd_itm", wnd, item) + " bits=" + num(bits) + " mask=" + num(change_mask);
  WmHeadWindow* w = window_or_fault(wnd, "wm_upd_itm  - bad  reg");
  if (w == nullptr) return logged(line, 0);
  if (item == nullptr) {
    os_fault("WM2", __LINE__, "wm_upd_itm  - bad  itm");
    return logged(line, 0);
  }
  WmHeadRegion* r = current_region(*w, "wm_upd_itm");
  if (r == nullptr) return logged(line, 0);
  int32_t r2 = 0, c2 = 0;
  WmHeadItem* stored = stored_item(*w, *r, *item, &r2, &c2);
  if (stored == nullptr) return logged(line, 0);
  if (item->value != nullptr) {
    stored->def.value = item->value;
    stored->def.cnv = item->cnv;
  }
  if (change_mask != 0 || colour != 0) {
    paint(*r, item->pos_a, item->pos_b, r2, c2, bits, uint32_t(change_mask), colour);
    stored->bits = (stored->bits & ~uint32_t(change_mask)) | (bits & uint32_t(change_mask));
  }
  stored->def.visible = item->visible;
  if (item->visible == 0) blank_cells(*r, item->pos_a, item->pos_b, r2, c2);
  w->modified = true;
  if (item->upd_state != nullptr) {
    *item->upd_state = w->inactive || w->srf == 0 ? 3 : 2;
    line += " state=" + num(*item->upd_state);
  }
  return logged(line, 1);
}

int wm_upd_chr(uint32_t wnd, const WmChrRun* run, uint32_t change_mask) {
  std::string line = "wm_upd_chr wnd=" + num(wnd);
  if (run != nullptr) {
    line += " row=" + num(run->row) + " col=" + num(run->col) + " rows=" + num(run->rows) + " cols=" +
            num(run->cols) + " bits=" + num(run->mask) + " mask=" + num(change_mask);
  }
  WmHeadWindow* w = window_or_fault(wnd, "wm_upd_chr() - bad reg");
  if (w == nullptr) return logged(line, 0);
  if (run == nullptr) {
    os_fault("WM2", __LINE__, "wm_upd_chr() - bad chr");
    return logged(line, 0);
  }
  WmHeadRegion* r = current_region(*w, "wm_upd_chr");
  if (r == nullptr) return logged(line, 0);
  w->status = 0;
  if ((run->item_row != 0 || run->item_col != 0) && !r->items.contains({run->item_row, run->item_col})) {
    w->status = kStatusChrItem;
    return logged(line, 1);
  }
  int32_t r2 = run->row + std::max(run->rows, 1) - 1;
  int32_t c2 = run->col + std::max(run->cols, 1) - 1;
  if (run->row < 1 || run->col < 1 || run->row > r->rows || run->col > r->cols) {
    w->status = kStatusChrBegin;
  } else if (r2 > r->rows || c2 > r->cols) {
    w->status = kStatusChrEnd;
  } else {
    paint(*r, run->row, run->col, r2, c2, run->mask, change_mask, run->colour);
    w->modified = true;
  }
  return logged(line, w->status == 0 ? 1 : 0);
}

int wm_set_menus(uint32_t wnd, const std::vector<WmMenuEntry> (&menus)[kWmMenus]) {
  static const char* const kNames[kWmMenus] = {"own", "menu", "dir"};
  std::string line = "wm_set_menus wnd=" + num(wnd);
  for (int m = 0; m < kWmMenus; ++m) {
    line += std::string(" ") + kNames[m] + "=";
    for (size_t i = 0; i < menus[m].size(); ++i) {
      const WmMenuEntry& e = menus[m][i];
      if (i != 0) line += ',';
      line += num(e.ref) + ":" + num(e.level) + ":" + num(e.disabled);
    }
  }
  WmHeadWindow* w = window_or_fault(wnd, "wm_set_menus - bad reg");
  if (w == nullptr) return logged(line, 0);
  for (int m = 0; m < kWmMenus; ++m) w->menus[m] = menus[m];
  return logged(line, 1);
}

// ---------------------------------------------------------------- shows

namespace {

// A show that reads the operator's reply; the others only paint.
bool show_waits(const WmShowInfo& show) { return (show.mode & 0x09) != 0; }

std::string reply_text(const WmShowReply& r) {
  return "key=" + num(r.key) + " option=" + num(r.option) + " row=" + num(r.row) + " col=" + num(r.col) +
         " occ=" + num(r.occurrence) + " reg=" + num(r.region) + " scroll=" + num(r.scroll[0]) + "," +
         num(r.scroll[1]) + " keys=" + num(int64_t(r.keys.size())) +
         (r.slctkeys.empty() ? "" : " slct=" + num(int64_t(r.slctkeys.size() / kWmSlctKeyLen) - 1));
}

// Types a value into the item of the region that begins at its row and
// column, as the editing of that item leaves it: the field gets the value
// the text converts to (through the item's conversion block), the region
// the text over the item's first row. False, with the field as it was, when
// no item begins there, the item takes no typing or the text does not
// convert.
bool type_into(WmHeadRegion& r, const WmTyped& t) {
  auto found = r.items.find({t.row, t.col});
  if (found == r.items.end() || found->second.def.value == nullptr) return false;
  const WmItem& d = found->second.def;
  size_t len = d.cnv != nullptr ? get_le16(d.cnv + cnv_off::int_len) : d.len;
  std::string value(std::max<size_t>(len, 1), ' ');
  if (d.cnv != nullptr) {
    uint8_t cnv[kCnvSize];
    std::memcpy(cnv, d.cnv, kCnvSize);
    if (!cv_etoi_text(cnv, t.text, reinterpret_cast<uint8_t*>(value.data()))) return false;
  } else {
    value.replace(0, std::min(t.text.size(), len), t.text, 0, len);
  }
  std::memcpy(d.value, value.data(), len);
  int32_t r2 = 0, c2 = 0;
  if (item_extent(r, d, &r2, &c2) == 0) {
    size_t width = size_t(c2 - t.col + 1);
    std::string shown = t.text.substr(0, width);
    shown.resize(width, ' ');
    r.text.replace(size_t(t.row - 1) * r.cols + size_t(t.col - 1), width, shown);
  }
  return true;
}

// Types a value into the item of a window manager's region that begins at
// its row and column, as the editing of that item leaves it: the value the
// text converts to (through the item's conversion block) goes into the
// item's internal value, and the item is refreshed from it, so the region
// shows the value as the item's conversion displays it. False, with the
// value as it was, when no item begins there, the item addresses no value
// of its own or the text does not convert.
bool type_into_model(wm::Twnd* w, uint16_t region, const WmTyped& t) {
  wm::Treg* g = wm::find_treg(w, region);
  const uint32_t h = g != nullptr ? wm::wm_find_itm(w, g->handle, t.row, t.col) : 0;
  if (h == 0) return false;
  std::vector<uint8_t> rec = wm::wm_read_itm(h);
  // The conversion works on a copy of the item's block, into a copy of
  // the value: a text that does not convert leaves both as they were.
  uint8_t cnv[kCnvSize];
  std::memcpy(cnv, rec.data() + wm::item_off::cnv, kCnvSize);
  uint8_t* value = wm::item_value(cnv);
  const size_t len = get_le16(cnv + cnv_off::int_len);
  if (value == nullptr || len == 0) return false;
  std::vector<uint8_t> typed(value, value + len);
  if (!cv_etoi_text(cnv, t.text, typed.data())) return false;
  std::memcpy(value, typed.data(), len);
  rec[wm::item_off::cnv_flag] = 1;
  const uint16_t selected = w->sel_no;
  w->sel_no = region;
  const int ok = wm::wm_upd_itm(w, rec.data(), 0, 0, 0);
  w->sel_no = selected;
  return ok != 0;
}

// Types the reply's values into the items of the shown window's region (the
// reply's region, else the selected one) and names each in the log line:
// " value=ROW,COL,TEXT", or " value=ROW,COL refused" when it went nowhere.
// A window of the window manager takes them into its real items.
void type_values(uint32_t wnd, const WmShowReply& reply, std::string* line) {
  if (!reply.typed.empty() && find_window(wnd) == nullptr && wnd != 0 && wm::wnd_handles().valid(wnd)) {
    wm::Twnd* m = wm::wnd_handles().get(wnd);
    const uint16_t n = reply.region > 0 && reply.region <= m->reg_count ? uint16_t(reply.region) : m->sel_no != 0 ? m->sel_no : m->cur_no;
    for (const WmTyped& t : reply.typed) {
      *line += " value=" + num(t.row) + "," + num(t.col);
      *line += type_into_model(m, n, t) ? "," + t.text : " refused";
    }
    return;
  }
  WmHeadWindow* w = reply.typed.empty() ? nullptr : find_window(wnd);
  WmHeadRegion* r = nullptr;
  if (w != nullptr) {
    size_t n = reply.region > 0 && size_t(reply.region) <= w->regions.size() ? size_t(reply.region) : w->selected;
    if (n != 0 && n <= w->regions.size()) r = &w->regions[n - 1];
  }
  for (const WmTyped& t : reply.typed) {
    *line += " value=" + num(t.row) + "," + num(t.col);
    *line += r != nullptr && type_into(*r, t) ? "," + t.text : " refused";
  }
}

// The window manager's surfaces as a show paints them: each attached
// window's placed regions, the rows each one shows at its place on its
// surface, moved by the surface's origin. `put` takes a row and a column
// counted from 0.
template <class Put>
void paint_model(Put put) {
  for (auto* s = static_cast<wm::Tsrf*>(wm::list_first(&wm::xwm().surfaces)); s != nullptr;
       s = static_cast<wm::Tsrf*>(wm::list_next(&s->link))) {
    for (auto* w = static_cast<wm::Twnd*>(wm::list_first(&s->windows)); w != nullptr;
         w = static_cast<wm::Twnd*>(wm::list_next(&w->srf_link))) {
      // A changed window is laid out as the screen update lays it out.
      if ((w->mod & wm::kModChanged) && !(w->mod & wm::kModLayout)) wm::reset_wnd(w);
      for (auto* g = static_cast<wm::Treg*>(wm::list_first(&w->regions)); g != nullptr;
           g = static_cast<wm::Treg*>(wm::list_next(&g->link))) {
        if (g->across == 0) continue;
        for (const wm::RegPiece& p : wm::reg_pieces(w, g)) {
          const int32_t from = p.area.left - p.at.col, width = p.area.right - p.area.left + 1;
          if (from < 0 || width < 1 || from + width > g->size.col) continue;
          for (int32_t row = p.area.top; row <= p.area.bottom; ++row) {
            const int32_t line = row - p.at.row;
            if (line < 0 || line >= g->size.row) continue;
            put(int(row - 1 + s->origin.row), int(p.area.left - 1 + s->origin.col),
                g->text.substr(size_t(line) * size_t(g->size.col) + size_t(from), size_t(width)));
          }
        }
      }
    }
  }
}

// What a person would see of a show: the screen as the attached windows of
// every surface paint it (each placed region's visible rows at its
// window's place, with the values of its items as they are shown), one
// "| " line a row without trailing blanks, and the message line: the texts
// of the show's message lists (two handles, either 0).
void log_view(const WmShowInfo& show, const void* msgs) {
  const int rows = std::clamp<int>(int(com->com_scr_rows) - 3, 1, 1000);
  const int cols = std::clamp<int>(int(com->com_scr_cols), 1, 1000);
  std::vector<std::string> grid(size_t(rows), std::string(size_t(cols), ' '));
  auto put = [&](int y, int x, const std::string& text) {
    for (size_t j = 0; j < text.size(); ++j)
      if (y >= 0 && y < rows && x + int(j) >= 0 && x + int(j) < cols) grid[size_t(y)][size_t(x) + j] = text[j];
  };
  for (const auto& [srf, s] : model().surfaces) {
    for (uint32_t id : s.windows) {
      const WmHeadWindow* w = find_window(id);
      if (w == nullptr) continue;
      for (const WmHeadRegion& r : w->regions) {
        if (r.across == 0) continue;
        const int top = w->row - 1 + r.row - 1 + int(s.origin_row);
        const int left = w->col - 1 + (r.across - 1) * int(w->reg_cols) + int(s.origin_col);
        for (int i = 0; i < int(r.vis) && i < int(r.rows); ++i)
          put(top + i, left, r.text.substr(std::min(r.text.size(), size_t(i) * r.cols), r.cols));
        for (const auto& [at, item] : r.items) {
          const WmItem& d = item.def;
          if (d.value == nullptr || at.first < 1 || at.first > int(r.vis)) continue;
          std::string text;
          if (d.cnv != nullptr) {
            uint8_t cnv[kCnvSize];
            std::memcpy(cnv, d.cnv, kCnvSize);
            if (!cv_itoe_text(cnv, d.value, &text)) continue;
          } else {
            text.assign(reinterpret_cast<const char*>(d.value), d.len);
          }
          if (d.disp_len != 0 && text.size() > d.disp_len) text.resize(d.disp_len);
          put(top + at.first - 1, left + at.second - 1, text);
        }
      }
    }
  }
  paint_model(put);
  size_t last = grid.size();
  while (last > 0 && grid[last - 1].find_first_not_of(' ') == std::string::npos) --last;
  // A session with no surface has no screen to show.
  if (!model().surfaces.empty() || wm::xwm().surfaces.first != nullptr) wm_log_view("screen (show of surface " + num(show.srf) + "):");
  for (size_t y = 0; y < last; ++y) {
    std::string row = grid[y];
    row.erase(row.find_last_not_of(' ') + 1);
    wm_log_view("| " + row);
  }
  if (msgs == nullptr) return;
  const auto* lists = static_cast<const uint32_t*>(msgs);
  for (int k = 0; k < 2; ++k) {
    if (lists[k] == 0 || (k == 1 && lists[1] == lists[0])) continue;
    std::vector<uint8_t> rec(kLaListHead + 65536);
    for (size_t i = 0;; ++i) {
      size_t n = la_list_rec(lists[k], i, rec.data(), rec.size());
      if (n <= kLaListHead) break;
      std::string text(reinterpret_cast<const char*>(rec.data() + kLaListHead), n - kLaListHead);
      text.erase(text.find_last_not_of(' ') + 1);
      wm_log_view("message: " + text);
    }
  }
}

}  // namespace

int wm_show(WmShowInfo* show, const void* msgs) {
  if (show == nullptr) {
    os_fault("WM2", __LINE__, "wm_show - Bad show block");
    return 0;
  }
  log_view(*show, msgs);
  watch_show();
  std::string line = "wm_show " + num(show->mode);
  if (!show_waits(*show)) {
    wm_log(line);
    return 1;
  }
  WmShowReply reply;
  if (!wm_front_reply(&reply)) {
    wm_log(line + " no reply");
    return 0;
  }
  show->kind = 1;
  show->key = reply.key;
  wm_log(line + " key=" + num(reply.key));
  return 1;
}

int wm_show_new(WmShowInfo* show, const void* msgs, ARB*, ARB*, int, PCB*, WmShowReply* out) {
  if (show == nullptr) {
    os_fault("WM2", __LINE__, "wm_show - Bad show block");
    return 0;
  }
  log_view(*show, msgs);
  watch_show();
  std::string line = "wm_show_new mode=" + num(show->mode);
  WmShowReply reply;
  if (show_waits(*show)) {
    if (!wm_front_reply(&reply)) return logged(line + " no reply", 0);
    show->kind = 1;
    show->key = reply.key;
    line += " " + reply_text(reply);
    type_values(show->wnd, reply, &line);
  }
  if (out != nullptr) *out = std::move(reply);
  return logged(line, 1);
}

int wm_can_pan(const WmShowInfo* show, int direction) {
  std::string line = "wm_can_pan srf=" + num(show ? show->srf : 0) + " dir=" + num(direction);
  const WmHeadSurface* s = show ? find_surface(show->srf) : nullptr;
  if (s == nullptr) return logged(line, 0);
  int32_t vis_rows = int32_t(com->com_scr_rows) - 3, vis_cols = int32_t(com->com_scr_cols);
  bool can = false;
  switch (direction) {
    case 0: can = s->origin_row < 0; break;
    case 1: can = s->rows + s->origin_row > vis_rows; break;
    case 2: can = s->origin_col < 0; break;
    case 3: can = s->cols + s->origin_col > vis_cols; break;
    default: break;
  }
  return logged(line, can ? 1 : 0);
}
