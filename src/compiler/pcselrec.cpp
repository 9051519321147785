// The selection compile (pcselrec.h): children's constraint tables from the
// SELECT records, and a QUERY process's QSLCT and QSORT records.
//
// What holds:
// - The ranges of a child are in the order of their child field numbers,
//   records of one field in the order of the SELECT records.
// - Every refused selection or sort leaves a compile error record, a
//   child's constant that does not convert too (102520 with its text).
// - A sort field without an occurrence (65535) is taken as occurrence 1.
#include "compiler/internal/pcselrec.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "compiler/internal/pcblk.h"
#include "compiler/internal/pccmpl.h"
#include "compiler/internal/pcdsgn.h"
#include "compiler/pcem.h"
#include "compiler/internal/pcerr.h"
#include "compiler/internal/pcfld.h"
#include "compiler/internal/pcfrm.h"
#include "compiler/internal/pcchld.h"
#include "compiler/internal/pcparts.h"
#include "compiler/internal/scfld.h"
#include "compiler/internal/scref.h"
#include "filemgr/filemgr.h"
#include "filemgr/layouts.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "foundation/foundation.h"

namespace {

constexpr const char* kModule = KIVO_MODULE;
constexpr uint32_t kMsgBadSwitch = 102310;
constexpr uint32_t kMsgBadRel = 102490;
constexpr uint32_t kMsgBadCnst = 102520;
constexpr int kName = 22;

[[noreturn]] void fatal(int line, const char* text) { pc_sys_err(kModule, line, text); }
bool blank(const uint8_t* p, size_t n) { return ut_is_all(p, ' ', n) || ut_is_all(p, 0, n); }
const char* chars(const uint8_t* p) { return reinterpret_cast<const char*>(p); }
uint32_t errno_of(const PcBlk* pc) { return get_le32(pc->em + EM_ERRNO); }
bool is_group(const uint8_t* celem) { return celem[CELEM_DELEM + delem_off::kind] == kClassGroup; }
uint16_t celem_off(const uint8_t* c) { return get_le16(c + CELEM_DELEM + delem_off::offset); }
uint16_t celem_len(const uint8_t* c) { return get_le16(c + CELEM_DELEM + delem_off::length); }
uint16_t celem_fld(const uint8_t* c) { return get_le16(c + CELEM_DELEM + delem_off::field_no); }
uint32_t celem_area(const uint8_t* c) { return get_le32(c + CELEM_DELEM + delem_off::area); }

// A memory file at the compile's level: its handle; fail_text is fatal.
ARB* create_tcdb(PcBlk* pc) {
  FDB f;
  KDB k[2];
  SDB s[2];
  INIT_TCDB_FDB(&f, k, s);
  if (!FM_CREATE(&f, pc->scope, 0, 0x883, 15, 15)) checkstat(f.fdb_stat, "can't create TCDB file", kModule, __LINE__);
  return f.fdb_arb;
}

// Calls fn with every record of a file in key order.
template <class Fn>
void each_rec(ARB* arb, uint8_t* rec, uint16_t len, const char* fail_text, Fn fn) {
  arb->arb_rec = rec;
  arb->arb_rlen = len;
  arb->arb_key_no = 0;
  arb->arb_partial = nullptr;
  arb->arb_mod = ARB_FIRST;
  if (!fm_start(arb)) {
    if (arb->arb_stat == FI_EOF || arb->arb_stat == FI_NOF) return;
    checkstat(arb->arb_stat, fail_text, kModule, __LINE__);
  }
  for (;;) {
    arb->arb_rec = rec;
    arb->arb_mod = 0;
    if (!fm_rdnxt(arb)) break;
    fn();
  }
  arb->arb_mod = 0;
}

// The first key without duplicates of a compiled file (application and
// record-area code) whose every segment the range table covers: its
// number, or -1.
int covered_key(PcBlk* pc, const uint8_t* ap, uint32_t area, const std::vector<uint8_t>& ranges, uint32_t count) {
  uint8_t cfi[kCfiSize] = {};
  std::memcpy(cfi + CFI_AP, ap, 3);
  put_le32(cfi + CFI_REC_AREA, area);
  if (!emrec_read_key(pc->sub[PCS_CFI], 2, cfi, kCfiSize)) {
    if (pc->sub[PCS_CFI] != nullptr && pc->sub[PCS_CFI]->arb_stat == FI_NOF) return -1;
    checkstat(pc->sub[PCS_CFI] != nullptr ? pc->sub[PCS_CFI]->arb_stat : 0, "bad cfi read", kModule, __LINE__);
  }
  uint8_t nkey = cfi[CFI_FDB + fdbfmt::kNkey];
  if (nkey == 0) return -1;
  const uint8_t* kdb = emrec_by_id(pc->sub[PCS_KDB], get_le32(cfi + CFI_FDB + fdbfmt::kKdb));
  if (kdb == nullptr) fatal(__LINE__, "bad kdb read");
  std::vector<uint8_t> keys(kdb, kdb + size_t(nkey) * kEmKdbEntry);
  auto covered = [&](uint32_t off, uint32_t len) {
    for (uint32_t b = off; b < off + len; ++b) {
      bool in = false;
      for (uint32_t i = 0; i < count && !in; ++i) {
        const uint8_t* r = ranges.data() + size_t(i) * kCnsRangeEntry;
        uint32_t o = get_le16(r + CNS_RNG_OFF), l = get_le16(r + CNS_RNG_LEN);
        in = b >= o && b < o + l;
      }
      if (!in) return false;
    }
    return true;
  };
  uint32_t seg = 0;  // the segments of all keys follow one another
  for (uint8_t i = 0; i < nkey; ++i) {
    const uint8_t* k = keys.data() + size_t(i) * kEmKdbEntry;
    uint8_t nseg = k[kdbfmt::kNseg];
    uint32_t first = seg;
    seg += nseg;
    if ((k[kdbfmt::kFlg] & KDB_DUP) != 0 || nseg == 0) continue;
    const uint8_t* sdb = emrec_by_id(pc->sub[PCS_SDB], get_le32(k + kdbfmt::kSdb));
    if (sdb == nullptr) fatal(__LINE__, "bad sdb read");
    bool all = true;
    for (uint32_t s = first; s < first + nseg && all; ++s) {
      const uint8_t* g = sdb + size_t(s) * kEmSdbEntry;
      all = covered(get_le16(g + sdbfmt::kOff), get_le16(g + sdbfmt::kLen));
    }
    if (all) return k[kdbfmt::kNo];
  }
  return -1;
}

// A kind-4 compile error against the child a SELECT record belongs to:
// the child's key (process, frame, image, slot, child number) from the
// SELECT record.
void child_err(PcBlk* pc, const uint8_t* s, uint32_t msg) {
  uint8_t rec[kDchldSize] = {};
  std::memcpy(rec, s, dslct::seq);
  pc_add_cmpl_err(pc, PCE_CHILD, rec, msg, 0, 0);
}

void put_tcdb(ARB* tcdb, uint16_t fld, uint16_t off, uint16_t len, uint8_t sw, uint8_t kind, uint32_t ref,
              uint16_t src) {
  uint8_t r[kTcdbSize] = {};
  put_le16(r + TCDB_FLD, fld);
  put_le16(r + TCDB_OFF, off);
  put_le16(r + TCDB_LEN, len);
  r[TCDB_SW] = sw;
  r[TCDB_KIND] = kind;
  put_le32(r + TCDB_REF, ref);
  put_le16(r + TCDB_SRC, src);
  if (!emrec_put(tcdb, r, kTcdbSize)) checkstat(tcdb->arb_stat, "can't write tcdb_blk", kModule, __LINE__);
}

// The child whose SELECT records are being read.
struct Child {
  uint8_t rec[kCchldSize];   // its CCHLD record (a copy)
  uint8_t frm[kCfrmSize];
  uint8_t img[kCimgSize];
  bool has = false, has_img = false;
  uint32_t count = 0;        // constraints in the TCDB file
  bool fixed = false;        // the first field fixed area and application
  uint8_t ap[3];
  uint32_t area = 0;
};

void attach(PcBlk* pc, Child* c, ARB* tcdb) {
  if (!c->has || c->count == 0) return;
  attach_cns(pc, c->rec, c->count, tcdb, c->ap, c->area);
  pc_rewrite_rec(pc->sub[PCS_CCHLD], c->rec, kCchldSize, "child write failed");
  PcLookupCache* k = &pc->chld_cache;
  if (k->seq != 0 && k->rec != nullptr && k->seq == get_le32(c->rec + CCHLD_SEQ)) std::memcpy(k->rec, c->rec, kCchldSize);
}

// Finds the child of a SELECT record: false when it is not compiled.
bool find_child(PcBlk* pc, const uint8_t* s, Child* c) {
  *c = Child{};
  uint8_t* cfrm = pc_find_cfrm(pc, s[dslct::ftype], get_le32(s + dslct::fno));
  if (cfrm == nullptr) return false;
  std::memcpy(c->frm, cfrm, kCfrmSize);
  uint8_t* cimg = nullptr;
  if (s[dslct::img] != 0) {
    cimg = pc_find_cimg(pc, c->frm, s[dslct::img]);
    if (cimg == nullptr) return false;
    std::memcpy(c->img, cimg, kCimgSize);
    c->has_img = true;
  }
  uint8_t* cchld = pc_find_cchld(pc, c->frm, c->has_img ? c->img : nullptr, get_le32(s + dslct::no), s[dslct::slot]);
  if (cchld == nullptr) return false;
  std::memcpy(c->rec, cchld, kCchldSize);
  c->has = true;
  return true;
}

// One SELECT record of the current child into the TCDB file; false when
// the compile fails by it.
bool select_rec(PcBlk* pc, const uint8_t* s, Child* c, ARB* tcdb) {
  pc->sc.pc = pc;  // the constant and map builders work through the statement context
  uint8_t child[kCelemSize];
  const char* ap = chars(s + dslct::fld_ap);
  uint16_t occ = get_le16(s + dslct::occ);
  if (!pc_fld(ap, chars(s + dslct::fld_name), occ, child, pc)) {
    pc_add_cmpl_err_named(pc, PCE_SELECT, s, errno_of(pc), chars(s + dslct::fld_name), kName);
    return false;
  }
  bool ok = true;
  uint32_t area = celem_area(child);
  if (!c->fixed) {
    c->fixed = true;
    c->area = area;
    std::memcpy(c->ap, s + dslct::fld_ap, 3);
  } else if (area != c->area || std::memcmp(c->ap, s + dslct::fld_ap, 3) != 0) {
    child_err(pc, s, kMsgOtherPcf);
    ok = false;
  }
  uint8_t sw = s[dslct::sw] == '1' || s[dslct::sw] == 1 ? 1 : 0;
  uint16_t clen = celem_len(child);
  uint16_t coff = INDEX(celem_off(child), occ, clen);
  if (blank(s + dslct::src_ap, 3)) {
    uint8_t cnst[kCelemSize];
    std::memcpy(cnst, child, kCelemSize);
    if (!sc_cmpl_cnst(&pc->sc, s + dslct::src, dslct::kSrcLen, cnst, 1)) {
      pc_add_cmpl_err_named(pc, PCE_SELECT, s, kMsgBadCnst, chars(s + dslct::src), kName);
      return false;
    }
    put_tcdb(tcdb, celem_fld(child), coff, clen, sw, 0, get_le32(cnst + CELEM_DLN), 0);
    ++c->count;
    return ok;
  }
  uint8_t src[kCelemSize];
  const char* sap = chars(s + dslct::src_ap);
  uint16_t socc = get_le16(s + dslct::src_occ);
  if (!pc_fld(sap, chars(s + dslct::src), socc, src, pc)) {
    pc_add_cmpl_err_named(pc, PCE_SELECT, s, errno_of(pc), chars(s + dslct::src), kName);
    return false;
  }
  uint32_t ref = pc_get_ira(pc, sap, celem_area(src), 0, 0);
  if (is_group(child) || is_group(src)) {
    sc_walk_map(&pc->sc, child, src, [&](const uint8_t* m) {
      uint32_t from = get_le32(m + 0), to = get_le32(m + 4);
      if (from == 0xFFFFFFFFu || to == 0xFFFFFFFFu) return;
      put_tcdb(tcdb, get_le16(m + 8), uint16_t(from), get_le16(m + 12), sw, 1, ref, uint16_t(to));
      ++c->count;
    });
    return ok;
  }
  uint16_t slen = celem_len(src);
  put_tcdb(tcdb, celem_fld(child), coff, std::min(clen, slen), sw, 1, ref, INDEX(celem_off(src), socc, slen));
  ++c->count;
  return ok;
}

// ---------------------------------------------------------------- query

void qry_file(PcBlk* pc, uint8_t* la, const char* name8, const char* fail_text) {
  uint8_t cfi[kCfiSize];
  if (!pc_fi(la, name8, cfi, pc)) fatal(__LINE__, fail_text);
  pc_cfi_add_access(pc, cfi, 0xF);
}

// A field of a query's selection or sort (occurrence 0 meaning 1): 1 when
// it resolves or only its application is unknown; else a compile error of
// `kind` naming it and 0.
int qry_field(PcBlk* pc, const uint8_t* ap, const uint8_t* name, uint16_t occ, uint8_t* celem, int kind,
              const uint8_t* rec, bool* resolved) {
  *resolved = pc_fld(chars(ap), chars(name), occ == 0 ? 1 : occ, celem, pc) != 0;
  if (*resolved || errno_of(pc) == kPcMsgNoAppl) return 1;
  pc_add_cmpl_err_named(pc, kind, rec, errno_of(pc), chars(name), kName);
  return 0;
}

// The related file an element names (application and file name) is
// declared and read by the query.
void related_file(PcBlk* pc, const uint8_t* celem) {
  const uint8_t* ap = celem + CELEM_DELEM + del::rel_ap;
  const uint8_t* file = celem + CELEM_DELEM + del::rel_ap + 3;
  if (blank(ap, 3) || blank(file, 8)) return;
  uint8_t* cap = pc_ap(chars(ap), pc);
  uint8_t cfi[kCfiSize];
  if (cap != nullptr && pc_fi(cap, chars(file), cfi, pc)) pc_cfi_add_access(pc, cfi, 1);
}

// Checks a selection's constant against its field: a token field takes
// the number as the token's value and its text replaces it. False when it
// does not convert.
bool check_cnst(PcBlk* pc, const uint8_t* celem, uint8_t* value) {
  using namespace cnv_off;
  uint8_t cnv[kCnvSize];
  if (!cv_get_cnv(cnv, celem + CELEM_DELEM, chars(celem + CELEM_AP), pc->ver)) return false;
  if (is_elem_alp(cnv[type]) && get_le32(cnv + alp_tok_grp) == 1)
    put_le32(cnv + alp_tok_grp, cv_load_token(chars(cnv + alp_tok_ap), pc->ver, cnv[alp_tok_kind], cnv + alp_tok_name));
  if (is_elem_alp(cnv[type]) && get_le32(cnv + alp_tok_grp) != 0) {
    std::string text(chars(value), dslct::kSrcLen);
    const char* p = text.c_str();
    while (*p == ' ') ++p;
    char* end = nullptr;
    long v = std::strtol(p, &end, 10);
    if (end == p || !blank(reinterpret_cast<const uint8_t*>(end), std::strlen(end))) return false;
    const uint8_t* tok = cv_get_token(uint16_t(get_le32(cnv + alp_tok_grp)), nullptr, int32_t(v), 1);
    if (tok == nullptr) return false;
    std::memcpy(value, tok + tok_off::text, kTokTextLen);
    return true;
  }
  uint32_t ext = cv_addr_put(value);
  put_le32(cnv + ext_buf, ext);
  put_le16(cnv + ext_len, uint16_t(dslct::kSrcLen));
  int shared = 0;
  int ok = cv_get_universal(cnv, 1, &shared, nullptr);
  cv_addr_release(ext);
  put_le32(cnv + ext_buf, 0);
  cv_addr_release(get_le32(cnv + int_addr));
  return ok != 0;
}

void put_qry(PcBlk* pc, PcSub sub, uint8_t* rec, uint16_t len, const char* fail_text) {
  ARB* arb = pc->sub[sub];
  bool ok = arb != nullptr && emrec_put(arb, rec, len);
  if (!ok && fail_text != nullptr) checkstat(arb != nullptr ? arb->arb_stat : 0, fail_text, kModule, __LINE__);
}

// One SELECT record of a QUERY process: its QSLCT record, or false.
bool query_select(PcBlk* pc, uint8_t* s) {
  uint8_t celem[kCelemSize];
  bool resolved = false;
  if (!qry_field(pc, s + dslct::fld_ap, s + dslct::fld_name, get_le16(s + dslct::occ), celem, PCE_SELECT, s, &resolved))
    return false;
  if (resolved) related_file(pc, celem);
  uint8_t value[dslct::kSrcLen];
  std::memcpy(value, s + dslct::src, dslct::kSrcLen);
  bool cnst = blank(s + dslct::src_ap, 3);
  if (cnst) {
    bool as_is = blank(value, dslct::kSrcLen) || std::memcmp(value, "\" \"", 3) == 0;
    if (!as_is && resolved && !check_cnst(pc, celem, value)) {
      pc_add_cmpl_err_named(pc, PCE_SELECT, s, kMsgBadCnst, chars(s + dslct::src), kName);
      return false;
    }
  } else {
    uint8_t src[kCelemSize];
    if (!qry_field(pc, s + dslct::src_ap, s + dslct::src, get_le16(s + dslct::src_occ), src, PCE_SELECT, s, &resolved))
      return false;
  }
  if (!VERIFY_REL(pc, s[dslct::rel], PCE_SELECT, s) || !VERIFY_LOG(pc, s[dslct::sw112], PCE_SELECT, s) ||
      !VERIFY_LOG(pc, s[dslct::sw113], PCE_SELECT, s))
    return false;
  uint8_t q[kQslctSize] = {};
  std::memcpy(q + QSLCT_AP, pc->ap, 3);
  std::memcpy(q + QSLCT_NAME, pc->dproc + 1, 30);
  q[QSLCT_KIND] = s[dslct::ftype];
  q[QSLCT_KIND_PAD] = q[QSLCT_KIND_PAD + 1] = ' ';
  std::memcpy(q + QSLCT_SEQ, s + dslct::seq, 4);
  std::memcpy(q + QSLCT_OCC, s + dslct::occ, 2);
  std::memcpy(q + QSLCT_FLD_AP, s + dslct::fld_ap, 3);
  std::memcpy(q + QSLCT_FLD_NAME, s + dslct::fld_name, kQslctFieldLen);
  q[QSLCT_BYTE114] = s[dslct::b114];
  q[QSLCT_START] = s[dslct::b118];
  q[QSLCT_END] = s[dslct::b119];
  std::memcpy(q + QSLCT_SRC_OCC, s + dslct::src_occ, 2);
  std::memcpy(q + QSLCT_SRC_AP, s + dslct::src_ap, 3);
  std::memcpy(q + QSLCT_VALUE, value, kQslctValueLen);
  q[QSLCT_REL] = s[dslct::rel];
  bool none = cnst && blank(value, dslct::kSrcLen);
  q[QSLCT_ACTIVE] = none && s[dslct::ftype] != kQslctKindFirst ? '0' : '1';
  q[QSLCT_REFERENCED] = '0';
  q[QSLCT_SW112] = s[dslct::sw112];
  q[QSLCT_SW113] = s[dslct::sw113];
  put_qry(pc, PCS_QSLCT, q, kQslctSize, nullptr);
  return true;
}

// One SORT record of a QUERY process whose frame is compiled: its QSORT
// record, or false.
bool query_sort(PcBlk* pc, uint8_t* s, const uint8_t* cfrm) {
  uint8_t celem[kCelemSize];
  bool resolved = false;
  uint16_t occ = get_le16(s + dsort::occ);
  if (occ == 65535) occ = 1;
  if (!qry_field(pc, s + dsort::fld_ap, s + dsort::fld_name, occ, celem, PCE_SORT, s, &resolved)) return false;
  if (!VERIFY_LOG(pc, s[dsort::sw40], PCE_SORT, s)) return false;
  for (int i = 0; i < dsort::kSwitches; ++i)
    if (!VERIFY_LOG(pc, s[dsort::sw69 + i], PCE_SORT, s)) return false;
  uint8_t q[kQsortSize] = {};
  std::memcpy(q + QSORT_AP, pc->ap, 3);
  std::memcpy(q + QSORT_NAME, pc->dproc + 1, 30);
  std::memset(q + QSORT_PAD, ' ', 3);
  std::memcpy(q + QSORT_LEVEL, s + dsort::seq, 4);
  std::memcpy(q + QSORT_FLD_AP, s + dsort::fld_ap, 3);
  std::memcpy(q + QSORT_FLD_NAME, s + dsort::fld_name, kName);
  put_le16(q + QSORT_OCC, occ);
  q[QSORT_ORDER] = s[dsort::order];
  q[QSORT_SW40] = s[dsort::sw40];
  std::memcpy(q + QSORT_SW69, s + dsort::sw69, 5);
  if (blank(s + dsort::fld_name, kName)) q[QSORT_SW69 + 2] = '1';
  std::memcpy(q + QSORT_ZERO1, "000", 3);
  std::memcpy(q + QSORT_SW74, s + dsort::sw69 + 5, 6);
  std::memcpy(q + QSORT_ZERO2, "000", 3);
  q[QSORT_ACTIVE] = get_le32(cfrm + CFRM_F132) >= get_le32(s + dsort::seq) ? '1' : '0';
  q[QSORT_LAST] = '0';
  put_qry(pc, PCS_QSORT, q, kQsortSize, "bad qsort write");
  return true;
}

}  // namespace

