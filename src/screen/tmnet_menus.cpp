// Menus, the box filter, widgets and boxes of a show (tmnet_menus.h). The
// message layouts: docs/formats/protocol-show.md.
#include "screen/internal/tmnet_menus.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "screen/internal/tmnet_msg.h"
#include "screen/internal/wdgtdef.h"
#include "screen/internal/wm1_front.h"

namespace {

using wm::Pos;

// The buffer starts as zeros, so a widget that yields no tokens gives an empty string;
// send_auto_menus relies on that to choose its default title.
std::string tokens_of(const uint8_t* widget, int kind, const TmnetShowEnv& env) {
  char buf[kTokCap] = {};
  tokenize_widget(buf, widget, kind, nullptr, 0, nullptr, env.tok);
  return buf;
}

// Bytes count as signed and the sum wraps at 32 bits: 'A' adds 65, while 0xE9 adds -23.
uint32_t signed_sum(const std::string& s) {
  uint32_t sum = 0;
  for (char c : s) sum += uint32_t(int32_t(int8_t(c)));
  return sum;
}

// Both corners belong to the rectangle; rows and columns count from 1.
struct Box {
  Pos tl, br;
};
Box box_rect(const wm::BoxEntry& b) { return {{b.top, b.left}, {b.bottom, b.right}}; }
Box clipped(const wm::BoxEntry& b, const TmnetShowEnv& env) {
  Box r = box_rect(b);
  clip_rect(&r.tl, &r.br, env.rows, env.cols);
  return r;
}
// Adds the ring around a box whose frame lies outside it: (2,3)-(5,9) becomes (1,2)-(6,10). The
// result may reach row or column 0, or one past the image.
void grow(Box* r) {
  --r->tl.row, --r->tl.col, ++r->br.row, ++r->br.col;
}
// The map has one spare cell on each side of the image, so indexes run from 0 to rows + 1 and from
// 0 to cols + 1.
bool in_map(const Box& r, const TmnetShowEnv& env) {
  return r.tl.row >= 0 && r.tl.col >= 0 && r.br.row <= env.rows + 1 && r.br.col <= env.cols + 1;
}
// Does no range check; callers go through in_map or limit their loops first. With 80 columns a map
// row is 82 cells wide, so row 1, column 0 is element 82.
uint16_t& cell(const TmnetShowEnv& env, int32_t row, int32_t col) {
  return env.layer[size_t(row) * size_t(env.cols + 2) + size_t(col)];
}
// True when some map cell of the rectangle holds `index`.
bool shows(const Box& r, uint16_t index, const TmnetShowEnv& env) {
  // The loops are limited to the map, so a rectangle that lies partly or wholly outside it can be
  // passed.
  for (int32_t row = std::max(r.tl.row, 0); row <= std::min(r.br.row, env.rows + 1); ++row)
    for (int32_t col = std::max(r.tl.col, 0); col <= std::min(r.br.col, env.cols + 1); ++col)
      if (cell(env, row, col) == index) return true;
  return false;
}
// The attribute word and the text of an image cell, from 1; 0 outside.
uint32_t attr_at(const TmnetShowEnv& env, int32_t row, int32_t col) {
  // With 80 columns, row 2, column 5 is element 84.
  if (env.scr == nullptr || row < 1 || col < 1 || row > env.rows || col > env.cols) return 0;
  return env.scr->attr[size_t(row - 1) * size_t(env.cols) + size_t(col - 1)];
}

// Takes the smaller of the stated count and the number of whole entries the bytes hold. The
// entries are copies: a changed flag reaches the request only through set_box_flags.
std::vector<wm::BoxEntry> boxes_of(const wm::ShowRequest& req) {
  std::vector<wm::BoxEntry> v;
  const size_t n = std::min<size_t>(req.box_count, req.boxes.size() / wm::kBoxSize);
  for (size_t i = 0; i < n; ++i) v.push_back(wm::box_get(req.boxes.data() + i * wm::kBoxSize));
  return v;
}
void set_box_flags(wm::ShowRequest* req, size_t i, uint32_t flags) {
  put_le32(req->boxes.data() + i * wm::kBoxSize + wm::box_off::flags, flags);
}

size_t widget_entries(const wm::ShowRequest& req) {
  return std::min<size_t>(req.wdgt_count, req.widgets.size() / wm::kWdgtEntrySize);
}
// Each entry starts with four bytes before the definition, and the box index is the first two of
// them. The pointer leads into the request, so writes through it change what is sent later.
uint8_t* widget_def(wm::ShowRequest* req, size_t i) { return req->widgets.data() + i * wm::kWdgtEntrySize + 4; }
uint16_t widget_box(const wm::ShowRequest& req, size_t i) {
  return get_le16(req.widgets.data() + i * wm::kWdgtEntrySize);
}

}  // namespace

