// The generic SQL file driver, ODBC build: making a file's table
// (sb_create) and moving it to another name (sb_rename).
//
// Invariants: a column name reaches the CREATE TABLE only when it passes
// the identifier rule; a create whose table this call made but whose
// indexes failed drops that table again (a table that was there before is
// never dropped); a rename that fails leaves the old table with the
// indexes it had.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "drivers/internal/odio.h"
#include "drivers/internal/rsod.h"
#include "drivers/internal/rsor.h"
#include "filemgr/filemgr.h"
#include "filemgr/descriptors.h"
#include "filemgr/structure.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"

namespace {

// The structure file of a file being created is missing.
constexpr uint32_t kStNoStructCreate = 104200;

// The FLDMAP record: the key (database 3, application 3, version 2, file
// 8, field 22), the column name at 38 (60 characters).
constexpr size_t kFmRecLen = 160;
constexpr size_t kFmKeyDb = 0, kFmKeyAp = 3, kFmKeyVer = 6, kFmKeyFile = 8, kFmKeyField = 16;
constexpr size_t kFmColumn = 38, kFmColumnLen = 60;

bool is_column(const StructElem& e) { return !(e.kind >= 2 && e.kind <= 5) && e.occurs > 0; }

}  // namespace

std::string fix_nam(const std::string& field) {
  std::string n = ut_trimmed(field.c_str(), field.size());
  for (size_t i = 0; i < n.size(); ++i) {
    const auto ch = static_cast<unsigned char>(n[i]);
    const bool letter = std::isalpha(ch) || ch == '_';
    const bool legal = letter || std::isdigit(ch) || ch == '@' || ch == '$';
    n[i] = (i == 0 ? letter : legal) ? char(std::tolower(ch)) : '_';
  }
  return n;
}

std::string adj_nam(const std::string& name, int occurs, int n) {
  return occurs > 1 ? name + "_" + std::to_string(n) : name;
}

struct Fldmap::Impl {
  PATH path;
  FDB fdb{};
  KDB kdb[kSysMaxKeys]{};
  SDB sdb[kSysMaxSegs]{};
  uint8_t rec[kFmRecLen]{};
  bool tried = false, open = false;
};

Fldmap::Fldmap(const PATH& path) : p_(std::make_unique<Impl>()) {
  p_->path = path;
  // A temporary file of "0DN" is looked up under the application the
  // file had before its restructure.
  if (std::memcmp(path.path_ap, "0DN", 3) == 0 && od_dict_hooks().get_original != nullptr)
    if (const PATH* orig = od_dict_hooks().get_original(&path)) p_->path = *orig;
}

Fldmap::~Fldmap() {
  if (p_->open && !fm_close(p_->fdb.fdb_arb)) la_sys_err("FLDMAP close failed");
}

const uint8_t* Fldmap::find(const std::string& field) {
  Impl& f = *p_;
  if (!f.tried) {
    f.tried = true;
    INIT_DFLDMAP_FDB(&f.fdb, f.kdb, f.sdb);
    f.open = FM_OPEN(&f.fdb, com->com_scope_lvl, FI_OPT_NO_SYSDIR, 1, 15) != 0;
    if (!f.open && f.fdb.fdb_stat != FI_FILE_NOT_FOUND && f.fdb.fdb_stat != FI_NO_SYSDIR) {
      char text[80];
      std::snprintf(text, sizeof text, "Bad FLDMAP file open (status %u)", unsigned(f.fdb.fdb_stat));
      la_sys_err(text);
    }
  }
  if (!f.open) return nullptr;
  std::memset(f.rec, ' ', sizeof f.rec);
  std::memcpy(f.rec + kFmKeyDb, f.path.path_db, 3);
  std::memcpy(f.rec + kFmKeyAp, f.path.path_ap, 3);
  std::memset(f.rec + kFmKeyVer, ' ', 2);
  std::memcpy(f.rec + kFmKeyFile, f.path.path_nam, 8);
  std::memcpy(f.rec + kFmKeyField, field.data(), std::min<size_t>(field.size(), 22));
  ARB* a = f.fdb.fdb_arb;
  a->arb_rec = f.rec;
  a->arb_rlen = uint16_t(kFmRecLen);
  a->arb_key_no = 0;
  a->arb_mod = ARB_EXACT;
  return fm_read(a) ? f.rec : nullptr;
}

