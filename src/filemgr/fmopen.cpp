// Open, create, close, scratch, locate, copy and delete-all of files, and
// the activation of an open through its driver.
//
// Invariants:
// - Every entry point obtains its logical file through alloc_lfb and gives
//   it back through free_lfb on failure; a handle left in the FDB is the
//   first handle of a logical file with a current stream.
// - Counted opens count the logical files through which a process uses the
//   file; opens made while an event module runs are not counted.
// - A disk data file created with the dictionary's help gets its structure
//   file first (fmstruct.cpp); open checks it when driver choice asks for a
//   structure check, and scratch takes it along. Files of an application
//   without a dictionary (their caller gives the structure date) have none.
#include <cstdio>
#include <cstring>
#include <vector>

#include "filemgr/internal/fmaudit.h"
#include "filemgr/internal/fmdbg.h"
#include "filemgr/internal/fmfi.h"
#include "filemgr/internal/fmint.h"
#include "filemgr/internal/fmrec.h"
#include "filemgr/internal/fms.h"
#include "filemgr/internal/fmstruct.h"
#include "filemgr/internal/sysfdb.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"

namespace {
bool date_unknown(const FDB* fdb) { return fdb->fdb_date[0] == 0xFFFFFFFFu; }

// The FILE design file's own structure is the system's: it has no date to
// look up (looking it up would open the file it describes) and no structure
// file to check.
bool is_file_design(const FDB* fdb) {
  return is_ap(fdb->fdb_path.path_ap, "0AD") && std::memcmp(fdb->fdb_path.path_nam, "FILE    ", 8) == 0;
}

int fetch_date(FDB* fdb) {
  if (!date_unknown(fdb)) return 1;
  return get_struct_date(fdb);
}

bool dated(const FDB* fdb) {
  return fdb->fdb_path.path_type == PATH_TYPE_DATA && fdb->fdb_kind != FI_KIND_MEM;
}

void handle_status(FDB* fdb, const ARB* arb) {
  fdb_status(fdb, arb->arb_stat != 0 ? arb->arb_stat : FI_SYS_ERR, arb->arb_err2);
}

void count_open(LFB* lfb, uint32_t scope) {
  PFB* pfb = lfb->lfb_pfb;
  if (pfb->pfb_ep_depth != 0 || lfb->lfb_counted) return;
  if (scope < pfb->pfb_low_scope) pfb->pfb_low_scope = uint16_t(scope);
  ++pfb->pfb_opens;
  lfb->lfb_counted = 1;
}

// The start event, when the logical file asks for it.
void run_start(ARB* arb, LFB* lfb) {
  PFB* pfb = lfb->lfb_pfb;
  if (lfb->lfb_opt & FI_OPT_PROC) {
    fm_trace(arb, "fm_actv: ^^FI_OPT_PROC set\n");
    ++pfb->pfb_ep_depth;
    com->com_ep_scope = pfb->pfb_scope;
    MARK(MARK_EVENT, start_proc, arb, ut_cleanup);
    --pfb->pfb_ep_depth;
  } else {
    fm_trace(arb, "fm_actv: FI_OPT_PROC not set\n");
  }
}

// The logical file's current stream; without one the logical file is given
// back after an internal fault.
STRM* cur_strm(FDB* fdb, LFB* lfb, int line, const char* text) {
  STRM* s = arb_strm(lfb->lfb_arb);
  if (s != nullptr) return s;
  fm_sys_err(KIVO_MODULE, line, text);
  fdb_status(fdb, FI_SYS_ERR, 0);
  free_lfb(lfb, 0);
  return nullptr;
}

// alloc_lfb with the reopen option cleared for the call.
LFB* alloc_plain(FDB* fdb, uint32_t scope) {
  uint32_t opt = fdb->fdb_opt;
  fdb->fdb_opt &= ~FI_OPT_REOPEN;
  LFB* lfb = alloc_lfb(fdb, scope);
  fdb->fdb_opt = (fdb->fdb_opt & ~FI_OPT_REOPEN) | (opt & FI_OPT_REOPEN);
  return lfb;
}

// Whether a data file keeps a structure file: a disk file of path type 1
// (or 8 at create) that is neither temporary nor unnamed and whose
// description comes from the dictionary.
bool keeps_struct(const FDB* fdb, bool create) {
  uint8_t t = fdb->fdb_path.path_type;
  return (t == PATH_TYPE_DATA || (create && t == PATH_TYPE_NEWDATA)) && fdb->fdb_kind != FI_KIND_MEM &&
         !(fdb->fdb_opt & (FI_OPT_TMP | FI_OPT_UNIQUE | FI_OPT_NO_DICT));
}

// Opens the structure file of a data file at `scope`; null with its status
// in *st (a missing file as FI_NO_STRUCT_FILE).
ARB* open_struct(const FDB* fdb, uint32_t scope, uint32_t* st, uint32_t* err2) {
  FDB sf;
  struct_fdb(fdb, &sf);
  if (fm_open(&sf, scope)) return sf.fdb_arb;
  *st = sf.fdb_stat == FI_FILE_NOT_FOUND ? FI_NO_STRUCT_FILE : sf.fdb_stat;
  *err2 = sf.fdb_err2;
  return nullptr;
}

void close_struct(ARB* arb, uint32_t mod) {
  arb->arb_mod = mod;
  fm_close(arb);
}

// Whether the data file of a logical file is there: open already, or
// found by its driver.
bool data_there(LFB* lfb) {
  if (lfb->lfb_pfb->pfb_open) return true;
  STRM* s = arb_strm(lfb->lfb_arb);
  return s == nullptr || s->strm_fms->locate == nullptr || s->strm_fms->locate(lfb->lfb_arb, s);
}

// The structure check of an open or locate, when driver choice asks for
// one: the structure file must be there (unless missing_ok) and hold the
// date the file is opened with. The check needs the application's
// dictionary: a file of an application without one (described by its
// caller) has nothing to be checked against. A structure file missing
// together with its data file is a file not found; missing beside its data,
// a structure file not found. On failure the logical file is given back
// and the status is in the FDB.
int check_struct(FDB* fdb, LFB* lfb, uint32_t scope, bool missing_ok) {
  if (!chk_struct(fdb, lfb) || !has_dictionary(fdb)) return 1;
  uint32_t st = 0, err2 = 0;
  ARB* sa = open_struct(fdb, scope, &st, &err2);
  if (sa == nullptr && missing_ok) return 1;
  if (sa == nullptr && st == FI_NO_STRUCT_FILE && !data_there(lfb)) {
    st = FI_FILE_NOT_FOUND;
    err2 = 0;
  }
  if (sa != nullptr) {
    int ok = verify_struct(sa);
    st = sa->arb_stat;
    err2 = sa->arb_err2;
    close_struct(sa, 0);
    if (ok) return 1;
  }
  fdb_status(fdb, st, err2);
  // The physical file may stay behind this open: it must not keep the date
  // of a check that failed, or a later open of the same file would find the
  // dates equal, skip the check and read data of another layout.
  if (st == FI_STRUCT_CHANGED) lfb->lfb_pfb->pfb_date[0] = lfb->lfb_pfb->pfb_date[1] = 0xFFFFFFFFu;
  free_lfb(lfb, 0);
  return 0;
}

// Reads every record of a file in key order, handing each to fn.
template <class Fn>
int each_record(ARB* arb, uint8_t* buf, uint16_t len, Fn fn) {
  arb->arb_rec = buf;
  arb->arb_rlen = len;
  arb->arb_mod = ARB_FIRST;
  if (!fm_start(arb)) return arb->arb_stat == FI_EOF || arb->arb_stat == FI_NOF;
  for (;;) {
    arb->arb_rec = buf;
    arb->arb_rlen = len;
    arb->arb_mod = 0;
    if (!fm_rdnxt(arb)) return arb->arb_stat == FI_EOF;
    if (!fn()) return 0;
  }
}
}  // namespace

