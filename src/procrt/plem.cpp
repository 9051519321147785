// The EM file and the .DBG file of a compiled module (plem.h); the files'
// layout is docs/formats/em-module.md, the records' formats/internal/emfmt.h.
//
// Invariants:
// - An EM or .DBG file is only ever written under its temporary name and
//   renamed into place after its close succeeded: the file under the
//   module's own name is whole or absent, whatever happens mid-write.
// - The EM file is written from the stored form: the header with its
//   handles, pointers, reference count and pool cleared; a CIMG record
//   without its in-memory text handle.
// - A read module owns a pool of its own; its header, data-layout array
//   and image texts come from it, and pl_free_em ends them together with
//   its sub-files.
#include "procrt/internal/plem.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <cstring>
#include <thread>
#include <vector>

#include "formats/formats.h"
#include "compiler/pcem.h"
#include "filemgr/filemgr.h"
#include "filemgr/structure.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "foundation/system.h"
#include "compiler/compiler.h"
#include "dictionary/dictionary.h"
#include "procrt/internal/plcache.h"
#include "procrt/internal/plchk.h"
#include "procrt/internal/plres.h"
#include "procrt/internal/plrloc.h"
#include "procrt/procrt.h"
#include "procrt/internal/plem_state.h"

using namespace plem_state;

