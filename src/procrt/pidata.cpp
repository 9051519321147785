// A process's data areas and the look-ups into them: pi_shr_data places
// every area the module's data-layout array names, pi_free_data gives them
// back, pi_find_addr and pi_find_rec find an area by its code, and
// pi_upd_stat refreshes the session's status words from the process chain.
//
// Invariants: the area table (PCB::ira_slots) holds 2 x (n + 1) slots for a
// module of n data layouts, slot k the base address of data layout k; an
// area is allocated once, from the PCB's process pool, zeroed, and lives
// until its owner's pi_free_data; an entry with an offset never allocates,
// it lies inside the area placed before it. Which process owns the areas
// of each share category is decided by procrt/pishr.h.
#include "formats/formats.h"
#include "procrt/internal/pidata.h"

#include <cstddef>
#include <utility>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/pcem.h"
#include "filemgr/layouts.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "foundation/memory.h"
#include "session/la.h"
#include "procrt/internal/picns.h"
#include "procrt/pigen.h"
#include "dictionary/dictionary.h"
#include "procrt/internal/plem.h"
#include "procrt/internal/pishr.h"
#include "procrt/internal/pisusp.h"
#include "procrt/internal/piexec.h"
#include "procrt/internal/plcache.h"
#include "procrt/procrt.h"

namespace {

// How each process type redraws its status line (pi_on_upd_stat).
constexpr uint8_t kTypeCount = 19;
void (*g_upd_stat[kTypeCount])(PCB*) = {};

}  // namespace

namespace {
constexpr const char* kPiSubPool = " PISUBP    ";
uint32_t g_sub_pool_cnt = 0;

void sub_pool_name(char* name, uint32_t no) {
  std::memcpy(name, kPiSubPool, kMmNameLen);
  put_le32(reinterpret_cast<uint8_t*>(name) + 7, no);
}

const uint8_t* module_em(const PCB* pcb) { return pcb->module != nullptr ? pcb->module->em : nullptr; }

// The data-layout entries of a module header: n entries, then a zero one.
struct Layouts {
  const uint8_t* dla = nullptr;
  uint32_t n = 0;
  const uint8_t* at(uint32_t i) const { return dla + size_t(i) * kDlfSize; }
};
Layouts layouts(const uint8_t* em) {
  Layouts l;
  if (em == nullptr) return l;
  l.dla = pc_dla(em);
  l.n = l.dla != nullptr ? get_le32(em + EM_DLF_CNT) : 0;
  return l;
}

uint32_t pool_scope(const PCB* pcb) { return pcb->pool != nullptr ? pcb->pool->scope : com->com_gbl_scope; }

// A new file area of P (placed in `owner`'s storage record): its compiled
// file record, and the open it asks for. An ordinary file opens in P's
// pool scope. A work file is created in the scope of the owner of the
// file's own category and opens in its ancestor's or P's scope, at least
// that one; when that owner is a submitted process that would share the
// category, the work file of the process that submitted it is copied.
void init_file_area(PCB* pcb, PCB* owner, const uint8_t* em, const uint8_t* dlf, const PiAdb& a) {
  std::memset(a.data, 0, kPiFileAreaAlloc);
  PiFileArea* fa = pi_file_area(a.data);
  fa->cfi = get_cfi(em, dlf);
  fa->open_scope = fa->owner_scope = pool_scope(pcb);
  bool work = (get_le32(fa->cfi + CFI_FDB + fdbfmt::kOpt) & FI_OPT_TMP) != 0;
  fa->open_kind = work ? kPiOpenWork : kPiOpenFile;
  if (!work) return;
  uint32_t fcat = get_le32(fa->cfi + CFI_REC_AREA) / kAreaCodeDiv;
  PCB* fowner = fcat < uint32_t(kShrCats) && pcb->cat_owner[fcat] != nullptr ? pcb->cat_owner[fcat] : owner;
  fa->owner_scope = pool_scope(fowner);
  uint32_t open = a.anc != nullptr ? pi_file_area(a.anc)->open_scope : pool_scope(pcb);
  fa->open_scope = open < fa->owner_scope ? fa->owner_scope : open;
  PCB* submitter = pi_invoker(fowner);
  uint8_t kind = fowner->invoc[INVOC_KIND];
  if (fowner->invoc[INVOC_SUBMIT] != 0 && submitter != nullptr && kind <= INVOC_TYPE_DET && fcat < uint32_t(kShrCats) &&
      !pi_saa_new(kind, pi_shr_class(fowner), uint8_t(fcat))) {
    PCB* from = submitter->cat_owner[fcat] != nullptr ? submitter->cat_owner[fcat] : submitter;
    copy_fi(submitter, fa, pool_scope(from));
  }
}

// The invocation's name for labels: "%3.3s %30.30s".
std::string proc_label(const PCB* pcb) {
  return std::string(reinterpret_cast<const char*>(pcb->invoc + INVOC_AP), 3) + " " +
         std::string(reinterpret_cast<const char*>(pcb->invoc + INVOC_NAME), 30);
}

}  // namespace

