// The storage records of shared data areas and the decision, per share
// category, of who owns a process's areas.
//
// Invariants: a storage record is keyed by (owner, application, version)
// in the table of its category and owned by that PCB alone; entry i of a
// record is area index i of the application in that category (entry 0 is
// unused); a process's slot of a shared area points into its owner's
// record's data, never into a copy.
#include "procrt/internal/pishr.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "formats/formats.h"
#include "filemgr/filemgr.h"
#include "foundation/codes.h"
#include "foundation/coding.h"
#include "foundation/memory.h"
#include "foundation/system.h"
#include "procrt/internal/pidata.h"
#include "dictionary/dictionary.h"
#include "procrt/procrt.h"
#include "procrt/internal/pishr_state.h"

using namespace pishr_state;

namespace pishr_state {

// Categories (bit c) in which a process gets new areas, by invocation
// kind and sharing class; category 12 is always shared.
constexpr uint16_t bits(std::initializer_list<int> cats) {
  uint16_t m = 0;
  for (int c : cats) m = uint16_t(m | (1u << c));
  return m;
}
constexpr uint16_t kNonShr[3][3] = {
    {bits({0, 1, 2, 3, 5, 6, 7, 9, 10, 11}), bits({0, 1, 2, 5, 6, 9, 10}), bits({0, 1, 5, 9})},
    {bits({0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11}), bits({0, 1, 2, 3, 4, 5, 6, 9, 10}), bits({0, 1, 2, 3, 4, 5, 9})},
    {bits({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}), bits({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}),
     bits({0, 1, 2, 3, 4, 5, 6, 7, 8, 9})},
};
constexpr uint8_t kPass[3] = {0x70, 0x60, 0x40};
constexpr uint8_t kRcv[3] = {8, 12, 14};

std::map<SaaKey, std::unique_ptr<PiSaa>> g_saa[kShrCats];

SaaKey key_of(const PCB* owner, const char* ap, const char* ver) {
  return {owner, std::string(ap, 3) + std::string(ver, 2)};
}

// The KIVO_SAA_LOG trace, read once; opened as the real user, private.
UniqueFile g_log;
bool g_log_read = false;

void saa_log(int kind, uint8_t cat, const PiSaa* r) {
  if (!g_log_read) {
    g_log_read = true;
    if (const char* path = std::getenv("KIVO_SAA_LOG")) g_log.reset(ss_fopen_private_as_user(path, false));
  }
  if (!g_log) return;
  const uint8_t* inv = r->owner != nullptr ? r->owner->invoc : nullptr;
  static const char kBlank[] = "                              ";  // 30 blanks
  const char* oap = inv != nullptr ? reinterpret_cast<const char*>(inv + INVOC_AP) : kBlank;
  const char* onam = inv != nullptr ? reinterpret_cast<const char*>(inv + INVOC_NAME) : kBlank;
  std::fprintf(g_log.get(), "(%d)%d %3.3s %2.2s %3.3s %30.30s - cnt = %d\n", kind, int(cat), r->ap, r->ver, oap, onam,
               int(r->last()));
  std::fflush(g_log.get());
}

// The record of `owner` for (ap, ver) in `cat`, with at least `last` as
// last index: created (log kind `log_new`) or enlarged (`log_grow`).
PiSaa* saa_at_least(PCB* owner, uint8_t cat, const char* ap, const char* ver, uint32_t last, int log_new,
                    int log_grow) {
  auto& slot = g_saa[cat][key_of(owner, ap, ver)];
  if (slot == nullptr) {
    slot = std::make_unique<PiSaa>();
    slot->owner = owner;
    std::memcpy(slot->ap, ap, 3);
    std::memcpy(slot->ver, ver, 2);
    slot->flags = 0;
    slot->e.assign(size_t(last) + 1, PiAdb{});
    saa_log(log_new, cat, slot.get());
  } else if (slot->last() < last) {
    slot->e.resize(size_t(last) + 1, PiAdb{});  // old entries kept, new ones zero
    saa_log(log_grow, cat, slot.get());
  }
  return slot.get();
}

uint8_t kind_of(const PCB* p) { return p->invoc[INVOC_KIND] <= INVOC_TYPE_DET ? p->invoc[INVOC_KIND] : uint8_t(kShrSub); }

// P took over its invoker: a chain-mode process that started a new family
// whose invoker is a family head owning the category itself.
bool takes_over(const PCB* p, const PCB* inv, uint8_t cat) {
  return p->invoc[INVOC_CHAIN_MODE] == 2 && p->family_head != 0 && inv != nullptr && inv->family_head != 0 &&
         inv->cat_owner[cat] == inv;
}

// Frees one area of an entry (a file area's handle closed, its buffers freed).
void free_area(uint8_t* area, uint8_t kind) {
  if (area == nullptr) return;
  if (kind == 1) {
    PiFileArea* fa = pi_file_area(area);
    if (fa->arb != nullptr && !FM_CLOSE(fa->arb, 0)) pi_fatal(__LINE__, "pi_free_data() - bad close");
    fa->arb = nullptr;
    for (uint8_t*& b : fa->buf) {
      if (b != nullptr) mm_free(b);
      b = nullptr;
    }
  }
  mm_free(area);
}

}  // namespace