int chk_struct(const FDB* fdb, const LFB* lfb) {
  const PFB* pfb = lfb->lfb_pfb;
  return fdb->fdb_path.path_type == PATH_TYPE_DATA && pfb->pfb_kind != FI_KIND_MEM &&
         pfb->pfb_fms_type != FMS_TYPE_NET && (lfb->lfb_opt & FI_OPT_CHK_STRUCT) &&
         !(lfb->lfb_opt & (FI_OPT_NO_DICT | FI_OPT_TMP)) && !is_ap(fdb->fdb_path.path_ap, "0DO") &&
         !is_file_design(fdb);
}

int get_struct_date(FDB* fdb) {
  if (is_file_design(fdb)) return 1;
  const PATH& p = fdb->fdb_path;
  if (IS_ZUV_AP(p.path_ap) && fm_get_struct_cache(p, fdb->fdb_date)) return 1;
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  char ap[4] = {p.path_ap[0], p.path_ap[1], p.path_ap[2], 0};
  char ver[3] = {p.path_ver[0], p.path_ver[1], 0};
  INIT_DFI_FDB(&f, k, s, ap, ver);
  bool no_dict = (fdb->fdb_opt & FI_OPT_NO_DICT) != 0;
  if (!FM_OPEN(&f, com->com_gbl_scope, 0, 1, 15)) {
    if (no_dict) return 1;
    fdb_status(fdb, FI_NO_DESIGN, f.fdb_stat);
    return 0;
  }
  ARB* a = f.fdb_arb;
  uint8_t rec[304];
  std::memset(rec, ' ', sizeof rec);
  std::memcpy(rec, p.path_nam, 8);
  int found = fm_read_exact(a, rec, sizeof rec);
  fm_close(a);
  if (found) {
    fdb->fdb_date[0] = get_le32(rec + 132);
    fdb->fdb_date[1] = get_le32(rec + 136);
    return 1;
  }
  if (no_dict) return 1;
  fdb_status(fdb, FI_NOT_IN_DICT, 0);
  return 0;
}

