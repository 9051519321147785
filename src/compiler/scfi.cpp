// The file statement compilers (scfi.h).
//
// Every compiler sets its own error number first (unless the caller asked
// for a silent failure), replaces it by a more precise one when a check
// fails, and reports it once; a statement that fails emits no file
// instruction. The compiled record of the file (CFI) keeps the use the
// statements make of the file: access bits 1 read, 2 write, 4 rewrite, 8
// delete, option bit 0x400 for a file the process opens itself, 0x4000 for
// a file written by a process of type 3, 4, 5 or 7, and the run-time flags
// byte cleared for a file the statements test, create, open or scan.
#include "compiler/internal/scfi.h"

#include <cstring>
#include <vector>

#include "compiler/internal/ibfi.h"
#include "compiler/internal/pcblk.h"
#include "compiler/pcem.h"
#include "compiler/internal/pcfld.h"
#include "compiler/internal/pcimg.h"
#include "compiler/internal/pcparts.h"
#include "compiler/internal/sccmpl.h"
#include "compiler/internal/scfld.h"
#include "compiler/internal/scref.h"
#include "formats/design.h"
#include "filemgr/layouts.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "foundation/memory.h"
#include "formats/formats.h"
#include "dictionary/dictionary.h"

namespace {

constexpr uint32_t kMsgIfExist = 101380;
constexpr uint32_t kMsgCreate = 101190;
constexpr uint32_t kMsgScratch = 101670;
constexpr uint32_t kMsgOpen = 101500;
constexpr uint32_t kMsgClose = 101090;
constexpr uint32_t kMsgWrite = 101840;
constexpr uint32_t kMsgRewrite = 101640;
constexpr uint32_t kMsgDelete = 101230;
constexpr uint32_t kMsgRead = 101590;
constexpr uint32_t kMsgReadNext = 101600;
constexpr uint32_t kMsgReadPrev = 101605;
constexpr uint32_t kMsgBegAt = 101000;
constexpr uint32_t kMsgEndAt = 101270;
constexpr uint32_t kMsgBegRead = 101020;
constexpr uint32_t kMsgEndRead = 101300;   // also: no open BEG READ of the file
constexpr uint32_t kMsgSelect = 101680;
constexpr uint32_t kMsgScan = 101660;
constexpr uint32_t kMsgNotField = 102360;  // SCAN's scanned operand is a constant
constexpr uint32_t kMsgNoAppl = 101910;    // pc_ap: the application is not defined
constexpr uint32_t kMsgAbortAppl = 102260; // the ABORT of a statement on an unknown application
constexpr uint32_t kMsgNotDeclared = 102450;
constexpr uint32_t kMsgBadKind = 103330;   // a file kind other than 1 and 2, or CREATE's third option
constexpr uint32_t kMsgFailType = 102630;
constexpr uint32_t kMsgHoldType = 102670;
constexpr uint32_t kMsgShare = 102790;     // CREATE and OPEN: "0", "1" or blank
constexpr uint32_t kMsgRelease = 102760;   // CLOSE: "0", "1" or blank
constexpr uint32_t kMsgAtMode = 102680;    // BEG AT, END AT: IN or EX
constexpr uint32_t kMsgNoKeys = 102740;    // a file without keys where a key is needed
constexpr uint32_t kMsgKeyGiven = 102860;  // READ of a file without keys names a key
constexpr uint32_t kMsgRecNoKey = 102980;  // a record-number file takes no key field here
constexpr uint32_t kMsgLoopKind = 102990;  // BEG READ of a file without keys
constexpr uint32_t kMsgNotKey = 103000;    // not a key field of the file
constexpr uint32_t kMsgNotNumber = 103010; // a record number that is not numeric
constexpr uint32_t kMsgNotKeyed = 102590;  // DELETE of a file without keyed access
constexpr uint32_t kMsgVarRewrite = 102780;// REWRITE of a variable-length file without keys
constexpr uint32_t kMsgNotPcf = 102640;    // USE CC of a file other than the principal file
constexpr uint32_t kMsgNoWrite = FI_NO_APPL_REC;  // writes to a system application refused

// Statement bytes.
constexpr size_t kAp = kStmtOperands;           // application (3)
constexpr size_t kFile = kStmtOperands + 3;     // file name (8)
constexpr size_t kOpt1 = kStmtOperands + 11;    // 99: the first option byte
constexpr size_t kOpt2 = kStmtOperands + 12;    // 100
constexpr size_t kOpt3 = kStmtOperands + 13;    // 101
constexpr size_t kNewHold = kStmtOperands + 29; // 117: newer forms' hold (WRITE: fail) byte
constexpr size_t kNewFail = kStmtOperands + 30; // 118: READ family's fail byte; BEG READ's key field
constexpr size_t kNewKey = kStmtOperands + 31;  // 119: READ family's key field (22)
constexpr size_t kAtValue = kStmtOperands + 12; // 100: BEG AT's start value operand (30)
constexpr size_t kNameLen = delem_off::kNameLen;

constexpr uint8_t kNotKey = 255;
constexpr uint8_t kClassGroup = 2;       // element kind of a group
constexpr uint8_t kCelemFileField = 1;   // CELEM_KIND of a file's field
constexpr uint8_t kDlRecord = 0;         // data-layout kinds: a file's record,
constexpr uint8_t kDlHandle = 1;         //   its control area,
constexpr uint8_t kDlPosition = 5;       //   a 16-byte area of a statement

// Access bits and option bits of the compiled record.
constexpr uint8_t kUseRead = 1, kUseWrite = 2, kUseRewrite = 4, kUseDelete = 8, kUseAll = 15;
constexpr uint32_t kOptByStatement = 0x400;
constexpr uint32_t kOptWrittenInBatch = 0x4000;

// Key kinds of a file, from its organisation.
enum : uint8_t { kKeyNone = 1, kKeyRecNo = 2, kKeyed = 3 };


const char* text(const uint8_t* p) { return reinterpret_cast<const char*>(p); }
uint8_t proc_type(const ScBlk* sc) { return sc->pc != nullptr ? sc->pc->em[EM_PROC_TYPE] : 0; }

uint8_t key_kind(const uint8_t* cfi) {
  uint8_t org = cfi[CFI_FDB + fdbfmt::kOrg];
  if (org == 1) return kKeyNone;
  if (org == 3 || org == 5) return kKeyed;
  return kKeyRecNo;
}

// The instruction address of the next instruction as one number: unique
// per statement across the module, it tells the 16-byte areas of the
// statements apart.
uint32_t next_addr_word(const ScBlk* sc) { return uint32_t(sc->next_blk) << 16 | sc->next_off; }

// The file a statement works on.
struct FiTarget {
  char ap[3];
  char file[8];
  uint8_t* cap = nullptr;
  uint8_t cfi[kCfiSize];
  uint32_t slot = 0;                  // data-layout number of the control area
  bool field = false;                 // a file field was named
  uint8_t celem[kCelemSize];          // ... its compiled element
  std::vector<uint8_t> map;           // ... its group map (empty: none)
  uint32_t map_size() const { return uint32_t(map.size()); }
  const uint8_t* map_data() const { return map.empty() ? nullptr : map.data(); }
};

enum Declared { kDeclFailed = 0, kDeclOk = 1, kDeclAborted = 2 };

// Declares the file of `t` (application and name set): the CAP record,
// the CFI record, the kind check and the control area. An unknown
// application emits ABORT 102260 (kDeclAborted). `record_only` admits a
// record of kind 0 besides files of kinds 1 and 2.
Declared declare(ScBlk* sc, FiTarget& t, bool defer, bool record_only = false) {
  t.cap = pc_ap(t.ap, sc->pc);
  if (t.cap == nullptr) {
    if (get_le32(sc->pc->em + EM_ERRNO) != kMsgNoAppl) return sc_set_err(sc, kMsgNotDeclared), kDeclFailed;
    bld_abort(sc, kMsgAbortAppl);
    return kDeclAborted;
  }
  int ok = defer ? pc_fi_defer(t.cap, t.file, t.cfi, sc->pc) : pc_fi(t.cap, t.file, t.cfi, sc->pc);
  if (!ok) return sc_set_err(sc, kMsgNotDeclared), kDeclFailed;
  uint8_t kind = t.cfi[CFI_FDB + fdbfmt::kKind];
  if (kind != 1 && kind != 2 && !(record_only && kind == 0)) return sc_set_err(sc, kMsgBadKind), kDeclFailed;
  t.slot = pc_get_ira(sc->pc, t.ap, get_le32(t.cfi + CFI_HDL_AREA), kDlHandle, 0);
  return kDeclOk;
}

// The file of an older-form operand: application at 88, file name at 91.
Declared file_target(ScBlk* sc, const uint8_t* stmt, FiTarget& t, bool defer) {
  std::memcpy(t.ap, stmt + kAp, 3);
  std::memcpy(t.file, stmt + kFile, 8);
  return declare(sc, t, defer);
}

// The file of a newer-form field operand at 88: a file field names its
// file and brings its group map; any other name is the file's name.
Declared field_target(ScBlk* sc, const uint8_t* stmt, FiTarget& t) {
  const uint8_t* o = stmt + kStmtOperands;
  std::memcpy(t.ap, o + OPND_AP, 3);
  std::memcpy(t.file, o + OPND_NAME, 8);
  uint32_t err = sc->err_no, em_err = sc->pc != nullptr ? get_le32(sc->pc->em + EM_ERRNO) : 0;
  if (!sc_blank(o + OPND_AP, 3) && sc_cmpl_ref(sc, o, t.celem, 0, nullptr, 0) &&
      t.celem[CELEM_KIND] == kCelemFileField) {
    t.field = true;
    std::memcpy(t.file, t.celem + delem_off::file, 8);
  }
  sc->err_no = err;
  if (sc->pc != nullptr) put_le32(sc->pc->em + EM_ERRNO, em_err);
  Declared d = declare(sc, t, false);
  if (d == kDeclOk && t.field) {
    uint32_t n = pc_get_grp_map(sc->pc, t.celem, nullptr);
    t.map.assign(n, 0);
    if (n != 0) pc_get_grp_map(sc->pc, t.celem, t.map.data());
  }
  return d;
}

// Adds use bits and option bits to the file's compiled record (the copy
// and the stored record) and, with clear_flags, clears its run-time
// flags byte.
void mark(ScBlk* sc, FiTarget& t, uint8_t use, uint32_t opt, bool clear_flags) {
  if (use != 0) pc_cfi_add_access(sc->pc, t.cfi, use);
  constexpr int kOpt = CFI_FDB + int(fdbfmt::kOpt);
  uint32_t want = get_le32(t.cfi + kOpt) | opt;
  put_le32(t.cfi + kOpt, want);
  if (clear_flags) t.cfi[CFI_FLAGS] = 0;
  ARB* arb = sc->pc->sub[PCS_CFI];
  uint8_t rec[kCfiSize];
  std::memcpy(rec, t.cfi, kCfiSize);
  if (arb == nullptr || !emrec_read_key(arb, 0, rec, kCfiSize, ARB_HOLD)) return;
  bool change = (get_le32(rec + kOpt) | opt) != get_le32(rec + kOpt) || (clear_flags && rec[CFI_FLAGS] != 0);
  if (!change) {
    fm_release(arb);
    return;
  }
  put_le32(rec + kOpt, get_le32(rec + kOpt) | opt);
  if (clear_flags) rec[CFI_FLAGS] = 0;
  (void)emrec_put(arb, rec, kCfiSize, fm_rewrite);
}

// The batch flag of a written file.
uint32_t batch_flag(const ScBlk* sc) {
  uint8_t pt = proc_type(sc);
  return pt == 3 || pt == 4 || pt == 5 || pt == 7 ? kOptWrittenInBatch : 0;
}

// A REWRITE or DELETE of the principal file in a batch-like process sets
// the module's hold switch: its reads of the principal file hold.
void note_pcf_change(ScBlk* sc, const FiTarget& t) {
  uint8_t pt = proc_type(sc);
  if (pt != 3 && pt != 4 && pt != 5 && pt != 7 && pt != 9) return;
  uint8_t* em = sc->pc->em;
  if (std::memcmp(em + EM_PCF_AP, t.ap, 3) == 0 && std::memcmp(em + EM_PCF_NAME, t.file, 8) == 0) em[EM_HOLD] = 1;
}

// A "0", "1" or blank option: blank takes `dflt`; false for anything else.
bool yes_no(uint8_t c, uint8_t dflt, uint8_t* out) {
  if (c == ' ' || c == 0) c = dflt;
  *out = c;
  return c == '0' || c == '1';
}

// A field operand of the file's application: occurrence none, the name.
void name_opnd(uint8_t* o, const char* ap, const uint8_t* name22) {
  std::memset(o, ' ', kOpndSize);
  put_le16(o + OPND_OCC, 0);
  put_le16(o + OPND_OCC_KIND, kOccNone);
  if (ap != nullptr) std::memcpy(o + OPND_AP, ap, 3);
  std::memcpy(o + OPND_NAME, name22, kNameLen);
}

// A key field (22 characters at name22) of the file: its key data, and
// with load its value into address register 1. 1, or 0 with 103000.
int key_field(ScBlk* sc, const FiTarget& t, const uint8_t* name22, bool load, FiKey* key) {
  uint8_t o[kOpndSize], celem[kCelemSize];
  name_opnd(o, t.ap, name22);
  uint32_t err = sc->err_no;
  bool ok = sc_cmpl_ref(sc, o, celem, 0, nullptr, kRefField) && celem[delem_off::key_pos] != kNotKey &&
            std::memcmp(celem + delem_off::file, t.file, 8) == 0;
  sc->err_no = err;
  if (!ok) return sc_set_err(sc, kMsgNotKey), 0;
  key->len = celem_len(celem);
  key->off = get_le16(celem + delem_off::offset);
  key->no = celem[delem_off::key_no];
  key->type = celem_type(celem);
  if (load && !sc_cmpl_ref(sc, o, celem, 1, nullptr, kRefField)) return sc_set_err(sc, kMsgNotKey), 0;
  return 1;
}

// The form of a record number or a start value of a record-number file:
// a signed 4-byte binary of 10 digits.
}  // namespace