void pi_fatal(int line, const char* text, std::source_location at) {
  os_fault(ut_file_name(at.file_name()), line, "%s", text);
  scope_jump(INVOC_FATAL);
}

uint8_t* pi_pdf(const PCB* pcb, uint32_t area) {
  if (pcb == nullptr || pcb->ira_slots == nullptr || area == 0 || area > pcb->ira_slot_count) return nullptr;
  return pcb->ira_slots[area];
}

const uint8_t* get_cfi(const uint8_t* em, const uint8_t* dlf) {
  if (dlf[DLF_KIND] != 1) pi_fatal(__LINE__, "get_cfi() - bad dlf type");
  const char* ap = reinterpret_cast<const char*>(dlf + DLF_AP);
  uint32_t code = uint32_t(dlf[DLF_TYPE]) * kAreaCodeDiv + get_le32(dlf + DLF_ANO);
  const uint8_t* cfi = pi_get_cfi_hdl(em, ap, code);
  if (cfi == nullptr) pi_fatal(__LINE__, "init_area() - Cannot read cfi_rec");
  return cfi;
}

void init_area(uint8_t* area, PCB* pcb, const uint8_t* dlf) {
  const uint8_t* em = module_em(pcb);
  uint32_t len = get_le32(dlf + DLF_LEN);
  const char* ap = reinterpret_cast<const char*>(dlf + DLF_AP);
  uint32_t code = uint32_t(dlf[DLF_TYPE]) * kAreaCodeDiv + get_le32(dlf + DLF_ANO);
  switch (dlf[DLF_OWNER]) {
    case kPiInitFileDefault: {
      const uint8_t* cfi = pi_get_cfi_rec(em, ap, code);
      if (cfi == nullptr) pi_fatal(__LINE__, "init_area() - Cannot read cfi_rec");
      uint32_t rlen = get_le16(cfi + CFI_FDB + fdbfmt::kRlen);
      const uint8_t* dflt = pl_cache_rloc(pcb, get_le16(cfi + CFI_NO), 1);
      std::memset(area, 0, len);
      if (dflt != nullptr) std::memcpy(area, dflt, len < rlen ? len : rlen);
      return;
    }
    case kPiInitConstant: {
      const uint8_t* cfld = pi_get_cfld_area(em, ap, code);
      if (cfld == nullptr) pi_fatal(__LINE__, "init_area() - Cannot read cfld_rec");
      uint32_t occ = get_le16(cfld + CFLD_OCC);
      if (occ == 0) occ = 1;
      uint32_t elem = len / occ;
      uint32_t ref = get_le16(cfld + CFLD_INIT);
      constexpr uint32_t kBlankRef = kCnstComBase + offsetof(ComArea, com_blanks);
      if (ref == kBlankRef && elem > sizeof com->com_blanks - 1) {
        std::memset(area, ' ', len);
        return;
      }
      const uint8_t* value = nullptr;
      if (ref >= kCnstComBase) {
        if (ref - kCnstComBase + elem <= sizeof(ComArea)) value = com_bytes() + (ref - kCnstComBase);
      } else {
        value = MADDR(emrec_arb(em, em_handle_off(EMS_CNST)), ref);
      }
      if (value == nullptr) pi_fatal(__LINE__, "init_area() - Cannot read cfld_rec");
      for (uint32_t i = 0; i < occ; ++i) std::memcpy(area + size_t(i) * elem, value, elem);
      std::memset(area + size_t(occ) * elem, 0, len - occ * elem);
      return;
    }
    default:
      std::memset(area, 0, len);
  }
}

