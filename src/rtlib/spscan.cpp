// The SP_ scan services (spscan.h): lists of files, paths and fields, the
// start values, the population of 132-character lines, the hand-back and
// the information record.
#include "rtlib/internal/spscan.h"

#include <algorithm>
#include <map>
#include <cstring>
#include <string>
#include <vector>

#include "dictionary/ddcompile.h"
#include "editors/scanreq.h"
#include "dictionary/records.h"
#include "dictionary/dictionary.h"
#include "filemgr/layouts.h"
#include "filemgr/fdbwire.h"
#include "filemgr/filemgr.h"
#include "formats/formats.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "foundation/memory.h"
#include "interp/interp.h"
#include "frames/frames.h"
#include "procrt/procrt.h"
#include "rtlib/internal/rtpass.h"
#include "rtlib/internal/rtscan.h"
#include "rtlib/internal/rtscan_int.h"
#include "rtlib/internal/spscan_state.h"

using namespace spscan_state;

namespace spscan_state {

// Serves a pick list of records to a calling program, from choosing the file to handing the picked
// record back. The caller's block carries the state between calls: it holds small handles, while
// the open files and streams behind them sit in one process-wide table. SP_SET_SCAN_FI attaches a
// stream to the chosen file, SP_SET_SCAN_FLDS lays out the columns in a control file,
// SP_SCAN_START positions the stream, and SP_POPULATE_SCAN appends display lines. Each line's tag
// leads through the tag file to a record id, which SP_SCAN_CLEANUP uses to read the picked record
// again. Handles are filed with a scope level, so sp_scan_clr_scope can drop those of ended
// levels.
constexpr const char* kSpModule = "SP";

// Built on first use and shared by all blocks; entries are told apart by handle alone, so a block
// can be copied or cleared without touching the pointers behind it.
Tables& tables() {
  static Tables t;
  return t;
}

// A handle resolves only at the offset it was stored under. The value kept at SPB_FILE, if copied
// to SPB_STRM, gives null there, as does a zero or stale word, so callers test for null rather
// than trust the block's bytes.
ARB* arb_at(const uint8_t* blk, int off) {
  const uint32_t h = get_le32(blk + off);
  auto it = tables().word.find(h);
  return it != tables().word.end() && it->second == off ? tables().arbs.find(h) : nullptr;
}
const uint8_t* cfi_at(const uint8_t* blk) { return tables().cfis.find(get_le32(blk + SPB_CFI)); }
// Drops the handle and what is filed under it, but closes nothing: close or detach the ARB first,
// because it can't be found through the block afterwards. A word that doesn't resolve at this
// offset leaves the tables alone and is still set to zero.
void forget(uint8_t* blk, int off) {
  if (arb_at(blk, off) != nullptr) {
    const uint32_t h = get_le32(blk + off);
    tables().arbs.release(h);
    tables().word.erase(h);
    tables().token_keys.erase(h);
    tables().arb_level.erase(h);
  }
  put_le32(blk + off, 0);
}
// The handle previously at this offset is forgotten, not closed, so a caller that owns the old ARB
// must end it before calling. The level is what sp_scan_clr_scope later compares to decide whether
// this entry goes.
void put_arb(uint8_t* blk, int off, ARB* a, uint32_t level) {
  forget(blk, off);
  const uint32_t h = tables().arbs.put(a);
  tables().word[h] = off;
  tables().arb_level[h] = level;
  put_le32(blk + off, h);
}
// These handles live in their own table with their own levels and no offset check, since the block
// has a single word for them. The old entry is released before the new one is filed. A token scan
// passes null here, having no such description of its file.
void put_cfi(uint8_t* blk, const uint8_t* cfi, uint32_t level) {
  const uint32_t old = get_le32(blk + SPB_CFI);
  if (tables().cfis.find(old) != nullptr) {
    tables().cfis.release(old);
    tables().cfi_level.erase(old);
  }
  const uint32_t h = tables().cfis.put(const_cast<uint8_t*>(cfi));
  tables().cfi_level[h] = level;
  put_le32(blk + SPB_CFI, h);
}

// Item 0 means no current item; the table's entries count from 1. Callers get null for a missing
// process, item or table and must handle it before reading CITM_ fields.
const uint8_t* citm_of(PCB* pcb) {
  return pcb != nullptr && pcb->curs_itm != 0 && pcb->itm_tbl != nullptr ? pcb->itm_tbl[pcb->curs_itm].itm : nullptr;
}

// The ARB points at the caller's buffer for this write, so `rec` has to stay valid until the call
// returns. There is no result to test: a failed write is reported through checkstat with `text` as
// its message.
void write_to(ARB* a, const uint8_t* rec, uint16_t len, const char* text) {
  FmArbKeep keep(a);
  a->arb_rec = const_cast<uint8_t*>(rec);
  a->arb_rlen = a->arb_cur_len = len;
  a->arb_mod = 0;
  if (!fm_write(a)) checkstat(a->arb_stat, text, kSpModule, __LINE__);
}

// The SP tag file: u32 tag, the record id, three bytes 0; key bytes 0-3.
ARB* new_tag_file(uint8_t* blk, PCB* caller, uint32_t rid_len) {
  // The order matters: forget clears the word through which the old file is found, so closing has
  // to come first.
  if (ARB* old = arb_at(blk, SPB_TAGS)) FM_CLOSE(old, ARB_CLOSE_SCRATCH);
  forget(blk, SPB_TAGS);
  FDB fdb{};
  KDB kdb[1];
  SDB sdb[1];
  const uint8_t nkey = uint8_t(fm_parse_keys("0:4b", kdb, 1, sdb, 1, 0, '+'));
  // The record is as long as the scanned stream's record id requires, which is why a tag file
  // can't be carried over to another stream. A token scan without a TOKEN file passes a length of
  // 0.
  INIT_FDB(&fdb, FI_KIND_MEM, uint16_t(kSpTagHead + rid_len + kSpTagTail), 0, kdb, nkey);
  INIT_UNIQUE_PATH(&fdb, "SP", "SC", PATH_TYPE_DATA);
  // Failure comes back as null, not through checkstat, so each service that needs a tag file can
  // answer 0 to its caller.
  if (!FM_CREATE(&fdb, scan_scope(caller), 0, 0x883, 15, 15)) return nullptr;
  put_arb(blk, SPB_TAGS, fdb.fdb_arb, scan_scope(caller));
  return fdb.fdb_arb;
}

// SCANCTL made anew at the caller's scope.
ARB* new_scan_ctl(uint8_t* blk, PCB* caller) {
  if (ARB* old = arb_at(blk, SPB_CTL)) FM_CLOSE(old, ARB_CLOSE_SCRATCH);
  forget(blk, SPB_CTL);
  FDB fdb{};
  KDB kdb[1];
  SDB sdb[1];
  INIT_SCAN_CTL_FDB(&fdb, kdb, sdb);
  if (!FM_CREATE(&fdb, scan_scope(caller), 0, 0x883, 15, 15))
    checkstat(fdb.fdb_stat, "Can't creaet scan ctl file ", kSpModule, __LINE__);
  put_arb(blk, SPB_CTL, fdb.fdb_arb, scan_scope(caller));
  return fdb.fdb_arb;
}

// Only the attached stream ends here. The file under it may belong to the scanned process, so it
// isn't closed, and its word at SPB_FILE stays in place.
void drop_stream(uint8_t* blk) {
  if (ARB* s = arb_at(blk, SPB_STRM)) fm_detach(s);
  forget(blk, SPB_STRM);
}

// A token scan of an application whose TOKEN file did not open: a tag
// file and no stream, a list without lines.
bool no_tokens(const uint8_t* blk) {
  // All three tests are needed. The tag file is what separates this accepted empty list from a
  // block in which no file was ever set, which also has no stream.
  return blk[SPB_KIND] == SCAN_KIND_TOKEN && arb_at(blk, SPB_STRM) == nullptr && arb_at(blk, SPB_TAGS) != nullptr;
}

// The token key start of the block's stream, or null.
const std::vector<uint8_t>* token_key_of(const uint8_t* blk) {
  // The key is filed under the stream's handle, so forgetting the stream drops it as well, and a
  // newly attached stream starts out unrestricted until SP_SET_SCAN_FI files a key for it.
  if (blk[SPB_KIND] != SCAN_KIND_TOKEN || arb_at(blk, SPB_STRM) == nullptr) return nullptr;
  auto it = tables().token_keys.find(get_le32(blk + SPB_STRM));
  return it != tables().token_keys.end() ? &it->second : nullptr;
}

// A token stream at the first token of its group; false without a key.
bool start_token(const uint8_t* blk) {
  const std::vector<uint8_t>* key = token_key_of(blk);
  if (key == nullptr) return false;
  ARB* s = arb_at(blk, SPB_STRM);
  const uint16_t len = fm_get_rec_len(s);
  // Sized for the longer of the record and the key, so neither can run past the buffer when a
  // TOKEN record is shorter than the key start.
  std::vector<uint8_t> rec(std::max<size_t>(len, key->size()), ' ');
  scan_token_start(s, key->data(), rec.data(), len);
  // `rec` ends with this function; the stream must not go on pointing at it.
  s->arb_rec = nullptr;
  s->arb_partial = nullptr;
  return true;
}

// The scanned process and what the block keeps of it.
PCB* scanned_of(PCB* caller, uint8_t* blk) {
  PCB* p = get_scan_pcb(caller);
  if (p == nullptr) return nullptr;
  // The block takes copies of the process's identity, so the calling program can show them without
  // reaching the process itself. When there is no scanned process, the function has already
  // returned and the block is unchanged.
  blk[SPB_PHASE] = fp_phase(p);
  std::memcpy(blk + SPB_PROC_AP, p->invoc + INVOC_AP, 3);
  std::memcpy(blk + SPB_PROC_VER, p->invoc + INVOC_VER, 2);
  blk[SPB_PROC_TYPE] = p->invoc[INVOC_TYPE];
  std::memcpy(blk + SPB_PROC_NAME, p->invoc + INVOC_NAME, 30);
  blk[SPB_ITEM] = uint8_t(p->curs_itm & 0xFF);
  return p;
}

// Builds one blank-padded row of fixed columns. Only `title` is read as a terminated string, cut
// at 30 characters; `ap`, `ver`, `db` and `name` must point at 3, 2, 3 and 8 readable bytes, so a
// field inside a larger record can be passed directly.
void put_choice(ARB* out, uint32_t seq, uint8_t kind, uint8_t index, const char* title, const char* ap,
                const char* ver, const char* db, const char* name) {
  uint8_t r[kSpChoiceLen];
  std::memset(r, ' ', sizeof r);
  put_le32(r + SPC_SEQ, seq);
  r[SPC_KIND] = kind;
  r[SPC_INDEX] = index;
  std::memcpy(r + SPC_TITLE, title, std::min<size_t>(std::strlen(title), 30));
  // A design file of "0AD" is named by its source application and version.
  if (std::memcmp(ap, "0AD", 3) == 0 && std::memcmp(db, "0AD", 3) != 0) db = "0AD";
  std::memcpy(r + SPC_AP, ap, 3);
  std::memcpy(r + SPC_VER, ver, 2);
  std::memcpy(r + SPC_DB, db, 3);
  std::memcpy(r + SPC_NAME, name, 8);
  write_to(out, r, uint16_t(kSpChoiceLen), "Bad write ");
}

// Attaches the block's stream to a file and keeps both.
bool attach(uint8_t* blk, PCB* caller, ARB* file, const uint8_t* cfi, uint8_t key, SCB* constraint = nullptr) {
  // The block changes only after the attach has succeeded, so a failure leaves its earlier words
  // as they were. On success the file, stream and description are all filed at the caller's scan
  // scope. The key number goes both to the stream and to the block, where SP_SCAN_START reads it
  // again.
  if (file == nullptr) return false;
  FAD fad{};
  fad.fad_scb = constraint;
  ARB* s = FM_ATTACH(file, &fad, scan_scope(caller));
  if (s == nullptr) return false;
  s->arb_key_no = key;
  // No buffer belongs to the stream between calls; each reader lends its own and takes it back.
  s->arb_rec = nullptr;
  put_arb(blk, SPB_FILE, file, scan_scope(caller));
  put_arb(blk, SPB_STRM, s, scan_scope(caller));
  put_cfi(blk, cfi, scan_scope(caller));
  blk[SPB_KEY] = key;
  return true;
}

// The conversion of a field shown at `col` (from 0) of the 132 columns.
bool field_cnv(const uint8_t* e, const char* ver, uint32_t col, uint8_t* cnv, uint32_t* width) {
  // Columns count from 0 in this code but from 1 in the conversion element, so col 0 becomes 1 and
  // the permitted area runs from 1 to 132. On false `*width` isn't set: SP_GET_SCAN_FLDS then
  // falls back to the stored length, and SP_SET_SCAN_FLDS leaves the field out.
  cv_elem d{};
  cv_bld_sitm(&d, e, nullptr, reinterpret_cast<const char*>(e + delem_off::area + 1), ver);
  d.col = int32_t(col + 1);
  const uint32_t area[2] = {1, uint32_t(kSpLineLen)};
  std::memset(cnv, 0, kCnvSize);
  if (!cv_get_cnv_elem(cnv, &d, ver, area)) return false;
  *width = get_le32(cnv + cnv_off::ext_len);
  return true;
}

// The check is made against the application and file name kept in the block, so SP_SET_SCAN_FI
// must have filled them before fields are listed.
bool granted(PCB* caller, const uint8_t* e, const uint8_t* blk) {
  return scan_elem_granted(caller, e, blk + SPB_AP, blk + SPB_FILE_NAME);
}


// One field converted between a record and a 30-character slot: logic
// (type 11) as the byte itself, a date in its universal form.
void slot_cnv(const uint8_t* ctlrec, uint8_t* rec, uint8_t* slot, bool to_text) {
  // The offset is taken from the control record unchecked. Both callers first test that offset
  // plus length stays inside the record they pass.
  uint8_t* value = rec + get_le16(ctlrec + SCANCTL_OFF);
  if (ctlrec[SCANCTL_CNV + cnv_off::type] == kElemLogic) {
    if (to_text)
      slot[0] = value[0];
    else
      value[0] = slot[0];
    return;
  }
  scan_start_value(ctlrec + SCANCTL_CNV, value, slot, to_text);
}

// The key-segment records of a fields file, at most nine.
std::vector<std::vector<uint8_t>> key_fields(ARB* flds) {
  std::vector<std::vector<uint8_t>> out;
  // Rows beyond the ninth key field are ignored, which keeps the start slots in bounds: the ninth
  // slot begins at 8 * 32 = 256 and its 30 characters end at 286, within the 320 bytes of the slot
  // area.
  for (auto& r : scan_file_records(flds, uint16_t(kSpFldLen)))
    if (r[SPF_KEY] == '1' && out.size() < kSpStartMax) out.push_back(r);
  return out;
}

// Used for each item whose value a pick has replaced: the changed flag goes up and the verify flag
// goes down together, so an earlier verification doesn't stand for the new value.
void mark(PiItmEnt& e) {
  e.changed = 1;
  e.vfy = 0;
}

// The services read and write blocks at fixed offsets, so this test comes before any access. A
// null argument counts as too short.
bool short_arg(const RtArgs& a, int i, size_t len) { return a.data(i) == nullptr || a.size(i) < len; }

}  // namespace

