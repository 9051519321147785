// Encoders and decoders of the screen model's records and front-end blocks
// (layouts in wm1_fmt.h).
#include "screen/internal/wm1_fmt.h"

#include <cstring>

#include "foundation/coding.h"

namespace wm {

namespace {
// Moves the screen model's plain structs to and from byte records with fields at fixed offsets,
// each reader using the offsets of its writer. A rectangle carries both edges and sizes: fix_edges
// and fix_sizes derive one from the other through the two span helpers, which pass kUnbounded on
// instead of calculating with it. The box helpers only choose positions and flags, which box_put
// then lays out. Buffers given by pointer belong to the caller and must hold the whole record,
// while titm_build and keymap_rows_put return vectors sized to their content.
int32_t span_end(int32_t from, int32_t size) {
  if (from == kUnbounded || size == kUnbounded) return kUnbounded;
  return from + size - 1;
}
// Both edges are inclusive, so 3 to 7 gives 5. An unbounded end gives an unbounded size wherever
// the span starts.
int32_t span_size(int32_t from, int32_t to) {
  if (to == kUnbounded) return kUnbounded;
  return to - from + 1;
}
void put_i32(uint8_t* p, int32_t v) { put_le32(p, uint32_t(v)); }
}  // namespace

// Needs top, left and both sizes set: top 3 with 5 rows gives bottom 7.
void Rect::fix_edges() {
  bottom = span_end(top, rows);
  right = span_end(left, cols);
}
// The inverse of fix_edges, for code that moves edges and lets the stored sizes follow.
void Rect::fix_sizes() {
  rows = span_size(top, bottom);
  cols = span_size(left, right);
}

void rect_put(uint8_t* r, const Rect& v) {
  // Clearing first gives any byte that no field covers a fixed value, so equal rectangles encode
  // to equal bytes.
  std::memset(r, 0, kRectSize);
  put_le32(r + rect_off::obscured, v.obscured);
  put_le32(r + rect_off::owner, v.owner);
  put_i32(r + rect_off::top, v.top);
  put_i32(r + rect_off::left, v.left);
  put_i32(r + rect_off::bottom, v.bottom);
  put_i32(r + rect_off::right, v.right);
  put_i32(r + rect_off::rows, v.rows);
  put_i32(r + rect_off::cols, v.cols);
  r[rect_off::newly] = v.newly;
}

Rect rect_get(const uint8_t* r) {
  Rect v;
  v.obscured = get_le32(r + rect_off::obscured);
  v.owner = get_le32(r + rect_off::owner);
  v.top = get_le32s(r + rect_off::top);
  v.left = get_le32s(r + rect_off::left);
  v.bottom = get_le32s(r + rect_off::bottom);
  v.right = get_le32s(r + rect_off::right);
  v.rows = get_le32s(r + rect_off::rows);
  v.cols = get_le32s(r + rect_off::cols);
  v.newly = r[rect_off::newly];
  return v;
}

void trect_put(uint8_t* r, const Trect& v) {
  // Has to come before rect_put, or it would wipe the embedded rectangle.
  std::memset(r, 0, kTrectSize);
  rect_put(r + trect_off::rect, v.rect);
  r[trect_off::pos_type] = v.pos_type;
  put_i32(r + trect_off::scr_top, v.scr_top);
  put_i32(r + trect_off::scr_left, v.scr_left);
  put_i32(r + trect_off::scr_bottom, v.scr_bottom);
  put_i32(r + trect_off::scr_right, v.scr_right);
}

Trect trect_get(const uint8_t* r) {
  Trect v;
  v.rect = rect_get(r + trect_off::rect);
  v.pos_type = r[trect_off::pos_type];
  v.scr_top = get_le32s(r + trect_off::scr_top);
  v.scr_left = get_le32s(r + trect_off::scr_left);
  v.scr_bottom = get_le32s(r + trect_off::scr_bottom);
  v.scr_right = get_le32s(r + trect_off::scr_right);
  return v;
}

// A lookup passes handle 0: the name alone serves as the key, and the read then fills the same
// buffer with the stored handle.
void keymap_rec_put(uint8_t* r, const std::string& name, uint32_t handle) {
  std::memset(r, 0, kKeymapRecSize);
  put_text(r + keymap_off::name, 10, name.data(), name.size());
  put_le32(r + keymap_off::handle, handle);
}

std::vector<uint8_t> titm_build(const uint8_t* item, int32_t end_row, int32_t end_col, const std::string& snap) {
  // An empty result is the only sign of a snapshot that is too long; wm_write_itm reports it as a
  // fault. The fixed part is never empty, so a good record cannot be mistaken for it.
  if (snap.size() > kTitmMax - kTitmFixed) return {};
  std::vector<uint8_t> r(kTitmFixed + snap.size(), 0);
  std::memcpy(r.data(), item, kItemSize);
  put_i32(r.data() + titm_off::end_row, end_row);
  put_i32(r.data() + titm_off::end_col, end_col);
  if (!snap.empty()) std::memcpy(r.data() + titm_off::snapshot, snap.data(), snap.size());
  return r;
}

void chr_put(uint8_t* r, const Chr& v) {
  std::memset(r, 0, kChrSize);
  put_le32(r + chr_off::region, v.region);
  put_i32(r + chr_off::row, v.row);
  put_i32(r + chr_off::col, v.col);
  put_i32(r + chr_off::end_row, v.end_row);
  put_i32(r + chr_off::end_col, v.end_col);
  put_i32(r + chr_off::len, v.len);
  put_le32(r + chr_off::mask, v.mask);
  r[chr_off::colour] = v.colour;
  put_le32(r + chr_off::item, v.item);
  put_le32(r + chr_off::flag, v.flag);
}

Chr chr_get(const uint8_t* r) {
  Chr v;
  v.region = get_le32(r + chr_off::region);
  v.row = get_le32s(r + chr_off::row);
  v.col = get_le32s(r + chr_off::col);
  v.end_row = get_le32s(r + chr_off::end_row);
  v.end_col = get_le32s(r + chr_off::end_col);
  v.len = get_le32s(r + chr_off::len);
  v.mask = get_le32(r + chr_off::mask);
  v.colour = r[chr_off::colour];
  v.item = get_le32(r + chr_off::item);
  v.flag = get_le32(r + chr_off::flag);
  return v;
}

// The widget definition is copied as it stands, with its position unchanged; wdgt_entry_put is the
// one that shifts it.
void wdgt_put(uint8_t* r, uint32_t region, const uint8_t* def652, int32_t end_row, int32_t end_col) {
  std::memset(r, 0, kWdgtSize);
  put_le32(r + wdgt_off::region, region);
  std::memcpy(r + wdgt_off::def, def652, kWdgtDefSize);
  put_i32(r + wdgt_off::end_row, end_row);
  put_i32(r + wdgt_off::end_col, end_col);
}

void show_head_put(uint8_t* r, const ShowRequest& v) {
  std::memset(r, 0, kShowHeadSize);
  put_le32(r + show_off::terminal, v.terminal);
  r[show_off::mode] = v.mode;
  put_le32(r + show_off::keymap, v.keymap);
  put_i32(r + show_off::cur_row, v.cur_row);
  put_i32(r + show_off::cur_col, v.cur_col);
  put_i32(r + show_off::timeout, v.timeout);
  put_i32(r + show_off::key, v.key);
  put_i32(r + show_off::result_type, v.result_type);
  put_le32(r + show_off::box_count, v.box_count);
  put_le32(r + show_off::wdgt_count, v.wdgt_count);
  put_i32(r + show_off::cur2_row, v.cur2_row);
  put_i32(r + show_off::cur2_col, v.cur2_col);
  put_i32(r + show_off::key2, v.key2);
}

// Takes back only the cursor positions, keys and result type. Terminal, mode, keymap, timeout and
// the counts in v keep the values the request was made with.
void show_head_get_result(const uint8_t* r, ShowRequest* v) {
  v->cur_row = get_le32s(r + show_off::cur_row);
  v->cur_col = get_le32s(r + show_off::cur_col);
  v->key = get_le32s(r + show_off::key);
  v->result_type = get_le32s(r + show_off::result_type);
  v->cur2_row = get_le32s(r + show_off::cur2_row);
  v->cur2_col = get_le32s(r + show_off::cur2_col);
  v->key2 = get_le32s(r + show_off::key2);
}

// Writes its six fields without clearing the target first, so a byte outside them keeps what the
// buffer held.
void box_put(uint8_t* r, const BoxEntry& v) {
  put_i32(r + box_off::top, v.top);
  put_i32(r + box_off::left, v.left);
  put_i32(r + box_off::bottom, v.bottom);
  put_i32(r + box_off::right, v.right);
  put_le32(r + box_off::flags, v.flags);
  put_le32(r + box_off::widget, v.widget);
}

BoxEntry box_get(const uint8_t* r) {
  BoxEntry v;
  v.top = get_le32s(r + box_off::top);
  v.left = get_le32s(r + box_off::left);
  v.bottom = get_le32s(r + box_off::bottom);
  v.right = get_le32s(r + box_off::right);
  v.flags = get_le32(r + box_off::flags);
  v.widget = get_le32(r + box_off::widget);
  return v;
}

uint32_t window_box_flags(const WindowBoxLook& w) {
  // Exactly one of the two window kinds is the base, and the other flags are added to it.
  uint32_t f = w.opt2 != 0 ? kBoxWindowOpt2 : kBoxWindow;
  if (w.opt_word != 0) f |= kBoxOptWord;
  // Either source gives a frame, and the flags also record which one asked. With box 1 and opt1 0
  // the result has kBoxFramed and kBoxByBoxByte but not kBoxByOpt1.
  if (w.box != 0 || w.opt1 != 0) {
    f |= kBoxFramed;
    if (w.box != 0) f |= kBoxByBoxByte;
    if (w.opt1 != 0) f |= kBoxByOpt1;
  }
  if (!w.deactivated) f |= kBoxActive;
  if (w.scroll_type != 0) f |= kBoxScrolls;
  return f;
}

uint32_t cell_box_flags(bool current) { return current ? kBoxCurrentCell : kBoxCell; }

// The run's mask is cut to the attribute bits so that its other bits cannot turn on unrelated box
// flags.
uint32_t attr_box_flags(uint32_t run_mask) { return kBoxAttr | (run_mask & kBoxAttrMaskBits); }

// Covers the last three rows at full width: 24 rows by 80 columns gives (22, 1) to (24, 80).
BoxEntry status_area_box(int32_t rows, int32_t cols) { return {rows - 2, 1, rows, cols, kBoxStatusArea, 0}; }

BoxEntry line_box(int32_t row, int32_t cols) { return {row, 1, row, cols, kBoxLine, 0}; }

// An entry is a four-byte head, the box index and a zero half, followed by the definition.
void wdgt_entry_put(uint8_t* r, uint16_t box_index, const uint8_t* def652, int32_t drow, int32_t dcol) {
  put_le16(r, box_index);
  put_le16(r + 2, 0);
  std::memcpy(r + 4, def652, kWdgtDefSize);
  // The row and column at bytes 4 and 8 of the definition are shifted in the copy only. A stored
  // row of 5 with drow 10 becomes 15, and def652 stays usable for another placement.
  put_i32(r + 4 + 4, get_le32s(def652 + 4) + drow);
  put_i32(r + 4 + 8, get_le32s(def652 + 8) + dcol);
}

void run_put(uint8_t* r, const AttrRun& v) {
  put_le16(r, v.col);
  put_le16(r + 2, v.len);
  put_le32(r + 4, v.mask);
  r[8] = v.colour;
  // Bytes 9 to 11 pad the run to twelve; run_get ignores them.
  r[9] = r[10] = r[11] = 0;
}

AttrRun run_get(const uint8_t* r) { return {get_le16(r), get_le16(r + 2), get_le32(r + 4), r[8]}; }

std::vector<uint8_t> keymap_rows_put(const std::vector<KeymapRow>& rows) {
  // One row more than given, zero-filled, leaves room for the end marker, so an empty list still
  // encodes to one row.
  std::vector<uint8_t> out((rows.size() + 1) * kKeymapRowSize, 0);
  uint8_t* p = out.data();
  for (const KeymapRow& k : rows) {
    put_le16(p, k.code);
    for (size_t i = 0; i < 25; ++i) put_le16(p + 2 + 2 * i, k.seq[i]);
    p += kKeymapRowSize;
  }
  // Only the code of the last row is set. keymap_rows_get stops at this code, so a real row must
  // not use it.
  put_le16(p, kKeymapEnd);
  return out;
}

// True only when the end marker was found. On false, out still holds the whole rows read before
// the data ran out.
bool keymap_rows_get(const uint8_t* p, size_t size, std::vector<KeymapRow>* out) {
  out->clear();
  // A row is read only if it fits completely, so a partial row at the end is never touched.
  for (size_t at = 0; at + kKeymapRowSize <= size; at += kKeymapRowSize) {
    KeymapRow k;
    k.code = get_le16(p + at);
    if (k.code == kKeymapEnd) return true;
    for (size_t i = 0; i < 25; ++i) k.seq[i] = get_le16(p + at + 2 + 2 * i);
    out->push_back(k);
  }
  return false;
}

}  // namespace wm