void pi_load_group(const PCB* pcb, uint8_t* cnv) {
  if (!cv_group_pending(cnv)) return;
  const char ap[4] = {char(cnv[cnv_off::alp_tok_ap]), char(cnv[cnv_off::alp_tok_ap + 1]),
                      char(cnv[cnv_off::alp_tok_ap + 2]), '\0'};
  cv_load_group(cnv, pi_get_ver(pcb, ap));
}

namespace {
// A zeroed table of n entries from the process pool, labelled.
template <class T>
T* pcb_table(PCB* pcb, size_t n, const char* label) {
  auto* t = static_cast<T*>(mm_alloc(pcb->pool, n * sizeof(T)));
  std::memset(static_cast<void*>(t), 0, n * sizeof(T));
  if (label != nullptr) mm_label(t, label, proc_label(pcb).c_str());
  return t;
}

// The records of one of the module's sub-files, in record-id order.
std::vector<PlRec> em_records(const uint8_t* em, EmSub sub) { return pl_sub_records(emrec_arb(em, em_handle_off(sub))); }

// The process's copy of a compiled item whose coded values name their
// token list as one to be loaded: the list loaded for the version the
// process sees of the list's application, into the copy alone.
uint8_t* own_coded_item(PCB* pcb, const PlRec& r) {
  auto* copy = static_cast<uint8_t*>(mm_alloc(pcb->pool, r.len));
  std::memcpy(copy, r.p, r.len);
  pi_load_group(pcb, copy + CITM_CNV);
  return copy;
}

// Frees a table and clears its slot.
template <class T>
void free_table(T*& t) {
  if (t != nullptr) mm_free(t);
  t = nullptr;
}
}  // namespace

void init_pcb(PCB* pcb) {
  const uint8_t* em = module_em(pcb);
  // The message lists: the first is the process's current one.
  uint32_t scope = pcb->pool != nullptr ? pcb->pool->scope : com->com_gbl_scope;
  for (int i = 0; i < 5; ++i) {
    if (pcb->msg_files[i] != 0) continue;
    pcb->msg_files[i] = la_create_fi(kPiMsgText, scope);
    if (pcb->msg_files[i] == 0) pi_fatal(__LINE__, i == 0 ? "no err file" : "no prev err file");
  }
  if (pcb->msg_list == 0) pcb->msg_list = pcb->msg_files[0];
  uint32_t n = get_le32(em + EM_DLF_CNT);
  size_t bytes = 2 * size_t(n + 1) * sizeof(uint8_t*);
  pcb->ira_slots = static_cast<uint8_t**>(mm_alloc(pcb->pool, bytes));
  std::memset(pcb->ira_slots, 0, bytes);
  mm_label(pcb->ira_slots, "invoc IRA for %s", proc_label(pcb).c_str());
  pcb->ira_slot_count = n;
  // The frames, by sequence; an INPUT or TBLSRC process's scrolling frame
  // gets the scroll control block.
  pcb->frm_cnt = get_le16(em + EM_FRM_CNT);
  pcb->frm_tbl = pcb_table<PiFrmEnt>(pcb, size_t(pcb->frm_cnt) + 1, "ifrm array for %s");
  uint8_t type = pcb->invoc[INVOC_TYPE];
  for (const PlRec& r : em_records(em, EMS_CFRM)) {
    uint32_t seq = get_le32(r.p + CFRM_SEQ);
    if (seq == 0 || seq > pcb->frm_cnt) continue;
    PiFrmEnt* e = &pcb->frm_tbl[seq];
    e->frm = r.p;
    if (r.p[CFRM_SIZING] == 0 || (type != PT_INPUT && type != PT_TBLSRC)) continue;
    if (pcb->scroll != nullptr) pi_fatal(__LINE__, "pcb_iscroll already set");
    auto* sc = pcb_table<PiScroll>(pcb, 1, nullptr);
    sc->frm = e;
    pcb->scroll = sc;
  }
  uint16_t imgs = get_le16(em + EM_IMG_CNT);  // the image count plus one
  pcb->img_cnt = imgs != 0 ? uint16_t(imgs - 1) : 0;
  pcb->img_tbl = pcb_table<PiImgEnt>(pcb, size_t(pcb->img_cnt) + 1, "iimg array for %s");
  for (const PlRec& r : em_records(em, EMS_CIMG)) {
    uint32_t seq = get_le32(r.p + CIMG_SEQ);
    if (seq != 0 && seq <= pcb->img_cnt) pcb->img_tbl[seq].cimg = r.p;
  }
  pcb->itm_cnt = get_le16(em + EM_ITM_CNT);
  pcb->itm_tbl = pcb_table<PiItmEnt>(pcb, size_t(pcb->itm_cnt) + 1, nullptr);
  uint32_t i = 0;
  for (const PlRec& r : em_records(em, EMS_CITM)) {
    if (++i > pcb->itm_cnt) break;
    PiItmEnt& e = pcb->itm_tbl[i];
    e.itm = r.p;
    e.attr = r.p[CITM_ATTR];
    if (r.len >= kCitmSize && cv_group_pending(r.p + CITM_CNV)) e.itm = e.own_itm = own_coded_item(pcb, r);
  }
  pcb->chld_cnt = get_le16(em + EM_CHLD_CNT);
  pcb->chld_tbl = pcb_table<PiChldEnt>(pcb, size_t(pcb->chld_cnt) + 2, "ichld array for %s");
  for (const PlRec& r : em_records(em, EMS_CCHLD)) {
    uint32_t seq = get_le32(r.p + CCHLD_SEQ);
    if (seq != 0 && seq <= pcb->chld_cnt) pcb->chld_tbl[seq].chld = r.p;
  }
}

