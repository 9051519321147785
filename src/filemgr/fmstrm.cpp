// Streams and handles: the master block of a scope's opens, the handles on
// it, one stream per handle and logical file, attach and detach, and the
// constraint chains of handles.
//
// Invariants:
// - Every stream is on its logical file's list and its handle's list; a
//   handle's current stream is one of its own streams or null.
// - The first handle of a master is ended only by closing its file; an
//   attached handle by fm_detach or the end of its scope.
#include <cstring>

#include "filemgr/internal/fmfi.h"
#include "filemgr/internal/fmint.h"
#include "filemgr/internal/fms.h"
#include "foundation/foundation.h"

namespace {
// Stays null until fm_on_browse_attach sets it, and until then create_strm fails an attach that
// has a browse constraint.
int (*g_browse_attach)(ARB* arb, STRM* strm, FAD* fad);  // fm_on_browse_attach
// Appends the stream to both lists but does not make it current: callers set sarb_cur_strm
// themselves. The driver table is taken from the physical file, so later calls can go through the
// stream alone.
STRM* new_strm(SARB* sarb, LFB* lfb, const char* label) {
  STRM* s = fm_new<STRM>(label);
  s->strm_sarb = sarb;
  s->strm_lfb = lfb;
  s->strm_fms = lfb->lfb_pfb->pfb_fms;
  s->strm_key_no = sarb->arb.arb_key_no;
  ut_list_append<STRM>(lfb->lfb_strm, s, &STRM::strm_lfb_link);
  ut_list_append<STRM>(sarb->sarb_strm, s, &STRM::strm_sarb_link);
  return s;
}

// A handle never gets a lower scope than its master: asked for 2 on a master of scope 3, it gets
// 3. Both lengths start as the physical file's record length.
SARB* new_sarb(MARB* marb, uint32_t scope, const PFB* pfb) {
  SARB* sarb = fm_new<SARB>("sarb");
  sarb->sarb_arb = &sarb->arb;
  sarb->sarb_marb = marb;
  sarb->sarb_scope = scope > marb->marb_scope ? scope : marb->marb_scope;
  sarb->arb.arb_sarb = sarb;
  sarb->arb.arb_rlen = pfb->pfb_rlen;
  sarb->arb.arb_cur_len = pfb->pfb_rlen;
  ut_list_append<SARB>(marb->marb_sarb, sarb, &SARB::sarb_link);
  CleanBlk* c = get_clean(sarb->sarb_scope);
  sarb->sarb_clean = c;
  ut_list_append<SARB>(c->sarb, sarb, &SARB::sarb_clean_link);
  return sarb;
}

void set_key_no(SARB* sarb) {
  if (sarb->sarb_fscb != nullptr && sarb->sarb_fscb->fscb_type == 1) sarb->arb.arb_key_no = sarb->sarb_fscb->key_no;
}

// The key length up to a position within the key, or the whole key.
uint16_t key_part(const PKB_KEY& k, const uint8_t* rec, const uint8_t* pos) {
  if (pos == nullptr) {
    // With no position the whole key is meant: segments of 3, 2 and 8 bytes give 13.
    uint16_t n = 0;
    for (uint32_t i = 0; i < k.nseg; ++i) n = uint16_t(n + k.seg[i].len);
    return n;
  }
  return uint16_t(fm_lsb_to_len(rec, pos, int(k.nseg), k.seg));
}
}  // namespace

void fm_on_browse_attach(int (*browse_attach)(ARB* arb, STRM* strm, FAD* fad)) { g_browse_attach = browse_attach; }

// Does not call the driver's detach; that is left to the caller. Clearing the handle's current
// stream keeps it from pointing to released memory.
void free_strm(STRM* s) {
  ut_list_remove(s->strm_lfb->lfb_strm, s, &STRM::strm_lfb_link);
  ut_list_remove(s->strm_sarb->sarb_strm, s, &STRM::strm_sarb_link);
  if (s->strm_sarb->sarb_cur_strm == s) s->strm_sarb->sarb_cur_strm = nullptr;
  fm_release(s->strm_work);
  fm_release(static_cast<void*>(s->strm_held));
  fm_release(static_cast<void*>(s->strm_ev_save));
  fm_release(s);
}

