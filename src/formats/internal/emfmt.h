// Layout of the compiled module: the header `em_blk` and the records of its
// sub-files. One definition for the compiler that fills them, the loader
// that saves, reads and relocates them and the interpreter and process
// runtime that read them; docs/formats/em-module.md describes every field.
//
// Every field is read and written through foundation/coding.h at the
// offsets below (numbers little-endian). Records never hold addresses:
// they refer to one another by sequence numbers, to data by data-layout
// numbers and to constants by constant references (below 65000 a CNST
// record id, from 65000 up 65000 + an offset in the common area; 65535 in
// a 16-bit reference is "none"). The 4-byte slots of the header that name
// sub-files and in-memory tables hold 32-bit handles (foundation/internal/handle.h),
// meaningless in a stored module.
//
// Each record's size is a constant and each record ends with a
// static_assert that its last field lies within that size.
#pragma once

#include <cstdint>

#include "filemgr/layouts.h"
#include "foundation/codes.h"
#include "formats/internal/inst.h"

// ---------------------------------------------------------------- format

// The format byte at header offset 0. Modules of the older layouts (0xEF,
// 0xF0, 0xF1, 0xF2, 0xF3, 0xF4) are never read as ours: the CITM total-items fields
// moved (below), the file instructions took their present layouts, the
// date instructions keep the instruction header with their length at +4
// (+36 for SET_DATE), and the image, miscellaneous (VFY, COPY, PRINT) and
// conversion (CNV TEXT) instructions took theirs (formats/internal/inst.h), and
// constrained children and QUERY modules carry their selection tables.
inline constexpr uint8_t kEmFormat = 0xF5;
inline constexpr uint8_t kEmFormatOld = 0xEF;
// A header of our format; any other byte (0xEF included) is a module to
// rebuild.
inline bool em_format_ok(const uint8_t* em) { return em[0] == kEmFormat; }

// Constant references.
inline constexpr uint32_t kCnstComBase = 65000;   // 65000 + offset in `com`
inline constexpr uint16_t kCnstNone16 = 65535;    // "none" in a 16-bit reference
// The largest common-area offset a 16-bit reference can name (65534).
inline constexpr uint32_t kCnstCom16MaxOff = kCnstNone16 - 1 - kCnstComBase;

// Instruction blocks (records of the INST sub-file) and instruction
// addresses: formats/internal/inst.h.

// Area codes: type = code / 1,000,000, number = code mod 1,000,000.
inline constexpr uint32_t kAreaCodeDiv = 1000000;
inline constexpr int kAreaTypes = 13;  // area types 0-12

// ---------------------------------------------------------------- em_blk

inline constexpr int kEmBlkSize = 1808;

