// The bytes of the FILE and ELEMENT design records that the process
// compiler reads (the files, fields and principal-file compiles). The
// records' layouts are the dictionary's; ELEMENT bytes that the conversion
// layer reads too are in foundation/internal/delem.h. Numbers little-endian.
#pragma once

#include <cstdint>

#include "editors/ierec.h"

// FILE design record.
inline constexpr int kDfiSize = 304;
namespace dfi {
inline constexpr int name = 0;       // 8
inline constexpr int kind = 12;      // u8
inline constexpr int org = 13;       // u8
inline constexpr int shr_hdl = 14;   // "1": the handle area is shared
inline constexpr int ipc1 = 15;      // inter-process sharing codes
inline constexpr int ipc2 = 16;
inline constexpr int var = 18;       // "1": variable length
inline constexpr int sw20 = 20;
inline constexpr int sw21 = 21;
inline constexpr int rec_nshr1 = 95;  // record area sharing codes
inline constexpr int rec_nshr2 = 96;
inline constexpr int rec_shr = 97;
inline constexpr int rlen = 98;      // u16
inline constexpr int rec_area = 100; // u32
inline constexpr int hdl_area = 104; // u32
inline constexpr int stamp = 116;    // 2 x u32
inline constexpr int date = 132;     // 2 x u32
// Element numbers (u32, 0 none) of the fields the principal file's
// operations fill or test, in the order the principal-file compile reads
// them.
inline constexpr int del_flag = 140;   // delete-protection flag
inline constexpr int fld_144 = 144;
inline constexpr int usage = 148;      // usage counter
inline constexpr int fld_152 = 152;
inline constexpr int date_add = 156;   // creation date stamp
inline constexpr int date_chg = 160;   // change date stamp
inline constexpr int user_add = 164;   // creator's user stamp
inline constexpr int user_chg = 168;   // changer's user stamp
inline constexpr int elem172 = 172;  // u32 element numbers, 0 none
inline constexpr int elem176 = 176;
inline constexpr int nkey = 180;     // u8
inline constexpr int nseg = 181;     // u8 per key
inline constexpr int key_elem = 232; // u32 per key
inline constexpr int sw301 = 301;
}  // namespace dfi

// ELEMENT bytes beyond foundation/internal/delem.h.
namespace del {
inline constexpr int work = 4;       // "1": work field
inline constexpr int number = 64;    // u32 element number within its file (ELEMENT key 2)
inline constexpr int stamp = 76;     // 2 x u32
inline constexpr int sw92 = 92;
inline constexpr int b94 = 94;
inline constexpr int nshr1 = 185;
inline constexpr int nshr2 = 186;
inline constexpr int shr = 187;
inline constexpr int key_no = 190;
inline constexpr int key_ord = 191;
inline constexpr int dup = 192;
inline constexpr int rel_ap = 255;   // 3 application of a related field
inline constexpr int rel_name = 266; // 22 name of that field
}  // namespace del

// ELEMENT keys and the key position of an element that is no key field.
inline constexpr uint8_t kDelemKeyName = 0;
inline constexpr uint8_t kDelemKeyFile = 2;   // file name, element number
inline constexpr uint8_t kNotKey = 255;

// ELEMENT classes (byte 27) the walks tell apart.
inline constexpr uint8_t kClassPlain = 1;
inline constexpr uint8_t kClassGroup = 2;
inline constexpr uint8_t kClassGroupEnd = 3;

// ---------------------------------------------------------------- ITEM, IMAGE and ROW records
// The image design records (DITM, IMAGE, DROW) are editors/ierec.h's.

// ELEMENT bytes of the generated validation checks 3 and 4 (relation
// code, 22-character value) and the ones the item compile reads besides.
namespace del_itm {
inline constexpr int refuse = 188;    // 1: shown as display code "0"
inline constexpr int chk3_rel = 193;
inline constexpr int chk4_rel = 194;
inline constexpr int chk3_val = 195;
inline constexpr int chk4_val = 225;
inline constexpr int text2 = 125;     // 30 the element's second text (after the label)
}  // namespace del_itm

