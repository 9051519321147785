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

// Turns the change records of a restructure into ALTER and index statements, or declines before
// the table is touched. rs_restruct unpacks the records; rs_restruct_mods asks rs_restruct_decide
// for the verdict, takes a connection, adds the new columns and then brings the indexes in line,
// in that order because a new key may lie on a new column. Statement texts share one command
// buffer of the module, so each is run before the next is begun. The answer is 0 when nothing was
// attempted, 1 when done and -1 for a failure after the table work began.
const char* org_name(int org) {
  static const char* const kNames[] = {"<invalid>", "ONE RECORD", "SEQUENTIAL", "INDEXED", "RELATIVE", "RDB"};
  return org >= 0 && org <= 5 ? kNames[org] : kNames[0];
}

// All five attributes have to agree. A segment over the same bytes with another order or type
// counts as different, so its index is dropped and created again rather than renamed.
bool seg_equal(const SDB& a, const SDB& b) {
  return a.sdb_fld == b.sdb_fld && a.sdb_off == b.sdb_off && a.sdb_len == b.sdb_len && a.sdb_type == b.sdb_type &&
         a.sdb_ord == b.sdb_ord;
}

// The SbOut points at the module's own buffer: a second call makes the text of an earlier SbOut
// worthless.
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

// Gives the number in keys_b of the first key with the same segments in the same order as key n of
// keys_a, or -1 when there is none or n is out of range. restruct_indexes calls it both ways
// round: old against new to find what to drop, new against old to find what moved or is missing.
int find_matching_key(int n, const void* keys_a, const void* keys_b) {
  const auto* a = static_cast<const FDB*>(keys_a);
  const auto* b = static_cast<const FDB*>(keys_b);
  if (n < 0 || n >= a->fdb_nkey) return -1;
  const KDB& ka = a->fdb_kdb[n];
  for (int j = 0; j < b->fdb_nkey; ++j) {
    const KDB& kb = b->fdb_kdb[j];
    // Equal counts come first, so the segment loop cannot run past the segments of kb.
    if (kb.kdb_nseg != ka.kdb_nseg) continue;
    bool same = true;
    for (int s = 0; s < ka.kdb_nseg && same; ++s) same = seg_equal(ka.kdb_sdb[s], kb.kdb_sdb[s]);
    if (same) return j;
  }
  return -1;
}