enum EmBlkOff : int {
  EM_FORMAT = 0,           // u8 kEmFormat
  EM_ERRNO = 4,            // u32 message number of the last failed look-up (loader: status word)
  EM_AP = 8,               // 3 application id (PCB)
  EM_VER = 11,             // 2 version (PCB)
  EM_PROC_TYPE = 13,       // u8 PROCESS byte 0
  EM_PROC_NAME = 14,       // 30 PROCESS bytes 1-30
  EM_LANG = 44,            // 3 session language when not the application's default, else blanks
  EM_DFLT_LANG = 47,       // 3 PARAM bytes 35-37 (blanks without PARAM)
  EM_PARM_169 = 50,        // 3 PARAM bytes 169-171
  EM_PARM_175 = 56,        // 3 PARAM bytes 175-177
  EM_PROC_69 = 59,         // u8 PROCESS byte 69
  EM_RETAIN = 60,          // u8 retention value, PROCESS byte 71
  EM_NAME_STAMP = 64,      // 8 naming stamp: u32 day, u32 hundredths (PROCESS 72-79)
  EM_MOD_STAMP = 72,       // 8 modification stamp (PROCESS 80-87)
  EM_PROC_89 = 80,         // u8 PROCESS byte 89
  EM_DFLT_MODE = 81,       // u8 PROCESS byte 36 when 2-5 or a blank, else a blank
  EM_SCAN_QRY = 82,        // u8 1: a QUERY process that runs SCAN (a scan query); set by pc_qry
  EM_SECR = 84,            // 4 x i32 security levels (-1 none), PROCESS 90, 94, 98, 102
  EM_SW_106 = 100,         // 3 switches, PROCESS bytes 106-108
  EM_PROC_109 = 103,       // u8 PROCESS byte 109
  EM_PCF_AREA = 104,       // u32 area code of the PCF record area (0 without PCF)
  EM_PCF_AP = 108,         // 3 PROCESS bytes 111-113
  EM_PCF_NAME = 111,       // 8 PROCESS bytes 114-121
  EM_BLANKS_119 = 119,     // 33 blanks
  EM_PCF_STAMPS = 152,     // 184 PCF stamp fields (the principal-file compile):
                           //   each names a field of the PCF record by the element
                           //   number of a FILE word; -1 in an offset = none
  EM_PCF_USER_ADD = 152,   //   i32 offset of the creator's user stamp (FILE word 164)
  EM_PCF_USER_CHG = 156,   //   i32 offset of the changer's user stamp (FILE word 168)
  EM_PCF_DATE_ADD = 160,   //   76 creation date stamp (FILE word 156), PcfStampOff
  EM_PCF_DATE_CHG = 236,   //   76 change date stamp (FILE word 160), PcfStampOff
  EM_PCF_DEL_FLAG = 312,   //   i32 offset of the delete-protection flag (FILE word 140)
  EM_PCF_FLD_144 = 316,    //   i32 offset of the field of FILE word 144
  EM_PCF_USAGE = 320,      //   8 usage counter (FILE word 148), PcfFldRefOff
  EM_PCF_FLD_152 = 328,    //   8 the field of FILE word 152, PcfFldRefOff
  EM_KEY_LABELS = 336,     // 17 x 30 PCF key labels
  EM_KEY_ELEMS = 846,      // 17 x 22 names of the key elements
  EM_KEY_SW = 1220,        // 17 switches, one per key number
  EM_SCAN_OFF = 1264,      // u32 scan item: field offset in the PCF record
  EM_SCAN_START = 1268,    // 16 scan item: start value
  EM_SCAN_TYPE = 1285,     // u8 scan item: element type
  EM_SCAN_LEN = 1286,      // u16 scan item: field length
  EM_SCAN_DATE = 1288,     // 2 scan item: high and low date parts
  EM_SCAN_KEY = 1290,      // u8 scan item: key number (255 none)
  EM_HOLD = 1291,          // u8 hold switch, 0
  EM_PCF_RLEN = 1292,      // u16 PCF record length
  EM_PROC_38 = 1294,       // u8 PROCESS byte 38
  EM_MAP_CNST = 1296,      // u16 constant reference of the map field's group map (65535 none)
  EM_MAP_NAME = 1300,      // 22 name of that map field (blanks none)
  EM_PROC_177 = 1322,      // 3 PROCESS bytes 177, 178, 212
  EM_PROC_179 = 1325,      // 33 application and process name, PROCESS 179-211
  EM_RPT_PROC = 1358,      // 33 report process: application and name, PROCESS 213-245
  EM_TITLE = 1391,         // 60 title, PROCESS 246-305
  EM_PROC_306 = 1452,      // u16 PROCESS bytes 306-307
  EM_HEADING = 1454,       // 60 heading text
  EM_PROC_368 = 1514,      // 8 PROCESS bytes 368-375
  EM_SW_376 = 1522,        // 2 switches, PROCESS bytes 376, 377
  EM_PROC_378 = 1524,      // u16 PROCESS bytes 378-379
  EM_PAGE_HDG = 1526,      // u8 switch, PROCESS byte 380
  EM_COL_HDG = 1527,       // u8 switch, PROCESS byte 381
  EM_HDG_CODE = 1528,      // u8 PROCESS byte 382 (blank none)
  EM_SW_31 = 1529,         // u8 switch, PROCESS byte 31
  EM_PROC_383 = 1530,      // u8 PROCESS byte 383
  EM_CNST_CNT = 1534,      // u16 constant count (last CNST record id)
  EM_CHLD_CNT = 1536,      // u16
  EM_FI_CNT = 1540,        // u16 last CFI number
  EM_ITM_CNT = 1542,       // u16
  EM_RES_CNT = 1544,       // u16 last RES number
  EM_FRM_CNT = 1546,       // u16
  EM_IMG_CNT = 1548,       // u16 image count plus one
  EM_KDB_CNT = 1550,       // u16
  EM_SDB_CNT = 1552,       // u16
  EM_DLF_CNT = 1556,       // u32 data-layout count n
  EM_HANDLES = 1564,       // 22 x u32 sub-file handles, EmSub order
  EM_EP_TABLE = 1652,      // 12 x inst_addr, entry of event point e at 1652 + 4e
  EM_DLA = 1700,           // u32 handle of the data-layout array (n + 1 entries of 24)
  EM_PCF_KEY_H = 1704,     // u32 PCF key handle
  EM_SUM_H = 1708,         // u32 SUM handle
  EM_SUM_CNT = 1712,       // u16
  EM_TOTALS = 1714,        // u8 totals switch
  EM_CV_H = 1716,          // u32 CV handle
  EM_SCAN_H = 1720,        // u32 SCAN handle
  EM_DROP_DLN = 1728,      // 4 x u32 data-layout numbers: WIDGET, SLCTKEYS, DROPINFO, DROPPROP
  EM_REFS = 1744,          // u32 reference count (loader)
  EM_TOC_H = 1752,         // u32 TOC handle
  EM_TRAP_H = 1756,        // u32 TRAP handle
  EM_TOC_CNT = 1760,       // u32
  EM_TRAP_CNT = 1764,      // u32
  EM_PCF_DLN = 1768,       // u32 data-layout number of the PCF record area
  EM_PCF_SAVE_DLN = 1772,  // u32 data-layout number of the PCF save area
  EM_START_KEY = 1776,     // u8 key number of the starting key field
  EM_POOL = 1780,          // u32 handle of the module's pool
  EM_NAME = 1800,          // 8 module name
};
inline constexpr int kEmKeyTables = 17;