void INIT_TCDB_FDB(FDB* fdb, KDB* kdb, SDB* sdb) {
  uint8_t nkey = uint8_t(fm_parse_keys("dup 0:2b", kdb, 1, sdb, 1, KDB_REBUILD, '+'));
  INIT_FDB(fdb, FI_KIND_MEM, kTcdbSize, 0, kdb, nkey);
  INIT_UNIQUE_PATH(fdb, "PC", "CD", PATH_TYPE_DATA);
}

int NEW_CHLD(const uint8_t* s, const uint8_t* cfrm, const uint8_t* cimg, const uint8_t* cchld) {
  if (cchld == nullptr || cfrm == nullptr) return 1;
  if (s[dslct::ftype] != cfrm[CFRM_TYPE] || get_le32(s + dslct::fno) != get_le32(cfrm + CFRM_NO)) return 1;
  uint8_t img = cimg != nullptr ? cimg[CIMG_NO] : 0;
  if (s[dslct::img] != img) return 1;
  if (img != 0) return s[dslct::slot] != cchld[CCHLD_SLOT] ? 1 : 0;
  return get_le32(s + dslct::no) != get_le32(cchld + CCHLD_NO) ? 1 : 0;
}

uint16_t INDEX(uint16_t offset, uint16_t occ, uint16_t length) {
  return occ == 0 ? offset : uint16_t(offset + (occ - 1) * length);
}

