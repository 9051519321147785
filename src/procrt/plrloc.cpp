// Relocation of a loaded module (plrloc.h).
//
// Invariants: a module is relocated once; every address a relocated
// record field holds is a handle of the module's relocation table, ended
// with it (pl_rloc_table_free); the IRA table and the child tables come from
// the module's pool when it has one (a loaded module), else from a store
// of this file, and go with pl_rloc_free.
#include "procrt/internal/plrloc.h"

#include <algorithm>
#include <utility>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "formats/formats.h"
#include "filemgr/layouts.h"
#include "filemgr/fdbwire.h"
#include "filemgr/filemgr.h"
#include "procrt/internal/rtexec.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "foundation/memory.h"
#include "procrt/internal/pires.h"
#include "procrt/internal/plem.h"
#include "procrt/internal/pishr.h"
#include "procrt/internal/plres.h"
#include "procrt/procrt.h"

namespace {
constexpr const char* kModule = KIVO_MODULE;
constexpr int kChldEntry = 8;  // u32 widget handle, slot byte, 0, 2 bytes free

// What relocation allocated for modules without a pool of their own.
std::map<const PlModule*, std::vector<std::unique_ptr<uint8_t[]>>> g_store;

// The conversion layer's handles of the items' null values, by module;
// released with the module's relocation.
std::map<const PlModule*, std::vector<uint32_t>> g_null_handles;

// Kinds of an item's stored null-value reference (the conversion block's
// address-mode byte until relocation).
constexpr uint8_t kItmNullNone = 0;
constexpr uint8_t kItmNullFile = 1;  // u16 CFI number, u16 offset into its null values
constexpr uint8_t kItmNullCnst = 2;  // constant reference

// An item's null value: its reference in the conversion block becomes the
// conversion layer's handle of the value (0 for none), and the block reads
// its value through its own address again. False, with the system error,
// for a kind that names no null value.
bool rloc_itm_null(PCB* pcb, uint8_t* citm) {
  uint8_t* cnv = citm + CITM_CNV;
  uint8_t* ref = cnv + cnv_off::null_addr;
  const uint8_t kind = cnv[cnv_off::addr_mode];
  if (kind != kItmNullNone && kind != kItmNullFile && kind != kItmNullCnst) {
    os_fault(kModule, __LINE__, "bad citm NULL type");
    return false;
  }
  uint8_t* value = nullptr;
  if (kind != kItmNullNone) {
    NULL_RLOC(pcb, ref, kind);
    value = pl_rloc_addr(pcb->module, ref);
  }
  uint32_t h = value != nullptr ? cv_addr_put(value) : 0;
  if (h != 0) g_null_handles[pcb->module].push_back(h);
  put_le32(ref, h);
  cnv[cnv_off::addr_mode] = kCnvViaAddr;
  return true;
}

uint8_t* alloc_zero(PlModule* m, size_t n) {
  MmPool* pool = m->em != nullptr ? pl_em_pool(m->em) : nullptr;
  uint8_t* p;
  if (pool != nullptr) {
    p = static_cast<uint8_t*>(mm_alloc(pool, n));
  } else {
    g_store[m].push_back(std::make_unique<uint8_t[]>(n));
    p = g_store[m].back().get();
  }
  std::memset(p, 0, n);
  return p;
}

// The prototype records pl_cache_rloc obtained, by module, CFI number and
// kind; each holds one use of its prototype until pl_rloc_free.
std::map<std::tuple<const PlModule*, uint16_t, int>, uint8_t*> g_protos;

ARB* arb_at(const uint8_t* em, int slot) { return fm_arb_handles.get(get_le32(em + slot)); }

// The records of a sub-file in record-id order, read without copy.
std::vector<uint8_t*> records(ARB* arb) {
  std::vector<uint8_t*> out;
  for (const PlRec& r : pl_sub_records(arb)) out.push_back(r.p);
  return out;
}

// A widget reference (u16 at ref_off) becomes the handle of its address
// (u32 at addr_off); the handle.
uint32_t rloc_wdgt_field(PlModule* m, uint8_t* rec, int ref_off, int addr_off) {
  uint8_t* w = rloc_cwdgt(m->em, get_le16(rec + ref_off));
  uint32_t hd = w != nullptr ? pl_rloc_table(m)->put(w) : 0;
  if (addr_off >= 0) put_le32(rec + addr_off, hd);
  return hd;
}

// The child table of an image: c entries from the image's children in
// the order of the CCHLD file's key 2 (image, slot); 1, or 0 after the
// system error when the image has fewer children than its count.
int rloc_chld_table(PlModule* m, uint8_t* img, const std::vector<uint8_t*>& chld_by_key) {
  uint8_t c = img[CIMG_CHLD_CNT];
  if (c == 0) return 1;
  uint8_t* tbl = alloc_zero(m, size_t(c) * kChldEntry + kChldEntry);
  uint32_t seq = get_le32(img + CIMG_SEQ);
  auto it = std::lower_bound(chld_by_key.begin(), chld_by_key.end(), seq,
                             [](const uint8_t* r, uint32_t s) { return get_le32(r + CCHLD_IMG_SEQ) < s; });
  for (int i = 0; i < c; ++i, ++it) {
    if (it == chld_by_key.end()) {
      os_fault(kModule, __LINE__, "pl_rloc - too few cchld records(1)");
      return 0;
    }
    if (get_le32(*it + CCHLD_IMG_SEQ) != seq) {
      os_fault(kModule, __LINE__, "pl_rloc - too few cchld records(2)");
      return 0;
    }
    uint8_t* e = tbl + size_t(i) * kChldEntry;
    put_le32(e, rloc_wdgt_field(m, *it, CCHLD_WDGT, -1));
    e[4] = (*it)[CCHLD_SLOT];
    e[5] = 0;
  }
  put_le32(img + CIMG_CHLD_TBL, pl_rloc_table(m)->put(tbl));
  return 1;
}

// The three handles an image keeps on its own items, characteristics and
// widgets: each sub-file restricted to the records whose key 0 begins
// with the image's sequence (u32, for widgets u16).
struct Attached {
  EmSub sub;
  int key_len;
  const char* fail;
};
const Attached kAttached[] = {
    {EMS_CITM, 4, "pl_rloc() - attach to citm_arb failed"},
    {EMS_CCHR, 4, "pl_rloc() - attach to cchr_arb failed"},
    {EMS_WDGT, 2, "pl_rloc() - attach to cwdgt_arb failed"},
};
constexpr int kAttachedCount = int(sizeof kAttached / sizeof kAttached[0]);

// Attaches the image's handles at the session level (a sub-file the
// module has no record of leaves its handle 0). 1, or 0 after the system
// error.
int rloc_attach(PlModule* m, uint8_t* img) {
  for (int i = 0; i < kAttachedCount; ++i) {
    const Attached& a = kAttached[i];
    ARB* arb = arb_at(m->em, em_handle_off(a.sub));
    if (arb == nullptr) continue;
    uint8_t lo[4];
    if (a.key_len == 4)
      put_le32(lo, get_le32(img + CIMG_SEQ));
    else
      put_le16(lo, uint16_t(get_le32(img + CIMG_SEQ)));
    SCB scb{};
    scb.scb_type = 2;
    scb.scb_key_no = 0;
    scb.scb_flg = 0x08;  // the lower value is the upper bound too
    scb.scb_lo = lo;
    scb.scb_lo_pos = lo + a.key_len - 1;
    FAD fad{&scb, nullptr};
    ARB* own = FM_ATTACH(arb, &fad, com->com_gbl_scope);
    if (own == nullptr) {
      os_fault(kModule, __LINE__, "%s", a.fail);
      return 0;
    }
    put_le32(img + CIMG_ATTACHED + 4 * i, fm_arb_handles.put(own));
  }
  return 1;
}

// Ends the images' attached handles.
void free_attached(PlModule* m) {
  if (m->em == nullptr) return;
  uint32_t hd = get_le32(m->em + em_handle_off(EMS_CIMG));
  if (!fm_arb_handles.valid(hd)) return;
  for (uint8_t* img : records(fm_arb_handles.get(hd)))
    for (int i = 0; i < kAttachedCount; ++i) {
      uint32_t h = get_le32(img + CIMG_ATTACHED + 4 * i);
      if (h == 0) continue;
      if (fm_arb_handles.valid(h)) {
        fm_detach(fm_arb_handles.get(h));
        fm_arb_handles.release(h);
      }
      put_le32(img + CIMG_ATTACHED + 4 * i, 0);
    }
}

// Record `id` of a sub-file, read without copy, when it holds at least
// `need` bytes; else null.
uint8_t* rec_of(ARB* arb, uint32_t id, size_t need) {
  if (arb == nullptr) return nullptr;
  uint8_t key = arb->arb_key_no;
  arb->arb_key_no = 0xFF;
  uint8_t* rec = MADDR(arb, id);
  size_t len = arb->arb_cur_len != 0 ? arb->arb_cur_len : fm_get_rec_len(arb);
  arb->arb_key_no = key;
  return rec != nullptr && len >= need ? rec : nullptr;
}

// A keyed file of the module: its descriptor's key slot takes the address
// of its KDB record, each KDB's segment slot the address of its first
// segment descriptor (consecutive runs in the SDB record the first KDB
// names). 1, or 0 after the system error.
int rloc_keys(PlModule* m, uint8_t* cfi) {
  uint8_t* fdb = cfi + CFI_FDB;
  uint8_t nkey = fdb[fdbfmt::kNkey];
  if (nkey == 0) return 1;
  uint8_t* kdbs = rec_of(arb_at(m->em, em_handle_off(EMS_KDB)), get_le32(fdb + fdbfmt::kKdb), size_t(nkey) * kEmKdbEntry);
  if (kdbs == nullptr) {
    os_fault(kModule, __LINE__, "bad kdb read");
    return 0;
  }
  size_t nseg = 0;
  for (int k = 0; k < nkey; ++k) nseg += kdbs[k * kEmKdbEntry + kdbfmt::kNseg];
  uint8_t* sdbs = rec_of(arb_at(m->em, em_handle_off(EMS_SDB)), get_le32(kdbs + kdbfmt::kSdb), nseg * kEmSdbEntry);
  if (sdbs == nullptr) {
    os_fault(kModule, __LINE__, "bad sdb read");
    return 0;
  }
  size_t seg = 0;
  for (int k = 0; k < nkey; ++k) {
    uint8_t* kdb = kdbs + k * kEmKdbEntry;
    put_le32(kdb + kdbfmt::kSdb, pl_rloc_table(m)->put(sdbs + seg * kEmSdbEntry));
    seg += kdb[kdbfmt::kNseg];
  }
  put_le32(fdb + fdbfmt::kKdb, pl_rloc_table(m)->put(kdbs));
  return 1;
}

}  // namespace

