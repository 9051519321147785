// The loader's save policy, its compile entry points for design tools and
// the session's EM cache (plcache.h).
#include "procrt/internal/plcache.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "compiler/pcem.h"
#include "filemgr/filemgr.h"
#include "procrt/internal/rtexec.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/system.h"
#include "dictionary/dictionary.h"
#include "procrt/internal/plem.h"
#include "procrt/internal/plrloc.h"
#include "procrt/procrt.h"
#include "procrt/internal/plcache_state.h"

using namespace plcache_state;

namespace plcache_state {

// The APPL and SYSPARM bytes that answer the save question for a process
// type: menu, input (and table source), output, action, query, subroutine.
constexpr int kDapSaveEm = 290;
constexpr int kDsysparmSaveEm = 349;
// SYSPARM bytes of the system applications, asked last.
constexpr int kDsysparmSaveSa = 346;
constexpr int kDsysparmSaveLa = 347;
constexpr int kDsysparmSaveAd = 348;

// The index of the process type's byte in the APPL and SYSPARM save
// columns, or -1 when the type has no column (it counts as '1').
int save_column(uint8_t type) {
  if (type == PT_TBLSRC) return 1;  // table source follows input
  if (type >= PT_MENU && type <= PT_SUBR) return type - PT_MENU;
  return -1;
}

}  // namespace

int dflt_save_em(const uint8_t* dproc, const PCB* pcb) {
  const uint8_t flag = dproc[kDprocSaveFlag];
  if (flag == '1') return 1;
  if (flag == '0') return 0;

  const char* ap = reinterpret_cast<const char*>(pcb->invoc + INVOC_AP);
  const char* ver = reinterpret_cast<const char*>(pcb->invoc + INVOC_VER);
  const int col = save_column(pcb->invoc[INVOC_TYPE]);

  if (col < 0) return 1;
  if (const uint8_t* dap = pi_get_dap(ap, ver)) {
    const uint8_t b = dap[kDapSaveEm + col];
    if (b == '0' || b == '1') return b == '1';
  }
  const uint8_t* sp = pi_get_dsysparm();
  if (!sp) return 1;
  const uint8_t b = sp[kDsysparmSaveEm + col];
  if (b == '0' || b == '1') return b == '1';

  int sys = -1;
  if (std::memcmp(ap, "0SA", 3) == 0) sys = kDsysparmSaveSa;
  else if (std::memcmp(ap, "0AD", 3) == 0) sys = kDsysparmSaveAd;
  else if (std::memcmp(ap, "0LA", 3) == 0) sys = kDsysparmSaveLa;
  return sys < 0 || sp[sys] != '0';
}

// The EM cache. Invariants:
// - Every cached module has an entry whose key is the identity and
//   language it was entered under; the entry owns its module object.
// - A module's header (EM_REFS) counts the PCBs that use it; only a
//   module with no reference is ever discarded or purged.
// - Entries keep their order of entry, so that modules of equal retention
//   are discarded oldest first.
namespace plcache_state {

constexpr const char* kModule = KIVO_MODULE;
constexpr int kKeyLen = 1 + 3 + 2 + 30 + 3;
constexpr int kDusrCacheLimit = 235;
constexpr int kDusrRetainThreshold = 201;
constexpr uint8_t kRetainKept = 101;  // retention from which a module stays for the session
constexpr uint32_t kEmInUse = 7;
constexpr uint32_t kEmKept = 8;
constexpr uint32_t kEmPurged = 6;

// A cached module object ends with its relocation handles: a module still
// cached when the session ends was never purged.
std::vector<Entry> g_cache;

std::string key_of(const PCB* pcb) {
  std::string k(kKeyLen, ' ');
  const uint8_t* inv = pcb->invoc;
  k[0] = char(inv[INVOC_TYPE]);
  std::memcpy(k.data() + 1, inv + INVOC_AP, 3);
  std::memcpy(k.data() + 4, inv + INVOC_VER, 2);
  std::memcpy(k.data() + 6, inv + INVOC_NAME, 30);
  std::memcpy(k.data() + 36, pcb->lang, 3);
  return k;
}

std::vector<Entry>::iterator find_key(const std::string& key) {
  return std::find_if(g_cache.begin(), g_cache.end(), [&](const Entry& e) { return e.key == key; });
}
std::vector<Entry>::iterator find_em(const uint8_t* em) {
  return std::find_if(g_cache.begin(), g_cache.end(), [&](const Entry& e) { return e.m->em == em; });
}

uint32_t refs(const uint8_t* em) { return get_le32(em + EM_REFS); }

// The USER record's byte as a signed number, 255 meaning 15; `none`
// without a record.
int user_byte(int off, int none) {
  const uint8_t* u = os_user_record();
  if (u == nullptr) return none;
  if (u[off] == 255) return 15;
  return int(int8_t(u[off]));
}

// Takes the initial and null records of every compiled file of the
// module: 0 when one cannot be had.
int cache_protos(PCB* pcb, FDB* failed) {
  const uint8_t* em = pcb->module->em;
  ARB* cfi = emrec_arb(em, em_handle_off(EMS_CFI));
  if (cfi == nullptr) return 1;
  for (const PlRec& r : pl_sub_records(cfi))
    for (int kind : {1, 2})
      if (pl_cache_proto(pcb, get_le16(r.p + CFI_NO), kind, failed) == nullptr) return 0;
  return 1;
}

// A trace line naming a module by its cache key.
void trace_key(const char* what, const std::string& k) {
  uint8_t type = uint8_t(k[0]);
  pl_vfy_trace("%s %s:%3.3s/%2.2s/%30.30s-%3.3s\n", what, type == 0 ? "bad process type" : ss_proc_type_name(type),
               k.data() + 1, k.data() + 4, k.data() + 6, k.data() + 36);
}

}  // namespace