void attach_cns(PcBlk* pc, uint8_t* cchld, uint32_t count, ARB* tcdb, const uint8_t* ap, uint32_t area) {
  if (count == 0) return;
  std::vector<uint8_t> ranges(size_t(count) * kCnsRangeSlot, 0), args(size_t(count) * kCnsArgSize, 0);
  uint32_t n = 0, at = 0;
  bool sw = false;
  uint8_t r[kTcdbSize];
  each_rec(tcdb, r, kTcdbSize, "can't start CDB file", [&] {
    if (n >= count) fatal(__LINE__, "tcdb holds more than its count");
    uint8_t* g = ranges.data() + size_t(n) * kCnsRangeEntry;
    put_le16(g + CNS_RNG_FLD, get_le16(r + TCDB_FLD));
    put_le16(g + CNS_RNG_OFF, get_le16(r + TCDB_OFF));
    put_le16(g + CNS_RNG_LEN, get_le16(r + TCDB_LEN));
    uint8_t* a = args.data() + size_t(n) * kCnsArgSize;
    put_le16(a + CNS_ARG_AT, uint16_t(at));
    put_le16(a + CNS_ARG_SRC, get_le16(r + TCDB_SRC));
    put_le32(a + CNS_ARG_REF, get_le32(r + TCDB_REF));
    a[CNS_ARG_KIND] = r[TCDB_KIND];
    put_le16(a + CNS_ARG_LEN, get_le16(r + TCDB_LEN));
    a[CNS_ARG_SW] = r[TCDB_SW];
    if (r[TCDB_SW] != 0) sw = true;
    at += get_le16(r + TCDB_LEN);
    ++n;
  });
  // Emptied for the next child.
  for (;;) {
    tcdb->arb_rec = r;
    tcdb->arb_rlen = kTcdbSize;
    tcdb->arb_key_no = 0;
    tcdb->arb_mod = ARB_FIRST;
    if (!fm_start(tcdb)) break;
    tcdb->arb_mod = ARB_HOLD;
    if (!fm_rdnxt(tcdb)) break;
    if (!fm_del(tcdb)) checkstat(tcdb->arb_stat, "tcdb empty failed", kModule, __LINE__);
  }
  tcdb->arb_mod = 0;
  put_le32(cchld + CCHLD_CNS_CNT, n);
  put_le32(cchld + CCHLD_RANGES, pc_put_cnst(pc->em, ranges.data(), uint32_t(ranges.size()), 0));
  put_le32(cchld + CCHLD_ARGS, pc_put_cnst(pc->em, args.data(), uint32_t(args.size()), 0));
  put_le32(cchld + CCHLD_CNS_LEN, at);
  cchld[CCHLD_COVERED] = 0;
  std::memcpy(cchld + CCHLD_FI_AP, ap, 3);
  put_le32(cchld + CCHLD_FI_AREA, area);
  if (sw) cchld[CCHLD_CASCADE] |= kCchldCascCns;
  int key = covered_key(pc, ap, area, ranges, n);
  if (key >= 0) {
    cchld[CCHLD_KEY] = uint8_t(key);
    cchld[CCHLD_COVERED] = 1;
  }
}