namespace plem_state {

constexpr const char* kModule = KIVO_MODULE;
constexpr uint16_t kEmRecMax = 32767;  // longest record of an EM file
constexpr uint16_t kDbgRecMax = 16;    // longest record of a .DBG file
constexpr int kDbgHdrSize = 16;        // u32 stamp day, u32 hundredths, u32 TOC count, u32 trap count
// Open options of a module's read: read ahead (0x08 with 0x10), so that
// the driver reads the whole file in one go and the records come from
// memory.
constexpr uint32_t kEmReadAhead = 0x18;

unsigned g_lock_wait_ms = 2000;
void (*g_on_wait)() = nullptr;

// A system error after which the operation fails as the caller decides.
void report(uint32_t stat, const char* text, const char*, int line) {
  os_fault(kModule, line, "%s (status %u)", text, unsigned(stat));
}
HandleTable<MmPool> g_pools("em pool");

// One group of the EM file: where the header names the sub-file and how
// its memory file is made when it is read back.
struct Group {
  const char* label;
  int slot;      // header offset of the sub-file's handle
  PcSub sub;     // its template (kPcSubs: the special one below)
  void (*special)(FDB*);
};

void inst_tpl(FDB* f) { INIT_INST_FDB(f); }
void cv_tpl(FDB* f) {
  static KDB kdb[kEmMaxKdb];
  static SDB sdb[kEmMaxSdb];
  em_cnv_fdb(f, kdb, sdb);
}

constexpr int h(EmSub s) { return em_handle_off(s); }

// The groups in the order the file holds them.
const Group kGroups[] = {
    {"CAP", h(EMS_CAP), PCS_CAP, nullptr},       {"CFI", h(EMS_CFI), PCS_CFI, nullptr},
    {"CFLD", h(EMS_CFLD), PCS_CFLD, nullptr},    {"CLIB", h(EMS_CLIB), PCS_CLIB, nullptr},
    {"RES", h(EMS_RES), PCS_RES, nullptr},       {"CELEM", h(EMS_CELEM), PCS_CELEM, nullptr},
    {"INST", h(EMS_INST), kPcSubs, inst_tpl},    {"CFRM", h(EMS_CFRM), PCS_CFRM, nullptr},
    {"CIMG", h(EMS_CIMG), PCS_CIMG, nullptr},    {"CCHR", h(EMS_CCHR), PCS_CCHR, nullptr},
    {"CCHLD", h(EMS_CCHLD), PCS_CCHLD, nullptr}, {"CITM", h(EMS_CITM), PCS_CITM, nullptr},
    {"WDGT", h(EMS_WDGT), PCS_WDGT, nullptr},    {"CNST", h(EMS_CNST), PCS_CNST, nullptr},
    {"CV", EM_CV_H, kPcSubs, cv_tpl},            {"KDB", h(EMS_KDB), PCS_KDB, nullptr},
    {"SDB", h(EMS_SDB), PCS_SDB, nullptr},       {"CDLU", h(EMS_CDLU), PCS_CDLU, nullptr},
    {"PCF key", EM_PCF_KEY_H, PCS_PCF_KEY, nullptr}, {"QSLCT", h(EMS_QSLCT), PCS_QSLCT, nullptr},
    {"QSORT", h(EMS_QSORT), PCS_QSORT, nullptr}, {"SUM", EM_SUM_H, PCS_SUM, nullptr},
    {"CTOK", h(EMS_CTOK), PCS_CTOK, nullptr},    {"SCAN", EM_SCAN_H, PCS_SCAN, nullptr},
};
static_assert(sizeof kGroups / sizeof kGroups[0] == 24);
constexpr int kFirstAfterVerify = 5;  // groups 1-5 are read before verification
constexpr int kCimgGroup = 8;

// The header slots that hold handles or pointers: meaningless on disk.
const int kHandleSlots[] = {EM_DLA, EM_PCF_KEY_H, EM_SUM_H, EM_CV_H, EM_SCAN_H, EM_REFS, EM_TOC_H, EM_TRAP_H, EM_POOL};

void clear_handles(uint8_t* em) {
  for (int s = 0; s < kEmSubs; ++s) put_le32(em + em_handle_off(EmSub(s)), 0);
  for (int off : kHandleSlots) put_le32(em + off, 0);
}

// The KIVO_DBG_VFY trace: opened on first use as the real user, private
// to them, unbuffered.
UniqueFile g_vfy;
bool g_vfy_tried = false;

void vfy_v(const char* fmt, va_list ap) {
  if (!g_vfy_tried) {
    g_vfy_tried = true;
    if (const char* path = std::getenv("KIVO_DBG_VFY")) {
      g_vfy.reset(ss_fopen_private_as_user(path, true));
      if (g_vfy) std::setvbuf(g_vfy.get(), nullptr, _IONBF, 0);
    }
  }
  if (g_vfy) std::vfprintf(g_vfy.get(), fmt, ap);
}

__attribute__((format(printf, 1, 2))) void vfy(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vfy_v(fmt, ap);
  va_end(ap);
}

ARB* arb_at(const uint8_t* em, int slot) { return fm_arb_handles.get(get_le32(em + slot)); }

using RecRef = PlRec;
std::vector<RecRef> records(ARB* arb) { return pl_sub_records(arb); }

int put(ARB* arb, const uint8_t* rec, uint16_t len) { return fm_put_rec(arb, rec, len); }

int put_u32(ARB* arb, uint32_t v) {
  uint8_t b[4];
  put_le32(b, v);
  return put(arb, b, 4);
}

// Creates a file under its temporary name, exclusively (held so until it
// is closed); the handle or null. A temporary that nobody holds was left
// by a crash and goes first; one that another session holds is its write
// in progress: null, and this module stays in memory.
ARB* create_temp(FDB* fdb) {
  // FM_OPEN and FM_CREATE take their options as given: the descriptor's
  // own (no dictionary look-up) go with them.
  FDB old = *fdb;
  if (FM_OPEN(&old, com->com_gbl_scope, fdb->fdb_opt, 15, 0)) {
    FM_CLOSE(old.fdb_arb, ARB_CLOSE_SCRATCH);
  } else if (old.fdb_stat != FI_FILE_NOT_FOUND) {
    return nullptr;
  }
  if (!FM_CREATE(fdb, com->com_gbl_scope, 8, fdb->fdb_opt | FI_OPT_LEAVE_OPEN, 15, 0)) return nullptr;
  return fdb->fdb_arb;
}

// Puts a written and closed temporary file in place of the module's file,
// which stays until the new one is there (fm_replace renames over it).
// 1, or 0 when it cannot be (the temporary is removed, the old file kept).
int rename_into_place(FDB* target, FDB* temp) {
  if (fm_replace(target, temp, 0)) return 1;
  FM_SCRATCH(temp, FI_OPT_SCR_NOCHK);
  return 0;
}

// Step 1 of write_em: the .DBG file, then the TOC and TRAP sub-files go.
void write_dbg(uint8_t* em) {
  FDB target, temp;
  pl_em_fdb(&target, em, true);
  pl_em_fdb(&temp, em, true, true);
  ARB* arb = create_temp(&temp);
  if (arb != nullptr) {
    uint8_t hdr[kDbgHdrSize];
    std::memcpy(hdr, em + EM_NAME_STAMP, 8);
    put_le32(hdr + 8, get_le32(em + EM_TOC_CNT));
    put_le32(hdr + 12, get_le32(em + EM_TRAP_CNT));
    bool ok = put(arb, hdr, sizeof hdr) != 0;
    if (!ok) report(arb->arb_stat, "pl_put() - DBG header write", kModule, __LINE__);
    auto write_n = [&](int slot, uint32_t n, uint16_t len, const char* fail) {
      std::vector<RecRef> recs = records(arb_at(em, slot));
      for (uint32_t i = 0; ok && i < n && i < recs.size(); ++i)
        if (!put(arb, recs[i].p, len)) {
          report(arb->arb_stat, fail, kModule, __LINE__);
          ok = false;
        }
    };
    write_n(EM_TOC_H, get_le32(em + EM_TOC_CNT), kTocSize, "pl_put() - DBG TOC write");
    write_n(EM_TRAP_H, get_le32(em + EM_TRAP_CNT), kTrapSize, "pl_put() - DBG Trap write");
    bool closed = FM_CLOSE(arb, 0) != 0;
    if (!closed) report(temp.fdb_stat, "pl_put() - DBG close", kModule, __LINE__);
    if (ok && closed)
      rename_into_place(&target, &temp);
    else
      FM_SCRATCH(&temp, FI_OPT_SCR_NOCHK);
  }
  for (int slot : {EM_TOC_H, EM_TRAP_H}) {
    ARB* sub = arb_at(em, slot);
    if (sub != nullptr && !FM_CLOSE(sub, ARB_CLOSE_SCRATCH))
      report(sub->arb_stat, slot == EM_TOC_H ? "pl_put() - TOC close" : "pl_put() - TRAP close", kModule,
                       __LINE__);
    if (sub != nullptr) fm_arb_handles.release(get_le32(em + slot));
    put_le32(em + slot, 0);
  }
}

// Steps 2-5 of write_em: 1, or 0 with the status in the status word.
int write_body(ARB* arb, uint8_t* em) {
  auto fail = [&](const char* text, int line) {
    report(arb->arb_stat, text, kModule, line);
    put_le32(em + EM_ERRNO, arb->arb_stat);
    return 0;
  };
  uint8_t hdr[kEmBlkSize];
  std::memcpy(hdr, em, kEmBlkSize);
  put_le32(hdr + EM_ERRNO, 0);
  clear_handles(hdr);
  if (!put(arb, hdr, kEmBlkSize)) return fail("EM header write failed", __LINE__);

  std::vector<uint8_t> buf;
  for (const Group& g : kGroups) {
    std::vector<RecRef> recs = records(arb_at(em, g.slot));
    if (!put_u32(arb, uint32_t(recs.size()))) return fail("EM SAVE FAILED", __LINE__);
    for (const RecRef& r : recs) {
      const uint8_t* p = r.p;
      if (g.slot == em_handle_off(EMS_CIMG) && r.len >= kCimgSize) {
        buf.assign(r.p, r.p + r.len);  // the text handle stays in memory
        put_le32(buf.data() + CIMG_TEXT, 0);
        p = buf.data();
      }
      if (!put(arb, p, r.len)) return fail("EM SAVE FAILED", __LINE__);
    }
  }

  uint32_t n = get_le32(em + EM_DLF_CNT);
  const uint8_t* dla = pc_dla(em);
  std::vector<uint8_t> zero(kDlfSize, 0);
  for (uint32_t i = 0; i <= n; ++i)
    if (!put(arb, dla != nullptr ? dla + size_t(i) * kDlfSize : zero.data(), kDlfSize))
      return fail("bad dlf write", __LINE__);

  for (const RecRef& r : records(arb_at(em, em_handle_off(EMS_CIMG)))) {
    uint32_t lines = get_le32(r.p + CIMG_TEXT_DIM), width = get_le32(r.p + CIMG_TEXT_DIM + 4);
    if (lines == 0) continue;
    const uint8_t* text = emrec_img_text(r.p);
    std::vector<uint8_t> blank(width, ' ');
    for (uint32_t l = 0; l < lines; ++l)
      if (width > kEmRecMax || !put(arb, text != nullptr ? text + size_t(l) * width : blank.data(), uint16_t(width)))
        return fail("CIMG write failed", __LINE__);
  }
  return 1;
}

// Reads the next record of the EM file in place, in the driver's own
// buffer (no copy, and no clearing of a buffer's tail beyond the record):
// its length with *at set to its bytes, which stay valid until the next
// read; or -1.
int next_rec(ARB* arb, const uint8_t** at) {
  arb->arb_mod = ARB_NO_COPY;
  arb->arb_cur_len = 0;
  if (!fm_rdnxt(arb)) return -1;
  *at = arb->arb_rec;
  return arb->arb_cur_len != 0 ? arb->arb_cur_len : -1;
}

// The smallest record a variable-length sub-file holds: a RES record
// carries its header, every other at least one byte.
uint16_t min_len(const Group& g) { return g.slot == em_handle_off(EMS_RES) ? uint16_t(kResHdrSize) : uint16_t(1); }

// Reads one group into a new memory file named by the header slot: 1, or
// 0 (a record missing, of another length than its sub-file's, or
// refused). The records are read before the memory file is made, so its
// size comes from what the file holds and never from the stored count.
int load_group(ARB* arb, uint8_t* em, const Group& g) {
  const uint8_t* rec = nullptr;
  if (next_rec(arb, &rec) != 4) return 0;
  uint32_t n = get_le32(rec);
  if (n == 0) return 1;
  FDB f;
  if (g.special != nullptr)
    g.special(&f);
  else
    f = *pc_template(g.sub);
  std::vector<uint8_t> bytes;
  std::vector<uint16_t> lens;
  for (uint32_t i = 0; i < n; ++i) {
    int len = next_rec(arb, &rec);
    if (len < 0 || len > f.fdb_rlen) return 0;
    if (f.fdb_var ? len < min_len(g) : len != f.fdb_rlen) return 0;
    bytes.insert(bytes.end(), rec, rec + len);
    lens.push_back(uint16_t(len));
  }
  if (!FM_CREATE(&f, com->com_gbl_scope, n, 0x883, 15, 15)) return 0;
  ARB* sub = f.fdb_arb;
  put_le32(em + g.slot, fm_arb_handles.put(sub));
  size_t at = 0;
  for (uint16_t len : lens) {
    if (!put(sub, bytes.data() + at, len) && sub->arb_stat != FI_DUP_KEY) return 0;
    at += len;
  }
  return 1;
}

// Reads `count` records of exactly `len` bytes into one block of the
// module's pool: the block, or null when the file holds fewer (nothing is
// sized from the count before its records were read).
uint8_t* load_run(ARB* arb, MmPool* pool, uint64_t count, uint32_t len) {
  if (len == 0 || len > kEmRecMax) return nullptr;
  std::vector<uint8_t> bytes;
  for (uint64_t i = 0; i < count; ++i) {
    const uint8_t* rec = nullptr;
    if (next_rec(arb, &rec) != int(len)) return nullptr;
    bytes.insert(bytes.end(), rec, rec + len);
  }
  auto* out = static_cast<uint8_t*>(mm_alloc(pool, bytes.size()));
  std::memcpy(out, bytes.data(), bytes.size());
  return out;
}

// The status a failed open or read left.
uint32_t status_of(ARB* arb, const FDB& f) { return arb != nullptr ? arb->arb_stat : f.fdb_stat; }

// What a module took from one application, each object against the stamp
// its design record holds now: the files (FILE), fields (ELEMENT) and
// subroutines (PROCESS of type 6) of its CFI, CFLD and CLIB records of that
// application. 1 when all kept their stamps; else the trace line of the
// first that did not, and 0.
struct Took {
  EmSub sub;
  int ap_off, key_off, key_len, stamp_off;  // in the module's record
  PiDesignInit init;
  uint16_t len;                             // of the design record
  int rec_key_off, rec_stamp_off;           // in the design record
  uint8_t rec_type;                         // byte 0 of the design record's key (0: none)
  const char* no_file;
  const char* changed;
  const char* close_fatal;
};
const Took kTook[] = {
    {EMS_CFI, CFI_AP, CFI_NAME, 8, CFI_STAMP, INIT_DFI_FDB, 304, 0, 116, 0, "%.*s - NO DFI FILE(%.*s)\n",
     "%.*s - DFI changed (%.*s)\n", "DFI close failed"},
    {EMS_CFLD, CFLD_AP, CFLD_NAME, 22, CFLD_STAMP, INIT_DELEM_FDB, 592, 5, 76, 0, "%.*s - NO DELEM FILE(%.*s)\n",
     "%.*s - WRK changed (%.*s)\n", "DFLD close failed"},
    {EMS_CLIB, CLIB_AP, CLIB_NAME, 30, CLIB_STAMP, INIT_DPROC_FDB, 440, 1, 80, PT_SUBR,
     "%.*s - NO PROC FILE(%.*s)\n", "%.*s - SUBR changed (%.*s)\n", "DPROC clode failed"},
};

int took_unchanged(const uint8_t* em, const char* name, const char* ap, const char* ver) {
  std::vector<uint8_t> rec;
  for (const Took& t : kTook) {
    for (const RecRef& r : records(arb_at(em, em_handle_off(t.sub)))) {
      if (std::memcmp(r.p + t.ap_off, ap, 3) != 0) continue;
      const char* key = reinterpret_cast<const char*>(r.p + t.key_off);
      rec.assign(t.len, ' ');
      if (t.rec_type != 0) rec[0] = t.rec_type;
      std::memcpy(rec.data() + t.rec_key_off, key, size_t(t.key_len));
      int found = pi_read_design(t.init, ap, ver, rec.data(), t.len, t.close_fatal);
      if (found < 0) {
        vfy(t.no_file, 30, name, t.key_len, key);
        return 0;
      }
      if (found == 0 || std::memcmp(rec.data() + t.rec_stamp_off, r.p + t.stamp_off, 8) != 0) {
        vfy(t.changed, 30, name, t.key_len, key);
        return 0;
      }
    }
  }
  return 1;
}

}  // namespace

