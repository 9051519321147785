// INSERT, UPDATE and DELETE statements of the ODBC build and their
// parameter sets (map enumerators, conversion of the values for the
// server, binding), and the write slot sb_write.
//
// Invariants: the texts hold markers only, every value is bound; a set's
// value buffer is sized before it is bound and never moves while bound;
// a text that does not fit the command buffer is never executed.
#include "drivers/internal/odio_write.h"

#include <algorithm>

#include "drivers/internal/odio_proxy.h"
#include "drivers/internal/odio_rid.h"

#include <cstdio>
#include <cstring>

#include "drivers/internal/odio.h"
#include "drivers/internal/odio_select.h"
#include "drivers/internal/rsod.h"
#include "drivers/internal/rsod_dm.h"
#include "filemgr/descriptors.h"
#include "filemgr/filemgr.h"
#include "foundation/services.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "foundation/foundation.h"

namespace {

AlogChannel* log_ch() { return od_mod.log; }

bool has_list(const uint8_t* fld_list) { return fld_list != nullptr && get_le16(fld_list + 2) != 0; }

bool is_numeric(uint8_t t) { return t == kElemBinary || t == kElemPacked || t == kElemPackedV; }

std::string marker(const sbid* id, const RsColMap* m, int n) {
  std::string s;
  append_param_marker(id, &s, m, n);
  return s;
}

// Executes an UPDATE or DELETE: success with a row, else 200450 (any
// failure is translated first, for the log).
// Only "no row" is 200450; any other failure (a duplicate key, a lock
// time-out) keeps the adaptor's translated status.
int exec_one_row(RsConnect* c, uint32_t* status) {
  if (!rs_exec(c, od_mod.cmd_buf)) {
    uint32_t st = 0;
    rs_xlate_stat(&st, 0, c);
    *status = st == 0 || st == FI_EOF ? FI_NOF : st;
    return 0;
  }
  if (rs_row_count(c) == 0) {
    *status = FI_NOF;
    return 0;
  }
  return 1;
}

}  // namespace

// ---------------------------------------------------------------- map enumerators

SbEnum grp_get_enum(sbid* id, const uint8_t* fld_list) {
  if (!has_list(fld_list)) return list_get_enum(id);
  SbEnum e;
  SbMapWalk w{};
  for (RsColMap* m = get_map_first(id, fld_list, &w); m != nullptr; m = get_map_nxt(id, &w)) e.entries.push_back(m);
  return e;
}

SbEnum list_get_enum(sbid* id) {
  SbEnum e;
  for (RsColMap* m = id->colmap; m != nullptr; m = m->next) e.entries.push_back(m);
  return e;
}

int enum_get_bindlen(const SbEnum& e) {
  int n = 0;
  for (const RsColMap* m : e.entries) n += int(m->bind_len);
  return n;
}

std::vector<uint8_t> copy_grp_map(const uint8_t* fld_list) {
  std::vector<uint8_t> out;
  if (!has_list(fld_list)) return out;
  const uint8_t* p = fld_list;
  while (get_le16(p + 2) != 0) p += 4;
  out.assign(fld_list, p + 4);
  return out;
}

// ---------------------------------------------------------------- parameter sets

void makeParamSet(SbParamSet* set, SbEnum en, const uint8_t* src, int layout) {
  set->en = std::move(en);
  size_t room = 0;
  for (const RsColMap* m : set->en.entries) room += m->bind_len + 1;
  set->buf.assign(room + 1, '\0');
  set->ind.assign(set->en.entries.size(), RsInd{});
  set->src = src;
  set->layout = layout;
  resetParamSet(set);
}

void resetParamSet(SbParamSet* set) {
  set->src_off = 0;
  set->buf_off = 0;
}

