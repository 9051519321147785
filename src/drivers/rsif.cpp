// The database adaptor interface of the generic SQL driver: each rs_
// operation the driver calls reaches the ODBC adaptor (rsodbc) or, for a
// file of the Oracle build, the OCI adaptor (rsor).
//
// A connect block of the Oracle build carries its OCI statement (OrStmt).
// The generic driver binds a statement's parameters before or after its
// text is prepared, and reads and writes its indicators in the ODBC form
// (a length, or SQL_NULL_DATA); an OCI statement loses its binds when it
// is prepared and has indicators of its own. So the Oracle side keeps what
// was bound, binds it onto the statement after each prepare, and moves the
// indicators across: into the OCI form before an execution, back after a
// fetch.
//
// Invariants: a parameter bound at position 1 starts the statement's new
// parameter set (the driver binds every set from 1 upward), and a new
// text prepared with no binding since the last execution has none; the OCI
// indicators live in the OrStmt, whose maps keep their addresses while
// the statement lives; no ScopeJump leaves an operation.
#include <algorithm>
#include <cstring>
#include <string>

#include "drivers/internal/odio.h"
#include "drivers/internal/rsod.h"
#include "drivers/internal/rsor.h"
#include "drivers/internal/rsor_state.h"
#include "foundation/coding.h"

using rsor::OrStmt;

namespace {

bool oracle(const sbid* id) { return id != nullptr && id->build == SB_BUILD_ORACLE; }
bool oracle(const RsConnect* c) { return c != nullptr && c->oci != nullptr; }

// The OCI indicator of an input value from its ODBC form.
void to_oci(OrStmt::In& in) {
  const long n = long(in.ind->len);
  if (n == SQL_NULL_DATA) {
    rsor::rs_set_null_ind(&in.oi, 1, 0);
    return;
  }
  long len = n;
  if (len < 0) len = long(strnlen(static_cast<const char*>(in.value), size_t(in.len)));
  // A CHAR column holds its values blank-padded to its size, as Oracle
  // keeps them: a field bound as it stands goes whole.
  if (in.map->col_type == rsor::OR_CHAR && in.map->bind_len == 0) len = in.len;
  if (len > in.len) len = in.len;
  rsor::rs_set_null_ind(&in.oi, 0, int(len));
}

// Prepares the text and binds the statement's parameters onto it.
int or_prepare(RsConnect* c, const char* text) {
  OrStmt* s = c->oci;
  const std::string t = text;  // the text may be the one kept in `prepared`
  // Parameters bound for an earlier text that has run are not this one's.
  if (s->ran && t != c->prepared) {
    s->ins.clear();
    s->ret = OrStmt::Ret{};
  }
  c->prepared.clear();
  c->bound_buf = nullptr;
  s->defs.clear();
  if (!rsor::rs_parse(s->oc, t.c_str())) return 0;
  c->prepared = t;
  for (auto& [pos, in] : s->ins) {
    to_oci(in);
    if (!rsor::rs_bind_input(s->oc, pos, in.map, &in.oi, in.value, in.len)) return 0;
  }
  if (s->ret.pos != 0 && !rsor::rs_bind_returning(s->oc, s->ret.pos, s->ret.map, s->ret.buf, &s->ret.oi)) return 0;
  s->ins_bound = true;
  return 1;
}

int or_exec(RsConnect* c, const char* text) {
  OrStmt* s = c->oci;
  const bool new_text = text != nullptr && *text != 0 && c->prepared != text;
  if (new_text || !s->ins_bound || c->prepared.empty()) {
    if (!or_prepare(c, new_text ? text : c->prepared.c_str())) return 0;
  }
  for (auto& [pos, in] : s->ins) to_oci(in);
  c->bound_buf = nullptr;
  s->ran = true;
  if (!rsor::rs_exec_ex(s->oc, nullptr, 1)) return 0;
  // A returned row id: its length in the ODBC form.
  if (s->ret.pos != 0 && s->ret.ind != nullptr)
    s->ret.ind->len = s->ret.oi.ind == -1 ? SQL_NULL_DATA : SQLLEN(s->ret.oi.ret_len);
  return 1;
}

// After a fetch: each result column's indicator in the ODBC form; a text
// fetched into a buffer ends with a NUL, as ODBC leaves it.
void from_oci(OrStmt* s) {
  for (auto& [col, d] : s->defs) {
    if (d.oi.ind == -1) {
      d.ind->len = SQL_NULL_DATA;
      continue;
    }
    d.ind->len = SQLLEN(d.oi.len);
    if (d.buf != nullptr && int(d.oi.len) < d.len) d.buf[d.oi.len] = 0;
  }
}

}  // namespace