int cache_get(PCB* pcb, const uint8_t* dproc, int verify) {
  const std::string key = key_of(pcb);
  trace_key("cache_get - looking for", key);
  auto it = find_key(key);
  if (it == g_cache.end()) {
    pl_vfy_trace("cache_get - not found and stat == FI_NOF\n");
    pl_vfy_trace("cache_get - found %p - ref_cnt = %d\n", static_cast<void*>(nullptr), -1);
    return 0;
  }
  uint8_t* em = it->m->em;
  pl_vfy_trace("cache_get - found %p - ref_cnt = %d\n", static_cast<void*>(em), int(refs(em)));
  if (verify && refs(em) == 0) {
    pl_vfy_trace("cache_get - verifying\n");
    char ap[4] = {}, ver[3] = {};
    std::memcpy(ap, em + EM_AP, 3);
    std::memcpy(ver, em + EM_VER, 2);
    uint8_t slot[3];
    pl_lang_slot(ap, ver, pcb->lang, slot);
    int v = verify_em(em, dproc, slot);
    if (v == kEmResave) {
      put_le32(em + EM_ERRNO, 0);  // already relocated: not written back
    } else if (v != kEmValid) {
      pl_vfy_trace("cache_get - verify failed\n");
      pl_discard(em);  // stale: make room for the rebuilt module
      return 0;
    }
    pl_vfy_trace("cache_get - verify ok\n");
  }
  put_le32(em + EM_REFS, refs(em) + 1);
  pcb->module = it->m.get();
  return 1;
}

int cache_put(PCB* pcb, FDB* failed) {
  if (pcb == nullptr || pcb->module == nullptr || pcb->module->em == nullptr) {
    os_fault(kModule, __LINE__, "cache_put() - got a NULL em pointer");
    return 0;
  }
  if (!cache_protos(pcb, failed)) {
    pcb->result = kMsgNoProtoRec;
    return 0;
  }
  const int limit = user_byte(kDusrCacheLimit, 15);
  const int threshold = user_byte(kDusrRetainThreshold, 1);
  // Idle modules in ascending retention, oldest first among equals.
  std::vector<uint8_t*> walk;
  for (const Entry& e : g_cache) walk.push_back(e.m->em);
  std::stable_sort(walk.begin(), walk.end(), [](const uint8_t* a, const uint8_t* b) { return a[EM_RETAIN] < b[EM_RETAIN]; });
  for (uint8_t* em : walk) {
    if (refs(em) != 0) continue;
    const bool under_limit = limit < 0 || int(g_cache.size()) < limit;
    const bool retained = threshold < 0 || int(em[EM_RETAIN]) >= threshold;
    if (under_limit && retained) break;
    if (!pl_discard(em) && get_le32(em + EM_ERRNO) != kEmKept) os_fault(kModule, __LINE__, "cache delete failed");
  }
  std::string key = key_of(pcb);
  trace_key("cache_put - writing", key);
  if (find_key(key) != g_cache.end()) return 1;  // already cached: the cache keeps its own
  g_cache.push_back(Entry{std::move(key), CachedModule(pcb->module)});
  return 1;
}

void purge_em(PlModule* m, int scratch, ARB* em_file) {
  if (em_file != nullptr) FM_CLOSE(em_file, scratch ? uint32_t(ARB_CLOSE_SCRATCH) : 0u);
  pl_rloc_free(m);  // prototype records, relocation handles, IRA and child tables
  uint8_t* em = m->em;
  if (em == nullptr) return;
  put_le32(em + EM_ERRNO, kEmPurged);
  auto it = find_em(em);
  CachedModule owned;  // a cached module object ends here
  if (it != g_cache.end()) {
    owned = std::move(it->m);
    g_cache.erase(it);
  }
  m->em = nullptr;
  pl_free_em(em);  // sub-files scratched, data-layout array, pool and header
}