// ---------------------------------------------------------------- the services' own reads

int get_dfi(const char* ap, const char* ver, const char* name, uint8_t* dfile) {
  // The record doubles as the search key: blanks everywhere, with the name in its place. The
  // buffer must hold kDfileSize bytes and is overwritten even when 0 is returned.
  std::memset(dfile, ' ', kDfileSize);
  std::memcpy(dfile + dfile_off::name, name, 8);
  return pi_read_design(INIT_DFI_FDB, ap, ver, dfile, uint16_t(kDfileSize), "Bad close ") == 1 ? 1 : 0;
}

namespace spscan_state {
DelemArb& delem_arb() {
  static DelemArb d;
  return d;
}
}  // namespace

// Keeps one element file open between calls, because fields of a list mostly share an application
// and version. Asking for another pair closes the file returned before, so an older pointer must
// not be used after that. A null `ap` closes the cached file and returns null; SP_SET_SCAN_FLDS
// ends with such a call.
ARB* get_delem_arb(const char* ap, const char* ver) {
  DelemArb& d = delem_arb();
  if (d.el != nullptr && ap != nullptr && std::memcmp(d.id, ap, 3) == 0 && std::memcmp(d.id + 3, ver, 2) == 0)
    return d.el;
  if (d.el != nullptr) fm_close(d.el);
  d.el = nullptr;
  if (ap == nullptr) return nullptr;
  // The id is recorded even if the open below fails. That does no harm to the next call, since the
  // match above also demands an open file and so tries again.
  std::memcpy(d.id, ap, 3);
  std::memcpy(d.id + 3, ver, 2);
  d.el = ii_open_delem_fi(ap, ver);
  return d.el;
}