// ---------------------------------------------------------------- per build

bool rs_ready(SbBuild build) { return build == SB_BUILD_ORACLE ? rsor::rsor_st.svc_hdl != nullptr : od_mod.ready; }

void* rs_srvr_next(SbBuild build, void* entry) {
  if (build == SB_BUILD_ORACLE) return rsor::rs_nxt_srvr(static_cast<rsor::OrSrvr*>(entry));
  return rs_nxt_srvr(static_cast<RsSrvr*>(entry));
}
int rs_srvr_commit(SbBuild build, void* e) {
  if (build == SB_BUILD_ORACLE) return rsor::rs_tran_commit(static_cast<rsor::OrSrvr*>(e));
  return rs_tran_commit(static_cast<RsSrvr*>(e));
}
int rs_srvr_rollback(SbBuild build, void* e, const char* sp) {
  if (build == SB_BUILD_ORACLE) return rsor::rs_tran_rollback(static_cast<rsor::OrSrvr*>(e), sp);
  return rs_tran_rollback(static_cast<RsSrvr*>(e), sp);
}
int rs_srvr_savepoint(SbBuild build, void* e, const char* name) {
  if (build == SB_BUILD_ORACLE) return rsor::rs_tran_savepoint(static_cast<rsor::OrSrvr*>(e), name);
  return rs_tran_savepoint(static_cast<RsSrvr*>(e), name);
}

// ---------------------------------------------------------------- session and connect blocks

int rs_prepare(uint32_t* status, sbid* id) {
  return oracle(id) ? rsor::rs_prepare(status, id) : rsodbc::rs_prepare(status, id);
}
int rs_prep_sbid(sbid* id) { return oracle(id) ? 1 : rsodbc::rs_prep_sbid(id); }

RsConnect* rs_logged_get_connect(sbid* id, int line) {
  if (!oracle(id)) return rsodbc::rs_logged_get_connect(id, line);
  rsor::OrConnect* oc = rsor::rs_logged_get_connect(id, line);
  if (oc == nullptr) return nullptr;
  auto* c = new RsConnect{};
  c->in_use = 1;
  c->stmt = oc->stmt;
  c->oci = new OrStmt;
  c->oci->oc = oc;
  rsor::rsor_st.generic.push_back(c);
  return c;
}

void rs_logged_free_connect(RsConnect* c, int line) {
  if (!oracle(c)) return rsodbc::rs_logged_free_connect(c, line);
  rsor::rs_logged_free_connect(c->oci->oc, line);
  auto& g = rsor::rsor_st.generic;
  g.erase(std::remove(g.begin(), g.end(), c), g.end());
  delete c->oci;
  delete c;
}

// ---------------------------------------------------------------- statements

int rs_parse(RsConnect* c, const char* text) { return oracle(c) ? or_prepare(c, text) : rsodbc::rs_parse(c, text); }
int rs_exec(RsConnect* c, const char* text) { return oracle(c) ? or_exec(c, text) : rsodbc::rs_exec(c, text); }
int rs_exec_ex(RsConnect* c, const char* text, int count) {
  return oracle(c) ? or_exec(c, text) : rsodbc::rs_exec_ex(c, text, count);
}
int rs_exec_direct(RsConnect* c, const char* text) {
  if (!oracle(c)) return rsodbc::rs_exec_direct(c, text);
  c->oci->ins.clear();
  return or_exec(c, text);
}

int rs_fetch(RsConnect* c, int strict) {
  if (!oracle(c)) return rsodbc::rs_fetch(c, strict);
  if (!rsor::rs_fetch(c->oci->oc)) return 0;
  from_oci(c->oci);
  return 1;
}

int rs_drop_cursor(RsConnect* c) {
  if (!oracle(c)) return rsodbc::rs_drop_cursor(c);
  c->bound_buf = nullptr;
  return rsor::rs_drop_cursor(c->oci->oc);
}
int rs_close_cursor(RsConnect* c) { return oracle(c) ? 1 : rsodbc::rs_close_cursor(c); }

long rs_row_count(RsConnect* c) {
  if (!oracle(c)) return rsodbc::rs_row_count(c);
  uint32_t rows = 0;
  if (rsor::rsor_st.oci.OCIAttrGet(c->oci->oc->stmt, rsor::OCI_HTYPE_STMT, &rows, nullptr, rsor::OCI_ATTR_ROW_COUNT,
                                   rsor::rsor_st.err_hdl) != rsor::OCI_SUCCESS)
    return -1;
  return long(rows);
}