void binary_form(uint8_t* celem) {
  std::memset(celem, 0, kCelemSize);
  INIT_NUM_DELEM(celem, 4, 10);
  std::memset(celem + delem_off::st_mask, ' ', delem_off::kTextLen);
  celem[delem_off::st_mask] = '-';
  std::memset(celem + delem_off::st_mask + 1, '9', 10);
}

namespace {

bool numeric(uint8_t type) { return type == kElemBinary || type == kElemPacked || type == kElemPackedV; }

// The record number of a record-number file into address register 1:
// the name as a number first, then as a field of the statement's
// application. 1 with its element, or 0 with 103010.
int record_number(ScBlk* sc, const FiTarget& t, const uint8_t* name22, uint8_t* celem) {
  uint8_t o[kOpndSize];
  uint32_t err = sc->err_no;
  name_opnd(o, nullptr, name22);
  binary_form(celem);
  if (sc_cmpl_ref(sc, o, celem, 1, nullptr, kRefConvert)) return 1;  // a constant emits nothing when it fails
  name_opnd(o, t.ap, name22);
  bool ok = sc_cmpl_ref(sc, o, celem, 0, nullptr, kRefField) && numeric(celem_type(celem));
  sc->err_no = err;
  if (!ok || !sc_cmpl_ref(sc, o, celem, 1, nullptr, kRefField)) return sc_set_err(sc, kMsgNotNumber), 0;
  return 1;
}

// ---------------------------------------------------------------- open BEG READs

// One open BEG READ of a file (by application and the name the statement
// gives): the exit words of its BEG READs and the read-loop area they share.
struct FiLoopEntry {
  FiLoopEntry* next;
  char ap[3];
  uint8_t name[22];
  uint32_t loop;
  ScWait* head;
  ScWait* tail;
  uint8_t stmt[kStmtRecSize];
};

FiLoopEntry* find_loop(ScBlk* sc, const uint8_t* opnd) {
  for (auto* e = static_cast<FiLoopEntry*>(sc->beg_read); e != nullptr; e = e->next)
    if (std::memcmp(e->ap, opnd + OPND_AP, 3) == 0 && std::memcmp(e->name, opnd + OPND_NAME, kNameLen) == 0) return e;
  return nullptr;
}

void free_loop(FiLoopEntry* e) {
  for (ScWait* w = e->head; w != nullptr;) {
    ScWait* next = w->next;
    mm_free(w);
    w = next;
  }
  mm_free(e);
}

// ---------------------------------------------------------------- shared compilers

int cmpl_write_like(ScBlk* sc, uint8_t* stmt, bool rewrite) {
  sc_set_err(sc, rewrite ? kMsgRewrite : kMsgWrite);
  sc_fi_new_form(stmt);
  const uint8_t* o = stmt + kStmtOperands;
  char ap[3];
  std::memcpy(ap, o + OPND_AP, 3);
  if (!chk_ap(sc, ap)) return sc_fail(sc);
  uint8_t ft = 0;
  if (!validate_fail_type(sc, stmt[kNewHold], &ft)) return sc_fail(sc);
  FiTarget t;
  Declared d = field_target(sc, stmt, t);
  if (d != kDeclOk) return d == kDeclAborted ? 1 : sc_fail(sc);
  if (rewrite && t.cfi[CFI_FDB + fdbfmt::kVar] != 0 && key_kind(t.cfi) != kKeyed) return sc_fail(sc, kMsgVarRewrite);
  mark(sc, t, rewrite ? kUseRewrite : kUseWrite, batch_flag(sc), false);
  if (rewrite) note_pcf_change(sc, t);
  return bld_write(sc, rewrite, t.slot, ft, t.map_data(), t.map_size());
}

// The start of READ, READNEXT and READPREV: the newer form, the hold and
// fail types, the file.
Declared read_start(ScBlk* sc, uint8_t* stmt, uint32_t msg, uint32_t* opts, uint8_t* ft, FiTarget& t) {
  sc_set_err(sc, msg);
  sc_fi_new_form(stmt);
  if (!validate_hold_type(sc, stmt[kNewHold], opts) || !validate_fail_type(sc, stmt[kNewFail], ft)) return kDeclFailed;
  return field_target(sc, stmt, t);
}

int cmpl_readnext_like(ScBlk* sc, uint8_t* stmt, bool prev) {
  uint32_t opts = 0;
  uint8_t ft = 0;
  FiTarget t;
  Declared d = read_start(sc, stmt, prev ? kMsgReadPrev : kMsgReadNext, &opts, &ft, t);
  if (d != kDeclOk) return d == kDeclAborted ? 1 : sc_fail(sc);
  uint8_t kk = key_kind(t.cfi);
  bool named = !sc_blank(stmt + kNewKey, kNameLen);
  if (kk == kKeyNone) return sc_fail(sc, kMsgNoKeys);
  if (kk == kKeyRecNo && named) return sc_fail(sc, kMsgRecNoKey);
  FiKey key;
  if (named && !key_field(sc, t, stmt + kNewKey, false, &key)) return sc_fail(sc);
  mark(sc, t, kUseRead, 0, false);
  uint32_t pos = pc_get_ira(sc->pc, t.ap, get_le32(t.cfi + CFI_HDL_AREA), kDlPosition, next_addr_word(sc));
  return bld_readnext(sc, prev, t.slot, pos, named, key, opts, ft, t.map_data(), t.map_size());
}

// BEG AT (end false) and END AT; internal: the query engine's form.
int cmpl_at(ScBlk* sc, uint8_t* stmt, bool end, bool internal, uint8_t segs_in, uint16_t key_len_in) {
  sc_set_err(sc, end ? kMsgEndAt : kMsgBegAt);
  uint8_t mode = stmt[kOpt1];
  if (mode != 7 && mode != 8) return sc_fail(sc, kMsgAtMode);
  uint32_t opts = mode == 8 ? kFiAtAfter : 0;
  FiTarget t;
  Declared d = file_target(sc, stmt, t, false);
  if (d != kDeclOk) return d == kDeclAborted ? 1 : sc_fail(sc);
  uint8_t kk = key_kind(t.cfi);
  if (kk == kKeyNone) return sc_fail(sc, kMsgNoKeys);
  const uint8_t* v = stmt + kAtValue;
  uint8_t celem[kCelemSize] = {};
  std::vector<FiSegment> segs;
  uint16_t key_len = 0;
  bool single = true;
  bool constant = sc_blank(v + OPND_AP, 3);
  if (internal) {
    binary_form(celem);
    if (!sc_cmpl_ref(sc, v, celem, 1, nullptr, constant ? uint32_t(kRefConvert) : 0u)) return sc_fail(sc);
    key_len = key_len_in;
    single = segs_in <= 1;
    segs.assign(segs_in == 0 ? 1 : segs_in, FiSegment{0, key_len});
  } else {
    uint32_t err = sc->err_no;
    bool group = !constant && sc_cmpl_ref(sc, v, celem, 0, nullptr, 0) && celem[delem_off::kind] == kClassGroup &&
                 celem[CELEM_KIND] == kCelemFileField;
    sc->err_no = err;
    if (group) {
      // The members of the group, in the record of the group's file.
      FiTarget g;
      std::memcpy(g.ap, v + OPND_AP, 3);
      std::memcpy(g.file, celem + delem_off::file, 8);
      g.cap = pc_ap(g.ap, sc->pc);
      if (g.cap == nullptr || !pc_fi(g.cap, g.file, g.cfi, sc->pc)) return sc_fail(sc, kMsgNotDeclared);
      uint32_t n = pc_get_grp_map(sc->pc, celem, nullptr);
      std::vector<uint8_t> pairs(n + 4, 0);
      pc_get_grp_map(sc->pc, celem, pairs.data());
      for (uint32_t i = 0; i + 4 <= n; i += 4) {
        uint16_t len = get_le16(pairs.data() + i + 2);
        if (len == 0) break;
        segs.push_back(FiSegment{get_le16(pairs.data() + i), len});
        key_len = uint16_t(key_len + len);
      }
      single = false;
      uint32_t rec = pc_get_ira(sc->pc, g.ap, get_le32(g.cfi + CFI_REC_AREA), kDlRecord, 0);
      if (!bld_ira(sc, 1, rec)) return sc_fail(sc);
    } else {
      if (kk == kKeyRecNo)
        binary_form(celem);
      else
        INIT_ALP_DELEM(celem, uint16_t(kNameLen));
      if (!sc_cmpl_ref(sc, v, celem, 1, nullptr, constant ? uint32_t(kRefConvert) : 0u)) {
        if (sc->err_no == kMsgNoAppl) return 1;  // compiled into ABORT 101910
        return sc_fail(sc, kk == kKeyRecNo && constant ? kMsgNotNumber : sc->err_no);
      }
      if (kk == kKeyRecNo && !numeric(celem_type(celem))) return sc_fail(sc, kMsgNotNumber);
      key_len = celem_len(celem);
      if (key_len > 255) key_len = 255;
      segs.push_back(FiSegment{0, key_len});
    }
  }
  return bld_beg_at(sc, end, t.slot, key_len, opts, segs.data(), uint8_t(segs.size()), single);
}

}  // namespace