std::string fldmap_column(const uint8_t* fm, const std::string& field) {
  std::string base = fm != nullptr ? ut_trimmed(reinterpret_cast<const char*>(fm + kFmColumn), kFmColumnLen) : "";
  return base.empty() ? fix_nam(field) : base;
}

namespace {

// The statement buffer as a bounded output from its start.
SbOut cmd_out() {
  sb_cmd_reset(od_mod);
  return SbOut{od_mod.cmd_buf, od_mod.cmd_buf_size, 0};
}

// The column list of the CREATE TABLE after "create table %s (": false
// with the message reported.
bool column_list(sbid* id, const StructFile& sf, RsConnect* c) {
  SbModule& m = od_mod;
  Fldmap fldmap(id->path);
  bool first = true;
  for (const StructElem& e : sf.elems) {
    if (!is_column(e) || e.raw.size() < kDelemSize) continue;
    const uint8_t* fm = fldmap.find(e.name);
    const std::string base = fldmap_column(fm, e.name);
    for (int n = 1; n <= e.occurs; ++n) {
      const std::string col = adj_nam(base, e.occurs, n);
      if (!sb_ident_ok(col.c_str())) {
        char text[200];
        std::snprintf(text, sizeof text, "column name \"%s\" of field %s is not a valid SQL identifier", col.c_str(),
                      ut_trimmed(e.name.c_str(), e.name.size()).c_str());
        la_sys_err(text);
        return false;
      }
      sb_cmd(m, "sb_create", "%s%s", first ? "" : ", ", col.c_str());
      first = false;
      SbOut out{m.cmd_buf, m.cmd_buf_size, m.cmd_len};
      const std::string before = la_sys_err_text();
      if (!rs_bld_col(id, c, &sf, e.raw.data(), &out, fm)) {
        if (before == la_sys_err_text()) {
          char text[160];
          std::snprintf(text, sizeof text, "no column type of the data source fits field %s",
                        ut_trimmed(e.name.c_str(), e.name.size()).c_str());
          la_sys_err(text);
        }
        return false;
      }
      m.cmd_len = uint32_t(out.len);
    }
  }
  return true;
}

void commit_all() { fms_transact(1, 2, 0, 0); }

}  // namespace

int sb_create(ARB* arb, STRM* strm) {
  SbModule& m = od_mod;
  LFB* lfb = strm->strm_lfb;
  PFB* pfb = lfb->lfb_pfb;
  sbid* id = sb_id_of(strm);
  StructFile sf;
  uint32_t st = 0, err2 = 0;
  if (!ut_read_struct(&id->path, &sf, &st, &err2)) {
    arb->arb_stat = kStNoStructCreate;
    return 0;
  }
  uint32_t columns = 0;
  for (const StructElem& e : sf.elems)
    if (is_column(e)) columns += e.occurs;
  id->col_count = columns;
  if (!check_connect(&id->cat_connect, id, arb)) return 0;
  RsConnect* c = id->cat_connect;

  const bool oracle = id->build == SB_BUILD_ORACLE;
  sb_cmd_reset(m);
  sb_cmd(m, "sb_create", oracle ? "CREATE TABLE %s (" : "create table %s (", id->tbl_nam);
  if (!column_list(id, sf, c)) {
    arb->arb_stat = FI_SYS_ERR;
    return 0;
  }
  if (oracle) {
    // No primary-key clause; the tablespace and storage clauses follow.
    sb_cmd(m, "sb_create", " ) ");
    SbOut out{m.cmd_buf, m.cmd_buf_size, m.cmd_len};
    if (!m.cmd_over && !rsor::rs_adjust_create(id, &out, &arb->arb_stat)) return 0;
    if (!m.cmd_over) m.cmd_len = uint32_t(out.len);
  } else {
    rs_append_pkey();
    sb_cmd(m, "sb_create", " )");
  }
  if (!sb_cmd_fits(m, &arb->arb_stat)) return 0;
  bool existed = false;
  if (!rs_exec_direct(c, m.cmd_buf)) {
    if (rs_xlate_stat(&arb->arb_stat, 0, c) != FI_FILE_EXISTS) return 0;
    existed = true;
  }
  rs_drop_cursor(c);
  // The table stands from here: a failure of this call after a new
  // table's creation drops it again.
  auto undo = [&](uint32_t status) {
    arb->arb_stat = status;
    if (existed) return 0;
    sb_free_map(id);
    sb_cmd_reset(m);
    sb_cmd(m, "sb_create", "drop table %s", id->tbl_nam);
    rs_drop_cursor(c);
    rs_exec_direct(c, m.cmd_buf);
    commit_all();
    return 0;
  };
  st = 0;
  if (get_map(id, sf, &st, pfb->pfb_proto, sb_record_length(pfb, sf)) == nullptr)
    return undo(st != 0 ? st : FI_NO_FILE_REC);
  SbOut out = cmd_out();
  if (!rs_bld_keys(id, &sf, &out, c, 0, existed)) {
    uint32_t ist = 0;
    rs_xlate_stat(&ist, 0, c);
    return undo(ist != 0 ? ist : FI_SYS_ERR);
  }
  if (!oracle && !rs_create_extra()) return undo(FI_SYS_ERR);
  arb->arb_stat = existed ? uint32_t(FI_FILE_EXISTS) : 0u;
  if (lfb->lfb_opt & FI_OPT_LEAVE_OPEN) {
    auto* s = static_cast<sbstrm*>(strm->strm_fms_path);
    if (s != nullptr) {
      if (!check_connect(&s->connect, id, arb)) return 0;
      s->state = 2;
    }
    lfb->lfb_opt &= ~uint32_t(FI_OPT_SYS | FI_OPT_DEFER);
    ++id->opens;
    pfb->pfb_open = 1;
  }
  return 1;
}