uint8_t* paramGetSource(SbParamSet* set, size_t i, int* len) {
  RsColMap* m = set->en.entries[i];
  if (set->layout == 0) {
    size_t slot = 0;
    for (size_t k = 0; k < i; ++k) slot += set->en.entries[k]->bind_len + 1;
    if (m->bind_len != 0) {
      *len = int(m->bind_len);
      return reinterpret_cast<uint8_t*>(set->buf.data()) + slot;
    }
    *len = m->fld_len;
    return const_cast<uint8_t*>(set->src) + m->fld_off;
  }
  if (set->layout == 1) {
    if (m->bind_len != 0) {
      uint8_t* p = reinterpret_cast<uint8_t*>(set->buf.data()) + set->buf_off;
      set->buf_off += int(m->bind_len) + 1;
      set->src_off += m->fld_len;
      *len = int(m->bind_len);
      return p;
    }
    uint8_t* p = const_cast<uint8_t*>(set->src) + set->src_off;
    set->src_off += m->fld_len;
    *len = m->fld_len;
    return p;
  }
  char text[80];
  std::snprintf(text, sizeof text, "unexpected sourceLayout value (%d)", set->layout);
  la_sys_err(text);
  *len = 0;
  return nullptr;
}

bool considerValueNull(const sbid* id, const RsColMap* m, const uint8_t* fld) {
  if (!m->nullable || id->null_rec == nullptr) return false;
  if (is_numeric(m->elem_type) && id->num_nulls == '1') return false;
  return is_fld_null(m, fld, id->null_rec);
}

void convertParamsToODBCForm(SbParamSet* set, sbid* id) {
  resetParamSet(set);
  int src_off = 0;
  for (size_t i = 0; i < set->en.entries.size(); ++i) {
    RsColMap* m = set->en.entries[i];
    // The field's bytes: at its record offset, or the next identity bytes.
    const uint8_t* fld = set->layout == 1 ? set->src + src_off : set->src + m->fld_off;
    src_off += m->fld_len;
    int len = 0;
    uint8_t* slot = paramGetSource(set, i, &len);
    RsInd& ind = set->ind[i];
    if (slot == nullptr) {
      ind.len = SQL_NULL_DATA;
      continue;
    }
    if (m->col_no < 0 || m->bind_len == 0) {
      long v = 0;
      set_null_ind(id, m, fld, id->null_rec, &v);
      ind.len = v;
      continue;
    }
    // A converted column: getParameterValue through the value writer.
    SbOut out{reinterpret_cast<char*>(slot), size_t(len), 0};
    // The null record is read at the entry's record offset: for identity
    // bytes it is the same field.
    std::vector<uint8_t> image;
    const uint8_t* rec = fld - m->fld_off;
    if (set->layout == 1) {
      image.assign(size_t(m->fld_off) + m->fld_len, 0);
      std::memcpy(image.data() + m->fld_off, fld, m->fld_len);
      rec = image.data();
    }
    long v = considerValueNull(id, m, fld) ? SQL_NULL_DATA
                                           : append_fld(id, &out, nullptr, m, rec, m->fld_off, nullptr, 0, RS_VAL_BOUND, 0, 0);
    if (v != SQL_NULL_DATA && out.len < size_t(len) + 1) slot[out.len] = 0;
    ind.len = v;
  }
  resetParamSet(set);
}

int bindParams(SbParamSet* set, int first, RsConnect* c, bool twice) {
  resetParamSet(set);
  int n = first;
  for (size_t i = 0; i < set->en.entries.size(); ++i) {
    RsColMap* m = set->en.entries[i];
    int len = 0;
    uint8_t* v = paramGetSource(set, i, &len);
    if (m->col_no < 0) continue;
    if (v == nullptr) return 0;
    const int blen = m->bind_len != 0 ? len + 1 : len;
    if (!rs_bind_input(c, n++, m, &set->ind[i], v, blen)) return 0;
    if (twice && m->nullable && !rs_bind_input(c, n++, m, &set->ind[i], v, blen)) return 0;
  }
  return n;
}

// ---------------------------------------------------------------- texts

