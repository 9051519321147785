// Files, fields and data areas of a module (pcfld.h).
//
// Design records read here: FILE (organisation, kind, switches, sharing
// codes, area codes, key counts and the element number of each key) and
// ELEMENT (area code, class, offsets, occurrences, key bytes, sharing
// codes, field number, type). Sharing codes are 0-3, stored as numbers or
// as digits. Every record made here refers to areas by data-layout
// numbers (add_dlf) and to other records by their numbers, never by
// address.
#include "compiler/internal/pcfld.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "formats/formats.h"
#include "compiler/internal/pccmpl.h"
#include "compiler/internal/pcdsgn.h"
#include "compiler/pcem.h"
#include "compiler/internal/pcparts.h"
#include "compiler/internal/scref.h"
#include "filemgr/fdbwire.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "foundation/memory.h"

namespace {

// Resolves the files, fields and areas that a process names into numbered records of the module's
// sub-files, reading the design records through PcFileWalk and keyed reads. Most resolvers look
// for an existing record first and make one when the read reports not found, so repeated calls
// give the same number. pc_fld is the centre: it brings in the file (pc_fi_defer) or the work
// field (pc_wrk), then takes a data-layout number, which pc_sum_ref later uses as a key. Header
// counts supply the next record numbers. Expected failures store a message and return 0, while
// broken preconditions and I/O errors end the compile.
constexpr const char* kModule = KIVO_MODULE;


// Lengths given to data-layout entries that have no design record to take a length from: pc_fi_ex
// uses the first, pc_get_ira the other two.
constexpr uint32_t kHandleAreaLen = 68;
constexpr uint32_t kPositionLen = 16;
constexpr uint32_t kLoopLen = 28;
// Values of DLF_KIND. Kinds 2, 3 and 4, written as plain numbers below, are copies of a field area
// and take their length from its kind-0 entry.
constexpr uint8_t kKindField = 0, kKindHandle = 1, kKindPosition = 5, kKindLoop = 6;
// These values serve twice: as DLF_OWNER of an area, and as CELEM_KIND, which tells how the
// CELEM_NULL bytes of a resolved field are to be read.
constexpr uint8_t kOwnerFile = 1, kOwnerWork = 2;
constexpr int kMapRecSize = 16;  // MAP record: u32 source and destination offsets, u16 field numbers, u16 length

[[noreturn]] void fatal(int line, const char* text) { pc_sys_err(kModule, line, text); }

int fail(PcBlk* pc, uint32_t msg) { return pc_fail(pc, msg); }

bool env_set(const char* name) { return std::getenv(name) != nullptr; }

// A sharing code 0-3 from a design byte (a number or a digit).
uint8_t code(uint8_t b) {
  // A blank counts as code 0; without this test it would pass as the raw number 32 and be cut to
  // 3.
  if (b == ' ') return 0;
  uint8_t c = b >= '0' ? uint8_t(b - '0') : b;
  // The cut to 3 keeps the share-table look-ups in bounds: the highest indexes are 1 + 3 = 4 in a
  // table of 5 and 6 + 5 x 3 + 3 = 24 in a table of 25.
  return c > 3 ? 3 : c;
}

bool is_blank(const uint8_t* p, size_t n) { return ut_is_blank(p, n) != 0; }

}  // namespace

// Does not return: the fault is reported first, then control jumps out of the compile, so code
// after a call may rely on the tested condition.
void pc_sys_err(const char* module, int line, const char* text) {
  os_fault(module, line, "%s", text);
  scope_jump(INVOC_FATAL);
}

// The 0 it returns lets a resolver store the message and fail in one statement. A later failure
// overwrites the number stored here.
int pc_fail(PcBlk* pc, uint32_t msg) {
  put_le32(pc->em + EM_ERRNO, msg);
  return 0;
}

// A design file already open for this application is reused; otherwise it is opened on first use.
// Null means that it could not be opened, and each caller chooses its own message.
ARB* pc_dsgn(PcBlk* pc, const uint8_t* cap, int slot) {
  ARB* arb = pc_dsgn_arb(cap, slot);
  return arb != nullptr ? arb : pc_open_src(pc, const_cast<uint8_t*>(cap), slot);
}

// The record is cleared before the key is set, so nothing of its former content survives in the
// key. The key is the 8-byte file name followed by the element number.
int pc_elem_by_no(ARB* arb, const uint8_t* file8, uint32_t no, uint8_t* rec) {
  std::memset(rec, 0, kDelemSize);
  std::memcpy(rec + delem_off::file, file8, 8);
  put_le32(rec + del::number, no);
  return emrec_read_key(arb, kDelemKeyFile, rec, kDelemSize);
}

PcFileWalk::PcFileWalk(PcBlk* pc, ARB* arb, const uint8_t* file8, const char* fail_text)
    : PcFileWalk(pc->scope, arb, file8, fail_text) {}

PcFileWalk::PcFileWalk(uint32_t scope, ARB* arb, const uint8_t* file8, const char* fail_text) {
  // The name is copied into the object because the range condition below keeps a pointer to it,
  // and the caller's buffer may change during the walk.
  std::memcpy(file_, file8, sizeof file_);
  scb_.scb_type = 1;
  scb_.scb_key_no = kDelemKeyFile;
  scb_.scb_flg = 0x08;
  scb_.scb_lo_len = 8;
  scb_.scb_lo = file_;
  FAD fad{&scb_, nullptr};
  // The walk reads through a stream of its own attached to the open file, and the destructor
  // detaches it. The file must therefore stay open for as long as the walk exists.
  strm_ = FM_ATTACH(arb, &fad, scope);
  if (strm_ == nullptr) fatal(__LINE__, fail_text);
  strm_->arb_rec = rec;
  strm_->arb_rlen = kDelemSize;
  strm_->arb_key_no = kDelemKeyFile;
  strm_->arb_mod = ARB_FIRST;
  // A failed start is not reported here: ok_ keeps the result, and the first next() then returns
  // false, as for a file without elements.
  ok_ = fm_start(strm_);
  strm_->arb_mod = 0;
}

PcFileWalk::~PcFileWalk() { fm_detach(strm_); }

bool PcFileWalk::next() {
  // Once a read has failed the walk stays ended, so calling next() again does no further read.
  if (!ok_) return false;
  strm_->arb_rec = rec;
  strm_->arb_mod = 0;
  ok_ = fm_rdnxt(strm_);
  return ok_ != 0;
}

void pc_group_members(PcBlk* pc, ARB* elem_arb, const uint8_t* g, const char* text,
                      const std::function<void(const uint8_t*)>& fn) {
  // Members are found by position: the walk starts at the file's first element, passes everything
  // up to and including the group's own record, then hands on records until the name in tok_name
  // has been handed on. With elements A, G (through C), B, C, D, fn sees B and C.
  PcFileWalk w(pc, elem_arb, g + delem_off::file);
  bool inside = false, done = false;
  while (!done && w.next()) {
    const uint8_t* m = w.rec;
    if (!inside) {
      inside = std::memcmp(m + delem_off::name, g + delem_off::name, delem_off::kNameLen) == 0;
      continue;
    }
    // fn gets the walk's own buffer, which the next read overwrites, so it must copy what it
    // keeps. Records of nested groups are passed on too; filtering them is left to fn.
    fn(m);
    done = std::memcmp(m + delem_off::name, g + delem_off::tok_name, delem_off::kNameLen) == 0;
  }
  if (!done) fatal(__LINE__, text);
}