int fm_actv(ARB* arb, STRM* strm) {
  if (strm->strm_fms->open == nullptr || !strm->strm_fms->open(arb, strm)) return 0;
  run_start(arb, strm->strm_lfb);
  return 1;
}

int fm_open(FDB* fdb, uint32_t scope) {
  dbg_break_fdb();
  if (dated(fdb) && !fetch_date(fdb)) return 0;
  LFB* lfb = alloc_lfb(fdb, scope);
  if (lfb == nullptr) return 0;
  STRM* s = cur_strm(fdb, lfb, __LINE__, "fm__open() - missing current stream");
  if (s == nullptr) return 0;
  ARB* arb = lfb->lfb_arb;
  arb->arb_owner = fdb->fdb_owner;
  if (s->strm_pos != 0) {
    lfb->lfb_opt &= ~(FI_OPT_SYS | FI_OPT_DEFER);
    fdb->fdb_arb = arb;
    if (lfb->lfb_pfb->pfb_em_state == 1) run_start(arb, lfb);
    return 1;
  }
  if (!check_struct(fdb, lfb, scope, (lfb->lfb_opt & FI_OPT_DEFER) != 0)) return 0;
  if (!(lfb->lfb_opt & FI_OPT_DEFER)) {
    PFB* pfb = lfb->lfb_pfb;
    if (scope < pfb->pfb_low_scope) pfb->pfb_low_scope = uint16_t(scope);
    if (!fm_actv(arb, s)) {
      handle_status(fdb, arb);
      free_lfb(lfb, 0);
      return 0;
    }
  }
  count_open(lfb, scope);
  lfb->lfb_opt &= ~(FI_OPT_SYS | FI_OPT_DEFER);
  fdb->fdb_arb = arb;
  return 1;
}

