// What the RT routines and the SP services both do with design data and
// conversions: the ELEMENT reads, the "scanRead" check of an element, the
// records of a work file in key order, one field converted between a
// record and its display text, and the statement editor's design files
// (which file a request lists, how it opens, its filter, the hand-back).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dictionary/records.h"
#include "dictionary/dictionary.h"
#include "editors/scanreq.h"
#include "filemgr/filemgr.h"
#include "formats/formats.h"
#include "foundation/memory.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "interp/interp.h"
#include "rtlib/internal/rtscan.h"
#include "procrt/procrt.h"
#include "rtlib/internal/rtscan_int.h"

namespace {

// Callers set arb_mod themselves and take an FmArbKeep first, since the stream's buffer, lengths
// and key number are overwritten here.
void key2(ARB* el, uint8_t* rec) {
  el->arb_rec = rec;
  el->arb_rlen = el->arb_cur_len = uint16_t(kDelemSize);
  el->arb_key_no = 2;
  el->arb_partial = nullptr;
}
}  // namespace

// Counts back from the end over blanks and zero bytes in any mixture; those inside the value stay.
// The four bytes A, B, blank, zero give 2, and an all-blank field gives 0.
size_t scan_trimmed(const uint8_t* p, size_t n) {
  while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == 0)) --n;
  return n;
}

// rec is both the search key and the answer, so it needs kDelemSize bytes. `file` is read for a
// full 8 bytes and must be blank padded.
int scan_read_elem(ARB* el, const char* file, uint32_t number, uint8_t* rec) {
  std::memset(rec, 0, kDelemSize);
  std::memcpy(rec + delem_off::file, file, 8);
  put_le32(rec + delem_off::number, number);
  FmArbKeep keep(el);
  key2(el, rec);
  el->arb_mod = ARB_EXACT;
  return fm_read(el);
}

// Steps on from the key rec holds now, so a loop passes the same buffer back. A 0 means either no
// further record or one of another file; in the second case rec already holds that foreign record.
int scan_next_elem(ARB* el, uint8_t* rec) {
  char file[8];
  // Saved first, because the read replaces the name in rec that the result is compared with.
  std::memcpy(file, rec + delem_off::file, 8);
  FmArbKeep keep(el);
  key2(el, rec);
  el->arb_mod = ARB_AFTER;
  if (!fm_start(el)) return 0;
  el->arb_mod = 0;
  if (!fm_rdnxt(el)) return 0;
  return std::memcmp(rec + delem_off::file, file, 8) == 0 ? 1 : 0;
}

int get_delem(ARB* el, const uint8_t* name, uint8_t* rec) {
  std::memset(rec, 0, kDelemSize);
  std::memcpy(rec + delem_off::name, name, delem_off::kNameLen);
  FmArbKeep keep(el);
  return fm_read_exact(el, rec, uint16_t(kDelemSize));
}

// No module, no scan list and no matching entry all answer null alike.
const uint8_t* get_scan(PCB* pcb, uint16_t file_no, uint8_t key_no) {
  const uint8_t* em = pcb != nullptr && pcb->module != nullptr ? pcb->module->em : nullptr;
  ARB* scan = em != nullptr ? emrec_arb(em, EM_SCAN_H) : nullptr;
  if (scan == nullptr) return nullptr;
  for (const PlRec& r : pl_sub_records(scan))
    if (get_le16(r.p + SCAN_CFI) == file_no && r.p[SCAN_KEY] == key_no) return r.p;
  return nullptr;
}

// Has the layout of a TOKEN record's first bytes: scan_token_start copies it there and
// scan_token_in_group compares it there.
void scan_token_key(const uint8_t* e, uint8_t* key) {
  key[0] = 0;
  std::memcpy(key + 1, e + delem_off::tok_name, kScanTokenKeyLen - 1);
}