int buildSingletonWhereClause(std::string* out, const SbEnum& e, const sbid* id, int first) {
  int n = first;
  *out += "WHERE (";
  bool any = false;
  for (const RsColMap* m : e.entries) {
    if (m->col_no < 0) continue;
    if (any) *out += " AND ";
    any = true;
    const std::string mk = marker(id, m, n++);
    out->append("(").append(m->col_nam).append(" = ").append(mk);
    // PostgreSQL cannot type a marker that only an IS NULL test names: the
    // marker is read as text there.
    const std::string second = id->srvr_type == SRVR_TYPE_POSTGRESQL ? "CAST(" + mk + " AS text)" : mk;
    if (m->nullable) out->append(" OR (").append(m->col_nam).append(" IS NULL AND ").append(second).append(" IS NULL) ");
    *out += ")";
  }
  *out += ")";
  return n;
}

int buildUpdateStatement(const uint8_t* fld_list, sbid* id) {
  if (id->colmap == nullptr) {
    os_fault("ODIO.C", __LINE__, "NULL map");
    return 0;
  }
  sb_cmd_reset(od_mod);
  sb_cmd(od_mod, "buildUpdateStatement", id->build == SB_BUILD_ORACLE ? "update %s " : "UPDATE %s ", id->tbl_nam);
  int n = 0;
  for (const RsColMap* m : grp_get_enum(id, fld_list).entries) {
    if (m->col_no < 0) continue;
    sb_cmd(od_mod, "buildUpdateStatement", n == 0 ? "set %s = %s" : ", %s = %s", m->col_nam, marker(id, m, n + 1).c_str());
    ++n;
  }
  sb_cmd(od_mod, "buildUpdateStatement", " ");
  return n;
}

void build_insert_text(sbid* id, RsConnect* c, const uint8_t* fld_list) {
  sb_cmd_reset(od_mod);
  sb_cmd(od_mod, "sb_write", "insert into %s ", id->tbl_nam);
  const SbEnum e = grp_get_enum(id, fld_list);
  if (rs_pre_write(id, c) || has_list(fld_list)) {
    sb_cmd(od_mod, "sb_write", " ( ");
    bool first = true;
    for (const RsColMap* m : e.entries) {
      if (m->col_no < 0) continue;
      sb_cmd(od_mod, "sb_write", "%s%s", first ? "" : ", ", m->col_nam);
      first = false;
    }
    sb_cmd(od_mod, "sb_write", " ) ");
  }
  sb_cmd(od_mod, "sb_write", "values ( ");
  int n = 0;
  for (const RsColMap* m : e.entries) {
    if (m->col_no < 0) continue;
    sb_cmd(od_mod, "sb_write", "%s%s", n == 0 ? "" : ", ", marker(id, m, n + 1).c_str());
    ++n;
  }
  sb_cmd(od_mod, "sb_write", " )");
  if (id->srvr_rowid && id->ridmap != nullptr) {
    const char* col = id->ridmap->col_nam;
    if (id->marker_style == 1) sb_cmd(od_mod, "sb_write", " returning %s into :%d", col, n + 1);
    else if (id->marker_style == 2) sb_cmd(od_mod, "sb_write", " returning %s into :a%d", col, n + 1);
    else sb_cmd(od_mod, "sb_write", " returning %s into ?", col);
  }
}

bool can_reuse_connection(const RsConnect* c, const std::vector<uint8_t>& kept, const uint8_t* list) {
  if (c == nullptr) return false;
  const std::vector<uint8_t> now = copy_grp_map(list);
  return now == kept;
}

// ---------------------------------------------------------------- statements

SbEnum rid_get_enum(sbid* id) {
  SbEnum e;
  for (RsColMap* r = id->ridmap; r != nullptr; r = r->rid_next) e.entries.push_back(r);
  return e;
}

int append_rid_param(std::string* out, const sbid* id, int first) {
  int n = first;
  for (const RsColMap* m = id->ridmap; m != nullptr; m = m->rid_next) {
    if (m->col_no < 0 && !id->srvr_rowid) continue;
    out->append(n == first ? "where( " : " and ").append(m->col_nam).append(" = ");
    append_param_marker(id, out, m, n++);
  }
  if (n != first) *out += " )";
  return n;
}

