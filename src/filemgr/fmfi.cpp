// File manager: start-up, physical file blocks, a minimal open layer, and
// commit and lock lists across the drivers.
//
// Minimal form until the open-file layer is built: every open builds its
// own physical file block (no tables of open files, no sharing between
// opens, no dictionary), driver choice binds the memory driver for memory
// files and the native driver otherwise, and a master handle has one
// logical file. The blocks come from the heap.
//
// Invariants:
// - A physical file block holds its own copies of the keys and segments,
//   the key map and the compare segments (PKB); a key's length is the sum
//   of its segments. The copies keep blank segment orders as given; the
//   compare segments carry the effective order (fm_seg_ord), the one the
//   native index uses too.
// - Every stream is on its logical file's list and its handle's list.
#include "filemgr/fmfi.h"

#include <cstdlib>
#include <cstring>

#include "filemgr/fms.h"
#include "foundation/os.h"

FAD fm_fad;
uint8_t commit_mode = ' ';

int fm_init() {
  fm_fill_templates();
  fm_fad = FAD{};
  return fms_init();
}

void fm_clr_scope(uint32_t) {}
void fm_new_resgroup(resgroup*) {}
void fm_set_resgroup(resgroup*) {}

// ---------------------------------------------------------------------------
// Physical file blocks

PFB* create_pfb(FDB* fdb) {
  uint32_t nkey = fdb->fdb_nkey, nseg = 0, maxno = 0;
  bool keyed = (fdb->fdb_org & 3) != 0;
  if (!keyed) nkey = 0;
  for (uint32_t i = 0; i < nkey; ++i) {
    nseg += fdb->fdb_kdb[i].kdb_nseg;
    if (fdb->fdb_kdb[i].kdb_no > maxno) maxno = fdb->fdb_kdb[i].kdb_no;
  }
  uint32_t kmap_len = nkey == 0 ? 0 : maxno + 1;
  size_t size = sizeof(PFB) + sizeof(KDB) * nkey + sizeof(SDB) * nseg + kmap_len;
  auto* base = static_cast<uint8_t*>(std::calloc(1, size));
  if (base == nullptr) {
    os_fault("FMFI.C", __LINE__, "mm_alloc - out of memory(%u:%u) from %s:%d", unsigned(size), 0u, "FMFI.C",
             __LINE__);
    std::exit(666);
  }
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
    kdb[i].kdb_sdb = sdb;
    uint32_t sum = 0;
    for (uint32_t j = 0; j < src.kdb_nseg; ++j) {
      sdb[j] = src.kdb_sdb[j];
      sum += sdb[j].sdb_len;
      uint32_t end = uint32_t(sdb[j].sdb_off) + sdb[j].sdb_len;
      if (end > pfb->pfb_kext) pfb->pfb_kext = uint16_t(end);
    }
    if ((src.kdb_len != 0 && src.kdb_len != sum) || sum > 255) {
      fdb->fdb_stat = FI_BAD_KEY_LEN;
      std::free(base);
      return nullptr;
    }
    kdb[i].kdb_len = uint8_t(sum);
    sdb += src.kdb_nseg;
  }
  pfb->pfb_kmap_len = uint16_t(kmap_len);
  pfb->pfb_kmap = kmap_len != 0 ? kmap : nullptr;
  std::memset(kmap, 0xFF, kmap_len);
  for (uint32_t i = 0; i < nkey; ++i) kmap[kdb[i].kdb_no] = uint8_t(i);
  create_pkb(pfb);
  return pfb;
}

void create_pkb(PFB* pfb) {
  uint32_t nseg = 0;
  for (uint32_t i = 0; i < pfb->pfb_nkey; ++i) nseg += pfb->pfb_kdb[i].kdb_nseg;
  if (nseg == 0) return;
  size_t size = sizeof(PKB) + sizeof(PKB_KEY) * pfb->pfb_nkey + sizeof(CMP_SEG) * nseg;
  auto* base = static_cast<uint8_t*>(std::calloc(1, size));
  if (base == nullptr) std::exit(666);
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
        if (prev.type == CMP_BYTES && kind == CMP_BYTES && prev.off + prev.len == s.sdb_off && prev.ord == ord) {
          prev.len = uint16_t(prev.len + s.sdb_len);
          continue;
        }
      }
      out[n++] = CMP_SEG{s.sdb_off, s.sdb_len, kind, ord, {0, 0}};
    }
    pkb->key[i].nseg = n;
    out += n;
  }
  pfb->pfb_pkb = pkb;
}