// A date stamp of the PCF header (EM_PCF_DATE_ADD, EM_PCF_DATE_CHG).
inline constexpr int kPcfStampSize = 76;
enum PcfStampOff : int {
  PCFS_OFF = 0,       // i32 offset of the field in the PCF record (-1 none)
  PCFS_TYPE = 4,      // u8 element type
  PCFS_LEN = 6,       // u16 field length
  PCFS_MSK_LEN = 8,   // u16 mask length, 60
  PCFS_MSK = 10,      // 60 the element's date mask (ELEMENT bytes 396-455), compiled
  PCFS_PARTS = 70,    // 4 compiled mask parts: high part, low part, part flags, 1
};
static_assert(PCFS_PARTS + 4 <= kPcfStampSize);
static_assert(EM_PCF_DATE_ADD + kPcfStampSize == EM_PCF_DATE_CHG);
static_assert(EM_PCF_DATE_CHG + kPcfStampSize == EM_PCF_DEL_FLAG);
// A field of the PCF header with its type and length (EM_PCF_USAGE,
// EM_PCF_FLD_152).
inline constexpr int kPcfFldRefSize = 8;
enum PcfFldRefOff : int {
  PCFF_OFF = 0,   // i32 offset of the field in the PCF record (-1 none)
  PCFF_TYPE = 4,  // u8 element type
  PCFF_LEN = 6,   // u16 field length
};
static_assert(EM_PCF_FLD_152 + kPcfFldRefSize == EM_KEY_LABELS);
inline constexpr int kEmEvents = 12;  // entries 0-11; the compiler fills 1-11
static_assert(EM_NAME + 8 == kEmBlkSize);

// The sub-file handles at EM_HANDLES, in stored order.
enum EmSub : int {
  EMS_CAP, EMS_CFI, EMS_CFLD, EMS_CELEM, EMS_INST, EMS_CIMG, EMS_CFRM, EMS_CCHR, EMS_CCHLD, EMS_CITM, EMS_CTOK,
  EMS_WDGT, EMS_RES, EMS_CLIB, EMS_RECURSE, EMS_LOC, EMS_CNST, EMS_KDB, EMS_SDB, EMS_CDLU, EMS_QSLCT, EMS_QSORT,
  kEmSubs
};
inline constexpr int em_handle_off(EmSub s) { return EM_HANDLES + 4 * int(s); }
static_assert(em_handle_off(EmSub(kEmSubs)) == EM_EP_TABLE);
static_assert(EM_EP_TABLE + 4 * kEmEvents == EM_DLA);
inline constexpr int em_ep_off(int ep) { return EM_EP_TABLE + 4 * ep; }

// ---------------------------------------------------------------- DLF (data-layout entry)

inline constexpr int kDlfSize = 24;
enum DlfOff : int {
  DLF_TYPE = 0,    // u8 area type
  DLF_AP = 1,      // 3 application id of the area
  DLF_ANO = 4,     // u32 area number
  DLF_OFF = 8,     // u32 offset inside the area
  DLF_LEN = 12,    // u32 length
  DLF_NO = 16,     // u32 data-layout number
  DLF_KIND = 20,   // u8 kind (0 area or field, 1 handle area, 2-3 save areas, 4 lookup view, 5 position, 6 loop control)
  DLF_OWNER = 21,  // u8 1 file area, 2 work-field area
  DLF_SHR = 22,    // u8 share bits
  DLF_NSHR = 23,   // u8 non-share bits
  // The same bytes as the process runtime reads them when it shares the
  // data areas of a process with its invoker:
  DLF_SHR_CAT = DLF_TYPE,     // u8 share category
  DLF_SLOT_IDX = DLF_ANO,     // u32 index in the storage record
  DLF_AREA_SLOT = DLF_NO,     // u32 area-table slot
  DLF_INIT_KIND = DLF_OWNER,  // u8 initial-value kind
  DLF_STATE = DLF_SHR,        // u8 state flags
  DLF_SHR_FLAGS = DLF_NSHR,   // u8 share flags
};
static_assert(DLF_NSHR + 1 <= kDlfSize);

// ---------------------------------------------------------------- CAP

inline constexpr int kCapSize = 132;
enum CapOff : int {
  CAP_AP = 0,       // 3
  CAP_VER = 3,      // 2
  CAP_STAMP = 8,    // 2 x u32 APPL bytes 296-303 (-1, -1 without APPL)
  CAP_ZERO = 16,    // u16 0
  CAP_DSGN_H = 20,  // 15 x u32 compile-time handles of the design files
  CAP_HIGH = 80,    // 13 x u32 highest area number per area type
};
inline constexpr int kCapDesignFiles = 15;
static_assert(CAP_DSGN_H + 4 * kCapDesignFiles == CAP_HIGH);
static_assert(CAP_HIGH + 4 * kAreaTypes == kCapSize);