uint32_t pi_shr_data(PCB* pcb, uint32_t family_scope, uint32_t level) {
  const uint8_t* em = module_em(pcb);
  if (em == nullptr) return 1;  // a module of the stand-in loader has no data layouts
  if (pcb->pool == nullptr) pcb->pool = mm_create_pool(kPiPool, family_scope, 0);
  pi_open_data_pool(pcb, level);
  // A background session's first process goes on from its SESSION file.
  if (const char* session = os_session_name(); session[0] != ' ' && session[0] != '\0') pi_resume(pcb, session);
  // A submission takes its invoker's pending queries along.
  if (PCB* inv = pi_invoker(pcb); pcb->invoc[INVOC_SUBMIT] != 0 && inv != nullptr)
    pi_queries().copy_pend(pcb->pool->scope, qp_scope(inv));
  if (pcb->ira_slots == nullptr) init_pcb(pcb);
  target_pcbs(pcb);
  Layouts l = layouts(em);
  int kind = pi_shr_kind(pcb);
  uint8_t rcv = pi_saa_rcv(pi_shr_class(pcb));
  uint32_t allocated = 0;
  uint8_t* previous = nullptr;
  PiSaa* rec = nullptr;
  for (uint32_t i = 0; i < l.n; ++i) {
    const uint8_t* e = l.at(i);
    uint32_t no = get_le32(e + DLF_NO);
    if (no == 0 || no > pcb->ira_slot_count) pi_fatal(__LINE__, "pi_shr_data() - bad data layout number");
    uint32_t off = get_le32(e + DLF_OFF);
    // A position (5) or loop-control (6) area is made from nothing: its
    // offset names the statement it serves and it is an area of its own.
    const bool own = e[DLF_KIND] == 5 || e[DLF_KIND] == 6;
    if (off != 0 && !own) {
      // Inside the area placed before it: moves with that area.
      pcb->ira_slots[no] = previous != nullptr ? previous + off : nullptr;
      continue;
    }
    uint32_t len = get_le32(e + DLF_LEN);
    if (e[DLF_KIND] >= 2) {  // private to the process
      if (pcb->ira_slots[no] == nullptr) {
        auto* area = static_cast<uint8_t*>(mm_alloc(pcb->pool, len == 0 ? 1 : len));
        init_area(area, pcb, e);
        allocated += len;
        pcb->ira_slots[no] = area;
      }
      previous = pcb->ira_slots[no];
      continue;
    }
    uint8_t cat = e[DLF_TYPE];
    const char* ap = reinterpret_cast<const char*>(e + DLF_AP);
    if (cat >= kShrCats) pi_fatal(__LINE__, "pi_shr_data() - bad share category");
    PCB* owner = pcb->cat_owner[cat];
    if (rec == nullptr || rec->owner != owner || l.at(i - 1)[DLF_TYPE] != cat || std::memcmp(rec->ap, ap, 3) != 0)
      rec = pi_get_saa(em, ap, owner, cat);
    uint32_t index = get_le32(e + DLF_ANO);
    if (index == 0 || index > rec->last()) pi_fatal(__LINE__, "pi_shr_data() - bad area index");
    bool need_new = kind < 0 || pi_saa_new(uint8_t(kind), pi_shr_class(pcb), cat);
    PiAdb& a = rec->e[index];
    bool fresh = false;
    if (a.data != nullptr && a.received == kAdbKeep && a.len < len) {
      // A resumed area shorter than this layout's: grown, its kept bytes
      // first, the layout's initial values after them.
      MmPool* pool = owner->pool != nullptr ? owner->pool : pcb->pool;
      auto* grown = static_cast<uint8_t*>(mm_alloc(pool, len));
      init_area(grown, pcb, e);
      std::memcpy(grown, a.data, a.len);
      mm_free(a.data);
      a.data = grown;
      a.len = uint16_t(len);
      allocated += len;
    }
    if (a.data == nullptr) {
      size_t size = e[DLF_KIND] == 1 && len < kPiFileAreaAlloc ? kPiFileAreaAlloc : len;
      MmPool* pool = owner->pool != nullptr ? owner->pool : pcb->pool;
      a.data = static_cast<uint8_t*>(mm_alloc(pool, size == 0 ? 1 : size));
      mm_label(a.data, "AREA: %3.3s:%d.%d", ap, int(cat), int(index));
      a.kind = e[DLF_KIND];
      a.share = e[DLF_NSHR];
      a.state = uint8_t(e[DLF_SHR] | (a.state & kAdbTaken));  // an ancestor taken over stays ours to free
      a.len = uint16_t(size);
      rec->flags |= a.share;
      allocated += uint32_t(size);
      fresh = true;
      if (a.kind == 1) init_file_area(pcb, owner, em, e, a);
    }
    if (fresh || need_new) {
      if (a.kind == 1) {
        PiFileArea* fa = pi_file_area(a.data);
        fa->pos[0] = fa->pos[1] = 0;
        fa->cfi = get_cfi(em, e);
      } else if (a.received == kAdbKeep) {
        // a resumed process's contents
      } else if (a.received == kAdbFromAnc && (a.share & rcv) != 0 && a.anc != nullptr) {
        std::memcpy(a.data, a.anc, a.len);
      } else {
        init_area(a.data, pcb, e);
      }
    }
    pcb->ira_slots[no] = a.data;
    previous = a.data;
  }
  init_pdf(pcb);
  os_set_session_name("");
  if (pcb->pdf7 == nullptr) pcb->pdf7 = pi_pdf_rec(pcb, 7, kPdf7Size);
  pi_shr_profile(pcb);
  bld_pcf_scb(pcb, level);
  if (get_le32(em + EM_PCF_DLN) != 0) allocated += get_le16(em + EM_PCF_RLEN);
  return allocated;
}