void pl_put_dbg(uint8_t* em) { write_dbg(em); }

void pl_set_lock_wait(unsigned ms, void (*on_wait)()) {
  g_lock_wait_ms = ms;
  g_on_wait = on_wait;
}

void pl_lang_slot(const char* ap, const char* ver, const uint8_t* lang, uint8_t out[3]) {
  std::memset(out, ' ', 3);
  // A blank language needs no look at the application's parameters.
  if (lang == nullptr || lang[0] == 0 || ut_is_all(lang, ' ', 3)) return;
  const uint8_t* parm = pi_get_dparm(ap, ver);
  if (parm == nullptr || ut_is_all(parm + 35, ' ', 3) || std::memcmp(lang, parm + 35, 3) == 0) return;
  std::memcpy(out, lang, 3);
}

void pl_em_fdb(FDB* fdb, const uint8_t* em, bool dbg, bool temp) {
  INIT_FDB(fdb, FI_KIND_DISK, dbg ? kDbgRecMax : kEmRecMax, 1, nullptr, 0);
  fdb->fdb_org = FI_ORG_SEQUENTIAL;
  char name[9] = {};
  pl_gen_nam(nullptr, em + EM_NAME_STAMP, name);
  // The temporary name: letters in lower case, digits as the characters
  // below; one module's, and never any module's own name.
  if (temp)
    for (char& c : name) {
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
      if (c >= '0' && c <= '9') c = "aeiou_-+=@"[c - '0'];
    }
  char ap[4] = {}, ver[3] = {};
  std::memcpy(ap, em + EM_AP, 3);
  std::memcpy(ver, em + EM_VER, 2);
  INIT_SRC_PATH(fdb, ap, ver, name, dbg ? PATH_DBG : PATH_EM);
  if (!dbg) std::memcpy(fdb->fdb_path.path_db, em + EM_LANG, 3);
  fdb->fdb_opt = FI_OPT_NO_DICT;
}

