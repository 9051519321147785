// The principal file of a process (pcpcf.h).
//
// What holds:
// - Every PCF header field is written, whatever the file names and even
//   when its FILE record cannot be read: an offset the FILE record does
//   not name is -1, so the run time never stamps or tests a field at a
//   stale or zero offset.
// - The stored CFI record and the caller's copy change together (share
//   and access bytes).
// - Records refer to fields by field numbers and to constants by constant
//   references; the group map of the map field is a constant.
#include "compiler/internal/pcpcf.h"

#include <cstring>
#include <vector>

#include "formats/formats.h"
#include "compiler/internal/pccmpl.h"
#include "compiler/internal/pcdsgn.h"
#include "compiler/pcem.h"
#include "compiler/internal/pcerr.h"
#include "compiler/internal/pcfld.h"
#include "filemgr/descriptors.h"
#include "filemgr/layouts.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"

namespace {

constexpr const char* kModule = KIVO_MODULE;

// PROCESS record bytes read here.
constexpr int kDprocRights = 106;  // 3 switches: write, delete, rewrite ("0" = not allowed)
constexpr int kDprocShare = 110;   // "0": the PCF is not shared
constexpr int kDprocMap = 155;     // 22 map field
constexpr int kNameLen = 22;

constexpr uint32_t kNone = 0xFFFFFFFFu;  // an offset the FILE record does not name

[[noreturn]] void fatal(int line, const char* text) { pc_sys_err(kModule, line, text); }

int fail(PcBlk* pc, uint32_t msg) { return pc_fail(pc, msg); }

bool is_blank(const uint8_t* p, size_t n) { return ut_is_blank(p, n) != 0; }

// Step 1: sharing and access by process type.
void rights(PcBlk* pc, uint8_t* cfi) {
  const uint8_t* dproc = pc->dproc;
  if (dproc[kDprocShare] == '0') (void)pc_cfi_set_byte(pc, cfi, CFI_FDB + int(fdbfmt::kShr), 0, 0);
  uint8_t bits = PC_ACC_READ;
  uint8_t type = pc->em[EM_PROC_TYPE];
  if (type == PT_INPUT || type == PT_TBLSRC) {
    if (dproc[kDprocRights] != '0') bits |= PC_ACC_WRITE;
    if (dproc[kDprocRights + 1] != '0') bits |= PC_ACC_DELETE;
    if (dproc[kDprocRights + 2] != '0') bits |= PC_ACC_REWRITE;
  }
  (void)pc_cfi_add_access(pc, cfi, bits);
}

// The element a FILE word names, into e; false for none (element number 0).
bool named_elem(ARB* el_arb, const uint8_t* f, int word, uint8_t* e) {
  uint32_t no = get_le32(f + word);
  if (no == 0) return false;
  if (!pc_elem_by_no(el_arb, f + dfi::name, no, e)) checkstat(el_arb->arb_stat, "Bad element read ", kModule, __LINE__);
  return true;
}

// Step 3: the stamp, flag and counter fields of the header that the FILE
// record names (no_stamps has set the others), in the order of their
// FILE words.
enum StampKind { kOffsetOnly, kDateStamp, kTyped };
struct StampField {
  int word;  // FILE word naming the element
  int at;    // header offset
  StampKind kind;
};
constexpr StampField kStampFields[] = {
    {dfi::user_add, EM_PCF_USER_ADD, kOffsetOnly}, {dfi::user_chg, EM_PCF_USER_CHG, kOffsetOnly},
    {dfi::date_add, EM_PCF_DATE_ADD, kDateStamp},  {dfi::date_chg, EM_PCF_DATE_CHG, kDateStamp},
    {dfi::del_flag, EM_PCF_DEL_FLAG, kOffsetOnly}, {dfi::fld_144, EM_PCF_FLD_144, kOffsetOnly},
    {dfi::usage, EM_PCF_USAGE, kTyped},            {dfi::fld_152, EM_PCF_FLD_152, kTyped},
};
static_assert(int(PCFS_OFF) == int(PCFF_OFF) && int(PCFS_TYPE) == int(PCFF_TYPE) && int(PCFS_LEN) == int(PCFF_LEN));

// The stamp, flag and counter fields of the header naming no field.
void no_stamps(uint8_t* em) {
  std::memset(em + EM_PCF_STAMPS, 0, size_t(EM_KEY_LABELS - EM_PCF_STAMPS));
  for (const StampField& sf : kStampFields) put_le32(em + sf.at + PCFF_OFF, kNone);
}

void stamps(PcBlk* pc, ARB* el_arb, const uint8_t* f) {
  uint8_t e[kDelemSize];
  for (const StampField& sf : kStampFields) {
    if (!named_elem(el_arb, f, sf.word, e)) continue;
    uint8_t* s = pc->em + sf.at;
    put_le32(s + PCFF_OFF, get_le16(e + delem_off::offset));
    if (sf.kind == kOffsetOnly) continue;
    s[PCFF_TYPE] = e[delem_off::type];
    put_le16(s + PCFF_LEN, get_le16(e + delem_off::length));
    if (sf.kind != kDateStamp) continue;
    put_le16(s + PCFS_MSK_LEN, uint16_t(delem_off::kTextLen));
    std::memcpy(s + PCFS_MSK, e + delem_off::st_mask, delem_off::kTextLen);
    date_desc d;
    d.msk = s + PCFS_MSK;
    d.msk_len = uint16_t(delem_off::kTextLen);
    d.hi = e[delem_off::hi];
    d.lo = e[delem_off::lo];
    d.type = e[delem_off::type];
    d.ordinal = 1;
    if (cv_cmpl_date_msk(&d) == 0) fatal(__LINE__, "pc_pcf() - bad date stamp mask");
    s[PCFS_PARTS] = d.hi;
    s[PCFS_PARTS + 1] = d.lo;
    s[PCFS_PARTS + 2] = d.ordinal;
    s[PCFS_PARTS + 3] = 1;
  }
}

// Step 4: the map field's group map and name.
void map_field(PcBlk* pc, const uint8_t* cap) {
  uint8_t* em = pc->em;
  std::memset(em + EM_MAP_NAME, ' ', kNameLen);
  const uint8_t* name = pc->dproc + kDprocMap;
  if (is_blank(name, kNameLen)) return;
  uint8_t celem[kCelemSize];
  if (!pc_fld(reinterpret_cast<const char*>(cap + CAP_AP), reinterpret_cast<const char*>(name), 1, celem, pc)) return;
  if (celem[CELEM_DELEM + del::work] == '0') {
    std::vector<uint8_t> map(pc_get_grp_map(pc, celem, nullptr) + 4);
    uint32_t size = pc_get_grp_map(pc, celem, map.data());
    put_le16(em + EM_MAP_CNST, pc_put_cnst16(em, map.data(), size, 0));
  }
  std::memcpy(em + EM_MAP_NAME, name, kNameLen);
}

// A CFLD record of the PCF form; a duplicate is ignored.
void put_cfld(PcBlk* pc, const uint8_t* ap, const uint8_t* e, uint16_t occ) {
  uint8_t r[kCfldSize] = {};
  std::memcpy(r + CFLD_AP, ap, 3);
  std::memcpy(r + CFLD_NAME, e + delem_off::name, kNameLen);
  put_le16(r + CFLD_OCC, occ);
  std::memcpy(r + CFLD_STAMP, e + del::stamp, 8);
  std::memcpy(r + CFLD_AREA, e + delem_off::area, 4);
  put_le16(r + CFLD_OFF, get_le16(e + delem_off::offset));
  r[CFLD_EL94] = e[del::b94];
  std::memcpy(r + CFLD_LABEL, e + delem_off::label, delem_off::kLabelLen);
  ARB* arb = pc->sub[PCS_CFLD];
  if (arb != nullptr) (void)emrec_put(arb, r, kCfldSize);
}

// The related field an element of the PCF names, with the fields of its
// file that carry byte 94.
void related(PcBlk* pc, const uint8_t* pcf_ap, const uint8_t* e) {
  const uint8_t* rap = e + del::rel_ap;
  const uint8_t* rname = e + del::rel_name;
  if (is_blank(rap, 3) || is_blank(rname, kNameLen)) return;
  const char* ap = reinterpret_cast<const char*>(rap);
  uint8_t celem[kCelemSize];
  if (!pc_fld(ap, reinterpret_cast<const char*>(rname), 1, celem, pc)) {
    if (get_le32(pc->em + EM_ERRNO) != kPcMsgNoAppl)
      pc_add_cmpl_err_named(pc, PCE_PROCESS, pc->dproc, kPcMsgBadRelated, reinterpret_cast<const char*>(e + delem_off::name),
                            kNameLen);
    return;
  }
  if (celem[CELEM_KIND] != 1) return;  // a work field has no file
  uint8_t* cap = pc_ap(ap, pc);
  if (cap == nullptr) {
    if (std::memcmp(rap, pcf_ap, 3) != 0) fatal(__LINE__, "pc_pcf - unable to find lookup cap");
    return;
  }
  uint8_t cfi[kCfiSize];
  if (!pc_fi_defer(cap, reinterpret_cast<const char*>(celem + delem_off::file), cfi, pc)) return;
  (void)pc_cfi_add_access(pc, cfi, PC_ACC_READ);
  ARB* el_arb = pc_dsgn(pc, cap, PCD_ELEMENT);
  if (el_arb == nullptr) fatal(__LINE__, "pcf lookup delem start failed");
  PcFileWalk w(pc, el_arb, celem + delem_off::file, "pcf lookup delem start failed");
  while (w.next())
    if (w.rec[del::b94] != 0) put_cfld(pc, rap, w.rec, 0);
}

// Step 6: the CFLD records of the PCF's fields.
void fields(PcBlk* pc, const uint8_t* cap, ARB* el_arb, const uint8_t* f) {
  uint8_t type = pc->em[EM_PROC_TYPE];
  bool report = type == PT_OUTPUT || type == PT_INQ;
  if (!report && type != PT_INPUT && type != PT_TBLSRC) return;
  // The related fields are resolved after the walk: resolving reads the
  // ELEMENT file the walk is on.
  std::vector<std::vector<uint8_t>> rel;
  {
    PcFileWalk w(pc, el_arb, f + dfi::name, "pcf delem start failed");
    while (w.next()) {
      const uint8_t* e = w.rec;
      if (!report && e[delem_off::kind] != kClassPlain) continue;
      put_cfld(pc, cap + CAP_AP, e, get_le16(e + delem_off::occurs));
      if (report && !is_blank(e + del::rel_ap, 3) && !is_blank(e + del::rel_name, kNameLen))
        rel.emplace_back(e, e + kDelemSize);
    }
  }
  for (const std::vector<uint8_t>& e : rel) related(pc, cap + CAP_AP, e.data());
}

// The CV sub-file of the module.
ARB* create_cv(PcBlk* pc) {
  static KDB kdb[kEmMaxKdb];
  static SDB sdb[kEmMaxSdb];
  FDB f{};
  em_cnv_fdb(&f, kdb, sdb);
  int ok = 0;
  ARB* arb = CREATE_EM_FI(&f, &ok);
  if (!ok) checkstat(f.fdb_stat, "cnv file create failed", kModule, __LINE__);
  put_le32(pc->em + EM_CV_H, fm_arb_handles.put(arb));
  return arb;
}

// One conversion block of a key field.
void put_cnv(ARB* cv, const uint8_t* cap, const uint8_t* e) {
  cv_elem ce;
  cv_bld_sitm(&ce, e, nullptr, reinterpret_cast<const char*>(cap + CAP_AP), reinterpret_cast<const char*>(cap + CAP_VER));
  ce.row = 1;
  ce.col = 1;
  uint8_t cnv[kCnvSize] = {};
  (void)cv_cmpl(cnv, &ce, nullptr);
  if (!emrec_put(cv, cnv, kCnvSize)) checkstat(cv->arb_stat, "pc_pcf() - can't write cnv file", kModule, __LINE__);
}

// Step 7: the conversion blocks of the primary key.
void key_conversions(PcBlk* pc, const uint8_t* cap, const uint8_t* cfi, ARB* el_arb, const uint8_t* f) {
  uint8_t type = pc->em[EM_PROC_TYPE];
  if ((type != PT_ACTION && type != PT_UPDATE) || cfi[CFI_FDB + fdbfmt::kOrg] != FI_ORG_INDEXED ||
      pc->em[EM_SW_376] != 0)
    return;
  ARB* cv = create_cv(pc);
  uint8_t e[kDelemSize];
  if (!pc_elem_by_no(el_arb, f + dfi::name, get_le32(f + dfi::key_elem), e))
    checkstat(el_arb->arb_stat, "pc_pcf() - can't read delem file", kModule, __LINE__);
  if (e[delem_off::kind] != kClassGroup) {
    put_cnv(cv, cap, e);
    return;
  }
  pc_group_members(pc, el_arb, e, "pc_pcf() - can't read delem file", [&](const uint8_t* m) {
    if (m[delem_off::kind] == kClassPlain || m[delem_off::kind] == 5) put_cnv(cv, cap, m);
  });
}

}  // namespace