MmPool* pi_data_pool(PCB* pcb) {
  if (pcb->data_pool == nullptr) return nullptr;
  char name[kMmNameLen];
  sub_pool_name(name, pcb->data_pool_no);
  if (mm_find_pool(name, pcb->data_pool_scope) == pcb->data_pool) return pcb->data_pool;
  // Released with its scope, and the constraint blocks with it.
  pcb->data_pool = nullptr;
  pcb->cnst_chain = nullptr;
  return nullptr;
}

MmPool* pi_open_data_pool(PCB* pcb, uint32_t level) {
  if (MmPool* live = pi_data_pool(pcb)) return live;
  char name[kMmNameLen];
  pcb->data_pool_no = ++g_sub_pool_cnt;
  pcb->data_pool_scope = uint16_t(level);
  sub_pool_name(name, pcb->data_pool_no);
  pcb->data_pool = mm_create_pool(name, level, 0);
  return pcb->data_pool;
}

void pi_drop_data_pool(PCB* pcb) {
  pi_free_cns(pcb);
  if (MmPool* live = pi_data_pool(pcb)) mm_destroy_pool(live);
  pcb->data_pool = nullptr;
}

void pi_free_data(PCB* pcb, int own) {
  pl_unref(pcb);
  pl_unref_module(pcb->menu_module);
  if (pcb->pcf_strm != nullptr && own) fm_detach(pcb->pcf_strm);  // before the PCF's handle closes
  if (own) pcb->pcf_strm = nullptr;
  for (uint8_t cat = 0; cat < kShrCats; ++cat) pi_saa_drop(pcb, cat, own);
  // The message lists end with the PCB whatever the flag: no scope frees them.
  for (uint32_t& list : pcb->msg_files) {
    if (list == 0) continue;
    if (pcb->msg_list == list) pcb->msg_list = 0;
    la_free_fi(list);
    list = 0;
  }
  if (!own) return;
  // The summary table (its buckets come from the process's pool).
  pi_free_sums(pcb);
  if (pcb->ira_slots == nullptr) return;
  Layouts l = layouts(module_em(pcb));
  for (uint32_t i = 0; i < l.n; ++i) {  // the private areas
    const uint8_t* e = l.at(i);
    uint32_t no = get_le32(e + DLF_NO);
    if (no == 0 || no > pcb->ira_slot_count || get_le32(e + DLF_OFF) != 0 || e[DLF_KIND] < 2) continue;
    if (pcb->ira_slots[no] != nullptr) mm_free(pcb->ira_slots[no]);
    pcb->ira_slots[no] = nullptr;
  }
  mm_free(pcb->ira_slots);
  pcb->ira_slots = nullptr;
  pcb->ira_slot_count = 0;
  pi_free_generated(pcb);
  free_table(pcb->frm_tbl);
  free_table(pcb->img_tbl);
  if (pcb->itm_tbl != nullptr)
    for (uint32_t i = 1; i <= pcb->itm_cnt; ++i)
      if (pcb->itm_tbl[i].own_itm != nullptr) mm_free(pcb->itm_tbl[i].own_itm);
  free_table(pcb->itm_tbl);
  free_table(pcb->chld_tbl);
  pcb->frm_cnt = pcb->img_cnt = pcb->itm_cnt = pcb->chld_cnt = 0;
  if (pcb->scroll != nullptr) mm_free(pcb->scroll);
  pcb->scroll = nullptr;
  if (pcb->dlu_tbl != nullptr) mm_free(pcb->dlu_tbl);
  pcb->dlu_tbl = nullptr;
  pcb->dlu_cnt = 0;
  if (pcb->family_head) {
    pi_drop_data_pool(pcb);
  } else {
    pi_free_cns(pcb);
  }
  pcb->pdf7 = nullptr;
  pcb->pcf_fa = nullptr;
  for (uint8_t cat = 0; cat < kShrCats; ++cat) pcb->cat_owner[cat] = pcb->came_from[cat] = nullptr;
}