void free_pfb_blocks(PFB* pfb) {
  if (pfb == nullptr) return;
  if (pfb->pfb_scram != nullptr) std::free(pfb->pfb_scram);
  std::free(pfb->pfb_pkb);
  std::free(pfb);
}

int fm_arb_scram(ARB* arb, const uint8_t* key20) {
  if (arb == nullptr || key20 == nullptr) return 0;
  STRM* strm = arb_strm(arb);
  if (strm == nullptr || strm->strm_lfb == nullptr || strm->strm_lfb->lfb_pfb == nullptr) return 0;
  PFB* pfb = strm_pfb(strm);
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
  uint32_t nrun = 0;
  for (uint32_t at = 0; at < pfb->pfb_rlen; ++at)
    if (at == 0 || is_key(at) != is_key(at - 1)) ++nrun;
  auto* base = static_cast<uint8_t*>(std::calloc(1, sizeof(SCRAM_MAP) + sizeof(SCRAM_RUN) * nrun));
  if (base == nullptr) std::exit(666);
  auto* map = reinterpret_cast<SCRAM_MAP*>(base);
  map->run = reinterpret_cast<SCRAM_RUN*>(base + sizeof(SCRAM_MAP));
  for (uint32_t at = 0; at < pfb->pfb_rlen; ++at) {
    bool key = is_key(at);
    if (at == 0 || key != bool(map->run[map->nrun - 1].key))
      map->run[map->nrun++] = SCRAM_RUN{uint16_t(at), 0, uint8_t(key)};
    ++map->run[map->nrun - 1].len;
  }
  pfb->pfb_scram = map;
  return 1;
}

// ---------------------------------------------------------------------------
// Minimal open layer