// ---------------------------------------------------------------- CFI

inline constexpr int kCfiSize = 164;
enum CfiOff : int {
  CFI_FDB = 0,        // 76 the file's descriptor in its stored form (filemgr/internal/fdbfmt.h);
                      //   in the EM file its KDB slot holds the KDB record id
  CFI_AP = 4,         //   application (key 0, 2, 3)
  CFI_NAME = 9,       //   file name (key 0)
  CFI_NO = 76,        // u16 CFI number
  CFI_STAMP = 88,     // 2 x u32 FILE words at 116, 120
  CFI_REC_AREA = 96,  // u32 area code of the record area
  CFI_HDL_AREA = 100, // u32 area code of the handle area
  CFI_DLU = 104,      // u16 DLU number of the open lookup
  CFI_SHR_CAT = 106,  // u8 share category 0-12
  CFI_SHR_CODES = 107,// 3 FILE bytes 97, 96, 95
  CFI_HDL_DLN = 112,  // u32 data-layout number of the handle area
  CFI_REC_DLN = 116,  // u32 data-layout number of the record area
  CFI_ONE = 120,      // u32 1
  CFI_OFF_172 = 124,  // u16 offset of the element at FILE byte 172 (65535 none)
  CFI_OFF_176 = 128,  // u16 offset of the element at FILE byte 176 (65535 none)
  CFI_SW_301 = 162,   // u8 switch, FILE byte 301: the file's texts are translated
  CFI_FLAGS = 163,    // u8 run-time flags (procrt/pifile.h: 0x01 required at process start)
};
static_assert(CFI_NO == CFI_FDB + int(fdbfmt::kSize));
static_assert(CFI_AP == CFI_FDB + int(fdbfmt::kAp) && CFI_NAME == CFI_FDB + int(fdbfmt::kNam));
static_assert(CFI_FLAGS + 1 <= kCfiSize);

// KDB and SDB records: one per keyed file, its key descriptors (12 bytes
// each, filemgr/internal/kdbfmt.h; the SDB slot holds the SDB record id) and the
// segment descriptors of all its keys (filemgr/internal/sdbfmt.h), in key order.
inline constexpr int kEmKdbEntry = int(kdbfmt::kSize);
inline constexpr int kEmSdbEntry = int(sdbfmt::kSize);

// ---------------------------------------------------------------- CFLD (both forms)

inline constexpr int kCfldSize = 92;
enum CfldOff : int {
  CFLD_AP = 0,       // 3
  CFLD_NAME = 3,     // 22
  CFLD_OCC = 26,     // u16 occurrences (0 for related-file fields)
  CFLD_STAMP = 28,   // 2 x u32 ELEMENT words at 76, 80
  CFLD_AREA = 36,    // u32 area code
  CFLD_INIT = 40,    // u16 constant reference of the initial value (work fields)
  CFLD_OFF = 42,     // u16 offset in the area
  CFLD_NULL = 44,    // u16 constant reference of the null value (work fields; 0 in the file form)
  // The file-field form of the principal-file compile adds:
  CFLD_EL94 = 46,    // u8 ELEMENT byte 94
  CFLD_LABEL = 47,   // 30 label
};
static_assert(CFLD_LABEL + 30 <= kCfldSize);

// ---------------------------------------------------------------- CELEM

inline constexpr int kCelemSize = 604;
enum CelemOff : int {
  CELEM_DELEM = 0,   // 592 the ELEMENT record
  CELEM_DLN = 592,   // u32 data-layout number of the field
  CELEM_NULL = 596,  // 4 file: u16 CFI number, u16 offset; work: u32 constant reference
  CELEM_KIND = 600,  // u8 1 file field, 2 work field
  CELEM_AP = 601,    // 3
};
static_assert(CELEM_AP + 3 == kCelemSize);
static_assert(size_t(CELEM_DLN) == kDelemSize);

// ---------------------------------------------------------------- CTOK

inline constexpr int kCtokSize = 28;
enum CtokOff : int { CTOK_AP = 0, CTOK_FLAG = 3, CTOK_NAME = 4, CTOK_GROUP = 26 };
static_assert(CTOK_GROUP + 2 == kCtokSize);

// ---------------------------------------------------------------- SCAN

inline constexpr int kScanSize = 12;
enum ScanOff : int { SCAN_CFI = 0, SCAN_EL94 = 2, SCAN_EL64 = 4, SCAN_KEY = 8 };
static_assert(SCAN_KEY + 1 <= kScanSize);

// ---------------------------------------------------------------- SUM

inline constexpr int kSumSize = 24;
enum SumOff : int {
  SUM_NO = 0,     // u16
  SUM_DLN = 4,    // u32
  SUM_OCC = 8,    // u16
  SUM_ACC = 10,   // u8 accumulator switch
  SUM_AP = 11,    // 3
  SUM_AREA = 16,  // u32 area code
  SUM_OFF = 20,   // u32 offset of the occurrence
};
static_assert(SUM_OFF + 4 == kSumSize);

// ---------------------------------------------------------------- PCF key