// The tag is placed in the first four bytes, which are the tag file's key, and the exact read
// fills in the rest, with the record id behind the tag. `len` has to be the full tag record length
// for this stream's record id.
bool get_scan_tag(ARB* tags, uint32_t tag, uint8_t* rec, uint16_t len) {
  std::memset(rec, 0, len);
  put_le32(rec, tag);
  FmArbKeep keep(tags);
  return fm_read_exact(tags, rec, len) == 1;
}

// The first line flagged '1' in file order wins, even if more are flagged. `line` must hold
// kSpDsplLen bytes and is left alone when nothing is selected.
bool get_selected(ARB* dspl, uint8_t* line) {
  for (auto& r : scan_file_records(dspl, uint16_t(kSpDsplLen)))
    if (r[SPD_FLAG] == '1') {
      std::memcpy(line, r.data(), kSpDsplLen);
      return true;
    }
  return false;
}

// ---------------------------------------------------------------- files

int SP_GET_SCAN_FIS(void* const* args, int count) {
  RtArgs a(args, count);
  ARB* out = fm_arb_handles.find(a.file(0));
  if (out == nullptr || short_arg(a, 1, kSpBlkLen)) return 0;
  uint8_t* blk = a.data(1);
  PCB* p = scanned_of(a.caller(), blk);
  if (p == nullptr) return 0;
  // The list is the caller's work file, which an earlier scan filled.
  fm_del_all(out);
  const uint8_t* em = p->module != nullptr ? p->module->em : nullptr;
  if (em != nullptr) std::memcpy(blk + SPB_EM_WORDS, em + EM_MOD_STAMP, 8);
  // This process type offers just its own file. A missing file area still returns 1 with an empty
  // list, and a design record that can't be read costs only the title, which stays blank.
  if (p->invoc[INVOC_TYPE] == 5) {
    const PiFileArea* fa = p->pcf_fa != nullptr ? pi_file_area(p->pcf_fa) : nullptr;
    if (fa == nullptr || fa->cfi == nullptr) return 1;
    const char* f = reinterpret_cast<const char*>(fa->cfi + CFI_FDB);
    uint8_t dfile[kDfileSize];
    std::string title(30, ' ');
    if (get_dfi(f + fdbfmt::kAp, f + fdbfmt::kVer, f + fdbfmt::kNam, dfile) == 1)
      title.assign(reinterpret_cast<char*>(dfile + 23), 30);
    put_choice(out, 0, SCAN_KIND_QUERY, 0, title.c_str(), f + fdbfmt::kAp, f + fdbfmt::kVer, f + fdbfmt::kDb,
               f + fdbfmt::kNam);
    return 1;
  }
  if (const SeScanReq* req = se_scan()) {
    // The statement editor's lists: design files of its application and
    // version, named by source application and version with database "0AD".
    struct EdChoice {
      uint8_t kind;
      const char* title;
    };
    static constexpr EdChoice kAppl{SCAN_KIND_APPL, "Applications"};
    static constexpr EdChoice kFields{SCAN_KIND_FIELD, "Fields"};
    static constexpr EdChoice kFiles{SCAN_KIND_RECORD, "Files"};
    static constexpr EdChoice kProcs{SCAN_KIND_PROCESS, "Processes"};
    static constexpr EdChoice kTokens{SCAN_KIND_TOKEN, "Tokens"};
    std::vector<EdChoice> list;
    switch (req->kind) {
      case 1: list = {kAppl}; break;
      case 2: list = {kFields}; break;
      case 3: list = {kFiles}; break;
      case 4: list = {kProcs}; break;
      case 5: list = {kTokens}; break;
      case 6: list = {kFiles, kFields}; break;
      default: break;
    }
    uint32_t seq = 0;
    // Rows are numbered in list order, so request kind 6 gives Files as 0 and Fields as 1. A kind
    // outside 1 to 6 leaves the list empty and still succeeds.
    for (const EdChoice& c : list) {
      const ScanDesignFile* d = scan_design_file(c.kind);
      // The design table has no entry for every kind; where it gives null the row names the TOKEN
      // file.
      const char* name = d != nullptr ? d->name : "TOKEN   ";
      if (c.kind == SCAN_KIND_APPL)
        put_choice(out, seq++, c.kind, 0, c.title, "0SA", "00", "   ", name);
      else
        put_choice(out, seq++, c.kind, 0, c.title, req->ap, req->ver, "0AD", name);
    }
    return 1;
  }
  ScanCand cands[kScanCandMax];
  size_t n = 0;
  uint8_t rec_proc[30];
  if (!scan_candidates(p, cands, &n, rec_proc)) return 0;
  const uint8_t* citm = citm_of(p);
  for (size_t i = 0; i < n; ++i) {
    const ScanCand& c = cands[i];
    std::string title(c.title, 30);
    // The token row takes its application from the current item's field and its version from the
    // process, replacing what the candidate carried. Without a current item the candidate is
    // listed as it stands.
    if (c.kind == SCAN_KIND_TOKEN && citm != nullptr) {
      put_choice(out, uint32_t(i), c.kind, 0, "Token Values", reinterpret_cast<const char*>(citm + CITM_FLD_AP),
                 reinterpret_cast<const char*>(p->invoc + INVOC_VER), "0AD", "TOKEN   ");
      continue;
    }
    put_choice(out, uint32_t(i), c.kind, c.index, title.c_str(), c.ap, c.ver, c.db, c.name);
  }
  return 1;
}