// ---------------------------------------------------------------- checks

int validate_hold_type(ScBlk* sc, uint8_t hold, uint32_t* opts) {
  if (hold == ' ') hold = 0;
  if (hold > kFiReadHoldMax) return sc_set_err(sc, kMsgHoldType), 0;
  *opts = kFiReadHoldOpts[hold];
  return 1;
}

int validate_fail_type(ScBlk* sc, uint8_t ft, uint8_t* out) {
  if (ft == ' ') ft = 0;
  if (ft > kFailCancel) return sc_set_err(sc, kMsgFailType), 0;
  *out = ft;
  return 1;
}

int chk_ap(ScBlk* sc, const char* ap) {
  if (!IS_ZUV_AP(ap) || is_ap(ap, "0LA") || is_ap(ap, "0CD") || com->com_maint) return 1;
  const uint8_t* parm = sc->pc != nullptr ? pi_get_dparm(sc->pc->ap, sc->pc->ver) : nullptr;
  if (parm != nullptr && std::memcmp(parm + kDparmType, "UTL", 3) == 0) return 1;
  return sc_set_err(sc, kMsgNoWrite), 0;
}

int sc_fi_new_form(uint8_t* stmt) {
  uint16_t op = get_le16(stmt + kStmtOpcode);
  size_t hold = 0, fail_at = 0, key = 0;  // 0: the form has no such byte
  size_t new_key = kNewKey;
  switch (op) {
    case STMT_READ_OLD: case STMT_READNEXT_OLD: hold = 99; fail_at = 100; key = 101; break;
    case STMT_REWRITE_OLD: case STMT_WRITE_OLD: fail_at = 99; break;
    case STMT_BEG_READ_OLD: hold = 99; key = 100; new_key = kNewFail; break;
    case STMT_END_READ_OLD: break;
    default: return 0;
  }
  uint8_t old[kStmtOperandLen];
  std::memcpy(old, stmt + kStmtOperands, kStmtOperandLen);
  uint8_t* o = stmt + kStmtOperands;
  std::memset(o, ' ', kStmtOperandLen);
  name_opnd(o, text(old), old + 3);
  std::memset(o + OPND_NAME + 8, ' ', kNameLen - 8);
  bool write = op == STMT_REWRITE_OLD || op == STMT_WRITE_OLD;
  if (hold != 0) o[kNewHold - kStmtOperands] = old[hold - kStmtOperands];
  if (fail_at != 0) o[(write ? kNewHold : kNewFail) - kStmtOperands] = old[fail_at - kStmtOperands];
  if (key != 0) std::memcpy(o + (new_key - kStmtOperands), old + (key - kStmtOperands), kNameLen);
  return 1;
}

