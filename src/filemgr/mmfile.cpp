// Memory-resident files: the driver of type 2.
//
// Owns the memory file blocks (MFB), their slots and record buffers, and
// the cursors (MPB) of the streams; the key indexes are in mmndx.cpp. The
// saved form of a memory file is docs/formats/memfile.md.
//
// Invariants:
// - A slot with serial 0 is free and on the free list (or beyond the slots
//   handed out); a slot with a serial holds a record and has exactly one
//   entry in every index that is not awaiting a rebuild (KDB_REBUILD).
// - Serials grow; a record id (serial, slot number) names a record only
//   while the slot keeps that serial.
// - A cursor in hold states 1 to 3 is on the file's hold list and names the
//   held slot; hold 3 means another cursor of the session took the hold over.
// - A write or rewrite that fails its duplicate check changes nothing.
// - Record buffers written without copy belong to their writer: the driver
//   never frees them.
#include "filemgr/internal/mmfile.h"

#include "filemgr/fmempty.h"
#include "filemgr/internal/fmrec.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "filemgr/internal/fmfi.h"
#include "filemgr/internal/fms.h"
#include "filemgr/internal/fdb.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"

uint8_t mm_rid[kMmRidLen];

// ---------------------------------------------------------------------------
// Memory: the record pool of a file is named after it and kept at its owning
// scope; the slot pool is an unnamed pool of the global scope; the blocks
// and cursors come from the memory manager's own pool "   MMPOOL  ".

namespace {
MmPool* manager_pool() { return mm_create_pool(kMmOwnPool, com->com_gbl_scope, 0); }
}  // namespace

MmPool* mmf_pool_create(const char* name11, uint32_t scope) { return mm_create_pool(name11, scope, 0); }
MmPool* mmf_pool_find(const char* name11, uint32_t scope) { return mm_find_pool(name11, scope); }
void mmf_pool_destroy(MmPool* pool) {
  if (pool != nullptr) mm_destroy_pool(pool);
}

void* mmf_alloc(MmPool* pool, uint32_t size, bool zero) {
  void* p = mm_alloc(pool != nullptr ? pool : manager_pool(), size);
  if (zero) std::memset(p, 0, size);
  return p;
}

void mmf_free(void* p) {
  if (p != nullptr) mm_free(p);
}

uint32_t mmf_pool_bytes(const MmPool* pool) { return pool == nullptr ? 0 : pool->bytes; }
void mmf_pool_set_owner(MmPool* pool, void* owner) { pool->owner = owner; }
void* mmf_pool_owner(const MmPool* pool) { return pool->owner; }

// ---------------------------------------------------------------------------
// Helpers