inline constexpr int kPcfKeySize = 8;
enum PcfKeyOff : int { PCFK_KEY = 0, PCFK_FLD = 2 };
static_assert(PCFK_FLD + 2 <= kPcfKeySize);

// ---------------------------------------------------------------- CLIB

inline constexpr int kClibSize = 48;
enum ClibOff : int { CLIB_AP = 0, CLIB_NAME = 3, CLIB_NO = 36, CLIB_STAMP = 40 };
static_assert(CLIB_STAMP + 8 == kClibSize);

// ---------------------------------------------------------------- CFRM

inline constexpr int kCfrmSize = 152;
// Frame types of a QUERY process: the steps in which the operator states
// the query (the compile reads them to tell a scan query, the executor to
// choose its steps).
inline constexpr uint8_t kCfrmQrySort = 7;   // the sort frame: display flag, u32 value
inline constexpr uint8_t kCfrmQrySlct = 8;   // the selection frame: display flag, flag, text
inline constexpr uint8_t kCfrmQryFirst = 9;  // the text of the statement compiled first
enum CfrmOff : int {
  CFRM_TYPE = 0,        // u8 FRAME byte 31
  CFRM_NO = 4,          // u32 frame number
  CFRM_SEQ = 8,         // u32 frame sequence
  CFRM_IMG_MODE = 12,   // u8
  CFRM_DISPLAY = 13,    // u8 display switch
  CFRM_POS = 20,        // 4 x u32 row, column, rows, columns
  CFRM_EXTENT = 36,     // 2 x u32 largest image rows, columns
  CFRM_SIZING = 44,     // u8
  CFRM_SW_85 = 45,      // 3 switches, FRAME 85-87
  CFRM_WDGT_ADDR = 52,  // u32 widget (loader)
  CFRM_F88 = 60,        // u8
  CFRM_BYPASS = 61,     // u8
  CFRM_NEXT = 64,       // u32 next frame of the chain
  CFRM_SW_90 = 68,      // 5 switches, FRAME 90-94
  CFRM_F95 = 73,        // 2 FRAME bytes 95, 96
  CFRM_SW_97 = 75,      // 2 switches, FRAME 97, 98
  CFRM_STD = 77,        // u8 standard frame code
  CFRM_F100 = 78,       // u8
  CFRM_SW_101 = 79,     // 2 switches, FRAME 101, 102
  CFRM_BRK_AP = 81,     // 3 break field application
  CFRM_BRK_NAME = 84,   // 22 break field name
  CFRM_BRK_OCC = 106,   // u16
  CFRM_IMG_FIRST = 108, // u16
  CFRM_IMG_LAST = 110,  // u16
  CFRM_CHLD_FIRST = 112,// u16
  CFRM_CHLD_LAST = 114, // u16
  CFRM_EP = 116,        // 5 x inst_addr, event points 21-25
  CFRM_TEXT = 136,      // u32 constant reference of the frame text
  CFRM_TEXT_LEN = 140,  // u16
  CFRM_SW_131 = 142,    // u8
  CFRM_F132 = 144,      // u32 FRAME word at 132
  CFRM_WDGT = 148,      // u16 widget reference (65535 none)
};
static_assert(CFRM_EP + 5 * kInstAddrSize == CFRM_TEXT);
static_assert(CFRM_WDGT + 2 <= kCfrmSize);

// ---------------------------------------------------------------- CIMG

inline constexpr int kCimgSize = 236;
enum CimgOff : int {
  CIMG_FRM_SEQ = 0,     // u32
  CIMG_NO = 4,          // u8 IMAGE byte 36
  CIMG_POS = 12,        // 4 x u32 row, column, rows, columns
  CIMG_TEXT_DIM = 28,   // 2 x u32 text lines, line length
  CIMG_SW_67 = 36,      // 4: 0, switches from IMAGE 67-69
  CIMG_WDGT_ADDR = 44,  // u32 (loader)
  CIMG_I70 = 52,        // u8
  CIMG_SPACING = 56,    // 2 x u32 before, after
  CIMG_I96 = 64,        // 6 IMAGE 96-98, switches 99, 100, byte 101
  CIMG_I104 = 72,       // 80 IMAGE bytes 104-183
  CIMG_SEQ = 152,       // u32 image sequence
  CIMG_TEXT = 156,      // u32 image text (in memory)
  CIMG_ITM_FIRST = 160, // u16
  CIMG_ITM_LAST = 162,  // u16
  CIMG_DEPTH = 164,     // u8
  CIMG_EP = 168,        // 6 x inst_addr, event points 41-46
  CIMG_EP_TOTALS = 192, // inst_addr of the generated total statements
  CIMG_ATTACHED = 196,  // 12 (loader)
  CIMG_TOTALS = 208,    // u8 total-items switch
  CIMG_ACC = 209,       // u8 accumulator switch
  CIMG_I71 = 210,       // u8
  CIMG_SW_102 = 211,    // u8
  CIMG_SCAN_FLDS = 212, // u32 (compile time only)
  CIMG_CHLD_CNT = 220,  // u8
  CIMG_CHLD_TBL = 224,  // u32 (loader)
  CIMG_WDGT = 228,      // u16
  CIMG_SW_103 = 232,    // u8
};