// Clamps first and then orders the corners. On 24 by 80, (30,5)-(10,90) becomes (10,5)-(24,80).
// Sizes below 1 count as 1, since std::clamp needs a lower bound no greater than the upper one.
void clip_rect(Pos* tl, Pos* br, int32_t rows, int32_t cols) {
  for (Pos* p : {tl, br}) {
    p->row = std::clamp(p->row, 1, std::max(rows, 1));
    p->col = std::clamp(p->col, 1, std::max(cols, 1));
  }
  if (tl->row > br->row) std::swap(tl->row, br->row);
  if (tl->col > br->col) std::swap(tl->col, br->col);
}

// ---------------------------------------------------------------- menus

void tmnet_menu_entry_def(const WmMenuEntry& entry, uint8_t* def) {
  // A complete definition is copied as it is; a shorter one is ignored and a blank definition is
  // built instead. def needs room for wdef::kSize bytes either way.
  if (entry.widget.size() >= size_t(wdef::kSize)) {
    std::memcpy(def, entry.widget.data(), wdef::kSize);
    if (entry.disabled) def[wdef::enabled] = '0';
    return;
  }
  // Blank flags and texts, zero counts and colours, all-ones codes and
  // styles: each field as a widget nobody filled leaves it.
  std::memset(def, ' ', wdef::kSize);
  for (int at : {wdef::row, wdef::col, wdef::rows, wdef::cols}) put_le32(def + at, 32767);
  // Relies on the parent type and the long text handle lying directly behind the slots, so one
  // call clears all three.
  std::memset(def + wdef::res, 0, wdef::kResSlots * wdef::kResSlotSize + 8);  // slots, parent type, long text
  std::memset(def + wdef::colours, 0, 4 * wdef::kColours);
  for (int at : {int(wdef::border), wdef::htext_pos, wdef::vtext_pos, wdef::halign, wdef::valign, wdef::sct,
                 wdef::wtype, wdef::dnd})
    def[at] = 0xFF;
  for (int at : {wdef::font_family, wdef::font_size, wdef::sfik2, wdef::stg, wdef::smats, wdef::smits,
                 wdef::line_width})
    def[at] = 0;
  for (int at : {wdef::sfik1, wdef::shs, wdef::margins, wdef::offsets, wdef::stsg, wdef::spcb}) put_le32(def + at, 0);
  std::memset(def + wdef::events, 0xFF, 8);
  for (int at : {wdef::action2, wdef::orientation}) put_le16(def + at, 0xFFFF);
  for (int at : {wdef::min, wdef::max}) put_le32(def + at, 0xFFFFFFFFu);
  // Must follow the 0xFF fill of the event bytes, which would overwrite it. The reference goes
  // into the first two of them, capped at 0x7FFF: 40000 is stored as 32767.
  put_le16(def + wdef::events, uint16_t(std::min<uint32_t>(entry.ref, 0x7FFF)));
  if (entry.disabled) def[wdef::enabled] = '0';
}