namespace {
constexpr uint8_t kNoKey = 0xFF;

MPB* cursor(STRM* strm) { return static_cast<MPB*>(strm->strm_fms_path); }
MFB* file_of(STRM* strm) { return static_cast<MFB*>(strm->strm_lfb->lfb_fid); }

void fault(int line, const char* text, ARB* arb) {
  os_fault(KIVO_MODULE, line, "%s", text);
  if (arb != nullptr) arb->arb_stat = FI_SYS_ERR;
}

// The key the handle reads by, or null for access by record number.
MmKey* key_of(MFB* m, const ARB* arb) {
  if (m->nkey == 0 || arb->arb_key_no == kNoKey) return nullptr;
  if (arb->arb_key_no >= m->kmap_len || m->kmap[arb->arb_key_no] == 0xFF) return nullptr;
  return &m->key[m->kmap[arb->arb_key_no]];
}

void ensure_index(MFB* m, MmKey* k) {
  if (k->flg & KDB_REBUILD) ndx_bld(m, k);
}

MmSlot* slot_by_no(MFB* m, uint32_t no) {
  if (no == 0 || no > m->handed) return nullptr;
  uint32_t b = (no - 1) / m->per_blk;
  if (b >= m->nsb) return nullptr;
  return &m->sbdir[b]->slots()[(no - 1) % m->per_blk];
}

uint16_t stored_len(const MFB* m, const MmSlot* s) { return m->fixed ? m->rlen : s->len; }

// Whether a PATH names the definition a file was built for: the same
// application, version, name, source and path type (the scope is the
// pool's own). The database is not part of it: the identities of one file
// in two databases reach one file, as two paths to one physical file do,
// and the file manager checks that they describe it alike.
bool same_definition(const PATH& a, const PATH& b) {
  return std::memcmp(a.path_ap, b.path_ap, 3) == 0 && std::memcmp(a.path_ver, b.path_ver, 2) == 0 &&
         std::memcmp(a.path_nam, b.path_nam, 8) == 0 && std::memcmp(a.path_src_ap, b.path_src_ap, 3) == 0 &&
         std::memcmp(a.path_src_ver, b.path_src_ver, 2) == 0 && a.path_type == b.path_type;
}

// The handle's search value over a key, and whether it is the whole key.
MmVal search_value(MFB*, const MmKey* k, const ARB* arb, bool* complete) {
  MmVal v{arb->arb_mod & ARB_KEY_AREA ? arb->arb_key : arb->arb_rec, uint8_t(arb->arb_mod & ARB_KEY_AREA ? 1 : 0),
          0};
  if (arb->arb_mod & ARB_KEY_AREA) {
    // A key value shorter than the key is a prefix: compare that much.
    if (arb->arb_key_len != 0 && arb->arb_key_len < k->len) v.lim = uint8_t(arb->arb_key_len);
  } else if (arb->arb_partial != nullptr) {
    int n = fm_lsb_to_len(arb->arb_rec, arb->arb_partial, k->nseg, k->seg);
    if (n < k->len) v.lim = uint8_t(n);
  }
  *complete = v.lim == 0;
  return v;
}

void set_state(MPB* c, uint8_t state) {
  c->state = state;
  c->pos = MmPos{nullptr, 0};
}

void free_key_area(MPB* c) {
  mmf_free(c->key_area);
  c->key_area = nullptr;
  c->key_len = 0;
}

void clear_hold(MPB* c) {
  if (c->hold == 0) return;
  MFB* m = c->mfb;
  if (c->hold_link[0] != nullptr) c->hold_link[0]->hold_link[1] = c->hold_link[1]; else m->hold_first = c->hold_link[1];
  if (c->hold_link[1] != nullptr) c->hold_link[1]->hold_link[0] = c->hold_link[0]; else m->hold_last = c->hold_link[0];
  c->hold_link[0] = c->hold_link[1] = nullptr;
  c->hold = 0;
  c->held = nullptr;
  mmf_free(c->copy);
  c->copy = nullptr;
  c->copy_len = 0;
}

int save_hold(ARB* arb, MPB* c, MmSlot* s) {
  MFB* m = c->mfb;
  for (MPB* o = m->hold_first; o != nullptr;) {
    MPB* next = o->hold_link[1];
    if (o != c && o->held == s && (o->hold == 1 || o->hold == 2)) {
      if (arb->arb_mod & ARB_OWN_HOLDS) {
        clear_hold(c);
        arb->arb_stat = FI_SAME_USR_HOLD;
        return 0;
      }
      if (o->hold == 2) o->hold = 3; else clear_hold(o);
    }
    o = next;
  }
  if (c->hold == 0) {
    c->hold_link[0] = m->hold_last;
    c->hold_link[1] = nullptr;
    if (m->hold_last != nullptr) m->hold_last->hold_link[1] = c; else m->hold_first = c;
    m->hold_last = c;
  } else if (c->held != s) {
    mmf_free(c->copy);
    c->copy = nullptr;
    c->copy_len = 0;
  }
  c->hold = (arb->arb_mod & (ARB_HOLD | ARB_FIRM)) == (ARB_HOLD | ARB_FIRM) ? 2 : 1;
  c->held = s;
  return 1;
}

void set_rid(ARB* arb, const MmSlot* s) {
  put_le32(mm_rid, s->serial);
  put_le32(mm_rid + 4, s->no);
  arb->arb_rid_len = kMmRidLen;
  arb->arb_rec_id_area = mm_rid;
}

// Delivers the record of a slot into the handle.
int get_rec(MFB* m, ARB* arb, MmSlot* s) {
  if (s == nullptr || s->serial == 0) {
    fault(__LINE__, "get_rec() - index is messed up", arb);
    return 0;
  }
  set_rid(arb, s);
  uint16_t len = stored_len(m, s);
  if (!m->fixed) arb->arb_cur_len = len;
  if (arb->arb_mod & ARB_NO_COPY) {
    arb->arb_rec = s->rec;
    arb->arb_rlen = len;
  } else {
    std::memcpy(arb->arb_rec, s->rec, len < arb->arb_rlen ? len : arb->arb_rlen);
  }
  return 1;
}

// Fills a record buffer from the writer's bytes, padding what the writer
// did not give with the default record (or zeros).
void fill_rec(const MFB* m, uint8_t* dst, uint16_t len, const uint8_t* src, uint16_t have) {
  if (have > len) have = len;
  std::memcpy(dst, src, have);
  if (have < len) {
    if (m->fill != nullptr) std::memcpy(dst + have, m->fill + have, len - have);
    else std::memset(dst + have, 0, len - have);
  }
}

void release_buf(MmSlot* s) {
  if (!s->adopted) mmf_free(s->rec);
  s->rec = nullptr;
  s->adopted = 0;
  s->cap = 0;
}

// The record a write or rewrite stores: the handle's bytes, or, when the
// handle gives fewer bytes than the record length (fixed length) or than
// the key extent (variable length), a padded copy of them, so that neither
// the key search nor the store reads past what the writer gave. A write
// without copy never stores a padded record (no_copy_whole).
struct Source {
  const uint8_t* rec;
  uint16_t have;  // bytes given
  bool padded;
};

Source write_source(const MFB* m, const ARB* arb) {
  static std::vector<uint8_t> scratch;
  uint16_t have = arb->arb_rlen;
  if (!m->fixed) {
    uint16_t want = arb->arb_cur_len != 0 ? arb->arb_cur_len : m->rlen;
    if (want < have) have = want;
  }
  if (have > m->rlen) have = m->rlen;
  uint16_t need = m->fixed ? m->rlen : m->minlen;
  if (have >= need) return Source{arb->arb_rec, have, false};
  scratch.resize(m->rlen == 0 ? 1 : m->rlen);
  fill_rec(m, scratch.data(), need, arb->arb_rec, have);
  return Source{scratch.data(), need, true};
}

// A record the writer hands over without copy must be whole: the slot
// adopts the writer's buffer, so a short one would be read past its end.
// It is refused before anything changes.
bool no_copy_whole(const Source& src, ARB* arb) {
  if (!(arb->arb_mod & ARB_NO_COPY) || !src.padded) return true;
  fault(__LINE__, "mm_write() - record too short", arb);
  return false;
}

// Stores a record in a slot (write and rewrite). With ARB_NO_COPY a
// record given whole is adopted: the writer's buffer becomes the stored
// record.
int put_rec(MFB* m, ARB* arb, MmSlot* s, const Source& src) {
  bool fast = (arb->arb_mod & ARB_NO_COPY) != 0;
  if (fast && m->cvt != nullptr) {
    fault(__LINE__, "put_rec() - trying to FAST put a compressed record", arb);
    return 0;
  }
  if (fast) {
    if (s->rec != arb->arb_rec) release_buf(s);
    s->rec = arb->arb_rec;
    s->adopted = 1;
    s->len = src.have;
    s->cap = m->rlen;
    return 1;
  }
  if (m->fixed) {
    if (s->rec == nullptr || s->adopted) {
      s->adopted = 0;
      s->rec = static_cast<uint8_t*>(mmf_alloc(m->recpool, m->rlen == 0 ? 1 : m->rlen, false));
    }
    fill_rec(m, s->rec, m->rlen, src.rec, src.have);
    return 1;
  }
  uint16_t len = src.have;
  if (arb->arb_cur_len == 0 && !src.padded) {
    while (len > m->minlen && src.rec[len - 1] == (m->fill != nullptr ? m->fill[len - 1] : 0)) --len;
  }
  if (s->rec == nullptr || s->adopted || s->cap != len) {
    release_buf(s);
    s->rec = static_cast<uint8_t*>(mmf_alloc(m->recpool, len == 0 ? 1 : len, false));
    s->cap = len;
  }
  std::memcpy(s->rec, src.rec, len);
  s->len = len;
  return 1;
}

MmSlot* take_slot(MFB* m) {
  if (m->free != nullptr) {
    MmSlot* s = m->free;
    m->free = s->next_free;
    s->rec = nullptr;
    return s;
  }
  if (m->handed % m->per_blk == 0) {
    MmSlotBlk* b = static_cast<MmSlotBlk*>(
        mmf_alloc(m->slotpool, uint32_t(sizeof(MmSlotBlk) + sizeof(MmSlot) * m->per_blk), true));
    if (m->sb_last != nullptr) m->sb_last->next = b; else m->sb_first = b;
    m->sb_last = b;
    if (m->nsb == m->capsb) {
      uint32_t cap = m->capsb == 0 ? 16 : m->capsb * 2;
      auto* d = static_cast<MmSlotBlk**>(mmf_alloc(m->slotpool, uint32_t(sizeof(MmSlotBlk*) * cap), false));
      if (m->nsb != 0) std::memcpy(d, m->sbdir, sizeof(MmSlotBlk*) * m->nsb);
      mmf_free(m->sbdir);
      m->sbdir = d;
      m->capsb = cap;
    }
    m->sbdir[m->nsb++] = b;
  }
  MmSlot* s = &m->sb_last->slots()[m->handed % m->per_blk];
  ++m->handed;
  s->no = m->handed;
  return s;
}

// Under ARB_USED_NDX, a key that is not always maintained, that no cursor
// stands on and that has no conversion buffer is left stale for a rebuild.
bool skip_key(MFB* m, MmKey* k, const ARB* arb) {
  if (k->flg & KDB_REBUILD) return true;
  if ((arb->arb_mod & ARB_USED_NDX) && !(k->flg & KDB_MAINT) && k->curs_first == nullptr && m->cvt == nullptr) {
    k->flg |= KDB_REBUILD;
    return true;
  }
  return false;
}

// The index position of a stored slot in a key.
bool locate_entry(MFB* m, MmKey* k, MmSlot* s, MmPos* pos) {
  MmVal v{s->rec, 0, 0};
  MmPos p = ndx_find(m, k, v, false, nullptr);
  while (p.blk != nullptr) {
    MmSlot* e = MLB_FIX_PTR(m, p);
    if (e == s) {
      *pos = p;
      return true;
    }
    if (!(k->flg & KDB_DUP) || ndx_cmp(k, v, e) != 0) break;
    p = NDX_NXT(m, p);
  }
  return false;
}

// The key search of a handle (start, read). Returns 1 with the position,
// or 0 with FI_EOF / FI_NOF in the handle and, for an exact search that
// fails on a greater entry, that entry's position.
int get_pos(MFB* m, ARB* arb, MmKey* k, MmPos* pos) {
  *pos = MmPos{nullptr, 0};
  if (k == nullptr) {
    uint32_t r = arb->arb_rel_no == 0 ? 1 : arb->arb_rel_no;
    uint32_t b = (r - 1) / m->per_blk;
    if (b < m->nsb) {
      MmSlot* s = &m->sbdir[b]->slots()[(r - 1) % m->per_blk];
      if (s->serial != 0) {
        *pos = MmPos{m->sbdir[b], (r - 1) % m->per_blk};
        return 1;
      }
    }
    arb->arb_stat = FI_EOF;
    return 0;
  }
  if (arb->arb_mod & ARB_REC_ID) {
    fault(__LINE__, "get_pos() - attempt to position via arb_rec_id_area", arb);
    return 0;
  }
  ensure_index(m, k);
  bool complete;
  MmVal v = search_value(m, k, arb, &complete);
  bool exact = (arb->arb_mod & ARB_EXACT) != 0;
  bool eq;
  MmPos p = ndx_find(m, k, v, (arb->arb_mod & ARB_AFTER) != 0, &eq);
  if (p.blk == nullptr) {
    arb->arb_stat = exact && complete ? FI_NOF : FI_EOF;
    return 0;
  }
  *pos = p;
  if (exact && !(arb->arb_mod & ARB_AFTER) && !eq) {
    arb->arb_stat = FI_NOF;
    return 0;
  }
  return 1;
}

// Reads the record at the cursor's new position: state 3, link, deliver,
// hold.
int deliver(MFB* m, ARB* arb, MPB* c, MmKey* k, MmPos pos) {
  c->state = MPB_READ;
  c->pos = pos;
  MmSlot* s;
  if (k != nullptr) {
    mpb_link(c, k);
    s = MLB_FIX_PTR(m, pos);
  } else {
    mpb_unlink(c);
    s = MPB_FIX_PTR(m, c);
  }
  if (!get_rec(m, arb, s)) return 0;
  if (arb->arb_mod & ARB_HOLD) {
    if (!save_hold(arb, c, s)) {
      c->state = MPB_NO_HOLD;
      return 0;
    }
  }
  return 1;
}

int end_of_file(ARB* arb, MPB* c, bool clear) {
  mpb_unlink(c);
  set_state(c, MPB_NONE);
  if (clear) clear_hold(c);
  arb->arb_stat = FI_EOF;
  return 0;
}

void for_streams(LFB* lfb, void (*fn)(STRM*)) {
  for (STRM* s = lfb->lfb_strm[0]; s != nullptr; s = s->strm_lfb_link[1]) fn(s);
}
}  // namespace

