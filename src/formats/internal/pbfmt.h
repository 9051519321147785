// Record layouts of the query engine: the query files of a QUERY process
// (QPARM, QSLCT, QSORT, QTAG), the key of the active-query file FQRY and the
// pointer record of the runs, work files, merge file and pointer file.
//
// One definition of each, used by the compiler that writes QSLCT and QSORT,
// the query process executor that keeps them, the query builder that reads
// them and the sort that writes pointer records. Every field is read and
// written through foundation/coding.h at the offsets below; binary words
// are little-endian like the rest of the memory files.
#pragma once

#include <cstdint>

// QPARM: one parameter record per query (1644 bytes), keyed by application
// and process name.
inline constexpr int kQparmSize = 1644;
inline constexpr int kQparmTextLen = 800;  // each selection statement
enum QparmOff : int {
  QPARM_AP = 0,          // 3 application of the query's process
  QPARM_NAME = 3,        // 30 its name
  QPARM_SORT_FRAME = 36, // u32 the sort frame's value (0 without sort frame)
  QPARM_SLCT_FLAG = 40,  // u8 the selection frame's flag
  QPARM_SLCT8 = 41,      // 800 selection statement of kind 8 (blank padded)
  QPARM_SLCT9 = 841,     // 800 selection statement of kind 9 (blank padded)
  QPARM_VERSION = 1641,  // 2 version of the process
};
static_assert(QPARM_VERSION + 2 <= kQparmSize);

// QSLCT: one numbered selection condition (112 bytes). Key: application,
// process name, kind, two bytes, sequence number.
inline constexpr int kQslctSize = 112;
enum QslctOff : int {
  QSLCT_AP = 0,           // 3 application of the query's process
  QSLCT_NAME = 3,         // 30 its name
  QSLCT_KIND = 33,        // u8 selection kind: SELECT byte 31 (8 or 9)
  QSLCT_KIND_PAD = 34,    // 2 blanks
  QSLCT_SEQ = 36,         // u32 sequence number (the number statements name)
  QSLCT_OCC = 40,         // u16 occurrence of the left field
  QSLCT_FLD_AP = 42,      // 3 left operand's file code
  QSLCT_FLD_NAME = 45,    // 22 left operand's field name
  QSLCT_BYTE114 = 67,     // u8 SELECT byte 114
  QSLCT_START = 68,       // start flag (SELECT byte 118): '0' never, '1' prefer
  QSLCT_END = 69,         // end flag (SELECT byte 119)
  QSLCT_SRC_OCC = 70,     // u16 occurrence of the right field
  QSLCT_SRC_AP = 72,      // 3 right operand's file code, blank for a constant
  QSLCT_VALUE = 75,       // 30 right operand: field name or constant text
  QSLCT_REL = 105,        // relation code (QslctRel)
  QSLCT_ACTIVE = 106,     // active flag: '0' disabled
  QSLCT_REFERENCED = 107, // '1' when a statement names the condition
  QSLCT_SW112 = 108,      // SELECT switch 112
  QSLCT_SW113 = 109,      // SELECT switch 113
};
static_assert(QSLCT_SW113 + 1 <= kQslctSize);
inline constexpr int kQslctKeyLen = QSLCT_SEQ + 4;  // application .. sequence number
inline constexpr int kQslctValueLen = 30;
inline constexpr int kQslctFieldLen = 22;
// The selection kinds of QSLCT_KIND and the relation codes of QSLCT_REL.
inline constexpr uint8_t kQslctKindMain = 8;
inline constexpr uint8_t kQslctKindFirst = 9;  // compiled before kind 8
enum QslctRel : int { QREL_NONE = 0, QREL_EQ, QREL_GE, QREL_GT, QREL_LE, QREL_LT, QREL_NE, QREL_IN, QREL_EX };

// QSORT: one sort field (92 bytes). Key: application, process
// name, three bytes, sequence number.
inline constexpr int kQsortSize = 92;
enum QsortOff : int {
  QSORT_AP = 0,         // 3 application of the query's process
  QSORT_NAME = 3,       // 30 its name
  QSORT_PAD = 33,       // 3 blanks
  QSORT_LEVEL = 36,     // u32 level word (sequence number)
  QSORT_FLD_AP = 40,    // 3 field's application (file code)
  QSORT_FLD_NAME = 43,  // 22 field name
  QSORT_OCC = 66,       // u16 occurrence
  QSORT_ORDER = 68,     // order character: '+' ascending, '-' descending
  QSORT_SW40 = 69,      // SORT switch 40
  QSORT_SW69 = 70,      // 5 SORT switches 69-73
  QSORT_ZERO1 = 75,     // 3 "000"
  QSORT_SW74 = 78,      // 6 SORT switches 74-79
  QSORT_ZERO2 = 84,     // 3 "000"
  QSORT_ACTIVE = 87,    // '1': the sort is used, '0' off
  QSORT_LAST = 88,      // "0"
};
static_assert(QSORT_LAST + 1 <= kQsortSize);
inline constexpr int kQsortKeyLen = QSORT_LEVEL + 4;

// QTAG: a tagged PCF record (variable, up to 1064 bytes). Key as QSORT's.
inline constexpr int kQtagMaxSize = 1064;
enum QtagOff : int {
  QTAG_AP = 0,     // 3
  QTAG_NAME = 3,   // 30
  QTAG_SEQ = 36,   // u32
  QTAG_REF = 40,   // the PCF reference of the tagged record
};
inline constexpr int kQtagRefMax = kQtagMaxSize - QTAG_REF;

// FQRY: the active-query file. Its key (no duplicates): scope level of the
// query, application id, process name; the record is the query's block.
inline constexpr int kFqrySize = 4784;
enum FqryOff : int {
  FQRY_SCOPE = 0,  // u32 scope level of the query
  FQRY_AP = 4,     // 3 application id
  FQRY_NAME = 7,   // 30 process name
  FQRY_BLOCK = 40, // u64 address of the query's block (the record is never copied)
};
inline constexpr int kFqryKeyLen = FQRY_NAME + 30;

// Pointer record: one per selected (or tagged) PCF record. S is the sort
// key length, K the length of the PCF reference.
//   0              S, zero padded to round8(S)   sort key
//   round8(S)      u16   65535 tagged, 0 selected
//   round8(S) + 2  u16   65535 tagged, 0 selected
//   round8(S) + 4  K     PCF reference (record id or key segments)
//   round8(S)+4+K  2     filler
inline constexpr uint32_t ptr_round8(uint32_t s) { return (s + 7u) & ~7u; }
inline constexpr uint32_t ptr_word1_off(uint32_t s) { return ptr_round8(s); }
inline constexpr uint32_t ptr_word2_off(uint32_t s) { return ptr_round8(s) + 2; }
inline constexpr uint32_t ptr_ref_off(uint32_t s) { return ptr_round8(s) + 4; }
inline constexpr uint32_t ptr_rec_len(uint32_t s, uint32_t k) { return ptr_round8(s) + k + 6; }
inline constexpr uint16_t kPtrTagWord = 65535;
static_assert(ptr_rec_len(4, 4) == 18 && ptr_ref_off(9) == 20);