int pl_discard(uint8_t* em) {
  auto it = find_em(em);
  if (it == g_cache.end()) return 1;
  if (refs(em) != 0) {
    put_le32(em + EM_ERRNO, kEmInUse);
    return 0;
  }
  if (em[EM_RETAIN] >= kRetainKept) {
    put_le32(em + EM_ERRNO, kEmKept);
    return 0;
  }
  purge_em(it->m.get(), 0, nullptr);
  return 1;
}

int pl_free(uint8_t* em, int) {
  if (em == nullptr) return 1;
  if (refs(em) != 0) {
    put_le32(em + EM_ERRNO, kEmInUse);
    return 0;
  }
  auto it = find_em(em);
  if (it != g_cache.end()) {
    purge_em(it->m.get(), 0, nullptr);
  } else {
    pl_free_em(em);
  }
  return 1;
}

int pl_clr_cache() {
  std::vector<uint8_t*> idle;
  for (const Entry& e : g_cache)
    if (refs(e.m->em) == 0) idle.push_back(e.m->em);
  for (uint8_t* em : idle)
    if (!pl_discard(em)) return 0;
  return 1;
}

void pl_unref(PCB* pcb) {
  if (pcb != nullptr) pl_unref_module(pcb->module);
}

void pl_unref_module(PlModule* m) {
  if (m == nullptr || m->em == nullptr) return;
  uint8_t* em = m->em;
  if (refs(em) != 0) put_le32(em + EM_REFS, refs(em) - 1);
}

uint32_t pl_cache_count() { return uint32_t(g_cache.size()); }

void pl_dump(std::FILE* stream) {
  struct Label {
    const char* text;
    int slot;  // header offset of the handle; 0: none
  };
  static const Label kLabels[] = {
      {"CAP    ", em_handle_off(EMS_CAP)},   {"CFI    ", em_handle_off(EMS_CFI)},
      {"CFLD   ", em_handle_off(EMS_CFLD)},  {"INST   ", em_handle_off(EMS_INST)},
      {"CIMG   ", em_handle_off(EMS_CIMG)},  {"CFRM   ", em_handle_off(EMS_CFRM)},
      {"CCHR   ", em_handle_off(EMS_CCHR)},  {"CCHLD  ", em_handle_off(EMS_CCHLD)},
      {"CITM   ", em_handle_off(EMS_CITM)},  {"CTOK   ", em_handle_off(EMS_CTOK)},
      {"CLIB   ", em_handle_off(EMS_CLIB)},  {"RECURSE", em_handle_off(EMS_RECURSE)},
      {"LOC    ", em_handle_off(EMS_LOC)},   {"CNST   ", em_handle_off(EMS_CNST)},
      {"KDB    ", em_handle_off(EMS_KDB)},   {"SDB    ", em_handle_off(EMS_SDB)},
      {"CDLU   ", em_handle_off(EMS_CDLU)},  {"QSLCT  ", em_handle_off(EMS_QSLCT)},
      {"QSORT  ", em_handle_off(EMS_QSORT)}, {"SUM    ", EM_SUM_H},
      {"SCAN   ", EM_SCAN_H},                {"SCANB  ", 0},
      {"TOC    ", EM_TOC_H},                 {"TRAP   ", EM_TRAP_H},
      {"WDGT   ", em_handle_off(EMS_WDGT)},  {"RES    ", em_handle_off(EMS_RES)},
  };
  for (const Entry& e : g_cache) {
    const uint8_t* em = e.m->em;
    const uint32_t n = refs(em);
    std::fprintf(stream, "EM - %d %3.3s/%2.2s/%30.30s-%3.3s referenced %d time%s\n", int(em[EM_PROC_TYPE]),
                 reinterpret_cast<const char*>(em + EM_AP), reinterpret_cast<const char*>(em + EM_VER),
                 reinterpret_cast<const char*>(em + EM_PROC_NAME), e.key.data() + 36, int(n), n == 1 ? "" : "s");
    for (const Label& l : kLabels) {
      ARB* arb = l.slot ? emrec_arb(em, l.slot) : nullptr;
      if (arb == nullptr) {
        std::fprintf(stream, "  %s\t  NULL\n", l.text);
        continue;
      }
      // The file's name in its path; its bytes in memory are the records
      // it holds.
      const PATH* path = fm_path(arb);
      std::string name = path != nullptr ? std::string(path->path_nam, 8) : std::string();
      size_t bytes = 0;
      for (const PlRec& r : pl_sub_records(arb)) bytes += r.len;
      std::fprintf(stream, "  %s\t %*.*s (%d)\n", l.text, int(name.size()), int(name.size()), name.c_str(), int(bytes));
    }
  }
}