// ---------------------------------------------------------------------------
// Driver operations

int mm_alloc_fi(LFB* lfb, void*, void*) {
  lfb->lfb_fid_len = lfb->lfb_pfb->pfb_id_len;
  lfb->lfb_fid = lfb->lfb_pfb->pfb_id;
  return 1;
}

int mm_alloc_id(LFB* lfb, const char*, const char*, void*, void*) {
  PFB* pfb = lfb->lfb_pfb;
  const PATH& path = lfb->lfb_lfn->lfn_path;
  char name[11];
  std::memcpy(name, std::memcmp(path.path_ap, "0AD", 3) == 0 ? path.path_src_ap : path.path_ap, 3);
  std::memcpy(name + 3, path.path_nam, 8);
  MFB* first = nullptr;
  if (MmPool* rp = mmf_pool_find(name, pfb->pfb_scope)) first = static_cast<MFB*>(mmf_pool_owner(rp));
  MFB* m = first;
  while (m != nullptr && !same_definition(m->ident, path)) m = m->next_def;
  if (m == nullptr) {
    m = static_cast<MFB*>(mmf_alloc(nullptr, sizeof(MFB), true));
    std::memcpy(m->name, name, 11);
    m->ident = path;
    m->scope = pfb->pfb_scope;
    m->nkey = uint8_t(pfb->pfb_nkey);
    m->key = static_cast<MmKey*>(mmf_alloc(nullptr, uint32_t(sizeof(MmKey) * (m->nkey == 0 ? 1 : m->nkey)), true));
    for (uint8_t i = 0; i < m->nkey; ++i) {
      const KDB& kd = pfb->pfb_kdb[i];
      MmKey& k = m->key[i];
      k.no = kd.kdb_no;
      k.len = kd.kdb_len;
      k.flg = kd.kdb_flg & (KDB_DUP | KDB_MAINT | KDB_REBUILD);
      if (k.flg & KDB_MAINT) k.flg &= uint8_t(~KDB_REBUILD);
      const PKB_KEY& pk = pfb->pfb_pkb->key[i];
      k.nseg = uint16_t(pk.nseg);
      k.seg = static_cast<CMP_SEG*>(mmf_alloc(nullptr, uint32_t(sizeof(CMP_SEG) * (pk.nseg + 1)), true));
      std::memcpy(k.seg, pk.seg, sizeof(CMP_SEG) * pk.nseg);
    }
    m->kmap_len = pfb->pfb_kmap_len;
    m->kmap = static_cast<uint8_t*>(mmf_alloc(nullptr, m->kmap_len + 1u, true));
    if (m->kmap_len != 0) std::memcpy(m->kmap, pfb->pfb_kmap, m->kmap_len);
    m->rlen = pfb->pfb_rlen;
    m->fixed = pfb->pfb_var ? 0 : 1;
    m->minlen = m->fixed ? 0 : (m->nkey != 0 ? pfb->pfb_kext : 0);
    m->fill = pfb->pfb_proto;
    uint32_t hint = lfb->lfb_size;
    m->per_blk = hint == 0 ? 25 : hint > 500 ? 500 : hint;
    m->next_serial = 1;
    // The first definition of the name owns the named pool; another one
    // (a design file beside a data file of the name, the new data file of
    // a restructure beside the old one) gets an unnamed pool of its own
    // and is found through the first.
    m->named = first == nullptr;
    if (first != nullptr) {
      m->next_def = first->next_def;
      first->next_def = m;
    }
    m->recpool = mmf_pool_create(m->named ? name : nullptr, m->scope);
    mmf_pool_set_owner(m->recpool, m);
    m->slotpool = mmf_pool_create(nullptr, com->com_gbl_scope);
    char id[32];
    std::snprintf(id, sizeof id, "fix_pool for %11.11s", name);
    mm_identify_pool(m->slotpool, id);
    mm_label(m, "mfb for %11.11s %3.3s", name, path.path_db);
  }
  pfb->pfb_id_len = 80;
  pfb->pfb_id = m;
  return 1;
}

