// The scan's records byte for byte: each golden text below is the exact
// record a scan suite builds (rtscan_cols_test, rtscan_pop_test,
// rtscan_track_test, spscan_test), so any change to a layout fails there.
//
// A golden text is two hex digits a byte, separated by blanks; a run of
// four or more equal bytes is "xx*n"; a 4-byte handle word is "[handle]"
// when it names something (its suite checks that it resolves) and
// "[none]" when it is 0, since a handle's value is the session's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>

inline std::string scan_golden(const uint8_t* p, size_t n, std::set<size_t> handles = {}) {
  std::string out;
  auto add = [&out](const std::string& t) {
    if (!out.empty()) out += ' ';
    out += t;
  };
  for (size_t i = 0; i < n;) {
    if (handles.count(i) != 0 && i + 4 <= n) {
      const bool zero = p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 0 && p[i + 3] == 0;
      add(zero ? "[none]" : "[handle]");
      i += 4;
      continue;
    }
    size_t run = 1;
    while (i + run < n && p[i + run] == p[i] && handles.count(i + run) == 0) ++run;
    char b[32];
    if (run >= 4) {
      std::snprintf(b, sizeof b, "%02x*%zu", p[i], run);
      i += run;
    } else {
      std::snprintf(b, sizeof b, "%02x", p[i]);
      ++i;
    }
    add(b);
  }
  return out;
}
inline std::string scan_golden(const std::string& rec, std::set<size_t> handles = {}) {
  return scan_golden(reinterpret_cast<const uint8_t*>(rec.data()), rec.size(), std::move(handles));
}

// ---------------------------------------------------------------- the golden records

// scan_rec after the column walk of a look-up (kind 2) over PARTS of TST
// 01: "TST", "PARTS   ", the record process blank; the first heading line
// "Code" at 0, the group's "Description" at 7 and "Quantity" at 28, the
// token field's "Colour" at 38; the second heading line blank; version
// "01"; kind 2; byte 240 the control block's handle; the underline's
// blanks at 6, 37 and 44; byte 324 as the caller left it.
inline const char* const kGoldenScanRec =
    "54 53 54 50 41 52 54 53 20*33 "
    "43 6f 64 65 20 20 20 44 65 73 63 72 69 70 74 69 6f 6e 20*10 51 75 61 6e 74 69 74 79 20 20 "
    "43 6f 6c 6f 75 72 20*117 "
    "30 31 20*4 02 20*31 [handle] "
    "3d*6 20 3d*30 20 3d*6 20 3d*35 20";
// Its SCANCTL records in offset order: u16 offset, u16 column, u16 length,
// two bytes 0, then the column's 200-byte conversion block (display range
// 1 to 80; its addresses are set per conversion, so 0 here).
inline const char* const kGoldenScanCtl[] = {
    // CODE: offset 0, column 0, 6 bytes.
    "00*4 06 00*15 01 00 00 00 06 00 01 00*5 01 00 00 00 06 00 00 00 06 00*4 01 01 20*61 01 00*7 ff "
    "54 53 54 43 4f 44 45 20*19 00 01 54 53 54 20 20 43 4f 44 45 20*24 00 00 01 00*7 50 00 00 00 01 00*15",
    // DESC: offset 10, column 7, 20 bytes.
    "0a 00 07 00 14 00*15 01 00 00 00 14 00 01 00*5 01 00 00 00 14 00 00 00 14 00*4 01 01 20*61 01 00*7 ff "
    "54 53 54 44 45 53 43 20*19 00 01 54 53 54 20 20 44 45 53 43 20*24 00 00 01 00*7 50 00 00 00 01 00*15",
    // QTY: offset 30, column 28, 5 bytes.
    "1e 00 1c 00 05 00*15 01 00 00 00 05 00 01 00*5 01 00 00 00 05 00 00 00 05 00*4 01 01 20*61 01 00*7 ff "
    "54 53 54 51 54 59 20*20 00 01 54 53 54 20 20 51 54 59 20*25 00 00 01 00*7 50 00 00 00 01 00*15",
    // COLOUR: offset 86, column 38, 2 bytes.
    "56 00 26 00 02 00*15 01 00 00 00 02 00 01 00*5 01 00 00 00 02 00 00 00 02 00*4 01 01 20*61 01 00*7 ff "
    "54 53 54 43 4f 4c 4f 55 52 20*17 00 01 54 53 54 20 20 43 4f 4c 4f 55 52 20*22 00 00 01 00*7 50 00 00 00 01 00*15",
};
// The first display line (86 bytes): u16 tag 1, two bytes the routine does
// not write (the record area's blanks), flag "0", the record number's text
// at column 3.
inline const char* const kGoldenDsplLine = "01 00 20 20 30 20 20 20 30 30 30 31 20*74";
// Its tag record: u16 tag 1, the listed record's 8-byte record id.
inline const char* const kGoldenTagRec = "01 00 01 00 00 00 01 00 00 00";
// A QTAG record of a query scan: the QUERY process's application "TST"
// and name "PICKED ORDERS", three blanks, u32 sequence 0, then the marked
// record's reference, here its 8-byte record id (record 1).
inline const char* const kGoldenQtagRec =
    "54 53 54 50 49 43 4b 45 44 20 4f 52 44 45 52 53 20*20 00*4 01 00 00 00 01 00 00 00";