void scan_token_start(ARB* strm, const uint8_t* key, uint8_t* rec, uint16_t len) {
  std::memcpy(rec, key, kScanTokenKeyLen);
  strm->arb_rec = rec;
  strm->arb_rlen = strm->arb_cur_len = len;
  strm->arb_key_no = 0;
  // Marks where the known part of the key ends; the bytes of rec behind it are not set here.
  strm->arb_partial = rec + kScanTokenKeyLen;
  strm->arb_mod = 0;
  fm_start(strm);
}

// The length test keeps the compare inside the record; a record shorter than the key counts as
// belonging to the group.
bool scan_token_in_group(const uint8_t* rec, size_t len, const uint8_t* key) {
  return len < kScanTokenKeyLen || std::memcmp(rec, key, kScanTokenKeyLen) == 0;
}

// A failed open is only a warning to the caller. The null then goes into the control block, where
// populate_scan_token takes it as a list without lines.
ARB* scan_open_token(PCB* caller, const char* ap, const char* ver) {
  FDB fdb{};
  KDB kdb[kSysMaxKeys];
  SDB sdb[kSysMaxSegs];
  INIT_DTOKEN_FDB(&fdb, kdb, sdb, ap, ver);
  if (FM_OPEN(&fdb, com->com_gbl_scope, 0x80, 15, 15)) return fdb.fdb_arb;
  char text[80];
  // The precisions bound what is read from ap and ver, so neither needs a terminator. The longest
  // text is 58 characters and fits.
  std::snprintf(text, sizeof text, "No token values: the TOKEN file of %.3s %.2s cannot be opened", ap, ver);
  if (caller != nullptr) add_wrn_err(caller, text, 1);
  return nullptr;
}

// With a text, a failed open is reported through CHECK_FI, for which alone the descriptor is
// built. With a null text the caller has to handle the null, as scan_put_context does.
ARB* scan_open_delem(const char* ap, const char* ver, const char* text) {
  ARB* el = ii_open_delem_fi(ap, ver);
  if (el == nullptr && text != nullptr) {
    FDB fdb{};
    KDB kdb[kSysMaxKeys];
    SDB sdb[kSysMaxSegs];
    INIT_DELEM_FDB(&fdb, kdb, sdb, ap, ver);
    CHECK_FI(0, &fdb, text);
  }
  return el;
}

bool scan_elem_granted(PCB* caller, const uint8_t* e, const uint8_t* ap, const uint8_t* file) {
  if (ut_is_all(e + delem_off::secr, ' ', 4)) return true;
  int32_t cls = 0;
  for (size_t i = 0; i < 4; ++i) {
    const uint8_t ch = e[delem_off::secr + i];
    // Blanks are skipped wherever they stand, so "12  " and " 1 2" both give class 12. Any other
    // non-digit refuses the element before the profile is asked.
    if (ch == ' ') continue;
    if (ch < '0' || ch > '9') return false;
    cls = cls * 10 + (ch - '0');
  }
  uint8_t cached[3] = {' ', ' ', ' '};
  PiItemRight right{'1', cached, ap, e + delem_off::name, file};
  return pi_chk_priv(caller, caller != nullptr ? caller->profile : nullptr, cls, 2, "scanRead", nullptr, &right) != 0;
}

// Copies the whole file before returning, so a caller may read, rewrite or close the same stream
// while it walks the result. A null stream gives an empty list.
std::vector<std::vector<uint8_t>> scan_file_records(ARB* a, uint16_t len, uint8_t key) {
  std::vector<std::vector<uint8_t>> out;
  if (a == nullptr) return out;
  FmArbKeep keep(a);
  std::vector<uint8_t> rec(len, 0);
  auto start = [&](uint8_t k) {
    a->arb_rec = rec.data();
    a->arb_rlen = a->arb_cur_len = len;
    a->arb_key_no = k;
    a->arb_partial = nullptr;
    a->arb_mod = ARB_FIRST;
    return fm_start(a) != 0;
  };
  // When the wanted key cannot be started, key 0 is tried instead; a request for key 0 is not
  // repeated.
  if (!start(key) && (key == 0 || !start(0))) return out;
  for (;;) {
    a->arb_rec = rec.data();
    a->arb_rlen = a->arb_cur_len = len;
    a->arb_mod = 0;
    if (!fm_rdnxt(a)) break;
    out.push_back(rec);
  }
  return out;
}