int fm_create(FDB* fdb, uint32_t scope) {
  dbg_break_fdb();
  bool structure = fdb->fdb_path.path_type == PATH_TYPE_STRUCT;
  uint32_t kept_date[2] = {fdb->fdb_date[0], fdb->fdb_date[1]};
  if (structure) {
    fdb->fdb_date[0] = fdb->fdb_date[1] = 0xFFFFFFFFu;
  } else if ((fdb->fdb_path.path_type == PATH_TYPE_DATA || fdb->fdb_path.path_type == PATH_TYPE_NEWDATA) &&
             fdb->fdb_kind != FI_KIND_MEM && !(fdb->fdb_opt & (FI_OPT_TMP | FI_OPT_UNIQUE))) {
    bool caller_dated = !date_unknown(fdb);
    if (!fetch_date(fdb)) return 0;
    // The structure file first, created and closed again. A caller that
    // describes a file of an application without a dictionary (its own
    // structure date given) gets none.
    if (keeps_struct(fdb, true) && (!caller_dated || has_dictionary(fdb))) {
      FDB sf;
      struct_fdb(fdb, &sf);
      if (!fm_create(&sf, scope)) {
        fdb_status(fdb, sf.fdb_stat, sf.fdb_err2);
        return 0;
      }
    }
  }
  LFB* lfb = (fdb->fdb_opt & FI_OPT_LEAVE_OPEN) ? alloc_lfb(fdb, scope) : alloc_plain(fdb, scope);
  if (structure) {
    fdb->fdb_date[0] = kept_date[0];
    fdb->fdb_date[1] = kept_date[1];
  }
  if (lfb == nullptr) return 0;
  STRM* s = cur_strm(fdb, lfb, __LINE__, "fm__create() - missing current stream");
  if (s == nullptr) return 0;
  ARB* arb = lfb->lfb_arb;
  arb->arb_owner = fdb->fdb_owner;
  PFB* pfb = lfb->lfb_pfb;
  const fms_fn* t = s->strm_fms;
  bool leave = (fdb->fdb_opt & FI_OPT_LEAVE_OPEN) != 0;
  if (structure) {
    if (pfb->pfb_date[0] == 0xFFFFFFFFu) {
      pfb->pfb_date[0] = kept_date[0];
      pfb->pfb_date[1] = kept_date[1];
    }
    lfb->lfb_opt |= FI_OPT_LEAVE_OPEN;
  }
  if (s->strm_pos == 0) {
    int ok;
    bool was_open = pfb->pfb_open;
    if (pfb->pfb_open) {
      ok = leave && !structure ? (t->open != nullptr && t->open(arb, s)) : 1;
      if (structure) ok = t->open != nullptr && t->open(arb, s);
    } else {
      arb->arb_stat = 0;
      ok = t->create != nullptr && t->create(arb, s);
      if (ok && arb->arb_stat != FI_FILE_EXISTS && pfb->pfb_audit != nullptr) {
        AuditFileInfo info;
        info.path = reinterpret_cast<const uint8_t*>(&lfb->lfb_lfn->lfn_path);
        info.indexed = pfb->pfb_org == FI_ORG_INDEXED;
        if (!structure) info.map = audit_field_map(&lfb->lfb_lfn->lfn_path);
        audit_create(pfb->pfb_audit, info);
      }
    }
    // The driver opened an existing file as it stands, records and all:
    // the create succeeds and says so in the FDB.
    bool existed = !was_open && ok && arb->arb_stat == FI_FILE_EXISTS;
    if (!ok) {
      handle_status(fdb, arb);
      free_lfb(lfb, 0);
      return 0;
    }
    if (structure) {
      // An existing structure file is checked, a new one written.
      bool there = was_open || existed;
      int r = 1;
      if (was_open || (there && !(fdb->fdb_opt & FI_OPT_NO_STRUCT))) r = verify_struct(arb);
      else if (!there && !(fdb->fdb_opt & FI_OPT_NO_STRUCT)) r = create_struct(arb);
      fdb_status(fdb, r ? 0 : arb->arb_stat, r ? 0 : arb->arb_err2);
      if (r && leave) {
        fdb->fdb_arb = arb;
        return 1;
      }
      // A structure file that could not be written goes again.
      arb->arb_mod = !r && !there ? uint32_t(ARB_CLOSE_SCRATCH) : 0u;
      if (t->close != nullptr && !t->close(arb, s))
        fm_sys_err(KIVO_MODULE, __LINE__, "fm__create() - fms_close failed");
      if (!free_lfb(lfb, 0)) fm_sys_err(KIVO_MODULE, __LINE__, "fm__create() - free_lfb failed");
      return r;
    }
    if (!leave) {
      lfb->lfb_opt &= ~FI_OPT_REOPEN;
      free_lfb(lfb, 0);
      fdb->fdb_stat = existed ? uint32_t(FI_FILE_EXISTS) : 0u;
      return 1;
    }
    run_start(arb, lfb);
    count_open(lfb, scope);
    fdb->fdb_stat = existed ? uint32_t(FI_FILE_EXISTS) : 0u;
  } else if (!leave) {
    free_lfb(lfb, 0);
    return 1;
  } else {
    fdb->fdb_stat = 0;
  }
  fdb->fdb_arb = arb;
  return 1;
}