int mm_attach(ARB* arb, STRM* strm) {
  MPB* c = static_cast<MPB*>(mmf_alloc(nullptr, sizeof(MPB), true));
  c->mfb = file_of(strm);
  c->arb = arb;
  c->key_no = arb->arb_key_no;
  strm->strm_fms_path = c;
  arb->arb_rid_len = kMmRidLen;
  arb->arb_rec_id_area = mm_rid;
  STRM* head = strm->strm_lfb->lfb_strm[0];
  strm->strm_pos = head != nullptr && head != strm && head->strm_pos != 0 ? 2 : 0;
  return 1;
}

int mm_create(ARB* arb, STRM* strm) {
  MFB* m = file_of(strm);
  if (m->created) {
    arb->arb_stat = FI_FILE_EXISTS;
  } else {
    m->created = 1;
    arb->arb_stat = 0;
  }
  if (strm->strm_lfb->lfb_opt & FI_OPT_LEAVE_OPEN) return mm_open(arb, strm);
  return 1;
}

int mm_open(ARB* arb, STRM* strm) {
  MFB* m = file_of(strm);
  if (!m->created) {
    arb->arb_stat = FI_FILE_NOT_FOUND;
    return 0;
  }
  strm_pfb(strm)->pfb_open = 1;
  ++m->opens;
  for_streams(strm->strm_lfb, [](STRM* s) { s->strm_pos = 2; });
  return 1;
}

int mm_close(ARB* arb, STRM* strm) {
  MFB* m = file_of(strm);
  PFB* pfb = strm_pfb(strm);
  if (arb->arb_mod & ARB_CLOSE_FULL) {
    for (LFB* l = pfb->pfb_lfb[0]; l != nullptr; l = l->lfb_pfb_link[1]) for_streams(l, [](STRM* s) {
        s->strm_pos = 0;
      });
    while (m->hold_first != nullptr) clear_hold(m->hold_first);
    m->opens = 0;
    pfb->pfb_open = 0;
  } else {
    if (m->opens > 0) --m->opens;
    if (m->opens == 0) pfb->pfb_open = 0;
    if (arb->arb_mod & ARB_CLOSE_HOLDS) for_streams(strm->strm_lfb, [](STRM* s) {
        s->strm_pos = 0;
        if (s->strm_fms_path != nullptr) clear_hold(cursor(s));
      });
  }
  if ((arb->arb_mod & ARB_CLOSE_SCRATCH) && m->opens == 0) return mm_scratch(arb, strm);
  return 1;
}

int mm_detach(ARB*, STRM* strm) {
  MPB* c = cursor(strm);
  if (c == nullptr) return 1;
  clear_hold(c);
  mpb_unlink(c);
  free_key_area(c);
  mmf_free(c);
  strm->strm_fms_path = nullptr;
  return 1;
}

int mm_free_fi(LFB* lfb) {
  lfb->lfb_fid_len = 0;
  lfb->lfb_fid = nullptr;
  return 1;
}

namespace {
// The file the name finds: the owner of the named record pool, or of the
// named anchor of a definition that took the name over.
bool finds_by_name(const MFB* m) { return m->named || m->anchor != nullptr; }

// Takes a file out of the definitions of its name. When the one the name
// finds goes, the next definition takes the name over through an anchor
// (a named pool that holds nothing), so that it is still found.
void unlink_definition(MFB* m) {
  if (!finds_by_name(m)) {
    MmPool* rp = mmf_pool_find(m->name, m->scope);
    for (MFB* d = rp != nullptr ? static_cast<MFB*>(mmf_pool_owner(rp)) : nullptr; d != nullptr; d = d->next_def)
      if (d->next_def == m) {
        d->next_def = m->next_def;
        break;
      }
    m->next_def = nullptr;
    return;
  }
  if (m->anchor != nullptr) mmf_pool_destroy(m->anchor);
  m->anchor = nullptr;
  if (m->named) {
    mmf_pool_destroy(m->recpool);
    m->recpool = nullptr;
  }
  if (MFB* n = m->next_def) {
    n->anchor = mmf_pool_create(m->name, m->scope);
    mmf_pool_set_owner(n->anchor, n);
  }
  m->next_def = nullptr;
}

// Index blocks and directories live in the record pool, slot blocks in the
// slot pool: they go with their pools.
void destroy_mfb(MFB* m) {
  unlink_definition(m);
  mmf_free(m->cvt);
  for (uint8_t i = 0; i < m->nkey; ++i) mmf_free(m->key[i].seg);
  mmf_pool_destroy(m->recpool);
  mmf_pool_destroy(m->slotpool);
  mmf_free(m->kmap);
  mmf_free(m->key);
  mmf_free(m);
}
}  // namespace

int mm_free_id(PFB* pfb) {
  MFB* m = static_cast<MFB*>(pfb->pfb_id);
  if (m != nullptr && !m->created) destroy_mfb(m);
  pfb->pfb_id_len = 0;
  pfb->pfb_id = nullptr;
  return 1;
}

int mm_locate(ARB* arb, STRM* strm) {
  if (file_of(strm)->created) return 1;
  arb->arb_stat = FI_FILE_NOT_FOUND;
  return 0;
}

int mm_nam(ARB* arb, STRM* strm, FmName* name) {
  MFB* m = file_of(strm);
  if (!m->created) {
    arb->arb_stat = FI_FILE_NOT_FOUND;
    return 0;
  }
  name->len = 11;
  name->text = m->name;
  return 1;
}