// The handle's streams must be gone already, since each points back to sarb and free_strm writes
// to it. The clean block is considered for dropping only after the unlinking, when this handle no
// longer counts in it.
void free_sarb(SARB* sarb) {
  free_fscb(sarb->sarb_fscb);
  sarb->sarb_fscb = nullptr;
  if (CleanBlk* c = sarb->sarb_clean) {
    ut_list_remove(c->sarb, sarb, &SARB::sarb_clean_link);
    sarb->sarb_clean = nullptr;
    clean_drop_if_empty(c);
  }
  ut_list_remove(sarb->sarb_marb->marb_sarb, sarb, &SARB::sarb_link);
  fm_release(sarb);
}

// There are three cases. Without fad a first open builds master, handle and stream; without fad
// but with FI_OPT_REOPEN and a handle, the logical file joins that handle's master; with fad a new
// handle is made on the master. The result is 1, or 0 with the status in lfb.
int create_strm(LFB* lfb, FAD* fad, uint32_t scope) {
  PFB* pfb = lfb->lfb_pfb;
  const fms_fn* t = pfb->pfb_fms;
  if (fad == nullptr && (!(lfb->lfb_opt & FI_OPT_REOPEN) || lfb->lfb_arb == nullptr)) {
    MARB* marb = fm_new<MARB>("marb");
    marb->marb_scope = scope;
    ut_list_append<MARB>(fm_get_resgroup()->marb, marb, &MARB::marb_res_link);
    SARB* sarb = new_sarb(marb, scope, pfb);
    STRM* s = new_strm(sarb, lfb, "strm");
    sarb->sarb_cur_strm = s;
    lfb->lfb_marb = marb;
    ut_list_append<LFB>(marb->marb_lfb, lfb, &LFB::lfb_marb_link);
    ARB* arb = &sarb->arb;
    if (t->attach != nullptr && t->attach(arb, s)) {
      lfb->lfb_arb = arb;
      return 1;
    }
    // Copied before free_sarb releases the handle that holds it; a 0 becomes FI_SYS_ERR so that
    // this failure never comes with a clear status.
    lfb->lfb_stat = arb->arb_stat != 0 ? arb->arb_stat : FI_SYS_ERR;
    lfb->lfb_err2 = arb->arb_err2;
    free_strm(s);
    free_sarb(sarb);
    ut_list_remove(marb->marb_lfb, lfb, &LFB::lfb_marb_link);
    lfb->lfb_marb = nullptr;
    ut_list_remove(fm_get_resgroup()->marb, marb, &MARB::marb_res_link);
    fm_release(marb);
    return 0;
  }
  if (fad == nullptr) {
    // Reopen: the logical file joins the master of its handle.
    ARB* arb = lfb->lfb_arb;
    MARB* marb = arb->arb_sarb->sarb_marb;
    LFB* first = marb->marb_lfb[0];
    // The master's first logical file is the reference: a file that joins must carry the same two
    // date words, or its structure is taken as changed.
    if (first != nullptr) {
      const PFB* fp = first->lfb_pfb;
      if (fp->pfb_date[0] != pfb->pfb_date[0] || fp->pfb_date[1] != pfb->pfb_date[1]) {
        lfb->lfb_stat = FI_STRUCT_CHANGED;
        return 0;
      }
    }
    STRM* made[64];
    int n = 0;
    STRM* keep_cur = arb->arb_sarb->sarb_cur_strm;
    // Every handle with a stream on the first logical file gets one on the new file too. The walk
    // follows the first file's list while new streams go on lfb's, so it does not meet them.
    for (STRM* fs = first != nullptr ? first->lfb_strm[0] : nullptr; fs != nullptr; fs = fs->strm_lfb_link[1]) {
      SARB* sarb = fs->strm_sarb;
      STRM* s = new_strm(sarb, lfb, "strm");
      s->strm_pos = 2;
      sarb->sarb_cur_strm = s;
      if (n < 64) made[n++] = s;
      if (t->attach == nullptr || !t->attach(sarb->sarb_arb, s)) {
        lfb->lfb_stat = sarb->arb.arb_stat;
        lfb->lfb_err2 = sarb->arb.arb_err2;
        for (int i = 0; i < n; ++i) free_strm(made[i]);
        arb->arb_sarb->sarb_cur_strm = keep_cur;
        return 0;
      }
    }
    if (first == nullptr) {
      STRM* s = new_strm(arb->arb_sarb, lfb, "strm");
      arb->arb_sarb->sarb_cur_strm = s;
      if (t->attach == nullptr || !t->attach(arb, s)) {
        lfb->lfb_stat = arb->arb_stat;
        free_strm(s);
        return 0;
      }
    }
    // The logical file joins the master only now, so a failed attach leaves the master's list as
    // it was.
    lfb->lfb_marb = marb;
    ut_list_append<LFB>(marb->marb_lfb, lfb, &LFB::lfb_marb_link);
    return 1;
  }
  // Attach: a new handle on the master of the given handle.
  ARB* given = lfb->lfb_arb;
  MARB* marb = given->arb_sarb->sarb_marb;
  SARB* sarb = new_sarb(marb, scope, pfb);
  ARB* na = &sarb->arb;
  if (given->arb_mod & ARB_ATTACH_REREAD) na->arb_mod = ARB_REREAD;
  if (fad->fad_scb != nullptr) sarb->sarb_fscb = create_fscb(fad->fad_scb, pfb);
  na->arb_key_no = given->arb_key_no;
  set_key_no(sarb);
  std::memcpy(na->arb_scram, given->arb_scram, 20);
  std::memcpy(na->arb_base_lang, given->arb_base_lang, 3);
  std::memcpy(na->arb_lang, given->arb_lang, 3);
  na->arb_owner = given->arb_owner;
  bool browse = sarb->sarb_fscb != nullptr && sarb->sarb_fscb->fscb_type == 2;
  STRM* mine = nullptr;
  // The new handle gets a stream on each logical file of the master; the one on the given handle's
  // current file becomes its current stream.
  for (LFB* l = marb->marb_lfb[0]; l != nullptr; l = l->lfb_marb_link[1]) {
    STRM* s = new_strm(sarb, l, "alternate stream");
    s->strm_key_no = na->arb_key_no;
    if (l == lfb) mine = s;
    const fms_fn* lt = l->lfb_pfb->pfb_fms;
    int ok = browse ? g_browse_attach != nullptr && g_browse_attach(na, s, fad)
                    : (lt->attach != nullptr && lt->attach(na, s));
    if (!ok) {
      lfb->lfb_stat = na->arb_stat != 0 ? na->arb_stat : FI_SYS_ERR;
      lfb->lfb_err2 = na->arb_err2;
      // Taking the head each time empties the list. s is the stream whose attach failed, so it is
      // freed without a detach, while the earlier ones are detached first.
      while (STRM* d = sarb->sarb_strm[0]) {
        const fms_fn* dt = d->strm_fms;
        if (d != s && dt != nullptr && dt->detach != nullptr) dt->detach(na, d);
        free_strm(d);
      }
      free_sarb(sarb);
      return 0;
    }
  }
  sarb->sarb_cur_strm = mine;
  fad->fad_arb = na;
  return 1;
}