namespace {
// The number of the module's first data-layout entry of application `ap`,
// area code `code` and kind that lies in no other area, into *no; false
// when there is none.
bool find_layout(const PCB* pcb, const char* ap, uint32_t code, uint8_t kind, uint32_t* no) {
  Layouts l = layouts(module_em(pcb));
  uint8_t type = uint8_t(code / kAreaCodeDiv);
  uint32_t index = code % kAreaCodeDiv;
  for (uint32_t i = 0; i < l.n; ++i) {
    const uint8_t* e = l.at(i);
    if (e[DLF_TYPE] != type || get_le32(e + DLF_ANO) != index || e[DLF_KIND] != kind || get_le32(e + DLF_OFF) != 0 ||
        std::memcmp(e + DLF_AP, ap, 3) != 0)
      continue;
    *no = get_le32(e + DLF_NO);
    return true;
  }
  return false;
}
}  // namespace

uint8_t* pi_find_addr(PCB* pcb, const char* ap, uint32_t code, uint8_t kind, uint32_t offset, uint32_t* area_no) {
  uint32_t no = 0;
  if (!find_layout(pcb, ap, code, kind, &no)) return nullptr;
  uint8_t* base = pi_pdf(pcb, no);
  if (base == nullptr) return nullptr;
  if (area_no != nullptr) *area_no = no;
  return base + offset;
}

uint8_t* pi_itm_value(PCB* pcb, uint16_t k) {
  if (pcb->itm_tbl == nullptr || k == 0 || k > pcb->itm_cnt) return nullptr;
  PiItmEnt& e = pcb->itm_tbl[k];
  const uint8_t* citm = e.itm;
  if (citm == nullptr) return nullptr;
  if (e.value_found == 0) {
    uint32_t no = 0;
    const char* ap = reinterpret_cast<const char*>(citm + CITM_FLD_AP);
    const bool found = find_layout(pcb, ap, get_le32(citm + CITM_AREA), 0, &no);
    e.value_found = found ? 1 : 2;
    e.value_area = no;
  }
  if (e.value_found != 1) return nullptr;
  uint8_t* base = pi_pdf(pcb, e.value_area);
  return base != nullptr ? base + get_le32(citm + CITM_FLD_OFF) : nullptr;
}