// The output executor's options of a report frame, the switches and bytes
// of FRAME 90-102 the compiled frame keeps: a switch is 1 (set) or 0; the
// blank line counts are binary.
enum CfrmRptOff : int {
  CFRM_NEW_BUF = CFRM_SW_90,          // a new buffer at start
  CFRM_EMPTY_START = CFRM_SW_90 + 1,  // empty the buffer at start
  CFRM_EMPTY_END = CFRM_SW_90 + 2,    // empty the buffer at end
  CFRM_PRINT_START = CFRM_SW_90 + 3,  // print the buffer at start
  CFRM_PRINT_END = CFRM_SW_90 + 4,    // print the buffer at end
  CFRM_BLANK_START = CFRM_F95,        // u8 blank lines at start
  CFRM_BLANK_END = CFRM_F95 + 1,      // u8 blank lines at end
  CFRM_FINISH_START = CFRM_SW_97,     // finish the page at start
  CFRM_FINISH_END = CFRM_SW_97 + 1,   // finish the page at end
  CFRM_STD_KIND = CFRM_STD,           // u8 1 standard subheading or subtotal, 2 range column headings
  CFRM_WND_KIND = CFRM_F100,          // u8 window kind, 0 none
  CFRM_OPTIONAL = CFRM_SW_101,        // runs only when its level asks for the standard frame
};
// The output executor's options of a report image (IMAGE 99-101).
enum CimgRptOff : int {
  CIMG_FINISH_BEFORE = CIMG_I96 + 3,  // 1: finish the page before the image
  CIMG_FINISH_AFTER = CIMG_I96 + 4,   // 1: finish the page after it
  CIMG_COND_SKIP = CIMG_I96 + 5,      // u8 conditional skip
};
static_assert(CIMG_EP + 6 * kInstAddrSize == CIMG_EP_TOTALS);
static_assert(CIMG_SW_103 + 1 <= kCimgSize);

// ---------------------------------------------------------------- CITM

inline constexpr int kCitmSize = 412;
enum CitmOff : int {
  CITM_IMG_SEQ = 0,    // u32
  CITM_ROW = 4,        // u32
  CITM_COL = 8,        // u32
  // The item's conversion block (foundation/internal/cnv.h), whole, as cv_cmpl left
  // it except: int_addr = the field's data-layout number, int_ref = the
  // occurrence's in the kind-2 save area, int_ref_ind 1, byte 15 0, and for
  // accumulators int_addr_ind 0. Stored, its bytes 8-11 (null_addr) and 14
  // (addr_mode) hold the field's null-value reference and its kind as CELEM
  // 596-600 have them (kind 1 file field: u16 CFI number, u16 offset; kind
  // 2 work field: constant reference). The loader turns bytes 8-11 into the
  // null value's handle and sets byte 14 to address mode 0.
  CITM_CNV = 12,       // 200
  // The total-items fields sit in the free bytes after the conversion
  // block, so that the block keeps its blank-input, zero-suppress and
  // compare-mode bytes: the first occurrence's data-layout number of a
  // total item (0 for other items) and the occurrence of an accumulator.
  CITM_TOT_DLN = 212,  // u32
  CITM_TOT_OCC = 216,  // u16
  CITM_I201 = 220,     // u8 ITEM byte 201
  CITM_WDGT_ADDR = 224,// u32 (loader)
  CITM_LKP_DONE = 228, // u8
  // The report's float distance of the item: 0 it does not float, n it
  // floats with distance n - 1 (report/internal/rmwdgt.h rm_itm_float).
  CITM_FLOAT = 229,    // u8
  CITM_LAST_POS = 232, // 2 x u32 last row, last column
  CITM_ATTR = 240,     // u32 display attribute bits
  CITM_ATTR_MSK = 244, // u32
  CITM_I94 = 248,      // u8
  CITM_NO = 250,       // u16 item number
  CITM_DEPTH = 252,    // u8
  CITM_SW_57 = 253,    // 2 switches, ITEM 57, 58
  CITM_KIND = 255,     // u8 item kind
  CITM_SW_60 = 256,    // u8
  CITM_FLD_AP = 257,   // 3
  CITM_FLD_NAME = 260, // 22
  CITM_OCC = 282,      // u16
  CITM_SAVE_DLN = 284, // u32
  CITM_AREA = 288,     // u32
  CITM_FLD_OFF = 292,  // u32
  CITM_PCF_FLD = 296,  // u16
  CITM_EP = 300,       // inst_addr of event point 82
  CITM_EL580 = 304,    // 2 ELEMENT bytes 580, 581
  CITM_DLU = 306,      // u16
  CITM_LKP_DLN = 308,  // u32
  CITM_LKP_LAST = 312, // u8
  CITM_I59 = 313,      // u8
  CITM_LKP_FILE = 314, // u16 DLU number of the lookup file
  CITM_I202 = 316,     // 3 ITEM 202, 203, alignment switch
  CITM_SECR = 320,     // 3 x i32
  CITM_TEXTS = 332,    // 2 x 30
  CITM_SCAN_KEY = 392, // u8
  CITM_WDGT = 396,     // u16
  CITM_FILE = 400,     // 8
  CITM_111 = 408,      // 3
};
static_assert(CITM_CNV + kCnvSize == CITM_TOT_DLN);
static_assert(CITM_TOT_OCC + 2 <= CITM_I201);
static_assert(CITM_111 + 3 <= kCitmSize);

