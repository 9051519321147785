// The tables of a compiled module (pcem.h): sub-file creation, data-layout
// entries, constants, the header fields of the process definition and the
// data-layout array. Layouts: formats/internal/emfmt.h, docs/formats/em-module.md.
//
// Invariants: a sub-file handle in the compile block is mirrored in the
// header slot the layout gives it (fm_arb_handles), and both are null/0
// until the file exists; data-layout numbers run 1..n without gaps in
// creation order and the header's count is n; each CNST record id equals
// the constant count at the time it was written; every failure to create
// (but TOC and TRAP), write or read a sub-file ends the compile.
#include "compiler/pcem.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "dictionary/dictionary.h"
#include "compiler/internal/pcem_state.h"

using namespace pcem_state;

namespace pcem_state {

constexpr const char* kModule = KIVO_MODULE;

// Process types as bits (pcem.h).
constexpr uint32_t bit(int t) { return pc_type_bit(t); }
constexpr uint32_t kEvery = kPcEveryType;
constexpr uint32_t kFrameTypes = kPcFrameTypes;
constexpr uint32_t kImageTypes = kPcImageTypes;
constexpr uint32_t kQueryTypes = kPcQueryTypes;
constexpr uint32_t kSumTypes = bit(3) | bit(4) | bit(6) | bit(7) | bit(9);

struct Template {
  FDB fdb;
  KDB kdb[kSysMaxKeys > kEmMaxKdb ? kSysMaxKeys : kEmMaxKdb];
  SDB sdb[kSysMaxSegs > kEmMaxSdb ? kSysMaxSegs : kEmMaxSdb];
};

// One line per sub-file, in creation order: its template, the text of a
// failed creation (null: the failure is ignored), the process types that
// get it and its handle slot in the header (-1: none, compile only).
struct SubRow {
  PcSub sub;
  void (*fill)(Template&);
  const char* fail;
  uint32_t types;
  int slot;
};

template <void (*F)(FDB*, KDB*, SDB*)>
void keyed(Template& t) { F(&t.fdb, t.kdb, t.sdb); }
template <void (*F)(FDB*)>
void bare(Template& t) { F(&t.fdb); }

constexpr int h(EmSub s) { return em_handle_off(s); }

const SubRow kSubs[kPcSubs] = {
    {PCS_DLF, keyed<em_dlf_fdb>, "dlf file create failed", kEvery, -1},
    {PCS_CAP, keyed<em_cap_fdb>, "cap file create failed", kEvery, h(EMS_CAP)},
    {PCS_CFI, keyed<em_cfi_fdb>, "cfi file create failed", kEvery, h(EMS_CFI)},
    {PCS_CFLD, keyed<em_cfld_fdb>, "cfld file create failed", kEvery, h(EMS_CFLD)},
    {PCS_CELEM, keyed<em_celem_fdb>, "celem file create failed", kEvery, h(EMS_CELEM)},
    {PCS_CNST, keyed<em_cnst_fdb>, "cnst file create failed", kEvery, h(EMS_CNST)},
    {PCS_CCHLD, keyed<em_cchld_fdb>, "chld fi create failed", kEvery, h(EMS_CCHLD)},
    {PCS_CLIB, keyed<em_clib_fdb>, "clib file create failed", kEvery, h(EMS_CLIB)},
    {PCS_KDB, keyed<em_kdb_fdb>, "kdbs file create failed", kEvery, h(EMS_KDB)},
    {PCS_SDB, keyed<em_sdb_fdb>, "sdbs file create failed", kEvery, h(EMS_SDB)},
    {PCS_PCF_KEY, keyed<em_pcf_key_fdb>, "pcf key file create failed", kEvery, EM_PCF_KEY_H},
    {PCS_CTOK, keyed<em_ctoken_fdb>, "token file create failed", kEvery, h(EMS_CTOK)},
    {PCS_SCAN, keyed<em_scan_fdb>, "scan file create failed", kEvery, EM_SCAN_H},
    {PCS_CFRM, keyed<em_cfrm_fdb>, "cfrm file create failed", kFrameTypes, h(EMS_CFRM)},
    {PCS_CIMG, keyed<em_cimg_fdb>, "cimg file create failed", kImageTypes, h(EMS_CIMG)},
    {PCS_CITM, keyed<em_citm_fdb>, "citm file create failed", kImageTypes, h(EMS_CITM)},
    {PCS_CDLU, keyed<em_cdlu_fdb>, "cdlu file create failed", kImageTypes, h(EMS_CDLU)},
    {PCS_TDLU, keyed<INIT_TDLU_FDB>, "tdlu file create failed", kImageTypes, -1},
    {PCS_CCHR, keyed<em_cchr_fdb>, "cchr file create failed", kImageTypes, h(EMS_CCHR)},
    {PCS_RES, keyed<em_cres_fdb>, "cres file create failed", kImageTypes, h(EMS_RES)},
    {PCS_QSLCT, keyed<em_em_qslct_fdb>, "qslct fi create failed", kQueryTypes, h(EMS_QSLCT)},
    {PCS_QSORT, keyed<em_em_qsort_fdb>, "qsort fi create failed", kQueryTypes, h(EMS_QSORT)},
    {PCS_SUM, keyed<em_sum_ref_fdb>, "sum_ref  create failed", kSumTypes, EM_SUM_H},
    {PCS_WDGT, keyed<em_cwdgt_fdb>, "cwdgt file create failed", kEvery, h(EMS_WDGT)},
    {PCS_TOC, bare<INIT_TOC_FDB>, nullptr, kEvery, EM_TOC_H},
    {PCS_TRAP, bare<INIT_TRAP_FDB>, nullptr, kEvery, EM_TRAP_H},
};

Template g_tpl[kPcSubs];
bool g_filled = false;

// The data-layout arrays of finished compiles, named by the header.
HandleTable<uint8_t> g_dla("dla");

// An internal fault of the compiler: reported, then the compile ends.
[[noreturn]] void pc_fatal(int line, const char* text) {
  os_fault(kModule, line, "%s", text);
  scope_jump(INVOC_FATAL);
}

// The header's text fields of design bytes.
void copy(uint8_t* em, int off, const uint8_t* src, int n) { std::memcpy(em + off, src, size_t(n)); }
uint8_t sw(uint8_t b) { return b == '1' ? 1 : 0; }

// Raises the CAP record's highest area number of the DLF's area type.
void raise_cap(PcBlk* pc, const uint8_t* dlf) {
  uint8_t type = dlf[DLF_TYPE];
  ARB* cap = pc->sub[PCS_CAP];
  if (cap == nullptr || type >= kAreaTypes) return;
  uint8_t rec[kCapSize] = {};
  std::memcpy(rec + CAP_AP, dlf + DLF_AP, 3);
  // A module always has the CAP record of an application before data of it;
  // without one there is no counter to raise.
  if (!emrec_read_key(cap, 0, rec, kCapSize, ARB_HOLD)) return;
  uint32_t ano = get_le32(dlf + DLF_ANO);
  uint8_t* high = rec + CAP_HIGH + 4 * type;
  if (get_le32(high) >= ano) {
    fm_release(cap);
    return;
  }
  put_le32(high, ano);
  if (!emrec_put(cap, rec, kCapSize, fm_rewrite)) checkstat(cap->arb_stat, "bad cap rewrite", kModule, __LINE__);
}

// A new CNST record of the value: its id (the new count).
uint16_t put_cnst_rec(uint8_t* em, const void* value, uint32_t length) {
  ARB* cnst = emrec_arb(em, em_handle_off(EMS_CNST));
  uint32_t n = uint32_t(get_le16(em + EM_CNST_CNT)) + 1;
  if (n >= kCnstComBase) pc_fatal(__LINE__, "pc_put_cnst() - too many constants");
  std::vector<uint8_t> buf(static_cast<const uint8_t*>(value), static_cast<const uint8_t*>(value) + length);
  if (cnst == nullptr || length > 0xFFFF || !emrec_put(cnst, buf.data(), uint16_t(length)))
    pc_fatal(__LINE__, "pc_put_cnst() - cnst file write");
  put_le16(em + EM_CNST_CNT, uint16_t(n));
  return uint16_t(n);
}

// The offset of a value in the common area, or -1 when it does not lie
// there whole.
long com_offset(const void* value, uint32_t length) {
  auto p = reinterpret_cast<uintptr_t>(value);
  auto base = reinterpret_cast<uintptr_t>(com_bytes());
  if (p < base || p - base + length > sizeof(ComArea)) return -1;
  return long(p - base);
}

}  // namespace