void scan_convert(const uint8_t* cnv_in, uint8_t* value, uint8_t* text, bool to_text) {
  uint8_t cnv[kCnvSize];
  std::memcpy(cnv, cnv_in, kCnvSize);
  const uint32_t src = cv_addr_put(value), dst = cv_addr_put(text);
  put_le32(cnv + cnv_off::int_addr, src);
  cnv[cnv_off::int_addr_ind] = 0;
  cnv[cnv_off::addr_mode] = 0;
  put_le32(cnv + cnv_off::ext_buf, dst);
  if (to_text)
    cv_itoe(cnv);
  else
    cv_etoi(cnv);
  cv_addr_release(src);
  cv_addr_release(dst);
}

// Only a date can answer false; other types answer true whatever the conversion made of the text.
bool scan_start_value(const uint8_t* cnv_in, uint8_t* value, uint8_t* slot, bool to_text) {
  if (!is_elem_date(cnv_in[cnv_off::type])) {
    // The conversion runs in this wider blank buffer, and only the first kScanSlotLen bytes pass
    // to or from the slot.
    uint8_t text[kScanSlotText];
    std::memset(text, ' ', sizeof text);
    if (!to_text) std::memcpy(text, slot, kScanSlotLen);
    scan_convert(cnv_in, value, text, to_text);
    if (to_text) std::memcpy(slot, text, kScanSlotLen);
    return true;
  }
  // A date goes through its standard parts, as every date conversion does;
  // the stored value changes only when the whole date fits its form.
  uint8_t cnv[kCnvSize];
  std::memcpy(cnv, cnv_in, kCnvSize);
  const uint32_t addr = cv_addr_put(value);
  put_le32(cnv + cnv_off::int_addr, addr);
  cnv[cnv_off::int_addr_ind] = 0;
  cnv[cnv_off::addr_mode] = 0;
  date_desc d;
  INT_DATE(&d, cnv, 1);
  bool ok;
  if (to_text) {
    std::memset(slot, ' ', kScanSlotLen);
    ok = cv_date_to_universal(&d, slot) != 0;
  } else {
    ok = cv_date_from_universal(&d, slot) != 0;
  }
  // Released only now: the date description was built from the block that carries this address.
  cv_addr_release(addr);
  return ok;
}

// False means an unknown request kind, which rt_scan_cleanup treats as an internal error. A record
// too short for its name still answers true with a blank result: request kind 2 needs 5 + 22 = 27
// bytes.
bool scan_editor_result(SeScanReq* req, uint8_t kind, const uint8_t* rec, size_t len) {
  struct Name {
    size_t off, len;
  };
  Name n{};
  switch (req->kind) {
    case 1: n = {4, 3}; break;                  // the application id
    case 2: n = {5, 22}; break;                 // the field name
    case 3: n = {0, 8}; break;                  // the record name
    case 4: n = {1, 30}; break;                 // the process name
    case 5: n = {dtoken_off::text, 22}; break;    // the token name
    case 6: n = kind == SCAN_KIND_RECORD ? Name{0, 8} : Name{5, 22}; break;
    default: return false;
  }
  std::memset(req->result, ' ', sizeof req->result);
  if (n.off + n.len <= len) std::memcpy(req->result, rec + n.off, n.len);
  return true;
}

// ---------------------------------------------------------------- the statement editor's design files