namespace {

// A key segment in its stored form.
void seg(std::vector<uint8_t>& sdb, uint16_t fld, uint32_t off, uint32_t len, uint8_t type, uint8_t ord) {
  // Appends to the vector instead of replacing it, so the segments of several keys can gather in
  // one SDB record.
  uint8_t s[kEmSdbEntry] = {};
  put_le16(s + sdbfmt::kFld, fld);
  put_le16(s + sdbfmt::kOff, uint16_t(off));
  put_le16(s + sdbfmt::kLen, uint16_t(len));
  s[sdbfmt::kType] = type;
  s[sdbfmt::kOrd] = ord;
  sdb.insert(sdb.end(), s, s + kEmSdbEntry);
}

// The segment type of an element type (packed fields compare as text
// unless KIVO_PD_KEYS is set).
uint8_t seg_type(const uint8_t* e) {
  switch (e[delem_off::type]) {
    case 1: case 3: case 4: case 9: case 10: case 11: case 13: case 15:
      return 1;
    case 5: case 6: case 7:
      return 8;
    case 8: case 12:
      // The environment is read for each packed segment, so the setting in force while the file is
      // compiled decides. With it set, a signed element gives 0x84 and an unsigned one 4.
      if (!env_set("KIVO_PD_KEYS")) return 1;
      return e[delem_off::sign] == '1' ? 0x84 : 4;
    default:
      fatal(__LINE__, "pc_fi() inv key segment");
  }
}

// One piece of a field: an occurrence of a plain field or of a plain
// member of a group.
struct Piece {
  uint32_t off;
  uint32_t len;
  uint16_t fld;
  const uint8_t* elem;  // its ELEMENT record (valid during the callback only)
};

// Calls fn for every occurrence of every plain member of a group (its
// ELEMENT record g), in element order up to and including the member its
// second name names; reaching the end of the file first is fatal (text).
template <class Fn>
void group_pieces(PcBlk* pc, ARB* elem_arb, const uint8_t* g, const char* text, Fn fn) {
  pc_group_members(pc, elem_arb, g, text, [&](const uint8_t* m) {
    uint8_t mc = m[delem_off::kind];
    if (mc == kClassGroup || mc == kClassGroupEnd) return;
    // An occurrence count of 0 means a field that is not repeated, hence at least 1. A member at
    // offset 10 with length 4, 3 occurrences and field number 7 gives pieces at 10, 14 and 18 with
    // field numbers 7, 8 and 9.
    uint16_t occ = std::max<uint16_t>(get_le16(m + delem_off::occurs), 1);
    uint16_t ml = get_le16(m + delem_off::length);
    for (uint16_t i = 0; i < occ; ++i)
      fn(Piece{get_le16(m + delem_off::offset) + uint32_t(i) * ml, ml, uint16_t(get_le16(m + delem_off::field_no) + i), m});
  });
}

// The segments of one key element; returns their count.
uint8_t key_segs(PcBlk* pc, ARB* elem_arb, const uint8_t* e, std::vector<uint8_t>& sdb) {
  // The vector may already hold the segments of earlier keys, so the count is taken from its
  // growth and not from its size.
  size_t before = sdb.size();
  uint8_t cls = e[delem_off::kind];
  uint16_t fld = get_le16(e + delem_off::field_no);
  uint16_t off = get_le16(e + delem_off::offset), len = get_le16(e + delem_off::length);
  uint8_t t = e[delem_off::type];
  if (cls == kClassGroup) {
    // In a group key each piece brings the segment type and the order of its own member. A plain
    // key below uses '+' for its segments instead; its own order goes into the key descriptor in
    // pc_fi_ex.
    group_pieces(pc, elem_arb, e, "pc_fi() group thru not found",
                 [&](const Piece& p) { seg(sdb, p.fld, p.off, p.len, seg_type(p.elem), p.elem[del::key_ord]); });
  } else if (cls != kClassGroupEnd) {
    uint8_t st = seg_type(e);
    // These two types are keyed in 4-byte parts. A length of 8 at offset 20 with field number 5
    // gives segments at 20 (field 5) and 24 (field 6); other lengths give the first part alone.
    if (t == 6 || t == 7) {
      seg(sdb, fld, off, 4, st, '+');
      if (len == 8) seg(sdb, uint16_t(fld + 1), off + 4u, 4, st, '+');
    } else {
      seg(sdb, fld, off, len, st, '+');
    }
  }
  return uint8_t((sdb.size() - before) / kEmSdbEntry);
}

// Writes a KDB or SDB record and counts it in the header; its record id.
uint16_t put_key_rec(PcBlk* pc, PcSub sub, int cnt_off, std::vector<uint8_t>& rec, const char* fail_text) {
  ARB* arb = pc->sub[sub];
  if (arb == nullptr || !emrec_put(arb, rec.data(), uint16_t(rec.size())))
    checkstat(arb ? arb->arb_stat : 0, fail_text, kModule, __LINE__);
  // The id is the old count plus 1, and the count rises after the write. pc_fi_ex relies on this
  // when it works out the SDB id in advance.
  uint16_t id = uint16_t(get_le16(pc->em + cnt_off) + 1);
  put_le16(pc->em + cnt_off, id);
  return id;
}

// The FDB part of a CFI record.
void put_fdb(PcBlk* pc, const char* ap, const uint8_t* f, uint8_t nkey, uint16_t kdb_id, uint8_t* cfi) {
  FDB fdb{};
  const char* name = reinterpret_cast<const char*>(f + dfi::name);
  // The application decides which kind of path is built: three reserved ids have their own
  // routines, and others get a database path with the compile's version, or "00" where IS_ZUV_AP
  // holds.
  if (std::memcmp(ap, "0AD", 3) == 0) {
    INIT_SRC_PATH(&fdb, pc->ap, pc->ver, name, PATH_TYPE_DATA);
  } else if (std::memcmp(ap, "0SA", 3) == 0) {
    INIT_SA_PATH(&fdb, name, PATH_TYPE_DATA);
  } else if (std::memcmp(ap, "0LA", 3) == 0) {
    INIT_LA_PATH(&fdb, "00", name, PATH_TYPE_DATA);
  } else {
    INIT_DB_PATH(&fdb, "   ", ap, IS_ZUV_AP(ap) ? "00" : pc->ver, name, PATH_TYPE_DATA);
  }
  // Comes after the path routines because it replaces the path type that INIT_DB_PATH was given
  // for this application.
  if (std::memcmp(ap, "0DN", 3) == 0) fdb.fdb_path.path_type = PATH_TYPE_NEWDATA;
  std::memset(fdb.fdb_path.path_fill, ' ', sizeof fdb.fdb_path.path_fill);
  fdb.fdb_nkey = nkey;
  fdb.fdb_rlen = get_le16(f + dfi::rlen);
  fdb.fdb_var = f[dfi::var] == '1' ? 1 : 0;
  fdb.fdb_attr = uint8_t((f[dfi::sw20] == '1' ? 2 : 0) | (f[dfi::sw21] == '1' ? 4 : 0));
  fdb.fdb_kind = f[dfi::kind];
  fdb.fdb_org = f[dfi::org];
  // No access is granted yet; the bits are added to the stored record as uses are compiled
  // (pc_cfi_add_access).
  fdb.fdb_acc = 0;
  fdb.fdb_shr = 15;
  fdb.fdb_opt = f[dfi::shr_hdl] == '1' ? 1 : 0;
  fdb.fdb_date[0] = get_le32(f + dfi::date);
  fdb.fdb_date[1] = get_le32(f + dfi::date + 4);
  // The stored descriptor names its keys by the KDB record's number, since an address would mean
  // nothing once the module is saved. The number is 0 for a file without keys.
  FdbWireRefs refs;
  refs.kdb = kdb_id;
  fdb_put(cfi + CFI_FDB, fdb, refs);
}

// A data-layout entry of an area.
uint32_t area_dlf(PcBlk* pc, const char* ap, uint32_t area, uint32_t off, uint32_t len, uint8_t kind, uint8_t owner,
                  uint8_t shr, uint8_t nshr) {
  // An area code packs two values: the quotient by kAreaCodeDiv is the area type and the remainder
  // the area number. If an entry with the same key exists, add_dlf returns its number and ignores
  // the length and share bits given here.
  uint8_t d[kDlfSize] = {};
  d[DLF_TYPE] = uint8_t(area / kAreaCodeDiv);
  std::memcpy(d + DLF_AP, ap, 3);
  put_le32(d + DLF_ANO, area % kAreaCodeDiv);
  put_le32(d + DLF_OFF, off);
  put_le32(d + DLF_LEN, len);
  d[DLF_KIND] = kind;
  d[DLF_OWNER] = owner;
  d[DLF_SHR] = shr;
  d[DLF_NSHR] = nshr;
  return add_dlf(pc, d);
}

// The whole-area entry (offset 0) of a work area reaches the end of every
// work field of the area resolved so far, so that each field's entry, which
// the process's data places inside the area's, lies within it: made with
// the first field, grown by a later one that ends further (the save and
// lookup copies of the area with it).
void work_area_dlf(PcBlk* pc, const char* ap, uint32_t area, uint32_t end, uint8_t owner, uint8_t shr,
                   uint8_t nshr) {
  ARB* arb = pc->sub[PCS_DLF];
  // add_dlf does not change an existing entry, so growth has to be done by rewriting here. The
  // copies (2, 3, 4) are kept as long as the area itself.
  for (uint8_t kind : {kKindField, uint8_t(2), uint8_t(3), uint8_t(4)}) {
    uint8_t d[kDlfSize] = {};
    d[DLF_TYPE] = uint8_t(area / kAreaCodeDiv);
    std::memcpy(d + DLF_AP, ap, 3);
    put_le32(d + DLF_ANO, area % kAreaCodeDiv);
    d[DLF_KIND] = kind;
    if (!emrec_read_key(arb, 0, d, kDlfSize, ARB_HOLD)) {
      if (arb->arb_stat != FI_NOF) checkstat(arb->arb_stat, "bad dlf read", kModule, __LINE__);
      // Only the field kind is created here. A missing copy is passed over, because pc_get_ira
      // makes it on first use with the length the area has by then.
      if (kind == kKindField) (void)area_dlf(pc, ap, area, 0, end, kKindField, owner, shr, nshr);
      continue;
    }
    // The length only grows. If fields end at 22, 14 and 30, the entry is made with 22, left
    // alone, then rewritten to 30. The record was read with a hold, so leaving it unchanged needs
    // the release.
    if (get_le32(d + DLF_LEN) >= end) {
      fm_release(arb);
      continue;
    }
    put_le32(d + DLF_LEN, end);
    if (!emrec_put(arb, d, kDlfSize, fm_rewrite)) checkstat(arb->arb_stat, "bad dlf rewrite", kModule, __LINE__);
  }
}

// The offset of a FILE record's named element (u16, 65535 none).
uint16_t named_off(ARB* elem_arb, const uint8_t* f, int at) {
  uint32_t no = get_le32(f + at);
  uint8_t e[kDelemSize];
  // An element number of 0 and an element that cannot be read give the same 65535, so a missing
  // element does not fail the file.
  if (no == 0 || !pc_elem_by_no(elem_arb, f + dfi::name, no, e)) return 0xFFFF;
  return get_le16(e + delem_off::offset);
}

// The CTOK record of a binary token field; a duplicate is ignored.
void put_ctok(PcBlk* pc, const char* ap, const uint8_t* e) {
  if (e[delem_off::type] != 5 || get_le16(e + delem_off::tok_len) == 0) return;
  uint8_t t[kCtokSize] = {};
  std::memcpy(t + CTOK_AP, ap, 3);
  std::memcpy(t + CTOK_NAME, e + delem_off::tok_name, delem_off::kNameLen);
  ARB* arb = pc->sub[PCS_CTOK];
  // The result is dropped because several elements can name the same token, and the record already
  // there serves them all.
  if (arb != nullptr) (void)emrec_put(arb, t, kCtokSize);
}

// The internal form of a constant text of the element, stored as a
// constant (16-bit reference); 0 when it does not convert.
int cnst_of(PcBlk* pc, const char* ap, const uint8_t* e, const uint8_t* text, uint16_t len, uint16_t* ref) {
  uint8_t cnv[kCnvSize];
  if (!cv_get_cnv(cnv, e, ap, pc->ver)) fatal(__LINE__, "pc_wrk() - bad delem");
  // The text is passed as a 32-bit reference because the conversion block has no room for a
  // pointer. The reference is released right after the conversion and cleared in the block, so
  // that nothing uses it again.
  uint32_t ext = cv_addr_put(const_cast<uint8_t*>(text));
  put_le32(cnv + cnv_off::ext_buf, ext);
  put_le16(cnv + cnv_off::ext_len, len);
  int shared = 0;
  int ok = cv_get_universal(cnv, 1, &shared, nullptr);
  cv_addr_release(ext);
  put_le32(cnv + cnv_off::ext_buf, 0);
  const uint8_t* value = cv_int_addr(cnv);
  // The value has to be stored before the next line releases the buffer it may lie in. `shared`
  // tells pc_put_cnst16 that the value may be in the common area, where a reference can replace a
  // new record. *ref is left untouched on failure.
  if (ok && value != nullptr) *ref = pc_put_cnst16(pc->em, value, get_le16(cnv + cnv_off::int_len), shared);
  cv_addr_release(get_le32(cnv + cnv_off::int_addr));
  return ok && value != nullptr ? 1 : 0;
}

}  // namespace

