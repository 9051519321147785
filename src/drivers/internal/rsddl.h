// What both adaptors' table definitions share (rsod_ddl.cpp): the bounded
// statement writer, a field's values from its ELEMENT record, the FLDMAP
// type-text check and template expansion, the refusal message and a key's
// column list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "drivers/internal/odio.h"

struct KDB;
struct SDB;

namespace rsddl {

// The FLDMAP record's fields (160 bytes): the key (database 3,
// application 3, version 2, file 8, field 22), then these.
constexpr size_t kFmColumn = 38;  // 60: column name
constexpr size_t kFmType = 98;    // 60: SQL type text
constexpr size_t kFmNull = 158;   // blank default, "1" null allowed, other not null


// A key's index name (in a static buffer): the table's name with "_N",
// inside the table's quotes when it has them; key 0 as "_pkey" when `pkey`.
const char* index_name(const char* table, int key_no, bool pkey);

// Appends printf-style to the bounded output; false when it does not fit.
bool add(SbOut* o, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// The field's values from its ELEMENT record.
struct Fld {
  std::string name;  // 22 characters as stored
  uint8_t type;
  uint16_t len, off;
  bool is_signed;
  int hi, lo;
};
Fld field_of(const uint8_t* elem);
bool is_numeric(uint8_t type);

// "\"%s\" is an invalid data type for %*.*s" through la_sys_err.
void refuse(const std::string& type, const Fld& f);
// What a FLDMAP type text may hold: it is spliced into the statement.
bool type_text_ok(const std::string& t);
// Expands a FLDMAP template: 1 with the text in *out, 0 after reporting
// "Unrecognized clause at %s". *key is set by "$(easysoft)". The Oracle
// build knows only "$(length)", "$(digits_left)", "$(digits_right",
// "$(scale)" and "$(precision)".
int expand(const std::string& tpl, const Fld& f, std::string* out, bool* key, bool oracle);
// The column type a FLDMAP type text gives ("char", "varchar", "date",
// "number", "numeric" or a template) appended to out: 1, 0 when refused
// (reported), 2 when it does not fit. *numeric (when given) is set for a
// "number" or "numeric" type.
int fldmap_clause(const std::string& type, const Fld& f, SbOut* out, bool* key, bool* numeric, bool oracle);
// The key's column list: "( a, b desc )" (`desc` when the column is
// descending and `with_desc`). An 8-byte date split into two segments is
// one column. False when a segment has no column or the text does not fit.
bool seg_list(sbid* id, const KDB& kdb, const SDB* sdb, bool with_desc, SbOut* out);

}  // namespace rsddl
