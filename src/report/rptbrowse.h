// The BROWSE work file of a report: a record per detail line printed, with
// the report position and the key of the principal file's record behind
// it. The report writes the records; the print viewer reads them to open
// the record behind a line.
//
// BROWSE record (28 bytes; memory file "BROWSE  " of "0LA" "00"; key 0
// ascending and key 1 descending on page, line and the column word):
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/memory.h"

enum RptBrowseOffset : size_t {
  BROWSE_PAGE = 0,      // u32 page
  BROWSE_LINE = 4,      // u16 line on the page
  BROWSE_COL = 6,       // u16 column word, 0 as written
  BROWSE_AP = 8,        // 3: application of the principal file
  BROWSE_FILE = 11,     // 8: principal file name
  BROWSE_KEY_LEN = 20,  // u32 key data length (82)
  BROWSE_KEY = 24,      // u32 handle of the key data (rpt_browse_keys)
  BROWSE_SIZE = 28,
};
inline constexpr uint32_t kBrowseKeyLen = 82;

// The key data the BROWSE records name, by handle: a copy the report
// keeps while it lives.
struct RptBrowseKey {
  std::vector<uint8_t> bytes;
};
HandleTable<RptBrowseKey>& rpt_browse_keys();

// Writes BROWSE record `rec` into the report's BROWSE file, naming `key`
// (its length and handle put into the record); the key copy is deleted
// when the record is not written. The write's result.
struct ARB;
int rpt_browse_put(ARB* browse, uint8_t* rec, RptBrowseKey* key);