// Goes through every record even after a refusal, so that the log shows them all; `can` is only
// ever turned from true to false, which makes the order of the records irrelevant to the result.
// The log is written only when KIVO_RESTRUCT_LOG names a file.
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
    // A record too short for its header and a whole element is passed over; the reads of r[5],
    // r[6] and the element below rely on this length.
    if (m.size() < size_t(kModHeaderSize) + kDelemSize) continue;
    const uint8_t* r = m.data();
    const uint8_t* el = r + kModHeaderSize;
    const int code = r[5];
    const char* fld = reinterpret_cast<const char*>(el + delem_off::name);
    switch (code) {
      case 0:
        // Organization 1 is the one-record file of org_name's table; a change to or from it is
        // refused, other organization changes are not.
        if (ofdb->fdb_org == 1 || nfdb->fdb_org == 1) can = false;
        if (log) std::fprintf(log, "Organization change - from %s to %s, can_handle = %s\n", org_name(ofdb->fdb_org),
                              org_name(nfdb->fdb_org), verdict());
        break;
      case 1:
        // Going from fixed to variable length is accepted, going to fixed length is not.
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
      // These leave the verdict alone, since restruct_indexes compares the two definitions itself:
      // a key whose segments changed finds no match, so its old index is dropped and a new one
      // created.
      case 7: case 8: case 27:
        if (log) std::fprintf(log, "Key segment count, order, or size change (key number %d), can_handle = %s\n",
                              int(r[6]), verdict());
        break;
      case 11:
        // A new field is accepted only behind the old record and only in a variable-length file.
        // With an old record length of 100, a field at offset 100 passes and one at offset 96 is
        // refused.
        if (get_le16(el + delem_off::offset) < ofdb->fdb_rlen || !newvar) can = false;
        // The pointer leads into the record held by `mods`, so the list is good only while `mods`
        // is unchanged. Refused fields are listed too; the caller drops the list when the verdict
        // is 0.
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

// Collects all new columns in one ALTER TABLE, so a bad name or an unsupported type in the last
// field still stops the work before anything is sent. Without new fields it succeeds and runs
// nothing.
int rs_restruct_columns(sbid* id, const std::vector<const uint8_t*>& new_fields, const FldmapFind& fldmap,
                        OrConnect* c, uint32_t* status) {
  if (new_fields.empty()) return 1;
  SbOut out = cmd_out();
  bool fits = rsddl::add(&out, "ALTER TABLE %s ADD( ", id->tbl_nam);
  bool first = true;
  for (const uint8_t* el : new_fields) {
    // Without a FLDMAP entry fm is null, and rs_bld_col then picks the column type from the
    // element itself.
    const uint8_t* fm = fldmap ? fldmap(el) : nullptr;
    const std::string base =
        fldmap_column(fm, std::string(reinterpret_cast<const char*>(el + delem_off::name), delem_off::kNameLen));
    const int occurs = get_le16(el + delem_off::occurs);
    // Each occurrence becomes a column of its own: a field with 3 occurrences asks adj_nam for
    // three names, with n being 1, 2 and 3.
    for (int n = 1; n <= occurs && fits; ++n) {
      const std::string col = adj_nam(base, occurs, n);
      // The name goes into the statement unquoted, so it has to be a plain identifier.
      if (!sb_ident_ok(col.c_str())) {
        std::string msg = "column name \"" + col + "\" is not a valid SQL identifier";
        la_sys_err(msg.c_str());
        *status = FI_SYS_ERR;
        return 0;
      }
      fits = rsddl::add(&out, "%s%s", first ? "" : ",", col.c_str());
      first = false;
      // Appends the type and nullability straight after the name. It fails for an element type it
      // has no column for as well as for a full buffer.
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

// Closes only what get_elem_sarb managed to open, which lets the callers return early without any
// cleanup.
ElemSarb::~ElemSarb() {
  if (open) (void)fm_close(fdb.fdb_arb);
}

// Opens the ELEMENT file and places it before the first element of the path's file; elem_struct
// then reads on from there.
int get_elem_sarb(const PATH& path, ElemSarb* e) {
  // Each array is one byte longer than what is copied into it and zero-filled, so both texts end
  // in a null byte.
  char ap[4] = {}, ver[3] = {};
  std::memcpy(ap, path.path_ap, 3);
  std::memcpy(ver, path.path_ver, 2);
  INIT_DELEM_FDB(&e->fdb, e->kdb, e->sdb, ap, ver);
  e->open = FM_OPEN(&e->fdb, com->com_scope_lvl, FI_OPT_NO_SYSDIR, 1, 15) != 0;
  if (!e->open) return 0;
  std::memcpy(e->file, path.path_nam, 8);
  // The file's elements, in the order of the file (key 2: file name, field
  // number).
  ARB* a = e->fdb.fdb_arb;
  // Everything behind the file name stays zero, so that the start lies at or before the file's
  // lowest field number.
  std::memset(e->rec, 0, sizeof e->rec);
  std::memcpy(e->rec + delem_off::file, e->file, 8);
  a->arb_rec = e->rec;
  a->arb_rlen = a->arb_cur_len = uint16_t(kDelemSize);
  a->arb_key_no = 2;
  a->arb_partial = nullptr;
  a->arb_mod = 0;
  // Finding nothing at or after the start is not treated as a failure here; it is left to the
  // reads that follow.
  if (!fm_start(a) && a->arb_stat != FI_EOF && a->arb_stat != FI_NOF) {
    os_fault(or_mod.module, __LINE__, "Can't constrain element file");
    return 0;
  }
  return 1;
}

// Appends elements to sf until the end of the ELEMENT file or the first record of another file,
// both of which give 1. Another read error gives 0 with the elements so far still in sf.
int elem_struct(ElemSarb* e, StructFile* sf) {
  ARB* a = e->fdb.fdb_arb;
  for (;;) {
    a->arb_rec = e->rec;
    a->arb_rlen = uint16_t(kDelemSize);
    a->arb_mod = 0;
    if (!fm_rdnxt(a)) return a->arb_stat == FI_EOF ? 1 : 0;
    // Key 2 keeps the records of one file together, so the first foreign name ends the list. The
    // names are 8 bytes without a terminator, hence memcmp.
    if (std::memcmp(e->rec + delem_off::file, e->file, 8) != 0) return 1;
    sf->elems.push_back(decode_struct_elem(e->rec));
  }
}

// Works in the order drop, rename, create, so that each name is free when it is needed. With old
// keys A, B and new keys B, C: index 0 (A) is dropped, index 1 (B) becomes kivo_ren_0 and then
// index 0, and C is created as index 1.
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
    // A key that is new gets its index in the last loop; one that kept its number already has the
    // right name.
    if (m == -1 || m == n) continue;
    std::snprintf(from, sizeof from, "%s", rs_idx_name(id->tbl_nam, m));
    std::snprintf(to, sizeof to, "kivo_ren_%d", n);
    SbOut out = cmd_out();
    rsddl::add(&out, "ALTER INDEX %s RENAME TO %s", from, to);
    if (!run_text(c, out, status)) return 0;
    moved.push_back(n);
  }
  // Starts only after every moving index has left its old name, so the final names are free by
  // now.
  for (int n : moved) {
    std::snprintf(from, sizeof from, "kivo_ren_%d", n);
    std::snprintf(to, sizeof to, "%s", rs_idx_name(id->tbl_nam, n));
    SbOut out = cmd_out();
    rsddl::add(&out, "ALTER INDEX %s RENAME TO %s", from, to);
    if (!run_text(c, out, status)) return 0;
  }
  for (int n = 0; n < nfdb->fdb_nkey; ++n) {
    if (find_matching_key(n, nfdb, ofdb) != -1) continue;
    // A new index needs the column map: of the new definition, from its
    // ELEMENT records, when the file has none yet.
    if (id->colmap == nullptr) {
      // Declared inside this block so that the ELEMENT file is closed again before the index is
      // created.
      ElemSarb elems;
      if (!get_elem_sarb(id->path, &elems)) {
        *status = FI_NO_STRUCT_FILE;
        return 0;
      }
      StructFile sf;
      uint32_t st = 0;
      if (!elem_struct(&elems, &sf) || get_map(id, sf, &st, nullptr, nfdb->fdb_rlen) == nullptr) {
        *status = FI_FILE_NOT_FOUND;
        return 0;
      }
    }
    SbOut out = cmd_out();
    if (!bld_index(id, &nfdb->fdb_kdb[n], &out, c, n)) {
      rs_xlate_stat(status, 0, c);
      return 0;
    }
  }
  return 1;
}

int rs_restruct_mods(sbid* id, const std::vector<std::vector<uint8_t>>& mods, const FDB* nfdb, const FDB* ofdb,
                     uint32_t* status) {
  std::vector<const uint8_t*> new_fields;
  if (!rs_restruct_decide(mods, nfdb, ofdb, id->tbl_nam, &new_fields)) return 0;
  // The connection is taken only after a favourable verdict; without one the answer is still 0, as
  // nothing has been changed yet.
  OrConnect* c = rsor::rs_logged_get_connect(id, __LINE__);
  if (c == nullptr) return 0;
  Fldmap fldmap(id->path);
  const FldmapFind find = [&fldmap](const uint8_t* el) {
    return fldmap.find(std::string(reinterpret_cast<const char*>(el + delem_off::name), delem_off::kNameLen));
  };
  // Past the decision the table is being changed: a failure is the
  // restructure's failure, never the answer that sends the file manager to
  // its general restructure over a table changed part-way.
  const int ok = rs_restruct_columns(id, new_fields, find, c, status) && restruct_indexes(id, nfdb, ofdb, c, status);
  rs_logged_free_connect(c, __LINE__);
  // A step may fail without leaving a status; the caller still has to see a nonzero one together
  // with -1.
  if (!ok && *status == 0) *status = FI_SYS_ERR;
  return ok ? 1 : -1;
}

int rs_restruct(LFB* lfb, ARB* changes, FDB* nfdb, FDB* ofdb) {
  // A missing block counts as "not handled here", the same 0 as a refusal.
  if (lfb == nullptr || changes == nullptr || nfdb == nullptr || ofdb == nullptr || lfb->lfb_pfb == nullptr)
    return 0;
  auto* id = static_cast<sbid*>(lfb->lfb_pfb->pfb_id);
  if (id == nullptr) return 0;
  std::vector<std::vector<uint8_t>> mods;
  if (!fm_restruct_mods(changes, &mods)) return 0;
  return rs_restruct_mods(id, mods, nfdb, ofdb, &lfb->lfb_stat);
}

}  // namespace rsor