namespace plcache_state {

// A PCB of no process for a module's identity.
void blank_pcb(PCB* p, const char* ap, const char* ver, uint8_t type, const uint8_t* name, const uint8_t* lang) {
  *p = PCB{};
  std::memcpy(p->invoc + INVOC_AP, ap, 3);
  std::memcpy(p->invoc + INVOC_VER, ver, 2);
  p->invoc[INVOC_TYPE] = type;
  std::memcpy(p->invoc + INVOC_NAME, name, 30);
  std::memcpy(p->lang, lang, 3);
}

}  // namespace

int pl_bld_lang(PCB* pcb, const char* ap, const char* ver, uint8_t type, const uint8_t* name, const uint8_t* lang,
                const char* force) {
  PCB p;
  blank_pcb(&p, ap, ver, type, name, lang);
  if (cache_get(&p, nullptr, 0)) {
    pl_unref(&p);
    uint8_t* em = p.module->em;
    if (refs(em) != 0) return int(kEmInUse);
    if (!pl_discard(em)) return int(get_le32(em + EM_ERRNO));
  }
  // The module as a process would get it: a valid EM file is kept (written
  // back once when its stamps were refreshed), else it is compiled and
  // saved by the policy. It does not stay in memory.
  p.module = nullptr;
  int ok = pl_get(&p, force != nullptr && force[0] == '1');
  if (ok) {
    pl_unref(&p);
    pl_discard(p.module->em);
  } else if (pcb != nullptr) {
    pcb->result = p.result;
  }
  return ok;
}

int pl_bld(PCB* pcb, const char* ap, const char* ver, uint8_t type, const uint8_t* name, const char* force) {
  return pl_bld_lang(pcb, ap, ver, type, name, com->com_lang, force);
}

int pl_scratch(PCB*, const char* ap, const char* ver, uint8_t type, const uint8_t* name, uint32_t* status) {
  uint8_t dproc[kDprocSize];
  if (!pi_get_dproc(dproc, ap, ver, type, name)) return 0;
  uint8_t em[kEmBlkSize] = {};
  std::memcpy(em + EM_AP, ap, 3);
  std::memcpy(em + EM_VER, ver, 2);
  std::memcpy(em + EM_NAME_STAMP, dproc + 72, 8);
  char a[4] = {}, v[3] = {};
  std::memcpy(a, ap, 3);
  std::memcpy(v, ver, 2);
  pl_lang_slot(a, v, com->com_lang, em + EM_LANG);
  FDB f;
  pl_em_fdb(&f, em, false);
  if (FM_SCRATCH(&f, 0)) return 1;
  if (status != nullptr) *status = f.fdb_stat;
  return 0;
}

int PL_BLD(void* const* args, int count) {
  if (count < 5 || args[0] == nullptr || args[1] == nullptr || args[2] == nullptr || args[3] == nullptr) return 0;
  return pl_bld(nullptr, static_cast<const char*>(args[0]), static_cast<const char*>(args[1]),
                *static_cast<const uint8_t*>(args[2]), static_cast<const uint8_t*>(args[3]),
                static_cast<const char*>(args[4]));
}

int PL_BLD_LANG(void* const* args, int count) {
  if (count < 6 || args[0] == nullptr || args[1] == nullptr || args[2] == nullptr || args[3] == nullptr ||
      args[4] == nullptr)
    return 0;
  return pl_bld_lang(nullptr, static_cast<const char*>(args[0]), static_cast<const char*>(args[1]),
                     *static_cast<const uint8_t*>(args[2]), static_cast<const uint8_t*>(args[3]),
                     static_cast<const uint8_t*>(args[4]), static_cast<const char*>(args[5]));
}

int PL_SCRATCH(void* const* args, int count) {
  if (count < 5 || args[0] == nullptr || args[1] == nullptr || args[2] == nullptr || args[3] == nullptr) return 0;
  return pl_scratch(nullptr, static_cast<const char*>(args[0]), static_cast<const char*>(args[1]),
                    *static_cast<const uint8_t*>(args[2]), static_cast<const uint8_t*>(args[3]),
                    static_cast<uint32_t*>(args[4]));
}

int PL_GEN_NAM(void* const* args, int count) {
  if (count < 2 || args[0] == nullptr || args[1] == nullptr) return 0;
  return pl_gen_nam(nullptr, static_cast<const uint8_t*>(args[0]), static_cast<char*>(args[1]));
}