int mm_start(ARB* arb, STRM* strm) {
  MFB* m = file_of(strm);
  MPB* c = cursor(strm);
  c->key_no = arb->arb_key_no;
  if (arb->arb_mod & ARB_FIRST) {
    mpb_unlink(c);
    set_state(c, MPB_BEFORE);
    return 1;
  }
  MmKey* k = key_of(m, arb);
  MmPos pos;
  if (get_pos(m, arb, k, &pos)) {
    if (k != nullptr) {
      mpb_link(c, k);
      c->state = MPB_FOUND;
    } else {
      mpb_unlink(c);
      c->state = MPB_BY_NUM;
    }
    c->pos = pos;
    return 1;
  }
  mpb_unlink(c);
  if (k != nullptr && !(arb->arb_mod & ARB_STRICT)) {
    bool complete;
    MmVal v = search_value(m, k, arb, &complete);
    uint16_t len = v.lim != 0 ? v.lim : k->len;
    if (c->key_area == nullptr || c->key_len < k->len) {
      free_key_area(c);
      c->key_area = static_cast<uint8_t*>(mmf_alloc(nullptr, k->len == 0 ? 1 : k->len, false));
    }
    CMP_REQ q{c->key_area, v.p, 1, v.cat, v.lim, uint8_t(k->nseg), k->seg};
    fm_cpy(&q);
    c->key_len = len;
    set_state(c, arb->arb_mod & ARB_AFTER ? MPB_AFTER : MPB_AT);
    arb->arb_stat = 0;
    return 1;
  }
  set_state(c, MPB_NONE);
  return (arb->arb_mod & ARB_STRICT) ? 0 : 1;
}

int mm_rdnxt(ARB* arb, STRM* strm) {
  MFB* m = file_of(strm);
  MPB* c = cursor(strm);
  MmKey* k = key_of(m, arb);
  MmKey* on = c->linked ? c->on_key : nullptr;  // key of the current position
  bool advance = false;
  MmPos pos = c->pos;
  switch (c->state) {
    case MPB_NONE:
      clear_hold(c);
      arb->arb_stat = FI_NO_POSITION;
      return 0;
    case MPB_BEFORE:
      on = k;
      if (k != nullptr) {
        ensure_index(m, k);
        if (k->cnt == 0) return end_of_file(arb, c, true);
        pos = ndx_first(k);
      } else {
        if (m->nrec == 0 || m->sb_first == nullptr || m->sb_first->slots()[0].serial == 0)
          return end_of_file(arb, c, (arb->arb_mod & ARB_HOLD) != 0);
        pos = MmPos{m->sb_first, 0};
      }
      break;
    case MPB_AFTER:
    case MPB_AT: {
      if (k == nullptr) return end_of_file(arb, c, true);
      on = k;
      ensure_index(m, k);
      MmVal v{c->key_area, 1, uint8_t(c->key_len < k->len ? c->key_len : 0)};
      pos = ndx_find(m, k, v, c->state == MPB_AFTER, nullptr);
      free_key_area(c);
      if (pos.blk == nullptr) return end_of_file(arb, c, true);
      break;
    }
    case MPB_NO_HOLD:
      advance = !((arb->arb_mod & ARB_HOLD) && !(arb->arb_mod & ARB_NO_REREAD));
      break;
    case MPB_FOUND:
    case MPB_REMOVED:
    case MPB_BY_NUM:
      if (pos.blk == nullptr) return end_of_file(arb, c, true);
      break;
    default:  // MPB_READ
      advance = true;
      break;
  }
  if (advance) {
    if (on != nullptr) {
      pos = NDX_NXT(m, pos);
      if (pos.blk == nullptr) return end_of_file(arb, c, true);
    } else {
      auto* sb = static_cast<MmSlotBlk*>(pos.blk);
      uint32_t e = pos.ent + 1;
      if (e == m->per_blk) {
        sb = sb->next;
        e = 0;
      }
      if (sb == nullptr || sb->slots()[e].serial == 0)
        return end_of_file(arb, c, (arb->arb_mod & ARB_HOLD) != 0);
      pos = MmPos{sb, e};
    }
  }
  return deliver(m, arb, c, on, pos);
}

int mm_read(ARB* arb, STRM* strm) {
  MFB* m = file_of(strm);
  MPB* c = cursor(strm);
  if (arb->arb_mod & ARB_REC_ID) {
    const uint8_t* rid = arb->arb_rec_id_area;
    MmSlot* s = rid != nullptr ? slot_by_no(m, get_le32(rid + 4)) : nullptr;
    if (s == nullptr || s->serial == 0 || s->serial != get_le32(rid)) {
      arb->arb_stat = FI_NOF;
      return 0;
    }
    if (!get_rec(m, arb, s)) return 0;
    if ((arb->arb_mod & ARB_HOLD) && !save_hold(arb, c, s)) return 0;
    return 1;
  }
  if (arb->arb_mod & ARB_EXACT) {
    MmKey* k = key_of(m, arb);
    MmPos pos;
    if (!get_pos(m, arb, k, &pos)) {
      mpb_unlink(c);
      set_state(c, MPB_NONE);
      clear_hold(c);
      return 0;
    }
    return deliver(m, arb, c, k, pos);
  }
  if (!mm_start(arb, strm)) return 0;
  return mm_rdnxt(arb, strm);
}

int mm_release(ARB* arb, STRM* strm) {
  if (arb == nullptr || strm == nullptr) return 1;  // every hold of the session: nothing to keep
  MPB* c = cursor(strm);
  if (c->hold == 0) {
    arb->arb_stat = FI_NOT_HELD;
    return 0;
  }
  clear_hold(c);
  return 1;
}

int mm_write(ARB* arb, STRM* strm) {
  MFB* m = file_of(strm);
  MPB* c = cursor(strm);
  clear_hold(c);
  arb->arb_partial = nullptr;
  constexpr int kMaxKeys = 256;
  MmPos ins[kMaxKeys];
  bool use[kMaxKeys];
  Source src = write_source(m, arb);
  if (!no_copy_whole(src, arb)) return 0;
  MmVal v{src.rec, 0, 0};
  for (uint8_t i = 0; i < m->nkey; ++i) {
    MmKey* k = &m->key[i];
    use[i] = !skip_key(m, k, arb);
    if (!use[i]) continue;
    bool eq;
    MmPos p = ndx_find(m, k, v, false, &eq);
    if (eq) {
      if (!(k->flg & KDB_DUP)) {
        arb->arb_stat = FI_DUP_KEY;
        return 0;
      }
      p = ndx_find(m, k, v, true, nullptr);
    }
    ins[i] = p;
  }
  MmSlot* s = take_slot(m);
  s->serial = m->next_serial++;
  s->rec = nullptr;
  s->adopted = 0;
  s->cap = 0;
  s->len = 0;
  if (!put_rec(m, arb, s, src)) {
    s->serial = 0;
    s->next_free = m->free;
    m->free = s;
    return 0;
  }
  set_rid(arb, s);
  for (uint8_t i = 0; i < m->nkey; ++i)
    if (use[i]) ndx_insert(m, &m->key[i], ins[i], s);
  ++m->nrec;
  arb->arb_stat = 0;
  return 1;
}