int pl_put(uint8_t* em) {
  if (em == nullptr) {
    os_fault(kModule, __LINE__, "pl_put() - got a NULL em pointer");
    return 0;
  }
  if (get_le32(em + EM_ERRNO) != uint32_t(kEmResave)) write_dbg(em);
  FDB target, temp;
  pl_em_fdb(&target, em, false);
  pl_em_fdb(&temp, em, false, true);
  ARB* arb = create_temp(&temp);
  if (arb == nullptr) return 1;  // used from memory
  put_le32(em + EM_ERRNO, 0);
  int written = write_body(arb, em);
  if (!FM_CLOSE(arb, 0)) {
    report(temp.fdb_stat, "em_arb close failed", kModule, __LINE__);
    put_le32(em + EM_ERRNO, temp.fdb_stat);
    FM_SCRATCH(&temp, FI_OPT_SCR_NOCHK);
    return 0;
  }
  if (!written) {
    FM_SCRATCH(&temp, FI_OPT_SCR_NOCHK);
    return 1;
  }
  rename_into_place(&target, &temp);
  return 1;
}

int load_em(const uint8_t* dproc, PCB* pcb, uint8_t** em_out) {
  *em_out = nullptr;
  pc_init();
  const uint8_t* inv = pcb->invoc;
  MmPool* pool = mm_create_pool(nullptr, com->com_gbl_scope, 0);
  auto* em = static_cast<uint8_t*>(mm_alloc(pool, kEmBlkSize));
  std::memset(em, 0, kEmBlkSize);
  std::memcpy(em + EM_AP, inv + INVOC_AP, 3);
  std::memcpy(em + EM_VER, inv + INVOC_VER, 2);
  em[EM_PROC_TYPE] = inv[INVOC_TYPE];
  std::memcpy(em + EM_PROC_NAME, inv + INVOC_NAME, 30);
  char ap[4] = {}, ver[3] = {};
  std::memcpy(ap, em + EM_AP, 3);
  std::memcpy(ver, em + EM_VER, 2);
  pl_lang_slot(ap, ver, pcb->lang, em + EM_LANG);
  std::memcpy(em + EM_NAME_STAMP, dproc + 72, 16);
  put_le32(em + EM_POOL, g_pools.put(pool));

  FDB f;
  pl_em_fdb(&f, em, false);
  const uint32_t opt = f.fdb_opt | kEmReadAhead;  // the descriptor's options kept
  for (bool first = true; !FM_OPEN(&f, com->com_gbl_scope, opt, 1, 15); first = false) {
    if (first && f.fdb_stat != FI_FILE_LOCKED && f.fdb_stat != FI_FILE_NOT_FOUND)
      report(f.fdb_stat, "can't open EM", kModule, __LINE__);
    if (f.fdb_stat == FI_FILE_LOCKED) {
      if (g_on_wait != nullptr) g_on_wait();
      std::this_thread::sleep_for(std::chrono::milliseconds(g_lock_wait_ms));
      continue;
    }
    pcb->result = f.fdb_stat;
    pl_free_em(em);
    return 0;
  }
  ARB* arb = f.fdb_arb;
  // Anything unreadable: the file goes (closed with scratch) and the module
  // is rebuilt.
  auto purge = [&](uint32_t st) {
    pcb->result = st != 0 ? st : uint32_t(FI_EOF);
    FM_CLOSE(arb, ARB_CLOSE_SCRATCH);
    pl_free_em(em);
    return 0;
  };
  arb->arb_rec = nullptr;
  arb->arb_rlen = kEmRecMax;
  arb->arb_key_no = 0;
  arb->arb_mod = ARB_FIRST;
  fm_start(arb);
  const uint8_t* head = nullptr;
  if (next_rec(arb, &head) != kEmBlkSize) return purge(status_of(arb, f));
  uint32_t pool_h = get_le32(em + EM_POOL);
  std::memcpy(em, head, kEmBlkSize);
  clear_handles(em);
  put_le32(em + EM_POOL, pool_h);
  if (!em_format_ok(em)) return purge(get_le32(em + EM_ERRNO));

  int gi = 0;
  for (; gi < kFirstAfterVerify; ++gi)
    if (!load_group(arb, em, kGroups[gi])) {
      // A damaged file, not a fault of the session: it goes and the module
      // is compiled anew.
      vfy("%.*s - %s load failed\n", 30, reinterpret_cast<const char*>(em + EM_PROC_NAME), kGroups[gi].label);
      return purge(status_of(arb, f));
    }
  uint8_t slot[3];
  std::memcpy(slot, f.fdb_path.path_db, 3);
  int verdict = verify_em(em, dproc, slot);
  if (verdict != kEmValid && verdict != kEmResave) {
    pcb->result = uint32_t(verdict);
    FM_CLOSE(arb, 0);
    pl_free_em(em);
    return 0;
  }
  put_le32(em + EM_REFS, 1);
  for (; gi < int(sizeof kGroups / sizeof kGroups[0]); ++gi)
    if (!load_group(arb, em, kGroups[gi])) return purge(status_of(arb, f));

  // n + 1 data layouts (the last all zero).
  uint8_t* dla = load_run(arb, pool, uint64_t(get_le32(em + EM_DLF_CNT)) + 1, kDlfSize);
  if (dla == nullptr) return purge(status_of(arb, f));
  pc_set_dla(em, dla);

  ARB* cimg = arb_at(em, kGroups[kCimgGroup].slot);
  for (const RecRef& r : records(cimg)) {
    uint32_t lines = get_le32(r.p + CIMG_TEXT_DIM), width = get_le32(r.p + CIMG_TEXT_DIM + 4);
    if (lines == 0) continue;
    uint8_t* text = load_run(arb, pool, lines, width);
    if (text == nullptr) return purge(status_of(arb, f));
    emrec_set_img_text(r.p, text);
  }
  if (const char* why = pl_check_em(em)) {
    vfy("%.*s - DAMAGED (%s)\n", 30, reinterpret_cast<const char*>(em + EM_PROC_NAME), why);
    return purge(uint32_t(kEmStale));
  }

  if (get_le32(em + EM_ERRNO) == uint32_t(kEmResave)) {
    FM_CLOSE(arb, ARB_CLOSE_SCRATCH);
    if (!pl_put(em)) {
      pcb->result = get_le32(em + EM_ERRNO);
      pl_free_em(em);
      return 0;
    }
    put_le32(em + EM_ERRNO, 0);
  } else {
    FM_CLOSE(arb, 0);
  }
  *em_out = em;
  return 1;
}

