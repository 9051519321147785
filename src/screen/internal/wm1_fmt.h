// Byte layouts of the window manager's screen model: the records of its
// memory-resident work files (RECT, TRECT, TKEYMAP, the item record and
// TITM, TCHR, TWDGT) and the blocks it hands to a front end (show request,
// box entry, widget entry, attribute run, keymap rows). Each layout is
// defined here once, with an encoder and a decoder over foundation/coding.h;
// docs/formats/screen-model.md draws the same tables.
//
// Work-file records are stored little-endian, as the file manager's binary
// key segments compare them. Pointer words hold 32-bit handles
// (foundation/internal/handle.h); 0 is null. The front-end blocks are kept in the
// same order in memory; a protocol front end that sends one converts each
// field itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wm {

inline constexpr int32_t kUnbounded = 2147483647;  // an unbounded row or column

// A position (row, column) or a size (rows, columns), counted from 1.
struct Pos {
  int32_t row = 0;
  int32_t col = 0;
  bool operator==(const Pos&) const = default;
};


// ---------------------------------------------------------------- RECT (36)
inline constexpr size_t kRectSize = 36;
namespace rect_off {
inline constexpr size_t obscured = 0;  // u32 window handle, 0 visible
inline constexpr size_t owner = 4;     // u32 window handle, 0 background
inline constexpr size_t top = 8;
inline constexpr size_t left = 12;
inline constexpr size_t bottom = 16;
inline constexpr size_t right = 20;
inline constexpr size_t rows = 24;
inline constexpr size_t cols = 28;
inline constexpr size_t newly = 32;  // u8: became visible since the last update
}  // namespace rect_off

struct Rect {
  uint32_t obscured = 0;
  uint32_t owner = 0;
  int32_t top = 0, left = 0, bottom = 0, right = 0;
  int32_t rows = 0, cols = 0;
  uint8_t newly = 0;
  // Sets bottom and right from top, left and the sizes; an unbounded size
  // keeps its edge unbounded.
  void fix_edges();
  // Sets the sizes from the four edges; an unbounded edge gives an
  // unbounded size.
  void fix_sizes();
  bool operator==(const Rect&) const = default;
};
void rect_put(uint8_t* r, const Rect& v);
Rect rect_get(const uint8_t* r);

// ---------------------------------------------------------------- TRECT (56)
inline constexpr size_t kTrectSize = 56;
namespace trect_off {
inline constexpr size_t rect = 0;        // RECT, in the coordinates of its surface
inline constexpr size_t pos_type = 36;   // u8: 4 physical, 5 logical, 7 status
inline constexpr size_t scr_top = 40;
inline constexpr size_t scr_left = 44;
inline constexpr size_t scr_bottom = 48;  // key 0, first segment
inline constexpr size_t scr_right = 52;   // key 0, second segment
}  // namespace trect_off
enum : uint8_t { kPosPhysical = 4, kPosLogical = 5, kPosStatus = 7 };

struct Trect {
  Rect rect;
  uint8_t pos_type = 0;
  int32_t scr_top = 0, scr_left = 0, scr_bottom = 0, scr_right = 0;
  bool operator==(const Trect&) const = default;
};
void trect_put(uint8_t* r, const Trect& v);
Trect trect_get(const uint8_t* r);

// ---------------------------------------------------------------- TKEYMAP (16)
inline constexpr size_t kKeymapRecSize = 16;
namespace keymap_off {
inline constexpr size_t name = 0;     // 10 characters, blank-padded; key 0
inline constexpr size_t handle = 12;  // u32, as the front end returned it
}  // namespace keymap_off
void keymap_rec_put(uint8_t* r, const std::string& name, uint32_t handle);

