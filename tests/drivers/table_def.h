// A table's definition on one data source: the column clause of each
// field of a record of every element type (keys on an integer, a LOGIC
// field and a date), one line per field. Used over canned type lists
// (scripted driver manager) and the lists the real drivers declare.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "drivers/internal/odio.h"
#include "drivers/internal/rsod.h"
#include "sqlfile_fixture.h"

namespace table_def {

using sqlfile::Field;

// The record: key 0 on "id" (unique), key 1 on the LOGIC field "flag",
// key 2 on the date "odate" (duplicates).
inline std::vector<Field> fields() {
  return {
      {"id", kElemBinary, 4, 1, 0, 0, '1', "", 1, 1, 0},
      {"name", kElemAlpha, 10},
      {"amt", kElemPacked, 5, 1, 7, 2},
      {"cnt", kElemBinary, 4, 1, 0, 0, '1'},
      {"q", kElemBinary, 2, 3, 0, 0, '1'},
      {"odate", kElemDateAg, 8, 1, PART_CC, PART_DD, ' ', "08070605", 1, 6, 2},
      {"ts", kElemDateBg, 8, 1, PART_CC, PART_TH, ' ', "0807060504030201"},
      {"tm", kElemDatePg, 4, 1, PART_HH, PART_SS, ' ', "040302"},
      {"flag", kElemLogic, 1, 1, 0, 0, ' ', "", 1, 9, 1},
      {"u1", kElemBinary, 1, 1, 0, 0, '0'},
      {"u4", kElemBinary, 4, 1, 0, 0, '0'},
      {"pk3", kElemPacked, 2, 1, 3, 0},
      {"text", kElemAlpha, 300},
  };
}

inline StructFile structure() {
  StructFile sf = sqlfile::structure("ORDERS", fields(), {{1, 4}, {9, 1}, {6, 8}}, {});
  for (StructElem& e : sf.elems)
    if (e.name.rfind("odate", 0) == 0) e.dups = '1';
  return sf;
}

// "name: clause" per field, or "name: refused".
inline std::string columns(sbid* id, RsConnect* c) {
  StructFile sf = structure();
  std::string out;
  uint16_t off = 0;
  for (const Field& f : fields()) {
    std::vector<uint8_t> e = sqlfile::elem_record(f, "ORDERS", off, 0);
    off = uint16_t(off + f.size * f.occurs);
    char buf[200] = {};
    SbOut o{buf, sizeof buf - 1, 0};
    const int ok = rs_bld_col(id, c, &sf, e.data(), &o, nullptr);
    out += std::string(f.name) + ":" + (ok ? std::string(buf) : " refused") + "\n";
  }
  return out;
}

}  // namespace table_def