// Turns a chosen row into an attached stream. The old tag file and stream go first, then the row's
// kind decides where the file comes from: the process's own area, a lookup, TOKEN, a SCAN
// statement or an editor design file. On success a new tag file fits the new stream's record ids
// and the line count is 0, which makes the next SP_POPULATE_SCAN clear the display file.
int SP_SET_SCAN_FI(void* const* args, int count) {
  RtArgs a(args, count);
  if (short_arg(a, 0, kSpChoiceLen) || short_arg(a, 1, kSpBlkLen)) return 0;
  const uint8_t* ch = a.data(0);
  uint8_t* blk = a.data(1);
  PCB* caller = a.caller();
  PCB* p = get_scan_pcb(caller);
  if (p == nullptr) return 0;
  if (ARB* t = arb_at(blk, SPB_TAGS)) FM_CLOSE(t, ARB_CLOSE_SCRATCH);
  forget(blk, SPB_TAGS);
  drop_stream(blk);
  const uint8_t kind = ch[SPC_KIND];
  blk[SPB_KIND] = kind;
  const uint8_t* citm = citm_of(p);
  bool ok = false;
  switch (kind) {
    case SCAN_KIND_PCF:
    case SCAN_KIND_QUERY: {
      PiFileArea* fa = p->pcf_fa != nullptr ? pi_file_area(p->pcf_fa) : nullptr;
      // The list keeps to the key values the scanned process was passed.
      std::vector<SCB> cns;
      ok = fa != nullptr && attach(blk, caller, fa->arb, fa->cfi, fa->key_no, scan_pcf_constraint(p, &cns));
      break;
    }
    case SCAN_KIND_LOOKUP: {
      // The lookup is followed from the item through its lookup entry to an open file area; a gap
      // at any step leaves `ok` false and the service returns 0. The key number comes from the
      // lookup entry, not from the file area.
      const uint8_t* cd = citm != nullptr ? get_cdlu(p, get_le16(citm + CITM_DLU)) : nullptr;
      uint8_t* area = cd != nullptr ? pi_pdf(p, get_le32(cd + CDLU_HDL_DLN)) : nullptr;
      PiFileArea* fa = area != nullptr ? pi_file_area(area) : nullptr;
      ok = fa != nullptr && attach(blk, caller, fa->arb, fa->cfi, uint8_t(get_le16(cd + CDLU_KEY)));
      break;
    }
    case SCAN_KIND_TOKEN: {
      const char* ap = reinterpret_cast<const char*>(ch + SPC_AP);
      // For applications that IS_ZUV_AP accepts, the version in the row is replaced by "00", both
      // for opening TOKEN and in the block.
      const char* ver = IS_ZUV_AP(ap) ? "00" : reinterpret_cast<const char*>(ch + SPC_VER);
      std::memcpy(blk + SPB_AP, ap, 3);
      std::memcpy(blk + SPB_VER, ver, 2);
      std::memcpy(blk + SPB_FILE_NAME, "TOKEN   ", 8);
      ARB* token = scan_open_token(caller, ap, ver);
      if (token == nullptr) {
        // No TOKEN file: a list without lines.
        forget(blk, SPB_FILE);
        put_cfi(blk, nullptr, scan_scope(caller));
        put_le32(blk + SPB_LINES, 0);
        // The tag file is made although there are no record ids to keep: its presence is how
        // no_tokens recognises this state, so later services accept the block instead of failing
        // for want of a stream.
        return new_tag_file(blk, caller, 0) != nullptr ? 1 : 0;
      }
      ok = attach(blk, caller, token, nullptr, 0);
      if (ok) {
        // Restricted to the item's element's token group.
        ARB* el = ii_open_delem_fi(ap, ver);
        uint8_t e[kDelemSize];
        if (el != nullptr && citm != nullptr && get_delem(el, citm + CITM_FLD_NAME, e) == 1) {
          // The key is filed under the stream handle that attach has just stored, so it can't be
          // set any earlier. If the element can't be found, no key is filed and the list runs over
          // the whole TOKEN file.
          std::vector<uint8_t>& key = tables().token_keys[get_le32(blk + SPB_STRM)];
          key.assign(kScanTokenKeyLen, 0);
          scan_token_key(e, key.data());
          start_token(blk);
        }
        if (el != nullptr) fm_close(el);
      }
      break;
    }
    case SCAN_KIND_STMT: {
      if (p->scan_stmt == nullptr) return 0;
      const auto recs = scan_file_records(p->scan_stmt, uint16_t(kScanStmtSize));
      // The row's index counts the statement's scan records from 0, and the list may have changed
      // since the row was built, so it is checked before use.
      if (ch[SPC_INDEX] >= recs.size()) return 0;
      PATH path;
      path_get(recs[ch[SPC_INDEX]].data() + SCAN_STMT_PATH, &path);
      uint8_t key[11];
      std::memcpy(key, path.path_ap, 3);
      std::memcpy(key + 3, path.path_nam, 8);
      const uint8_t* cfi = p->module != nullptr ? pi_get_cfi(p->module->em, key) : nullptr;
      if (cfi == nullptr) return 0;
      CfiFdb d;
      cfi_fdb(p->module, cfi, &d);
      // The compiled description supplies the layout, while the path comes from the statement's
      // record. Setting it before the open is what selects the statement's actual file.
      d.fdb.fdb_path = path;
      if (!FM_OPEN(&d.fdb, scan_scope(caller), scan_open_options(path.path_ap), 15, 15)) return 0;
      ok = attach(blk, caller, d.fdb.fdb_arb, cfi, 0);
      break;
    }
    case SCAN_KIND_APPL:
    case SCAN_KIND_FIELD:
    case SCAN_KIND_RECORD:
    case SCAN_KIND_PROCESS: {
      // The statement editor's lists, with its request's constraint.
      const SeScanReq* req = se_scan();
      const uint8_t* cfi = nullptr;
      ARB* file = nullptr;
      if (req == nullptr || !scan_design_open(p, *req, kind, scan_scope(caller), &cfi, &file)) return 0;
      ok = attach(blk, caller, file, cfi, 0, req->constraint);
      // On a failed attach the block holds no handle to this file, so it has to be closed here,
      // where it was opened.
      if (!ok) FM_CLOSE(file, 0);
      break;
    }
    default:
      return 0;
  }
  if (!ok) return 0;
  // The token case has no description and has already filled these three fields from the chosen
  // row.
  if (const uint8_t* cfi = cfi_at(blk)) {
    const uint8_t* f = cfi + CFI_FDB;
    std::memcpy(blk + SPB_AP, f + fdbfmt::kAp, 3);
    std::memcpy(blk + SPB_VER, f + fdbfmt::kVer, 2);
    std::memcpy(blk + SPB_FILE_NAME, f + fdbfmt::kNam, 8);
  }
  ARB* s = arb_at(blk, SPB_STRM);
  if (new_tag_file(blk, caller, s->arb_rid_len) == nullptr) return 0;
  put_le32(blk + SPB_LINES, 0);
  return 1;
}

// ---------------------------------------------------------------- paths

int SP_GET_SCAN_PATHS(void* const* args, int count) {
  RtArgs a(args, count);
  ARB* out = fm_arb_handles.find(a.file(0));
  if (out == nullptr || short_arg(a, 1, kSpBlkLen)) return 0;
  uint8_t* blk = a.data(1);
  ARB* s = arb_at(blk, SPB_STRM);
  if (s == nullptr && !no_tokens(blk)) return 0;
  fm_del_all(out);  // as the files' list
  auto put_path = [&](uint32_t seq, uint8_t key, bool cur, const uint8_t* name, uint32_t elem_seq) {
    uint8_t r[kSpPathLen];
    std::memset(r, ' ', sizeof r);
    put_le32(r + SPP_SEQ, seq);
    r[SPP_KEY] = key;
    r[SPP_CURRENT] = cur ? '1' : '0';
    std::memcpy(r + SPP_NAME, name, 30);
    put_le32(r + SPP_ELEM_SEQ, elem_seq);
    write_to(out, r, uint16_t(kSpPathLen), "Bad write ");
  };
  // TOKEN has two fixed paths and no design record is read for them. The names path is always
  // marked as the current one.
  if (std::memcmp(blk + SPB_FILE_NAME, "TOKEN   ", 8) == 0) {
    put_path(0, 0, false, reinterpret_cast<const uint8_t*>("Token Values                  "), 0);
    put_path(1, 1, true, reinterpret_cast<const uint8_t*>("Token Names                   "), 0);
    return 1;
  }
  const uint8_t* cfi = cfi_at(blk);
  // Without a description there are no paths to offer; the emptied list counts as success.
  if (cfi == nullptr) return 1;
  const char* f = reinterpret_cast<const char*>(cfi + CFI_FDB);
  uint8_t dfile[kDfileSize];
  if (get_dfi(f + fdbfmt::kAp, f + fdbfmt::kVer, f + fdbfmt::kNam, dfile) != 1) return 0;
  ARB* el = ii_open_delem_fi(f + fdbfmt::kAp, f + fdbfmt::kVer);
  if (el == nullptr) return 0;
  uint32_t seq = 0;
  // The count comes from a stored record, so it is limited to the size of the sequence array read
  // below, where entry k lies at 4 * k: the third key's element number is at +8.
  const size_t nkeys = std::min<size_t>(dfile[dfile_lay::key_count], dfile_lay::kMaxKeys);
  for (size_t k = 0; k < nkeys; ++k) {
    uint8_t e[kDelemSize];
    const uint32_t no = get_le32(dfile + dfile_lay::key_seqs + 4 * k);
    // Unreadable elements and those not flagged as paths are passed over. `seq` grows only for
    // listed rows, so the rows are numbered without gaps.
    if (scan_read_elem(el, f + fdbfmt::kNam, no, e) != 1 || e[delem_off::path_flag] != '1') continue;
    put_path(seq++, e[delem_off::key_no], s != nullptr && e[delem_off::key_no] == s->arb_key_no, e + delem_off::label, no);
  }
  fm_close(el);
  return 1;
}