int verify_em(uint8_t* em, const uint8_t* dproc, const uint8_t lang[3]) {
  const char* name = reinterpret_cast<const char*>(em + EM_PROC_NAME);
  char ap[4] = {}, ver[3] = {};
  std::memcpy(ap, em + EM_AP, 3);
  std::memcpy(ver, em + EM_VER, 2);
  if (!em_format_ok(em)) {
    vfy("%.*s - BAD Version (%d:%d)\n", 30, name, int(kEmFormat), int(em[EM_FORMAT]));
    if (pi_get_dap(ap, ver) == nullptr)
      os_fault(kModule, __LINE__, "This engine is not compatible with this application (%.*s) (%d,%d)", 3, ap,
               int(kEmFormat), int(em[EM_FORMAT]));
    return kEmStale;
  }
  if (std::memcmp(em + EM_LANG, lang, 3) != 0) return kEmStale;
  if (pi_get_dap(ap, ver) == nullptr) return kEmValid;
  if (std::memcmp(em + EM_MOD_STAMP, dproc + 80, 8) != 0) {
    vfy("%.*s - Process Modified\n", 30, name);
    return kEmStale;
  }
  for (const RecRef& r : records(arb_at(em, em_handle_off(EMS_CAP)))) {
    char cap_ap[4] = {}, cap_ver[3] = {};
    std::memcpy(cap_ap, r.p + CAP_AP, 3);
    std::memcpy(cap_ver, r.p + CAP_VER, 2);
    bool absent_then = get_le32(r.p + CAP_STAMP) == 0xFFFFFFFFu;
    const uint8_t* dap = pi_get_dap(cap_ap, cap_ver);
    if (dap == nullptr) {
      if (absent_then) continue;
      vfy("%.*s - OLD AP %.*s\n", 30, name, 3, cap_ap);
      return kEmStale;
    }
    if (absent_then) {
      vfy("%.*s - NEW AP %.*s\n", 30, name, 3, cap_ap);
      return kEmStale;
    }
    if (std::memcmp(r.p + CAP_STAMP, dap + kDapStamp, 8) == 0) continue;
    // The application changed since the compile: the module stands when
    // nothing it took from the application did, and is written back with
    // the application's new stamp.
    if (!took_unchanged(em, name, cap_ap, cap_ver) || !verify_resources(em, r.p)) return kEmStale;
    std::memcpy(r.p + CAP_STAMP, dap + kDapStamp, 8);
    put_le32(em + EM_ERRNO, uint32_t(kEmResave));
  }
  if (get_le32(em + EM_ERRNO) == uint32_t(kEmResave)) {
    vfy("%.*s - RESAVE\n", 30, name);
    return kEmResave;
  }
  return kEmValid;
}