uint8_t area_shr_tbl[5];
uint8_t area_non_shr_tbl[25];
uint8_t ipc_cat_tbl[25];

namespace pcem_state {
MmPool* g_pc_pool = nullptr;

// The share tables: a share code c (1-3) is the bit 0x10 << (c - 1); a
// pair of non-share codes (a, b) is (0x10 << (a - 1)) | (0x02 << (b - 1));
// the share category of a pair is 4 x (a - 1) + b + 1, b from 0. Both
// bits are 0 wherever a code is 0, the category only when a is.
void fill_share_tables() {
  std::memset(area_shr_tbl, 0, sizeof area_shr_tbl);
  std::memset(area_non_shr_tbl, 0, sizeof area_non_shr_tbl);
  std::memset(ipc_cat_tbl, 0, sizeof ipc_cat_tbl);
  for (int c = 1; c <= 3; ++c) area_shr_tbl[1 + c] = uint8_t(0x10 << (c - 1));
  for (int a = 1; a <= 3; ++a) {
    for (int b = 0; b <= 3; ++b) {
      if (b != 0) area_non_shr_tbl[6 + 5 * a + b] = uint8_t((0x10 << (a - 1)) | (0x02 << (b - 1)));
      ipc_cat_tbl[6 + 5 * a + b] = uint8_t(4 * (a - 1) + b + 1);
    }
  }
}
}  // namespace

