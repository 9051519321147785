// The image design records: one definition of each byte layout, read by
// the image compile (compiler/pcimg.cpp, pcitm.cpp, pcchr.cpp) and
// written by the image editor (designer/ie*). docs/formats/image-design.md
// draws every table. Numbers little-endian through foundation/coding.h.
//
// What holds: every design record of one image begins with its 37-byte
// image key; 32767 marks an unset position or size, and a designed item
// size of 0 counts as unset; a stored DROW is never longer than its text
// without trailing blanks, and a read one is blank-filled to 250.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/codes.h"

// ---------------------------------------------------------------- image key
// Owner process type (3 = OUTPUT: a report image), owner name, frame
// type, frame number, image number.
inline constexpr int kImgKeyLen = 37;
inline constexpr uint32_t kIeUnset = 32767;
inline constexpr int kIeMaxRows = 50;    // the row-text table's rows per editor
inline constexpr int kIeMaxCols = 250;   // the row text of a DROW record
inline constexpr int kIeMaxLevels = 9;   // nested editors

// ---------------------------------------------------------------- IMAGE
inline constexpr int kDimgSize = 228;
namespace dimg {
inline constexpr int ptype = 0;       // u8 owner process type
inline constexpr int pname = 1;       // 30 owner process name
inline constexpr int ftype = 31;      // u8 frame type
inline constexpr int fno = 32;        // u32 frame number
inline constexpr int no = 36;         // u8 image number
inline constexpr int sw67 = 67;       // 3 switches
inline constexpr int b70 = 70;
inline constexpr int b71 = 71;
inline constexpr int pos = 72;        // 2 x u32 row, column (relative to the frame, from 1)
inline constexpr int size = 80;       // 2 x u32 rows, columns
inline constexpr int rows = 80;       // u32 image rows
inline constexpr int cols = 84;       // u32 image columns
inline constexpr int spacing = 88;    // 2 x u32 spacing before and after
inline constexpr int b96 = 96;        // 3 bytes, switches 99 and 100, byte 101
inline constexpr int sw102 = 102;
inline constexpr int sw103 = 103;
inline constexpr int b104 = 104;      // 80: the cursor positions
inline constexpr int curs = 104;      // 10 x (u32 row, u32 column); 0 or 32767 unset
inline constexpr int kCursPairs = 10;
inline constexpr int kKeyLen = kImgKeyLen;
}  // namespace dimg
static_assert(dimg::curs + dimg::kCursPairs * 8 == 184 && 184 <= kDimgSize);

// ---------------------------------------------------------------- DROW
// Variable length: the key (image key, 3 blanks, row), then the text.
inline constexpr int kDrowSize = 296;  // the longest ROW record
inline constexpr int kDrowKeyLen = 44;
namespace drow {
inline constexpr int blank37 = 37;    // 3 blanks
inline constexpr int row = 40;        // u32 row number (from 1)
inline constexpr int text = 44;       // 250 the row's text, blank-padded
inline constexpr int kTextLen = 250;
inline constexpr int tail = 294;      // 2 blanks
}  // namespace drow
static_assert(drow::text + drow::kTextLen == drow::tail && drow::tail + 2 == kDrowSize);