namespace {
// The name handed back: the application id and version of APPL, the names
// of FIELD, RECORD and PROCESS (a process's name follows its type byte).
constexpr ScanDesignFile kDesignFiles[] = {
    {SCAN_KIND_APPL, "APPL    ", "0SA", 4, 5},
    {SCAN_KIND_FIELD, "FIELD   ", "0AD", 5, 22},
    {SCAN_KIND_RECORD, "RECORD  ", "0AD", 0, 8},
    {SCAN_KIND_PROCESS, "PROCESS ", "0AD", 1, 30},
};
}  // namespace

// Request kind 6 starts on fields, but scan_editor_result also accepts a record scan for it.
uint8_t scan_design_kind(uint8_t req_kind) {
  switch (req_kind) {
    case 1: return SCAN_KIND_APPL;
    case 2:
    case 6: return SCAN_KIND_FIELD;
    case 3: return SCAN_KIND_RECORD;
    case 4: return SCAN_KIND_PROCESS;
    case 5: return SCAN_KIND_TOKEN;
    default: return SCAN_KIND_NONE;
  }
}

const ScanDesignFile* scan_design_file(uint8_t kind) {
  for (const ScanDesignFile& f : kDesignFiles)
    if (f.kind == kind) return &f;
  return nullptr;
}

uint32_t scan_open_options(const char* ap) {
  for (const char* s : {"0SU", "0SA", "0DB", "0LA"})
    if (std::memcmp(ap, s, 3) == 0) return 0x880;
  return 0;
}

// *cfi is set before the open, so it may be filled although the answer is false; *file is set only
// on success.
bool scan_design_open(PCB* scanned, const SeScanReq& req, uint8_t kind, uint32_t scope, const uint8_t** cfi,
                      ARB** file) {
  const ScanDesignFile* d = scan_design_file(kind);
  const uint8_t* em = scanned != nullptr && scanned->module != nullptr ? scanned->module->em : nullptr;
  if (d == nullptr || em == nullptr) return false;
  // Three bytes of application and eight of padded name, for example "0SAAPPL    ".
  uint8_t key[11];
  std::memcpy(key, d->cfi_ap, 3);
  std::memcpy(key + 3, d->name, 8);
  *cfi = pi_get_cfi(em, key);
  if (*cfi == nullptr) return false;
  // The file is the system's own design file of the request's application
  // (APPL is the installation's), whatever descriptor the module compiled.
  FDB fdb{};
  KDB kdb[kSysMaxKeys];
  SDB sdb[kSysMaxSegs];
  // Decides the open options only: a request from application "ABC" opens FIELD with 0 but APPL
  // with 0x880.
  const char* ap = kind == SCAN_KIND_APPL ? "0SA" : req.ap;
  switch (kind) {
    case SCAN_KIND_APPL: INIT_DAP_FDB(&fdb, kdb, sdb); break;
    case SCAN_KIND_FIELD: INIT_DFLD_FDB(&fdb, kdb, sdb, req.ap, req.ver); break;
    case SCAN_KIND_RECORD: INIT_DREC_FDB(&fdb, kdb, sdb, req.ap, req.ver); break;
    default: INIT_DPROC_FDB(&fdb, kdb, sdb, req.ap, req.ver); break;
  }
  if (!FM_OPEN(&fdb, scope, scan_open_options(ap), 15, 15)) return false;
  *file = fdb.fdb_arb;
  return true;
}

// The range test relies on the design kinds being numbered from APPL to PROCESS without a gap.
// rt_populate_scan asks before it takes a tag, so a dropped record uses up neither a tag nor a
// place on the page.
bool scan_editor_keeps(uint8_t kind, const uint8_t* rec, uint16_t len) {
  if (kind < SCAN_KIND_APPL || kind > SCAN_KIND_PROCESS) return true;
  const SeScanReq* req = se_scan();
  return req == nullptr || req->filter == nullptr || req->filter(req->filter_arg, rec, len) != 0;
}

// ---------------------------------------------------------------- the SCAN statement's code

static_assert(SCAN_STMT_PATH + 28 == int(kScanStmtPicked) && kScanStmtPicked + 4 == size_t(kScanStmtSize));

