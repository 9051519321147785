// The standard record: the one record of a report's STD work file, which
// the report's printing and its standard headings share (page number,
// column owners, the column-heading mode and the heading texts). One
// definition for the code that writes it and the code that reads it;
// docs/formats/std-record.md.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/coding.h"

enum StdRecOffset : size_t {
  STD_PAGE_NO = 0,          // u32 page number
  STD_WIDTH = 4,            // u16 report width
  STD_OWNER = 6,            // u16 current owner number, from 1
  STD_COL_OWNERS = 8,       // 255 x u16 owner of report columns 1 to 255 (0 free)
  STD_COLH_LINES = 518,     // u8 column heading lines, 1 to 3
  STD_RPT_NAME = 519,       // 60 characters
  STD_FILL = 579,           // fill character
  STD_COLH_MODE = 580,      // u8 StdColhMode
  STD_HDG_DONE = 581,       // '1' until the standard headings are built, then '0'
  STD_FIRST_SUBH = 582,     // '1' while the first of several subheadings prints
  STD_LAST_SUBH = 583,      // '1' while the last prints
  STD_PAGE_HDG = 584,       // three lines of report-width characters (765)
  STD_COL_HDGS = 1349,      // three lines of report-width characters
  STD_FILL_LINE = 1859,     // 255 fill characters
  STD_DATE = 2114,          // 30 characters
  STD_PAGE_LABEL = 2144,    // 30 characters
  STD_TAIL = 2174,          // '1' and one byte
  STD_SIZE = 2176,
};
static_assert(STD_COL_OWNERS + 255 * 2 == STD_COLH_LINES && STD_PAGE_HDG + 3 * 255 == STD_COL_HDGS);
static_assert(STD_FILL_LINE + 255 == STD_DATE && STD_TAIL + 2 == STD_SIZE);

inline constexpr size_t kStdColumns = 255;
inline constexpr size_t kStdNameLen = 60;
inline constexpr size_t kStdTextLen = 30;

// The column-heading mode.
enum StdColhMode : uint8_t {
  STD_COLH_BEFORE_PGH = 0,  // the standard page heading prints before the process's own
  STD_COLH_STANDARD = 1,    // standard column headings wanted
  STD_COLH_RANGE = 2,       // range column headings
  STD_COLH_NONE = 3,        // no standard column headings
};

// The record's numbers.
inline uint32_t std_page_no(const uint8_t* rec) { return get_le32(rec + STD_PAGE_NO); }
inline void std_set_page_no(uint8_t* rec, uint32_t page) { put_le32(rec + STD_PAGE_NO, page); }
inline uint16_t std_width(const uint8_t* rec) { return get_le16(rec + STD_WIDTH); }
inline void std_set_width(uint8_t* rec, uint16_t width) { put_le16(rec + STD_WIDTH, width); }
inline uint16_t std_owner(const uint8_t* rec) { return get_le16(rec + STD_OWNER); }
inline void std_set_owner(uint8_t* rec, uint16_t owner) { put_le16(rec + STD_OWNER, owner); }
// The owner of report column `col` (1 to 255); 0 outside.
inline uint16_t std_col_owner(const uint8_t* rec, size_t col) {
  return col >= 1 && col <= kStdColumns ? get_le16(rec + STD_COL_OWNERS + 2 * (col - 1)) : 0;
}
inline void std_set_col_owner(uint8_t* rec, size_t col, uint16_t owner) {
  if (col >= 1 && col <= kStdColumns) put_le16(rec + STD_COL_OWNERS + 2 * (col - 1), owner);
}
