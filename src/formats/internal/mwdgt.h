// The master widget record: what the compiler, the loader and the window
// manager know of one widget before it becomes a WDGT record. Its first
// 736 bytes are a design WIDGET record, then the drag source (application,
// name, invocation type) and the option value. This module gives it its
// defaults and overlays one definition on another.
//
// What holds: a master fresh from pi_init_mwdgt has every position and size
// unset (32767) and no tab value (65535); merging an overlay that equals
// the defaults leaves the target as it was.
#pragma once

#include <cstdint>

inline constexpr int kDwdgtSize = 736;   // design WIDGET record
inline constexpr int kMwdgtSize = 772;   // master widget record
inline constexpr int kMwdgtText = 256;   // widget text
inline constexpr int kMwdgtAttr = 484;   // attribute block (136-619)
inline constexpr uint32_t kWdgtUnset = 32767;  // position or size not given

// Bytes of the master widget record (the design WIDGET key first).
namespace mwdgt {
inline constexpr int kind = 0;        // u32 widget kind
inline constexpr int ptype = 4;       // u8 owner process type
inline constexpr int pname = 5;       // 30 owner process name
inline constexpr int ftype = 35;      // u8 frame type
inline constexpr int fno = 36;        // u32 frame number
inline constexpr int img = 40;        // u8 image number
inline constexpr int slot = 41;       // u8 child slot
inline constexpr int key42 = 42;      // 2 blanks
inline constexpr int chld = 44;       // u32 child number
inline constexpr int row = 48;        // u32 row (item widgets: the item's)
inline constexpr int col = 52;        // u32 column
inline constexpr int key56 = 56;      // u8
inline constexpr int key57 = 57;      // 3
inline constexpr int seq = 60;        // u32 sequence word
inline constexpr int rows = 64;       // u32 rows
inline constexpr int cols = 68;       // u32 columns
inline constexpr int name = 72;       // 30 widget name
inline constexpr int res_kind = 102;  // u8 resource switch: 1 = no resources to resolve
inline constexpr int res_ap = 103;    // 3 resource application
inline constexpr int res_name = 106;  // 30 resource name
inline constexpr int border = 136;    // u8 border style (wdef::border, 255 unset); the attribute block starts here
inline constexpr int text = 137;      // 256 text
inline constexpr int b393 = 393;      // 2
inline constexpr int label = 395;     // 60 label
inline constexpr int colours = 455;   // 7 x 4 colours
inline constexpr int tab = 488;       // u16 tab value (65535 unset)
inline constexpr int shortcut = 532;  // u8 shortcut letter
inline constexpr int gui_attr = 536;  // 4 GUI attribute bytes (the window widget's wdef::offsets)
inline constexpr int wtype = 540;     // u8 widget type (wdef::wtype): 1 widget, 2 label, 3 picture, 4, 5,
                                      //   20 plain field of an item, 90 'Z'
inline constexpr int res_type = 609;  // u8 resource type of a data resource
inline constexpr int drag_ap = 736;   // 3 drag source application
inline constexpr int drag_name = 739; // 30 drag source name
inline constexpr int drag_invoc = 769;// u8 drag invocation type
inline constexpr int option = 770;    // u16 option value
}  // namespace mwdgt
static_assert(mwdgt::border + kMwdgtAttr == 620);
static_assert(mwdgt::option + 2 == kMwdgtSize);

// A colour: 4 zero bytes.
void pi_init_color(uint8_t* colour);
// The defaults of a master widget record (kMwdgtSize bytes).
void pi_init_mwdgt(uint8_t* master);
// Overlays on target every field of overlay that differs from the
// defaults; the two word pairs at 712 and 720 (with their tags at 728 and
// 731) are taken when the overlay's pair is set and the target's is unset
// or smaller.
void pi_merge_mwdgt(uint8_t* target, const uint8_t* overlay);
// The window manager's widget record (TWDGT, the 724-byte layout of the
// WDGT record, formats/internal/emfmt.h) of a master: 0 in its first u16; row,
// column, rows and columns (master words 48, 52, 64, 68); the attribute
// block (master bytes 136-619); the drag source fields (the nine words from
// 736); the kind (master word 0). Its other bytes (resource slots, name,
// numbers) are left as they are.
void pi_fill_wdgt_from_mwdgt(uint8_t* widget, const uint8_t* master);