// ---------------------------------------------------------------- item record (232) and TITM
inline constexpr size_t kItemSize = 232;
namespace item_off {
inline constexpr size_t region = 0;     // u32 region handle (the window manager fills it)
inline constexpr size_t row = 4;        // begin row within the region
inline constexpr size_t col = 8;        // begin column within the region
inline constexpr size_t cnv = 12;       // the 200-byte conversion block (foundation/internal/cnv.h)
inline constexpr size_t disp = 212;     // u32: offset of the item's first character in the region text
inline constexpr size_t msg_no = 216;   // message number when the input does not convert
inline constexpr size_t row_width = 220;  // distance in the region text between the item's rows
inline constexpr size_t cnv_flag = 224;   // u8 CnvFlag: input waits to be converted
inline constexpr size_t mod_state = 228;  // u32 handle of the caller's ModState byte
}  // namespace item_off
// The TITM record: the item record, end row and column, the snapshot of the
// display text and three spare bytes.
inline constexpr size_t kTitmFixed = 243;
inline constexpr size_t kTitmMax = 32767;
namespace titm_off {
inline constexpr size_t end_row = 232;
inline constexpr size_t end_col = 236;
inline constexpr size_t snapshot = 240;
}  // namespace titm_off
// The record of `item` (232 bytes) with its end and snapshot; empty when the
// snapshot would make it longer than kTitmMax.
std::vector<uint8_t> titm_build(const uint8_t* item, int32_t end_row, int32_t end_col, const std::string& snap);

// ---------------------------------------------------------------- TCHR (40)
inline constexpr size_t kChrSize = 40;
namespace chr_off {
inline constexpr size_t region = 0;
inline constexpr size_t row = 4;
inline constexpr size_t col = 8;
inline constexpr size_t end_row = 12;
inline constexpr size_t end_col = 16;
inline constexpr size_t len = 20;
inline constexpr size_t mask = 24;
inline constexpr size_t colour = 28;  // u8
inline constexpr size_t item = 32;    // u32 TITM handle, 0 none
inline constexpr size_t flag = 36;    // u32 handle of the item's CnvFlag, 0 none
}  // namespace chr_off
inline constexpr uint32_t kMaskBox = 0x08000000;  // a box drawn by attributes

struct Chr {
  uint32_t region = 0;
  int32_t row = 0, col = 0, end_row = 0, end_col = 0, len = 0;
  uint32_t mask = 0;
  uint8_t colour = 0;
  uint32_t item = 0, flag = 0;
  bool operator==(const Chr&) const = default;
};
void chr_put(uint8_t* r, const Chr& v);
Chr chr_get(const uint8_t* r);

// ---------------------------------------------------------------- TWDGT (672)
inline constexpr size_t kWdgtSize = 672;
inline constexpr size_t kWdgtDefSize = 652;
namespace wdgt_off {
inline constexpr size_t region = 0;
inline constexpr size_t def = 4;        // the caller's widget definition
inline constexpr size_t row = 8;        // definition offset 4
inline constexpr size_t col = 12;       // definition offset 8
inline constexpr size_t rows = 16;      // definition offset 12
inline constexpr size_t cols = 20;      // definition offset 16
inline constexpr size_t parent_type = 112;  // definition offset 108
inline constexpr size_t label = 379;        // definition offset 375, 60 characters
inline constexpr size_t wdgt_type = 524;    // definition offset 520, u8
inline constexpr size_t end_row = 656;
inline constexpr size_t end_col = 660;
}  // namespace wdgt_off
void wdgt_put(uint8_t* r, uint32_t region, const uint8_t* def652, int32_t end_row, int32_t end_col);

// ---------------------------------------------------------------- show request
inline constexpr size_t kShowHeadSize = 56;  // what a client gets as the display block
namespace show_off {
inline constexpr size_t terminal = 0;
inline constexpr size_t mode = 4;  // u8 and three bytes
inline constexpr size_t keymap = 8;
inline constexpr size_t cur_row = 12;
inline constexpr size_t cur_col = 16;
inline constexpr size_t timeout = 20;
inline constexpr size_t unused = 24;
inline constexpr size_t key = 28;
inline constexpr size_t result_type = 32;
inline constexpr size_t box_count = 36;
inline constexpr size_t wdgt_count = 40;
inline constexpr size_t cur2_row = 44;
inline constexpr size_t cur2_col = 48;
inline constexpr size_t key2 = 52;
}  // namespace show_off

struct BoxEntry;
struct ShowRequest {
  uint32_t terminal = 0;  // handle of the terminal block; never an address
  uint8_t mode = 0;
  uint32_t keymap = 0;
  int32_t cur_row = 0, cur_col = 0;
  int32_t timeout = 0;
  int32_t key = 0;
  int32_t result_type = 0;
  uint32_t box_count = 0, wdgt_count = 0;
  int32_t cur2_row = 0, cur2_col = 0, key2 = 0;
  // Beyond the first 56 bytes: the arrays, the menus and the result block.
  std::vector<uint8_t> boxes;    // box_count entries of kBoxSize
  std::vector<uint8_t> widgets;  // wdgt_count entries of kWdgtEntrySize
  uint32_t menus = 0;            // handle of the window whose menus the show carries, 0 none
  uint32_t result_block = 0;
};
void show_head_put(uint8_t* r, const ShowRequest& v);
// Reads back what a front end fills: cursor, key, result type, second
// cursor and key.
void show_head_get_result(const uint8_t* r, ShowRequest* v);

