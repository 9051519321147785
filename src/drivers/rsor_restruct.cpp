// Oracle adaptor: the quick restructure. The change records of a
// restructure (docs/formats/change-record.md: the code at 5, a key index at
// 6, the element at 8) decide whether the table can be changed in place;
// if so the new fields become columns (ALTER TABLE ... ADD) and the
// indexes follow the new keys: dropped, created, or renamed when a key
// only moved.
//
// Invariants: the decision reads every record before any statement runs;
// column names pass the identifier check before they reach a statement;
// indexes that trade names are renamed through a name of their own first,
// so no rename meets a name still in use.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drivers/internal/rsddl.h"
#include "drivers/internal/rsor.h"
#include "drivers/internal/rsor_state.h"
#include "filemgr/descriptors.h"
#include "filemgr/filemgr.h"
#include "filemgr/structure.h"
#include "foundation/codes.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/system.h"

namespace rsor {

namespace {

const char* org_name(int org) {
  static const char* const kNames[] = {"<invalid>", "ONE RECORD", "SEQUENTIAL", "INDEXED", "RELATIVE", "RDB"};
  return org >= 0 && org <= 5 ? kNames[org] : kNames[0];
}

// The FLDMAP record's key and the column name in it.
constexpr size_t kFmRecLen = 160;
constexpr size_t kFmKeyFile = 8, kFmKeyField = 16;

// The FLDMAP file of the restructured file, open for one restructure.
class RestructFldmap {
 public:
  explicit RestructFldmap(const PATH& path) : path_(path) {}
  ~RestructFldmap() {
    if (open_) (void)fm_close(fdb_.fdb_arb);
  }
  RestructFldmap(const RestructFldmap&) = delete;
  RestructFldmap& operator=(const RestructFldmap&) = delete;
  const uint8_t* find(const uint8_t* elem) {
    if (!tried_) {
      tried_ = true;
      INIT_DFLDMAP_FDB(&fdb_, kdb_, sdb_);
      open_ = FM_OPEN(&fdb_, com->com_scope_lvl, FI_OPT_NO_SYSDIR, 1, 15) != 0;
    }
    if (!open_) return nullptr;
    std::memset(rec_, ' ', sizeof rec_);
    std::memcpy(rec_, path_.path_db, 3);
    std::memcpy(rec_ + 3, path_.path_ap, 3);
    std::memcpy(rec_ + kFmKeyFile, path_.path_nam, 8);
    std::memcpy(rec_ + kFmKeyField, elem + delem_off::name, delem_off::kNameLen);
    ARB* a = fdb_.fdb_arb;
    a->arb_rec = rec_;
    a->arb_rlen = uint16_t(kFmRecLen);
    a->arb_key_no = 0;
    a->arb_mod = ARB_EXACT;
    return fm_read(a) ? rec_ : nullptr;
  }