// ---------------------------------------------------------------- files

int pc_fi_ex(const uint8_t* cap, const char* name8, uint8_t* cfi, PcBlk* pc, bool defer) {
  char ap[3];
  std::memcpy(ap, cap + CAP_AP, 3);
  ARB* cfi_arb = pc->sub[PCS_CFI];
  bool old_defer = env_set("KIVO_OLD_DEFER_OPENS");
  // The application and the file name form the key; the rest starts at zero, so fields not set
  // below are 0 in a new record.
  std::memset(cfi, 0, kCfiSize);
  std::memcpy(cfi + CFI_AP, ap, 3);
  std::memcpy(cfi + CFI_NAME, name8, 8);
  constexpr int kOpt = CFI_FDB + int(fdbfmt::kOpt);
  if (emrec_read_key(cfi_arb, 0, cfi, kCfiSize, ARB_HOLD)) {
    uint32_t opt = get_le32(cfi + kOpt);
    // A file first met through one of its fields is marked deferred. A later direct use through
    // pc_fi clears the mark, and no later call sets it again on an existing record. The
    // environment switch turns off both the setting and the clearing.
    if (!defer && (opt & kCfiDeferred) == kCfiDeferred && !old_defer) {
      put_le32(cfi + kOpt, opt & ~kCfiDeferred);
      if (!emrec_put(cfi_arb, cfi, kCfiSize, fm_rewrite))
        checkstat(cfi_arb->arb_stat, "bad cfi rewrite", kModule, __LINE__);
    } else {
      fm_release(cfi_arb);
    }
    return 1;
  }
  // Not found is the normal way on to building the record; another status is an I/O error and must
  // not lead to a second record for the file.
  if (cfi_arb->arb_stat != FI_NOF) checkstat(cfi_arb->arb_stat, "bad cfi read", kModule, __LINE__);

  ARB* fi_arb = pc_dsgn(pc, cap, PCD_FILE);
  if (fi_arb == nullptr) return fail(pc, kPcMsgNoFileFile);
  uint8_t f[kDfiSize] = {};
  std::memcpy(f + dfi::name, name8, 8);
  if (!emrec_read_key(fi_arb, 0, f, kDfiSize)) return fail(pc, kPcMsgNoFile);
  ARB* el_arb = pc_dsgn(pc, cap, PCD_ELEMENT);
  if (el_arb == nullptr) return fail(pc, kPcMsgNoElemFile);

  // Keys: the 12-byte descriptors and the segments of all keys.
  uint8_t nkey = f[dfi::nkey];
  uint16_t kdb_id = 0;
  // A file without keys gets neither record and keeps KDB id 0.
  if (nkey != 0) {
    std::vector<uint8_t> kdb(size_t(nkey) * kEmKdbEntry, 0), sdb;
    // All keys of the file share one SDB record. Its number is needed in the descriptors before
    // the record is written, so it is worked out here; no other SDB record may be added until the
    // write below.
    uint16_t sdb_id = uint16_t(get_le16(pc->em + EM_SDB_CNT) + 1);
    for (int i = 0; i < nkey; ++i) {
      uint8_t e[kDelemSize];
      if (!pc_elem_by_no(el_arb, f + dfi::name, get_le32(f + dfi::key_elem + 4 * i), e))
        checkstat(el_arb->arb_stat, "bad read - delem file", kModule, __LINE__);
      uint8_t* k = kdb.data() + i * kEmKdbEntry;
      k[kdbfmt::kNo] = e[del::key_no];
      k[kdbfmt::kOrd] = e[del::key_ord];
      // The flag values use separate bits, so adding works like a bitwise or. A blank `dup`, key
      // number 0 and key position 2 give 17 + 4 + 2 = 23.
      uint8_t flg = e[del::dup] == '1' ? 1 : e[del::dup] == ' ' ? 17 : 0;
      if (e[del::key_no] == 0) flg = uint8_t(flg + 4);
      if (e[delem_off::key_pos] == 2) flg = uint8_t(flg + 2);
      k[kdbfmt::kFlg] = flg;
      k[kdbfmt::kNseg] = key_segs(pc, el_arb, e, sdb);
      put_le32(k + kdbfmt::kSdb, sdb_id);
    }
    // The descriptors already name the SDB record, so one zero entry is written when no key gave a
    // segment, which keeps that number valid.
    if (sdb.empty()) sdb.resize(kEmSdbEntry, 0);
    kdb_id = put_key_rec(pc, PCS_KDB, EM_KDB_CNT, kdb, "bad write - kdb file");
    (void)put_key_rec(pc, PCS_SDB, EM_SDB_CNT, sdb, "bad write - sdb file");
  }

  put_fdb(pc, ap, f, nkey, kdb_id, cfi);
  uint32_t opt = get_le32(cfi + kOpt);
  // Must follow put_fdb, which writes the option field as a whole and would lose the mark.
  if (defer && !old_defer) put_le32(cfi + kOpt, opt | kCfiDeferred);
  // The number is provisional: the header count is raised after the record has been written,
  // further down.
  uint16_t no = uint16_t(get_le16(pc->em + EM_FI_CNT) + 1);
  put_le16(cfi + CFI_NO, no);
  std::memcpy(cfi + CFI_STAMP, f + dfi::stamp, 8);
  uint32_t rec_area = get_le32(f + dfi::rec_area), hdl_area = get_le32(f + dfi::hdl_area);
  put_le32(cfi + CFI_REC_AREA, rec_area);
  put_le32(cfi + CFI_HDL_AREA, hdl_area);
  uint8_t c1 = code(f[dfi::ipc1]), c2 = code(f[dfi::ipc2]);
  // With codes 2 and 1 the index is 6 + 5 x 2 + 1 = 17.
  cfi[CFI_SHR_CAT] = ipc_cat_tbl[6 + 5 * c1 + c2];
  cfi[CFI_SHR_CODES] = f[dfi::rec_shr];
  cfi[CFI_SHR_CODES + 1] = f[dfi::rec_nshr2];
  cfi[CFI_SHR_CODES + 2] = f[dfi::rec_nshr1];
  put_le32(cfi + CFI_ONE, 1);
  put_le16(cfi + CFI_OFF_172, named_off(el_arb, f, dfi::elem172));
  put_le16(cfi + CFI_OFF_176, named_off(el_arb, f, dfi::elem176));
  cfi[CFI_SW_301] = f[dfi::sw301] == '1' ? 1 : 0;

  // The record and handle areas.
  if (rec_area % kAreaCodeDiv == 0 || hdl_area % kAreaCodeDiv == 0) fatal(__LINE__, "pc_fi() - zero ano found");
  put_le32(cfi + CFI_REC_DLN,
           area_dlf(pc, ap, rec_area, 0, get_le16(f + dfi::rlen), kKindField, kOwnerFile,
                    area_shr_tbl[1 + code(f[dfi::rec_shr])],
                    area_non_shr_tbl[6 + 5 * code(f[dfi::rec_nshr1]) + code(f[dfi::rec_nshr2])]));
  // These defaults hold for a file whose handle is not shared. For a shared one both codes are
  // raised to at least 2: codes 0 and 3 become 2 and 3, giving table indexes 3 and 6 + 10 + 3 =
  // 19.
  uint8_t hs = 0x10, hn = 0x12;
  if (f[dfi::shr_hdl] == '1') {
    uint8_t h1 = std::max<uint8_t>(c1, 2), h2 = std::max<uint8_t>(c2, 2);
    hs = area_shr_tbl[1 + h1];
    hn = area_non_shr_tbl[6 + 5 * h1 + h2];
  }
  put_le32(cfi + CFI_HDL_DLN, area_dlf(pc, ap, hdl_area, 0, kHandleAreaLen, kKindHandle, 0, hs, hn));

  if (!emrec_put(cfi_arb, cfi, kCfiSize)) checkstat(cfi_arb->arb_stat, "cfi write failed", kModule, __LINE__);
  put_le16(pc->em + EM_FI_CNT, no);
  // Read back so that the caller ends with the record as the sub-file holds it, as on the path
  // where it already existed.
  if (!emrec_read_key(cfi_arb, 1, cfi, kCfiSize)) checkstat(cfi_arb->arb_stat, "bad cfi read", kModule, __LINE__);
  return 1;
}