int fm_attach(ARB* arb, FAD* fad, uint32_t scope) {
  STRM* cur = arb_strm(arb);
  if (cur == nullptr) {
    if (arb != nullptr) arb->arb_stat = FI_NOT_ACTIVE;
    return 0;
  }
  LFB* lfb = cur->strm_lfb;
  // Tells create_strm which handle to attach to, so it is set before the call; the status comes
  // back through the same logical file.
  lfb->lfb_arb = arb;
  if (!create_strm(lfb, fad, scope)) {
    arb->arb_stat = lfb->lfb_stat;
    arb->arb_err2 = lfb->lfb_err2;
    return 0;
  }
  return 1;
}

int fm_detach(ARB* arb) {
  if (arb == nullptr || arb->arb_sarb == nullptr) return 0;
  SARB* sarb = arb->arb_sarb;
  MARB* marb = sarb->sarb_marb;
  if (marb->marb_sarb[0] == sarb) {
    arb->arb_stat = FI_NO_DETACH;
    return 0;
  }
  while (STRM* s = sarb->sarb_strm[0]) {
    const fms_fn* t = s->strm_fms;
    // A driver that refuses leaves this stream and the ones after it linked, and the handle stays
    // alive; the streams before it are already freed.
    if (t != nullptr && t->detach != nullptr && !t->detach(arb, s)) return 0;
    free_strm(s);
  }
  free_sarb(sarb);
  return 1;
}

// ---------------------------------------------------------------------------
// Constraints