uint32_t rs_xlate_stat(uint32_t* status, long native, RsConnect* c) {
  return oracle(c) ? rsor::rs_xlate_stat(status, native, c->oci->oc) : rsodbc::rs_xlate_stat(status, native, c);
}

// ---------------------------------------------------------------- binding and conversion

int rs_bind(RsConnect* c, int col, RsColMap* map, RsInd* ind, void* buf, int len) {
  if (!oracle(c)) return rsodbc::rs_bind(c, col, map, ind, buf, len);
  OrStmt::Def& d = c->oci->defs[col];
  d = OrStmt::Def{ind, map->bind_off >= 0 ? static_cast<uint8_t*>(buf) : nullptr, len != 0 ? len : map->fld_len, {}};
  return rsor::rs_bind(c->oci->oc, col, map, &d.oi, buf, len);
}

int rs_bind_input(RsConnect* c, int param, RsColMap* map, RsInd* ind, void* value, int len) {
  if (!oracle(c)) return rsodbc::rs_bind_input(c, param, map, ind, value, len);
  OrStmt* s = c->oci;
  if (param == 1) {
    s->ins.clear();
    s->ret = OrStmt::Ret{};
  }
  s->ins[param] = OrStmt::In{map, ind, value, len != 0 ? len : map->fld_len, {}};
  s->ins_bound = false;
  s->ran = false;
  return 1;
}

int rs_bind_returning(RsConnect* c, int col, RsColMap* map, void* buf, RsInd* ind) {
  if (!oracle(c)) return rsodbc::rs_bind_returning(c, col, map, buf, ind);
  OrStmt* s = c->oci;
  s->ret = OrStmt::Ret{col, map, buf, ind, {}};
  s->ins_bound = false;
  s->ran = false;
  return 1;
}

int rs_date_2_sb(void* id, char* out, const uint8_t* fld, const RsColMap* map, int mode) {
  return oracle(static_cast<const sbid*>(id)) ? rsor::rs_date_2_sb(id, out, fld, map, mode)
                                              : rsodbc::rs_date_2_sb(id, out, fld, map, mode);
}

int rs_align_chk(int col_type, int col_size, const uint8_t* elem, void* id) {
  return oracle(static_cast<const sbid*>(id)) ? rsor::rs_align_chk(col_type, col_size, elem, id)
                                              : rsodbc::rs_align_chk(col_type, col_size, elem, id);
}

// ---------------------------------------------------------------- table layout and schema

RsCatalog* rs_query_catalog(sbid* id, int* count, uint32_t* status) {
  return oracle(id) ? rsor::rs_query_catalog(id, count, status) : rsodbc::rs_query_catalog(id, count, status);
}

int rs_bld_map(RsCatalog* cat, int idx, sbid* id, RsColMap* map, const uint8_t* elem, RsCatalog* entry) {
  return oracle(id) ? rsor::rs_bld_map(id, map, elem, entry) : rsodbc::rs_bld_map(cat, idx, id, map, elem, entry);
}

int rs_bld_rowid_map(sbid* id, const char* table, RsColMap** head, const void* keys) {
  return oracle(id) ? rsor::rs_bld_rowid_map(id, table, head, keys) : rsodbc::rs_bld_rowid_map(id, table, head, keys);
}

int rs_get_rid_len(sbid* id, const void* keys) {
  return oracle(id) ? rsor::rs_get_rid_len(keys) : rsodbc::rs_get_rid_len(keys);
}

int rs_bld_col(sbid* id, RsConnect* c, const void* keys, const uint8_t* elem, SbOut* out, const uint8_t* fldmap) {
  if (!oracle(id)) return rsodbc::rs_bld_col(id, c, keys, elem, out, fldmap);
  return rsor::rs_bld_col(id, c != nullptr && c->oci != nullptr ? c->oci->oc : nullptr, keys, elem, out, fldmap);
}

int rs_bld_keys(sbid* id, const void* keys, SbOut* out, RsConnect* c, int pkey_exists, bool keep_existing) {
  if (!oracle(id)) return rsodbc::rs_bld_keys(id, keys, out, c, pkey_exists, keep_existing);
  c->prepared.clear();  // the adaptor prepares its own texts on the statement
  return rsor::rs_bld_keys(id, keys, out, c->oci->oc);
}

int rs_drop_keys(sbid* id, const void* keys, SbOut* out, RsConnect* c) {
  if (!oracle(id)) return rsodbc::rs_drop_keys(id, keys, out, c);
  c->prepared.clear();
  return rsor::rs_drop_keys(id, keys, out, c->oci->oc);
}