// ---------------------------------------------------------------- CDLU

// The stored look-up record. The frame processor keeps its run-time state
// of a look-up (status, the key area's address) in a table of the loaded
// module or in bytes 11, 21 and 23, which the stored record leaves 0; it
// never writes over the fields below.
inline constexpr int kCdluSize = 24;
enum CdluOff : int {
  CDLU_NO = 0,          // u16 DLU number
  CDLU_HDL_DLN = 4,     // u32 data-layout number of the look-up file's handle area
  CDLU_KEY = 8,         // u16 key number
  CDLU_PARTIAL = 10,    // u8 partial-key switch (ITEM byte 130)
  CDLU_REC_DLN = 12,    // u32 data-layout number of the look-up record (0: no record view)
  CDLU_FIRST_ITM = 16,  // u32 item number that starts the look-up
  CDLU_DEPTH = 20,      // u8 largest depth value of its items
  CDLU_FAIL = 22,       // u8 failure action (ITEM byte 132)
};
static_assert(CDLU_FAIL + 1 <= kCdluSize);

// ---------------------------------------------------------------- TDLU (compile only)

inline constexpr int kTdluSize = 636;
enum TdluOff : int {
  TDLU_NO = 0,          // u16
  TDLU_CFI = 4,         // u32 reference of the lookup file's CFI record (the key)
  TDLU_CELEM = 8,       // 604 the key field's CELEM
  TDLU_SW = 612,        // 3 ITEM bytes 129, 130, 131
  TDLU_SEGS = 616,      // u16 key segment counter
  TDLU_FIRST_ITM = 620, // u32
  TDLU_LAST_ITM = 624,  // u32
  TDLU_DEPTH = 628,     // u8
  TDLU_FAIL = 629,      // u8 ITEM byte 132
  TDLU_KEY_LEN = 632,   // u32
};
static_assert(TDLU_CELEM + kCelemSize <= TDLU_SW);
static_assert(TDLU_KEY_LEN + 4 == kTdluSize);

// ---------------------------------------------------------------- CCHLD

inline constexpr int kCchldSize = 184;
enum CchldOff : int {
  CCHLD_SEQ = 0,        // u32
  CCHLD_FRM_SEQ = 4,    // u32
  CCHLD_NO = 8,         // u32 CHILD word at 40
  CCHLD_IMG_SEQ = 12,   // u32 (0 frame-level)
  CCHLD_SLOT = 16,      // u8
  CCHLD_INVOC = 20,     // 148 an invocation record (foundation/internal/invoc.h)
  CCHLD_AP = 20,        // 3
  CCHLD_VER = 23,       // 2
  CCHLD_TYPE = 25,      // u8
  CCHLD_NAME = 26,      // 30
  CCHLD_KIND = 56,      // u8 invocation type
  CCHLD_AUTO = 57,      // u8 0
  CCHLD_CHAIN = 58,     // u8
  CCHLD_CANCEL = 59,    // u8
  CCHLD_SUBMIT = 60,    // u8
  CCHLD_SW_87 = 61,     // u8
  CCHLD_SURFACE = 62,   // u32
  CCHLD_C113 = 84,      // u8
  CCHLD_KEY = 85,       // u8 (255 none)
  CCHLD_QRY = 86,       // 33 saved query: application and name
  CCHLD_QRY_SW = 119,   // u8
  CCHLD_QRY_149 = 120,  // u8
  CCHLD_CNS_CNT = 124,  // u32
  CCHLD_RANGES = 128,   // u32 constant reference of the range table
  CCHLD_ARGS = 132,     // u32 constant reference of the argument table
  CCHLD_CNS_LEN = 136,  // u32
  CCHLD_COVERED = 144,  // u8
  CCHLD_FI_AP = 145,    // 3
  CCHLD_FI_AREA = 148,  // u32
  CCHLD_DEPTH = 168,    // u8
  CCHLD_CASCADE = 169,  // u8
  CCHLD_DEL_CASCADE = 170,  // u8
  CCHLD_EP = 172,       // 2 x inst_addr, event points 61, 62
  CCHLD_WDGT = 180,     // u16
};
// A child's constraint tables (constants named by CCHLD_RANGES and
// CCHLD_ARGS, CCHLD_CNS_CNT entries each). A range entry: the child field
// number, its offset and length in the child's record (u16 each; the
// constant holds kCnsRangeSlot bytes per entry, the entries packed at the
// front). An argument entry: the running offset of its value among the
// passed values, the offset of the value in its source, the source (a
// data-layout number for kind 1, else a constant reference), the length,
// and the switch that passes the value to an automatic child too.
inline constexpr int kCnsRangeSlot = 8;
inline constexpr int kCnsRangeEntry = 6;
enum : int { CNS_RNG_FLD = 0, CNS_RNG_OFF = 2, CNS_RNG_LEN = 4 };
inline constexpr int kCnsArgSize = 16;
enum : int { CNS_ARG_AT = 0, CNS_ARG_SRC = 2, CNS_ARG_REF = 4, CNS_ARG_KIND = 8, CNS_ARG_LEN = 10, CNS_ARG_SW = 12 };
// The cascade bits of CCHLD_CASCADE: the child's change-cascade switch,
// and the bit the selection compile adds when one of the child's
// constraints carries its switch. A change of the PCF record runs the child
// only with both set; a deletion runs it by CCHLD_DEL_CASCADE alone.
inline constexpr uint8_t kCchldCascChange = 0x01;
inline constexpr uint8_t kCchldCascCns = 0x02;
inline constexpr bool cchld_change_cascade(const uint8_t* cchld) {
  constexpr uint8_t both = kCchldCascChange | kCchldCascCns;
  return (cchld[CCHLD_CASCADE] & both) == both;
}
inline constexpr bool cchld_delete_cascade(const uint8_t* cchld) { return cchld[CCHLD_DEL_CASCADE] != 0; }
static_assert(CCHLD_INVOC + kInvocSize == CCHLD_DEPTH);
static_assert(int(CCHLD_AP) == int(CCHLD_INVOC) + int(INVOC_AP));
static_assert(int(CCHLD_VER) == int(CCHLD_INVOC) + int(INVOC_VER));
static_assert(int(CCHLD_TYPE) == int(CCHLD_INVOC) + int(INVOC_TYPE));
static_assert(int(CCHLD_NAME) == int(CCHLD_INVOC) + int(INVOC_NAME));
static_assert(int(CCHLD_KIND) == int(CCHLD_INVOC) + int(INVOC_KIND));
static_assert(CCHLD_WDGT + 2 <= kCchldSize);