 private:
  PATH path_;
  FDB fdb_{};
  KDB kdb_[kSysMaxKeys]{};
  SDB sdb_[kSysMaxSegs]{};
  uint8_t rec_[kFmRecLen]{};
  bool tried_ = false, open_ = false;
};

bool seg_equal(const SDB& a, const SDB& b) {
  return a.sdb_fld == b.sdb_fld && a.sdb_off == b.sdb_off && a.sdb_len == b.sdb_len && a.sdb_type == b.sdb_type &&
         a.sdb_ord == b.sdb_ord;
}

// The field name in the generic driver's column-name form: lower case,
// trailing blanks cut, a first character that is no letter or "_" and
// every character that is no letter, digit, "@", "$" or "_" become "_".
std::string generic_column_name(const char* field) {
  std::string n = ut_trimmed(field, delem_off::kNameLen);
  for (size_t i = 0; i < n.size(); ++i) {
    const auto ch = static_cast<unsigned char>(n[i]);
    const bool letter = std::isalpha(ch) || ch == '_';
    const bool legal = letter || std::isdigit(ch) || ch == '@' || ch == '$';
    n[i] = (i == 0 ? letter : legal) ? char(std::tolower(ch)) : '_';
  }
  return n;
}

SbOut cmd_out() {
  sb_cmd_reset(or_mod);
  return SbOut{or_mod.cmd_buf, or_mod.cmd_buf_size, 0};
}

// Runs the text of `out`: 1, or 0 with the translated status in *status.
int run_text(OrConnect* c, const SbOut& out, uint32_t* status) {
  if (rs_exec_ex(c, out.buf, 1)) return 1;
  rs_xlate_stat(status, 0, c);
  return 0;
}

}  // namespace

int find_matching_key(int n, const void* keys_a, const void* keys_b) {
  const auto* a = static_cast<const FDB*>(keys_a);
  const auto* b = static_cast<const FDB*>(keys_b);
  if (n < 0 || n >= a->fdb_nkey) return -1;
  const KDB& ka = a->fdb_kdb[n];
  for (int j = 0; j < b->fdb_nkey; ++j) {
    const KDB& kb = b->fdb_kdb[j];
    if (kb.kdb_nseg != ka.kdb_nseg) continue;
    bool same = true;
    for (int s = 0; s < ka.kdb_nseg && same; ++s) same = seg_equal(ka.kdb_sdb[s], kb.kdb_sdb[s]);
    if (same) return j;
  }
  return -1;
}

int rs_restruct_decide(const std::vector<std::vector<uint8_t>>& mods, const FDB* nfdb, const FDB* ofdb,
                       const char* table, std::vector<const uint8_t*>* new_fields) {
  FILE* log = nullptr;
  if (const char* p = std::getenv("KIVO_RESTRUCT_LOG"); p != nullptr && *p != '\0') log = ss_fopen_private(p, true);
  if (log) std::fprintf(log, "\n*** Restructure (%3.3s) of %s\n", com->com_user_id, table);
  bool can = true;
  auto verdict = [&] { return can ? "TRUE" : "FALSE"; };
  auto onoff = [](bool on, const char* yes, const char* no) { return on ? yes : no; };
  const bool newvar = nfdb->fdb_var != 0;
  for (const std::vector<uint8_t>& m : mods) {
    if (m.size() < size_t(kModHeaderSize) + kDelemSize) continue;
    const uint8_t* r = m.data();
    const uint8_t* el = r + kModHeaderSize;
    const int code = r[5];
    const char* fld = reinterpret_cast<const char*>(el + delem_off::name);
    switch (code) {
      case 0:
        if (ofdb->fdb_org == 1 || nfdb->fdb_org == 1) can = false;
        if (log) std::fprintf(log, "Organization change - from %s to %s, can_handle = %s\n", org_name(ofdb->fdb_org),
                              org_name(nfdb->fdb_org), verdict());
        break;
      case 1:
        if (!newvar) can = false;
        if (log) std::fprintf(log, "Variable length change - from %s to %s, can_handle = %s\n",
                              onoff(ofdb->fdb_var != 0, "variable", "fixed"), onoff(newvar, "variable", "fixed"),
                              verdict());
        break;
      case 2: case 9:
        if (log) std::fprintf(log, "Record length change - from %d to %d, can_handle = %s\n", int(ofdb->fdb_rlen),
                              int(nfdb->fdb_rlen), verdict());
        break;
      case 3:
        if (log) std::fprintf(log, "Compression change - ignored\n");
        break;
      case 4: case 5:
        if (log) std::fprintf(log, "Key compression change - from %s to %s, ignored\n",
                              onoff(ofdb->fdb_attr & 0x06, "compressed", "uncompressed"),
                              onoff(nfdb->fdb_attr & 0x06, "compressed", "uncompressed"));
        break;
      case 6:
        if (log) std::fprintf(log, "Key count change - from %d to %d, can_handle = %s\n", int(ofdb->fdb_nkey),
                              int(nfdb->fdb_nkey), verdict());
        break;
      case 7: case 8: case 27:
        if (log) std::fprintf(log, "Key segment count, order, or size change (key number %d), can_handle = %s\n",
                              int(r[6]), verdict());
        break;
      case 11:
        if (get_le16(el + delem_off::offset) < ofdb->fdb_rlen || !newvar) can = false;
        new_fields->push_back(el);
        if (log) std::fprintf(log, "New field found - %22.22s, can_handle = %s\n", fld, verdict());
        break;
      case 12: case 13: case 19: case 20: case 21: case 22: case 23: case 24: case 25:
        can = false;
        if (log) std::fprintf(log, "Field definition change (%d) - %22.22s, can_handle = %s\n", code, fld, verdict());
        break;
      case 14:
        can = false;
        if (log) std::fprintf(log, "Field length changed - %22.22s, can_handle = %s\n", fld, verdict());
        break;
      case 15:
        if (log) std::fprintf(log, "Key type change - %22.22s, can_handle = %s\n", fld, verdict());
        break;
      case 16:
        if (log) std::fprintf(log, "Key number changed - %22.22s, can_handle = %s\n", fld, verdict());
        break;
      case 17:
        if (log) std::fprintf(log, "Key 'duplicates allowed' changed - %22.22s, can_handle = %s\n", fld, verdict());
        break;
      case 18:
        can = false;
        if (log) std::fprintf(log, "Occurrence count changed - %22.22s, can_handle = %s\n", fld, verdict());
        break;
      case 26:
        can = false;
        if (log) std::fprintf(log, "Field deleted - %22.22s, can_handle = %s\n", fld, verdict());
        break;
      default:
        break;
    }
  }
  if (log) {
    std::fputs(can ? "Using quick restructure strategy\n" : "Can't use quick restructure strategy, sorry\n", log);
    std::fclose(log);
  }
  return can ? 1 : 0;
}

int rs_restruct_columns(sbid* id, const std::vector<const uint8_t*>& new_fields, const FldmapFind& fldmap,
                        OrConnect* c, uint32_t* status) {
  if (new_fields.empty()) return 1;
  SbOut out = cmd_out();
  bool fits = rsddl::add(&out, "ALTER TABLE %s ADD( ", id->tbl_nam);
  bool first = true;
  for (const uint8_t* el : new_fields) {
    const uint8_t* fm = fldmap ? fldmap(el) : nullptr;
    std::string base = fm != nullptr ? ut_trimmed(reinterpret_cast<const char*>(fm + rsddl::kFmColumn), 60) : "";
    if (base.empty()) base = generic_column_name(reinterpret_cast<const char*>(el + delem_off::name));
    const int occurs = get_le16(el + delem_off::occurs);
    for (int n = 1; n <= occurs && fits; ++n) {
      std::string col = occurs > 1 ? base + "_" + std::to_string(n) : base;
      if (!sb_ident_ok(col.c_str())) {
        std::string msg = "column name \"" + col + "\" is not a valid SQL identifier";
        la_sys_err(msg.c_str());
        *status = FI_SYS_ERR;
        return 0;
      }
      fits = rsddl::add(&out, "%s%s", first ? "" : ",", col.c_str());
      first = false;
      if (fits && !rs_bld_col(id, c, nullptr, el, &out, fm)) {
        *status = FI_SYS_ERR;
        return 0;
      }
    }
  }
  if (!fits || !rsddl::add(&out, " )")) {
    la_sys_err("ALTER TABLE text does not fit its buffer");
    *status = FI_SYS_ERR;
    return 0;
  }
  return run_text(c, out, status);
}

int restruct_indexes(sbid* id, const FDB* nfdb, const FDB* ofdb, OrConnect* c, uint32_t* status) {
  char from[256], to[256];
  // Old indexes no new key has.
  for (int n = 0; n < ofdb->fdb_nkey; ++n) {
    if (find_matching_key(n, ofdb, nfdb) != -1) continue;
    SbOut out = cmd_out();
    rsddl::add(&out, "DROP INDEX %s", rs_idx_name(id->tbl_nam, n));
    if (!run_text(c, out, status)) return 0;
  }
  // Indexes that move to another key's number go through a name of their
  // own first: two keys that trade places never meet a name in use.
  std::vector<int> moved;
  for (int n = 0; n < nfdb->fdb_nkey; ++n) {
    const int m = find_matching_key(n, nfdb, ofdb);
    if (m == -1 || m == n) continue;
    std::snprintf(from, sizeof from, "%s", rs_idx_name(id->tbl_nam, m));
    std::snprintf(to, sizeof to, "kivo_ren_%d", n);
    SbOut out = cmd_out();
    rsddl::add(&out, "ALTER INDEX %s RENAME TO %s", from, to);
    if (!run_text(c, out, status)) return 0;
    moved.push_back(n);
  }
  for (int n : moved) {
    std::snprintf(from, sizeof from, "kivo_ren_%d", n);
    std::snprintf(to, sizeof to, "%s", rs_idx_name(id->tbl_nam, n));
    SbOut out = cmd_out();
    rsddl::add(&out, "ALTER INDEX %s RENAME TO %s", from, to);
    if (!run_text(c, out, status)) return 0;
  }
  for (int n = 0; n < nfdb->fdb_nkey; ++n) {
    if (find_matching_key(n, nfdb, ofdb) != -1) continue;
    if (id->colmap == nullptr) {
      la_sys_err("The table's column map is not built: the new index cannot be made");
      *status = FI_FILE_NOT_FOUND;
      return 0;
    }
    SbOut out = cmd_out();
    if (!bld_index(id, &nfdb->fdb_kdb[n], &out, c, n)) {
      rs_xlate_stat(status, 0, c);
      return 0;
    }
  }
  return 1;
}

int rs_restruct(LFB* lfb, ARB* changes, FDB* nfdb, FDB* ofdb) {
  if (lfb == nullptr || changes == nullptr || nfdb == nullptr || ofdb == nullptr || lfb->lfb_pfb == nullptr)
    return 0;
  auto* id = static_cast<sbid*>(lfb->lfb_pfb->pfb_id);
  if (id == nullptr) return 0;
  std::vector<std::vector<uint8_t>> mods;
  if (!fm_restruct_mods(changes, &mods)) return 0;
  std::vector<const uint8_t*> new_fields;
  if (!rs_restruct_decide(mods, nfdb, ofdb, id->tbl_nam, &new_fields)) return 0;
  OrConnect* c = rsor::rs_logged_get_connect(id, __LINE__);
  if (c == nullptr) return 0;
  RestructFldmap fldmap(id->path);
  const FldmapFind find = [&fldmap](const uint8_t* el) { return fldmap.find(el); };
  int ok = rs_restruct_columns(id, new_fields, find, c, &lfb->lfb_stat) &&
           restruct_indexes(id, nfdb, ofdb, c, &lfb->lfb_stat);
  rs_logged_free_connect(c, __LINE__);
  return ok;
}

}  // namespace rsor