void send_auto_menus(TmnetOut& out, const std::vector<TmnetMenuEntry>* lists, const TmnetShowEnv& env,
                     uint32_t (&cksum)[kTmnetMenus]) {
  // The caller keeps cksum from one show to the next; it decides whether a menu goes out in full
  // or as a short reuse message.
  if ((env.feat & TMNET_FEATURE_MENUS) == 0 || lists == nullptr) return;
  static const char* const kTitles[kTmnetMenus] = {"@SMT=0@ST=Process", "@SMT=1@ST=Application@SAC=273",
                                                   "@SMT=2@ST=System@SAC=272"};
  for (int index = kTmnetMenus - 1; index >= 0; --index) {
    const std::vector<TmnetMenuEntry>& list = lists[index];
    // The list ends at its first entry without a widget, even if more follow.
    size_t count = 0;
    while (count < list.size() && list[count].widget != nullptr) ++count;
    // An empty menu sends nothing. Its sum is reset so that the menu is not mistaken for an
    // unchanged one when entries return.
    if (count == 0) {
      cksum[index] = 0;
      continue;
    }
    std::string title = tokens_of(list[0].widget, kTokMenuTitle, env);
    if (title.empty()) title = kTitles[index];
    uint32_t sum = signed_sum(title);
    std::vector<std::string> texts;
    for (size_t i = 0; i < count; ++i) {
      texts.push_back(tokens_of(list[i].widget, kTokMenuEntry, env));
      // The enabled state is part of the sum: switching one entry on or off changes it by 14, the
      // distance between 'T' and 'F'.
      sum += signed_sum(texts.back()) + (list[i].enabled ? 'T' : 'F');
    }
    const bool same = sum == cksum[index];
    // An unchanged menu sends only a token asking for reuse, such as "@SMT=1@USE=T", with an entry
    // count of 0 and no entries.
    if (same) title = "@SMT=" + std::to_string(index) + "@USE=T";
    const std::string t = out.client_text(title.data(), title.size());
    uint8_t head[6] = {uint8_t(index), 0};
    put_be16(head + 2, uint16_t(same ? 0 : count));
    // The length is capped at the same 0xFFFF as the text sent below, so the two agree.
    put_be16(head + 4, uint16_t(std::min<size_t>(t.size(), 0xFFFF)));
    out.msg(TMNET_MSG_HEADER | TMNET_MSG_MENUS, head, sizeof head);
    out.text(TMNET_MSG_RAW, t.substr(0, 0xFFFF));
    if (!same) {
      for (size_t i = 0; i < count; ++i) {
        const std::string e = out.client_text(texts[i].data(), texts[i].size());
        uint8_t rec[4] = {uint8_t(list[i].enabled ? 'T' : 'F'), 0};
        put_be16(rec + 2, uint16_t(e.size()));
        out.msg(TMNET_MSG_RAW, rec, sizeof rec);
        out.text(TMNET_MSG_RAW, e);
        if (env.feat & TMNET_FEATURE_LONG_TEXT) out.words(TMNET_MSG_FIELDS, {0});
      }
    }
    cksum[index] = sum;
  }
}

// ---------------------------------------------------------------- box filter

void filter_boxes(wm::ShowRequest* req, const TmnetShowEnv& env) {
  if ((env.feat & (TMNET_FEATURE_WIDGETS | TMNET_FEATURE_BOX_FILTER)) == 0 || env.layer == nullptr) return;
  // The map ends up holding, for each cell, the index of the last box painted there. For 24 by 80
  // that is 26 * 82 = 2132 cells, all starting as belonging to no box.
  std::fill(env.layer, env.layer + size_t(env.rows + 2) * size_t(env.cols + 2), kLayerNone);
  std::vector<wm::BoxEntry> boxes = boxes_of(*req);
  const int32_t status_line = env.scr_rows - 3;
  // Index of a box with kBoxScrollArea that still waits for a region of the same rectangle, or -1.
  int remembered = -1;
  for (size_t i = 0; i < boxes.size(); ++i) {
    wm::BoxEntry& b = boxes[i];
    Box r = clipped(b, env);
    if ((b.flags & kBoxRegion) && remembered >= 0) {
      const Box m = clipped(boxes[size_t(remembered)], env);
      // Both rectangles are clipped, so boxes that differ only beyond the screen's edge count as
      // equal.
      if (m.tl == r.tl && m.br == r.br) {
        // The flag moves from the earlier box to the region. The local copies change along with
        // the request because the painting below and the second pass read the copies.
        b.flags |= kBoxScrollArea;
        boxes[size_t(remembered)].flags &= ~kBoxScrollArea;
        set_box_flags(req, size_t(remembered), boxes[size_t(remembered)].flags);
        set_box_flags(req, i, b.flags);
        remembered = -1;
      }
    } else if (b.flags & kBoxScrollArea) {
      remembered = int(i);
    }
    if (b.flags & kBoxOutside) grow(&r);
    // An index of kLayerNone or more could not be told from an empty cell. A region with
    // kBoxScrollArea paints nothing, so the boxes beneath keep their cells and the second pass
    // hides the region unless the status rule applies.
    if (i >= kLayerNone || !in_map(r, env) || ((b.flags & kBoxRegion) && (b.flags & kBoxScrollArea))) continue;
    // A line box that fills the whole status row is not painted, so it covers nothing. With
    // scr_rows 24 that is row 21, from column 1 to scr_cols.
    if ((b.flags & kBoxLineFlag) && r.tl.row == status_line && r.br.row == status_line && r.tl.col == 1 &&
        r.br.col == env.scr_cols)
      continue;
    // A region takes only every second column, 1, 3 and 5 of 1 to 5, so the box beneath it still
    // shows in the map.
    const int32_t step = (b.flags & kBoxRegion) ? 2 : 1;
    for (int32_t row = r.tl.row; row <= r.br.row; ++row)
      for (int32_t col = r.tl.col; col <= r.br.col; col += step) cell(env, row, col) = uint16_t(i);
  }
  // Visibility needs a second pass, because a later box can cover an earlier one completely.
  for (size_t i = 0; i < boxes.size(); ++i) {
    wm::BoxEntry& b = boxes[i];
    Box r = clipped(b, env);
    bool visible = false;
    // Boxes that start below the status row are hidden unless they carry kBoxStatus. With a UTF-8
    // client such a box counts as visible whatever the map says.
    if (r.tl.row <= status_line || (b.flags & kBoxStatus)) {
      if (b.flags & kBoxOutside) grow(&r);
      if ((b.flags & kBoxStatus) && env.utf8()) visible = true;
      else if (in_map(r, env)) visible = i < kLayerNone && shows(r, uint16_t(i), env);
    }
    if (!visible) set_box_flags(req, i, b.flags | kBoxHidden);
  }
}