void sc_fi_close_ep(ScBlk* sc) {
  for (auto* e = static_cast<FiLoopEntry*>(sc->beg_read); e != nullptr;) {
    FiLoopEntry* next = e->next;
    free_loop(e);
    e = next;
  }
  sc->beg_read = nullptr;
}

// ---------------------------------------------------------------- compilers

int cmpl_if_exist(ScBlk* sc, uint8_t* stmt) {
  sc_set_err(sc, kMsgIfExist);
  uint8_t ft = 0;
  if (!validate_fail_type(sc, stmt[kOpt1], &ft)) return sc_fail(sc);
  FiTarget t;
  std::memcpy(t.ap, stmt + kAp, 3);
  std::memcpy(t.file, stmt + kFile, 8);
  uint32_t err = sc->err_no;
  t.cap = pc_ap(t.ap, sc->pc);
  bool declared = t.cap != nullptr && pc_fi_defer(t.cap, t.file, t.cfi, sc->pc);
  sc->err_no = err;
  if (!declared) return bld_if_exist(sc, 0, ft, 1);
  uint8_t kind = t.cfi[CFI_FDB + fdbfmt::kKind];
  if (kind != 1 && kind != 2) return sc_fail(sc, kMsgBadKind);
  t.slot = pc_get_ira(sc->pc, t.ap, get_le32(t.cfi + CFI_HDL_AREA), kDlHandle, 0);
  mark(sc, t, 0, 0, true);
  return bld_if_exist(sc, t.slot, ft, 0);
}