void pl_free_em(uint8_t* em) {
  if (em == nullptr) return;
  auto scratch = [em](int slot) {
    uint32_t hd = get_le32(em + slot);
    ARB* sub = fm_arb_handles.find(hd);
    if (sub == nullptr) return;
    if (slot == em_handle_off(EMS_CIMG))
      for (const RecRef& r : records(sub)) emrec_release_img_text(r.p);
    if (!FM_CLOSE(sub, ARB_CLOSE_SCRATCH)) report(sub->arb_stat, "bad EM subfile scratch", kModule, __LINE__);
    fm_arb_handles.release(hd);
    put_le32(em + slot, 0);
  };
  for (const Group& g : kGroups) scratch(g.slot);
  // The sub-files a module keeps only in memory: its compile's TOC and
  // trap records until the .DBG file takes them, its recursion and
  // location tables.
  for (int slot : {int(EM_TOC_H), int(EM_TRAP_H), em_handle_off(EMS_RECURSE), em_handle_off(EMS_LOC)}) scratch(slot);
  pc_set_dla(em, nullptr);
  uint32_t ph = get_le32(em + EM_POOL);
  MmPool* pool = g_pools.valid(ph) ? g_pools.get(ph) : nullptr;
  if (pool != nullptr) {
    g_pools.release(ph);
    mm_destroy_pool(pool);  // the header goes with it
  }
}