// ---------------------------------------------------------------- DITM
// ITEM design record (kDitmSize 204; key: image key, 3 blanks, row,
// column). The bytes the conversions read are foundation/internal/delem.h's
// ditm_off; these names are the same bytes.
namespace ditm {
inline constexpr int owner = 0;       // 31 process type and name
inline constexpr int frm_type = 31;   // u8
inline constexpr int frm_no = 32;     // u32
inline constexpr int img = 36;        // u8
inline constexpr int blank37 = 37;    // 3 blanks
inline constexpr int row = int(ditm_off::row);     // u32
inline constexpr int col = int(ditm_off::col);     // u32
inline constexpr int rows = int(ditm_off::rows);   // u32 designed rows (0 or 32767 unset)
inline constexpr int cols = int(ditm_off::width);  // u32 designed columns
inline constexpr int depth = 56;      // u8
inline constexpr int sw57 = 57;       // 2 switches
inline constexpr int kind = 59;       // u8: 2 and 3 look-up items, 4 accumulator
inline constexpr int sw60 = 60;
inline constexpr int ap = int(ditm_off::ap);       // 3 element application
inline constexpr int name = int(ditm_off::elem);   // 22 element name (blank: never stored)
inline constexpr int occ = int(ditm_off::occur);   // u16 occurrence (0 none)
inline constexpr int dspl = 88;       // "0", blank or "1"; '1' shows the item bright
inline constexpr int bright = 88;
inline constexpr int b89 = 89;        // 89-93: blank, "1" or other
inline constexpr int b90 = 90;
inline constexpr int underline = 90;  // '1' underlined
inline constexpr int b91 = 91;
inline constexpr int bright2 = 91;    // '1' bright
inline constexpr int b92 = 92;
inline constexpr int inverse = 92;    // '1' inverse
inline constexpr int b93 = 93;
inline constexpr int b94 = 94;
inline constexpr int colour = 94;     // u8 colour (0 none)
inline constexpr int lkp_mode = 95;   // u8: 0 none, 1 key item, 2 looked-up item
inline constexpr int lkp_ap = 96;     // 3
inline constexpr int lkp_file = 99;   // 8
inline constexpr int lkp_key = 107;   // 22 key field
inline constexpr int lkp_sw = 129;    // 4 switches: 129, 130 partial key, 131 no record view, 132 failure action
inline constexpr int scan_key = 195;  // "1": the PCF scan-key item
inline constexpr int start = 196;     // u32 start value
inline constexpr int b201 = 201;
inline constexpr int tot = 202;       // u8 total code 1 or 2
inline constexpr int b203 = 203;
inline constexpr int kKeyLen = 48;
}  // namespace ditm

// The editor's item record: a DITM, then the display rows and columns its
// data element gives it (0 or 32767: not computed yet).
inline constexpr int kIeItmSize = 212;
namespace ie_itm {
inline constexpr int dspl_rows = 204;  // u32
inline constexpr int dspl_cols = 208;  // u32
}  // namespace ie_itm
static_assert(kDitmSize == ie_itm::dspl_rows && ie_itm::dspl_cols + 4 == kIeItmSize);

// ---------------------------------------------------------------- DCHR
// CHR design record (key: image key, 3 blanks, row, column). The four
// attribute flags hold '1' on, '0' off or blank unset.
inline constexpr int kDchrSize = 64;
inline constexpr int kDchrKeyLen = 48;
namespace dchr {
inline constexpr int blank37 = 37;    // 3 blanks
inline constexpr int row = 40;        // u32
inline constexpr int col = 44;        // u32
inline constexpr int rows = 48;       // u32
inline constexpr int cols = 52;       // u32
inline constexpr int flags = 56;      // the four attribute flags in this order:
inline constexpr int fourth = 56;     //   fourth attribute (window bit 0x4000)
inline constexpr int underline = 57;
inline constexpr int bright = 58;
inline constexpr int inverse = 59;
inline constexpr int colour = 60;     // u8 (0 none)
inline constexpr int box = 61;        // '1': a box or line over the rectangle
}  // namespace dchr
// The window attribute bit of each flag, in flag order.
inline constexpr uint32_t kDchrFlagBits[4] = {0x4000, 0x100, 0x40, 0x80};

// ---------------------------------------------------------------- DXCEPT
// EXCEPT design record: a translation exception; one key of seven
// segments (kind 8, name 22, blank 2, owner 80, language 3, blank 1,
// column u16 binary).
inline constexpr int kDxceptSize = 2196;
namespace dxcept {
inline constexpr int kind = 0;        // 8 "ROW" blank-padded for row text
inline constexpr int name = 8;        // 22 "ROW TXT" blank-padded for row text
inline constexpr int blank30 = 30;    // 2 blanks
inline constexpr int owner = 32;      // 80: image key, 3 blanks, u32 row at 72, blanks to 111
inline constexpr int kOwnerLen = 80;
inline constexpr int row = 72;        // u32 (inside the owner)
inline constexpr int lang = 112;      // 3 language (blank none)
inline constexpr int blank115 = 115;
inline constexpr int col = 116;       // u16
inline constexpr int blank118 = 118;  // 2 blanks
inline constexpr int len = 142;       // u16 length in columns
inline constexpr int kKeyLen = 118;
}  // namespace dxcept
static_assert(dxcept::owner + dxcept::kOwnerLen == dxcept::lang);