// ---------------------------------------------------------------- CCHR

inline constexpr int kCchrSize = 40;
enum CchrOff : int { CCHR_IMG_SEQ = 0, CCHR_POS = 4, CCHR_ATTR = 20, CCHR_COLOUR = 24, CCHR_OWNER = 28, CCHR_B36 = 36 };
static_assert(CCHR_B36 + 1 <= kCchrSize);

// ---------------------------------------------------------------- WDGT

inline constexpr int kWdgtSize = 724;
inline constexpr int kWdgtResSlots = 11;
enum WdgtOff : int {
  WDGT_IMG_SEQ = 0,   // u16
  WDGT_POS = 4,       // 4 x u32 (32767 unset)
  WDGT_RES = 20,      // 11 x 8: u32 module address, u16 RES number, u8 state, 1 byte
  WDGT_KIND = 108,    // u32
  WDGT_ATTR = 116,    // 484 master widget bytes 136-619
  WDGT_LABEL = 375,   //   the 60-character label inside it
  WDGT_DRAG = 600,    // 36 application, name, u8 invocation type, u16 option
  WDGT_NAME = 652,    // 30
  WDGT_DUP = 684,     // u32 duplicate counter
  WDGT_NO = 688,      // u16
  WDGT_RES_KIND = 690,// u8
  WDGT_RES_NAME = 691,// 30
  WDGT_RES_AP = 721,  // 3
};
inline constexpr int kWdgtResSlotSize = 8;
static_assert(WDGT_RES + kWdgtResSlots * kWdgtResSlotSize == WDGT_KIND);
static_assert(WDGT_ATTR + 484 == WDGT_DRAG);
static_assert(WDGT_RES_AP + 3 == ::kWdgtSize);

// ---------------------------------------------------------------- RES

inline constexpr int kResHdrSize = 67;  // the data follows
inline constexpr int kResMaxSize = 2115;
enum ResOff : int {
  RES_NO = 0, RES_SLOT = 2, RES_W4 = 4, RES_W8 = 8, RES_W12 = 12, RES_W16 = 16, RES_TYPE = 20, RES_DLEN = 24,
  RES_NAME = 32, RES_AP = 62, RES_VER = 65, RES_DATA = 67,
};
static_assert(RES_VER + 2 == kResHdrSize);
static_assert(RES_DATA <= kResMaxSize);

// ---------------------------------------------------------------- TOC and TRAP

inline constexpr int kTocSize = 16;
enum TocOff : int { TOC_EP = 0, TOC_NO = 2, TOC_OWNER = 4, TOC_FIRST = 8, TOC_LAST = 12 };
static_assert(TOC_LAST + 4 == kTocSize);

inline constexpr int kTrapSize = 12;
enum TrapOff : int { TRAP_ADDR = 0, TRAP_SEQ = 4, TRAP_EP = 8, TRAP_TOC = 10 };
static_assert(TRAP_TOC + 2 == kTrapSize);