int cmpl_create(ScBlk* sc, uint8_t* stmt) {
  sc_set_err(sc, kMsgCreate);
  uint8_t share = 0, ft = 0, memory = stmt[kOpt3];
  if (!yes_no(stmt[kOpt1], '0', &share)) return sc_fail(sc, kMsgShare);
  if (!validate_fail_type(sc, stmt[kOpt2], &ft)) return sc_fail(sc);
  if (memory != ' ' && (memory < 1 || memory > 3)) return sc_fail(sc, kMsgBadKind);
  FiTarget t;
  Declared d = file_target(sc, stmt, t, true);
  if (d != kDeclOk) return d == kDeclAborted ? 1 : sc_fail(sc);
  mark(sc, t, kUseAll, 0, true);
  return bld_create(sc, t.slot, share, ft, memory);
}

int cmpl_scratch(ScBlk* sc, uint8_t* stmt) {
  sc_set_err(sc, kMsgScratch);
  uint8_t ft = 0;
  if (!validate_fail_type(sc, stmt[kOpt1], &ft)) return sc_fail(sc);
  FiTarget t;
  Declared d = file_target(sc, stmt, t, true);
  if (d != kDeclOk) return d == kDeclAborted ? 1 : sc_fail(sc);
  return bld_scratch(sc, t.slot, ft, stmt[kOpt2]);
}

int cmpl_open(ScBlk* sc, uint8_t* stmt) {
  sc_set_err(sc, kMsgOpen);
  uint8_t share = 0, ft = 0;
  if (!yes_no(stmt[kOpt1], '0', &share)) return sc_fail(sc, kMsgShare);
  if (!validate_fail_type(sc, stmt[kOpt2], &ft)) return sc_fail(sc);
  uint8_t memory = stmt[kOpt3] == '1' ? '1' : '0';
  FiTarget t;
  Declared d = file_target(sc, stmt, t, false);
  if (d != kDeclOk) return d == kDeclAborted ? 1 : sc_fail(sc);
  uint32_t oldpath = 0;
  if (is_ap(t.ap, "0DO")) {
    FiTarget p;
    std::memcpy(p.ap, "0LA", 3);
    std::memcpy(p.file, "OLDPATH ", 8);
    // OLDPATH is a record of the runtime, never stored, like PDF0 to PDF7.
    if (declare(sc, p, false, true) != kDeclOk) return sc_fail(sc, kMsgNotDeclared);
    mark(sc, p, kUseRead, 0, false);
    oldpath = p.slot;
    mark(sc, t, 0, kOptByStatement, true);
  } else {
    mark(sc, t, kUseAll, kOptByStatement, true);
  }
  return bld_open(sc, t.slot, oldpath, share, ft, memory);
}

int cmpl_close(ScBlk* sc, uint8_t* stmt) {
  sc_set_err(sc, kMsgClose);
  uint8_t release = 0;
  if (!yes_no(stmt[kOpt1], '1', &release)) return sc_fail(sc, kMsgRelease);
  FiTarget t;
  Declared d = file_target(sc, stmt, t, true);
  if (d != kDeclOk) return d == kDeclAborted ? 1 : sc_fail(sc);
  return bld_close(sc, t.slot, release);
}

int cmpl_write(ScBlk* sc, uint8_t* stmt) { return cmpl_write_like(sc, stmt, false); }
int cmpl_rewrite(ScBlk* sc, uint8_t* stmt) { return cmpl_write_like(sc, stmt, true); }

int cmpl_delete(ScBlk* sc, uint8_t* stmt) {
  sc_set_err(sc, kMsgDelete);
  if (!chk_ap(sc, text(stmt + kAp))) return sc_fail(sc);
  FiTarget t;
  Declared d = file_target(sc, stmt, t, false);
  if (d != kDeclOk) return d == kDeclAborted ? 1 : sc_fail(sc);
  if (key_kind(t.cfi) != kKeyed) return sc_fail(sc, kMsgNotKeyed);
  mark(sc, t, kUseDelete, batch_flag(sc), false);
  note_pcf_change(sc, t);
  return bld_delete(sc, t.slot);
}

int cmpl_read(ScBlk* sc, uint8_t* stmt) {
  uint32_t opts = 0;
  uint8_t ft = 0;
  FiTarget t;
  Declared d = read_start(sc, stmt, kMsgRead, &opts, &ft, t);
  if (d != kDeclOk) return d == kDeclAborted ? 1 : sc_fail(sc);
  bool named = !sc_blank(stmt + kNewKey, kNameLen);
  FiKey key;
  switch (key_kind(t.cfi)) {
    case kKeyNone:
      if (named) return sc_fail(sc, kMsgKeyGiven);
      break;
    case kKeyRecNo: {
      uint8_t celem[kCelemSize];
      if (!named) return sc_fail(sc, kMsgNotNumber);
      if (!record_number(sc, t, stmt + kNewKey, celem)) return sc_fail(sc);
      key.len = celem_len(celem);
      key.type = celem_type(celem);
      break;
    }
    default:
      if (!key_field(sc, t, stmt + kNewKey, true, &key)) return sc_fail(sc);
      break;
  }
  mark(sc, t, kUseRead, 0, false);
  return bld_read(sc, t.slot, key, opts, ft, t.map_data(), t.map_size());
}

int cmpl_readnext(ScBlk* sc, uint8_t* stmt) { return cmpl_readnext_like(sc, stmt, false); }
int cmpl_readprev(ScBlk* sc, uint8_t* stmt) { return cmpl_readnext_like(sc, stmt, true); }

