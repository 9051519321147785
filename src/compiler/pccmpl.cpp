// The process compile driver (pccmpl.h).
//
// What holds:
// - The module's sub-files and pool belong to the caller's level (pc_cmpl
//   prepares them before it goes one level deeper); the design files, the
//   streams on them and the build log belong to the compile's level and
//   end with it.
// - Every step from the principal file on runs even after an earlier one
//   failed, so that one compile collects every error it can find; a failed
//   compile ends its level with 200140 after showing (when asked) and
//   finishing the module.
// - The header's error word holds the message of the last failed look-up.
#include "compiler/internal/pccmpl.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/pcem.h"
#include "compiler/internal/pcerr.h"
#include "compiler/internal/pcparts.h"
#include "compiler/internal/sccmpl.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "foundation/system.h"
#include "dictionary/dictionary.h"

namespace {

constexpr const char* kModule = KIVO_MODULE;

constexpr uint32_t kPcfTypes = pc_type_bit(2) | pc_type_bit(3) | pc_type_bit(4) | pc_type_bit(5) | pc_type_bit(7) |
                               pc_type_bit(9) | pc_type_bit(10) | pc_type_bit(12) | pc_type_bit(18);

// PROCESS record fields the driver reads.
constexpr int kDprocStamp = 72;     // naming stamp (8)
constexpr int kDprocDesc = 39;      // description (30)
constexpr int kDprocTitle = 246;    // title (60)
constexpr int kDprocHeading = 308;  // heading of output and inquiry processes (60)
constexpr int kDprocPcfAp = 111;    // PCF application (3) and file (8)
constexpr int kDprocPcfName = 114;
constexpr int kDprocStartKey = 133; // starting key field (22)
constexpr int kFieldName = 22;
constexpr int kOwnerKey = 31;       // process type and name
constexpr int kStmtProcKey = 44;    // the key of the process's own statements up to the event point

// The starting-key check reads the ELEMENT bytes of foundation/internal/delem.h in
// the CELEM record: a byte 255 at key_pos marks an element that is no key.
constexpr uint8_t kNotKey = 255;

using InitDsgn = void (*)(FDB*, KDB*, SDB*, const char*, const char*);
struct DsgnRow {
  InitDsgn init;
  uint32_t attach;  // process types that get a stream of their own records
  uint32_t open;    // process types whose compile opens the file (attached or not)
};
const DsgnRow kDsgn[kCapDesignFiles] = {
    {INIT_DPROC_FDB, 0, 0},                   // PROCESS: step 3
    {INIT_DROW_FDB, kPcImageTypes, kPcImageTypes},
    {INIT_DCHLD_FDB, kPcEveryType, kPcEveryType},
    {INIT_DSLCT_FDB, kPcEveryType, kPcEveryType},
    {INIT_DSORT_FDB, kPcQueryTypes, kPcQueryTypes},
    {INIT_DELEM_FDB, 0, 0},                   // ELEMENT, FILE: opened by the part compilers
    {INIT_DFI_FDB, 0, 0},
    {INIT_DITM_FDB, kPcImageTypes, kPcImageTypes},
    {INIT_DWDGT_FDB, 0, kPcImageTypes},
    {INIT_DSTMT_FDB, 0, kPcEveryType},
    {INIT_DCHR_FDB, kPcImageTypes, kPcImageTypes},
    {nullptr, 0, 0},
    {INIT_DIMG_FDB, kPcImageTypes, kPcImageTypes},
    {INIT_DFRM_FDB, kPcFrameTypes, kPcFrameTypes},
    {INIT_DRES_FDB, 0, kPcImageTypes},
};
// The order step 5 opens them in.
constexpr int kStep5[] = {PCD_FRAME, PCD_IMAGE, PCD_CHR, PCD_ROW, PCD_ITEM, PCD_WIDGET,
                          PCD_RESOURCE, PCD_SORT, PCD_CHILD, PCD_SELECT, PCD_STMT};

// The streams attached on the design files, per compile block.
// The streams of the running compile, and the CAP slots it put handles
// into, released and cleared when it ends (the files themselves end with
// the compile's level).
struct Streams {
  const PcBlk* pc = nullptr;
  ARB* strm[kCapDesignFiles] = {};
  std::vector<uint8_t*> slots;
};
Streams g_strm;

[[noreturn]] void fatal(int line, const char* text) {
  os_fault(kModule, line, "%s", text);
  scope_jump(INVOC_FATAL);
}

void set_errno(PcBlk* pc, uint32_t msg) { put_le32(pc->em + EM_ERRNO, msg); }
uint32_t errno_of(const PcBlk* pc) { return get_le32(pc->em + EM_ERRNO); }

bool blank(const uint8_t* p, size_t n) { return ut_is_all(p, ' ', n) || ut_is_all(p, 0, n); }

// A stream on an open design file restricted to the records whose key 0
// agrees with the record `key` (record form: numbers as stored) in its
// key bytes before offset len, at the compile's level; null when it cannot
// be attached.
ARB* attach(PcBlk* pc, ARB* arb, const uint8_t* key, uint16_t len) {
  return FM_ATTACH_PREFIX(arb, key, len, pc->scope);
}

// The first record of a stream (its own buffer), 1 when there is one.
int first_rec(ARB* arb, uint8_t* buf, uint16_t len) {
  arb->arb_rec = buf;
  arb->arb_rlen = len;
  arb->arb_key_no = 0;
  arb->arb_mod = ARB_FIRST;
  if (!fm_start(arb)) return 0;
  arb->arb_mod = 0;
  int ok = fm_rdnxt(arb);
  arb->arb_mod = 0;
  return ok;
}

// Step 3: the CAP record of the process's own application and its PROCESS
// handle. Null when the application is not defined (error recorded).
uint8_t* own_cap(PcBlk* pc) {
  uint8_t* cap = pc_ap(pc->ap, pc);
  if (cap == nullptr) {
    pc_add_cmpl_err_named(pc, PCE_PROCESS, pc->dproc, errno_of(pc), pc->ap, 3);
    return nullptr;
  }
  if (pc_dsgn_arb(cap, PCD_PROCESS) == nullptr) pc_open_src(pc, cap, PCD_PROCESS);
  return cap;
}

// The 60-character title and the heading of the (re-read) PROCESS record.
void titles(PcBlk* pc) {
  uint8_t* em = pc->em;
  std::memcpy(em + EM_TITLE, pc->dproc + kDprocTitle, 60);
  uint8_t type = pc->dproc[0];
  if (type == PT_OUTPUT || type == PT_INQ) {
    std::memcpy(em + EM_HEADING, pc->dproc + kDprocHeading, 60);
  } else {
    std::memcpy(em + EM_HEADING, pc->dproc + kDprocDesc, 30);
    std::memset(em + EM_HEADING + 30, ' ', 30);
  }
}

// Step 5: the design files of the process type, each opened when its slot
// is empty and, where the type reads its records, a stream on them.
void open_design(PcBlk* pc, uint8_t* cap, uint8_t type) {
  for (int slot : kStep5) {
    const DsgnRow& r = kDsgn[slot];
    if (!pc_type_in(r.open, type)) continue;
    ARB* arb = pc_dsgn_arb(cap, slot);
    if (arb == nullptr) arb = pc_open_src(pc, cap, slot);
    if (arb == nullptr || !pc_type_in(r.attach, type)) continue;
    g_strm.strm[slot] = attach(pc, arb, pc->dproc, kOwnerKey);
  }
  // With the WIDGET file, the application's property file, where the
  // widgets' drag properties are.
  pc->prop_arb = nullptr;
  if (pc_dsgn_arb(cap, PCD_WIDGET) != nullptr) {
    char ap[4] = {}, ver[3] = {};
    std::memcpy(ap, pc->ap, 3);
    std::memcpy(ver, pc->ver, 2);
    pc->prop_arb = pi_get_prop_arb("0AD", "00", "   ", pc->scope, ap, ver);
  }
}

// Step 6: the runtime application's predefined files and fields.
void predefined(PcBlk* pc) {
  static const char* const kFiles[] = {"PDF0    ", "PDF2    ", "PDF3    ", "PDF4    ",
                                       "PDF5    ", "PDF6    ", "PDF7    "};
  static const char* const kFields[] = {"DEFAULT MODE          ", "USER ID               ",
                                        "PROCESS CODE          "};
  uint8_t* la = pc_ap("0LA", pc);
  uint8_t cfi[kCfiSize];
  for (const char* f : kFiles) (void)pc_fi(la, f, cfi, pc);
  uint8_t celem[kCelemSize];
  for (const char* f : kFields) (void)pc_fld("0LA", f, 1, celem, pc);
}

// Step 7: the drop and widget areas; a declared file's handle area becomes
// the header's reference.
void drop_areas(PcBlk* pc) {
  static const char* const kFiles[] = {"WIDGET  ", "SLCTKEYS", "DROPINFO", "DROPPROP"};
  uint8_t* la = pc_ap("0LA", pc);
  for (int i = 0; i < 4; ++i) {
    uint8_t cfi[kCfiSize];
    uint32_t dln = 0;
    if (pc_fi(la, kFiles[i], cfi, pc)) {
      pc_cfi_add_access(pc, cfi, 1 | 2);
      dln = get_le32(cfi + CFI_HDL_DLN);
    }
    put_le32(pc->em + EM_DROP_DLN + 4 * i, dln);
  }
}

// Step 8: the principal file. 0 when the compile fails by it.
int principal(PcBlk* pc) {
  const uint8_t* dproc = pc->dproc;
  const char* pcf_ap = reinterpret_cast<const char*>(dproc + kDprocPcfAp);
  const char* pcf_name = reinterpret_cast<const char*>(dproc + kDprocPcfName);
  uint8_t* cap = pc_ap(pcf_ap, pc);
  if (cap == nullptr) {
    pc_add_cmpl_err_named(pc, PCE_PROCESS, dproc, kPcMsgNoAppl, pcf_name, 8);
    return 0;
  }
  uint8_t cfi[kCfiSize];
  if (!pc_fi(cap, pcf_name, cfi, pc)) {
    pc_add_cmpl_err_named(pc, PCE_PROCESS, dproc, errno_of(pc), pcf_name, 8);
    return 0;
  }
  // A principal file that does not compile is recorded; the image step
  // fails on it.
  if (!pc_pcf(cap, cfi, pc)) pc_add_cmpl_err_named(pc, PCE_PROCESS, dproc, errno_of(pc), pcf_name, 8);
  put_le32(pc->em + EM_PCF_AREA, get_le32(cfi + CFI_REC_AREA));
  put_le32(pc->em + EM_PCF_DLN, get_le32(cfi + CFI_REC_DLN));
  // The save area (INPUT, TBLSRC, INQ) is the data layout of a copy of the
  // record area, which the file declaration does not hand out yet.
  put_le32(pc->em + EM_PCF_SAVE_DLN, 0);

  int ok = 1;
  uint8_t org = cfi[CFI_FDB + fdbfmt::kOrg];
  if (org != FI_ORG_ONE_RECORD && org != FI_ORG_SEQUENTIAL) {
    if (!bld_seg_fi(pc, cfi)) ok = 0;
    const char* key = reinterpret_cast<const char*>(dproc + kDprocStartKey);
    if (!blank(dproc + kDprocStartKey, kFieldName)) {
      uint8_t celem[kCelemSize];
      if (!pc_fld(pcf_ap, key, 1, celem, pc) || celem[CELEM_DELEM + delem_off::key_pos] == kNotKey ||
          get_le32(celem + CELEM_DELEM + delem_off::area) != get_le32(cfi + CFI_REC_AREA)) {
        pc_add_cmpl_err_named(pc, PCE_PROCESS, dproc, kPcMsgStartKey, key, kFieldName);
        return 0;
      }
      pc->em[EM_START_KEY] = celem[CELEM_DELEM + delem_off::key_no];
    }
  }
  return ok;
}

// Step 15: the process's own statements.
int statements(PcBlk* pc, uint8_t* cap) {
  for (int ep = 1; ep <= 11; ++ep) {
    put_le16(pc->em + em_ep_off(ep), kInstNoCode);
    put_le16(pc->em + em_ep_off(ep) + 2, 0);
  }
  ARB* dstmt = pc_dsgn_arb(cap, PCD_STMT);
  if (dstmt == nullptr) return 1;
  uint8_t key[kStmtProcKey] = {};
  std::memcpy(key, pc->dproc, kOwnerKey);
  key[38] = key[39] = ' ';
  ARB* strm = attach(pc, dstmt, key, kStmtProcKey);
  if (strm == nullptr) fatal(__LINE__, "bad dstmt attach");
  int ok = 1;
  uint8_t stmt[152];
  if (first_rec(strm, stmt, sizeof stmt)) {
    ScBlk* sc = &pc->sc;
    sc->pc = pc;
    sc->pcb = pc->pcb;
    sc->stmt_arb = strm;
    sc->owner_seq = 0;  // the process itself
    ok = sc_cmpl(sc, nullptr);
    // The process's event points 1-11: the context's entries into the header.
    if (ok) std::memcpy(pc->em + em_ep_off(1), sc->ep[1], 11 * kInstAddrSize);
  }
  fm_detach(strm);
  return ok;
}

// The statements of one owner whose key 0 agrees with rec up to and
// including the key byte at offset last: -1 when there is none, else the
// result of sc_cmpl.
int owner_group(PcBlk* pc, ARB* dstmt, const uint8_t* rec, int last, uint16_t owner_seq) {
  ARB* strm = attach(pc, dstmt, rec, uint16_t(last + 1));
  if (strm == nullptr) fatal(__LINE__, "bad dstmt attach");
  int rc = -1;
  uint8_t stmt[kStmtRecSize];
  if (first_rec(strm, stmt, sizeof stmt)) {
    ScBlk* sc = &pc->sc;
    sc->pc = pc;
    sc->pcb = pc->pcb;
    sc->stmt_arb = strm;
    sc->owner_seq = owner_seq;
    rc = sc_cmpl(sc, nullptr);
  }
  fm_detach(strm);
  return rc;
}

// The statements of one owner (key: the 44-byte STMT owner key), of the
// event points lo to hi: all of them at once, or one event point after
// the other.
int owner_stmts(PcBlk* pc, const uint8_t* key44, uint8_t ep_lo, uint8_t ep_hi, uint16_t owner_seq) {
  ARB* dstmt = pc_dsgn_arb(pc->cap, PCD_STMT);
  if (dstmt == nullptr) return -1;
  uint8_t rec[kStmtRecSize] = {};
  std::memcpy(rec, key44, kStmtProcKey);
  pc->sc.flags = 0;
  if (ep_lo == 0 && ep_hi == 255) return owner_group(pc, dstmt, rec, kStmtProcKey - 1, owner_seq);
  uint8_t ep[kScEvents][4];
  for (auto& e : ep) inst_addr_put(e, InstAddr{kInstNoCode, 0});
  int rc = -1;
  uint32_t flags = 0;
  for (int e = ep_lo; e <= ep_hi; ++e) {
    rec[kStmtProcKey] = uint8_t(e);
    int one = owner_group(pc, dstmt, rec, kStmtProcKey, owner_seq);
    if (one < 0) continue;
    rc = rc == 0 || one == 0 ? 0 : 1;
    flags |= pc->sc.flags;
    if (e < kScEvents) std::memcpy(ep[e], pc->sc.ep[e], 4);
  }
  std::memcpy(pc->sc.ep, ep, sizeof ep);
  pc->sc.flags = flags;
  return rc;
}

// The build log's line for one compiled file; counts the deferred and the
// others.
void log_file(FILE* f, const uint8_t* cfi, int* deferred, int* plain) {
  const char* ap = reinterpret_cast<const char*>(cfi + CFI_AP);
  const char* nam = reinterpret_cast<const char*>(cfi + CFI_NAME);
  uint8_t kind = cfi[CFI_FDB + fdbfmt::kKind];
  uint32_t opt = get_le32(cfi + CFI_FDB + fdbfmt::kOpt);
  if (kind == 0) {
    std::fprintf(f, "File: %3.3s, %8.8s -- File not stored\n", ap, nam);
  } else if (kind == FI_KIND_MEM) {
    std::fprintf(f, "File: %3.3s, %8.8s -- Memory File\n", ap, nam);
  } else if ((opt & 0x40400) == 0x40400) {
    std::fprintf(f, "File: %3.3s, %8.8s -- Don't open on process startup due to lack of I/O operations\n", ap, nam);
    ++*deferred;
  } else if (opt & 0x400) {
    std::fprintf(f, "File: %3.3s, %8.8s -- Don't open on process startup due to OPEN statement\n", ap, nam);
    ++*deferred;
  } else {
    std::fprintf(f, "File: %3.3s, %8.8s\n", ap, nam);
    ++*plain;
  }
}

void build_log(PcBlk* pc) {
  const char* path = std::getenv("KIVO_EM_BLD_LOG");
  if (path == nullptr || *path == '\0') return;
  FILE* f = ss_fopen_private_as_user(path, true);
  if (f == nullptr) return;
  const uint8_t* em = pc->em;
  uint8_t type = em[EM_PROC_TYPE];
  std::string tname;
  if (type < kProcTypes) tname = std::string(com_text_view(com->com_proc_type_nam[type]));
  if (ut_is_all(reinterpret_cast<const uint8_t*>(tname.data()), ' ', tname.size()))
    tname = ss_proc_type_name(type);
  while (!tname.empty() && tname.back() == ' ') tname.pop_back();
  std::fprintf(f, "\nEM Build Log for %3.3s, %2.2s, %*.*s, %30.30s\n", reinterpret_cast<const char*>(em + EM_AP),
               reinterpret_cast<const char*>(em + EM_VER), int(tname.size()), int(tname.size()), tname.c_str(),
               reinterpret_cast<const char*>(em + EM_PROC_NAME));
  if (ARB* cfi = pc->sub[PCS_CFI]; cfi != nullptr) {
    uint8_t rec[kCfiSize];
    int deferred = 0, plain = 0;
    cfi->arb_rec = rec;
    cfi->arb_rlen = kCfiSize;
    cfi->arb_key_no = 0;
    cfi->arb_partial = nullptr;
    cfi->arb_mod = ARB_FIRST;
    if (!fm_start(cfi)) {
      std::fclose(f);
      checkstat(cfi->arb_stat, "pc_bld() - cfi start failed for logging EM pre-opens", kModule, __LINE__);
    }
    for (;;) {
      cfi->arb_rec = rec;
      cfi->arb_mod = 0;
      if (!fm_rdnxt(cfi)) break;
      log_file(f, rec, &deferred, &plain);
    }
    cfi->arb_mod = 0;
    std::fprintf(f, "Total: deferred=%d, non-deferred=%d\n", deferred, plain);
  }
  std::fclose(f);
}

// Closes a compile-only sub-file with scratch and clears its handle.
void scratch_sub(PcBlk* pc, PcSub sub, const char* text) {
  ARB* arb = pc->sub[sub];
  if (arb == nullptr) return;
  if (!FM_CLOSE(arb, ARB_CLOSE_SCRATCH)) checkstat(arb->arb_stat, text, kModule, __LINE__);
  pc->sub[sub] = nullptr;
}

void run_bld(void* arg) { pc_bld(static_cast<PcBlk*>(arg)); }

}  // namespace