// ---------------------------------------------------------------- box entry (24)
inline constexpr size_t kBoxSize = 24;
namespace box_off {
inline constexpr size_t top = 0;
inline constexpr size_t left = 4;
inline constexpr size_t bottom = 8;
inline constexpr size_t right = 12;
inline constexpr size_t flags = 16;
inline constexpr size_t widget = 20;  // handle of the window's widget copy, 0 none
}  // namespace box_off
struct BoxEntry {
  int32_t top = 0, left = 0, bottom = 0, right = 0;
  uint32_t flags = 0;
  uint32_t widget = 0;
  bool operator==(const BoxEntry&) const = default;
};
void box_put(uint8_t* r, const BoxEntry& v);
BoxEntry box_get(const uint8_t* r);

// Flags of the box entries.
enum : uint32_t {
  kBoxWindow = 0x40000000,
  kBoxWindowOpt2 = 0x60000000,
  kBoxFramed = 0x80000000,
  kBoxByBoxByte = 0x08000000,
  kBoxByOpt1 = 0x10000000,
  kBoxOptWord = 0x00080000,
  kBoxActive = 0x00040000,
  kBoxScrolls = 0x00010000,
  kBoxCell = 0x00020000,
  kBoxCurrentCell = 0x00060000,
  kBoxAttr = 0x48200000,
  kBoxAttrMaskBits = 0x4000 | 0x0080 | 0x0040,
  kBoxStatusArea = 0x40000000,
  kBoxLine = 0x50000000,
};
// What a window's box says of it.
struct WindowBoxLook {
  uint8_t box = 0, opt1 = 0, opt2 = 0;
  uint32_t opt_word = 0;
  bool deactivated = false;
  uint8_t scroll_type = 0;
};
uint32_t window_box_flags(const WindowBoxLook& w);
uint32_t cell_box_flags(bool current);
uint32_t attr_box_flags(uint32_t run_mask);
// The three fixed boxes of a screen of `rows` by `cols`, in the order they
// take in the array: the status area, then the lines at rows - 3 and rows.
// (The status surface's windows go between the first and the second.)
BoxEntry status_area_box(int32_t rows, int32_t cols);
BoxEntry line_box(int32_t row, int32_t cols);

// ---------------------------------------------------------------- widget entry (656)
inline constexpr size_t kWdgtEntrySize = 656;
// `def652` as kept in TWDGT; its row and column (definition offsets 4 and 8)
// moved by (drow, dcol).
void wdgt_entry_put(uint8_t* r, uint16_t box_index, const uint8_t* def652, int32_t drow, int32_t dcol);

// ---------------------------------------------------------------- attribute run (12) and line update
inline constexpr size_t kRunSize = 12;
struct AttrRun {
  uint16_t col = 0;
  uint16_t len = 0;
  uint32_t mask = 0;
  uint8_t colour = 0;
  bool operator==(const AttrRun&) const = default;
};
void run_put(uint8_t* r, const AttrRun& v);
AttrRun run_get(const uint8_t* r);

// One screen line of one region inside one visible rectangle.
struct LineUpdate {
  uint16_t len = 0;         // characters
  const char* text = nullptr;  // the region's text from the first character
  int32_t row = 0, col = 0;    // screen position of the first character
  const uint8_t* runs = nullptr;  // run list (kRunSize each)
  uint32_t run_count = 0;
};

// ---------------------------------------------------------------- keymap rows
inline constexpr size_t kKeymapRowWords = 26;
inline constexpr size_t kKeymapRowSize = kKeymapRowWords * 2;
inline constexpr uint16_t kKeymapEnd = 0xFFFF;
struct KeymapRow {
  uint16_t code = 0;
  uint16_t seq[25] = {};
};
// The rows followed by the end row.
std::vector<uint8_t> keymap_rows_put(const std::vector<KeymapRow>& rows);
// The rows up to the end row; false when the block ends without one.
bool keymap_rows_get(const uint8_t* p, size_t size, std::vector<KeymapRow>* out);

}  // namespace wm