int mm_write_sorted(ARB* arb, const uint8_t* recs, uint32_t n, const uint8_t* const* key_order) {
  STRM* strm = arb_strm(arb);
  if (strm == nullptr || strm_pfb(strm)->pfb_kind != FI_KIND_MEM) {
    fault(__LINE__, "mm_write_sorted() - not a memory file", arb);
    return 0;
  }
  MFB* m = file_of(strm);
  if (!m->fixed || m->cvt != nullptr || m->handed != 0 || m->nkey > 1) {
    fault(__LINE__, "mm_write_sorted() - not an empty file of fixed-length records and one key", arb);
    return 0;
  }
  const size_t len = m->rlen == 0 ? 1 : m->rlen;
  MmKey* k = m->nkey == 1 ? &m->key[0] : nullptr;
  // The slot number (0-based) of each record in key order, checked before
  // anything is stored.
  std::vector<uint32_t> order(n);
  if (key_order == nullptr) {
    for (uint32_t i = 0; i < n; ++i) order[i] = i;
  } else {
    std::vector<bool> seen(n);
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* p = key_order[i];
      size_t off = size_t(p - recs);
      if (p < recs || off % len != 0 || off / len >= n || seen[off / len]) {
        fault(__LINE__, "mm_write_sorted() - the key order is not an order of the records", arb);
        return 0;
      }
      order[i] = uint32_t(off / len);
      seen[off / len] = true;
    }
  }
  if (k != nullptr) {
    MmSlot at{};
    for (uint32_t i = 1; i < n; ++i) {
      at.rec = const_cast<uint8_t*>(recs + order[i] * len);
      int d = ndx_cmp(k, MmVal{recs + order[i - 1] * len, 0, 0}, &at);
      if (d > 0) {
        fault(__LINE__, "mm_write_sorted() - records out of key order", arb);
        return 0;
      }
      if (d == 0 && !(k->flg & KDB_DUP)) {
        arb->arb_stat = FI_DUP_KEY;
        return 0;
      }
    }
  }
  clear_hold(cursor(strm));
  arb->arb_partial = nullptr;
  // One record area per slot block, its slots pointing into it (adopted:
  // no slot frees it; the record pool does).
  std::vector<MmSlot*> slots(n);
  uint8_t* area = nullptr;
  uint32_t area_first = 0;
  for (uint32_t i = 0; i < n; ++i) {
    MmSlot* s = take_slot(m);
    uint32_t in_blk = (s->no - 1) % m->per_blk;
    if (area == nullptr || in_blk == 0) {
      uint32_t take = std::min<uint32_t>(m->per_blk - in_blk, n - i);
      area = static_cast<uint8_t*>(mmf_alloc(m->recpool, uint32_t(take * len), false));
      std::memcpy(area, recs + size_t(i) * len, take * len);
      area_first = i;
    }
    s->serial = m->next_serial++;
    s->rec = area + size_t(i - area_first) * len;
    s->adopted = 1;
    s->len = s->cap = m->rlen;
    slots[i] = s;
  }
  m->nrec += n;
  if (k != nullptr) {
    std::vector<MmSlot*> in_key(n);
    for (uint32_t i = 0; i < n; ++i) in_key[i] = slots[order[i]];
    ndx_clear(m, k);
    ndx_fill(m, k, in_key.data(), n);
    k->flg &= uint8_t(~KDB_REBUILD);
  }
  if (n != 0) set_rid(arb, slots[n - 1]);
  arb->arb_stat = 0;
  return 1;
}

namespace {
// A hold taken over by another stream (3) is lost when the record has
// changed since: the copy made at the change differs from the record.
bool hold_lost(const MFB* m, const MPB* c) {
  return c->hold == 3 && c->copy != nullptr &&
         (c->copy_len != stored_len(m, c->held) || std::memcmp(c->copy, c->held->rec, c->copy_len) != 0);
}

// The slot a rewrite or delete works on: the cursor's held one, or null
// with FI_NOT_HELD.
MmSlot* held_slot(ARB* arb, const MFB* m, MPB* c, bool clear_lost) {
  if (c->hold == 0 || hold_lost(m, c)) {
    if (clear_lost) clear_hold(c);
    arb->arb_stat = FI_NOT_HELD;
    return nullptr;
  }
  return c->held;
}

// Lets every cursor holding slot `s` go.
void drop_holds_on(MFB* m, const MmSlot* s) {
  for (MPB* o = m->hold_first; o != nullptr;) {
    MPB* next = o->hold_link[1];
    if (o->held == s) clear_hold(o);
    o = next;
  }
}

// Slot `s`, out of every index, onto the free list; its record kept by
// its adopter when the handle's mode `mod` says it was never copied.
void free_slot(MFB* m, MmSlot* s, uint32_t mod) {
  --m->nrec;
  if (mod & ARB_NO_COPY) {
    s->rec = nullptr;
    s->adopted = 0;
  } else {
    release_buf(s);
  }
  s->serial = 0;
  s->next_free = m->free;
  m->free = s;
}
}  // namespace

int mm_del(ARB* arb, STRM* strm) {
  MFB* m = file_of(strm);
  MPB* c = cursor(strm);
  MmSlot* s = held_slot(arb, m, c, true);
  if (s == nullptr) return 0;
  clear_hold(c);
  drop_holds_on(m, s);
  for (uint8_t i = 0; i < m->nkey; ++i) {
    MmKey* k = &m->key[i];
    if (skip_key(m, k, arb)) continue;
    MmPos p;
    if (!locate_entry(m, k, s, &p)) {
      fault(__LINE__, "mm_del() - can't locate dup pos", arb);
      continue;
    }
    ndx_del(m, k, p);
  }
  free_slot(m, s, arb->arb_mod);
  arb->arb_stat = 0;
  return 1;
}

int mm_del_all(ARB* arb, STRM* strm) {
  MFB* m = file_of(strm);
  MPB* c = cursor(strm);
  MmKey* k = key_of(m, arb);
  if (k == nullptr) return -1;
  ensure_index(m, k);
  c->key_no = arb->arb_key_no;
  mpb_unlink(c);
  set_state(c, MPB_NONE);
  clear_hold(c);
  // The other keys as a delete through this handle treats them: one that
  // no one keeps up and no cursor stands on is rebuilt when next used.
  const uint32_t mod = arb->arb_mod;
  arb->arb_mod = ARB_USED_NDX | (mod & ARB_NO_COPY);
  bool ok = true;
  while (k->cnt != 0) {
    MmSlot* s = MLB_FIX_PTR(m, ndx_first(k));
    set_rid(arb, s);
    drop_holds_on(m, s);
    ndx_del(m, k, ndx_first(k));
    for (uint8_t i = 0; i < m->nkey; ++i) {
      MmKey* other = &m->key[i];
      if (other == k || skip_key(m, other, arb)) continue;
      MmPos p;
      if (!locate_entry(m, other, s, &p)) {
        fault(__LINE__, "mm_del_all() - can't locate dup pos", arb);
        ok = false;
        continue;
      }
      ndx_del(m, other, p);
    }
    free_slot(m, s, arb->arb_mod);
  }
  arb->arb_mod = mod;
  if (!ok) return 0;
  // Where a walk's read past the last record leaves the cursor.
  arb->arb_stat = FI_EOF;
  return 1;
}