// Records the choice in the block only. The stream keeps its old key until SP_SCAN_START copies
// SPB_KEY to it, so a changed path takes effect with the next start.
int SP_SET_SCAN_PATH(void* const* args, int count) {
  RtArgs a(args, count);
  if (short_arg(a, 0, kSpPathLen) || short_arg(a, 1, kSpBlkLen)) return 0;
  a.data(1)[SPB_KEY] = a.data(0)[SPP_KEY];
  std::memcpy(a.data(1) + SPB_PATH_SEQ, a.data(0) + SPP_ELEM_SEQ, 4);
  return 1;
}

// ---------------------------------------------------------------- fields

int SP_GET_SCAN_FLDS(void* const* args, int count) {
  RtArgs a(args, count);
  ARB* out = fm_arb_handles.find(a.file(0));
  if (out == nullptr || short_arg(a, 1, kSpBlkLen)) return 0;
  uint8_t* blk = a.data(1);
  PCB* caller = a.caller();
  // Cleared before anything can fail, so a return of 0 never leaves the counts of an earlier list
  // behind.
  put_le32(blk + SPB_FLD_COUNT, 0);
  put_le32(blk + SPB_FLD_WIDTH, 0);
  fm_del_all(out);
  const bool token = std::memcmp(blk + SPB_FILE_NAME, "TOKEN   ", 8) == 0;
  const char* ap = token ? "0AD" : reinterpret_cast<const char*>(blk + SPB_AP);
  const char* ver = token ? "00" : reinterpret_cast<const char*>(blk + SPB_VER);
  ARB* el = ii_open_delem_fi(ap, ver);
  if (el == nullptr) return 0;
  uint32_t seq = 0, width = 0;
  auto one = [&](const uint8_t* e, bool key) {
    const uint16_t occurs = get_le16(e + delem_off::occurs);
    const uint16_t len = get_le16(e + delem_off::length);
    const uint8_t type = e[delem_off::type];
    const bool alpha = type == kElemAlpha || type == kElemSubstr;
    // Each occurrence gets its own row and offset: an element at offset 40 with length 6 has its
    // third occurrence, o = 2, at 2 * 6 + 40 = 52.
    for (uint16_t o = 0; o < occurs; ++o) {
      uint8_t cnv[kCnvSize];
      uint32_t disp = 0;
      if (!field_cnv(e, ver, width, cnv, &disp)) disp = len;
      // Text is cut to what is left of the line instead of being dropped: with 120 columns used, a
      // 30-character field gets 132 - 120 = 12.
      if (alpha && width + disp > kSpLineLen) disp = width < kSpLineLen ? kSpLineLen - width : 0;
      const uint32_t head = uint32_t(std::max(scan_trimmed(e + delem_off::head1, 30), scan_trimmed(e + delem_off::head2, 30)));
      const uint32_t colw = 1 + std::max(disp, head);
      // Text is shown as long as the line isn't passed, other types only if the whole column fits.
      // With 120 columns used, an 8-wide number under a 10-wide heading takes 1 + 10 = 11 and ends
      // at 131, so it is shown; one needing 13 is not.
      const bool shown = alpha ? width < kSpLineLen + 1 : width + colw < kSpLineLen + 1;
      uint8_t r[kSpFldLen];
      std::memset(r, ' ', sizeof r);
      put_le32(r + SPF_SEQ, seq);
      // 0 marks a field that isn't displayed. Hidden fields also use up a sequence number, so
      // display numbers can have gaps.
      put_le16(r + SPF_DSPL_NO, shown ? uint16_t(seq + 1) : 0);
      put_le16(r + SPF_DSPL_W, uint16_t(disp));
      put_le16(r + SPF_HEAD_W, uint16_t(head));
      put_le16(r + SPF_OFF, uint16_t(o * len + get_le16(e + delem_off::offset)));
      std::memcpy(r + SPF_AP, ap, 3);
      std::memcpy(r + SPF_VER, ver, 2);
      std::memcpy(r + SPF_ELEM, e + delem_off::name, 22);
      std::memcpy(r + SPF_PATH, e + delem_off::label, 30);
      r[SPF_KEY] = key ? '1' : '0';
      write_to(out, r, uint16_t(kSpFldLen), "Bad write ");
      ++seq;
      if (shown) width += colw;
    }
  };
  // An element, or a group's members up to its last.
  auto visit = [&](uint8_t* e, bool key) {
    if (e[delem_off::kind] == 3 || !granted(caller, e, blk)) return;
    if (e[delem_off::kind] != 2) {
      one(e, key);
      return;
    }
    char last[22];
    std::memcpy(last, e + delem_off::tok_name, 22);
    uint8_t m[kDelemSize];
    std::memcpy(m, e, kDelemSize);
    // A group's members are the elements numbered directly after it, up to the one named as its
    // last. An unreadable number ends the walk too, which keeps it from running on when that name
    // never turns up.
    for (uint32_t no = get_le32(e + delem_off::number) + 1;; ++no) {
      if (scan_read_elem(el, reinterpret_cast<const char*>(e + delem_off::file), no, m) != 1) break;
      // A member that isn't granted, or is itself a group, is left out of the list, but its name
      // is still compared below; otherwise a withheld last member would let the walk run into the
      // next elements.
      if (m[delem_off::kind] != 2 && m[delem_off::kind] != 3 && granted(caller, m, blk)) one(m, key);
      if (std::memcmp(m + delem_off::name, last, 22) == 0) break;
    }
  };
  uint8_t e[kDelemSize];
  if (token) {
    uint8_t name[22];
    std::memset(name, ' ', 22);
    std::memcpy(name, "TOKEN VAL", 9);
    if (get_delem(el, name, e) == 1) visit(e, false);
  } else if (const uint8_t* cfi = cfi_at(blk)) {
    PCB* p = get_scan_pcb(caller);
    const uint8_t* em = p != nullptr && p->module != nullptr ? p->module->em : nullptr;
    ARB* scan = em != nullptr ? emrec_arb(em, EM_SCAN_H) : nullptr;
    const char* fname = reinterpret_cast<const char*>(cfi + CFI_FDB + fdbfmt::kNam);
    const uint16_t cfi_no = get_le16(cfi + CFI_NO);
    std::vector<std::pair<uint8_t, uint32_t>> listed;
    if (scan != nullptr)
      for (const PlRec& r : pl_sub_records(scan))
        if (get_le16(r.p + SCAN_CFI) == cfi_no && r.p[SCAN_EL94] >= 1)
          listed.emplace_back(r.p[SCAN_EL94], get_le32(r.p + SCAN_EL64));
    // The pairs sort by display order first and element number second, so (2, 7), (1, 9), (1, 4)
    // gives elements 4, 9, 7. Entries with order 0 were not collected.
    std::stable_sort(listed.begin(), listed.end());
    const uint8_t* key_ent = get_scan(p, cfi_no, blk[SPB_KEY]);
    // The key's element goes in ahead of the display fields and flagged as key. It may come up
    // again among them with the same offset; SP_SET_SCAN_FLDS then keeps the first, which is the
    // key row.
    if (cfi[CFI_FDB + fdbfmt::kOrg] >= 3 && key_ent != nullptr &&
        scan_read_elem(el, fname, get_le32(key_ent + SCAN_EL64), e) == 1)
      visit(e, true);
    for (const auto& [ord, no] : listed)
      if (scan_read_elem(el, fname, no, e) == 1) visit(e, false);
  }
  fm_close(el);
  put_le32(blk + SPB_FLD_COUNT, seq);
  put_le32(blk + SPB_FLD_WIDTH, width);
  // Unlike the other services this returns the number of rows, so 0 means either a failure or no
  // field to list.
  return int(seq);
}