int bind_rowid(sbid* id, RsConnect* c, int n, const uint8_t* rowid, RsInd* ind) {
  *ind = RsInd{SQL_NTS, 0};
  return rs_bind_input(c, n, id->ridmap, ind, const_cast<uint8_t*>(rowid), id->rid_len2);
}

int append_rid(std::string* out, const sbid* id, uint32_t kind, int first) {
  int n = first;
  if (kind == RID_ROWID) {
    *out += " where ( rowid = ";
    append_param_marker(id, out, id->ridmap, n++);
    *out += " )";
    return n;
  }
  if (kind != RID_KEYS) return n;
  bool any = false;
  for (const RsColMap* m = id->ridmap; m != nullptr; m = m->rid_next) {
    if (m->col_no < 0) continue;
    out->append(any ? " and " : " where ( ").append(m->col_nam).append(" = ");
    append_param_marker(id, out, m, n++);
    any = true;
  }
  if (any) *out += " )";
  return n;
}

void build_delete_text(sbid* id) {
  if (id->build == SB_BUILD_ORACLE) {
    std::string where;
    append_rid(&where, id, id->srvr_rowid ? RID_ROWID : RID_KEYS, 1);
    sb_cmd_reset(od_mod);
    sb_cmd(od_mod, "sb_del", "delete from %s %s", id->tbl_nam, where.c_str());
    return;
  }
  std::string where;
  buildSingletonWhereClause(&where, rid_get_enum(id), id, 1);
  sb_cmd_reset(od_mod);
  sb_cmd(od_mod, "sb_del", "DELETE FROM %s %s", id->tbl_nam, where.c_str());
}

int sb_update_row(sbid* id, RsConnect* c, const uint8_t* fld_list, const uint8_t* rec, const uint8_t* ident,
                  uint32_t* status, bool by_fields) {
  const int nset = buildUpdateStatement(fld_list, id);
  if (id->build == SB_BUILD_ORACLE && !by_fields) {
    // Each identity column, or the row id, named once; the row id is a
    // text ending at its NUL.
    std::string where;
    append_rid_param(&where, id, nset + 1);
    sb_cmd(od_mod, "sb_rewrite", "%s", where.c_str());
    if (!sb_cmd_fits(od_mod, status)) return 0;
    SbParamSet values, key;
    makeParamSet(&values, grp_get_enum(id, fld_list), rec, 0);
    convertParamsToODBCForm(&values, id);
    RsInd rid_ind{};
    if (!id->srvr_rowid) {
      makeParamSet(&key, rid_get_enum(id), ident, 0);
      convertParamsToODBCForm(&key, id);
    }
    alog_log(log_ch(), SB_LOG_VALUES, "Updating - new values follow\n");
    rs_drop_cursor(c);
    const int next = bindParams(&values, 1, c, false);
    const int bound = next == 0                ? 0
                      : id->srvr_rowid ? bind_rowid(id, c, next, ident, &rid_ind)
                                       : bindParams(&key, next, c, false);
    if (bound == 0 || !rs_parse(c, od_mod.cmd_buf)) {
      rs_xlate_stat(status, 0, c);
      return 0;
    }
    return exec_one_row(c, status);
  }
  SbEnum rid = by_fields ? grp_get_enum(id, fld_list) : rid_get_enum(id);
  std::string where;
  buildSingletonWhereClause(&where, rid, id, nset + 1);
  sb_cmd(od_mod, "sb_rewrite", "%s", where.c_str());
  if (!sb_cmd_fits(od_mod, status)) return 0;
  SbParamSet values, key;
  makeParamSet(&values, grp_get_enum(id, fld_list), rec, 0);
  makeParamSet(&key, std::move(rid), ident, 0);
  convertParamsToODBCForm(&values, id);
  convertParamsToODBCForm(&key, id);
  alog_log(log_ch(), SB_LOG_VALUES, "Updating - new values follow\n");
  rs_drop_cursor(c);
  // The parameters are bound before the text is prepared: a server that
  // prepares at once learns the type of the marker that only an IS NULL
  // test names from its binding.
  const int next = bindParams(&values, 1, c, false);
  if (next == 0 || bindParams(&key, next, c, true) == 0 || !rs_parse(c, od_mod.cmd_buf)) {
    rs_xlate_stat(status, 0, c);
    return 0;
  }
  return exec_one_row(c, status);
}