// ---------------------------------------------------------------- FRAME, CHILD and WIDGET records
// Bytes of the FRAME and CHILD design records the frame and child
// compiles read (the WIDGET record's are formats/internal/mwdgt.h's). Both begin
// with the owner process type (0) and name (1-30).
inline constexpr int kDfrmSize = 976;
namespace dfrm {
inline constexpr int type = 31;       // u8 frame type
inline constexpr int no = 32;         // u32 frame number
inline constexpr int img_mode = 66;   // u8 image mode (1-3)
inline constexpr int display = 67;    // u8 display switch
inline constexpr int pos = 68;        // 4 x u32 row, column, rows, columns
inline constexpr int sizing = 84;     // u8 sizing code (0-4)
inline constexpr int sw85 = 85;       // 3 switches
inline constexpr int b88 = 88;
inline constexpr int bypass = 89;
inline constexpr int sw90 = 90;       // 5 switches
inline constexpr int b95 = 95;        // 2
inline constexpr int sw97 = 97;       // 2 switches
inline constexpr int std_code = 99;   // u8 standard frame code (0-2)
inline constexpr int b100 = 100;
inline constexpr int sw101 = 101;     // 2 switches
inline constexpr int brk_ap = 103;    // 3 break field application
inline constexpr int brk_name = 106;  // 22 break field name
inline constexpr int brk_occ = 128;   // u16 break occurrence
inline constexpr int sw131 = 131;
inline constexpr int w132 = 132;      // u32
inline constexpr int text = 136;      // 800 frame text (frame types 8 and 9)
inline constexpr int kTextLen = 800;
}  // namespace dfrm

inline constexpr int kDchldSize = 188;
namespace dchld {
inline constexpr int ftype = 31;      // u8 frame type
inline constexpr int fno = 32;        // u32 frame number
inline constexpr int img = 36;        // u8 image number (0 frame-level)
inline constexpr int slot = 37;       // u8 child slot
inline constexpr int key38 = 38;      // 2
inline constexpr int no = 40;         // u32 child number
inline constexpr int ptype = 44;      // u8 child process type
inline constexpr int ap = 45;         // 3 application
inline constexpr int name = 48;       // 30 process name
inline constexpr int surface = 78;    // 4 surface code
inline constexpr int depth = 82;      // u8 depth value
inline constexpr int invoc = 83;      // u8 invocation type (0-2)
inline constexpr int cancel = 84;     // u8 reaction to a cancelled child
inline constexpr int chain = 85;      // u8 chain mode
inline constexpr int submit = 86;     // u8 submit switch
inline constexpr int sw87 = 87;
inline constexpr int fld_ap = 88;     // 3 child field application
inline constexpr int fld_name = 91;   // 22 child field name
inline constexpr int b113 = 113;
inline constexpr int casc_chg = 114;  // cascade switch on change
inline constexpr int casc_del = 115;  // cascade switch on delete
inline constexpr int qry = 116;       // 33 saved query: application and name
inline constexpr int qry_149 = 149;   // saved-query flags
inline constexpr int qry_150 = 150;
inline constexpr int no_button = 162; // "1": no button widget
}  // namespace dchld

// ---------------------------------------------------------------- SELECT and SORT records
// Bytes of the SELECT and SORT design records the selection and query
// compiles read. Both begin with the owner process type (0) and name
// (1-30), then the frame type (31) and the frame number (u32 at 32).
inline constexpr int kDslctSize = 144;
namespace dslct {
inline constexpr int ftype = 31;      // u8 frame type (8 or 9 for a query's selections)
inline constexpr int fno = 32;        // u32 frame number
inline constexpr int img = 36;        // u8 image number (0 frame-level child)
inline constexpr int slot = 37;       // u8 child slot
inline constexpr int no = 40;         // u32 child number
inline constexpr int seq = 44;        // u32 sequence word
inline constexpr int sw = 48;         // the constraint's switch
inline constexpr int fld_ap = 49;     // 3 child (or selected) field application
inline constexpr int fld_name = 52;   // 22 its name
inline constexpr int occ = 74;        // u16 occurrence
inline constexpr int rel = 76;        // u8 relation code
inline constexpr int src_ap = 77;     // 3 source application (blank: a constant)
inline constexpr int src = 80;        // 30 source field name or constant text
inline constexpr int src_occ = 110;   // u16 source occurrence
inline constexpr int sw112 = 112;
inline constexpr int sw113 = 113;
inline constexpr int b114 = 114;
inline constexpr int b118 = 118;
inline constexpr int b119 = 119;
inline constexpr int kSrcLen = 30;
}  // namespace dslct

inline constexpr int kDsortSize = 108;
namespace dsort {
inline constexpr int ftype = 31;      // u8 frame type
inline constexpr int fno = 32;        // u32 frame number
inline constexpr int seq = 36;        // u32 sequence (level) word
inline constexpr int sw40 = 40;
inline constexpr int fld_ap = 41;     // 3
inline constexpr int fld_name = 44;   // 22
inline constexpr int occ = 66;        // u16 occurrence (65535: not given)
inline constexpr int order = 68;      // order character
inline constexpr int sw69 = 69;       // 11 switches, 69-79
inline constexpr int kSwitches = 11;
}  // namespace dsort
