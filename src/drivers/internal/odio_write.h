// INSERT, UPDATE and DELETE statements of the ODBC build and their
// parameter sets: every value a bound parameter, the texts markers only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drivers/internal/odio.h"
#include "drivers/internal/rsod.h"

struct ARB;
struct STRM;

// The map enumerator: the entries a field list names (by record offset),
// or the whole column map in order.
struct SbEnum {
  std::vector<RsColMap*> entries;
};
SbEnum grp_get_enum(sbid* id, const uint8_t* fld_list);
SbEnum list_get_enum(sbid* id);
// The row-identity columns.
SbEnum rid_get_enum(sbid* id);
int enum_get_bindlen(const SbEnum& e);
// A field list's copy with its end pair (none for an empty list).
std::vector<uint8_t> copy_grp_map(const uint8_t* fld_list);

// A parameter set: the enumerator's values converted for the server.
// Layout 0: a record image, each value at its field's record offset;
// layout 1: identity bytes, the values one after another.
struct SbParamSet {
  SbEnum en;
  std::string buf;           // converted values, one slot per entry (bind length + 1)
  std::vector<RsInd> ind;    // one per entry
  const uint8_t* src = nullptr;
  int layout = 0;
  int src_off = 0, buf_off = 0;  // running offsets of layout 1
};
void makeParamSet(SbParamSet* set, SbEnum en, const uint8_t* src, int layout);
void resetParamSet(SbParamSet* set);
// The value's address and buffer length of the set's next entry; null
// with "unexpected sourceLayout value (%d)" for another layout.
uint8_t* paramGetSource(SbParamSet* set, size_t i, int* len);
// Binds every entry that is not an alignment filler from parameter
// `first` on; with `twice` a nullable column a second time with the next
// number. The next free number, or 0 when a binding fails.
int bindParams(SbParamSet* set, int first, RsConnect* c, bool twice);
// Fills the values and indicators from the source.
void convertParamsToODBCForm(SbParamSet* set, sbid* id);
// The NULL test of a value for the server.
bool considerValueNull(const sbid* id, const RsColMap* m, const uint8_t* fld);

// "WHERE (" and one term per entry ("(" column " = " marker, for a
// nullable column " OR (" column " IS NULL AND " marker " IS NULL) "),
// ")" each, joined by " AND ", then ")"; both markers of a column carry one
// number. The next number.
int buildSingletonWhereClause(std::string* out, const SbEnum& e, const sbid* id, int first);
// "UPDATE %s " and "set %s = " marker ", %s = " marker ... " " into the
// command buffer over the field list; the number of SET parameters.
int buildUpdateStatement(const uint8_t* fld_list, sbid* id);
// The INSERT text into the command buffer: a column list when the adaptor
// asks for one or the field list is not empty.
void build_insert_text(sbid* id, RsConnect* c, const uint8_t* fld_list);
// The Oracle build's row identity in statement text: kind 1 (started)
// adds nothing; kind 2 " where ( " c1 " = " marker " and " c2 " = " marker
// " )" over the row-identity columns; kind 3 " where ( rowid = " marker " )".
// Markers are numbered from `first` in the file's style; the values are
// bound, never written into the text. The next number.
int append_rid(std::string* out, const sbid* id, uint32_t kind, int first);
// The Oracle UPDATE's condition: "where( " c1 " = " marker " and " c2 " = "
// marker ... " )" over the row-identity columns, or the row id's column
// alone when the file has server row ids; markers numbered from `first`.
// The next number.
int append_rid_param(std::string* out, const sbid* id, int first);
// Binds the row id (a text ending at its NUL, at most the adaptor's
// row-identity length) as parameter `n`; `ind` lives until the execution.
int bind_rowid(sbid* id, RsConnect* c, int n, const uint8_t* rowid, RsInd* ind);
// "DELETE FROM %s " and the singleton WHERE over the row identity into
// the command buffer; the Oracle build: "delete from %s " and `append_rid`.
void build_delete_text(sbid* id);
// Whether a statement prepared for `kept` serves `list`: the statement
// exists and both lists are empty or hold the same pairs in order.
bool can_reuse_connection(const RsConnect* c, const std::vector<uint8_t>& kept, const uint8_t* list);

// An UPDATE of the listed fields (all without a list) of the row whose
// identity columns hold the values of `ident` (a record image), or with
// `by_fields` whose listed fields do; 1, or 0 with the status (200450 when
// no row matched, else the adaptor's translation).
int sb_update_row(sbid* id, RsConnect* c, const uint8_t* fld_list, const uint8_t* rec, const uint8_t* ident,
                  uint32_t* status, bool by_fields = false);
// A DELETE of the row whose identity columns hold the values of `ident`
// (a record image), or, in the Oracle build with server row ids, whose row
// id is the text at `ident`.
int sb_delete_row(sbid* id, RsConnect* c, const uint8_t* ident, uint32_t* status);

int sb_write(ARB* arb, STRM* strm);
// The held row (lockNotHeld decides) updated or deleted; the hold ends in
// every outcome.
int sb_rewrite(ARB* arb, STRM* strm);
int sb_del(ARB* arb, STRM* strm);
// The stream's hold (kinds 5, 6 and 8 end their lock); with neither ARB
// nor stream every held row of the session becomes a remembered one.
int sb_release(ARB* arb, STRM* strm);