ARB* pc_dsgn_arb(const uint8_t* cap, int slot) {
  if (cap == nullptr || slot < 0 || slot >= kCapDesignFiles) return nullptr;
  return fm_arb_handles.get(get_le32(cap + CAP_DSGN_H + 4 * slot));
}

ARB* pc_dsgn_strm(const PcBlk* pc, int slot) {
  if (g_strm.pc != pc || slot < 0 || slot >= kCapDesignFiles) return nullptr;
  return g_strm.strm[slot];
}

ARB* pc_open_src(PcBlk* pc, uint8_t* cap, int slot) {
  if (slot < 0 || slot >= kCapDesignFiles || kDsgn[slot].init == nullptr) return nullptr;
  char ap[4] = {}, ver[3] = {};
  std::memcpy(ap, cap + CAP_AP, 3);
  std::memcpy(ver, cap + CAP_VER, 2);
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  kDsgn[slot].init(&f, k, s, ap, ver);
  // The new and old designs of a restructure in progress live in memory.
  if (std::memcmp(ap, "0DN", 3) == 0 || std::memcmp(ap, "0DO", 3) == 0) f.fdb_kind = FI_KIND_MEM;
  if (!FM_OPEN(&f, pc->scope, FI_OPT_NO_SYSDIR, 1, 15)) {
    uint32_t stat = f.fdb_stat;
    // A design file the dictionary describes but the application never
    // wrote is not there (neither its data nor its structure file): the
    // application has none. Any other failure is a fault to name.
    const bool absent = stat == FI_FILE_NOT_FOUND || stat == FI_NOT_IN_DICT;
    if (!absent) pc_add_cmpl_err_named(pc, PCE_PROCESS, pc->dproc, stat, f.fdb_path.path_nam, 8);
    set_errno(pc, kPcMsgNoDsgn);
    return nullptr;
  }
  ARB* arb = f.fdb_arb;
  uint32_t h = fm_arb_handles.put(arb);
  put_le32(cap + CAP_DSGN_H + 4 * slot, h);
  g_strm.slots.push_back(cap + CAP_DSGN_H + 4 * slot);
  if (!blank(reinterpret_cast<const uint8_t*>(pc->lang), 3) ||
      !blank(reinterpret_cast<const uint8_t*>(pc->base_lang), 3))
    fm_set_lang(arb, pc->base_lang, pc->lang);
  return arb;
}