void pl_module_of(PlModule* m, uint8_t* em) {
  *m = PlModule{};
  m->em = em;
  for (int e = 0; e < kEmEvents; ++e) std::memcpy(m->ep_code[e], em + em_ep_off(e), kInstAddrSize);
  // An event point (1 on) has an entry when the compile gave it code.
  m->ep_entry[0] = 65535;
  for (int i = 1; i < 8; ++i) m->ep_entry[i] = get_le16(m->ep_code[i]) != kInstNoCode ? uint16_t(i) : 65535;
  m->inst_arb = arb_at(em, em_handle_off(EMS_INST));
  m->cnst_arb = arb_at(em, em_handle_off(EMS_CNST));
  std::memcpy(m->rpt_ap, em + EM_RPT_PROC, 3);
  std::memcpy(m->rpt_name, em + EM_RPT_PROC + 3, 30);
}

uint8_t* rloc_cwdgt(const uint8_t* em, uint16_t ref) {
  if (ref == kCnstNone16 || em == nullptr) return nullptr;
  for (uint8_t* w : records(arb_at(em, em_handle_off(EMS_WDGT))))
    if (get_le16(w + WDGT_NO) == ref) return w;
  return nullptr;
}

int pl_rloc(PCB* pcb) {
  PlModule* m = pcb != nullptr ? pcb->module : nullptr;
  uint8_t* em = m != nullptr ? m->em : nullptr;
  if (em == nullptr) {
    os_fault(kModule, __LINE__, "pl_rloc() - got a NULL em pointer");
    return 0;
  }
  // Header: the IRA table, one slot per data-layout entry.
  uint32_t n = get_le32(em + EM_DLF_CNT);
  m->ira_count = n;
  m->ira = n == 0 ? nullptr : reinterpret_cast<uint8_t**>(alloc_zero(m, size_t(n + 1) * sizeof(uint8_t*)));

  // Tokens: each list loaded for the version the loading process sees its
  // application under. The group id stays out of the module's record (0,
  // as in the file): the cached module serves every process that runs it,
  // and they may see other versions; each asks cv_load_token for its own.
  for (const uint8_t* tok : records(arb_at(em, em_handle_off(EMS_CTOK)))) {
    const char ap[4] = {char(tok[CTOK_AP]), char(tok[CTOK_AP + 1]), char(tok[CTOK_AP + 2]), '\0'};
    cv_load_token(ap, pi_get_ver(pcb, ap), tok[CTOK_FLAG], tok + CTOK_NAME);
  }

  for (uint8_t* itm : records(arb_at(em, em_handle_off(EMS_CITM)))) {
    rloc_wdgt_field(m, itm, CITM_WDGT, CITM_WDGT_ADDR);
    if (!rloc_itm_null(pcb, itm)) return 0;
  }
  // Frames: the frame text's constant, when the frame has one, and the widget.
  for (uint8_t* frm : records(arb_at(em, em_handle_off(EMS_CFRM)))) {
    if (get_le16(frm + CFRM_TEXT_LEN) != 0) CNST_RLOC(m, frm + CFRM_TEXT);
    rloc_wdgt_field(m, frm, CFRM_WDGT, CFRM_WDGT_ADDR);
  }

  // Children before images: the images' child tables take the children's
  // widget addresses.
  std::vector<uint8_t*> chld = records(arb_at(em, em_handle_off(EMS_CCHLD)));
  std::stable_sort(chld.begin(), chld.end(), [](const uint8_t* a, const uint8_t* b) {
    uint32_t ia = get_le32(a + CCHLD_IMG_SEQ), ib = get_le32(b + CCHLD_IMG_SEQ);
    return ia != ib ? ia < ib : a[CCHLD_SLOT] < b[CCHLD_SLOT];
  });
  for (uint8_t* img : records(arb_at(em, em_handle_off(EMS_CIMG)))) {
    if (!rloc_attach(m, img)) return 0;
    rloc_wdgt_field(m, img, CIMG_WDGT, CIMG_WDGT_ADDR);
    if (!rloc_chld_table(m, img, chld)) return 0;
  }

  // Widgets: a resource held in this module names the module's header,
  // by a handle a reference alone can be resolved with.
  for (uint8_t* w : records(arb_at(em, em_handle_off(EMS_WDGT))))
    for (int s = 0; s < kWdgtResSlots; ++s) {
      uint8_t* slot = w + WDGT_RES + s * kWdgtResSlotSize;
      if (slot[6] == 1) put_le32(slot, pi_module_res_handle(em));
    }

  // Files: their keys and segments.
  for (uint8_t* cfi : records(arb_at(em, em_handle_off(EMS_CFI))))
    if (!rloc_keys(m, cfi)) return 0;
  // Last, the widgets' resources into the session's cache.
  return cache_em_resources(em);
}