uint32_t tmnet_visible_boxes(const wm::ShowRequest& req) {
  uint32_t n = 0;
  for (const wm::BoxEntry& b : boxes_of(req))
    if ((b.flags & kBoxHidden) == 0) ++n;
  return n;
}

// ---------------------------------------------------------------- widgets

void send_buttons(TmnetOut& out, wm::ShowRequest* req, const TmnetShowEnv& env) {
  // filter_boxes has to run first: this code reads its hidden flags and its map. One pass picks
  // the widgets and a second sends them, because their number goes out ahead of the records.
  if ((env.feat & TMNET_FEATURE_WIDGETS) == 0) return;
  const std::vector<wm::BoxEntry> boxes = boxes_of(*req);
  const size_t n = widget_entries(*req);
  std::vector<bool> sent(n, false);
  uint32_t visible = 0;
  for (size_t i = 0; i < n; ++i) {
    uint8_t* w = widget_def(req, i);
    const uint16_t bi = widget_box(*req, i);
    const int32_t row = get_le32s(w + wdef::row), col = get_le32s(w + wdef::col);
    char line[96];
    std::snprintf(line, sizeof line, "Handling %d,%d - box #%d (%-20.20s)", row, col, bi,
                  std::string(reinterpret_cast<const char*>(w + wdef::label), 20).c_str());
    // The index test must stay first, since it guards the access to boxes[bi]. Widgets skipped
    // here keep their hidden flag as it was, unlike those found to be covered below.
    if (bi >= boxes.size() || (boxes[bi].flags & kBoxHidden) || w[wdef::hidden] == '1' ||
        get_le32(w + wdef::parent_type) == wdef::kParentChild) {
      wm::wm_dbg_log(wm::kLogModel, std::string(line) + " - skipped\n");
      continue;
    }
    wm::wm_dbg_log(wm::kLogModel, std::string(line) + " - done\n");
    const wm::BoxEntry& b = boxes[bi];
    // In 64 bits: a definition's unset sizes (32767) or any word must not overflow.
    auto edge = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    // Widget positions count from 1 within the box: a box at row 5 with a widget at row 1 and 3
    // rows high covers rows 5 to 7.
    Box r{{edge(int64_t(b.top) + row - 1), edge(int64_t(b.left) + col - 1)},
          {edge(int64_t(b.top) + get_le32s(w + wdef::rows) + row - 2),
           edge(int64_t(b.left) + get_le32s(w + wdef::cols) + col - 2)}};
    clip_rect(&r.tl, &r.br, env.rows, env.cols);
    // Set before the second pass, because the tokens are built from the definition as it stands
    // then.
    if (w[wdef::wtype] == wdef::kTypeBracket && row == 1 && (attr_at(env, b.top, b.left) & 0x80))
      w[wdef::top_reverse] = '1';
    // One cell still belonging to the box is enough for the widget to be sent. Without a map every
    // widget that gets here is hidden.
    if (env.layer != nullptr && shows(r, bi, env)) {
      sent[i] = true;
      ++visible;
    } else {
      w[wdef::hidden] = '1';
    }
  }
  out.words(TMNET_MSG_HEADER | TMNET_MSG_WIDGETS, {visible});
  for (size_t i = 0; i < n; ++i) {
    if (!sent[i]) continue;
    const uint8_t* w = widget_def(req, i);
    char buf[kTokCap] = {};
    tokenize_widget(buf, w, kTokWidget, nullptr, 0, nullptr, env.tok);
    wm::wm_dbg_log(wm::kLogModel, std::string("sending: ") + buf + "\n");
    const std::string t = out.client_text(buf, std::strlen(buf));
    // The record is 24 bytes: table flag, a zero, box index, row, column, rows, columns, text
    // length. The sizes are those of the definition, not the clipped rectangle, and the length is
    // that of the converted text.
    uint8_t rec[24] = {uint8_t(w[wdef::wtype] == wdef::kTypeTable ? 1 : 0), 0};
    put_be16(rec + 2, widget_box(*req, i));
    put_be32(rec + 4, get_le32(w + wdef::row));
    put_be32(rec + 8, get_le32(w + wdef::col));
    put_be32(rec + 12, get_le32(w + wdef::rows));
    put_be32(rec + 16, get_le32(w + wdef::cols));
    put_be32(rec + 20, uint32_t(t.size()));
    out.msg(TMNET_MSG_WIDGETS, rec, sizeof rec);
    out.text(TMNET_MSG_WIDGETS, t);
    if ((env.feat & TMNET_FEATURE_LONG_TEXT) == 0) continue;
    // One of three things follows: the not-loaded marker itself, a 0 when there is no text, or the
    // text with its length.
    const uint32_t h = get_le32(w + wdef::long_text);
    const char* text = h == 0 || h == wdef::kLongTextNotLoaded || env.table_text == nullptr ? nullptr
                                                                                          : env.table_text(h);
    if (h == wdef::kLongTextNotLoaded) out.words(TMNET_MSG_WIDGETS, {wdef::kLongTextNotLoaded});
    else if (text == nullptr) out.words(TMNET_MSG_WIDGETS, {0});
    else out.str_u32(TMNET_MSG_WIDGETS, text, std::strlen(text));
  }
}