FSCB* create_fscb(const SCB* chain, const PFB* pfb) {
  // The result holds its own copies of the range and field values and keeps the order of the
  // caller's chain. An entry that is not valid is reported and left out: its continue skips the
  // linking at the end of the loop.
  FSCB* first = nullptr;
  FSCB** tail = &first;
  for (const SCB* r = chain; r != nullptr; r = r->scb_next) {
    FSCB* f = nullptr;
    switch (r->scb_type) {
      case 1:
      // Both forms end as a key range of fscb_type 1. Type 1 brings its limits as key bytes
      // already; type 2 points to whole records, from which the key segments are gathered.
      case 2: {
        uint16_t lo_len, hi_len;
        const PKB_KEY* k = nullptr;
        if (r->scb_type == 1) {
          lo_len = r->scb_lo != nullptr ? r->scb_lo_len : 0;
          hi_len = (r->scb_flg & 0x08) || r->scb_hi == nullptr ? 0 : r->scb_hi_len;
        } else {
          uint8_t idx = r->scb_key_no < pfb->pfb_kmap_len ? pfb->pfb_kmap[r->scb_key_no] : 0xFF;
          if (idx == 0xFF || pfb->pfb_pkb == nullptr) {
            fm_sys_err(KIVO_MODULE, __LINE__, "create_fscb() - invalid SCB type");
            continue;
          }
          k = &pfb->pfb_pkb->key[idx];
          lo_len = r->scb_lo != nullptr ? key_part(*k, r->scb_lo, r->scb_lo_pos) : 0;
          hi_len = (r->scb_flg & 0x08) || r->scb_hi == nullptr ? 0 : key_part(*k, r->scb_hi, r->scb_hi_pos);
        }
        // One block holds the struct and both limits, so a single release frees it all: with
        // lo_len 4 and hi_len 6, lo starts at sizeof(FSCB), hi 4 bytes later, and the limits take
        // 10 bytes.
        auto* base = static_cast<uint8_t*>(fm_zalloc(sizeof(FSCB) + lo_len + hi_len, "fscb"));
        f = reinterpret_cast<FSCB*>(base);
        f->fscb_type = 1;
        f->key_no = r->scb_key_no;
        f->lo_opt = r->scb_flg & 0x18;
        f->hi_opt = hi_len != 0 ? (r->scb_flg2 & 0x10) : 0;
        f->lo_len = lo_len;
        f->hi_len = hi_len;
        f->lo = base + sizeof(FSCB);
        f->hi = f->lo + lo_len;
        if (r->scb_type == 1) {
          if (lo_len != 0) std::memcpy(f->lo, r->scb_lo, lo_len);
          if (hi_len != 0) std::memcpy(f->hi, r->scb_hi, hi_len);
        } else {
          // Segment by segment out of the records into the concatenated form.
          CMP_REQ q{f->lo, r->scb_lo, 1, 0, uint8_t(lo_len), uint8_t(k->nseg), k->seg};
          if (lo_len != 0) fm_cpy(&q);
          q = CMP_REQ{f->hi, r->scb_hi, 1, 0, uint8_t(hi_len), uint8_t(k->nseg), k->seg};
          if (hi_len != 0) fm_cpy(&q);
        }
        break;
      }
      case 3:
        f = fm_new<FSCB>("fscb");
        f->fscb_type = 2;
        f->word = r->scb_word;
        std::memcpy(f->proc, r->scb_proc, sizeof f->proc);
        std::memcpy(f->pflg, r->scb_pflg, sizeof f->pflg);
        break;
      case 4: {
        uint16_t n = r->scb_nfld, total = 0;
        for (uint16_t i = 0; i < n; ++i) total = uint16_t(total + r->scb_fld[i].len);
        // One block again: struct, fields, segments, then two areas of total bytes each. Two
        // fields of 3 and 5 bytes give a total of 8, so vals starts 8 bytes after prefix and the
        // areas take 16.
        size_t size = sizeof(FSCB) + sizeof(SCB_FLD) * n + sizeof(CMP_SEG) * n + 2u * total;
        auto* base = static_cast<uint8_t*>(fm_zalloc(size, "fscb"));
        f = reinterpret_cast<FSCB*>(base);
        f->fscb_type = 3;
        f->fld = reinterpret_cast<SCB_FLD*>(base + sizeof(FSCB));
        f->seg = reinterpret_cast<CMP_SEG*>(f->fld + n);
        f->prefix = reinterpret_cast<uint8_t*>(f->seg + n);
        f->vals = f->prefix + total;
        f->nfld = n;
        f->vals_len = total;
        std::memcpy(f->fld, r->scb_fld, sizeof(SCB_FLD) * n);
        for (uint16_t i = 0; i < n; ++i) f->seg[i] = CMP_SEG{r->scb_fld[i].off, r->scb_fld[i].len, CMP_BYTES, '+', {0, 0}};
        if (total != 0) std::memcpy(f->vals, r->scb_vals, total);
        break;
      }
      default:
        fm_sys_err(KIVO_MODULE, __LINE__, "create_fscb() - invalid SCB type");
        continue;
    }
    *tail = f;
    tail = &f->fscb_next;
  }
  return first;
}