int pi_saa_new(uint8_t kind, uint8_t cls, uint8_t cat) {
  if (kind > kShrDet || cls > 2 || cat >= kShrCats) return 0;
  return (kNonShr[kind][cls] >> cat) & 1;
}

uint8_t pi_saa_pass(uint8_t kind) { return kind <= kShrDet ? kPass[kind] : 0; }

uint8_t pi_saa_rcv(uint8_t cls) { return cls <= 2 ? kRcv[cls] : 0; }

uint8_t pi_shr_class(const PCB* pcb) {
  return pcb->module != nullptr && pcb->module->shr_class <= 2 ? pcb->module->shr_class : 0;
}

int pi_shr_kind(const PCB* pcb) {
  if (pcb->invoc[INVOC_SUBMIT] != 0 || pi_invoker(pcb) == nullptr) return -1;
  return kind_of(pcb);
}

PiSaa* pi_get_saa(const uint8_t* em, const char* ap, PCB* owner, uint8_t cat) {
  const uint8_t* cap = pi_get_cap(em, ap);
  if (cap == nullptr) pi_fatal(__LINE__, "get_saa() - bad ap id");
  uint32_t count = get_le32(cap + CAP_HIGH + 4 * cat);
  return saa_at_least(owner, cat, ap, reinterpret_cast<const char*>(cap + CAP_VER), count, 2, 3);
}

PiSaa* pi_saa_make(PCB* owner, uint8_t cat, const char* ap, const char* ver, uint32_t last) {
  return saa_at_least(owner, cat, ap, ver, last, 2, 3);
}

std::vector<PiSaa*> pi_saas_of(const PCB* owner, uint8_t cat) {
  std::vector<PiSaa*> out;
  if (cat >= kShrCats) return out;
  for (auto it = g_saa[cat].lower_bound(SaaKey{owner, std::string()});
       it != g_saa[cat].end() && std::get<0>(it->first) == owner; ++it)
    out.push_back(it->second.get());
  return out;
}

void pi_saa_drop(PCB* owner, uint8_t cat, int free_areas) {
  auto& tbl = g_saa[cat];
  auto it = tbl.lower_bound(SaaKey{owner, std::string()});
  while (it != tbl.end() && std::get<0>(it->first) == owner) {
    if (free_areas) {
      for (PiAdb& a : it->second->e) {
        free_area(a.data, a.kind);
        if ((a.state & kAdbTaken) != 0) free_area(a.anc, a.kind);
        a.data = a.anc = nullptr;
      }
    }
    it = tbl.erase(it);
  }
}

void copy_saas(PCB* p, uint8_t cat) {
  for (PiSaa* own : pi_saas_of(p, cat)) {
    for (PiAdb& a : own->e) {
      a.anc = nullptr;
      if (a.received == kAdbFromAnc) a.received = 0;
    }
  }
  PCB* src = p->came_from[cat];
  if (src == nullptr || src == p) return;
  int kind = pi_shr_kind(p);
  uint8_t pass = pi_saa_pass(kind < 0 ? uint8_t(kShrSub) : uint8_t(kind));
  uint8_t rcv = pi_saa_rcv(pi_shr_class(p));
  bool take = takes_over(p, pi_invoker(p), cat) && src == pi_invoker(p);
  for (PiSaa* r : pi_saas_of(src, cat)) {
    if ((r->flags & pass) == 0) continue;
    PiSaa* q = saa_at_least(p, cat, r->ap, r->ver, r->last(), 1, 0);
    for (uint32_t i = 0; i <= r->last(); ++i) {
      PiAdb& re = r->e[i];
      PiAdb& qe = q->e[i];
      if ((re.share & pass) == 0) continue;
      if (re.data != nullptr) {
        qe.anc = re.data;
        if (take) {
          re.data = nullptr;
          qe.state = uint8_t((re.state & ~kAdbPasses) | kAdbTaken);
        } else {
          qe.state = uint8_t(re.state & ~(kAdbPasses | kAdbTaken));
        }
      } else if (re.anc != nullptr && ((re.share & rcv) != 0 || (re.state & pass) != 0)) {
        qe.anc = re.anc;
        if (take && (re.state & kAdbTaken) != 0) {
          re.anc = nullptr;
          re.state = uint8_t(re.state & ~kAdbTaken);
          qe.state = uint8_t((re.state & ~(kAdbPasses | kAdbTaken)) | kAdbTaken);
        } else if ((re.state & pass) != 0) {
          qe.state = uint8_t((re.state | kAdbPasses) & ~kAdbTaken);
        } else {
          qe.state = uint8_t(re.state & ~(kAdbPasses | kAdbTaken));
        }
      } else {
        continue;
      }
      qe.len = re.len;
      qe.kind = re.kind;
      qe.share = re.share;
      q->flags |= re.share;
      if ((qe.share & rcv) != 0) qe.received = kAdbFromAnc;
    }
  }
}