namespace {
template <class Node>
void list_append(Node* (&head)[2], Node* n, Node* (Node::*link)[2]) {
  (n->*link)[0] = head[1];
  (n->*link)[1] = nullptr;
  if (head[1] != nullptr) (head[1]->*link)[1] = n; else head[0] = n;
  head[1] = n;
}
template <class Node>
void list_remove(Node* (&head)[2], Node* n, Node* (Node::*link)[2]) {
  Node* prev = (n->*link)[0];
  Node* next = (n->*link)[1];
  if (prev != nullptr) (prev->*link)[1] = next; else head[0] = next;
  if (next != nullptr) (next->*link)[0] = prev; else head[1] = prev;
  (n->*link)[0] = (n->*link)[1] = nullptr;
}

STRM* new_strm(SARB* sarb, LFB* lfb) {
  STRM* s = new STRM{};
  s->strm_sarb = sarb;
  s->strm_lfb = lfb;
  s->strm_fms = lfb->lfb_pfb->pfb_fms;
  s->strm_key_no = sarb->arb.arb_key_no;
  list_append<STRM>(lfb->lfb_strm, s, &STRM::strm_lfb_link);
  list_append<STRM>(sarb->sarb_strm, s, &STRM::strm_sarb_link);
  return s;
}

void free_strm(STRM* s) {
  list_remove(s->strm_lfb->lfb_strm, s, &STRM::strm_lfb_link);
  list_remove(s->strm_sarb->sarb_strm, s, &STRM::strm_sarb_link);
  if (s->strm_sarb->sarb_cur_strm == s) s->strm_sarb->sarb_cur_strm = nullptr;
  delete s;
}

SARB* new_sarb(MARB* marb, uint32_t scope, const PFB* pfb) {
  SARB* sarb = new SARB{};
  sarb->sarb_arb = &sarb->arb;
  sarb->sarb_marb = marb;
  sarb->sarb_scope = scope > marb->marb_scope ? scope : marb->marb_scope;
  sarb->arb.arb_sarb = sarb;
  sarb->arb.arb_rlen = pfb->pfb_rlen;
  sarb->arb.arb_cur_len = pfb->pfb_rlen;
  list_append<SARB>(marb->marb_sarb, sarb, &SARB::sarb_link);
  return sarb;
}

void copy_status(FDB* fdb, uint32_t stat, uint32_t err2) {
  fdb->fdb_stat = stat;
  fdb->fdb_err2 = err2;
}

// Frees the blocks of an open whose first handle failed or is closed.
void free_open(LFB* lfb, MARB* marb) {
  PFB* pfb = lfb->lfb_pfb;
  fms_fn* t = pfb->pfb_fms;
  if (marb != nullptr) {
    while (marb->marb_sarb[0] != nullptr) {
      SARB* sarb = marb->marb_sarb[0];
      while (sarb->sarb_strm[0] != nullptr) {
        STRM* s = sarb->sarb_strm[0];
        if (t != nullptr && t->detach != nullptr && s->strm_fms_path != nullptr) t->detach(&sarb->arb, s);
        free_strm(s);
      }
      list_remove(marb->marb_sarb, sarb, &SARB::sarb_link);
      delete sarb;
    }
    delete marb;
  }
  if (t != nullptr && t->free_fi != nullptr && lfb->lfb_fid != nullptr) t->free_fi(lfb);
  if (t != nullptr && t->free_id != nullptr && pfb->pfb_id != nullptr) t->free_id(pfb);
  delete lfb->lfb_lfn;
  delete lfb;
  free_pfb_blocks(pfb);
}

int open_file(FDB* fdb, uint32_t scope, bool create) {
  PFB* pfb = create_pfb(fdb);
  if (pfb == nullptr) return 0;
  LFB* lfb = new LFB{};
  lfb->lfb_pfb = pfb;
  lfb->lfb_lfn = new LFN{pfb, fdb->fdb_path, fdb->fdb_kind};
  lfb->lfb_scope = scope;
  lfb->lfb_acc = fdb->fdb_acc;
  lfb->lfb_shr = fdb->fdb_shr;
  lfb->lfb_opt = fdb->fdb_opt & ~FI_OPT_REOPEN;
  lfb->lfb_size = fdb->fdb_size;
  list_append<LFB>(pfb->pfb_lfb, lfb, &LFB::lfb_pfb_link);
  if (!fms_slct(lfb, FMS_TYPE_UNIX)) {
    copy_status(fdb, 200220, 0);
    free_open(lfb, nullptr);
    return 0;
  }
  fms_fn* t = pfb->pfb_fms;
  if (t->alloc_id == nullptr || !t->alloc_id(lfb, "", "", nullptr, nullptr)) {
    copy_status(fdb, lfb->lfb_stat != 0 ? lfb->lfb_stat : FI_SYS_ERR, lfb->lfb_err2);
    free_open(lfb, nullptr);
    return 0;
  }
  if (t->alloc_fi != nullptr && !t->alloc_fi(lfb, nullptr, nullptr)) {
    copy_status(fdb, lfb->lfb_stat, lfb->lfb_err2);
    free_open(lfb, nullptr);
    return 0;
  }
  MARB* marb = new MARB{};
  marb->marb_scope = scope;
  // A minimal open has one logical file per master.
  marb->marb_lfb[0] = marb->marb_lfb[1] = lfb;
  SARB* sarb = new_sarb(marb, scope, pfb);
  STRM* s = new_strm(sarb, lfb);
  sarb->sarb_cur_strm = s;
  ARB* arb = &sarb->arb;
  arb->arb_owner = fdb->fdb_owner;
  lfb->lfb_arb = arb;
  int ok = t->attach != nullptr && t->attach(arb, s);
  if (ok) {
    if (create) ok = t->create != nullptr && t->create(arb, s) && arb->arb_stat != FI_FILE_EXISTS;
    else ok = t->open != nullptr && t->open(arb, s);
  }
  if (!ok) {
    copy_status(fdb, arb->arb_stat != 0 ? arb->arb_stat : FI_SYS_ERR, arb->arb_err2);
    free_open(lfb, marb);
    return 0;
  }
  fdb->fdb_stat = 0;
  if (create && !(fdb->fdb_opt & FI_OPT_LEAVE_OPEN)) {
    free_open(lfb, marb);
    fdb->fdb_arb = nullptr;
    return 1;
  }
  fdb->fdb_arb = arb;
  return 1;
}
}  // namespace