// A track record made by the RT routines: the last of its list, after the
// family head's; the child's PCB; item 7; file and path 0xFF, flag 0,
// byte 19 0.
inline const char* const kGoldenTrackRt = "[none] [handle] [handle] 07 00 00 00 ff ff 00 00";
// One made by SP_GET_INFO for item 4, alone on its list: 0, 0, 0xFF.
inline const char* const kGoldenTrackSp = "[none] [none] [handle] 04 00*5 ff 00";
// sp_scan_blk after SP_GET_SCAN_FIS and SP_SET_SCAN_FI of the PCF: status
// 0; file, stream, compiled record and tag file handles, no SCANCTL yet
// (the field choice makes it); counters 0; "TST01ORDERS  "; headings and
// underline as the caller left them (0: SP_SET_SCAN_FLDS fills them); key
// 0, kind 1, phase 0; the scanned process "TST" "01", type 2, "ORDER
// ENTRY"; item 0; the module words and the path's element sequence 0.
inline const char* const kGoldenSpBlk =
    "00*4 [handle] [handle] [handle] [none] [handle] 00*12 54 53 54 30 31 4f 52 44 45 52 53 20 20 00*397 "
    "01 00 54 53 54 30 31 02 4f 52 44 45 52 20 45 4e 54 52 59 20*19 00*16";
// A query's one choice: sequence 0, kind 5, index 0, no title, then
// "TST" "01" "DB1" "ORDERS  ".
inline const char* const kGoldenSpChoice = "00*4 05 00 20*30 54 53 54 30 31 44 42 31 4f 52 44 45 52 53 20 20";
// A token scan's one field record: sequence 0, shown as the first column
// 30 wide under a 10-character heading, at offset 28 of TOKEN; "0AD" "00"
// "TOKEN VAL"; its label as path name; not a key field. The installation's
// compiled element states no heading of its own, so the compile gave it
// its label "TOKEN VAL" and a hard blank as the second heading line.
inline const char* const kGoldenSpTokenField =
    "00*4 01 00 1e 00 0a 00 1c 00 30 41 44 30 30 54 4f 4b 45 4e 20 56 41 4c 20*13 "
    "54 4f 4b 45 4e 20 56 41 4c 20*21 30";
// The token file's two path records: sequence, key number, current flag,
// name, element sequence 0.
inline const char* const kGoldenSpPath[] = {
    "00*5 30 54 6f 6b 65 6e 20 56 61 6c 75 65 73 20*18 00*4",
    "01 00 00 00 01 31 54 6f 6b 65 6e 20 4e 61 6d 65 73 20*19 00*4",
};