int pc_init() {
  if (g_filled) return 1;
  for (const SubRow& r : kSubs) r.fill(g_tpl[r.sub]);
  fill_share_tables();
  if (g_pc_pool == nullptr) g_pc_pool = mm_create_pool(" PCPOOL    ", com->com_gbl_scope, 0);  // " PCPOOL " blank-filled to the name width
  g_filled = true;
  return 1;
}

MmPool* pc_pool() { return g_pc_pool; }

const FDB* pc_template(PcSub sub) { return &g_tpl[sub].fdb; }

ARB* CREATE_EM_FI(FDB* copy, int* ok) {
  // A module lives in the session's EM cache, not in the level that
  // compiled it: its sub-files belong to the session level.
  *ok = FM_CREATE(copy, com->com_gbl_scope, 0, 0x883, 15, 15);
  return *ok ? copy->fdb_arb : nullptr;
}

int pc_prep(PcBlk* pc) {
  pc_init();
  const uint8_t* inv = pc->invoc;
  uint8_t* em = pc->em;

  // Languages: the application's default and the two others of its PARAM
  // record; the module's own language only when it is not that default.
  const uint8_t* parm = pi_get_dparm(reinterpret_cast<const char*>(inv + INVOC_AP),
                                     reinterpret_cast<const char*>(inv + INVOC_VER));
  std::memset(em + EM_LANG, ' ', 3);
  std::memset(em + EM_DFLT_LANG, ' ', 3);
  std::memset(em + EM_PARM_169, ' ', 3);
  std::memset(em + EM_PARM_175, ' ', 3);
  if (parm != nullptr) {
    copy(em, EM_DFLT_LANG, pi_dparm_lang(parm), 3);
    copy(em, EM_PARM_169, parm + 169, 3);
    copy(em, EM_PARM_175, parm + 175, 3);
  }
  const uint8_t* lang = pc->proc_lang;
  if (lang[0] != 0 && !ut_is_all(lang, ' ', 3) && !ut_is_all(em + EM_DFLT_LANG, ' ', 3) &&
      std::memcmp(lang, em + EM_DFLT_LANG, 3) != 0)
    copy(em, EM_LANG, lang, 3);

  if (pc->pool == nullptr) pc->pool = mm_create_pool(nullptr, com->com_scope_lvl, 0);
  pc->frm_cache = {};
  pc->img_cache = {};
  pc->chld_cache = {};
  pc->tdlu_cnt = 0;
  pc->cur_img = nullptr;
  put_le16(em + EM_RES_CNT, 0);
  put_le16(em + EM_SUM_CNT, 0);
  em[EM_TOTALS] = 0;
  put_le32(em + EM_TOC_CNT, 0);
  put_le32(em + EM_TRAP_CNT, 0);
  put_le16(em + EM_MAP_CNST, kCnstNone16);

  uint8_t type = inv[INVOC_TYPE];
  for (const SubRow& r : kSubs) {
    if (pc->sub[r.sub] != nullptr || type >= 32 || (r.types & bit(type)) == 0) continue;
    FDB f = g_tpl[r.sub].fdb;
    int ok;
    ARB* arb = CREATE_EM_FI(&f, &ok);
    if (!ok) {
      if (r.fail == nullptr) continue;
      checkstat(f.fdb_stat, r.fail, kModule, __LINE__);
    }
    pc->sub[r.sub] = arb;
    if (r.slot >= 0) put_le32(em + r.slot, fm_arb_handles.put(arb));
  }
  return 1;
}