int fm__create(FDB* fdb, uint32_t scope) { return open_file(fdb, scope, true); }
int fm__open(FDB* fdb, uint32_t scope) { return open_file(fdb, scope, false); }

int fm__attach(ARB* arb, FAD* fad, uint32_t scope) {
  STRM* cur = arb_strm(arb);
  if (cur == nullptr) {
    if (arb != nullptr) arb->arb_stat = FI_NOT_ACTIVE;
    return 0;
  }
  MARB* marb = arb->arb_sarb->sarb_marb;
  LFB* lfb = cur->strm_lfb;
  SARB* sarb = new_sarb(marb, scope, lfb->lfb_pfb);
  ARB* na = &sarb->arb;
  na->arb_key_no = arb->arb_key_no;
  std::memcpy(na->arb_scram, arb->arb_scram, 20);
  std::memcpy(na->arb_base_lang, arb->arb_base_lang, 3);
  std::memcpy(na->arb_lang, arb->arb_lang, 3);
  STRM* s = new_strm(sarb, lfb);
  fms_fn* t = lfb->lfb_pfb->pfb_fms;
  if (t->attach == nullptr || !t->attach(na, s)) {
    arb->arb_stat = na->arb_stat;
    free_strm(s);
    list_remove(marb->marb_sarb, sarb, &SARB::sarb_link);
    delete sarb;
    return 0;
  }
  // The file is open already: the new stream is open too.
  if (s->strm_pos == 0 && cur->strm_pos != 0) s->strm_pos = 2;
  sarb->sarb_cur_strm = s;
  fad->fad_arb = na;
  return 1;
}

int fm_detach(ARB* arb) {
  if (arb == nullptr || arb->arb_sarb == nullptr) return 0;
  SARB* sarb = arb->arb_sarb;
  MARB* marb = sarb->sarb_marb;
  if (marb->marb_sarb[0] == sarb) {
    arb->arb_stat = 200420;
    return 0;
  }
  while (sarb->sarb_strm[0] != nullptr) {
    STRM* s = sarb->sarb_strm[0];
    fms_fn* t = s->strm_fms;
    if (t->detach != nullptr && !t->detach(arb, s)) return 0;
    free_strm(s);
  }
  list_remove(marb->marb_sarb, sarb, &SARB::sarb_link);
  delete sarb;
  return 1;
}

int fm_close(ARB* arb) {
  STRM* s = arb_strm(arb);
  if (s == nullptr) {
    if (arb != nullptr) arb->arb_stat = FI_NOT_ACTIVE;
    return 0;
  }
  LFB* lfb = s->strm_lfb;
  fms_fn* t = s->strm_fms;
  int ok = 1;
  if (s->strm_pos != 0 && t->close != nullptr) ok = t->close(arb, s);
  free_open(lfb, arb->arb_sarb->sarb_marb);
  return ok;
}

// ---------------------------------------------------------------------------
// Commit and lock lists

int fm_transact(void*, int type) {
  switch (type) {
    case 0: {
      int r = fms_commit(1);
      if (r) r = fms_commit(2);
      return r;
    }
    case 1:
      return fms_commit(2);
    case 2:
      fms_commit(1);
      return fms_commit(3);
    default:
      os_fault("FMFI.C", __LINE__, "fm_commit - invalid commit type");
      return 0;
  }
}

int fm_commit(int op, uint8_t mode, intptr_t arg) {
  int r = fms_transact(op, 2, mode, arg);
  if (mode != commit_mode) {
    fms_transact(5, 0, mode, 0);
    commit_mode = mode;
  }
  return r;
}

int fm_get_locks(ARB* lock_list) { return fms_get_locks(lock_list); }

void fmfi_reset_for_tests() {
  commit_mode = ' ';
  fm_fad = FAD{};
}