int pc_pcf(const uint8_t* cap, uint8_t* cfi, PcBlk* pc) {
  // A PCF whose FILE record cannot be read names no field the run time
  // would fill.
  no_stamps(pc->em);
  rights(pc, cfi);
  ARB* fi_arb = pc_dsgn(pc, cap, PCD_FILE);
  if (fi_arb == nullptr) return fail(pc, kPcMsgNoFileFile);
  uint8_t f[kDfiSize] = {};
  std::memcpy(f + dfi::name, cfi + CFI_NAME, 8);
  if (!emrec_read_key(fi_arb, 0, f, kDfiSize)) return fail(pc, kPcMsgNoFile);
  put_le16(pc->em + EM_PCF_RLEN, get_le16(f + dfi::rlen));
  ARB* el_arb = pc_dsgn(pc, cap, PCD_ELEMENT);
  if (el_arb == nullptr) return fail(pc, kPcMsgNoElemFile);
  stamps(pc, el_arb, f);
  map_field(pc, cap);
  pc_scan(cap, pc, cfi, 1);
  fields(pc, cap, el_arb, f);
  key_conversions(pc, cap, cfi, el_arb, f);
  return 1;
}

int bld_seg_fi(PcBlk* pc, const uint8_t* cfi) {
  ARB* pk = pc->sub[PCS_PCF_KEY];
  uint8_t nkey = cfi[CFI_FDB + fdbfmt::kNkey];
  if (nkey == 0) return 1;
  // The KDB and SDB records, read in place by their record ids.
  auto by_id = emrec_by_id;
  std::vector<uint8_t> kdb;
  if (const uint8_t* r = by_id(pc->sub[PCS_KDB], get_le32(cfi + CFI_FDB + fdbfmt::kKdb)))
    kdb.assign(r, r + size_t(nkey) * kEmKdbEntry);
  else
    fatal(__LINE__, "can't read kdb array");
  uint32_t seg = 0;  // the segments of all keys follow one another in the SDB record
  for (uint8_t i = 0; i < nkey; ++i) {
    const uint8_t* k = kdb.data() + size_t(i) * kEmKdbEntry;
    uint8_t nseg = k[kdbfmt::kNseg];
    const uint8_t* sdb = by_id(pc->sub[PCS_SDB], get_le32(k + kdbfmt::kSdb));
    if (sdb == nullptr) fatal(__LINE__, "can't read sdb array");
    std::vector<uint8_t> segs(sdb + size_t(seg) * kEmSdbEntry, sdb + size_t(seg + nseg) * kEmSdbEntry);
    for (uint8_t s = 0; s < nseg; ++s) {
      uint8_t r[kPcfKeySize] = {};
      put_le16(r + PCFK_KEY, k[kdbfmt::kNo]);
      put_le16(r + PCFK_FLD, get_le16(segs.data() + size_t(s) * kEmSdbEntry + sdbfmt::kFld));
      if (pk == nullptr || !emrec_put(pk, r, kPcfKeySize))
        checkstat(pk != nullptr ? pk->arb_stat : 0, "bad seg file write", kModule, __LINE__);
    }
    seg += nseg;
  }
  return 1;
}
