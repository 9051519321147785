// File manager: start-up, the logical and physical file blocks with the
// tables of open files, and the end of a scope level's files.
//
// Invariants:
// - The table of physical files holds exactly one record per physical file
//   block written to it (pfb_in_tbl), the block itself (no copy); the table
//   of logical file names one LFN record per identity open in the session.
//   Both tables are skipped while their handles are null (during start-up).
// - A physical file block holds its own copies of the keys and segments,
//   the key map and the compare segments (PKB); a key's length is the sum
//   of its segments. The copies give blank segment orders their key's order;
//   the compare segments carry the effective order (fm_seg_ord).
// - Every logical file is on its physical file's list, its master's list
//   and its scope's clean block; every physical file on its resource
//   group's list and its owning scope's clean block.
// - A physical file lives while a logical file uses it; a temporary one
//   (owning scope set) until its scope ends or a close asks for release.
#include "filemgr/internal/fmfi.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "filemgr/internal/fmint.h"
#include "filemgr/internal/fmproto.h"
#include "filemgr/internal/fms.h"
#include "filemgr/internal/fmxlate.h"
#include "filemgr/internal/sysdflt.h"
#include "filemgr/internal/sysdir.h"
#include "filemgr/internal/sysfdb.h"
#include "foundation/services.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "filemgr/internal/fmfi_state.h"

using namespace fmfi_state;

FAD fm_fad;
// The mode last passed on by fm_commit, which tells the drivers only when a call brings a
// different one.
uint8_t commit_mode = ' ';
MmPool* fm_pool_id = nullptr;
uint32_t fm_recursion_lvl = 0;
// Becomes the name, in hexadecimal, of the next file that alloc_lfb gets without a name, and then
// goes up by one.
uint32_t fm_unique_id = 0;
uint32_t fm_starts = 0;
const char* break_fi_nam = nullptr;
const char* break_src_ap = nullptr;
const char* break_fi_ap = nullptr;
// The table of physical files and the table of names have two handles each. The second one has a
// position of its own; fm_lfn_seq_arb uses it to read names by physical file (key 1) without
// moving fm_lfn_arb.
ARB* fm_pfb_arb = nullptr;
ARB* fm_pfb_seq_arb = nullptr;
ARB* fm_lfn_arb = nullptr;
ARB* fm_lfn_seq_arb = nullptr;
ARB* fm_cache_arb = nullptr;
ARB* fm_proto_arb = nullptr;
ARB* fm_dsysdir_arb = nullptr;
ARB* fm_dsysdflt_arb = nullptr;
ARB* fm_dap_arb = nullptr;
ARB* fm_ddb_arb = nullptr;
ARB* fm_dinit_arb = nullptr;
uint8_t* override_dsysdir = nullptr;
uint8_t* db_override_dflt = nullptr;
HandleTable<ARB> fm_arb_handles("arb");

namespace fmfi_state {
// One bit for each entry of kDateCacheAps, set while that application's dates are still to be
// read. With four entries fm_init sets 15, or leaves 0 when a data server is named;
// fm_get_struct_cache clears the bits one by one.
uint8_t date_cache_due = 0;
uint8_t dsysdir_remote[DIR_SIZE];
uint8_t db_dflt_group[DFLT_SIZE];
FmGroupLists default_group;  // the lists while no resource group is current

// Offsets of the records the start-up builds.
enum : int {
  // The first three ST_ fields lie side by side, 3 + 2 + 8 bytes, and form the 13-byte key of
  // INIT_STRUCT_FDB. The date is two 32-bit words at 16 and 20, which end at ST_SIZE.
  FILE_KIND = 12, FILE_DATE = 132,
  ST_AP = 0, ST_VER = 3, ST_NAM = 5, ST_DATE = 16, ST_SIZE = 24,
};
}  // namespace

// A size of 0 still asks for one byte, so the caller gets a block it can release. Callers count on
// the zero fill: null pointers and empty list heads are never set one by one.
void* fm_zalloc(size_t size, const char* label) {
  void* p = mm_alloc(fm_pool_id, size == 0 ? 1 : size);
  std::memset(p, 0, size);
  mm_label(p, "%s", label);
  return p;
}

// Null is accepted, so free_pfb_blocks can hand over optional parts without testing them.
void fm_release(void* block) {
  if (block != nullptr) mm_free(block);
}

void fm_sys_err(const char* module, int line, const char* text) {
  os_fault(module, line, "%s", text);
}

void fm_trace(ARB* arb, const char* fmt, ...) {
  STRM* s = arb_strm(arb);
  if (s == nullptr || s->strm_fms == nullptr || s->strm_fms->dbg_fms_log == nullptr) return;
  // Text beyond 255 characters is cut. The finished line goes on as an argument of "%s", so a
  // percent sign in a file name is not read as a format.
  char line[256];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  s->strm_fms->dbg_fms_log(arb, s, "%s", line);
}

// The token only has to begin with name, and the value starts after its first equals sign:
// "type=3" gives "3". The result points into token and is good only as long as that text lives.
const char* get_token_val(const char* name, const char* token) {
  size_t n = std::strlen(name);
  if (std::strncmp(token, name, n) != 0) return nullptr;
  const char* eq = std::strchr(token, '=');
  return eq != nullptr ? eq + 1 : nullptr;
}

// ---------------------------------------------------------------------------
// Resource groups and clean blocks

void fm_new_resgroup(resgroup* group) {
  if (group == nullptr) return;
  // Three list heads from the system allocator; the group keeps them.
  group->fm = static_cast<FmGroupLists*>(std::calloc(1, sizeof(FmGroupLists)));
  if (group->fm == nullptr) mm_out_of_memory(sizeof(FmGroupLists), KIVO_MODULE, __LINE__);
}

// Nothing has to be switched, because fm_get_resgroup asks for the current group at each call.
void fm_set_resgroup(resgroup*) {}

FmGroupLists* fm_get_resgroup() {
  resgroup* g = ut_get_resgroup();
  return g != nullptr && g->fm != nullptr ? g->fm : &default_group;
}

// Finds the scope's clean block or makes one at the end of the list. The list is thus in order of
// creation, not of scope, and fm_clr_scope has to look through it for a scope that is high enough.
CleanBlk* get_clean(uint32_t scope) {
  FmGroupLists* g = fm_get_resgroup();
  for (CleanBlk* c = g->clean[0]; c != nullptr; c = c->link[1])
    if (c->scope == scope) return c;
  char label[40];
  std::snprintf(label, sizeof label, "clean_blk for scope %u", unsigned(scope));
  CleanBlk* c = fm_new<CleanBlk>(label);
  c->scope = scope;
  ut_list_append<CleanBlk>(g->clean, c, &CleanBlk::link);
  return c;
}

// The block leaves the list of the current resource group, so the group that made it must be
// current. It may be gone after this call; callers clear their own pointer to it first.
void clean_drop_if_empty(CleanBlk* c) {
  if (c == nullptr || c->lfb[0] != nullptr || c->pfb[0] != nullptr || c->sarb[0] != nullptr) return;
  ut_list_remove(fm_get_resgroup()->clean, c, &CleanBlk::link);
  fm_release(c);
}

// ---------------------------------------------------------------------------
// The tables of open files (memory files read and written without copying)