int mm_rewrite(ARB* arb, STRM* strm) {
  MFB* m = file_of(strm);
  MPB* c = cursor(strm);
  if (c->hold != 0 && c->held->serial == 0) {
    fault(__LINE__, "mm_rewrite() - index is messed up", arb);
    return 0;
  }
  MmSlot* s = held_slot(arb, m, c, false);
  if (s == nullptr) return 0;
  clear_hold(c);
  uint16_t old_len = stored_len(m, s);
  uint16_t new_len = m->fixed ? m->rlen : (arb->arb_cur_len != 0 ? arb->arb_cur_len : old_len);
  if (s->rec == arb->arb_rec) {
    // The writer changed the stored record in place (read without copy):
    // the old key values are gone, so the indexes are rebuilt from the
    // records as they are now.
    if (!m->fixed) s->len = new_len;
    for (uint8_t i = 0; i < m->nkey; ++i)
      if (!(m->key[i].flg & KDB_REBUILD)) ndx_bld(m, &m->key[i]);
    arb->arb_stat = 0;
    return 1;
  }
  Source src = write_source(m, arb);
  if (!no_copy_whole(src, arb)) return 0;
  if (src.have == old_len && std::memcmp(s->rec, src.rec, old_len) == 0) {
    arb->arb_stat = 0;
    return 1;
  }
  for (MPB* o = m->hold_first; o != nullptr; o = o->hold_link[1]) {
    if (o->held == s && o->hold == 3 && o->copy == nullptr) {
      o->copy = static_cast<uint8_t*>(mmf_alloc(nullptr, old_len == 0 ? 1 : old_len, false));
      std::memcpy(o->copy, s->rec, old_len);
      o->copy_len = old_len;
    }
  }
  constexpr int kMaxKeys = 256;
  bool moved[kMaxKeys];
  MmVal v{src.rec, 0, 0};
  for (uint8_t i = 0; i < m->nkey; ++i) {
    MmKey* k = &m->key[i];
    moved[i] = false;
    if (skip_key(m, k, arb)) continue;
    if (ndx_cmp(k, v, s) == 0) continue;
    bool eq;
    ndx_find(m, k, v, false, &eq);
    if (eq && !(k->flg & KDB_DUP)) {
      arb->arb_stat = FI_DUP_KEY;
      return 0;
    }
    moved[i] = true;
  }
  for (int i = int(m->nkey) - 1; i >= 0; --i) {
    if (!moved[i]) continue;
    MmKey* k = &m->key[i];
    MmPos p;
    if (!locate_entry(m, k, s, &p)) {
      fault(__LINE__, "mm_rewrite() - can't locate dup pos", arb);
      continue;
    }
    ndx_rotate(m, k, p, v, (k->flg & KDB_DUP) != 0);
  }
  if (!put_rec(m, arb, s, src)) return 0;
  set_rid(arb, s);
  arb->arb_stat = 0;
  return 1;
}

int mm_scratch(ARB*, STRM* strm) {
  MFB* m = file_of(strm);
  while (m->hold_first != nullptr) clear_hold(m->hold_first);
  for (uint8_t i = 0; i < m->nkey; ++i) {
    MmKey* k = &m->key[i];
    while (k->curs_first != nullptr) {
      MPB* c = k->curs_first;
      mpb_unlink(c);
      if (c->state != MPB_AFTER && c->state != MPB_AT) set_state(c, MPB_NONE);
    }
    ndx_clear(m, k);
    k->dir = nullptr;  // in the record pool, which is renewed below
    k->dirkey = nullptr;
    k->capdir = 0;
  }
  MmSlot* head = nullptr;
  MmSlot** tail = &head;
  for (MmSlotBlk* b = m->sb_first; b != nullptr; b = b->next) {
    for (uint32_t i = 0; i < m->per_blk; ++i) {
      MmSlot* s = &b->slots()[i];
      s->serial = 0;
      s->adopted = 0;
      s->len = s->cap = 0;
      *tail = s;
      tail = &s->next_free;
    }
  }
  *tail = nullptr;
  m->free = head;
  m->handed = m->nsb * m->per_blk;
  // Number the slots that were never handed out.
  uint32_t no = 0;
  for (MmSlotBlk* b = m->sb_first; b != nullptr; b = b->next)
    for (uint32_t i = 0; i < m->per_blk; ++i) b->slots()[i].no = ++no;
  m->nrec = 0;
  m->created = 0;
  mmf_pool_destroy(m->recpool);
  m->recpool = mmf_pool_create(m->named ? m->name : nullptr, m->scope);
  mmf_pool_set_owner(m->recpool, m);
  return 1;
}

int mm_relocate(LFB*, void*) { return 1; }
// Memory files have no names to move: the file manager copies the
// records instead (fm_replace), as it does across devices.
int mm_rename(LFB* target, LFB* source, int) {
  target->lfb_stat = source->lfb_stat = FI_RENAME_FAILED;
  return 0;
}
int mm_dbg_fms_log(ARB*, STRM*, const char*, ...) { return 1; }

namespace {
// The memory driver's table.
constexpr fms_fn kMmTable = {
    .alloc_fi = mm_alloc_fi,            // 1  per-logical-file state
    .alloc_id = mm_alloc_id,            // 2  the file's block (MFB) into the PFB
    .attach = mm_attach,                // 3  one more cursor
    .create = mm_create,                // 4  create the file
    .close = mm_close,                  // 5  close the stream
    .reserved6 = nullptr,               // 6  reserved
    .del = mm_del,                      // 7  delete the held record
    .detach = mm_detach,                // 8  end one stream
    .reserved9 = nullptr,               // 9  reserved
    .free_fi = mm_free_fi,              // 10 release per-logical-file state
    .free_id = mm_free_id,              // 11 release the file's block
    .locate = mm_locate,                // 12 does the file exist
    .nam = mm_nam,                      // 13 the file's name
    .open = mm_open,                    // 14 open for the stream
    .rdnxt = mm_rdnxt,                  // 15 read next
    .rdprv = nullptr,                   // 16 no reading backwards
    .read = mm_read,                    // 17 read by key or record id
    .release = mm_release,              // 18 release a hold
    .relocate = mm_relocate,            // 19 nothing to move
    .rename = mm_rename,                // 20 refused: replace copies
    .rewrite = mm_rewrite,              // 21 replace the held record
    .scratch = mm_scratch,              // 22 delete the file
    .start = mm_start,                  // 23 position
    .end = nullptr,                     // 24 no positioning at the end
    .write = mm_write,                  // 25 add a record
    .restruct = nullptr,                // 26 no restructure in place
    .transact = nullptr,                // 27 no part in transactions
    .ctl_arb = nullptr,                 // 28 no driver control
    .dbg_fms_log = mm_dbg_fms_log,      // 29 no trace
    .get_locks = nullptr,               // 30 no lock list
    .get_result_cache = nullptr,        // 31 no result-set cache
    .set_result_cache = nullptr,        // 32 no result-set cache
};
}  // namespace