int fm_create_new(FDB* fdb, uint32_t scope) {
  if (!fm_create(fdb, scope)) return 0;
  if (fdb->fdb_stat != FI_FILE_EXISTS) return 1;
  if (fdb->fdb_arb != nullptr) {
    fdb->fdb_arb->arb_mod = 0;
    fm_close(fdb->fdb_arb);
    fdb->fdb_arb = nullptr;
  }
  fdb->fdb_stat = FI_FILE_EXISTS;
  return 0;
}

int fm_close(ARB* arb) {
  dbg_break_arb(arb);
  STRM* s = arb_strm(arb);
  if (s == nullptr) {
    if (arb != nullptr) arb->arb_stat = FI_NOT_ACTIVE;
    return 1;
  }
  LFB* lfb = s->strm_lfb;
  PFB* pfb = lfb->lfb_pfb;
  uint32_t mod = arb->arb_mod;
  if (!(mod & ARB_CLOSE_HOLDS) && lfb->lfb_counted && pfb->pfb_opens != 0) {
    if (pfb->pfb_opens == 1) {
      pfb->pfb_opens = 0;
      lfb->lfb_counted = 0;
      if (pfb->pfb_pcb != nullptr) {
        fm_trace(arb, "fm_close: ^^pfb_pcb present\n");
        ++pfb->pfb_ep_depth;
        com->com_ep_scope = pfb->pfb_scope;
        MARK(MARK_EVENT, end_proc, arb, ut_cleanup);
        --pfb->pfb_ep_depth;
      } else {
        fm_trace(arb, "fm_close: pfb_pcb NULL\n");
      }
    } else {
      --pfb->pfb_opens;
    }
  }
  arb->arb_mod = mod;
  int ok = 1;
  if (s->strm_pos != 0 && s->strm_fms->close != nullptr) ok = s->strm_fms->close(arb, s);
  else if ((mod & ARB_CLOSE_SCRATCH) && s->strm_fms->scratch != nullptr && !pfb->pfb_open)
    ok = s->strm_fms->scratch(arb, s);
  if (!(mod & ARB_CLOSE_HOLDS) && !free_lfb(lfb, (mod & ARB_CLOSE_SCRATCH) ? 1 : 0)) return 0;
  return ok;
}

int fm_scratch(FDB* fdb) {
  dbg_break_fdb();
  if (dated(fdb) && !(fdb->fdb_opt & FI_OPT_SCR_NOCHK) && !fetch_date(fdb)) return 0;
  LFB* lfb = alloc_plain(fdb, fdb->fdb_path.path_tmp_no);
  if (lfb == nullptr) return 0;
  STRM* s = cur_strm(fdb, lfb, __LINE__, "fm__scratch() - missing current stream");
  if (s == nullptr) return 0;
  ARB* arb = lfb->lfb_arb;
  // The structure file is checked first and goes with the data file.
  bool nochk = (fdb->fdb_opt & FI_OPT_SCR_NOCHK) != 0;
  ARB* sa = nullptr;
  if (keeps_struct(fdb, false) && has_dictionary(fdb)) {
    uint32_t st = 0, err2 = 0;
    sa = open_struct(fdb, 0, &st, &err2);
    if ((sa == nullptr && !nochk) || (sa != nullptr && !nochk && !verify_struct(sa))) {
      if (sa != nullptr) {
        st = sa->arb_stat;
        err2 = sa->arb_err2;
        close_struct(sa, 0);
      }
      fdb_status(fdb, st, err2);
      free_lfb(lfb, 0);
      return 0;
    }
  }
  int ok = s->strm_fms->scratch != nullptr && s->strm_fms->scratch(arb, s);
  if (!ok) {
    handle_status(fdb, arb);
    if (!(fdb->fdb_opt & FI_OPT_TMP)) fdb->fdb_path.path_tmp_no = 0;
  }
  if (sa != nullptr) close_struct(sa, ok || nochk ? uint32_t(ARB_CLOSE_SCRATCH | ARB_CLOSE_FULL) : 0u);
  free_lfb(lfb, 1);
  return ok;
}