int sb_delete_row(sbid* id, RsConnect* c, const uint8_t* ident, uint32_t* status) {
  set_timeout(id, c, 1, 0xFFFFFFFFu);
  SbEnum rid = rid_get_enum(id);
  build_delete_text(id);
  if (!sb_cmd_fits(od_mod, status)) return 0;
  const bool oracle = id->build == SB_BUILD_ORACLE;
  if (oracle) {
    // The values the markers are bound to, as the identity holds them.
    std::vector<uint8_t> val(size_t(std::max(id->rid_len, id->rid_len2)) + 1, 0);
    if (id->srvr_rowid) {
      const char* rowid = reinterpret_cast<const char*>(ident);
      alog_log(log_ch(), SB_LOG_VALUES, " record id = %.*s\n", int(strnlen(rowid, id->rid_len2)), rowid);
    } else {
      const int n = copy_rid_val(id, val.data(), ident);
      alog_log(log_ch(), SB_LOG_VALUES, " record id = ");
      dbg_log_raw(od_mod, SB_LOG_VALUES, val.data(), n);
      alog_log(log_ch(), SB_LOG_VALUES, "\n");
    }
  }
  if (oracle && id->srvr_rowid) {
    // The row id goes as the one parameter, a text ending at its NUL.
    RsInd ind{};
    rs_drop_cursor(c);
    if (!bind_rowid(id, c, 1, ident, &ind) || !rs_parse(c, od_mod.cmd_buf)) {
      rs_xlate_stat(status, 0, c);
      return 0;
    }
    return exec_one_row(c, status);
  }
  SbParamSet key;
  makeParamSet(&key, std::move(rid), ident, 0);
  convertParamsToODBCForm(&key, id);
  rs_drop_cursor(c);
  // The Oracle text names each identity column once.
  if (bindParams(&key, 1, c, !oracle) == 0 || !rs_parse(c, od_mod.cmd_buf)) {
    rs_xlate_stat(status, 0, c);
    return 0;
  }
  return exec_one_row(c, status);
}