int pc_fi(const uint8_t* cap, const char* name8, uint8_t* cfi, PcBlk* pc) {
  // For direct use of a file: an existing deferred mark is cleared.
  return pc_fi_ex(cap, name8, cfi, pc, false);
}
int pc_fi_defer(const uint8_t* cap, const char* name8, uint8_t* cfi, PcBlk* pc) {
  // For a file reached through a field: a new record is marked deferred, an existing one keeps its
  // state.
  return pc_fi_ex(cap, name8, cfi, pc, true);
}

int pc_walk_elems(PcBlk* pc, const uint8_t* cap, const uint8_t* file8, const std::function<void(const uint8_t*)>& fn) {
  ARB* el_arb = pc_dsgn(pc, cap, PCD_ELEMENT);
  if (el_arb == nullptr) return fail(pc, kPcMsgNoElemFile);
  // fn sees each element in the walk's buffer, valid until the next step. A file without elements
  // still gives 1; 0 means the ELEMENT file could not be opened.
  PcFileWalk w(pc, el_arb, file8);
  while (w.next()) fn(w.rec);
  return 1;
}

int pc_primary_key_elem(PcBlk* pc, const uint8_t* cap, const uint8_t* file8, uint8_t* rec) {
  ARB* fi_arb = pc_dsgn(pc, cap, PCD_FILE);
  if (fi_arb == nullptr) return fail(pc, kPcMsgNoFileFile);
  uint8_t f[kDfiSize] = {};
  std::memcpy(f + dfi::name, file8, 8);
  if (!emrec_read_key(fi_arb, 0, f, kDfiSize)) return fail(pc, kPcMsgNoFile);
  // A file without keys returns 0 with no message stored, unlike the other ways to fail here, so
  // the return value alone does not mean that EM_ERRNO was set.
  if (f[dfi::nkey] == 0) return 0;
  ARB* el_arb = pc_dsgn(pc, cap, PCD_ELEMENT);
  if (el_arb == nullptr) return fail(pc, kPcMsgNoElemFile);
  return pc_elem_by_no(el_arb, f + dfi::name, get_le32(f + dfi::key_elem), rec) ? 1 : fail(pc, kPcMsgNoElem);
}

// ---------------------------------------------------------------- fields