MmPool* pl_em_pool(const uint8_t* em) {
  uint32_t ph = get_le32(em + EM_POOL);
  return g_pools.valid(ph) ? g_pools.get(ph) : nullptr;
}

void pl_vfy_trace(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vfy_v(fmt, ap);
  va_end(ap);
}

void pl_bind_pc(PcBlk* pc, PCB* pcb) {
  pc->pcb = pcb;
  pc->invoc = pcb->invoc;
  pc->proc_lang = pcb->lang;
}

int build_em(const uint8_t* dproc, PCB* pcb, int show, void (*before_save)(void*), void* arg) {
  if (dproc == nullptr) {
    report(0, "NULL dproc pointer", kModule, __LINE__);
    return 0;
  }
  if (pcb == nullptr || pcb->module == nullptr) {
    report(0, "NULL pcb pointer", kModule, __LINE__);
    return 0;
  }
  const uint8_t* inv = pcb->invoc;
  char ap[4] = {}, ver[3] = {};
  std::memcpy(ap, inv + INVOC_AP, 3);
  std::memcpy(ver, inv + INVOC_VER, 2);
  bool restructure = std::memcmp(ap, "0DN", 3) == 0 && std::memcmp(inv + INVOC_NAME, "RESTRUCTURE", 11) == 0 &&
                     ut_is_blank(inv + INVOC_NAME + 11, 19);
  if (!restructure && pi_get_dap(ap, ver) == nullptr) return 0;

  // The compile block is large: from the heap, zeroed; the module's
  // sub-files, data-layout array and header come from its own pool at the
  // session scope.
  auto pc = std::make_unique<PcBlk>();
  std::memset(static_cast<void*>(pc.get()), 0, sizeof(PcBlk));
  pl_bind_pc(pc.get(), pcb);
  std::memcpy(pc->dproc, dproc, kDprocSize);
  std::memcpy(pc->ap, ap, 3);
  std::memcpy(pc->ver, ver, 2);
  std::memcpy(pc->lang, pcb->lang, 3);
  pc->show_errs = uint8_t(show != 0);  // a failed compile lists its errors
  MmPool* pool = mm_create_pool(nullptr, com->com_gbl_scope, 0);
  pc->pool = pool;
  int ok = pc_cmpl(pc.get());
  auto* em = static_cast<uint8_t*>(mm_alloc(pool, kEmBlkSize));
  std::memcpy(em, pc->em, kEmBlkSize);
  put_le32(em + EM_POOL, g_pools.put(pool));
  if (!ok) {
    pcb->result = get_le32(em + EM_ERRNO);
    pl_free_em(em);
    pcb->module->em = nullptr;
    return 0;
  }
  put_le32(em + EM_REFS, 1);
  if (dflt_save_em(dproc, pcb)) {
    if (before_save != nullptr) before_save(arg);
    pl_put(em);
  }
  pl_module_of(pcb->module, em);
  if (pl_rloc(pcb)) return 1;
  pl_rloc_free(pcb->module);
  pl_free_em(em);
  pcb->module->em = nullptr;
  return 0;
}