int cmpl_beg_at(ScBlk* sc, uint8_t* stmt) { return cmpl_at(sc, stmt, false, false, 0, 0); }
int cmpl_end_at(ScBlk* sc, uint8_t* stmt) { return cmpl_at(sc, stmt, true, false, 0, 0); }
int cmpl_beg_at_internal(ScBlk* sc, uint8_t* stmt, uint8_t segs, uint16_t key_len) {
  return cmpl_at(sc, stmt, false, true, segs, key_len);
}
int cmpl_end_at_internal(ScBlk* sc, uint8_t* stmt, uint8_t segs, uint16_t key_len) {
  return cmpl_at(sc, stmt, true, true, segs, key_len);
}

int cmpl_beg_read(ScBlk* sc, uint8_t* stmt) {
  sc_set_err(sc, kMsgBegRead);
  sc_fi_new_form(stmt);
  uint32_t opts = 0;
  uint8_t hold = stmt[kNewHold] == ' ' ? 0 : stmt[kNewHold];
  if (!validate_hold_type(sc, stmt[kNewHold], &opts)) return sc_fail(sc);
  FiTarget t;
  Declared d = field_target(sc, stmt, t);
  if (d != kDeclOk) return d == kDeclAborted ? 1 : sc_fail(sc);
  const uint8_t* key_name = stmt + kNewFail;
  bool named = !sc_blank(key_name, kNameLen);
  FiKey key;
  switch (key_kind(t.cfi)) {
    case kKeyRecNo:
      if (named) return sc_fail(sc, kMsgRecNoKey);
      break;
    case kKeyed:
      if (named && !key_field(sc, t, key_name, true, &key)) return sc_fail(sc);
      break;
    default:
      return sc_fail(sc, kMsgLoopKind);
  }
  mark(sc, t, kUseRead, 0, false);
  const uint8_t* o = stmt + kStmtOperands;
  FiLoopEntry* e = find_loop(sc, o);
  if (e == nullptr) {
    e = static_cast<FiLoopEntry*>(mm_alloc(sc_pool(), sizeof(FiLoopEntry)));
    std::memset(e, 0, sizeof *e);
    std::memcpy(e->ap, o + OPND_AP, 3);
    std::memcpy(e->name, o + OPND_NAME, kNameLen);
    e->loop = pc_get_ira(sc->pc, t.ap, get_le32(t.cfi + CFI_HDL_AREA), kDlPosition, next_addr_word(sc));
    e->next = static_cast<FiLoopEntry*>(sc->beg_read);
    sc->beg_read = e;
  }
  std::memcpy(e->stmt, stmt, kStmtRecSize);
  bld_beg_read_start(sc, t.slot, e->loop, key, hold == 4, t.map_data(), t.map_size());
  auto* w = static_cast<ScWait*>(mm_alloc(sc_pool(), sizeof(ScWait)));
  w->next = nullptr;
  w->word = bld_beg_read(sc, t.slot, e->loop, opts, t.map_data(), t.map_size());
  if (e->tail != nullptr)
    e->tail->next = w;
  else
    e->head = w;
  e->tail = w;
  return 1;
}

int cmpl_end_read(ScBlk* sc, uint8_t* stmt) {
  sc_set_err(sc, kMsgEndRead);
  sc_fi_new_form(stmt);
  FiTarget t;
  Declared d = field_target(sc, stmt, t);
  if (d != kDeclOk) return d == kDeclAborted ? 1 : sc_fail(sc);
  FiLoopEntry* e = find_loop(sc, stmt + kStmtOperands);
  if (e == nullptr) return sc_fail(sc, kMsgEndRead);
  bld_end_read(sc, e->loop, t.map_data(), t.map_size());
  // Every BEG READ of the entry leaves after this END READ.
  uint8_t at[4];
  sc_next_addr(sc, at);
  for (ScWait* w = e->head; w != nullptr; w = w->next) std::memcpy(w->word, at, 4);
  for (FiLoopEntry** p = reinterpret_cast<FiLoopEntry**>(&sc->beg_read); *p != nullptr; p = &(*p)->next) {
    if (*p == e) {
      *p = e->next;
      break;
    }
  }
  free_loop(e);
  return 1;
}

int cmpl_use_cc(ScBlk* sc, uint8_t* stmt) {
  sc_set_err(sc, kMsgNotPcf);
  const uint8_t* em = sc->pc->em;
  if (std::memcmp(em + EM_PCF_AP, stmt + kAp, 3) != 0 || std::memcmp(em + EM_PCF_NAME, stmt + kFile, 8) != 0)
    return sc_fail(sc, kMsgNotPcf);
  FiTarget t;
  Declared d = file_target(sc, stmt, t, false);
  if (d != kDeclOk) return d == kDeclAborted ? 1 : sc_fail(sc);
  uint32_t pos = pc_get_ira(sc->pc, t.ap, get_le32(t.cfi + CFI_HDL_AREA), kDlPosition, next_addr_word(sc));
  return bld_use_cc(sc, t.slot, pos);
}

int cmpl_select(ScBlk* sc, uint8_t* stmt) {
  sc_set_err(sc, kMsgSelect);
  FiTarget t;
  Declared d = file_target(sc, stmt, t, false);
  if (d != kDeclOk) return d == kDeclAborted ? 1 : sc_fail(sc);
  if (key_kind(t.cfi) != kKeyed) return sc_fail(sc, kMsgNoKeys);
  FiKey key;
  const uint8_t* name = stmt + kOpt1;
  if (!key_field(sc, t, name, false, &key)) return sc_fail(sc);
  return bld_select(sc, t.slot, key, name);
}

// ---------------------------------------------------------------- record attributes

int sc_get_primary_key(ScBlk* sc, uint8_t* opnd, const char* ap, const uint8_t* file8) {
  uint8_t* cap = pc_ap(ap, sc->pc);
  if (cap == nullptr) return 0;
  uint8_t e[kDelemSize];
  if (!pc_primary_key_elem(sc->pc, cap, file8, e)) return 0;
  name_opnd(opnd, ap, e + delem_off::name);
  return 1;
}