int sb_write(ARB* arb, STRM* strm) {
  sbid* id = sb_id_of(strm);
  upd_stats(id, SB_ST_WRITE, 1, nullptr);
  const uint8_t* fl = arb->arb_map != nullptr ? arb->arb_map + 4 : nullptr;
  if (id->colmap == nullptr) {
    os_fault("ODIO.C", __LINE__, "NULL map");
    arb->arb_stat = FI_SYS_ERR;
    return 0;
  }
  // The insert stays prepared while the field list is the same.
  const bool reuse = id->ins_set != nullptr && id->ins_connect != nullptr &&
                     id->ins_connect->prepared == id->ins_text && can_reuse_connection(id->ins_connect, id->ins_map, fl);
  if (!reuse) {
    if (!check_connect(&id->ins_connect, id, arb)) return 0;
    set_timeout(id, id->ins_connect, 1, 0xFFFFFFFFu);
    build_insert_text(id, id->ins_connect, fl);
    if (!sb_cmd_fits(od_mod, &arb->arb_stat)) return 0;
    id->ins_text.clear();
    if (!rs_parse(id->ins_connect, od_mod.cmd_buf)) {
      rs_xlate_stat(&arb->arb_stat, 0, id->ins_connect);
      return 0;
    }
    if (id->ins_set == nullptr) id->ins_set = new SbParamSet;
    makeParamSet(id->ins_set, grp_get_enum(id, fl), arb->arb_rec, 0);
    if (bindParams(id->ins_set, 1, id->ins_connect, false) == 0) {
      rs_xlate_stat(&arb->arb_stat, 0, id->ins_connect);
      return 0;
    }
    id->ins_text = od_mod.cmd_buf;
    id->ins_map = copy_grp_map(fl);
  } else if (id->ins_set->src != arb->arb_rec) {
    // The statement is bound to the record buffer: rebound when it changes.
    id->ins_set->src = arb->arb_rec;
    if (bindParams(id->ins_set, 1, id->ins_connect, false) == 0) {
      rs_xlate_stat(&arb->arb_stat, 0, id->ins_connect);
      return 0;
    }
  }
  convertParamsToODBCForm(id->ins_set, id);
  // A server row id comes back into the stream's record id, after the
  // last value's marker.
  sbstrm* s = static_cast<sbstrm*>(strm->strm_fms_path);
  uint8_t* rowid = nullptr;
  RsInd rowid_ind{};
  if (id->srvr_rowid && id->ridmap != nullptr && s != nullptr) {
    setup_proxy_mechanism(arb, s);
    rowid = s->rid + kRidHead;
    std::memset(rowid, 0, size_t(id->rid_len2) + 1);
    int n = 0;
    for (const RsColMap* m : id->ins_set->en.entries) n += m->col_no >= 0 ? 1 : 0;
    if (!rs_bind_returning(id->ins_connect, n + 1, id->ridmap, rowid, &rowid_ind)) {
      rs_xlate_stat(&arb->arb_stat, 0, id->ins_connect);
      return 0;
    }
  }
  alog_log(log_ch(), SB_LOG_VALUES, "Inserting - values follow\n");
  int ok = 0;
  for (int tries = 0;; ++tries) {
    ok = rs_exec(id->ins_connect, nullptr);
    if (ok) break;
    rs_xlate_stat(&arb->arb_stat, 0, id->ins_connect);
    if (arb->arb_stat != 104250 || tries >= od_mod.max_cancel_retries) break;
    alog_log(log_ch(), SB_LOG_RETRY, "!retry write\n");
  }
  if (ok && s != nullptr) {
    if (rowid != nullptr) rowid[std::clamp<long>(long(rowid_ind.len), 0, id->rid_len2 - 1)] = 0;
    if (rowid == nullptr) set_rid(arb, s, RID_KEYS, arb->arb_rec);
    else set_rid(arb, s, rowid_ind.len > 0 ? RID_ROWID : RID_NONE, rowid);
  }
  // A write in commit mode " " is committed at once, also when it failed.
  handle_auto_commit(od_mod.commit_mode);
  if (od_mod.commit_mode == ' ') fm_transact(nullptr, 1);
  if (ok) upd_stats(id, SB_ST_WRITE, 2, nullptr);
  return ok;
}

// ---------------------------------------------------------------- rewrite, delete, release

namespace {

sbstrm* stream_of(STRM* strm) { return strm != nullptr ? static_cast<sbstrm*>(strm->strm_fms_path) : nullptr; }

// The identity of the row the stream holds (or held until a commit): the
// row id's text in the Oracle build with server row ids, else a record
// image with the identity columns' values.
void held_ident(const sbid* id, const sbstrm* s, uint8_t* out) {
  const uint32_t k = hold_kind(s);
  if (id->build == SB_BUILD_ORACLE && (k == RID_HELD_ROWID || k == RID_ROWID))
    std::memcpy(out, s->hold + kRidHead, id->rid_len2);
  else
    rid_to_image(id, s->hold, out);
}

// The end of every rewrite and delete: the commit queued by the mode and
// the hold released.
int end_update(ARB* arb, STRM* strm, int ok) {
  const uint32_t st = arb->arb_stat;
  handle_auto_commit(od_mod.commit_mode);
  sb_release(arb, strm);
  if (!ok) arb->arb_stat = st;
  return ok;
}

}  // namespace