int pc_wrk(const char* ap, const uint8_t* e, PcBlk* pc, uint8_t* cfld) {
  // One record serves all uses of a work field in the compile. It is keyed by application and
  // field name, so the constants below are made on first use only.
  uint8_t rec[kCfldSize] = {};
  std::memcpy(rec + CFLD_AP, ap, 3);
  std::memcpy(rec + CFLD_NAME, e + delem_off::name, delem_off::kNameLen);
  ARB* arb = pc->sub[PCS_CFLD];
  if (emrec_read_key(arb, 0, rec, kCfldSize)) {
    if (cfld != nullptr) std::memcpy(cfld, rec, kCfldSize);
    return 1;
  }
  if (arb->arb_stat != FI_NOF) checkstat(arb->arb_stat, "bad cfld read", kModule, __LINE__);
  // Cleared again after the failed read, so that the new record is built from known content.
  std::memset(rec, 0, kCfldSize);
  std::memcpy(rec + CFLD_AP, ap, 3);
  std::memcpy(rec + CFLD_NAME, e + delem_off::name, delem_off::kNameLen);
  put_le16(rec + CFLD_OCC, get_le16(e + delem_off::occurs));
  std::memcpy(rec + CFLD_STAMP, e + del::stamp, 8);
  std::memcpy(rec + CFLD_AREA, e + delem_off::area, 4);
  put_le16(rec + CFLD_OFF, get_le16(e + delem_off::offset));
  uint16_t empty = 0, init = 0;
  static const uint8_t kBlank[1] = {' '};
  bool num = IS_ELEM_NUM(e[delem_off::type]) != 0;
  // The empty value comes from the element's null text for numeric types and from a single blank
  // for the others. It is converted even if an initial value follows, since both references are
  // stored.
  if (!cnst_of(pc, ap, e, num ? e + delem_off::null_val : kBlank, num ? uint16_t(delem_off::kNullLen) : 1, &empty))
    return fail(pc, kPcMsgBadEmpty);
  // Without an initial text the field starts out empty and shares the same constant, which saves a
  // second record.
  init = empty;
  if (!is_blank(e + delem_off::init_val, delem_off::kTextLen) &&
      !cnst_of(pc, ap, e, e + delem_off::init_val, delem_off::kTextLen, &init))
    return fail(pc, kPcMsgBadNull);
  put_le16(rec + CFLD_INIT, init);
  put_le16(rec + CFLD_NULL, empty);
  if (!emrec_put(arb, rec, kCfldSize)) checkstat(arb->arb_stat, "ref-fld write failed", kModule, __LINE__);
  if (!emrec_read_key(arb, 0, rec, kCfldSize)) checkstat(arb->arb_stat, "ref-fld write failed", kModule, __LINE__);
  if (cfld != nullptr) std::memcpy(cfld, rec, kCfldSize);
  return 1;
}

int pc_fld(const char* ap, const char* name22, uint32_t occ, uint8_t* celem, PcBlk* pc) {
  if (ap == nullptr) fatal(__LINE__, "Null application id");
  if (name22 == nullptr) fatal(__LINE__, "Null field name");
  if (celem == nullptr) fatal(__LINE__, "Null celem pointer");
  // The name and application are set before anything can fail, so after a return of 0 the record
  // still tells which field was asked for.
  std::memset(celem, 0, kCelemSize);
  std::memcpy(celem + delem_off::name, name22, delem_off::kNameLen);
  std::memcpy(celem + CELEM_AP, ap, 3);
  uint8_t* cap = pc_ap(ap, pc);
  if (cap == nullptr) return 0;
  ARB* el_arb = pc_dsgn(pc, cap, PCD_ELEMENT);
  if (el_arb == nullptr) return fail(pc, kPcMsgNoElemFile);
  uint8_t e[kDelemSize] = {};
  std::memcpy(e + delem_off::name, name22, delem_off::kNameLen);
  if (!emrec_read_key(el_arb, kDelemKeyName, e, kDelemSize)) return fail(pc, kPcMsgNoElem);
  // Occurrence 0 is taken as the first. The limit is at least 1, because a field that is not
  // repeated may have an occurrence count of 0.
  if (occ == 0) occ = 1;
  uint16_t occurs = get_le16(e + delem_off::occurs);
  if (occ > std::max<uint16_t>(occurs, 1)) return fail(pc, kPcMsgBadOcc);

  bool work = e[del::work] == '1';
  uint8_t cfi[kCfiSize];
  uint8_t cfld[kCfldSize];
  // Exactly one of the two buffers is filled, cfld for a work field and cfi for a file field, and
  // the code below reads them under the same `work` test.
  if (work ? !pc_wrk(ap, e, pc, cfld) : !pc_fi_defer(cap, reinterpret_cast<const char*>(e + delem_off::file), cfi, pc))
    return 0;

  uint32_t area = get_le32(e + delem_off::area);
  if (area % kAreaCodeDiv == 0) fatal(__LINE__, "pc_get_ira() - zero ano found");
  uint8_t owner = work ? kOwnerWork : kOwnerFile;
  uint8_t shr = area_shr_tbl[1 + code(e[del::shr])];
  uint8_t nshr = area_non_shr_tbl[6 + 5 * code(e[del::nshr1]) + code(e[del::nshr2])];
  uint32_t off = get_le16(e + delem_off::offset), len = get_le16(e + delem_off::length);
  // Sized by the end of the last occurrence, whichever one is asked for: offset 10, length 4 and 3
  // occurrences give 22. Doing this before the field's own entry keeps that entry inside the area,
  // and pc_get_ira needs the whole-area entry later.
  if (work) work_area_dlf(pc, ap, area, off + len * std::max<uint16_t>(occurs, 1), owner, shr, nshr);
  // Offset 10, length 4 and occurrence 3 give 10 + 2 x 4 = 18. The element's own offset stays that
  // of the first occurrence, which pc_sum_ref counts from.
  uint32_t occ_off = off + (occ - 1) * len;
  std::memcpy(celem, e, kDelemSize);
  put_le32(celem + CELEM_DLN, area_dlf(pc, ap, area, occ_off, len, kKindField, owner, shr, nshr));
  if (work) {
    celem[CELEM_KIND] = kOwnerWork;
    // The same bytes have two forms, told apart by CELEM_KIND: a 32-bit constant reference of the
    // empty value for a work field, or a 16-bit file number followed by a 16-bit offset for a file
    // field.
    put_le32(celem + CELEM_NULL, get_le16(cfld + CFLD_NULL));
  } else {
    celem[CELEM_KIND] = kOwnerFile;
    put_le16(celem + CELEM_NULL, get_le16(cfi + CFI_NO));
    put_le16(celem + CELEM_NULL + 2, uint16_t(occ_off));
  }
  put_ctok(pc, ap, e);
  uint8_t t = e[delem_off::type];
  // Date and numeric fields are also recorded in the module when it has that sub-file. A copy is
  // written, so the caller's record stays out of the write, and the result is dropped because a
  // field may be resolved many times.
  if ((IS_ELEM_DATE(t) || IS_ELEM_NUM(t)) && pc->sub[PCS_CELEM] != nullptr) {
    uint8_t rec[kCelemSize];
    std::memcpy(rec, celem, kCelemSize);
    (void)emrec_put(pc->sub[PCS_CELEM], rec, kCelemSize);
  }
  return 1;
}

// ---------------------------------------------------------------- data-layout references

uint32_t pc_get_ira(PcBlk* pc, const char* ap, uint32_t area, uint8_t kind, uint32_t offset) {
  if (area % kAreaCodeDiv == 0) fatal(__LINE__, "pc_get_ira() - zero ano found");
  uint8_t d[kDlfSize] = {};
  d[DLF_TYPE] = uint8_t(area / kAreaCodeDiv);
  std::memcpy(d + DLF_AP, ap, 3);
  put_le32(d + DLF_ANO, area % kAreaCodeDiv);
  put_le32(d + DLF_OFF, offset);
  d[DLF_KIND] = kind;
  // An existing entry answers at once; the checks by kind below apply to new entries.
  if (emrec_read_key(pc->sub[PCS_DLF], 0, d, kDlfSize)) return get_le32(d + DLF_NO);
  switch (kind) {
    case 0: case 2: case 3: case 4: {
      uint8_t base[kDlfSize];
      std::memcpy(base, d, kDlfSize);
      put_le32(base + DLF_OFF, 0);
      base[DLF_KIND] = kKindField;
      // A new field or copy entry takes its length and owner from the whole-area entry, so one
      // must exist already: pc_fld makes it for work areas, pc_fi_ex for file records.
      if (!emrec_read_key(pc->sub[PCS_DLF], 0, base, kDlfSize)) fatal(__LINE__, "must call pc_fld() first");
      uint32_t len = get_le32(base + DLF_LEN);
      // Share bits belong to the area itself; its copies are entered without them.
      uint8_t shr = kind == kKindField ? base[DLF_SHR] : 0, nshr = kind == kKindField ? base[DLF_NSHR] : 0;
      (void)area_dlf(pc, ap, area, 0, len, kind, base[DLF_OWNER], shr, nshr);
      return area_dlf(pc, ap, area, offset, len, kind, base[DLF_OWNER], shr, nshr);
    }
    case kKindHandle:
      // A handle area is entered by pc_fi_ex together with its file, so a missing one cannot be
      // made up here.
      fatal(__LINE__, "must call or pc_fi() first");
    case kKindPosition:
      return area_dlf(pc, ap, area, offset, kPositionLen, kind, 0, 0, 0);
    case kKindLoop:
      return area_dlf(pc, ap, area, offset, kLoopLen, kind, 0, 0, 0);
    default:
      fatal(__LINE__, "bad dlf type");
  }
}