namespace {

enum PropKind { kPropGet, kPropPut, kPropMove, kPropDel };

// GETATTR, PUTATTR, MOVEATTR and DELATTR: the object file, the field or
// value into register 1, the object's primary key into register 2, the
// application's ATRIBUTE file, the instruction.
int cmpl_prop(ScBlk* sc, uint8_t* stmt, PropKind kind) {
  sc_set_err(sc, 0);
  FiTarget t;
  const uint8_t* file = kind == kPropGet ? stmt + kStmtOperands + 30 : stmt + kAp;
  const uint8_t* attr = kind == kPropGet ? stmt + kStmtOperands + 41 : stmt + kOpt1;
  const uint8_t* value = kind == kPropGet ? stmt + kStmtOperands : stmt + kStmtOperands + 28;
  std::memcpy(t.ap, file, 3);
  std::memcpy(t.file, file + 3, 8);
  Declared d = declare(sc, t, true);
  if (d != kDeclOk) return d == kDeclAborted ? 1 : sc_fail(sc, kMsgNotDeclared);
  uint8_t celem[kCelemSize] = {};
  if (kind != kPropDel) {
    uint32_t flags = kind == kPropGet ? uint32_t(kRefField) : 0u;
    if (!sc_cmpl_ref(sc, value, celem, 1, nullptr, flags)) return sc->err_no == kMsgNoAppl ? 1 : sc_fail(sc);
  }
  uint32_t key_len = 0;
  uint8_t pk[kOpndSize], pk_celem[kCelemSize];
  uint32_t em_err = get_le32(sc->pc->em + EM_ERRNO);
  if (sc_get_primary_key(sc, pk, t.ap, reinterpret_cast<const uint8_t*>(t.file))) {
    if (!sc_cmpl_ref(sc, pk, pk_celem, 2, nullptr, kRefField)) return sc_fail(sc);
    key_len = celem_len(pk_celem);
  }
  put_le32(sc->pc->em + EM_ERRNO, em_err);
  FiTarget a;
  std::memcpy(a.ap, t.ap, 3);
  std::memcpy(a.file, "ATRIBUTE", 8);
  if (declare(sc, a, true) != kDeclOk) return sc_fail(sc, kMsgNotDeclared);
  static constexpr uint8_t kUse[] = {kUseRead, kUseWrite, kUseRewrite, kUseDelete};
  mark(sc, a, kUse[kind], 0, false);
  if (kind == kPropMove || kind == kPropDel)
    return bld_moveprop(sc, kind == kPropDel, a.slot, t.ap, t.file, attr, key_len);
  uint8_t cnv[kFiPropCnvLen] = {};
  if (!ib_celem_to_cnv(sc, celem, cnv, t.ap, get_le16(stmt + kStmtOpcode))) return sc_fail(sc);
  uint8_t coded = get_le16(celem + delem_off::tok_len) != 0 ? 1 : 0;
  return bld_getprop(sc, kind == kPropPut, a.slot, t.ap, t.file, attr, celem + delem_off::name, coded, key_len, cnv);
}

// GETATTRS (get), PUTATTRS and DELATTRS: one attribute statement a field
// of the record file, composed in a copy of the statement and compiled.
int cmpl_prec(ScBlk* sc, uint8_t* stmt, PropKind kind) {
  sc_set_err(sc, 0);
  const uint8_t* rec_file = kind == kPropGet ? stmt + kAp : stmt + kOpt1;
  const uint8_t* attr_file = kind == kPropGet ? stmt + kOpt1 : stmt + kAp;
  char ap[3];
  std::memcpy(ap, rec_file, 3);
  uint8_t* cap = pc_ap(ap, sc->pc);
  if (cap == nullptr) return sc_fail(sc, kMsgNoAppl);
  size_t n = 8;
  while (n > 0 && (rec_file[3 + n - 1] == ' ' || rec_file[3 + n - 1] == 0)) --n;
  std::vector<std::vector<uint8_t>> stmts;
  auto compose = [&](const uint8_t* e) {
    uint8_t cls = e[delem_off::kind];
    if (!(cls == 0 || cls == 1 || (cls >= 6 && cls <= 9))) return;
    std::vector<uint8_t> st(stmt, stmt + kStmtRecSize);
    uint8_t* o = st.data() + kStmtOperands;
    std::memset(o, ' ', kStmtOperandLen);
    uint8_t name[14];
    std::memset(name, ' ', 14);
    const uint8_t* fn = e + delem_off::name;
    for (size_t i = n + 1, k = 0; i < kNameLen && k < 14; ++i, ++k) name[k] = fn[i];
    uint16_t op = kind == kPropGet ? 97 : kind == kPropPut ? 98 : 99;
    put_le16(st.data() + kStmtOpcode, op);
    if (kind == kPropGet) {
      name_opnd(o, ap, fn);
      std::memcpy(o + 30, attr_file, 3);
      std::memcpy(o + 33, attr_file + 3, 8);
      std::memcpy(o + 41, name, 14);
    } else {
      std::memcpy(o, attr_file, 11);
      std::memcpy(o + 11, name, 14);
      if (kind == kPropPut) name_opnd(o + 28, ap, fn);
    }
    stmts.push_back(std::move(st));
  };
  if (!pc_walk_elems(sc->pc, cap, rec_file + 3, compose)) return sc_fail(sc, kPcMsgNoElemFile);
  int ok = 1;
  for (auto& st : stmts)
    if (!cmpl_prop(sc, st.data(), kind)) ok = 0;
  return ok;
}

}  // namespace

int cmpl_getprop(ScBlk* sc, uint8_t* stmt) { return cmpl_prop(sc, stmt, kPropGet); }
int cmpl_putprop(ScBlk* sc, uint8_t* stmt) { return cmpl_prop(sc, stmt, kPropPut); }
int cmpl_moveprop(ScBlk* sc, uint8_t* stmt) { return cmpl_prop(sc, stmt, kPropMove); }
int cmpl_delprop(ScBlk* sc, uint8_t* stmt) { return cmpl_prop(sc, stmt, kPropDel); }
int cmpl_getprec(ScBlk* sc, uint8_t* stmt) { return cmpl_prec(sc, stmt, kPropGet); }
int cmpl_putprec(ScBlk* sc, uint8_t* stmt) { return cmpl_prec(sc, stmt, kPropPut); }
int cmpl_delprec(ScBlk* sc, uint8_t* stmt) { return cmpl_prec(sc, stmt, kPropDel); }

// ---------------------------------------------------------------- SCAN

namespace {

constexpr uint8_t kSaveField = 1;  // PUSH and POP of a field
constexpr uint32_t kScanTstLen = 8;

// Compiles the statements of SCAN's generated routines: copies of the SCAN
// statement at event point ".", without T/F columns, numbered after it.
struct ScanRoutines {
  ScBlk* sc;
  const uint8_t* scan;
  uint32_t seq;
  bool ok = true;