namespace fmfi_state {
// key_rec is laid out like a whole record, with only the key fields filled in. On success arb_rec
// no longer points to it but to the block held by the table, which the finders below return.
int tbl_read(ARB* arb, uint8_t* key_rec, uint16_t len, uint8_t key_no, uint32_t extra) {
  arb->arb_rec = key_rec;
  arb->arb_rlen = len;
  arb->arb_key_no = key_no;
  arb->arb_mod = ARB_EXACT | ARB_NO_COPY | extra;
  return fm_read(arb);
}

// The table keeps the address of rec and no copy, so the block has to live until tbl_del has
// removed it, and its key fields must not change in between.
int tbl_write(ARB* arb, void* rec, uint16_t len) {
  arb->arb_rec = static_cast<uint8_t*>(rec);
  arb->arb_rlen = len;
  arb->arb_cur_len = len;
  arb->arb_mod = ARB_NO_COPY;
  return fm_write(arb);
}

int tbl_del(ARB* arb) {
  arb->arb_mod = ARB_NO_COPY;
  return fm_del(arb);
}

void pfb_tbl_write(PFB* pfb) {
  if (fm_pfb_arb == nullptr) return;
  if (!tbl_write(fm_pfb_arb, pfb, sizeof(PFB))) checkstat(fm_pfb_arb->arb_stat, "can't write pfb");
  pfb->pfb_in_tbl = 1;
}

// The physical file with the same driver identity as pfb, or null.
PFB* pfb_tbl_find(PFB* pfb) {
  // The key is the length and the address in pfb_id, not the bytes it points to. Two opens meet
  // only when the driver gives both the same identity block.
  if (fm_pfb_arb == nullptr) return nullptr;
  PFB key{};
  key.pfb_id_len = pfb->pfb_id_len;
  key.pfb_id = pfb->pfb_id;
  if (!tbl_read(fm_pfb_arb, reinterpret_cast<uint8_t*>(&key), sizeof(PFB), 0, 0)) return nullptr;
  return reinterpret_cast<PFB*>(fm_pfb_arb->arb_rec);
}

void pfb_tbl_delete(PFB* pfb, const char* read_text, const char* del_text) {
  // Files opened before the table existed were never written to it; pfb_in_tbl keeps them from
  // being looked up here. For the others the block itself serves as the search key, so pfb_id must
  // still hold the value it was written with.
  if (fm_pfb_arb == nullptr || !pfb->pfb_in_tbl) return;
  if (!tbl_read(fm_pfb_arb, reinterpret_cast<uint8_t*>(pfb), sizeof(PFB), 0, ARB_HOLD))
    checkstat(fm_pfb_arb->arb_stat, read_text);
  if (!tbl_del(fm_pfb_arb)) checkstat(fm_pfb_arb->arb_stat, del_text);
  pfb->pfb_in_tbl = 0;
}

// The kind is part of the key: the same path open as a memory file and as a disk file has two
// records.
LFN* lfn_tbl_find(const PATH& path, uint8_t kind) {
  if (fm_lfn_arb == nullptr) return nullptr;
  LFN key{};
  key.lfn_path = path;
  key.lfn_kind = kind;
  if (!tbl_read(fm_lfn_arb, reinterpret_cast<uint8_t*>(&key), sizeof(LFN), 0, 0)) return nullptr;
  return reinterpret_cast<LFN*>(fm_lfn_arb->arb_rec);
}

void lfn_tbl_write(LFN* lfn) {
  if (fm_lfn_arb == nullptr) return;
  if (!tbl_write(fm_lfn_arb, lfn, sizeof(LFN))) checkstat(fm_lfn_arb->arb_stat, "can't write LFN record");
}

// Deletes and frees every LFN record of a physical file (key 1).
void lfn_tbl_purge(PFB* pfb, LFN* keep_free) {
  bool freed_keep = false;
  if (fm_lfn_seq_arb != nullptr) {
    for (;;) {
      // Each turn searches from the start again instead of stepping on, since the record just
      // found is deleted. Key 1 allows duplicates, so the loop goes on until no name of pfb is
      // left.
      LFN key{};
      key.lfn_pfb = pfb;
      if (!tbl_read(fm_lfn_seq_arb, reinterpret_cast<uint8_t*>(&key), sizeof(LFN), 1, ARB_HOLD)) {
        if (fm_lfn_seq_arb->arb_stat != FI_NOF && fm_lfn_seq_arb->arb_stat != FI_EOF)
          checkstat(fm_lfn_seq_arb->arb_stat, "can't pos LFN");
        break;
      }
      // The record found is the LFN block itself. It has to leave the table before it is released,
      // or the table would refer to freed memory.
      LFN* found = reinterpret_cast<LFN*>(fm_lfn_seq_arb->arb_rec);
      if (!tbl_del(fm_lfn_seq_arb)) checkstat(fm_lfn_seq_arb->arb_stat, "del LFN");
      if (found == keep_free) freed_keep = true;
      fm_release(found);
    }
  }
  // keep_free is a block that may not have reached the table. It is released here only if the loop
  // did not meet it, so it is freed exactly once.
  if (keep_free != nullptr && !freed_keep) fm_release(keep_free);
}

void status_from_lfb(FDB* fdb, const LFB* lfb) {
  // A failure for which the driver left no status is reported as FI_SYS_ERR, so that it can't pass
  // for success.
  fdb_status(fdb, lfb->lfb_stat != 0 ? lfb->lfb_stat : FI_SYS_ERR, lfb->lfb_err2);
}

bool same_date(const FDB* fdb, const PFB* pfb) {
  return fdb->fdb_date[0] == pfb->pfb_date[0] && fdb->fdb_date[1] == pfb->pfb_date[1];
}

// Structure date of an open that reaches an open physical file: a known
// date that differs asks for a structure check.
void date_rule(FDB* fdb, LFB* lfb, const PFB* pfb) {
  if (fdb->fdb_date[0] != 0 && !same_date(fdb, pfb)) lfb->lfb_opt |= FI_OPT_CHK_STRUCT;
}

void link_lfb(LFB* lfb, PFB* pfb) {
  lfb->lfb_pfb = pfb;
  ut_list_append<LFB>(pfb->pfb_lfb, lfb, &LFB::lfb_pfb_link);
}
// Does nothing for a logical file that is on no physical file, and clears lfb_pfb, so whoever
// still needs the physical file must fetch the pointer beforehand.
void unlink_lfb(LFB* lfb) {
  if (lfb->lfb_pfb != nullptr) ut_list_remove(lfb->lfb_pfb->pfb_lfb, lfb, &LFB::lfb_pfb_link);
  lfb->lfb_pfb = nullptr;
}
void clean_lfb(LFB* lfb) {
  CleanBlk* c = get_clean(lfb->lfb_scope);
  lfb->lfb_clean = c;
  ut_list_append<LFB>(c->lfb, lfb, &LFB::lfb_clean_link);
}

// The first handle and its stream; on failure the driver's per-logical-file
// state is released and the status copied into the FDB.
bool attach_first(FDB* fdb, LFB* lfb) {
  uint32_t opt = lfb->lfb_opt;
  if (fdb->fdb_opt & FI_OPT_REOPEN) lfb->lfb_opt |= FI_OPT_REOPEN;
  int ok = create_strm(lfb, nullptr, lfb->lfb_scope);
  // Without a reopen in the FDB, the bit gets back the value it had before create_strm. With one
  // it stays set, and free_lfb then keeps the logical file instead of freeing it.
  if (!(fdb->fdb_opt & FI_OPT_REOPEN)) lfb->lfb_opt = (lfb->lfb_opt & ~FI_OPT_REOPEN) | (opt & FI_OPT_REOPEN);
  if (ok) return true;
  const fms_fn* t = lfb->lfb_pfb->pfb_fms;
  if (t->free_fi != nullptr && !t->free_fi(lfb)) fm_sys_err("FMFI.C", __LINE__, "free_lfb() - fms_free_id failed");
  status_from_lfb(fdb, lfb);
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Logical files

namespace fmfi_state {
bool has_null_key(const FDB* fdb) {
  if (fdb->fdb_org != FI_ORG_INDEXED || fdb->fdb_kdb == nullptr) return false;
  for (uint8_t i = 0; i < fdb->fdb_nkey; ++i)
    if (fdb->fdb_kdb[i].kdb_flg & KDB_MAINT) return true;
  return false;
}

// The null-values prototype of a file that is variable-length or has a
// key of null values, or null; the FDB's status is left as it was. A file
// opened without the dictionary takes it from its structure file, the
// definition its data was written with, when it has one.
uint8_t* null_values(FDB* fdb) {
  static bool busy = false;  // assembling one opens the INITIAL or structure file
  // The files opened to assemble a prototype come through here themselves; busy gives them none,
  // which ends the recursion.
  if (busy || !(fdb->fdb_var || has_null_key(fdb)) || fdb->fdb_kind != FI_KIND_DISK ||
      (fdb->fdb_opt & (FI_OPT_UNIQUE | FI_OPT_SYS)))
    return nullptr;
  const uint8_t type = fdb->fdb_path.path_type;
  if ((fdb->fdb_opt & FI_OPT_NO_DICT) && type != PATH_TYPE_DATA && type != PATH_TYPE_NEWDATA) return nullptr;
  busy = true;
  uint32_t st = fdb->fdb_stat, e2 = fdb->fdb_err2;
  uint8_t* p = (fdb->fdb_opt & FI_OPT_NO_DICT) ? fm_struct_proto(fdb, PROTO_NULLS) : fm_cache(fdb, PROTO_NULLS);
  fdb->fdb_stat = st;
  fdb->fdb_err2 = e2;
  busy = false;
  return p;
}
}  // namespace

// Tries four cases in turn: a logical file kept for reopening, an identity already open, a new
// identity that leads to an open physical file, and a new physical file. A null result leaves the
// status in the FDB and releases the blocks made on the way. The FDB's path, kind and options may
// be changed even so.
LFB* alloc_lfb(FDB* fdb, uint32_t scope) {
  PATH& path = fdb->fdb_path;
  if (blank(path.path_nam, 8)) {
    char name[16];
    // A counter of 26 gives the name 0000001A. The counter has 32 bits, so eight digits are always
    // enough and fill the field exactly, without a terminator.
    std::snprintf(name, sizeof name, "%08lX", static_cast<unsigned long>(fm_unique_id));
    std::memcpy(path.path_nam, name, 8);
    ++fm_unique_id;
    fdb->fdb_opt |= FI_OPT_UNIQUE | FI_OPT_NO_SYSDIR;
  }
  // The source application forces such a file into memory; the application of the path itself,
  // tested next, only turns off the directory and leaves the kind alone.
  if (is_ap(path.path_src_ap, "0DO") || is_ap(path.path_src_ap, "0DN")) {
    fdb->fdb_opt |= FI_OPT_NO_SYSDIR;
    fdb->fdb_kind = FI_KIND_MEM;
  }
  if (is_ap(path.path_ap, "0DO") || is_ap(path.path_ap, "0DN")) fdb->fdb_opt |= FI_OPT_NO_SYSDIR;

  // Reopen into the FDB's handle: a logical file of its master with this
  // identity and kind is taken again.
  if ((fdb->fdb_opt & FI_OPT_REOPEN) && fdb->fdb_arb != nullptr && fdb->fdb_arb->arb_sarb != nullptr) {
    MARB* marb = fdb->fdb_arb->arb_sarb->sarb_marb;
    for (LFB* l = marb->marb_lfb[0]; l != nullptr; l = l->lfb_marb_link[1]) {
      if (l->lfb_pfb->pfb_kind != fdb->fdb_kind || std::memcmp(&l->lfb_lfn->lfn_path, &path, sizeof(PATH)) != 0)
        continue;
      // Each handle with a stream on this file gets that stream as its current one again, which
      // undoes the clearing that free_lfb did when it kept the file.
      for (STRM* s = l->lfb_strm[0]; s != nullptr; s = s->strm_lfb_link[1]) s->strm_sarb->sarb_cur_strm = s;
      l->lfb_arb = fdb->fdb_arb;
      // FI_OPT_DEFER follows the new request in both directions, while FI_OPT_LEAVE_OPEN can only
      // be added.
      l->lfb_opt = (l->lfb_opt & ~FI_OPT_DEFER) | (fdb->fdb_opt & (FI_OPT_DEFER | FI_OPT_LEAVE_OPEN)) | FI_OPT_REOPEN;
      return l;
    }
  }

  LFB* lfb = fm_new<LFB>("lfb");
  lfb->lfb_scope = scope;
  lfb->lfb_acc = fdb->fdb_acc;
  lfb->lfb_shr = fdb->fdb_shr;
  lfb->lfb_opt = fdb->fdb_opt & ~FI_OPT_REOPEN;
  lfb->lfb_size = fdb->fdb_size;
  lfb->lfb_arb = fdb->fdb_arb;

  // The identity is open already.
  if (LFN* lfn = lfn_tbl_find(path, fdb->fdb_kind)) {
    PFB* pfb = lfn->lfn_pfb;
    // The new description must agree with the open file, except for the applications that
    // IS_ZUV_AP accepts. On a difference verify_pfb has set the status, and only the unlinked
    // logical file has to go.
    if (!IS_ZUV_AP(path.path_ap) && !verify_pfb(fdb, pfb)) {
      fm_release(lfb);
      return nullptr;
    }
    date_rule(fdb, lfb, pfb);
    // Linking comes before the driver calls, because attach_first reaches the driver table through
    // lfb_pfb. Each failure below therefore unlinks before it releases.
    link_lfb(lfb, pfb);
    lfb->lfb_lfn = lfn;
    const fms_fn* t = pfb->pfb_fms;
    if (t->alloc_fi != nullptr && !t->alloc_fi(lfb, nullptr, nullptr)) {
      status_from_lfb(fdb, lfb);
      unlink_lfb(lfb);
      fm_release(lfb);
      return nullptr;
    }
    if (!attach_first(fdb, lfb)) {
      unlink_lfb(lfb);
      fm_release(lfb);
      return nullptr;
    }
    // The clean block is joined last, so that fm_clr_scope finds only logical files whose open has
    // succeeded.
    clean_lfb(lfb);
    return lfb;
  }

  PFB* pfb = create_pfb(fdb);
  if (pfb == nullptr) {
    fm_release(lfb);
    return nullptr;
  }
  LFN* lfn = fm_new<LFN>("lfn");
  lfn->lfn_pfb = pfb;
  lfn->lfn_path = path;
  lfn->lfn_kind = fdb->fdb_kind;
  lfb->lfb_lfn = lfn;
  link_lfb(lfb, pfb);
  uint8_t dflt_buf[DFLT_SIZE], dir_buf[DIR_SIZE];
  // Passed by address, so that slct_fms can point them elsewhere; audit_setup allows for null in
  // either.
  uint8_t* dflt = dflt_buf;
  uint8_t* dir = dir_buf;
  // Fits only while the new blocks are in no table and on no resource group list. The status is
  // copied first, since it sits in the logical file that is about to be released.
  auto discard_new = [&]() {
    status_from_lfb(fdb, lfb);
    unlink_lfb(lfb);
    fm_release(lfn);
    fm_release(lfb);
    free_pfb_blocks(pfb);
  };
  if (!slct_fms(lfb, &dflt, &dir)) {
    discard_new();
    return nullptr;
  }
  const fms_fn* t = pfb->pfb_fms;
  if (t->alloc_id == nullptr ||
      !t->alloc_id(lfb, reinterpret_cast<const char*>(com->com_aux_path.text),
                   reinterpret_cast<const char*>(com->com_data_path.text), dir, dflt)) {
    if (lfb->lfb_stat == 0) lfb->lfb_stat = FI_SYS_ERR;
    discard_new();
    return nullptr;
  }

  // Another identity reached the same physical file.
  if (PFB* found = pfb_tbl_find(pfb)) {
    // The descriptions differ. A found file that is neither open nor used by a logical file is
    // dropped and the new one takes its place; one in use makes this open fail with the status set
    // by verify_pfb.
    if (!verify_pfb(fdb, found)) {
      if (!found->pfb_open && found->pfb_lfb[0] == nullptr) {
        free_pfb(found);
        // The driver's block was the found file's and went with it: ask again.
        pfb->pfb_id = nullptr;
        pfb->pfb_id_len = 0;
        if (!t->alloc_id(lfb, reinterpret_cast<const char*>(com->com_aux_path.text),
                         reinterpret_cast<const char*>(com->com_data_path.text), dir, dflt)) {
          if (lfb->lfb_stat == 0) lfb->lfb_stat = FI_SYS_ERR;
          discard_new();
          return nullptr;
        }
      } else {
        uint32_t st = fdb->fdb_stat;
        unlink_lfb(lfb);
        fm_release(lfn);
        fm_release(lfb);
        pfb->pfb_id = nullptr;  // the found file keeps the driver's block
        free_pfb_blocks(pfb);
        fdb->fdb_stat = st;
        return nullptr;
      }
    } else {
      // The found block carries on and the new one was needed only to learn the identity. The
      // logical file moves over before the new block is freed, so that lfb_pfb never points to
      // released memory.
      date_rule(fdb, lfb, found);
      unlink_lfb(lfb);
      free_pfb_blocks(pfb);  // the driver's block stays with the found file
      lfn->lfn_pfb = found;
      link_lfb(lfb, found);
      if ((found->pfb_fms->alloc_fi != nullptr && !found->pfb_fms->alloc_fi(lfb, dir, dflt)) ||
          !attach_first(fdb, lfb)) {
        // attach_first has copied its status already, whereas a failed alloc_fi has not, hence the
        // test for 0. The name record is not in the table yet and can be released directly.
        if (fdb->fdb_stat == 0) status_from_lfb(fdb, lfb);
        unlink_lfb(lfb);
        fm_release(lfn);
        fm_release(lfb);
        return nullptr;
      }
      lfn_tbl_write(lfn);
      clean_lfb(lfb);
      return lfb;
    }
  }

  // A new physical file.
  if (path.path_type != PATH_TYPE_STRUCT) audit_setup(pfb, dir, dflt);
  // From here on the file is on two lists and in two tables, and the failure path at the end has
  // to take back each of these entries.
  FmGroupLists* g = fm_get_resgroup();
  ut_list_append<PFB>(g->pfb, pfb, &PFB::pfb_res_link);
  pfb->pfb_clean = get_clean(pfb->pfb_scope);
  ut_list_append<PFB>(pfb->pfb_clean->pfb, pfb, &PFB::pfb_clean_link);
  pfb_tbl_write(pfb);
  lfn_tbl_write(lfn);
  // This may open other files and so enter alloc_lfb again; by now the new file's lists and
  // records are complete. The FDB's status is the same afterwards.
  pfb->pfb_proto = null_values(fdb);

  if ((t->alloc_fi == nullptr || t->alloc_fi(lfb, dir, dflt)) && attach_first(fdb, lfb)) {
    clean_lfb(lfb);
    return lfb;
  }
  if (fdb->fdb_stat == 0) status_from_lfb(fdb, lfb);
  // Kept aside during the clean-up, and put back into the FDB as the last step.
  uint32_t st = fdb->fdb_stat, e2 = fdb->fdb_err2;
  ut_list_remove(g->pfb, pfb, &PFB::pfb_res_link);
  ut_list_remove(pfb->pfb_clean->pfb, pfb, &PFB::pfb_clean_link);
  // The table entry goes before free_id, because pfb_id is part of the key by which it is found.
  pfb_tbl_delete(pfb, "can't read pfb", "can't delete pfb");
  if (t->free_id != nullptr) t->free_id(pfb);
  unlink_lfb(lfb);
  fm_release(lfb);
  if (fm_lfn_arb != nullptr) {
    if (!tbl_read(fm_lfn_arb, reinterpret_cast<uint8_t*>(lfn), sizeof(LFN), 0, ARB_HOLD))
      checkstat(fm_lfn_arb->arb_stat, "can't read lfn");
    if (!tbl_del(fm_lfn_arb)) checkstat(fm_lfn_arb->arb_stat, "can't del lfn");
  }
  fm_release(lfn);
  free_pfb_blocks(pfb);
  fdb_status(fdb, st, e2);
  return nullptr;
}

// Takes the logical file off its lists and detaches its streams; the master goes with its last
// logical file, and the physical file when nothing keeps it. A driver that refuses to detach stops
// this with 0.
int free_lfb(LFB* lfb, int release) {
  MARB* marb = lfb->lfb_marb;
  // A file marked for reopening is only set aside: its handles lose their current stream, but the
  // blocks stay on the master's list, where alloc_lfb looks for them.
  if (lfb->lfb_opt & FI_OPT_REOPEN) {
    if (marb != nullptr)
      for (SARB* s = marb->marb_sarb[0]; s != nullptr; s = s->sarb_link[1]) s->sarb_cur_strm = nullptr;
    return 1;
  }
  if (marb != nullptr) ut_list_remove(marb->marb_lfb, lfb, &LFB::lfb_marb_link);
  if (CleanBlk* c = lfb->lfb_clean) {
    ut_list_remove(c->lfb, lfb, &LFB::lfb_clean_link);
    lfb->lfb_clean = nullptr;
    clean_drop_if_empty(c);
  }
  // The head is fetched anew each time, so the loop relies on free_strm taking the stream off this
  // list.
  while (STRM* s = lfb->lfb_strm[0]) {
    SARB* sarb = s->strm_sarb;
    if (s->strm_fms != nullptr && s->strm_fms->detach != nullptr && !s->strm_fms->detach(sarb->sarb_arb, s))
      return 0;
    free_strm(s);
  }
  if (marb != nullptr && marb->marb_lfb[0] == nullptr) {
    while (SARB* sarb = marb->marb_sarb[0]) free_sarb(sarb);
    ut_list_remove(fm_get_resgroup()->marb, marb, &MARB::marb_res_link);
    fm_release(marb);
  }
  lfb->lfb_marb = nullptr;
  // Fetched before unlink_lfb clears lfb_pfb. The driver's free_fi also runs before the unlinking,
  // while the logical file still leads to its physical file.
  PFB* pfb = lfb->lfb_pfb;
  const fms_fn* t = pfb->pfb_fms;
  if (t != nullptr && t->free_fi != nullptr && !t->free_fi(lfb))
    fm_sys_err("FMFI.C", __LINE__, "free_lfb() - fms_free_id failed");
  unlink_lfb(lfb);
  // A permanent file (scope 0) goes with its last logical file. A temporary one with pfb_scope 7
  // stays when release is 0, until fm_clr_scope is called for level 7 or below.
  if (pfb->pfb_lfb[0] == nullptr && (pfb->pfb_scope == 0 || release)) free_pfb(pfb);
  fm_release(lfb);
  return 1;
}

// No logical file may be on the block any more. The table entry is removed before the driver frees
// its identity, which is part of that entry's key, and the names are purged before the block is
// released, since its address is their key.
void free_pfb(PFB* pfb) {
  ut_list_remove(fm_get_resgroup()->pfb, pfb, &PFB::pfb_res_link);
  if (CleanBlk* c = pfb->pfb_clean) {
    ut_list_remove(c->pfb, pfb, &PFB::pfb_clean_link);
    pfb->pfb_clean = nullptr;
    clean_drop_if_empty(c);
  }
  pfb_tbl_delete(pfb, "read pfb", "delete pfb");
  const fms_fn* t = pfb->pfb_fms;
  if (t != nullptr && t->free_id != nullptr && !t->free_id(pfb))
    fm_sys_err("FMFI.C", __LINE__, "free_lfb() - fms_free_id failed");
  fm_uncache(pfb->pfb_proto);
  pfb->pfb_proto = nullptr;
  fm_free_em(pfb);
  lfn_tbl_purge(pfb, nullptr);
  free_pfb_blocks(pfb);
}

// Compares an FDB with an open file and stops at the first difference, whose status goes into the
// FDB. Only fdb_stat is set, and only on failure.
int verify_pfb(FDB* fdb, const PFB* pfb) {
  auto fail = [fdb](uint32_t st) {
    fdb->fdb_stat = st;
    return 0;
  };
  if (fdb->fdb_rlen != pfb->pfb_rlen) return fail(FI_RLEN_DIFF);
  if (fdb->fdb_var != pfb->pfb_var) return fail(FI_VAR_DIFF);
  if (fdb->fdb_attr != pfb->pfb_attr) return fail(FI_ATTR_DIFF);
  if (fdb->fdb_org != pfb->pfb_org) return fail(FI_ORG_DIFF);
  // A file whose organization has neither of the low two bits counts as having no keys, whatever
  // fdb_nkey says. create_pfb uses the same rule, so the two numbers can be compared.
  uint32_t nkey = (fdb->fdb_org & 3) != 0 ? fdb->fdb_nkey : 0;
  if (nkey != pfb->pfb_nkey) return fail(FI_NKEY_DIFF);
  uint32_t maxno = 0;
  for (uint32_t i = 0; i < nkey; ++i) {
    const KDB& k = fdb->fdb_kdb[i];
    if (k.kdb_no > maxno) maxno = k.kdb_no;
    // Keys are looked up by number, through the map. Keys numbered 0 and 2 give the map 0, 0xFF,
    // 1: number 1 is undescribed, and number 3 lies past its end.
    if (k.kdb_no >= pfb->pfb_kmap_len || pfb->pfb_kmap[k.kdb_no] == 0xFF) return fail(FI_BAD_KEY_NO);
    const KDB& p = pfb->pfb_kdb[pfb->pfb_kmap[k.kdb_no]];
    if (k.kdb_ord != p.kdb_ord) return fail(FI_KEY_ORDER_DIFF);
    if (k.kdb_nseg != p.kdb_nseg) return fail(FI_NSEG_DIFF);
    for (uint32_t j = 0; j < k.kdb_nseg; ++j) {
      const SDB& a = k.kdb_sdb[j];
      const SDB& b = p.kdb_sdb[j];
      // A blank segment order stands for the order of its key, so an explicit '+' and a blank
      // under a '+' key count as equal.
      uint8_t ao = a.sdb_ord == ' ' ? k.kdb_ord : a.sdb_ord;
      uint8_t bo = b.sdb_ord == ' ' ? p.kdb_ord : b.sdb_ord;
      if (a.sdb_off != b.sdb_off || a.sdb_len != b.sdb_len || a.sdb_type != b.sdb_type || ao != bo)
        return fail(FI_SEG_DIFF);
    }
  }
  // The key numbers must match as a whole, not just those the FDB names. The position test that
  // follows also refuses the same keys listed in another sequence, because callers use positions
  // in the list as well as numbers.
  uint32_t kmap_len = nkey == 0 ? 0 : maxno + 1;
  if (kmap_len != pfb->pfb_kmap_len) return fail(FI_KEYS_UNDESCRIBED);
  for (uint32_t i = 0; i < nkey; ++i)
    if (pfb->pfb_kmap[fdb->fdb_kdb[i].kdb_no] != i) return fail(FI_KEYS_UNDESCRIBED);
  return 1;
}

namespace fmfi_state {
// Null until the layer above registers its function; audit_setup then leaves files without an
// audit.
int (*g_log_profile)(uint8_t* buf, const uint8_t* name);  // fm_on_log_profile
}  // namespace

void fm_on_log_profile(int (*log_profile)(uint8_t* buf, const uint8_t* name)) { g_log_profile = log_profile; }

void audit_setup(PFB* pfb, const uint8_t* dir, const uint8_t* dflt) {
  pfb->pfb_audit = nullptr;
  if (dir == nullptr && dflt == nullptr) return;
  if (std::getenv("KIVO_DATA_SERVER") != nullptr || g_log_profile == nullptr) return;
  uint8_t prof[kLogProfSize];
  bool found = false;
  if (dflt != nullptr && !blank(dflt + DFLT_AUDIT, 30)) found = g_log_profile(prof, dflt + DFLT_AUDIT) != 0;
  // Both look-ups fill the same buffer, so a profile named in the directory record replaces the
  // one from the defaults. The function is called before found is tested, so an earlier success
  // does not skip it.
  if (dir != nullptr && !blank(dir + DIR_AUDIT, 30)) found = g_log_profile(prof, dir + DIR_AUDIT) != 0 || found;
  if (found) pfb->pfb_audit = auditOpen(prof);
}

// ---------------------------------------------------------------------------
// Start-up

void INIT_PFB_FDB(FDB* fdb, KDB* kdb, SDB* sdb) {
  // The first segment is the two bytes at offset 0, the second the pointer pfb_id itself. Both are
  // fixed once the driver has named the file.
  init_sdb_func(&sdb[0], 0, 0, 2, SDB_BINARY | SDB_UNSIGNED, ' ');
  init_sdb_func(&sdb[1], 0, uint16_t(offsetof(PFB, pfb_id)), sizeof(void*), SDB_TEXT, ' ');
  INIT_KDB(&kdb[0], 0, '+', 0, sdb, 2);
  INIT_FDB(fdb, FI_KIND_MEM, sizeof(PFB), 0, kdb, 1);
  INIT_UNIQUE_PATH(fdb, "FM", "PF", PATH_TYPE_DATA);
}

void INIT_LFN_FDB(FDB* fdb, KDB* kdb, SDB* sdb) {
  const uint16_t p = uint16_t(offsetof(LFN, lfn_path));
  init_sdb_func(&sdb[0], 0, uint16_t(p + offsetof(PATH, path_tmp_no)), 4, SDB_BINARY | SDB_UNSIGNED, ' ');
  // One segment covers 21 bytes from path_ap on, so those members of PATH have to stay adjacent.
  // path_tmp_no and path_type are segments of their own.
  init_sdb_func(&sdb[1], 0, uint16_t(p + offsetof(PATH, path_ap)), 21, SDB_TEXT, ' ');
  init_sdb_func(&sdb[2], 0, uint16_t(p + offsetof(PATH, path_type)), 1, SDB_BINARY | SDB_UNSIGNED, ' ');
  init_sdb_func(&sdb[3], 0, uint16_t(offsetof(LFN, lfn_kind)), 1, SDB_BINARY | SDB_UNSIGNED, ' ');
  init_sdb_func(&sdb[4], 0, uint16_t(offsetof(LFN, lfn_pfb)), sizeof(void*), SDB_TEXT, ' ');
  INIT_KDB(&kdb[0], 0, '+', 0, sdb, 4);
  // Key 1 is the address of the physical file. It allows duplicates because several names may
  // share one file; lfn_tbl_purge and scratch_kept search by it.
  INIT_KDB(&kdb[1], 1, '+', KDB_DUP, sdb + 4, 1);
  INIT_FDB(fdb, FI_KIND_MEM, sizeof(LFN), 0, kdb, 2);
  INIT_UNIQUE_PATH(fdb, "FM", "LF", PATH_TYPE_DATA);
}

void INIT_STRUCT_FDB(FDB* fdb, KDB* kdb, SDB* sdb) {
  init_sdb_func(&sdb[0], 0, ST_AP, 13, SDB_TEXT, ' ');
  INIT_KDB(&kdb[0], 0, '+', 0, sdb, 1);
  INIT_FDB(fdb, FI_KIND_MEM, ST_SIZE, 0, kdb, 1);
  INIT_UNIQUE_PATH(fdb, "FM", "ST", PATH_TYPE_DATA);
}

namespace fmfi_state {
// Creates one of the file manager's memory files, left open.
ARB* create_table(FDB* fdb, uint32_t scope, uint32_t hint, uint8_t shr, const char* fatal) {
  fdb->fdb_size = hint;
  fdb->fdb_opt = FI_OPT_LEAVE_OPEN;
  fdb->fdb_acc = 15;
  fdb->fdb_shr = shr;
  if (!fm_create(fdb, scope)) checkstat(fdb->fdb_stat, fatal);
  return fdb->fdb_arb;
}

ARB* attach_seq(ARB* arb) {
  FAD fad{};
  if (!fm_attach(arb, &fad, com->com_gbl_scope)) checkstat(arb->arb_stat, "can't attach table");
  return fad.fad_arb;
}

void blank_fill(uint8_t* dst, size_t width, const char* src, size_t n) {
  put_text(dst, width, src, n < width ? n : width);
}

void build_remote_dir(const char* val) {
  std::memset(dsysdir_remote, 0, sizeof dsysdir_remote);
  put_le16(dsysdir_remote + DIR_TYPE, FMS_TYPE_NET);
  dsysdir_remote[DIR_CHK] = '0';
  // With "alpha:7001" the host field gets alpha, the port field 7001, and the location field the
  // whole text.
  const char* colon = std::strchr(val, ':');
  size_t hlen = colon != nullptr ? size_t(colon - val) : std::strlen(val);
  blank_fill(dsysdir_remote + DIR_HOST, 30, val, hlen);
  // Without a colon no port is given: 0 lets the remote driver use its own.
  put_le16(dsysdir_remote + DIR_PORT, colon != nullptr ? uint16_t(std::strtoul(colon + 1, nullptr, 10)) : 0);
  blank_fill(dsysdir_remote + DIR_LOC, 256, val, std::strlen(val));
  override_dsysdir = dsysdir_remote;
}

void build_db_group(const char* val) {
  std::memset(db_dflt_group, ' ', sizeof db_dflt_group);
  put_le16(db_dflt_group + DFLT_TYPE, 0);
  db_dflt_group[DFLT_CHK] = '0';
  std::string all(val);
  size_t at = 0;
  // The text is cut at each plus sign, so no value can contain one: "type=3+group=MAIN" sets the
  // type to 3 and the group to MAIN. Tokens with other names are ignored. The loop leaves by the
  // break after the last token.
  while (at <= all.size()) {
    size_t plus = all.find('+', at);
    std::string tok = all.substr(at, plus == std::string::npos ? std::string::npos : plus - at);
    const char* v;
    if ((v = get_token_val("type", tok.c_str())) != nullptr) {
      put_le16(db_dflt_group + DFLT_TYPE, uint16_t(std::strtoul(v, nullptr, 10)));
    } else if ((v = get_token_val("string", tok.c_str())) != nullptr ||
               (v = get_token_val("path", tok.c_str())) != nullptr) {
      blank_fill(db_dflt_group + DFLT_LOC, 256, v, std::strlen(v));
    } else if ((v = get_token_val("group", tok.c_str())) != nullptr) {
      blank_fill(db_dflt_group, 30, v, std::strlen(v));
    }
    if (plus == std::string::npos) break;
    at = plus + 1;
  }
  db_override_dflt = db_dflt_group;
}

void fill_date_cache(const char* ap) {
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  INIT_DFI_FDB(&f, k, s, ap, "00");
  f.fdb_opt = 0;
  f.fdb_acc = 1;
  f.fdb_shr = 15;
  // An application whose file list can't be opened simply gets no cached dates, and its look-ups
  // then find nothing.
  if (!fm_open(&f, com->com_gbl_scope)) return;
  ARB* a = f.fdb_arb;
  uint8_t rec[304], st[ST_SIZE];
  a->arb_rec = rec;
  a->arb_rlen = sizeof rec;
  a->arb_key_no = 0;
  a->arb_mod = ARB_FIRST;
  if (fm_start(a)) {
    for (;;) {
      a->arb_rec = rec;
      a->arb_rlen = sizeof rec;
      a->arb_mod = 0;
      if (!fm_rdnxt(a)) break;
      if (rec[FILE_KIND] == FI_KIND_MEM) continue;
      std::memset(st, 0, sizeof st);
      std::memcpy(st + ST_AP, ap, 3);
      std::memcpy(st + ST_VER, "00", 2);
      std::memcpy(st + ST_NAM, rec, 8);
      std::memcpy(st + ST_DATE, rec + FILE_DATE, 8);
      fm_cache_arb->arb_rec = st;
      fm_cache_arb->arb_rlen = sizeof st;
      fm_cache_arb->arb_mod = 0;
      // A duplicate is accepted: the date cached first stays. Any other failure goes to checkstat.
      if (!fm_write(fm_cache_arb) && fm_cache_arb->arb_stat != FI_DUP_KEY)
        checkstat(fm_cache_arb->arb_stat, "can't cache struct date");
    }
  }
  a->arb_mod = 0;
  if (!fm_close(a)) checkstat(a->arb_stat, "can't close FILE (cache) file");
}
}  // namespace

namespace {
// The system applications whose structure dates the cache keeps, each at
// the bit of its index in date_cache_due.
constexpr const char* kDateCacheAps[] = {"0AD", "0SA", "0LA", "0DB"};
}  // namespace

// Gives 1 and both words of the date when the cache knows the file. Otherwise the result is 0 and
// date is left untouched.
int fm_get_struct_cache(const PATH& path, uint32_t date[2]) {
  if (fm_cache_arb == nullptr) return 0;
  // An application's dates are cached when a file of it is first looked up
  // (a session that does nothing uses two of the four).
  for (unsigned i = 0; i < std::size(kDateCacheAps); ++i)
    if ((date_cache_due & (1u << i)) != 0 && std::memcmp(path.path_ap, kDateCacheAps[i], 3) == 0) {
      // The bit is cleared before the dates are read, because reading them opens a file of the
      // same application, and a look-up during that open must not start the reading again.
      date_cache_due &= uint8_t(~(1u << i));
      fill_date_cache(kDateCacheAps[i]);
    }
  uint8_t st[ST_SIZE] = {};
  std::memcpy(st + ST_AP, path.path_ap, 3);
  std::memcpy(st + ST_VER, path.path_ver, 2);
  std::memcpy(st + ST_NAM, path.path_nam, 8);
  fm_cache_arb->arb_rec = st;
  fm_cache_arb->arb_rlen = sizeof st;
  fm_cache_arb->arb_key_no = 0;
  fm_cache_arb->arb_mod = ARB_EXACT;
  if (!fm_read(fm_cache_arb)) return 0;
  date[0] = get_le32(st + ST_DATE);
  date[1] = get_le32(st + ST_DATE + 4);
  return 1;
}

int fm_open_sys(FDB* fdb, uint32_t opt, uint8_t acc, uint8_t shr) {
  return FM_OPEN(fdb, com->com_gbl_scope, opt, acc, shr);
}

int fm_init() {
  ++fm_starts;
  // The pointers refer to the environment itself and are not copied, so the settings must stay
  // unchanged while the session runs.
  break_fi_nam = std::getenv("KIVO_BREAK_FILE");
  break_src_ap = std::getenv("KIVO_BREAK_SRC_AP");
  break_fi_ap = std::getenv("KIVO_BREAK_FI_AP");
  fm_recursion_lvl = 0;
  date_cache_due = 0;
  // The drivers come first, since each table created below is a file opened through one of them. A
  // failure here or in opening a system file gives 0; a table that can't be created goes to
  // checkstat.
  if (!fms_init()) return 0;
  const char* server = std::getenv("KIVO_DATA_SERVER");
  if (server != nullptr) build_remote_dir(server);
  if (const char* group = std::getenv("KIVO_DB_GROUP")) build_db_group(group);
  fm_pool_id = mm_create_pool(" FM        ", com->com_gbl_scope, 0);
  fm_fill_templates();
  fm_fad = FAD{};

  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  INIT_PFB_FDB(&f, k, s);
  // The handle stays in a local variable until both handles exist. While fm_pfb_arb is null the
  // table functions do nothing, so the table of physical files gets no entry for itself. The name
  // table, made next, is entered as a physical file but not by name.
  ARB* pfb_arb = create_table(&f, com->com_gbl_scope, 500, 0, "can't create PFB file");
  fm_pfb_seq_arb = attach_seq(pfb_arb);
  fm_pfb_arb = pfb_arb;
  INIT_LFN_FDB(&f, k, s);
  ARB* lfn_arb = create_table(&f, com->com_gbl_scope, 500, 0, "can't create lfn file");
  fm_lfn_seq_arb = attach_seq(lfn_arb);
  fm_lfn_arb = lfn_arb;
  INIT_STRUCT_FDB(&f, k, s);
  fm_cache_arb = create_table(&f, 0, 40, 0, "can't create cache file");
  // Prototype records: application, version, file name, kind and the
  // record length of the definition.
  init_sdb_func(&s[0], 0, 0, 3, SDB_TEXT, ' ');
  init_sdb_func(&s[1], 0, 3, 2, SDB_TEXT, ' ');
  init_sdb_func(&s[2], 0, 5, 8, SDB_TEXT, ' ');
  init_sdb_func(&s[3], 0, 13, 1, SDB_TEXT, ' ');
  init_sdb_func(&s[4], 0, 14, 2, SDB_BINARY | SDB_UNSIGNED, ' ');
  INIT_KDB(&k[0], 0, '+', 0, s, 5);
  INIT_FDB(&f, FI_KIND_MEM, 18, 0, k, 1);
  INIT_SA_PATH(&f, "PROTO", PATH_TYPE_DATA);
  fm_proto_arb = create_table(&f, 0, 0, 15, "create failed");
  fm_dinit_arb = nullptr;

  // The system files that driver choice reads; their activation waits for
  // their first use. A build without a native driver has no dictionary.
  if (fms_table(FMS_TYPE_UNIX) != nullptr) {
    // The structure dates of the system applications' files are cached at
    // the first look-up of each application, the opens below included.
    if (server == nullptr) date_cache_due = uint8_t((1u << std::size(kDateCacheAps)) - 1);
    INIT_DSYSDIR_FDB(&f, k, s);
    if (!fm_open_sys(&f, 0x580, 15, 15)) return 0;
    // Each handle is published as soon as its file is open, so that the opens after it can already
    // use it.
    fm_dsysdir_arb = f.fdb_arb;
    INIT_DSYSDFLT_FDB(&f, k, s);
    if (!fm_open_sys(&f, 0xD80, 15, 15)) return 0;
    fm_dsysdflt_arb = f.fdb_arb;
    INIT_DAP_FDB(&f, k, s);
    if (!fm_open_sys(&f, 0xD80, 15, 15)) return 0;
    fm_dap_arb = f.fdb_arb;
    com->com_dap_arb = fm_arb_handles.put(fm_dap_arb);
    INIT_DDB_FDB(&f, k, s);
    if (!fm_open_sys(&f, 0xD80, 15, 15)) return 0;
    fm_ddb_arb = f.fdb_arb;
  }
  fm_attach_rec_output();
  alog_open_kivoio();
  return 1;
}

// ---------------------------------------------------------------------------
// End of a scope level

void fdb_of_pfb(FDB* f, const PATH& path, const PFB* p) {
  *f = fm_fdb;
  f->fdb_path = path;
  // The keys are borrowed from the physical file and not copied, so the FDB must not be used after
  // p is freed.
  f->fdb_kdb = p->pfb_kdb;
  f->fdb_nkey = uint8_t(p->pfb_nkey);
  f->fdb_rlen = p->pfb_rlen;
  f->fdb_var = p->pfb_var;
  f->fdb_attr = p->pfb_attr;
  f->fdb_kind = p->pfb_kind;
  f->fdb_org = p->pfb_org;
  f->fdb_date[0] = p->pfb_date[0];
  f->fdb_date[1] = p->pfb_date[1];
  f->fdb_size = 0;
}

namespace fmfi_state {
// Scratches a temporary physical file kept after its last close.
void scratch_kept(PFB* p) {
  if (fm_lfn_seq_arb != nullptr) {
    LFN key{};
    key.lfn_pfb = p;
    // Any name will do, because all names of p lead to the same block; the first one under key 1
    // is taken. A kept file without a name record ends in checkstat.
    if (!tbl_read(fm_lfn_seq_arb, reinterpret_cast<uint8_t*>(&key), sizeof(LFN), 1, 0))
      checkstat(fm_lfn_seq_arb->arb_stat, "can't read LFN file");
    FDB f;
    fdb_of_pfb(&f, reinterpret_cast<LFN*>(fm_lfn_seq_arb->arb_rec)->lfn_path, p);
    f.fdb_acc = 15;
    f.fdb_shr = 0;
    if (!FM_SCRATCH(&f, 0x881)) checkstat(f.fdb_stat, "fm_clr_scope() - scratch failed");
  }
  // The scratch reached the same block and released it; a block it did not
  // reach goes here.
  for (PFB* q = fm_get_resgroup()->pfb[0]; q != nullptr; q = q->pfb_res_link[1])
    if (q == p) {
      // The scratch may have released p, so p is only compared with the list until it is found
      // there. The walk stops at once, because q is now freed.
      free_pfb(p);
      break;
    }
}
}  // namespace

// Each step takes one block off the first clean block at or above the
// level and looks again, so that blocks freed by a close are never used.
void fm_clr_scope(uint32_t level) {
  // Works in the order of logical files, physical files, handles, and then the empty clean block
  // itself. With blocks for scopes 0, 3 and 5 and a level of 3, those for 3 and 5 are emptied and
  // the one for 0 stays.
  for (;;) {
    FmGroupLists* g = fm_get_resgroup();
    CleanBlk* c = g->clean[0];
    while (c != nullptr && c->scope < level) c = c->link[1];
    if (c == nullptr) return;
    if (LFB* l = c->lfb[0]) {
      STRM* s = l->lfb_strm[0];
      // An entry that can't be closed through a stream, or that belongs to another scope, is only
      // taken off the list; left there, it would be the head again at each turn.
      if (l->lfb_scope != c->scope || s == nullptr) {
        if (l->lfb_scope != c->scope) fm_sys_err("FMFI.C", __LINE__, "corrupt lfb list");
        ut_list_remove(c->lfb, l, &LFB::lfb_clean_link);
        l->lfb_clean = nullptr;
        continue;
      }
      ARB* arb = s->strm_sarb->sarb_arb;
      // The close acts on the handle's current stream, so the stream of this file is made current.
      // Clearing FI_OPT_REOPEN makes free_lfb free the file rather than set it aside.
      s->strm_sarb->sarb_cur_strm = s;
      l->lfb_opt &= ~FI_OPT_REOPEN;
      if (!FM_CLOSE(arb, 0)) checkstat(arb->arb_stat, "fm_clr_scope() - close failed");
      continue;
    }
    if (PFB* p = c->pfb[0]) {
      // A temporary file that still has logical files is not scratched here. It leaves the clean
      // list but stays on its resource group's list.
      if (p->pfb_scope != c->scope || p->pfb_lfb[0] != nullptr) {
        if (p->pfb_scope != c->scope) fm_sys_err("FMFI.C", __LINE__, "corrupt pfb list");
        ut_list_remove(c->pfb, p, &PFB::pfb_clean_link);
        p->pfb_clean = nullptr;
        continue;
      }
      scratch_kept(p);
      continue;
    }
    if (SARB* s = c->sarb[0]) {
      if (s->sarb_scope != c->scope) fm_sys_err("FMFI.C", __LINE__, "corrupt sarb list");
      // A handle that reports FI_NO_DETACH is tolerated and only leaves the list, so that the loop
      // moves on. After a successful detach the entry must be gone already, which is left to
      // fm_detach.
      if (s->sarb_scope != c->scope || !fm_detach(s->sarb_arb)) {
        if (s->sarb_scope == c->scope && s->sarb_arb->arb_stat != FI_NO_DETACH)
          checkstat(s->sarb_arb->arb_stat, "detach failed");
        ut_list_remove(c->sarb, s, &SARB::sarb_clean_link);
        s->sarb_clean = nullptr;
      }
      continue;
    }
    ut_list_remove(g->clean, c, &CleanBlk::link);
    fm_release(c);
  }
}

// ---------------------------------------------------------------------------
// Physical file blocks

PFB* create_pfb(FDB* fdb) {
  // Builds the physical file block from the FDB's description, without linking it anywhere. Null
  // means a key of bad length, with FI_BAD_KEY_LEN in the FDB.
  uint32_t nkey = fdb->fdb_nkey, nseg = 0, maxno = 0;
  bool keyed = (fdb->fdb_org & 3) != 0;
  if (!keyed) nkey = 0;
  for (uint32_t i = 0; i < nkey; ++i) {
    nseg += fdb->fdb_kdb[i].kdb_nseg;
    if (fdb->fdb_kdb[i].kdb_no > maxno) maxno = fdb->fdb_kdb[i].kdb_no;
  }
  uint32_t kmap_len = nkey == 0 ? 0 : maxno + 1;
  // One allocation holds the block, its keys, all their segments and the map, so a single release
  // frees them. The byte map comes last, where it can't upset the alignment of the rest. Keys 0
  // and 2 with two segments each need 2 KDBs, 4 SDBs and 3 map bytes.
  size_t size = sizeof(PFB) + sizeof(KDB) * nkey + sizeof(SDB) * nseg + kmap_len;
  auto* base = static_cast<uint8_t*>(fm_zalloc(size, "pfb"));
  PFB* pfb = reinterpret_cast<PFB*>(base);
  pfb->pfb_nkey = uint16_t(nkey);
  pfb->pfb_rlen = fdb->fdb_rlen;
  pfb->pfb_var = fdb->fdb_var;
  pfb->pfb_attr = fdb->fdb_attr;
  pfb->pfb_kind = fdb->fdb_kind;
  pfb->pfb_org = fdb->fdb_org;
  pfb->pfb_date[0] = fdb->fdb_date[0];
  pfb->pfb_date[1] = fdb->fdb_date[1];
  pfb->pfb_scope = (fdb->fdb_opt & FI_OPT_TMP) ? fdb->fdb_path.path_tmp_no : 0;
  pfb->pfb_low_scope = 0xFFFF;
  pfb->pfb_kext = 1;
  KDB* kdb = reinterpret_cast<KDB*>(base + sizeof(PFB));
  SDB* sdb = reinterpret_cast<SDB*>(kdb + nkey);
  uint8_t* kmap = reinterpret_cast<uint8_t*>(sdb + nseg);
  pfb->pfb_kdb = kdb;
  for (uint32_t i = 0; i < nkey; ++i) {
    const KDB& src = fdb->fdb_kdb[i];
    kdb[i] = src;
    // Redirected to the segments copied here, so the FDB and its key arrays may go away after the
    // open.
    kdb[i].kdb_sdb = sdb;
    uint32_t sum = 0;
    bool segs_ok = true;  // no binary segment of a length other than 1, 2 or 4
    for (uint32_t j = 0; j < src.kdb_nseg; ++j) {
      sdb[j] = src.kdb_sdb[j];
      segs_ok = segs_ok && fm_key_seg_ok(sdb[j].sdb_type, sdb[j].sdb_len);
      sum += sdb[j].sdb_len;
      uint32_t end = uint32_t(sdb[j].sdb_off) + sdb[j].sdb_len;
      // pfb_kext ends up as the end of the furthest key byte, and is at least 1: a segment of 4
      // bytes at offset 10 raises it to 14.
      if (end > pfb->pfb_kext) pfb->pfb_kext = uint16_t(end);
    }
    // A key length of 0 in the FDB means that it is to be worked out; any other value has to equal
    // the sum of the segments. The limit is 255 because kdb_len is stored in one byte.
    if (!segs_ok || (src.kdb_len != 0 && src.kdb_len != sum) || sum > 255) {
      fdb->fdb_stat = FI_BAD_KEY_LEN;
      fm_release(base);
      return nullptr;
    }
    kdb[i].kdb_len = uint8_t(sum);
    sdb += src.kdb_nseg;
  }
  pfb->pfb_kmap_len = uint16_t(kmap_len);
  pfb->pfb_kmap = kmap_len != 0 ? kmap : nullptr;
  // 0xFF marks a number that no key has; verify_pfb tests for it before using an entry as an
  // index.
  std::memset(kmap, 0xFF, kmap_len);
  for (uint32_t i = 0; i < nkey; ++i) kmap[kdb[i].kdb_no] = uint8_t(i);
  create_pkb(pfb);
  return pfb;
}

void create_pkb(PFB* pfb) {
  uint32_t nseg = 0;
  for (uint32_t i = 0; i < pfb->pfb_nkey; ++i) nseg += pfb->pfb_kdb[i].kdb_nseg;
  // A file without key segments has no compare block, and pfb_pkb stays null.
  if (nseg == 0) return;
  // Sized for one compare segment per key segment; joining neighbours can only need fewer, so the
  // array never overflows.
  size_t size = sizeof(PKB) + sizeof(PKB_KEY) * pfb->pfb_nkey + sizeof(CMP_SEG) * nseg;
  auto* base = static_cast<uint8_t*>(fm_zalloc(size, "pkb"));
  PKB* pkb = reinterpret_cast<PKB*>(base);
  pkb->key = reinterpret_cast<PKB_KEY*>(base + sizeof(PKB));
  pkb->nkey = pfb->pfb_nkey;
  CMP_SEG* out = reinterpret_cast<CMP_SEG*>(pkb->key + pfb->pfb_nkey);
  for (uint32_t i = 0; i < pfb->pfb_nkey; ++i) {
    const KDB& k = pfb->pfb_kdb[i];
    pkb->key[i].seg = out;
    uint32_t n = 0;
    for (uint32_t j = 0; j < k.kdb_nseg; ++j) {
      const SDB& s = k.kdb_sdb[j];
      uint8_t ord = fm_seg_ord(k.kdb_ord, s.sdb_ord);
      uint8_t kind = fm_cmp_kind(s.sdb_type, s.sdb_len, ord);
      if (n != 0) {
        CMP_SEG& prev = out[n - 1];
        // Neighbouring byte segments with the same order compare just like one longer segment.
        // Bytes 0 to 2 and bytes 3 to 4 become one segment at 0 of length 5, while a gap, another
        // order or another kind starts a new one.
        if (prev.type == CMP_BYTES && kind == CMP_BYTES && prev.off + prev.len == s.sdb_off && prev.ord == ord) {
          prev.len = uint16_t(prev.len + s.sdb_len);
          continue;
        }
      }
      out[n++] = CMP_SEG{s.sdb_off, s.sdb_len, kind, ord, {0, 0}};
    }
    // The number after joining, which may be smaller than the key's kdb_nseg; the two can't be
    // used in place of each other.
    pkb->key[i].nseg = n;
    out += n;
  }
  pfb->pfb_pkb = pkb;
}

// Releases the block and what hangs from it, but not the driver's identity in pfb_id; the caller
// has to settle that first. fm_free_map takes the field map's contents, and the map's own block
// follows.
void free_pfb_blocks(PFB* pfb) {
  if (pfb == nullptr) return;
  fm_release(pfb->pfb_scram);
  fm_release(pfb->pfb_pkb);
  fm_free_map(static_cast<FLD_MAP*>(pfb->pfb_fldmap));
  fm_release(pfb->pfb_fldmap);
  fm_release(pfb);
}

int fm_arb_scram(ARB* arb, const uint8_t* key20) {
  if (arb == nullptr || key20 == nullptr) return 0;
  STRM* strm = arb_strm(arb);
  if (strm == nullptr || strm->strm_lfb == nullptr || strm->strm_lfb->lfb_pfb == nullptr) return 0;
  PFB* pfb = strm_pfb(strm);
  // The 20 bytes belong to this handle, whereas the map of runs belongs to the physical file: it
  // is built by the first call and shared by later ones.
  std::memcpy(arb->arb_scram, key20, 20);
  if (pfb->pfb_scram != nullptr || pfb->pfb_rlen == 0) return 1;
  // Runs of key bytes and other bytes over the record.
  auto is_key = [pfb](uint32_t at) {
    for (uint32_t i = 0; i < pfb->pfb_nkey; ++i) {
      const KDB& k = pfb->pfb_kdb[i];
      for (uint32_t j = 0; j < k.kdb_nseg; ++j) {
        const SDB& s = k.kdb_sdb[j];
        if (at >= s.sdb_off && at + 1 <= uint32_t(s.sdb_off) + s.sdb_len) return true;
      }
    }
    return false;
  };
  // Counting the runs first gives the exact size of the block. A 10-byte record with a key at
  // offset 2 of length 3 has three runs: 0 to 1, 2 to 4 as key, and 5 to 9.
  uint32_t nrun = 0;
  for (uint32_t at = 0; at < pfb->pfb_rlen; ++at)
    if (at == 0 || is_key(at) != is_key(at - 1)) ++nrun;
  auto* base = static_cast<uint8_t*>(fm_zalloc(sizeof(SCRAM_MAP) + sizeof(SCRAM_RUN) * nrun, "scram"));
  auto* map = reinterpret_cast<SCRAM_MAP*>(base);
  map->run = reinterpret_cast<SCRAM_RUN*>(base + sizeof(SCRAM_MAP));
  for (uint32_t at = 0; at < pfb->pfb_rlen; ++at) {
    bool key = is_key(at);
    if (at == 0 || key != bool(map->run[map->nrun - 1].key))
      map->run[map->nrun++] = SCRAM_RUN{uint16_t(at), 0, uint8_t(key)};
    // A run starts with length 0 and each of its bytes, the first included, adds one. At offset 0
    // a run is always opened, so the index nrun - 1 is valid here.
    ++map->run[map->nrun - 1].len;
  }
  pfb->pfb_scram = map;
  return 1;
}

// ---------------------------------------------------------------------------
// Commit and lock lists

int fm_transact(void*, int type) {
  switch (type) {
    case 0: {
      // The second step runs only if the first succeeded, and the result tells whether both did.
      int r = fms_commit(1);
      if (r) r = fms_commit(2);
      return r;
    }
    case 1:
      return fms_commit(2);
    case 2:
      // The result of this step is not looked at: step 3 follows in either case and alone decides
      // what is returned.
      fms_commit(1);
      return fms_commit(3);
    default:
      os_fault("FMFI.C", __LINE__, "fm_commit - invalid commit type");
      return 0;
  }
}

int fm_commit(int op, uint8_t mode, intptr_t arg) {
  int r = fms_transact(op, 2, mode, arg);
  // A changed mode is passed on after the operation and then remembered, so later calls with the
  // same mode skip this. The caller gets the result of the operation itself, not of this extra
  // call.
  if (mode != commit_mode) {
    fms_transact(5, 0, mode, 0);
    commit_mode = mode;
  }
  return r;
}

int fm_get_locks(ARB* lock_list) { return fms_get_locks(lock_list); }