const uint8_t* pl_chld_table(const PlModule* m, const uint8_t* cimg) {
  uint32_t hd = get_le32(cimg + CIMG_CHLD_TBL);
  return hd != 0 && m->rloc != nullptr ? m->rloc->get(hd) : nullptr;
}

uint8_t* pl_cache_rloc(PCB* pcb, uint16_t cfi_key, int kind) { return pl_cache_proto(pcb, cfi_key, kind, nullptr); }

uint8_t* pl_cache_proto(PCB* pcb, uint16_t cfi_key, int kind, FDB* failed) {
  PlModule* m = pcb != nullptr ? pcb->module : nullptr;
  if (m == nullptr || m->em == nullptr) return nullptr;
  auto key = std::make_tuple(static_cast<const PlModule*>(m), cfi_key, kind);
  if (auto it = g_protos.find(key); it != g_protos.end()) return it->second;
  const uint8_t* cfi = nullptr;
  for (const uint8_t* r : records(arb_at(m->em, em_handle_off(EMS_CFI))))
    if (get_le16(r + CFI_NO) == cfi_key) {
      cfi = r;
      break;
    }
  if (cfi == nullptr) {
    os_fault(kModule, __LINE__, "Cannot read cfi_rec");
    return nullptr;
  }
  FDB f{};
  FdbWireRefs refs{};
  fdb_get(cfi + CFI_FDB, &f, &refs);
  f.fdb_kdb = nullptr;
  f.fdb_nkey = 0;
  f.fdb_arb = nullptr;
  f.fdb_owner = nullptr;
  uint8_t* proto = fm_cache(&f, kind == 1 ? uint8_t(PROTO_INITIAL) : uint8_t(kind));
  if (proto != nullptr)
    g_protos[key] = proto;
  else if (failed != nullptr)
    *failed = f;
  return proto;
}

void pl_rloc_free(PlModule* m) {
  if (m->em != nullptr) {
    uncache_em_resources(m->em);  // the references relocation took
    pi_module_res_release(m->em);
  }
  free_attached(m);
  if (auto it = g_null_handles.find(m); it != g_null_handles.end()) {
    for (uint32_t h : it->second) cv_addr_release(h);
    g_null_handles.erase(it);
  }
  for (auto it = g_protos.begin(); it != g_protos.end();) {
    if (std::get<0>(it->first) == m) {
      fm_uncache(it->second);
      it = g_protos.erase(it);
    } else {
      ++it;
    }
  }
  pl_rloc_table_free(m);
  g_store.erase(m);
  m->ira = nullptr;
  m->ira_count = 0;
}