void free_fscb(FSCB* chain) {
  while (chain != nullptr) {
    FSCB* next = chain->fscb_next;
    fm_release(chain);
    chain = next;
  }
}

// Replaces the old constraints rather than adding to them; a null chain just removes them and
// leaves the key number as it was.
int fm_constrain(ARB* arb, const SCB* chain) {
  STRM* s = arb_strm(arb);
  if (s == nullptr) {
    if (arb != nullptr) arb->arb_stat = FI_NOT_ACTIVE;
    return 0;
  }
  SARB* sarb = arb->arb_sarb;
  free_fscb(sarb->sarb_fscb);
  sarb->sarb_fscb = nullptr;
  if (chain != nullptr) {
    sarb->sarb_fscb = create_fscb(chain, strm_pfb(s));
    if (sarb->sarb_fscb != nullptr && sarb->sarb_fscb->fscb_type == 1) {
      arb->arb_key_no = sarb->sarb_fscb->key_no;
      s->strm_key_no = arb->arb_key_no;
    }
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Accessors

int fm_get_cur_strm(FDB* fdb, ARB* arb) {
  STRM* s = arb_strm(arb);
  if (fdb == nullptr || s == nullptr || s->strm_lfb == nullptr || s->strm_lfb->lfb_lfn == nullptr) return 0;
  fdb->fdb_path = s->strm_lfb->lfb_lfn->lfn_path;
  fdb->fdb_kind = s->strm_lfb->lfb_lfn->lfn_kind;
  return 1;
}

const PATH* fm_path(ARB* arb) {
  if (arb == nullptr || arb->arb_sarb == nullptr) return nullptr;
  // A handle without a current stream still answers with the first logical file of its master. The
  // pointer returned leads into the logical name record, not to a copy.
  STRM* s = arb_strm(arb);
  LFB* l = s != nullptr ? s->strm_lfb : arb->arb_sarb->sarb_marb->marb_lfb[0];
  return l != nullptr && l->lfb_lfn != nullptr ? &l->lfb_lfn->lfn_path : nullptr;
}

int fm_nam(ARB* arb, FmName* name) {
  STRM* s = arb_strm(arb);
  if (s != nullptr && s->strm_fms->nam != nullptr && s->strm_fms->nam(arb, s, name)) return 1;
  name->len = 0;
  name->text = nullptr;
  return 0;
}

uint8_t* fm_get_rec_ptr(ARB* arb) { return arb->arb_rec; }
uint16_t fm_get_rec_len(ARB* arb) { return arb->arb_rlen; }
void fm_set_rec_len(ARB* arb, uint16_t len) { arb->arb_cur_len = len; }

// Only the mode is set here, so the buffer, length and key number must be right in the handle
// already.
int fm_rewind(ARB* arb) {
  arb->arb_mod = ARB_FIRST;
  return fm_start(arb);
}

// Gives 0 without touching arb_stat when the driver has no such entry; fm_bulk_end relies on this
// to tell "nothing to end" from a failure.
int fm_ctl_arb(ARB* arb, int code) {
  STRM* s = arb_strm(arb);
  if (s == nullptr || s->strm_fms->ctl_arb == nullptr) return 0;
  return s->strm_fms->ctl_arb(arb, s, code);
}

void* fm_get_cache(ARB* arb) {
  STRM* s = arb_strm(arb);
  if (s == nullptr || s->strm_fms->get_result_cache == nullptr) return nullptr;
  return s->strm_fms->get_result_cache(arb, s, 1);
}

int fm_set_cache(ARB* arb, void* desc) {
  STRM* s = arb_strm(arb);
  if (s == nullptr || s->strm_fms->set_result_cache == nullptr) return 0;
  return s->strm_fms->set_result_cache(arb, s, desc);
}

// This is a hint, so the driver's answer is dropped. The record id reaches the driver through the
// handle's own fields, which are borrowed for the call and put back after it. An inactive stream
// is left alone.
void fm_read_ahead(ARB* arb, const uint8_t* rid, uint32_t rid_len) {
  STRM* s = arb_strm(arb);
  if (s == nullptr || s->strm_pos == STRM_POS_INACTIVE || s->strm_fms->ctl_arb == nullptr) return;
  uint8_t* area = arb->arb_rec_id_area;
  const uint32_t len = arb->arb_rid_len;
  arb->arb_rec_id_area = const_cast<uint8_t*>(rid);
  arb->arb_rid_len = rid_len;
  s->strm_fms->ctl_arb(arb, s, FMS_CTL_READ_AHEAD);
  arb->arb_rec_id_area = area;
  arb->arb_rid_len = len;
}