void reread_dproc(PcBlk* pc) {
  ARB* arb = pc_dsgn_arb(pc->cap, PCD_PROCESS);
  uint8_t rec[kDprocSize];
  std::memcpy(rec, pc->dproc, kDprocSize);
  if (arb == nullptr) fatal(__LINE__, "Can't re-read translated PROCESS");
  PROTO_FULL(arb, 0, rec);
  arb->arb_rlen = kDprocSize;
  arb->arb_mod = ARB_EXACT;
  int ok = fm_read(arb);
  arb->arb_mod = 0;
  if (!ok) checkstat(arb->arb_stat, "Can't re-read translated PROCESS", kModule, __LINE__);
  std::memcpy(pc->dproc, rec, kDprocSize);
}

void SCRATCH_IF_EMPTY(PcBlk* pc, int header_off) {
  ARB* arb = emrec_arb(pc->em, header_off);
  if (arb == nullptr) return;
  uint8_t rec[kInstBlockSize];
  if (first_rec(arb, rec, sizeof rec) || arb->arb_stat != FI_EOF) return;
  if (!FM_CLOSE(arb, ARB_CLOSE_SCRATCH)) checkstat(arb->arb_stat, "bad close", kModule, __LINE__);
  fm_arb_handles.release(get_le32(pc->em + header_off));
  put_le32(pc->em + header_off, 0);
  for (ARB*& s : pc->sub)
    if (s == arb) s = nullptr;
}