int fm_locate(FDB* fdb) {
  dbg_break_fdb();
  if (dated(fdb) && !fetch_date(fdb)) return 0;
  LFB* lfb = alloc_plain(fdb, fdb->fdb_path.path_tmp_no);
  if (lfb == nullptr) return 0;
  if (lfb->lfb_pfb->pfb_open) {
    free_lfb(lfb, 0);
    return 1;
  }
  STRM* s = cur_strm(fdb, lfb, __LINE__, "fm_locate() - missing current stream");
  if (s == nullptr) return 0;
  if (!check_struct(fdb, lfb, fdb->fdb_path.path_tmp_no, false)) return 0;
  ARB* arb = lfb->lfb_arb;
  int ok = s->strm_fms->locate != nullptr && s->strm_fms->locate(arb, s);
  if (!ok) handle_status(fdb, arb);
  free_lfb(lfb, 0);
  return ok;
}

// Stops at the first failed read or write with 0, so that a caller that
// goes on to scratch the source (replace) never does so after a copy that
// is not whole. The incomplete target is closed, not scratched.
int fm_copy(FDB* target, FDB* source) {
  dbg_break_fdb();
  target->fdb_opt |= target->fdb_path.path_type == PATH_TYPE_STRUCT ? 0x1002u : FI_OPT_LEAVE_OPEN;
  target->fdb_size = source->fdb_size;
  target->fdb_acc = 15;
  target->fdb_shr = 15;
  if (!fm_create_new(target, com->com_gbl_scope)) return 0;
  ARB* dst = target->fdb_arb;
  if (!FM_OPEN(source, com->com_proc_scope, 0, 15, 15)) {
    FM_CLOSE(dst, 0);
    target->fdb_arb = nullptr;
    return 0;
  }
  ARB* src = source->fdb_arb;
  fdb_status(source, 0, 0);
  std::vector<uint8_t> buf(src->arb_rlen == 0 ? 1 : src->arb_rlen);
  int ok = each_record(src, buf.data(), uint16_t(buf.size()), [&]() {
    dst->arb_rec = buf.data();
    dst->arb_rlen = uint16_t(buf.size());
    dst->arb_cur_len = src->arb_cur_len;
    dst->arb_mod = 0;
    if (fm_write(dst)) return 1;
    fdb_status(source, dst->arb_stat != 0 ? dst->arb_stat : FI_SYS_ERR, dst->arb_err2);
    return 0;
  });
  if (!ok && source->fdb_stat == 0) handle_status(source, src);
  FM_CLOSE(src, 0);
  FM_CLOSE(dst, 0);
  source->fdb_arb = nullptr;
  target->fdb_arb = nullptr;
  return ok;
}

int fm_del_all(ARB* arb) {
  dbg_break_arb(arb);
  STRM* s = arb_strm(arb);
  if (s == nullptr) {
    if (arb != nullptr) arb->arb_stat = FI_NOT_ACTIVE;
    return 0;
  }
  if (s->strm_pos == 0 && !fm_actv(arb, s)) return 0;
  if (strm_pfb(s)->pfb_org != FI_ORG_INDEXED) {
    arb->arb_stat = FI_NOT_INDEXED;
    return 0;
  }
  if (fm_del_all_at_once(arb, s) == 1) return 1;
  uint8_t key_no = arb->arb_key_no;
  uint8_t* rec = arb->arb_rec;
  uint16_t rlen = arb->arb_rlen;
  uint32_t mod = arb->arb_mod;
  FSCB* f = arb->arb_sarb->sarb_fscb;
  arb->arb_key_no = f != nullptr && f->fscb_type == 1 ? f->key_no : 0;
  std::vector<uint8_t> buf(strm_pfb(s)->pfb_rlen == 0 ? 1 : strm_pfb(s)->pfb_rlen);
  arb->arb_rec = buf.data();
  arb->arb_rlen = uint16_t(buf.size());
  arb->arb_mod = ARB_FIRST;
  if (fm_start(arb)) {
    for (;;) {
      arb->arb_rec = buf.data();
      arb->arb_rlen = uint16_t(buf.size());
      arb->arb_mod = ARB_HOLD;
      if (!fm_rdnxt(arb)) break;
      arb->arb_mod = ARB_USED_NDX | (mod & ARB_NO_COPY);
      if (!fm_del(arb)) {
        fm_sys_err(KIVO_MODULE, __LINE__, "fm_del_all() - fms_del() failed");
        break;
      }
    }
  }
  arb->arb_key_no = key_no;
  arb->arb_rec = rec;
  arb->arb_rlen = rlen;
  arb->arb_mod = mod;
  return 1;
}