uint8_t* pi_find_rec(PCB* pcb, const char* ap, const char* name) {
  const uint8_t* em = module_em(pcb);
  if (em == nullptr) return nullptr;
  uint8_t key[11];
  std::memcpy(key, ap, 3);
  std::memcpy(key + 3, name, 8);
  const uint8_t* cfi = pi_get_cfi(em, key);
  if (cfi == nullptr) return nullptr;  // the process names no such file
  return pi_find_addr(pcb, ap, get_le32(cfi + CFI_REC_AREA), 0, 0, nullptr);
}

void pi_upd_stat_words(PCB* pcb, bool with_db) {
  PCB* p = pcb;
  while (p != nullptr && std::memcmp(p->invoc + INVOC_AP, "0LA", 3) == 0) p = pi_invoker(p);
  uint8_t db[3], ap[3], ver[2];
  std::memset(db, ' ', 3);
  std::memset(ap, ' ', 3);
  std::memset(ver, ' ', 2);
  auto take = [&](const uint8_t* a, const uint8_t* v) {
    if (a != nullptr) std::memcpy(ap, a, 3);
    if (v != nullptr) std::memcpy(ver, v, 2);
  };
  if (p != nullptr) {
    const uint8_t* id = p->invoc;
    if (std::memcmp(id + INVOC_AP, "0AD", 3) == 0) {
      if (const uint8_t* r9 = pi_pdf_rec(p, 9, kPdf9CurVer + 2)) take(r9 + kPdf9CurAp, r9 + kPdf9CurVer);
    } else if (std::memcmp(id + INVOC_AP, "0SA", 3) == 0 || std::memcmp(id + INVOC_AP, "0DB", 3) == 0) {
      const uint8_t* r11 = pi_pdf_rec(p, 11, kPdf11Ver + 2);
      if (r11 != nullptr)
        take(r11 + kPdf11Ap, r11 + kPdf11Ver);
      else
        take(id + INVOC_AP, id + INVOC_VER);
    } else {
      if (const uint8_t* r5 = pi_pdf_rec(p, 5, kPdf5NextDb + 3)) std::memcpy(db, r5 + kPdf5NextDb, 3);
      take(id + INVOC_AP, id + INVOC_VER);
    }
  }
  if (with_db) std::memcpy(com->com_db, db, 3);
  std::memcpy(com->com_ap, ap, 3);
  std::memcpy(com->com_ver, ver, 2);
}

void pi_upd_stat(PCB* pcb) {
  pi_upd_stat_words(pcb, true);
  switch (pcb->invoc[INVOC_TYPE]) {
    case PT_MENU:
    case PT_INPUT:
    case PT_TBLSRC:
      if (g_upd_stat[pcb->invoc[INVOC_TYPE]] != nullptr) g_upd_stat[pcb->invoc[INVOC_TYPE]](pcb);
      break;
    case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10:
      break;
    default:
      pi_fatal(__LINE__, "invoc_proc() - bad proc. type");
  }
}

void pi_on_upd_stat(uint8_t type, void (*upd_stat)(PCB* pcb)) {
  if (type < kTypeCount) g_upd_stat[type] = upd_stat;
}

uint32_t qp_scope(const PCB* pcb) {
  // The process itself while its data are not shared yet; before its pool
  // exists, the level its pool will live at.
  const PCB* owner = pcb->cat_owner[kQpShrCat] != nullptr ? pcb->cat_owner[kQpShrCat] : pcb;
  return owner->pool != nullptr ? owner->pool->scope : com->com_proc_scope;
}

void pi_free_sums(PCB* pcb) {
  if (pcb->sum_tbl != nullptr) sum_tbl_free(pcb->sum_tbl, size_t(pcb->sum_own) + pcb->sum_inh + 1, pcb->sum_handle);
  pcb->sum_tbl = nullptr;
  pcb->sum_handle = 0;
  pcb->sum_own = pcb->sum_inh = 0;
}