// ---------------------------------------------------------------- totals

uint16_t pc_sum_ref(const char* ap, const uint8_t* celem, uint16_t occ, int kind, PcBlk* pc) {
  ARB* arb = pc->sub[PCS_SUM];
  if (arb == nullptr) fatal(__LINE__, "bad sum read");
  if (occ == 0) occ = 1;
  // Totals are keyed by the data-layout number of the resolved field plus the occurrence, so the
  // field must have gone through pc_fld first.
  uint32_t dln = get_le32(celem + CELEM_DLN);
  uint8_t rec[kSumSize] = {};
  put_le32(rec + SUM_DLN, dln);
  put_le16(rec + SUM_OCC, occ);
  if (emrec_read_key(arb, 0, rec, kSumSize, ARB_HOLD)) {
    // The flag is only ever raised: a use of kind 2 sets it on this occurrence's record, and later
    // uses of other kinds leave it. The other path has to release the held record.
    if (kind == 2 && rec[SUM_ACC] == 0) {
      rec[SUM_ACC] = 1;
      if (!emrec_put(arb, rec, kSumSize, fm_rewrite)) checkstat(arb->arb_stat, "Bad sum rewrite ", kModule, __LINE__);
    } else {
      fm_release(arb);
    }
    return get_le16(rec + SUM_NO);
  }
  if (arb->arb_stat != FI_NOF) checkstat(arb->arb_stat, "bad sum read", kModule, __LINE__);
  uint16_t n = std::max<uint16_t>(get_le16(celem + delem_off::occurs), 1);
  uint16_t off = get_le16(celem + delem_off::offset), len = get_le16(celem + delem_off::length);
  uint16_t want = 0;
  // Records for all occurrences are made at once, with consecutive numbers. If the count stands at
  // 5 and the field occurs 3 times, they get 6, 7 and 8, and a request for occurrence 2 returns 7.
  // An occurrence beyond the last returns 0.
  for (uint16_t i = 1; i <= n; ++i) {
    uint8_t s[kSumSize] = {};
    uint16_t no = uint16_t(get_le16(pc->em + EM_SUM_CNT) + 1);
    put_le16(pc->em + EM_SUM_CNT, no);
    put_le16(s + SUM_NO, no);
    put_le32(s + SUM_DLN, dln);
    put_le16(s + SUM_OCC, i);
    s[SUM_ACC] = kind == 2 ? 1 : 0;
    std::memcpy(s + SUM_AP, ap, 3);
    std::memcpy(s + SUM_AREA, celem + delem_off::area, 4);
    // Counted from the first occurrence: offset 10 and length 4 give 10, 14 and 18.
    put_le32(s + SUM_OFF, off + uint32_t(i - 1) * len);
    if (!emrec_put(arb, s, kSumSize)) checkstat(arb->arb_stat, "bad sum write", kModule, __LINE__);
    if (i == occ) want = no;
  }
  return want;
}

uint16_t pc_sum_ref_of(ScBlk* sc, const uint8_t* celem, uint16_t occ, int acc_kind) {
  // The application comes from the resolved field itself, so the caller needs just a block that
  // has a compile attached.
  if (sc->pc == nullptr) fatal(__LINE__, "bad sum read");
  return pc_sum_ref(reinterpret_cast<const char*>(celem + CELEM_AP), celem, occ, acc_kind, sc->pc);
}

// ---------------------------------------------------------------- key tables

void pc_scan(const uint8_t* cap, PcBlk* pc, const uint8_t* cfi, int mode) {
  ARB* scan = pc->sub[PCS_SCAN];
  uint16_t cfi_no = get_le16(cfi + CFI_NO);
  uint8_t probe[kScanSize] = {};
  put_le16(probe + SCAN_CFI, cfi_no);
  probe[SCAN_KEY] = 0;
  // A stored entry for key 0 marks the file as scanned, and the call ends here. The header's
  // labels are filled further down, so mode 1 has no effect on a file that was scanned before.
  if (emrec_read_key(scan, 1, probe, kScanSize)) return;
  ARB* el_arb = pc_dsgn(pc, cap, PCD_ELEMENT);
  if (el_arb == nullptr) fatal(__LINE__, "bad elem constaint ");
  char ap[3];
  std::memcpy(ap, cap + CAP_AP, 3);
  uint8_t* em = pc->em;
  // Blanks everything from the labels up to the switches, so key numbers that the file does not
  // use show as blank.
  if (mode == 1) std::memset(em + EM_KEY_LABELS, ' ', size_t(EM_KEY_SW - EM_KEY_LABELS));
  PcFileWalk w(pc, el_arb, cfi + CFI_NAME);
  while (w.next()) {
    const uint8_t* e = w.rec;
    bool key = e[delem_off::key_pos] != kNotKey;
    // Elements that are not keys are recorded too when their b94 byte is set; kNotKey in SCAN_KEY
    // tells them from real keys.
    if (key || e[del::b94] != 0) {
      uint8_t s[kScanSize] = {};
      put_le16(s + SCAN_CFI, cfi_no);
      s[SCAN_EL94] = e[del::b94];
      std::memcpy(s + SCAN_EL64, e + del::number, 4);
      s[SCAN_KEY] = key ? e[del::key_no] : kNotKey;
      if (!emrec_put(scan, s, kScanSize)) checkstat(scan->arb_stat, "Bad scan write ", kModule, __LINE__);
      uint8_t kn = e[del::key_no];
      // The header tables have kEmKeyTables places, so higher keys get a scan record but no label.
      // Key 2 lands at label offset 60 and name offset 44.
      if (mode == 1 && key && kn < kEmKeyTables) {
        std::memcpy(em + EM_KEY_LABELS + 30 * kn, e + delem_off::label, delem_off::kLabelLen);
        std::memcpy(em + EM_KEY_ELEMS + 22 * kn, e + delem_off::name, delem_off::kNameLen);
        em[EM_KEY_SW + kn] = e[del::sw92] == '1' ? 1 : 0;
      }
    }
    // Done for each element of the file, key or not, so its tokens are known even if no field is
    // resolved by name.
    put_ctok(pc, ap, e);
  }
}

// ---------------------------------------------------------------- group and fragment maps

namespace {

// The pieces of a resolved field: itself, or the plain members of its
// group with their occurrences.
std::vector<Piece> pieces_of(PcBlk* pc, const uint8_t* celem, const char* open_text, const char* text) {
  std::vector<Piece> out;
  if (celem[delem_off::kind] != kClassGroup) {
    // A field that is no group stays one piece, placed at its element's own offset.
    out.push_back(Piece{get_le16(celem + delem_off::offset), get_le16(celem + delem_off::length),
                        get_le16(celem + delem_off::field_no), nullptr});
    return out;
  }
  char ap[3];
  std::memcpy(ap, celem + CELEM_AP, 3);
  uint8_t* cap = pc_ap(ap, pc);
  ARB* el_arb = cap != nullptr ? pc_dsgn(pc, cap, PCD_ELEMENT) : nullptr;
  if (el_arb == nullptr) fatal(__LINE__, open_text);
  // The element pointer is dropped because it points into the walk's buffer, which is gone when
  // the list is returned.
  group_pieces(pc, el_arb, celem, text, [&](const Piece& p) { out.push_back(Piece{p.off, p.len, p.fld, nullptr}); });
  return out;
}

}  // namespace