void pc_cmpl_finish(PcBlk* pc) {
  pc_bld_dla(pc);
  scratch_sub(pc, PCS_DLF, "bad dlf close and scratch");
  scratch_sub(pc, PCS_TDLU, "bad tdlu close and scratch");
  build_log(pc);
}

void pc_bld(PcBlk* pc) {
  pc->scope = com->com_scope_lvl;
  g_strm = Streams{};
  g_strm.pc = pc;
  const uint8_t* inv = pc->invoc;
  if (pc->ap[0] == 0) std::memcpy(pc->ap, inv + INVOC_AP, 3);
  if (pc->ver[0] == 0) std::memcpy(pc->ver, inv + INVOC_VER, 2);
  std::memcpy(pc->cmpl_ver, pc->ver, 2);
  // An earlier compile's errors of this process give way to this one's.
  pc_clear_cmpl_err(inv);

  // Steps 1-2: the module's tables and the header of the PROCESS record,
  // the module named from its naming stamp.
  pc_prep(pc);
  // Languages the loader left unset: the PCB's and the application's
  // default (PARAM, which pc_prep read).
  if (pc->lang[0] == 0) std::memcpy(pc->lang, pc->proc_lang, 3);
  if (pc->base_lang[0] == 0) std::memcpy(pc->base_lang, pc->em + EM_DFLT_LANG, 3);
  pc_fill_hdr(pc, pc->dproc);
  pl_gen_nam(nullptr, pc->dproc + kDprocStamp, reinterpret_cast<char*>(pc->em + EM_NAME));
  uint8_t type = pc->dproc[0];

  // Step 3: the application; 4: the record in the compile's language.
  bool failed = false;
  uint8_t* cap = own_cap(pc);
  pc->cap = cap;
  if (cap == nullptr) {
    failed = true;
  } else {
    reread_dproc(pc);
    titles(pc);
    open_design(pc, cap, type);  // 5
    predefined(pc);              // 6
    if (pc_type_in(kPcImageTypes, type)) drop_areas(pc);  // 7
    // Steps 8-15: each failure marks the compile failed; all of them run.
    bool pcf = pc_type_in(kPcfTypes, type) && !blank(pc->dproc + kDprocPcfAp, 3);
    if (pcf && !principal(pc)) failed = true;
    if (pc_type_in(kPcFrameTypes, type) && !pc_frm(pc)) failed = true;
    if (pc_type_in(kPcImageTypes, type)) {
      // With the IMAGE design file open, any error so far fails the images.
      int ok = pc_img(pc);
      if (!ok || (pc_dsgn_arb(cap, PCD_IMAGE) != nullptr && pc->err_cnt != 0)) failed = true;
    }
    if (!pc_chld(pc)) failed = true;
    if (!pc_slct(pc)) failed = true;
    if (pc_type_in(kPcQueryTypes, type) && !pc_qry(pc)) failed = true;
    if (!pc_wdgt(pc)) failed = true;
    if (!statements(pc, cap)) failed = true;
    // Step 16.
    // The property file's handle is the session's property cache's, which
    // closes it: the compile only lets it go.
    pc->prop_arb = nullptr;
  }
  for (uint8_t* slot : g_strm.slots) {
    fm_arb_handles.release(get_le32(slot));
    put_le32(slot, 0);
  }
  g_strm = Streams{};

  // Step 18.
  if (failed) {
    if (pc->show_errs) pc_show_cmpl_err(pc);
    pc_cmpl_finish(pc);
    scope_jump(kPcCmplFailed);
  }
  SCRATCH_IF_EMPTY(pc, em_handle_off(EMS_CFI));
  SCRATCH_IF_EMPTY(pc, em_handle_off(EMS_CFLD));
  SCRATCH_IF_EMPTY(pc, em_handle_off(EMS_CLIB));
  SCRATCH_IF_EMPTY(pc, em_handle_off(EMS_INST));
  pc_cmpl_finish(pc);
}

int pc_cmpl(PcBlk* pc) {
  pc->next_wdgt = 1;
  pc_prep(pc);
  return MARK(MARK_PLAIN, run_bld, pc, ut_cleanup) == INVOC_OK ? 1 : 0;
}

int pc_owner_stmts(PcBlk* pc, const uint8_t* key44, uint8_t ep_lo, uint8_t ep_hi, uint16_t owner_seq) {
  return owner_stmts(pc, key44, ep_lo, ep_hi, owner_seq);
}

ARB* pc_attach(PcBlk* pc, ARB* arb, const uint8_t* rec, uint16_t len) { return attach(pc, arb, rec, len); }
int pc_first_rec(ARB* strm, uint8_t* buf, uint16_t len) { return first_rec(strm, buf, len); }
int pc_next_rec(ARB* strm, uint8_t* buf, uint16_t len) {
  strm->arb_rec = buf;
  strm->arb_rlen = len;
  strm->arb_mod = 0;
  return fm_rdnxt(strm);
}