// Builds the control file that the later services work from, with one record per field offset
// holding column, length and conversion, and fills the two heading lines in step. Columns are
// computed again from the rows as they now stand, so a list whose rows the caller has changed is
// laid out afresh.
int SP_SET_SCAN_FLDS(void* const* args, int count) {
  RtArgs a(args, count);
  ARB* flds = fm_arb_handles.find(a.file(0));
  if (flds == nullptr || short_arg(a, 1, kSpBlkLen)) return 0;
  uint8_t* blk = a.data(1);
  ARB* ctl = new_scan_ctl(blk, a.caller());
  std::memset(blk + SPB_HEAD1, ' ', 2 * kSpLineLen);
  std::memset(blk + SPB_UNDERLINE, '=', kSpLineLen);
  const bool token = std::memcmp(blk + SPB_FILE_NAME, "TOKEN   ", 8) == 0;
  uint32_t col = 0;
  for (const auto& r : scan_file_records(flds, uint16_t(kSpFldLen), 2)) {
    if (col >= kSpLineLen + 1) break;
    const bool key = r[SPF_KEY] == '1';
    // A hidden key field still goes on to get a control record, because the start values are
    // converted through it.
    if (get_le16(r.data() + SPF_DSPL_NO) == 0 && !key) continue;
    const std::string id = token ? std::string("0AD00") : std::string(reinterpret_cast<const char*>(r.data() + SPF_AP), 5);
    ARB* el = get_delem_arb(id.substr(0, 3).c_str(), id.substr(3, 2).c_str());
    uint8_t e[kDelemSize];
    if (el == nullptr || get_delem(el, r.data() + SPF_ELEM, e) != 1) continue;
    uint8_t cnv[kCnvSize];
    uint32_t disp = 0;
    if (!field_cnv(e, id.substr(3, 2).c_str(), col, cnv, &disp)) continue;
    const uint8_t type = e[delem_off::type];
    const bool alpha = type == kElemAlpha || type == kElemSubstr;
    bool shown = get_le16(r.data() + SPF_DSPL_NO) != 0;
    // A number that would cross the end of the line is hidden, not cut. Its control record is
    // written with length 0, the sign by which SP_POPULATE_SCAN leaves it out.
    if (!alpha && col + disp > kSpLineLen) shown = false;
    const uint16_t off = get_le16(r.data() + SPF_OFF);
    // A second occurrence of one offset keeps the first.
    if (!write_scan_ctl(ctl, off, uint16_t(col), shown ? get_le16(e + delem_off::length) : 0, cnv)) continue;
    // Hidden fields take up no columns and no heading, so the next field starts at the same place.
    if (!shown) continue;
    const uint32_t head = uint32_t(std::max(scan_trimmed(e + delem_off::head1, 30), scan_trimmed(e + delem_off::head2, 30)));
    for (int i = 0; i < 2; ++i) {
      const uint8_t* h = e + (i == 0 ? delem_off::head1 : delem_off::head2);
      // Headings are cut at the line's end; at column 120 at most 12 characters are copied, which
      // keeps the copy from spilling into the neighbouring part of the block.
      const size_t n = std::min<size_t>(scan_trimmed(h, 30), col < kSpLineLen ? kSpLineLen - col : 0);
      std::memcpy(blk + (i == 0 ? SPB_HEAD1 : SPB_HEAD2) + col, h, n);
    }
    col += 1 + std::max(disp, head);
  }
  get_delem_arb(nullptr, nullptr);
  return 1;
}

// ---------------------------------------------------------------- start, population, hand-back

int SP_GET_START_VALS(void* const* args, int count) {
  RtArgs a(args, count);
  if (short_arg(a, 0, kSpStartLen) || short_arg(a, 2, kSpBlkLen)) return 0;
  uint8_t* start = a.data(0);
  uint8_t* blk = a.data(2);
  // Ten slots of 32 bytes are blanked first, so each early return below leaves usable blank start
  // values.
  std::memset(start + kSpStartSlots, ' ', 10 * 32);
  const uint8_t kind = blk[SPB_KIND];
  if (const SeScanReq* req = se_scan(); req != nullptr && kind >= SCAN_KIND_APPL && kind <= SCAN_KIND_PROCESS) {
    uint8_t* slot = start + kSpStartSlots;
    if (kind != SCAN_KIND_PROCESS) {
      std::memcpy(slot, req->value, 30);
      return 1;
    }
    // A process list starts at the type the edited statement's verb names.
    static constexpr uint16_t kTyped[] = {2, 40, 44, 53, 58, 87, 88, 89, 90};
    static constexpr uint16_t kSubr[] = {21, 36, 76};
    // A process list has two start values: the type in the first slot and the typed name in the
    // second, 32 bytes on. For an opcode in neither table the type stays blank.
    if (std::find(std::begin(kTyped), std::end(kTyped), req->opcode) != std::end(kTyped))
      std::memcpy(slot, se_get_verb_spell(req->opcode), 8);
    else if (std::find(std::begin(kSubr), std::end(kSubr), req->opcode) != std::end(kSubr))
      std::memcpy(slot, "SUBROUTINE", 10);
    std::memcpy(slot + 32, req->value, 30);
    return 1;
  }
  ARB* flds = fm_arb_handles.find(a.file(1));
  ARB* ctl = arb_at(blk, SPB_CTL);
  PCB* p = get_scan_pcb(a.caller());
  if (flds == nullptr || ctl == nullptr || p == nullptr) return 1;
  if (kind != SCAN_KIND_PCF && kind != SCAN_KIND_STMT) return 1;
  // A SCAN statement's set-up code runs once, before its values are read.
  if (kind == SCAN_KIND_STMT) scan_run_code(p, &p->scan_setup, "Bad scratch ", kScanCtxField, blk + SPB_FILE_NAME);
  ARB* file = arb_at(blk, SPB_FILE);
  if (file == nullptr || file->arb_rec == nullptr) return 1;
  // slot_cnv takes a writable record in both directions, so it works on a copy and the file's own
  // buffer stays as it is.
  std::vector<uint8_t> copy(file->arb_rec, file->arb_rec + file->arb_rlen);
  size_t slot = 0;
  for (const auto& f : key_fields(flds)) {
    uint8_t c[kScanCtlRecLen];
    // A key field without a control record, or one reaching past the record, is skipped without
    // using up a slot. The next usable field takes its place, so the values stay packed from the
    // first slot.
    if (!get_scan_ctl(ctl, get_le16(f.data() + SPF_OFF), c) ||
        size_t(get_le16(c + SCANCTL_OFF)) + get_le16(c + SCANCTL_LEN) > copy.size())
      continue;
    slot_cnv(c, copy.data(), start + kSpStartSlots + 32 * slot++, true);
  }
  return 1;
}

// Positions the stream for a new run of lines. The tag file is made again and the count reset
// because tags restart at 1. A token stream goes to the start of its group and ignores the start
// values; any other stream starts from a blank record into which the key fields' slots have been
// converted.
int SP_SCAN_START(void* const* args, int count) {
  RtArgs a(args, count);
  if (short_arg(a, 0, kSpStartLen) || short_arg(a, 2, kSpBlkLen)) return 0;
  uint8_t* start = a.data(0);
  uint8_t* blk = a.data(2);
  ARB* s = arb_at(blk, SPB_STRM);
  if (s == nullptr && no_tokens(blk)) {
    put_le32(blk + SPB_LINES, 0);
    return 1;
  }
  if (s == nullptr) return 0;
  if (new_tag_file(blk, a.caller(), s->arb_rid_len) == nullptr) return 0;
  put_le32(blk + SPB_LINES, 0);
  if (start_token(blk)) return 1;
  const uint16_t len = fm_get_rec_len(s);
  std::vector<uint8_t> rec(std::max<size_t>(len, 1), ' ');
  size_t keys = 0;
  ARB* flds = fm_arb_handles.find(a.file(1));
  ARB* ctl = arb_at(blk, SPB_CTL);
  if (flds != nullptr && ctl != nullptr) {
    for (const auto& f : key_fields(flds)) {
      uint8_t c[kScanCtlRecLen];
      if (!get_scan_ctl(ctl, get_le16(f.data() + SPF_OFF), c) ||
          size_t(get_le16(c + SCANCTL_OFF)) + get_le16(c + SCANCTL_LEN) > len)
        continue;
      // This is the reverse of SP_GET_START_VALS: slot text goes into the record at the field's
      // offset. Slots are counted the same way, advancing only for usable fields.
      slot_cnv(c, rec.data(), start + kSpStartSlots + 32 * keys++, false);
    }
  }
  s->arb_rec = rec.data();
  s->arb_rlen = s->arb_cur_len = len;
  s->arb_key_no = blk[SPB_KEY];
  s->arb_partial = nullptr;
  // With no key field converted, the blank record isn't a meaningful start value, so the stream is
  // told to begin at the first record.
  s->arb_mod = keys == 0 ? uint32_t(ARB_FIRST) : 0u;
  fm_start(s);
  // The record buffer is local, so the stream must let go of it before the return.
  s->arb_rec = nullptr;
  s->arb_mod = 0;
  return 1;
}