int sb_rename(LFB* target, LFB* source, int) {
  SbModule& m = od_mod;
  auto* nid = static_cast<sbid*>(target->lfb_pfb->pfb_id);
  auto* oid = static_cast<sbid*>(source->lfb_pfb->pfb_id);
  auto fail = [&](uint32_t status) {
    target->lfb_stat = status;
    source->lfb_stat = status;
    return 0;
  };
  if (nid == nullptr || oid == nullptr) return fail(FI_RENAME_FAILED);
  StructFile sf, nsf;
  uint32_t st = 0, err2 = 0;
  if (!ut_read_struct(&oid->path, &sf, &st, &err2)) return fail(FI_RENAME_FAILED);
  if (!ut_read_struct(&nid->path, &nsf, &st, &err2)) nsf = sf;
  if (!check_connect(&oid->cat_connect, oid, nullptr)) return fail(FI_RENAME_FAILED);
  RsConnect* c = oid->cat_connect;
  // The old indexes go first: their names follow the table's.
  SbOut out = cmd_out();
  const bool dropped = rs_drop_keys(oid, &sf, &out, c) != 0;
  rs_drop_cursor(c);
  int ok = 0;
  if (dropped) {
    sb_cmd_reset(m);
    if (oid->srvr_type == SRVR_TYPE_POSTGRESQL || oid->build == SB_BUILD_ORACLE) {
      sb_cmd(m, "sb_rename", "ALTER TABLE %s RENAME TO %s", oid->tbl_nam, nid->tbl_nam);
    } else {
      const char* dot = std::strchr(nid->tbl_nam, '.');
      sb_cmd(m, "sb_rename", "{ call sp_rename (%s, %s) }", oid->tbl_nam, dot != nullptr ? dot + 1 : nid->tbl_nam);
    }
    ok = rs_exec_direct(c, m.cmd_buf);
    rs_drop_cursor(c);
  }
  commit_all();
  if (ok) {
    sb_free_map(oid);
    if (!check_connect(&nid->cat_connect, nid, nullptr)) return fail(FI_RENAME_FAILED);
    st = 0;
    PFB* pfb = target->lfb_pfb;
    if (nid->colmap == nullptr && get_map(nid, nsf, &st, pfb->pfb_proto, sb_record_length(pfb, nsf)) == nullptr)
      return fail(FI_RENAME_FAILED);
    out = cmd_out();
    ok = rs_bld_keys(nid, &nsf, &out, nid->cat_connect, 0);
    rs_drop_cursor(nid->cat_connect);
    commit_all();
    return ok ? 1 : fail(FI_RENAME_FAILED);
  }
  // The old table keeps its name: its indexes are made again, so that it
  // is as it was (those a failed drop left are kept).
  PFB* opfb = source->lfb_pfb;
  st = 0;
  if (oid->colmap != nullptr || get_map(oid, sf, &st, opfb->pfb_proto, sb_record_length(opfb, sf)) != nullptr) {
    out = cmd_out();
    rs_bld_keys(oid, &sf, &out, c, 0, true);
    rs_drop_cursor(c);
    commit_all();
  }
  return fail(FI_RENAME_FAILED);
}