uint32_t add_dlf(PcBlk* pc, const uint8_t* dlf) {
  ARB* arb = pc->sub[PCS_DLF];
  uint8_t rec[kDlfSize];
  std::memcpy(rec, dlf, kDlfSize);
  if (arb == nullptr) pc_fatal(__LINE__, "bad dlf write");
  if (emrec_read_key(arb, 0, rec, kDlfSize)) return get_le32(rec + DLF_NO);

  std::memcpy(rec, dlf, kDlfSize);
  uint32_t n = get_le32(pc->em + EM_DLF_CNT) + 1;
  put_le32(rec + DLF_NO, n);
  if (!emrec_put(arb, rec, kDlfSize)) checkstat(arb->arb_stat, "bad dlf write", kModule, __LINE__);
  put_le32(pc->em + EM_DLF_CNT, n);
  raise_cap(pc, rec);
  return n;
}

uint32_t pc_put_cnst(uint8_t* em, const void* value, uint32_t length, int in_com) {
  long off = in_com ? com_offset(value, length) : -1;
  if (off >= 0) return kCnstComBase + uint32_t(off);
  return put_cnst_rec(em, value, length);
}

uint16_t pc_put_cnst16(uint8_t* em, const void* value, uint32_t length, int in_com) {
  long off = in_com ? com_offset(value, length) : -1;
  if (off >= 0 && uint32_t(off) <= kCnstCom16MaxOff) return uint16_t(kCnstComBase + uint32_t(off));
  return put_cnst_rec(em, value, length);
}