// ---------------------------------------------------------------- curs_pos
// The editor's cursor-position record (work file IE_CURS; key: element
// application 3, name 22, blank, occurrence u16, ordinal u16).
inline constexpr int kCursPosSize = 40;
namespace curs_pos {
inline constexpr int ap = 0;          // 3
inline constexpr int name = 3;        // 22
inline constexpr int blank25 = 25;
inline constexpr int occ = 26;        // u16
inline constexpr int ord = 28;        // u16 the item's place (from 1) in key order
inline constexpr int flags = 30;      // 10: '1' when the item is cursor position n
inline constexpr int kKeyLen = 30;
}  // namespace curs_pos
static_assert(curs_pos::flags + dimg::kCursPairs == kCursPosSize);

// ---------------------------------------------------------------- ie_ctl_blk
// The designer application's work field handed to IE_INIT and IE_EDIT.
inline constexpr int kIeCtlSize = 29;
namespace ie_ctl {
inline constexpr int ap = 0;          // 3 application being designed
inline constexpr int ver = 3;         // 2 its version
inline constexpr int lang = 5;        // 3 editing language (blank: the base language)
inline constexpr int row = 8;         // u32 cursor row
inline constexpr int col = 12;        // u32 cursor column
inline constexpr int action = 16;     // u8 action code
inline constexpr int mode = 17;       // '1' change, '0' inquiry
inline constexpr int msg = 20;        // u32 message number to show (0 none)
inline constexpr int handle = 24;     // u32 handle of the editor (a live-editor registry's)
inline constexpr int changed = 28;    // u8 1: the image differs from the design files
}  // namespace ie_ctl
static_assert(ie_ctl::changed + 1 == kIeCtlSize);

// Action codes of the return protocol.
inline constexpr uint8_t kIeActNone = 0;
inline constexpr uint8_t kIeActIdle = 99;      // 'c': nothing pending
inline constexpr uint8_t kIeExitChanged = 127;
inline constexpr uint8_t kIeExitSame = 126;    // '~'
inline constexpr uint8_t kIeExitQuit = 125;    // '}' after OPTION 11

// ---------------------------------------------------------------- master widget key
// The 64-byte key of a master widget record at an image position: kind 6
// (u32 at 0), the image key at 4, the slot and the other key fields zero,
// blanks at 42-43, row and column (u32 at 48 and 52; 32767 when null),
// the application at 57 (blanks when null).
inline constexpr size_t kMwdgtKeySize = 64;
void prep_mwdgt_key(uint8_t* mwdgt, const uint8_t* img_key, const uint32_t* row, const uint32_t* col,
                    const char* ap = nullptr);

// The image key of a design record or an IMAGE record, 3 blanks, and the
// row and column when given (a CHR record's key; the rest of the record
// as prep_dchr_key leaves it: blank flags and box flag, colour 0).
void prep_dchr_key(uint8_t* dchr, const uint8_t* img_key, const uint32_t* row, const uint32_t* col);

// The key of a row-text exception: kind "ROW", name "ROW TXT", the owner
// (the image key at its head when given, the row at 72 when given), the
// language (blank when null), the column at 116 when given; blanks at 30,
// 115 and 118. The rest of the record is zero.
void prep_dxcept(uint8_t* dxcept, const uint8_t* img_key, const uint32_t* row, const uint32_t* col,
                 const char* lang);

// The stored length of a DROW record: the key and the text without its
// trailing blanks (never past the 250 text columns).
uint32_t ie_drow_len(const uint8_t* drow);
// A DROW record of row `row` over the image key from `text` (n bytes,
// cut to 250), blank-padded; returns its stored length (ie_drow_len).
uint32_t ie_put_drow(uint8_t* drow, const uint8_t* img_key, uint32_t row, const char* text, size_t n);
// A read DROW of `len` bytes made whole: bytes past len, and zero bytes
// ending the text, blank to 296.
void ie_fill_drow(uint8_t* drow, uint32_t len);