void mm_fms_install(const fms_fn** table) { *table = &kMmTable; }

// ---------------------------------------------------------------------------
// Saved form: a 4-byte record with the record count, then every record in
// the order of key 0 (record order for a file without keys).

namespace {
struct HandleState {
  uint8_t* rec;
  uint16_t rlen;
  uint16_t cur_len;
  uint32_t mod;
  uint8_t key_no;
};
HandleState save_state(const ARB* a) { return {a->arb_rec, a->arb_rlen, a->arb_cur_len, a->arb_mod, a->arb_key_no}; }
void restore_state(ARB* a, const HandleState& s) {
  a->arb_rec = s.rec;
  a->arb_rlen = s.rlen;
  a->arb_cur_len = s.cur_len;
  a->arb_mod = s.mod;
  a->arb_key_no = s.key_no;
}

uint8_t first_key_no(const MFB* m) { return m->nkey == 0 ? kNoKey : m->key[0].no; }

int write_raw(ARB* target, uint8_t* rec, uint16_t len) {
  target->arb_rec = rec;
  target->arb_rlen = len;
  target->arb_cur_len = len;
  target->arb_mod = 0;
  return fm_write(target);
}
}  // namespace

int mm_save_fi(ARB* target, ARB* source) {
  HandleState ts = save_state(target);
  uint8_t count[4];
  if (source == nullptr) {
    put_le32(count, 0);
    int ok = write_raw(target, count, 4);
    restore_state(target, ts);
    return ok;
  }
  STRM* strm = arb_strm(source);
  if (strm == nullptr) {
    os_fault(KIVO_MODULE, __LINE__, "mm_save_fi() - missing strm");
    return 0;
  }
  MFB* m = file_of(strm);
  put_le32(count, m->nrec);
  if (!write_raw(target, count, 4)) {
    restore_state(target, ts);
    return 0;
  }
  HandleState ss = save_state(source);
  source->arb_key_no = first_key_no(m);
  source->arb_mod = ARB_FIRST;
  if (!fm_start(source)) {
    target->arb_stat = source->arb_stat;
    target->arb_err2 = source->arb_err2;
    restore_state(source, ss);
    restore_state(target, ts);
    return 0;
  }
  uint32_t n = 0;
  int ok = 1;
  for (;;) {
    source->arb_mod = ARB_NO_COPY;
    if (!fm_rdnxt(source)) break;
    uint16_t len = source->arb_rlen;  // the stored length (read without copy)
    if (!write_raw(target, source->arb_rec, len)) {
      ok = 0;
      break;
    }
    ++n;
  }
  restore_state(source, ss);
  restore_state(target, ts);
  if (ok && n != m->nrec) {
    os_fault(KIVO_MODULE, __LINE__, "record count mismatch");
    return 0;
  }
  return ok;
}

int mm_load_fi(FDB* fdb, ARB* source, uint32_t scope) {
  HandleState ss = save_state(source);
  source->arb_mod = ARB_NO_COPY;
  if (!fm_rdnxt(source) || source->arb_rlen < 4) {
    fdb->fdb_stat = source->arb_stat != 0 ? source->arb_stat : FI_EOF;
    fdb->fdb_err2 = source->arb_err2;
    restore_state(source, ss);
    return 0;
  }
  uint32_t count = get_le32(source->arb_rec);
  fdb->fdb_arb = nullptr;
  if (count == 0) {
    restore_state(source, ss);
    return 1;
  }
  fdb->fdb_size = count;
  fdb->fdb_opt = (fdb->fdb_opt | FI_OPT_LEAVE_OPEN) & ~FI_OPT_DEFER;
  if (!fm_create_new(fdb, scope)) {
    restore_state(source, ss);
    return 0;
  }
  ARB* arb = fdb->fdb_arb;
  HandleState ns = save_state(arb);
  auto fail = [&](uint32_t stat, uint32_t err2) {
    fdb->fdb_stat = stat;
    fdb->fdb_err2 = err2;
    restore_state(arb, ns);
    arb->arb_mod = ARB_CLOSE_SCRATCH;
    fm_close(arb);
    fdb->fdb_arb = nullptr;
    restore_state(source, ss);
    return 0;
  };
  for (uint32_t i = 0; i < count; ++i) {
    source->arb_mod = ARB_NO_COPY;
    if (!fm_rdnxt(source)) return fail(FI_EOF, source->arb_err2);
    uint16_t len = source->arb_rlen;  // the stored length (read without copy)
    if (!write_raw(arb, source->arb_rec, len) && arb->arb_stat != FI_DUP_KEY)
      return fail(arb->arb_stat, arb->arb_err2);
  }
  restore_state(source, ss);
  restore_state(arb, ns);
  STRM* strm = arb_strm(arb);
  arb->arb_key_no = first_key_no(file_of(strm));
  arb->arb_mod = ARB_FIRST;
  fm_start(arb);
  arb->arb_mod = 0;
  return 1;
}

uint8_t* mm_save_rid() {
  uint8_t* p = static_cast<uint8_t*>(mmf_alloc(nullptr, kMmRidLen, false));
  std::memcpy(p, mm_rid, kMmRidLen);
  return p;
}

void mm_restore_rid(uint8_t** saved) {
  if (*saved == nullptr) return;
  std::memcpy(mm_rid, *saved, kMmRidLen);
  mmf_free(*saved);
  *saved = nullptr;
}

int fm_mem_empty(const ARB* arb) {
  const STRM* strm = arb_strm(arb);
  if (strm == nullptr || strm->strm_pos == STRM_POS_INACTIVE || strm->strm_fms_path == nullptr ||
      strm_pfb(strm)->pfb_fms_type != FMS_TYPE_MM)
    return 0;
  return static_cast<const MFB*>(strm->strm_lfb->lfb_fid)->nrec == 0 ? 1 : 0;
}

uint32_t mm_fi_size(ARB* arb) {
  STRM* strm = arb_strm(arb);
  if (strm == nullptr || strm->strm_fms_path == nullptr) return 0;
  MFB* m = file_of(strm);
  return mmf_pool_bytes(m->recpool) + mmf_pool_bytes(m->slotpool);
}