// ---------------------------------------------------------------- boxes

void send_boxes(TmnetOut& out, const wm::ShowRequest& req, const TmnetShowEnv& env) {
  // Lower limits for the extent of the boxes sent, so com_act_rows is at least 24 and com_act_cols
  // at least 80.
  int32_t bottom = 21, right = 80;
  const std::vector<wm::BoxEntry> boxes = boxes_of(req);
  for (size_t i = 0; i < boxes.size(); ++i) {
    const wm::BoxEntry& b = boxes[i];
    if (b.flags & kBoxHidden) continue;
    out.words(TMNET_MSG_SHOW, {uint32_t(b.top), uint32_t(b.left), uint32_t(b.bottom), uint32_t(b.right), b.flags});
    bottom = std::max(bottom, b.bottom);
    right = std::max(right, b.right);
    if ((env.feat & TMNET_FEATURE_BOX_TOKENS) == 0) continue;
    const uint8_t* w = b.widget != 0 && env.box_widget != nullptr ? env.box_widget(b.widget) : nullptr;
    std::string t;
    if (w != nullptr) {
      t = tokens_of(w, kTokBox, env);
    } else if (env.utf8() && (attr_at(env, b.top, b.left) & 0x80) &&
               (b.flags & (kBoxScrollArea | kBoxRegion)) == 0 && (b.flags & (kBoxWindowFlag | kBoxLineFlag))) {
      // Without a widget the title is taken from the image's text along the box's top row, no
      // longer than scr_cols characters. Cells outside the image give blanks.
      const int32_t width = std::min(b.right - b.left + 1, env.scr_cols);
      t = "@ST=";
      for (int32_t k = 0; k < width; ++k) {
        const int32_t col = b.left + k;
        char c = ' ';
        if (env.scr != nullptr && b.top >= 1 && b.top <= env.rows && col >= 1 && col <= env.cols)
          c = char(env.scr->text[size_t(b.top - 1) * size_t(env.cols) + size_t(col - 1)]);
        // '@' starts a token and a NUL would end the text early, so both become '_'.
        t += c == '@' || c == '\0' ? '_' : c;
      }
    }
    // The number is the index in the request, hidden boxes counted too, so it matches the box
    // index in the widget records.
    t += "@SBN=" + std::to_string(i);
    out.str_u16(TMNET_MSG_SHOW, t.data(), t.size());
    if (env.feat & TMNET_FEATURE_LONG_TEXT) out.words(TMNET_MSG_FIELDS, {0});
  }
  if (env.feat2 & TMNET_FEATURE2_ACT_SIZE) {
    com->com_act_rows = uint32_t(bottom + 3);
    com->com_act_cols = uint32_t(right);
  }
}