int VERIFY_LOG(PcBlk* pc, uint8_t sw, int kind, const uint8_t* rec) {
  if (sw == '0' || sw == '1' || sw == ' ') return 1;
  pc_add_cmpl_err(pc, kind, rec, kMsgBadSwitch, 0, 0);
  return 0;
}

int VERIFY_REL(PcBlk* pc, uint8_t rel, int kind, const uint8_t* rec) {
  if ((rel >= 1 && rel <= 10) || rel == 255) return 1;
  pc_add_cmpl_err(pc, kind, rec, kMsgBadRel, 0, 0);
  return 0;
}

int pc_slct(PcBlk* pc) {
  if (pc->cap == nullptr || pc_dsgn_arb(pc->cap, PCD_SELECT) == nullptr) return 1;
  ARB* strm = pc_dsgn_strm(pc, PCD_SELECT);
  if (strm == nullptr) return 1;
  ARB* tcdb = create_tcdb(pc);
  int ok = 1;
  Child c;
  uint8_t s[kDslctSize];
  bool skip = false;
  for (int more = pc_first_rec(strm, s, kDslctSize); more; more = pc_next_rec(strm, s, kDslctSize)) {
    if (NEW_CHLD(s, c.has ? c.frm : nullptr, c.has_img ? c.img : nullptr, c.has ? c.rec : nullptr)) {
      attach(pc, &c, tcdb);
      skip = !find_child(pc, s, &c);
    }
    if (skip) continue;
    if (!select_rec(pc, s, &c, tcdb)) ok = 0;
  }
  attach(pc, &c, tcdb);
  FM_CLOSE(tcdb, ARB_CLOSE_SCRATCH);
  return ok;
}