void pc_fill_hdr(PcBlk* pc, const uint8_t* dproc) {
  uint8_t* em = pc->em;
  const uint8_t* inv = pc->invoc;
  em[EM_FORMAT] = kEmFormat;
  copy(em, EM_AP, inv + INVOC_AP, 3);
  copy(em, EM_VER, inv + INVOC_VER, 2);
  em[EM_PROC_TYPE] = dproc[0];
  copy(em, EM_PROC_NAME, dproc + 1, 30);
  em[EM_PROC_69] = dproc[69];
  em[EM_RETAIN] = dproc[71];
  copy(em, EM_NAME_STAMP, dproc + 72, 8);
  copy(em, EM_MOD_STAMP, dproc + 80, 8);
  em[EM_PROC_89] = dproc[89];
  uint8_t mode = dproc[36];
  em[EM_DFLT_MODE] = (mode >= 2 && mode <= 5) || mode == ' ' ? mode : ' ';
  for (int i = 0; i < 4; ++i) put_le32(em + EM_SECR + 4 * i, uint32_t(ut_xlate_secr(dproc + 90 + 4 * i)));
  for (int i = 0; i < 3; ++i) em[EM_SW_106 + i] = sw(dproc[106 + i]);
  em[EM_PROC_109] = dproc[109];
  copy(em, EM_PCF_AP, dproc + 111, 3);
  copy(em, EM_PCF_NAME, dproc + 114, 8);
  std::memset(em + EM_BLANKS_119, ' ', 33);
  em[EM_PROC_38] = dproc[38];
  em[EM_PROC_177] = dproc[177];
  em[EM_PROC_177 + 1] = dproc[178];
  em[EM_PROC_177 + 2] = dproc[212];
  copy(em, EM_PROC_179, dproc + 179, 33);
  copy(em, EM_RPT_PROC, dproc + 213, 33);
  copy(em, EM_TITLE, dproc + 246, 60);
  copy(em, EM_PROC_306, dproc + 306, 2);
  // The heading: an output or inquiry process's own 60 characters, else
  // the description and 30 blanks.
  uint8_t type = dproc[0];
  if (type == PT_OUTPUT || type == PT_INQ) {
    copy(em, EM_HEADING, dproc + 308, 60);
  } else {
    copy(em, EM_HEADING, dproc + 39, 30);
    std::memset(em + EM_HEADING + 30, ' ', 30);
  }
  copy(em, EM_PROC_368, dproc + 368, 8);
  em[EM_SW_376] = sw(dproc[376]);
  em[EM_SW_376 + 1] = sw(dproc[377]);
  copy(em, EM_PROC_378, dproc + 378, 2);
  em[EM_PAGE_HDG] = sw(dproc[380]);
  em[EM_COL_HDG] = sw(dproc[381]);
  em[EM_HDG_CODE] = dproc[382];
  em[EM_SW_31] = sw(dproc[31]);
  em[EM_PROC_383] = dproc[383];
}

uint8_t* pc_bld_dla(PcBlk* pc) {
  uint32_t n = get_le32(pc->em + EM_DLF_CNT);
  size_t bytes = size_t(n + 1) * kDlfSize;
  auto* dla = static_cast<uint8_t*>(mm_alloc(pc->pool, bytes));
  std::memset(dla, 0, bytes);
  ARB* arb = pc->sub[PCS_DLF];
  uint32_t i = 0;
  if (arb != nullptr && n > 0) {
    uint8_t rec[kDlfSize];
    arb->arb_rec = rec;
    arb->arb_rlen = kDlfSize;
    arb->arb_key_no = 0;
    arb->arb_partial = nullptr;
    arb->arb_mod = ARB_FIRST;
    if (!fm_start(arb)) checkstat(arb->arb_stat, "bad DLF start", kModule, __LINE__);
    for (; i < n; ++i) {
      arb->arb_rec = dla + size_t(i) * kDlfSize;
      arb->arb_mod = 0;
      if (!fm_rdnxt(arb)) break;
    }
    arb->arb_mod = 0;
  }
  if (i != n) pc_fatal(__LINE__, "bad DLF start");
  put_le32(pc->em + EM_DLA, g_dla.put(dla));
  return dla;
}

int pc_cfi_add_access(PcBlk* pc, uint8_t* cfi, uint8_t bits) {
  return pc_cfi_set_byte(pc, cfi, CFI_FDB + int(fdbfmt::kAcc), 0xFF, bits);
}

int pc_cfi_set_byte(PcBlk* pc, uint8_t* cfi, int off, uint8_t keep, uint8_t bits) {
  cfi[off] = uint8_t((cfi[off] & keep) | bits);
  ARB* arb = pc->sub[PCS_CFI];
  uint8_t rec[kCfiSize];
  std::memcpy(rec, cfi, kCfiSize);
  if (arb == nullptr || !emrec_read_key(arb, 0, rec, kCfiSize, ARB_HOLD)) return 0;
  rec[off] = uint8_t((rec[off] & keep) | bits);
  if (!emrec_put(arb, rec, kCfiSize, fm_rewrite)) checkstat(arb->arb_stat, "bad cfi rewrite", kModule, __LINE__);
  return 1;
}

void pc_set_dla(uint8_t* em, uint8_t* dla) {
  uint32_t old = get_le32(em + EM_DLA);
  if (g_dla.valid(old)) g_dla.release(old);
  put_le32(em + EM_DLA, dla != nullptr ? g_dla.put(dla) : 0);
}

uint8_t* pc_dla(const uint8_t* em) { return g_dla.get(get_le32(em + EM_DLA)); }