// Appends up to the wanted number of lines, continuing where the last call stopped. With 15
// wanted, the first call writes tags 1 to 15 and the second 16 to 30. Status 1 in the block tells
// the caller that the list has ended; the return value is 1 in either case.
int SP_POPULATE_SCAN(void* const* args, int count) {
  RtArgs a(args, count);
  if (short_arg(a, 0, kSpBlkLen)) return 0;
  uint8_t* blk = a.data(0);
  ARB* dspl = fm_arb_handles.find(a.file(1));
  ARB* s = arb_at(blk, SPB_STRM);
  if (dspl == nullptr || (s == nullptr && !no_tokens(blk)) || a.int32(2) == nullptr) return 0;
  const int32_t want = *a.int32(2);
  // Tags start again from 1 with each scan and each start.
  if (get_le32(blk + SPB_LINES) == 0) scan_dspl_clear(dspl, kSpModule);
  if (s == nullptr) {
    put_le32(blk + SPB_STATUS, 1);
    return 1;
  }
  PCB* caller = a.caller();
  ARB* tags = arb_at(blk, SPB_TAGS);
  ARB* ctl = arb_at(blk, SPB_CTL);
  const std::vector<ScanCol> cols = ctl != nullptr ? scan_ctl_columns(ctl) : std::vector<ScanCol>{};
  const uint8_t* cfi = cfi_at(blk);
  const bool token = blk[SPB_KIND] == SCAN_KIND_TOKEN;
  const std::vector<uint8_t>* token_key = token_key_of(blk);
  // The stream reads into a local buffer from here on, so both exits of the loop put the earlier
  // pointer back.
  uint8_t* kept = s->arb_rec;
  const uint16_t len = fm_get_rec_len(s);
  std::vector<uint8_t> buf(std::max<size_t>(len, 1));
  for (int32_t written = 0; written < want;) {
    s->arb_rec = buf.data();
    s->arb_rlen = s->arb_cur_len = len;
    // Reaching the line limit is treated exactly like the end of the file, which also ends the
    // list with status 1.
    const uint8_t* r = get_le32(blk + SPB_LINES) < kScanMaxLines ? fm_rdnxt_fast(s, 0) : nullptr;
    // A group's tokens end where the key's start changes.
    if (r != nullptr && token_key != nullptr && !scan_token_in_group(r, len, token_key->data())) r = nullptr;
    if (r == nullptr) {
      put_le32(blk + SPB_STATUS, 1);
      s->arb_rec = kept;
      return 1;
    }
    // Records rejected here or by the privilege check use up neither a tag nor a place in
    // `written`. The loop reads past them, so a call may read many more records than it shows.
    if (!scan_editor_keeps(blk[SPB_KIND], r, len)) continue;
    const int32_t cls = cfi != nullptr ? pi_rec_class(cfi, r) : -1;
    if (!pi_chk_priv(caller, caller != nullptr ? caller->profile : nullptr, cls, 1, "scanRead")) continue;
    const uint32_t tag = get_le32(blk + SPB_LINES) + 1;
    put_le32(blk + SPB_LINES, tag);
    uint8_t line[kSpDsplLen];
    std::memset(line, ' ', sizeof line);
    put_le16(line + SPD_TAG, uint16_t(tag));
    line[SPD_FLAG] = '0';
    // Ties the line's tag to the record's id. SP_SCAN_CLEANUP relies on this pair to find the
    // record again, since the display line carries only the tag.
    if (tags != nullptr) {
      std::vector<uint8_t> t(kSpTagHead + s->arb_rid_len + kSpTagTail, 0);
      put_le32(t.data(), tag);
      if (s->arb_rec_id_area != nullptr) std::memcpy(t.data() + kSpTagHead, s->arb_rec_id_area, s->arb_rid_len);
      write_to(tags, t.data(), uint16_t(t.size()), "Bad write ");
    }
    if (token) {
      if (len >= dtoken_off::text + 30) std::memcpy(line + SPD_TEXT, r + dtoken_off::text, 30);
    } else {
      std::vector<ScanCol> shown;
      // Length 0 marks control records kept for hidden key fields; they have no column to fill.
      for (const ScanCol& c : cols)
        if (get_le16(c.rec + SCANCTL_LEN) != 0) shown.push_back(c);
      uint8_t text[kSpLineLen];
      std::memset(text, ' ', sizeof text);
      for (const ScanCol& c : shown) {
        const uint16_t off = get_le16(c.rec + SCANCTL_OFF), at = get_le16(c.rec + SCANCTL_COL);
        const uint32_t w = get_le32(c.rec + SCANCTL_CNV + cnv_off::ext_len);
        // A field reaching past the record, or a column past the line's end, is left blank. With w
        // = 10 a column may start at 122 at the latest.
        if (size_t(off) + get_le16(c.rec + SCANCTL_LEN) > len || at + w > kSpLineLen || w == 0) continue;
        scan_convert(c.rec + SCANCTL_CNV, const_cast<uint8_t*>(r) + off, text + at, true);
      }
      std::memcpy(line + SPD_TEXT, text, kSpLineLen);
    }
    write_to(dspl, line, uint16_t(kSpDsplLen), "Bad scan dspl write ");
    ++written;
  }
  s->arb_rec = kept;
  return 1;
}

