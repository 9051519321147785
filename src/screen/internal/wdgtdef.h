// The widget definition: the first 652 bytes of a 724-byte widget record,
// as the window manager keeps them in its TWDGT records and hands them to a
// front end in the widget entries of a show. One offset per field; the
// table is drawn once in docs/formats/widget-record.md, and the process
// runtime's names of the same bytes (frames/fpwdgt.h) are checked against
// these.
//
// What holds: every field lies where the master widget defaults
// (pi_init_mwdgt) already mean "not set" for it, so a widget nobody filled
// gives no token but its location and size; no byte serves two fields.
// Flag bytes hold "1" for true; a blank flag is not set.
#pragma once

#include <cstdint>

namespace wdef {
inline constexpr int kSize = 652;

inline constexpr int row = 4;     // i32 row (32767 unset)
inline constexpr int col = 8;     // i32 column
inline constexpr int rows = 12;   // i32 rows
inline constexpr int cols = 16;   // i32 columns
// Eleven resource slots of 8 bytes: u32 handle, u16 number (0: slot
// unused), u8 type, one byte.
inline constexpr int res = 20;
inline constexpr int kResSlots = 11;
inline constexpr int kResSlotSize = 8;
inline constexpr int res_handle = 0;
inline constexpr int res_number = 4;
inline constexpr int res_type = 6;
inline constexpr int parent_type = 108;  // u32 (5 not listed with the boxes, 8 a child widget)
inline constexpr int long_text = 112;    // u32 table text handle (0 none, 0xFFFFFFFF not loaded)

// The property block (master widget bytes 136-619) from 116.
inline constexpr int border = 116;        // u8 border style (5 no border, 6-90 a style)
inline constexpr int label = 117;         // 256 label text
inline constexpr int kLabelLen = 256;
inline constexpr int tooltip = 375;       // 60 tooltip
inline constexpr int kTooltipLen = 60;
inline constexpr int colours = 435;       // 7 x (red, green, blue, alpha); alpha 0 not set
inline constexpr int kColours = 7;
inline constexpr int font_family = 463;   // u8
inline constexpr int bold = 464;          // flag
inline constexpr int italic = 465;        // flag
inline constexpr int font_size = 466;     // u8
inline constexpr int sis = 467;           // u8
inline constexpr int events = 468;        // 4 x i16 action, gain-focus, lose-focus, value codes (-1 unset)
inline constexpr int event_dflt = 476;    // 3 flags: 331, 332, 333 for the last three codes
inline constexpr int htext_pos = 479;     // u8 horizontal text position
inline constexpr int vtext_pos = 480;     // u8 vertical text position
inline constexpr int halign = 481;        // u8 horizontal alignment
inline constexpr int valign = 482;        // u8 vertical alignment
inline constexpr int ss = 483;            // flag
inline constexpr int sfp = 484;           // flag
inline constexpr int sct = 485;           // u8 (0xFF or blank unset)
inline constexpr int enabled = 486;       // flag: "0" disabled, "1" enabled, blank decide
inline constexpr int top_reverse = 487;   // flag: a "[" widget on its box's reverse top row
inline constexpr int scaf = 496;          // flag
inline constexpr int hidden = 497;        // flag: "1" hidden (the invisible flag)
inline constexpr int srqs = 498;          // flag
inline constexpr int sfik1 = 499;         // u32
inline constexpr int sfik2 = 503;         // u8
inline constexpr int shs = 504;           // u32
inline constexpr int margins = 508;       // 4 x u8
inline constexpr int mnemonic = 512;      // 1 character
inline constexpr int offsets = 516;       // 4 x i8
inline constexpr int wtype = 520;         // u8 widget type (0xFF, or 0 as the defaults leave it: none)
inline constexpr int ssu = 521;           // 2 flags
inline constexpr int sdb = 523;           // flag
inline constexpr int stg = 524;           // u8
inline constexpr int stsg = 525;          // 4 characters
inline constexpr int group = 530;         // 30 group name
inline constexpr int kGroupLen = 30;
inline constexpr int swu = 560;           // 3 flags
inline constexpr int stm = 563;           // u8
inline constexpr int action2 = 564;       // i16 second action code (-1 unset)
inline constexpr int orientation = 566;   // i16 (-1 unset)
inline constexpr int min = 568;           // i32 (-1 unset)
inline constexpr int max = 572;           // i32 (-1 unset)
inline constexpr int sinv = 576;          // flag
inline constexpr int smats = 577;         // u8
inline constexpr int smits = 578;         // u8
inline constexpr int table_load = 579;    // flag of the process runtime: load the table every show
// Ten flags SPT, SPTL, SHCL, SHOK, SHMA, SHMI, SHHL, SMV, SRS from 580,
// SDK at 598.
inline constexpr int flags10 = 580;
inline constexpr int sdk = 598;
inline constexpr int code_lang = 589;     // u8 code language of type 62
inline constexpr int dnd = 590;           // u8 drag-and-drop mode (0xFF or blank none)
inline constexpr int line_width = 591;    // u8
inline constexpr int spcb = 592;          // u32
inline constexpr int sstt = 596;          // flag
inline constexpr int html_mode = 597;     // 1 character
static_assert(label + kLabelLen + 2 == tooltip && tooltip + kTooltipLen == colours);
static_assert(colours + 4 * kColours == font_family && res + kResSlots * kResSlotSize == parent_type);
static_assert(group + kGroupLen == swu && spcb + 4 == sstt && sdk < 600);

// The widget types the protocol tells apart.
inline constexpr uint8_t kTypeNone = 0xFF;
inline constexpr uint8_t kTypeTable = 'Z';   // 90: its long text is its table text
inline constexpr uint8_t kTypeBracket = '[';  // 91
inline constexpr uint32_t kParentChild = 8;
inline constexpr uint32_t kLongTextNotLoaded = 0xFFFFFFFFu;
}  // namespace wdef