uint32_t pc_get_grp_map(PcBlk* pc, const uint8_t* celem, uint8_t* pairs) {
  // Without a field the list is just its terminator, and the size returned is 0, not 4.
  if (celem == nullptr) {
    if (pairs != nullptr) std::memset(pairs, 0, 4);
    return 0;
  }
  std::vector<Piece> ps = pieces_of(pc, celem, "can't open element file", "can't find source delem");
  // With a null `pairs` only the size is worked out, so a caller can ask first, allocate, and call
  // again. Two pieces need 2 x 4 + 4 = 12 bytes, the last 4 being the zero pair that ends the
  // list.
  if (pairs != nullptr) {
    uint8_t* p = pairs;
    for (const Piece& x : ps) {
      put_le16(p, uint16_t(x.off));
      put_le16(p + 2, uint16_t(x.len));
      p += 4;
    }
    std::memset(p, 0, 4);
  }
  return uint32_t(4 * ps.size() + 4);
}

int pc_bld_map(PcBlk* pc, const uint8_t* src, const uint8_t* dst, ARB* map, uint32_t* count) {
  if (pc == nullptr || src == nullptr || dst == nullptr || map == nullptr) fatal(__LINE__, "NULL mcc_blk address");
  std::vector<Piece> s = pieces_of(pc, src, "can't open element file", "can't find source delem");
  std::vector<Piece> d = pieces_of(pc, dst, "can't open element file", "can't find dst delem");
  // A side of the walk: its pieces, the current one, what remains of it
  // and where that starts.
  struct Side {
    // A reference, not a copy, so the piece lists must outlive the walk.
    const std::vector<Piece>& p;
    size_t i = 0;
    uint32_t rem = 0, off = 0;
    explicit Side(const std::vector<Piece>& pieces) : p(pieces) { load(); }
    bool done() const { return i >= p.size(); }
    void load() {
      // Past the last piece the old values stay in place, so done() has to be asked before rem and
      // off are used.
      if (!done()) rem = p[i].len, off = p[i].off;
    }
    void take(uint32_t len) {
      if (done()) return;
      rem -= len;
      off += len;
      // Moves on when the piece is used up; a piece that is only partly used keeps its raised
      // offset for the next fragment.
      if (rem == 0) ++i, load();
    }
  };
  Side a(s), b(d);
  *count = 0;
  while (!a.done() || !b.done()) {
    // Each fragment ends where the nearer piece boundary lies. Source pieces of 6 and 4 against
    // destination pieces of 4 and 6 give fragments of 4, 2 and 4. When one side has run out, the
    // rest of the other goes out piece by piece.
    uint32_t len = a.done() ? b.rem : b.done() ? a.rem : std::min(a.rem, b.rem);
    // A fragment of length 0 would move neither side on, and the loop would not end.
    if (len == 0) fatal(__LINE__, "oops, fragment length zero");
    uint8_t r[kMapRecSize] = {};
    // An offset of all ones with field number 0 marks the side that has run out. A source of 4
    // against a destination of 6 gives a normal fragment of 4, then one of 2 without a source.
    put_le32(r + 0, a.done() ? 0xFFFFFFFFu : a.off);
    put_le32(r + 4, b.done() ? 0xFFFFFFFFu : b.off);
    put_le16(r + 8, a.done() ? 0 : a.p[a.i].fld);
    put_le16(r + 10, b.done() ? 0 : b.p[b.i].fld);
    put_le16(r + 12, uint16_t(len));
    if (!emrec_put(map, r, kMapRecSize)) checkstat(map->arb_stat, "map write failed", kModule, __LINE__);
    ++*count;
    a.take(len);
    b.take(len);
  }
  return 1;
}

int pc_bld_map_of(ScBlk* sc, const uint8_t* src_celem, const uint8_t* dst_celem, ARB* map) {
  // For callers that do not need the number of fragments; the count is dropped.
  uint32_t n = 0;
  return pc_bld_map(sc->pc, src_celem, dst_celem, map, &n);
}

// ---------------------------------------------------------------- keys of a file

int pc_get_key_name(PcBlk* pc, char* name22, const char* ap, const char* file8, int key_no) {
  std::memset(name22, ' ', delem_off::kNameLen);
  uint8_t* cap = pc_ap(ap, pc);
  if (cap == nullptr) return 0;
  ARB* fi_arb = pc_dsgn(pc, cap, PCD_FILE);
  if (fi_arb == nullptr) return fail(pc, kPcMsgNoFileFile);
  uint8_t f[kDfiSize] = {};
  std::memcpy(f + dfi::name, file8, 8);
  if (!emrec_read_key(fi_arb, 0, f, kDfiSize)) return fail(pc, kPcMsgNoFile);
  // A file without keys counts as success with a blank name. A file that has keys, but none with
  // this number, returns 0 at the end without storing a message.
  if (f[dfi::nkey] == 0) return 1;
  ARB* el_arb = pc_dsgn(pc, cap, PCD_ELEMENT);
  if (el_arb == nullptr) return fail(pc, kPcMsgNoElemFile);
  for (int i = 0; i < f[dfi::nkey]; ++i) {
    uint8_t e[kDelemSize];
    if (!pc_elem_by_no(el_arb, f + dfi::name, get_le32(f + dfi::key_elem + 4 * i), e)) return 0;
    // The wanted number is compared with the one stored in the element, because a key's place in
    // the FILE record need not equal its number.
    if (e[del::key_no] != key_no) continue;
    std::memcpy(name22, e + delem_off::name, delem_off::kNameLen);
    return 1;
  }
  return 0;
}

int pc_key_info(uint8_t* table, PcBlk* pc, const char* ap, const char* name22) {
  // All entries are first marked as no key with a blank name, so a caller can read the whole table
  // even after a return of 0 or for a file with fewer keys.
  std::memset(table, 0, size_t(kKeyInfoKeys) * kKeyInfoSize);
  for (int i = 0; i < kKeyInfoKeys; ++i) {
    table[i * kKeyInfoSize + KINFO_KEY] = kNotKey;
    std::memset(table + i * kKeyInfoSize + KINFO_NAME, ' ', delem_off::kNameLen);
  }
  uint8_t celem[kCelemSize];
  // Resolving the field is more than a look-up: it can add file, data-layout and token records to
  // the module. Work fields are turned away, having no keys.
  if (!pc_fld(ap, name22, 1, celem, pc) || celem[CELEM_KIND] != kOwnerFile) return 0;
  uint8_t* cap = pc_ap(ap, pc);
  ARB* fi_arb = cap != nullptr ? pc_dsgn(pc, cap, PCD_FILE) : nullptr;
  ARB* el_arb = cap != nullptr ? pc_dsgn(pc, cap, PCD_ELEMENT) : nullptr;
  if (fi_arb == nullptr || el_arb == nullptr) return 0;
  uint8_t f[kDfiSize] = {};
  std::memcpy(f + dfi::name, celem + delem_off::file, 8);
  if (!emrec_read_key(fi_arb, 0, f, kDfiSize)) return 0;
  uint16_t fno = get_le16(celem + delem_off::field_no), flen = get_le16(celem + delem_off::length);
  // Both limits are needed: the first is the file's number of keys, the second the size of the
  // caller's table.
  for (int i = 0; i < f[dfi::nkey] && i < kKeyInfoKeys; ++i) {
    uint8_t e[kDelemSize];
    if (!pc_elem_by_no(el_arb, f + dfi::name, get_le32(f + dfi::key_elem + 4 * i), e))
      checkstat(el_arb->arb_stat, "bad read - delem file", kModule, __LINE__);
    std::vector<uint8_t> sdb;
    uint8_t n = key_segs(pc, el_arb, e, sdb);
    uint8_t* t = table + i * kKeyInfoSize;
    t[KINFO_KEY] = e[del::key_no];
    // Compares the field with the whole key element, whether or not the field turns out to be one
    // of its segments below.
    t[KINFO_LEN] = get_le16(e + delem_off::length) == flen ? 1 : 0;
    put_le16(t + KINFO_NSEG, n);
    std::memcpy(t + KINFO_NAME, e + delem_off::name, delem_off::kNameLen);
    // Adds up the lengths of the segments passed, which gives the field's place within the key
    // value, not within the record. With segments of 4, 2 and 8 a field in the third gets 6. If
    // none matches, KINFO_SEG stays 0.
    uint32_t off = 0;
    for (uint8_t s = 0; s < n; ++s) {
      const uint8_t* g = sdb.data() + size_t(s) * kEmSdbEntry;
      if (get_le16(g + sdbfmt::kFld) == fno) {
        t[KINFO_SEG] = 1;
        put_le16(t + KINFO_OFF, uint16_t(off));
        break;
      }
      off += get_le16(g + sdbfmt::kLen);
    }
  }
  return 1;
}