void target_pcbs(PCB* p) {
  PCB* inv = pi_invoker(p);
  int kind = pi_shr_kind(p);
  uint8_t cls = pi_shr_class(p);
  for (uint8_t cat = 0; cat < kShrCats; ++cat) {
    if (kind < 0 || pi_saa_new(uint8_t(kind), cls, cat)) {
      p->cat_owner[cat] = p;
      p->came_from[cat] = kind < 0 ? nullptr : inv->cat_owner[cat];
      copy_saas(p, cat);
    } else if (takes_over(p, inv, cat)) {
      // The chain's successor takes its invoker's records over: re-keyed to P.
      auto& tbl = g_saa[cat];
      auto it = tbl.lower_bound(SaaKey{inv, std::string()});
      while (it != tbl.end() && std::get<0>(it->first) == inv) {
        std::unique_ptr<PiSaa> r = std::move(it->second);
        it = tbl.erase(it);
        r->owner = p;
        SaaKey k = key_of(p, r->ap, r->ver);
        if (tbl.count(k) != 0) pi_fatal(__LINE__, "fm_write() - failed on saa file");
        tbl.emplace(std::move(k), std::move(r));
      }
      p->cat_owner[cat] = p;
      p->came_from[cat] = nullptr;
    } else {
      p->cat_owner[cat] = inv->cat_owner[cat] != nullptr ? inv->cat_owner[cat] : inv;
      p->came_from[cat] = nullptr;
    }
  }
}

namespace pishr_state {
// Each area P's storage records hold (its data, else its ancestor) that is
// not a file area, in category, record and entry order; then the PCF record.
template <class Fn>
void each_stored_area(PCB* pcb, Fn fn) {
  for (uint8_t cat = 0; cat < kShrCats; ++cat) {
    for (PiSaa* r : pi_saas_of(pcb, cat)) {
      for (PiAdb& a : r->e) {
        uint8_t* area = a.data != nullptr ? a.data : a.anc;
        if (area != nullptr && a.kind != 1) fn(area, a.len);
      }
    }
  }
  const uint8_t* em = pcb->module != nullptr ? pcb->module->em : nullptr;
  if (em == nullptr) return;
  uint32_t pcf = get_le32(em + EM_PCF_DLN);
  if (pcf != 0 && pcf <= pcb->ira_slot_count && pcb->ira_slots[pcf] != nullptr)
    fn(pcb->ira_slots[pcf], get_le16(em + EM_PCF_RLEN));
}
}  // namespace

uint32_t pi_store_data(PCB* pcb, uint8_t* buf, uint32_t size) {
  uint32_t used = 0;
  each_stored_area(pcb, [&](uint8_t* area, uint32_t len) {
    if (len > size - used) pi_fatal(__LINE__, "pi_store_data() - too much data");
    std::memcpy(buf + used, area, len);
    used += len;
  });
  return used;
}

uint32_t pi_restore_data(PCB* pcb, const uint8_t* buf, uint32_t size) {
  uint32_t used = 0;
  each_stored_area(pcb, [&](uint8_t* area, uint32_t len) {
    if (len > size - used) pi_fatal(__LINE__, "pi_restore_data() - too much data");
    std::memcpy(area, buf + used, len);
    used += len;
  });
  return used;
}

void pi_shr_profile(PCB* pcb) {
  const uint8_t* r16 = pi_pdf_rec(pcb, 16, kPdf16User + 3);
  if (r16 == nullptr) return;
  const uint8_t* usr = pi_get_dusr(reinterpret_cast<const char*>(r16 + kPdf16User));
  if (usr == nullptr) {
    pcb->profile = nullptr;
    return;
  }
  uint8_t name[30];
  std::memcpy(name, usr + kDusrProfile, sizeof name);
  if (pcb->profile != nullptr && std::memcmp(pcb->profile, name, sizeof name) != 0) pcb->profile = nullptr;
  if (pcb->profile != nullptr) return;
  const uint8_t* r9 = pi_pdf_rec(pcb, 9, kPdf9CurDb + 3);
  const char* db = r9 != nullptr ? reinterpret_cast<const char*>(r9 + kPdf9CurDb) : "   ";
  // The predefined user's record decides a blank name, not the session's.
  pcb->profile = const_cast<uint8_t*>(pi_get_dprof(name, db, usr));
}

const char* pi_get_ver(const PCB* pcb, const char* ap) {
  if (IS_ZUV_AP(ap)) return "00";
  if (const uint8_t* r7 = pi_pdf_rec(pcb, 7, kPdf7NextVer + 2)) {
    const char* v = reinterpret_cast<const char*>(r7 + kPdf7NextVer);
    if (v[0] != ' ' || v[1] != ' ') return v;
  }
  const PCB* inv = pi_invoker(pcb);
  if (IS_ZUV_AP(reinterpret_cast<const char*>(pcb->invoc + INVOC_AP)) && inv != nullptr) return pi_get_ver(inv, ap);
  return reinterpret_cast<const char*>(pcb->invoc + INVOC_VER);
}