  std::vector<uint8_t> stmt(uint16_t op) {
    std::vector<uint8_t> st(scan, scan + kStmtRecSize);
    st[kStmtEp] = '.';
    std::memset(st.data() + kStmtTf, ' ', 5);
    put_le32(st.data() + kStmtSeq, ++seq);
    put_le16(st.data() + kStmtOpcode, op);
    std::memset(st.data() + kStmtOperands, ' ', kStmtOperandLen);
    return st;
  }
  void run(std::vector<uint8_t>& st, ScCmplFn fn) {
    uint32_t err = sc->err_no;
    if (fn == nullptr || fn(sc, st.data()) != 1) ok = false;
    sc->err_no = err;
  }
  // PUSH or POP of a field.
  void save(uint16_t op, const uint8_t* opnd) {
    std::vector<uint8_t> st = stmt(op);
    std::memcpy(st.data() + kStmtOperands, opnd, kOpndSize);
    st[kStmtOperands + kOpndSize] = kSaveField;
    run(st, sc_cmpl_fn(op));
  }
  // SET dst = src; opcode 66 gives the scan form.
  void set(uint16_t op, const uint8_t* dst, const uint8_t* src) {
    std::vector<uint8_t> st = stmt(op);
    std::memcpy(st.data() + kStmtOperands, dst, kOpndSize);
    std::memcpy(st.data() + kStmtOperands + kOpndSize, src, kOpndSize);
    run(st, cmpl_set);
  }
  void display(const uint8_t* opnd) {
    // The image statement compiler may not be there yet: then the
    // routine goes on without the DISPLAY.
    ScCmplFn fn = sc_cmpl_fn(STMT_DISPLAY);
    if (fn == nullptr) return;
    std::vector<uint8_t> st = stmt(STMT_DISPLAY);
    std::memcpy(st.data() + kStmtOperands, opnd, kOpndSize);
    run(st, fn);
  }
  // The test that starts a routine: the runtime's field `name` against
  // the scanned file's name; the skip word, patched to the routine's END.
  uint8_t* test(const char* name, const uint8_t* file8) {
    uint8_t o[kOpndSize], celem[kCelemSize] = {};
    uint8_t name22[kNameLen];
    std::memset(name22, ' ', kNameLen);
    std::memcpy(name22, name, std::strlen(name));
    name_opnd(o, kLoopAp, name22);
    if (!sc_cmpl_ref(sc, o, celem, 1, nullptr, kRefField)) ok = false;
    std::memset(name22, ' ', kNameLen);
    std::memcpy(name22, file8, 8);
    name_opnd(o, nullptr, name22);
    put_le16(o + OPND_OCC, 8);
    // All 8 characters, blanks included: SCAN_TST compares 8 bytes, and a
    // plain text constant keeps only its text up to the last non-blank.
    std::memset(celem, 0, kCelemSize);
    INIT_ALP_DELEM(celem, 8);
    if (!sc_cmpl_ref(sc, o, celem, 2, nullptr, kRefCnstLen | kRefConvert)) ok = false;
    return bld_scan_tst(sc, kScanTstLen);
  }
  // The routine's END, the target of its test.
  void end(uint8_t* skip) {
    sc_next_addr(sc, skip);
    bld_end(sc, INST_END_STMT);
  }
};

}  // namespace

int cmpl_scan(ScBlk* sc, uint8_t* stmt) {
  sc_set_err(sc, kMsgScan);
  const uint8_t* a = stmt + kStmtOperands;
  const uint8_t* b = stmt + kStmtOperands + kOpndSize;
  // The image whose statements compile keeps the fields its SCANs name.
  pc_add_scan(a, 66, sc->pc);
  pc_add_scan(b, 66, sc->pc);
  if (sc_blank(b + OPND_AP, 3)) return sc_fail(sc, kMsgNotField);
  uint8_t celem[kCelemSize] = {};
  uint32_t em_err = get_le32(sc->pc->em + EM_ERRNO);
  if (!sc_cmpl_ref(sc, b, celem, 0, nullptr, kRefField)) {
    if (sc->err_no != kMsgNoAppl && get_le32(sc->pc->em + EM_ERRNO) != kMsgNoAppl) return sc_fail(sc);
    put_le32(sc->pc->em + EM_ERRNO, em_err);
    return bld_abort(sc, kMsgAbortAppl);
  }
  if (celem[CELEM_KIND] != kCelemFileField) return sc_fail(sc, kMsgScan);
  FiTarget t;
  std::memcpy(t.ap, b + OPND_AP, 3);
  std::memcpy(t.file, celem + delem_off::file, 8);
  Declared d = declare(sc, t, false);
  if (d != kDeclOk) return d == kDeclAborted ? 1 : sc_fail(sc);
  mark(sc, t, kUseRead, 0, true);
  pc_scan(t.cap, sc->pc, t.cfi, 0);

  uint8_t* scan = bld_scan(sc, t.slot);
  ScanRoutines r{sc, stmt, get_le32(stmt + kStmtSeq)};
  const auto* file8 = reinterpret_cast<const uint8_t*>(t.file);
  // Set-up: B is kept and takes the value of A.
  sc_next_addr(sc, scan + SCAN_OFF_SETUP);
  uint8_t* skip = r.test("SCANCTX FI", file8);
  r.save(STMT_PUSH, b);
  r.set(STMT_SET, b, a);
  r.end(skip);
  // Bud: A takes the chosen row's value and shows it; B comes back.
  sc_next_addr(sc, scan + SCAN_OFF_BUD);
  skip = r.test("SCANOPT FI NAM", file8);
  r.set(STMT_SCAN, a, b);
  r.display(a);
  r.save(STMT_POP, b);
  r.end(skip);
  // Cancel: B comes back.
  sc_next_addr(sc, scan + SCAN_OFF_CANCEL);
  skip = r.test("SCANOPT FI NAM", file8);
  r.save(STMT_POP, b);
  r.end(skip);
  sc_next_addr(sc, scan + SCAN_OFF_CONT);
  return r.ok ? 1 : sc_fail(sc);
}

// ---------------------------------------------------------------- transactions

int cmpl_commit(ScBlk* sc, uint8_t*) {
  sc_set_err(sc, 0);
  return bld_commit(sc);
}

namespace {
// A savepoint name at 88 into address register 1 as 30 alphanumerics.
int savepoint_name(ScBlk* sc, const uint8_t* stmt) {
  uint8_t celem[kCelemSize] = {};
  INIT_ALP_DELEM(celem, 30);
  return sc_cmpl_ref(sc, stmt + kStmtOperands, celem, 1, nullptr, kRefConvert);
}
}  // namespace

int cmpl_rollback(ScBlk* sc, uint8_t* stmt) {
  sc_set_err(sc, 0);
  bool named = !sc_blank(stmt + kStmtOperands + OPND_NAME, kNameLen);
  if (named && !savepoint_name(sc, stmt)) return sc->err_no == kMsgNoAppl ? 1 : sc_fail(sc);
  return bld_rollback(sc, named ? 0 : 1);
}

int cmpl_savepoint(ScBlk* sc, uint8_t* stmt) {
  sc_set_err(sc, 0);
  if (!savepoint_name(sc, stmt)) return sc->err_no == kMsgNoAppl ? 1 : sc_fail(sc);
  return bld_savepoint(sc);
}