// ---------------------------------------------------------------- design look-ups

namespace {

using InitDsgn = void (*)(FDB*, KDB*, SDB*, const char*, const char*);

// A design file of an application opened read-only at the current scope
// level, or null.
ARB* open_dsgn(InitDsgn init, const char* ap, const char* ver) {
  // The ids arrive as fixed characters without an end mark; the longer zeroed buffers turn them
  // into C strings for the init routine.
  char a[4] = {}, v[3] = {};
  std::memcpy(a, ap, 3);
  std::memcpy(v, ver, 2);
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  init(&f, k, s, a, v);
  // The files of these two applications are opened as memory files, so the kind set by the init
  // routine is replaced before the open.
  if (std::memcmp(a, "0DN", 3) == 0 || std::memcmp(a, "0DO", 3) == 0) f.fdb_kind = FI_KIND_MEM;
  return FM_OPEN(&f, com->com_scope_lvl, FI_OPT_NO_SYSDIR, 1, 15) ? f.fdb_arb : nullptr;
}

void close_dsgn(ARB* arb, int line, const char* text) {
  // The caller's line is passed through, so the fault points to the place that asked for the
  // close.
  if (!FM_CLOSE(arb, 0)) fatal(line, text);
}

}  // namespace

uint8_t* pc_get_dproc(const char* ap, const char* ver, uint8_t type, const uint8_t* name30, uint32_t* status) {
  // The result points into this static buffer. The next call overwrites it, so a caller that needs
  // two processes at once must copy the first.
  static uint8_t rec[kDprocSize];
  std::memset(rec, 0, sizeof rec);
  rec[0] = type;
  std::memcpy(rec + 1, name30, 30);
  return pi_read_design(INIT_DPROC_FDB, ap, ver, rec, kDprocSize, "can't close process file", status) == 1 ? rec
                                                                                                         : nullptr;
}

uint8_t* pc_get_dfi(const char* ap, const char* ver, const char* name8, uint32_t* status) {
  // As in pc_get_dproc, the next call overwrites the buffer. pc_get_next_elem also calls this
  // function, so a pointer kept across a walk's start may show another file.
  static uint8_t rec[kDfiSize];
  std::memset(rec, 0, sizeof rec);
  std::memcpy(rec + dfi::name, name8, 8);
  return pi_read_design(INIT_DFI_FDB, ap, ver, rec, kDfiSize, "can't close FILE file", status) == 1 ? rec : nullptr;
}

int32_t lookup_token_value(const char* ap, const char* ver, const uint8_t* token22, const uint8_t* text30) {
  // Blank text is turned away before the file is opened. The same -1 stands for a file that cannot
  // be opened and a token that is not found, so a token whose stored value is -1 looks like a
  // failure.
  if (is_blank(text30, kTokTextLen)) return -1;
  ARB* arb = open_dsgn(INIT_DTOKEN_FDB, ap, ver);
  if (arb == nullptr) return -1;
  uint8_t rec[kDtokenSize] = {};
  std::memcpy(rec + dtok_off::name, token22, delem_off::kNameLen);
  rec[dtok_off::name + delem_off::kNameLen] = ' ';
  std::memcpy(rec + dtok_off::text, text30, kTokTextLen);
  int32_t value = emrec_read_key(arb, 1, rec, kDtokenSize) ? int32_t(get_le32(rec + dtok_off::value)) : -1;
  close_dsgn(arb, __LINE__, "can't close token");
  return value;
}

// ---------------------------------------------------------------- element walker

namespace {

// The classes that the walker delivers; group records and other classes are stepped over.
bool plain_class(uint8_t c) { return c == kClassPlain || (c >= 6 && c <= 9); }

void walk_close(PcElemWalk* w) {
  // The walk goes first because its stream is attached to the file closed next. Calling this on a
  // walker that is already closed does nothing.
  w->walk.reset();
  if (w->arb != nullptr) close_dsgn(w->arb, __LINE__, "ELEMENT Close Failed");
  w->arb = nullptr;
}

}  // namespace

int pc_get_next_elem(int mode, PcElemWalk* w) {
  if (mode == 0 || mode == 1) {
    // Ends a walk still in progress, so a walker can be started again without being run to its
    // end.
    walk_close(w);
    w->occ = 1;
    w->whole_file = 0;
    w->single = 0;
    w->at_last = 0;
    std::memset(w->last, ' ', sizeof w->last);
    ARB* arb = open_dsgn(INIT_DELEM_FDB, w->ap, w->ver);
    if (arb == nullptr) return 0;
    w->arb = arb;
    std::memset(w->rec, 0, kDelemSize);
    std::memcpy(w->rec + delem_off::name, w->name, delem_off::kNameLen);
    uint8_t file8[8];
    if (emrec_read_key(arb, kDelemKeyName, w->rec, kDelemSize)) {
      uint8_t c = w->rec[delem_off::kind];
      // An end-of-group record or an element of class 4 or 5 cannot be walked and is treated as
      // not found.
      if (c == kClassGroupEnd || c == 4 || c == 5) {
        walk_close(w);
        return 0;
      }
      // A group remembers the name of its last member, where the walk will stop.
      if (c == kClassGroup) std::memcpy(w->last, w->rec + delem_off::tok_name, delem_off::kNameLen);
      else w->single = 1;
      std::memcpy(file8, w->rec + delem_off::file, 8);
    } else {
      uint32_t st = 0;
      // A name that is no element may still be a file's. File names have 8 characters, so the rest
      // must be blank before the FILE record is looked up.
      if (!is_blank(reinterpret_cast<const uint8_t*>(w->name) + 8, delem_off::kNameLen - 8) ||
          pc_get_dfi(w->ap, w->ver, w->name, &st) == nullptr) {
        walk_close(w);
        return 0;
      }
      w->whole_file = 1;
      std::memcpy(file8, w->name, 8);
      std::memset(w->rec, 0, kDelemSize);
    }
    // Mode 0 only checks the name. The record and the flags stay filled in, but the file is
    // closed, so a later step returns 0.
    if (mode == 0) {
      walk_close(w);
      return 1;
    }
    if (!w->single) {
      w->walk = std::make_unique<PcFileWalk>(com->com_scope_lvl, arb, file8, "bad elem constaint ");
      // A group's members follow it.
      if (!w->whole_file) {
        uint8_t g[kDelemSize];
        std::memcpy(g, w->rec, kDelemSize);
        bool found = false;
        // Moves the walk onto the group's own record, so that the next step delivers its first
        // member.
        while (!found && w->walk->next())
          found = std::memcmp(w->walk->rec + delem_off::name, g + delem_off::name, delem_off::kNameLen) == 0;
        if (!found) {
          walk_close(w);
          return 0;
        }
      }
    }
    return 1;
  }
  if (w->arb == nullptr) return 0;
  // With occ_sw set the same record is delivered once per occurrence with a rising occ. This comes
  // before the end test below, so a repeated last member, or a single field, still gives all its
  // occurrences.
  if (w->occ_sw && plain_class(w->rec[delem_off::kind]) && w->occ < get_le16(w->rec + delem_off::occurs)) {
    ++w->occ;
    return 1;
  }
  // at_last was set when the group's last member was delivered, so the walk ends without reading
  // beyond the group.
  if (w->single || w->at_last || w->walk == nullptr) {
    walk_close(w);
    return 0;
  }
  while (w->walk->next()) {
    // Copied out because the walk's buffer goes away when the walk is closed, while w->rec stays
    // with the caller.
    std::memcpy(w->rec, w->walk->rec, kDelemSize);
    bool last = !w->whole_file && std::memcmp(w->rec + delem_off::name, w->last, delem_off::kNameLen) == 0;
    if (plain_class(w->rec[delem_off::kind])) {
      w->occ = 1;
      w->at_last = last ? 1 : 0;
      return 1;
    }
    // The last member can be of a class that is not delivered, and the walk must still stop there
    // instead of running on into the elements after the group.
    if (last) break;
  }
  walk_close(w);
  return 0;
}