int sb_rewrite(ARB* arb, STRM* strm) {
  sbid* id = sb_id_of(strm);
  sbstrm* s = stream_of(strm);
  if (s == nullptr || id->colmap == nullptr) {
    arb->arb_stat = FI_SYS_ERR;
    return 0;
  }
  upd_stats(id, SB_ST_REWRITE, 1, nullptr);
  if (lockNotHeld(arb, s)) return 0;
  if (od_mod.win2012_fix && id->upd_connect != nullptr) {
    rs_logged_free_connect(id->upd_connect, __LINE__);
    id->upd_connect = nullptr;
  }
  if (!check_connect(&id->upd_connect, id, arb)) return end_update(arb, strm, 0);
  const uint8_t* fl = sb_fld_list(arb);
  int ok = 0;
  if (hold_kind(s) == RID_HELD_IMAGE) {
    // No lock: the row is found only while it holds the values read.
    ok = sb_update_row(id, id->upd_connect, fl, arb->arb_rec, s->saved_rec, &arb->arb_stat, true);
  } else {
    std::vector<uint8_t> ident(std::max<size_t>(id->rec_len, size_t(id->rid_len2) + 1), 0);
    held_ident(id, s, ident.data());
    ok = sb_update_row(id, id->upd_connect, fl, arb->arb_rec, ident.data(), &arb->arb_stat);
  }
  if (ok) upd_stats(id, SB_ST_REWRITE, 2, nullptr);
  return end_update(arb, strm, ok);
}

int sb_del(ARB* arb, STRM* strm) {
  sbid* id = sb_id_of(strm);
  sbstrm* s = stream_of(strm);
  if (s == nullptr || id->colmap == nullptr) {
    arb->arb_stat = FI_SYS_ERR;
    return 0;
  }
  if (lockNotHeld(arb, s)) return 0;
  if (!check_connect(&id->del_connect, id, arb)) return end_update(arb, strm, 0);
  std::vector<uint8_t> ident(std::max<size_t>(id->rec_len, size_t(id->rid_len2) + 1), 0);
  if (hold_kind(s) == RID_HELD_IMAGE) std::memcpy(ident.data(), s->saved_rec, std::min<size_t>(get_le16(s->hold + 8), ident.size()));
  else held_ident(id, s, ident.data());
  const int ok = sb_delete_row(id, id->del_connect, ident.data(), &arb->arb_stat);
  return end_update(arb, strm, ok);
}

int sb_release(ARB* arb, STRM* strm) {
  if (arb == nullptr && strm == nullptr) {
    // Every held row of the session is remembered only (after a commit).
    forfeit_all_locks();
    return 1;
  }
  sbstrm* s = stream_of(strm);
  if (s == nullptr || s->hold == nullptr) return 1;
  sbid* id = s->id;
  const uint32_t kind = hold_kind(s);
  if (kind == RID_NONE) return 1;
  upd_stats(id, SB_ST_RELEASE, 1, nullptr);
  if (kind == RID_HELD_KEYS || kind == RID_HELD_ROWID || kind == RID_VANISHED) {
    if (id->srvr_lock) {
      // The server's row lock ends with the transaction: committed now
      // when the mode commits every change, else by the caller's commit.
      handle_auto_commit(od_mod.commit_mode);
      put_le32(s->hold, RID_NONE);
      if (od_mod.auto_commit_pending) fm_transact(nullptr, 1);
    } else {
      alog_log(log_ch(), SB_LOG_TRACE, "releasing %p, %p, %p - type %d\n", static_cast<void*>(arb),
               static_cast<void*>(strm), static_cast<void*>(s), int(kind));
      if (!proxy_unlock(s) && s->proxy->arb_stat != FI_NOF)
        checkstat(s->proxy->arb_stat, "release - can't delete proxy", od_mod.module, __LINE__);
      put_le32(s->hold, RID_NONE);
    }
  } else {
    // A remembered or image hold ends too: a rewrite after the release
    // must find nothing held. A lock record a commit left stays, unheld.
    proxy_let_go(s);
    put_le32(s->hold, RID_NONE);
  }
  put_le16(s->hold + 8, 0);
  upd_stats(id, SB_ST_RELEASE, 2, nullptr);
  return 1;
}