namespace {

// True when the process designs a selection or a sort frame: a step in
// which the operator states the query.
bool has_query_frame(PcBlk* pc) {
  ARB* strm = pc_dsgn_strm(pc, PCD_FRAME);
  if (strm == nullptr) return false;
  uint8_t f[kDfrmSize];
  for (int more = pc_first_rec(strm, f, kDfrmSize); more; more = pc_next_rec(strm, f, kDfrmSize))
    if (f[dfrm::type] == kCfrmQrySort || f[dfrm::type] == kCfrmQrySlct) return true;
  return false;
}

}  // namespace

// A QUERY process whose design states nothing (no SELECT or SORT record)
// and offers no selection or sort frame is a scan query: the operator
// states it by marking records of the principal file in SCAN, whose
// clean-up hands them to the query's QTAG file (docs/formats/em-module.md).
int pc_qry(PcBlk* pc) {
  uint8_t* la = pc_ap("0LA", pc);
  if (la == nullptr) fatal(__LINE__, "can't find FOREIGN_LANG appl");
  qry_file(pc, la, "QPARM   ", "QPARM pc_fi() failed");
  qry_file(pc, la, "QSLCT   ", "QSLCT pc_fi() failed");
  qry_file(pc, la, "QSORT   ", "QSORT pc_fi() failed");
  qry_file(pc, la, "QTAG    ", "QTAG pc_fi() failed");

  const uint8_t* pcf_ap = pc->em + EM_PCF_AP;
  uint8_t* cap = pc_ap(chars(pcf_ap), pc);
  uint8_t cfi[kCfiSize];
  if (cap == nullptr || !pc_fi(cap, chars(pc->em + EM_PCF_NAME), cfi, pc)) return 0;
  (void)pc_get_ira(pc, chars(pcf_ap), get_le32(cfi + CFI_HDL_AREA), 5, 0);

  bool refused = false;
  uint32_t stated = 0;  // selection and sort records the design states
  uint8_t s[kDslctSize];
  if (ARB* strm = pc_dsgn_strm(pc, PCD_SELECT); strm != nullptr)
    for (int more = pc_first_rec(strm, s, kDslctSize); more; more = pc_next_rec(strm, s, kDslctSize)) {
      ++stated;
      if (!query_select(pc, s)) refused = true;
    }
  uint8_t t[kDsortSize];
  if (ARB* strm = pc_dsgn_strm(pc, PCD_SORT); strm != nullptr)
    for (int more = pc_first_rec(strm, t, kDsortSize); more; more = pc_next_rec(strm, t, kDsortSize)) {
      uint8_t* cfrm = pc_find_cfrm(pc, t[dsort::ftype], get_le32(t + dsort::fno));
      if (cfrm == nullptr) continue;
      ++stated;
      uint8_t frm[kCfrmSize];
      std::memcpy(frm, cfrm, kCfrmSize);
      if (!query_sort(pc, t, frm)) refused = true;
    }
  pc->em[EM_SCAN_QRY] = stated == 0 && !has_query_frame(pc) ? 1 : 0;
  return refused ? 0 : 1;
}