// Ends the scan: finds the flagged line, reads its record again, delivers it by kind, then
// releases the stream, the tag file and the statement's scratch files. It returns 1 even if
// nothing was picked or the pick was refused; a refusal shows in the block's status. The control
// file is not closed here but by the next SP_SET_SCAN_FLDS or by sp_scan_clr_scope.
int SP_SCAN_CLEANUP(void* const* args, int count) {
  RtArgs a(args, count);
  if (short_arg(a, 0, kSpBlkLen)) return 0;
  uint8_t* blk = a.data(0);
  ARB* dspl = fm_arb_handles.find(a.file(1));
  ARB* s = arb_at(blk, SPB_STRM);
  ARB* tags = arb_at(blk, SPB_TAGS);
  PCB* p = get_scan_pcb(a.caller());
  uint8_t picked[kSpDsplLen];
  const bool selected = dspl != nullptr && get_selected(dspl, picked);
  const uint8_t kind = blk[SPB_KIND];
  const uint8_t* citm = citm_of(p);
  std::vector<uint8_t> rec;
  bool have = false;
  if (selected && s != nullptr && tags != nullptr && p != nullptr) {
    std::vector<uint8_t> t(kSpTagHead + s->arb_rid_len + kSpTagTail, 0);
    if (get_scan_tag(tags, get_le16(picked + SPD_TAG), t.data(), uint16_t(t.size()))) {
      const uint16_t len = fm_get_rec_len(s);
      rec.assign(std::max<size_t>(len, 1), ' ');
      if (kind == SCAN_KIND_PCF) {
        // The record id goes to the process's own stream, the one pi_read
        // reads; the block's file is only the open file it is attached to.
        ARB* pcf = p->pcf_strm;
        if (pcf != nullptr && pcf->arb_rec_id_area != nullptr) {
          std::memcpy(pcf->arb_rec_id_area, t.data() + kSpTagHead, s->arb_rid_len);
          pi_read(p, ARB_REC_ID);
          if (fp_phase(p) == 6) fp_set_option(p, 22);
          // Here pi_read has put the record into the process itself. `rec` stays blank and must
          // not be used for this kind; only `have` matters further on.
          have = true;
        }
      } else {
        // The saved id goes into the stream's id area and ARB_REC_ID makes the read go by it, so
        // the pick is found wherever the stream stood after the last page.
        if (s->arb_rec_id_area != nullptr) std::memcpy(s->arb_rec_id_area, t.data() + kSpTagHead, s->arb_rid_len);
        FmArbKeep skeep(s);
        s->arb_rec = rec.data();
        s->arb_rlen = s->arb_cur_len = len;
        s->arb_mod = ARB_REC_ID;
        have = fm_read(s) == 1;
      }
    }
  }
  // A pick for these kinds is turned down when the item's CITM_SCAN_KEY isn't 1, except in phase
  // 6. The record has been read by then, but nothing is handed back and the status is set to
  // kSpRefused.
  const bool refused = (kind == SCAN_KIND_LOOKUP || kind == SCAN_KIND_TOKEN || kind == SCAN_KIND_STMT) &&
                       citm != nullptr && citm[CITM_SCAN_KEY] != 1 && p != nullptr && fp_phase(p) != 6;
  if (refused) put_le32(blk + SPB_STATUS, kSpRefused);
  // A refused pick counts as no pick, so the SCAN statement's cancel code runs for both. It has to
  // run before the release below closes that code's file.
  if ((!have || refused) && kind == SCAN_KIND_STMT) scan_run_code(p, &p->scan_cancel, "Bad scratch ", kScanOptField, blk + SPB_FILE_NAME);
  if (have && !refused && p != nullptr) {
    if (kind == SCAN_KIND_STMT) {
      scan_stmt_handback(p, rec.data(), uint16_t(rec.size()), "Bad scratch ", blk + SPB_FILE_NAME);
    } else if (kind == SCAN_KIND_PCF) {
      // The whole record was replaced, so every item is marked, from the last down to 1. Entry 0
      // isn't an item, and without a table the loop doesn't run.
      for (uint16_t i = p->itm_tbl != nullptr ? p->itm_cnt : 0; i >= 1; --i) mark(p->itm_tbl[i]);
    } else if (SeScanReq* req = se_scan(); req != nullptr) {
      scan_editor_result(req, kind, rec.data(), rec.size());
    } else if (citm != nullptr) {
      PiItmEnt& item = p->itm_tbl[p->curs_itm];
      uint8_t* v = fp_itm_value(p, citm);
      const uint16_t ilen = fp_itm_len(citm);
      if (kind == SCAN_KIND_TOKEN && rec.size() >= dtoken_off::text + 30 && v != nullptr) {
        // A binary item without token text takes the token's number, in the item's own width:
        // number 5 in a 2-byte item is stored as 05 00. Other items take the token's text.
        if (citm[CITM_CNV + cnv_off::alp_tok_text] == 0 && fp_itm_type(citm) == kElemBinary) {
          const uint32_t code = get_le32(rec.data() + dtoken_off::number);
          switch (ilen) {
            case 1: v[0] = uint8_t(code); mark(item); break;
            case 2: put_le16(v, uint16_t(code)); mark(item); break;
            case 4: put_le32(v, code); mark(item); break;
            default: break;  // another length stores nothing
          }
        } else {
          std::memset(v, ' ', ilen);
          // The text is cut or blank-padded to the item: a 10-byte item gets the first 10 of the
          // 30 characters, a 40-byte item all 30 and 10 blanks.
          std::memcpy(v, rec.data() + dtoken_off::text, std::min<size_t>(30, ilen));
          mark(item);
        }
      }
    }
  }
  // Release.
  drop_stream(blk);
  // `tags` was looked up before the stream was dropped and is still valid, since drop_stream
  // touches only the stream's entry.
  if (tags != nullptr) FM_CLOSE(tags, ARB_CLOSE_SCRATCH);
  forget(blk, SPB_TAGS);
  if (p != nullptr) {
    scan_stmt_scratch(p, "Bad scan close ");
    for (ARB** own : {&p->scan_setup, &p->scan_cancel})
      if (*own != nullptr) {
        // The pointer is cleared after the close, so another cleanup of the same process finds
        // nothing left to close.
        FM_CLOSE(*own, ARB_CLOSE_SCRATCH);
        *own = nullptr;
      }
  }
  return 1;
}

// ---------------------------------------------------------------- information

int SP_GET_INFO(void* const* args, int count) {
  RtArgs a(args, count);
  if (short_arg(a, 0, kSpInfoLen)) return 0;
  static constexpr uint8_t kFresh[3] = {0, 0, 0xFF};
  if (SeScanReq* req = se_scan()) {
    // The first request in an editor session gets a zeroed record with the starting bytes;
    // `has_info` keeps later calls from resetting what SP_SET_INFO stored.
    if (!req->has_info) {
      std::memset(req->info, 0, kSpInfoLen);
      std::memcpy(req->info + TRK_FILE, kFresh, 3);
      req->has_info = true;
    }
    std::memcpy(a.data(0), req->info, kSpInfoLen);
    return 1;
  }
  PCB* p = get_scan_pcb(a.caller());
  if (p == nullptr) return 0;
  // Without a current item there is nowhere to keep a record, so a temporary one is returned that
  // carries only the process's handle and the starting bytes.
  if (p->curs_itm == 0) {
    uint8_t r[kSpInfoLen] = {};
    put_le32(r + TRK_PCB, pi_pcb_handle(p));
    std::memcpy(r + TRK_FILE, kFresh, 3);
    std::memcpy(a.data(0), r, kSpInfoLen);
    return 1;
  }
  std::memcpy(a.data(0), get_scan_track(p, p->curs_itm, kFresh), kSpInfoLen);
  return 1;
}

// For the editor the whole record is stored as given. For a process only the three bytes at
// TRK_FILE are taken over into the current item's record, and with no item the call succeeds
// without storing anything.
int SP_SET_INFO(void* const* args, int count) {
  RtArgs a(args, count);
  if (short_arg(a, 0, kSpInfoLen)) return 0;
  if (SeScanReq* req = se_scan()) {
    std::memcpy(req->info, a.data(0), kSpInfoLen);
    req->has_info = true;
    return 1;
  }
  PCB* p = get_scan_pcb(a.caller());
  if (p == nullptr || p->curs_itm == 0) return 1;
  static constexpr uint8_t kFresh[3] = {0, 0, 0xFF};
  uint8_t* t = get_scan_track(p, p->curs_itm, kFresh);
  // The record keeps its own links, process and item: only the free bytes
  // are the caller's.
  std::memcpy(t + TRK_FILE, a.data(0) + TRK_FILE, 3);
  t[19] = 0;
  return 1;
}

// Drops entries filed at `level` or deeper: for level 3 those of 3 and 4 go and those of 2 stay.
// The blocks themselves are not touched, but a word left in one no longer resolves, so arb_at
// answers null for it.
void sp_scan_clr_scope(uint32_t level) {
  Tables& t = tables();
  for (auto it = t.arb_level.begin(); it != t.arb_level.end();) {
    if (it->second < level) {
      ++it;
      continue;
    }
    // Copied out because the entry is erased at the end of the pass, while the handle is still
    // needed for the other tables.
    const uint32_t h = it->first;
    if (ARB* a = t.arbs.find(h)) {
      // The scanned file is the process's or closes with the level.
      const int word = t.word[h];
      if (word == SPB_STRM) fm_detach(a);
      if (word == SPB_CTL || word == SPB_TAGS) FM_CLOSE(a, ARB_CLOSE_SCRATCH);
      t.arbs.release(h);
    }
    t.word.erase(h);
    t.token_keys.erase(h);
    it = t.arb_level.erase(it);
  }
  for (auto it = t.cfi_level.begin(); it != t.cfi_level.end();) {
    if (it->second < level) {
      ++it;
      continue;
    }
    // These entries are borrowed pointers to descriptions owned elsewhere, so releasing the handle
    // is all there is to do.
    if (t.cfis.find(it->first) != nullptr) t.cfis.release(it->first);
    it = t.cfi_level.erase(it);
  }
}

// Counts handles still filed in both tables, so a scan that has been fully released adds nothing
// to it.
size_t sp_scan_live() { return tables().arbs.live() + tables().cfis.live(); }