namespace {
HandleTable<uint8_t>& picks() {
  static HandleTable<uint8_t> t("SCAN PICK");
  return t;
}
}  // namespace

// Does nothing when the file, the element or its storage is not found, so the code that follows
// runs with the old value.
void scan_put_context(PCB* scanned, const char* field, const uint8_t* file8) {
  ARB* el = scan_open_delem("0LA", "00", nullptr);
  if (el == nullptr) return;
  uint8_t name[delem_off::kNameLen];
  std::memset(name, ' ', sizeof name);
  std::memcpy(name, field, std::min(std::strlen(field), sizeof name));
  uint8_t e[kDelemSize];
  if (get_delem(el, name, e) == 1) {
    uint8_t* at = pi_find_addr(scanned, "0LA", get_le32(e + delem_off::area), 0, get_le16(e + delem_off::offset), nullptr);
    // The length test keeps the 8 bytes from running into whatever follows a shorter element.
    if (at != nullptr && get_le16(e + delem_off::length) >= 8) std::memcpy(at, file8, 8);
  }
  fm_close(el);
}

// The context goes in first because the code may read it. The code runs in key order, then the
// file is scratched and the caller's pointer cleared, so a second call does nothing.
void scan_run_code(PCB* scanned, ARB** file, const char* text, const char* field, const uint8_t* file8) {
  if (scanned == nullptr || *file == nullptr) return;
  if (field != nullptr) scan_put_context(scanned, field, file8);
  for (const auto& code : scan_file_records(*file, uint16_t(kInstAddrSize))) {
    IiExecBlock blk{};
    II_EXEC_MISC(scanned, kScanCodeEvent, &blk, code.data());
  }
  if (!FM_CLOSE(*file, ARB_CLOSE_SCRATCH)) checkstat((*file)->arb_stat, text, kScanModule, __LINE__);
  *file = nullptr;
}

// The code sees the picked record in two ways, through the handle in the statement record and
// through scan_rec. Both refer to `copy`, so both are set before the code runs and undone before
// this returns. An empty statement file means no code is run.
void scan_stmt_handback(PCB* scanned, const uint8_t* rec, uint16_t len, const char* text, const uint8_t* file8) {
  if (scanned == nullptr || scanned->scan_stmt == nullptr) return;
  ARB* a = scanned->scan_stmt;
  const auto recs = scan_file_records(a, uint16_t(kScanStmtSize));
  if (recs.empty()) return;
  // The picked record's copy, named in the statement record by a handle.
  std::vector<uint8_t> copy(rec, rec + len);
  const uint32_t h = picks().put(copy.data());
  std::vector<uint8_t> srec = recs.front();
  put_le32(srec.data() + kScanStmtPicked, h);
  {
    FmArbKeep keep(a);
    a->arb_rec = srec.data();
    a->arb_rlen = a->arb_cur_len = uint16_t(kScanStmtSize);
    a->arb_key_no = 0;
    a->arb_mod = ARB_EXACT | ARB_HOLD;
    // The held read overwrites its buffer. It goes into a second copy with the same key, so that
    // srec keeps the new handle for the rewrite.
    std::vector<uint8_t> probe = srec;
    a->arb_rec = probe.data();
    if (fm_read(a)) {
      a->arb_rec = srec.data();
      a->arb_mod = 0;
      fm_rewrite(a);
    }
  }
  uint8_t* before = scanned->scan_rec;
  scanned->scan_rec = copy.data();
  ARB* bud = scanned->module != nullptr ? scanned->module->scan_bud : nullptr;
  scan_run_code(scanned, &bud, text, kScanOptField, file8);
  // scan_run_code cleared only the local pointer; storing it back stops the module from naming a
  // closed file.
  if (scanned->module != nullptr) scanned->module->scan_bud = bud;
  scanned->scan_rec = before;
  picks().release(h);
}
