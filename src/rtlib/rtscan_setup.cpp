// RT_SCAN_SETUP: prepares a scan for the scan process's dialog. It finds
// the scanned process (the invoker of the caller's invoker), chooses the
// file and access path (rtscan_choice.cpp), builds the control block, the
// display columns in SCANCTL, asks the start value through "SCAN KEY
// VALUE", positions a stream on the scanned file and makes the tag file.
// A request of the statement editor lists its design files (APPL, FIELD,
// RECORD, PROCESS; rtscan_elem.cpp) or a token group instead.
// Its outcome is scan_rec byte 201: 0 ready, 0xFF no scan, 0xFE the
// operator cancelled the start value.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dictionary/dictionary.h"
#include "editors/scanreq.h"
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
#include "rtlib/rtfns.h"
#include "rtlib/internal/rtpass.h"
#include "rtlib/internal/rtscan.h"
#include "rtlib/internal/rtscan_int.h"

namespace {

// A start dialog takes at most ten key fields, and their values lie in ENTRY at a stride of 32
// bytes: field 0 at SCANENT_VALUES, field 2 at 64 bytes past it.
constexpr size_t kMaxStartFields = 10;
constexpr size_t kStartSlot = 32;

// Kinds that get a display column of their own. Kind 2 is treated as a group by columns() and
// spread over its members; an element of a kind that is neither adds no width and is passed over.
bool column_kind(uint8_t k) { return k == 1 || (k >= 4 && k <= 9); }

// The current item number counts from 1 and indexes itm_tbl directly, so 0 means no item and
// itm_cnt itself is still valid. Callers must expect null.
const uint8_t* citm_of(PCB* pcb) {
  return pcb->curs_itm != 0 && pcb->itm_tbl != nullptr && pcb->curs_itm < pcb->itm_cnt + 1u
             ? pcb->itm_tbl[pcb->curs_itm].itm
             : nullptr;
}

// Working state of one set-up. open_file() has to run first, since it supplies cfi, file and
// key_no; columns() then needs ctl, and start_dialog() needs the key offsets that columns() left
// in ctl as well as a filled start record. The pointers are borrowed: there is no destructor that
// closes or frees them.
struct Setup {
  Setup(PCB* c, PCB* s, uint8_t* r, ARB* e) : caller(c), scanned(s), rec(r), entry(e) {}
  PCB* caller;
  PCB* scanned;
  uint8_t* rec;   // scan_rec
  ARB* entry;
  ScanCtl* ctl = nullptr;
  const uint8_t* cfi = nullptr;
  ARB* file = nullptr;
  uint8_t key_no = 0;
  uint8_t val_key = 0;  // a look-up's own key (the CDLU's), whose field it hands back
  std::vector<uint8_t> start;
  // Next free display position, counted from 0. It is one byte wide, so columns() caps it at 255.
  uint8_t col = 0;

  uint8_t kind() const { return rec[SCANREC_KIND]; }
  void none() { rec[SCANREC_STATUS] = kScanStatusNone; }

  bool open_file();
  bool open_stmt_file();
  void columns(ARB* el);
  void add_single(ARB* el, const uint8_t* e, bool is_key, uint8_t** proto);
  uint32_t add_group(ARB* el, uint8_t* e, uint8_t** proto, bool is_key);
  bool headings_fit(const uint8_t* e, uint32_t at, uint32_t* width);
  bool compile(const uint8_t* e, uint8_t* cnv, uint8_t* proto, uint32_t* width);
  bool granted(const uint8_t* e);
  uint32_t start_dialog();
};

// Sets cfi, file and key_no by the kind of scan; false makes rt_scan_setup report no scan. The
// principal file, query and look-up cases borrow a file area the scanned process already has,
// while the statement and design cases open a file that the scan must close.
bool Setup::open_file() {
  const uint8_t phase = fp_phase(scanned);
  const uint8_t* citm = citm_of(scanned);
  switch (kind()) {
    case SCAN_KIND_PCF:
    case SCAN_KIND_QUERY: {
      // Only the principal file scan depends on the phase; a query scan of the same file area is
      // accepted in any phase.
      if (kind() == SCAN_KIND_PCF && phase != 1 && phase != 6) return false;
      PiFileArea* fa = scanned->pcf_fa != nullptr ? pi_file_area(scanned->pcf_fa) : nullptr;
      if (fa == nullptr || fa->arb == nullptr || fa->cfi == nullptr) return false;
      cfi = fa->cfi;
      file = fa->arb;
      key_no = fa->key_no;
      return true;
    }
    case SCAN_KIND_LOOKUP: {
      if (citm == nullptr) return false;
      // An item whose CITM_SCAN_KEY is 1 may be looked up in any phase, other items only in phase
      // 1 or 6.
      if (citm[CITM_SCAN_KEY] != 1 && phase != 1 && phase != 6) return false;
      const uint8_t* cd = get_cdlu(scanned, get_le16(citm + CITM_DLU));
      if (cd == nullptr) checkstat(0, "Bad cdlu ", kScanModule, __LINE__);
      uint8_t* area = pi_pdf(scanned, get_le32(cd + CDLU_HDL_DLN));
      PiFileArea* fa = area != nullptr ? pi_file_area(area) : nullptr;
      if (fa == nullptr || fa->arb == nullptr || fa->cfi == nullptr) return false;
      cfi = fa->cfi;
      file = fa->arb;
      key_no = uint8_t(get_le16(cd + CDLU_KEY));
      return true;
    }
    case SCAN_KIND_STMT:
      return open_stmt_file();
    case SCAN_KIND_TOKEN:
      return true;
    case SCAN_KIND_DESIGN: {
      // The statement editor's request, refined by its kind: a token
      // request is a token scan of the request's field; the others list a
      // design file, which the scanned module must have compiled.
      const SeScanReq* req = se_scan();
      const uint8_t k = req != nullptr ? scan_design_kind(req->kind) : uint8_t(SCAN_KIND_NONE);
      if (k == SCAN_KIND_NONE) return false;
      rec[SCANREC_KIND] = k;
      // A token scan leaves cfi and file null, so rt_scan_setup has to branch off to
      // scan_token_setup before it reads the CFI.
      if (k == SCAN_KIND_TOKEN) return true;
      if (!scan_design_open(scanned, *req, k, scan_scope(caller), &cfi, &file)) return false;
      key_no = 0;
      return true;
    }
    default:
      return false;
  }
}

bool Setup::open_stmt_file() {
  // On entry SCANREC_LINES carries the zero-based number of the chosen statement record: with 3
  // records, 0 to 2 are accepted and 3 is refused. It is read before 0xFFFF overwrites it, and
  // rt_scan_setup later resets it to 0 for a scan that is ready.
  const uint16_t want = get_le16(rec + SCANREC_LINES);
  ARB* a = scanned->scan_stmt;
  if (a == nullptr) return false;
  const auto recs = scan_file_records(a, uint16_t(kScanStmtSize));
  if (want >= recs.size()) return false;
  const uint8_t* srec = recs[want].data();
  put_le16(rec + SCANREC_LINES, 0xFFFF);
  PATH path;
  path_get(srec + SCAN_STMT_PATH, &path);
  // The compiled file is looked up by 11 bytes, the 3 of the application followed by the 8 of the
  // file name. A file the scanned module was not compiled with has no CFI and so cannot be
  // scanned.
  uint8_t key[11];
  std::memcpy(key, path.path_ap, 3);
  std::memcpy(key + 3, path.path_nam, 8);
  const uint8_t* em = scanned->module != nullptr ? scanned->module->em : nullptr;
  cfi = em != nullptr ? pi_get_cfi(em, key) : nullptr;
  if (cfi == nullptr) return false;
  CfiFdb d;
  cfi_fdb(scanned->module, cfi, &d);
  // The descriptor comes from the compiled file, but the path is the statement's own, so it must
  // be replaced after cfi_fdb has filled the descriptor and before the open.
  d.fdb.fdb_path = path;
  // In rt_scan_setup this runs before the control block is made, so ctl is still null and the
  // scope is taken from the caller.
  if (!FM_OPEN(&d.fdb, ctl != nullptr ? ctl->scope : scan_scope(caller), scan_open_options(path.path_ap), 15, 15))
    return false;
  file = d.fdb.fdb_arb;
  key_no = 0;
  return true;
}

// The grant is checked against the application and file in scan_rec, so both must be stored there
// before columns() runs.
bool Setup::granted(const uint8_t* e) { return scan_elem_granted(caller, e, rec + SCANREC_AP, rec + SCANREC_FILE); }

// The heading width of an element (1 and its longer heading); false when
// it would pass column 80 from `at`.
bool Setup::headings_fit(const uint8_t* e, uint32_t at, uint32_t* width) {
  // Headings of 12 and 7 characters give a width of 13: from position 67 that ends at 80 and fits,
  // from 68 it does not. The width is set even when the answer is false, which add_group relies on
  // when it calls only for the width.
  const size_t h = std::max(scan_trimmed(e + delem_off::head1, 30), scan_trimmed(e + delem_off::head2, 30));
  *width = uint32_t(h) + 1;
  return at + *width <= kScanLineLen;
}

// Builds the element's conversion block in cnv, which must hold kCnvSize bytes, and returns its
// external length as the display width. On false the width is left unset.
bool Setup::compile(const uint8_t* e, uint8_t* cnv, uint8_t* proto, uint32_t* width) {
  cv_elem d{};
  cv_bld_sitm(&d, e, nullptr, reinterpret_cast<const char*>(rec + SCANREC_AP),
              reinterpret_cast<const char*>(rec + SCANREC_VER));
  const uint32_t area[2] = {1, uint32_t(kScanLineLen)};
  std::memset(cnv, 0, kCnvSize);
  if (!cv_get_cnv_elem(cnv, &d, reinterpret_cast<const char*>(rec + SCANREC_VER), area)) return false;
  // With a prototype record at hand the block's internal address is cleared before it is stored in
  // SCANCTL.
  if (proto != nullptr) put_le32(cnv + cnv_off::int_addr, 0);
  *width = get_le32(cnv + cnv_off::ext_len);
  return true;
}

void put_heads(uint8_t* rec, const uint8_t* e, uint32_t at) {
  for (int i = 0; i < 2; ++i) {
    const uint8_t* h = e + (i == 0 ? delem_off::head1 : delem_off::head2);
    uint8_t* line = rec + (i == 0 ? SCANREC_HEAD1 : SCANREC_HEAD2);
    // The heading is cut at the end of the line: 12 characters at position 75 leave room for 5.
    // The inner min keeps the unsigned subtraction from wrapping when `at` lies past the line.
    const size_t n = std::min<size_t>(scan_trimmed(h, 30), kScanLineLen - std::min<size_t>(at, kScanLineLen));
    std::memcpy(line + at, h, n);
  }
}

// A group's members as columns; a key's group makes the members that got
// their column its key fields, in file order (the first shares the group's
// offset), so that the start value has one slot per member.
uint32_t Setup::add_group(ARB* el, uint8_t* e, uint8_t** proto, bool is_key) {
  // The group's tok_name is compared with each member's name to find the last one, which ends the
  // walk.
  char last[22];
  std::memcpy(last, e + delem_off::tok_name, 22);
  uint32_t run = 0;
  uint8_t m[kDelemSize];
  // The walk advances a copy, because the caller still reads the group's own length from e
  // afterwards.
  std::memcpy(m, e, kDelemSize);
  while (scan_next_elem(el, m) == 1) {
    const bool is_last = std::memcmp(m + delem_off::name, last, 22) == 0;
    const uint16_t off = get_le16(m + delem_off::offset);
    uint8_t had[kScanCtlRecLen];
    // A member whose offset already has a column is skipped, as is one the caller has no grant
    // for. Neither becomes a key field here.
    if (column_kind(m[delem_off::kind]) && !get_scan_ctl(ctl->ctl, off, had) && granted(m)) {
      uint8_t cnv[kCnvSize];
      uint32_t disp = 0, head = 0;
      if (!compile(m, cnv, *proto, &disp)) checkstat(0, "Bad scan write ", kScanModule, __LINE__);
      headings_fit(m, 0, &head);
      const uint32_t w = std::max(disp, head);
      // The first member that would pass the line ends the group: with col 60, run 15 and a width
      // of 8 the end would be 83, so this member and those after it get no column.
      if (col + run + w > kScanLineLen) break;
      put_heads(rec, m, col + run);
      if (!write_scan_ctl(ctl->ctl, off, uint16_t(col + run), get_le16(m + delem_off::length), cnv))
        checkstat(ctl->ctl->arb_stat, "Bad scan write ", kScanModule, __LINE__);
      if (is_key && ctl->key_offs.size() < kMaxStartFields) ctl->key_offs.push_back(off);
      // The extra 1 leaves a blank between members: a display width of 10 with a 4-character
      // heading gives w = 10 and moves the run on by 11.
      run += w + 1;
    }
    // Tested for skipped members too; otherwise a last member without a column would let the walk
    // run on into elements outside the group.
    if (is_last) break;
  }
  return run;
}

// Lays out the line from the scanned module's scan entries for this file: the access key's element
// first, then the listed elements. The first to claim an offset keeps the column, so a key that is
// also listed appears once, at the front.
void Setup::columns(ARB* el) {
  const uint8_t* em = scanned->module != nullptr ? scanned->module->em : nullptr;
  ARB* scan = em != nullptr ? emrec_arb(em, EM_SCAN_H) : nullptr;
  if (scan == nullptr || cfi == nullptr) return;
  const uint16_t cfi_no = get_le16(cfi + CFI_NO);
  const uint8_t org = cfi[CFI_FDB + fdbfmt::kOrg];
  struct Ent {
    uint8_t ord;
    uint32_t no;
    bool key;
  };
  std::vector<Ent> ents;
  std::vector<Ent> listed;
  // A look-up hands back the field of its own key's element, whichever
  // path the list comes in.
  const bool lookup = kind() == SCAN_KIND_LOOKUP;
  uint32_t val_no = 0;
  bool has_val = false;
  // From organization 3 up the file is keyed; below that there is neither a key column nor a
  // look-up value.
  if (org >= 3) {
    if (const uint8_t* k = get_scan(scanned, cfi_no, key_no)) ents.push_back({k[SCAN_EL94], get_le32(k + SCAN_EL64), true});
    if (const uint8_t* v = lookup ? get_scan(scanned, cfi_no, val_key) : nullptr) {
      val_no = get_le32(v + SCAN_EL64);
      has_val = true;
    }
  }
  // Entries with ordinal 0 are not listed for display.
  for (const PlRec& r : pl_sub_records(scan))
    if (get_le16(r.p + SCAN_CFI) == cfi_no && r.p[SCAN_EL94] >= 1)
      listed.push_back({r.p[SCAN_EL94], get_le32(r.p + SCAN_EL64), false});
  // Order is by ordinal, then element number: (2, no. 7), (1, no. 9), (1, no. 4) come out as 4, 9,
  // 7.
  std::stable_sort(listed.begin(), listed.end(),
                   [](const Ent& a, const Ent& b) { return a.ord != b.ord ? a.ord < b.ord : a.no < b.no; });
  ents.insert(ents.end(), listed.begin(), listed.end());
  const char* fname = reinterpret_cast<const char*>(cfi + CFI_FDB + fdbfmt::kNam);
  uint8_t* proto = nullptr;
  if (!ctl->protos.empty()) proto = ctl->protos.back();
  // Settled ahead of the column loop, so the value handed back does not depend on its element
  // being granted or finding room on the line.
  if (has_val) {
    uint8_t e[kDelemSize];
    if (scan_read_elem(el, fname, val_no, e) != 1) checkstat(el->arb_stat, "Bad element read ", kScanModule, __LINE__);
    ctl->val_off = get_le16(e + delem_off::offset);
    ctl->val_len = get_le16(e + delem_off::length);
  }
  for (const Ent& en : ents) {
    uint8_t e[kDelemSize];
    if (scan_read_elem(el, fname, en.no, e) != 1) checkstat(el->arb_stat, "Bad element read ", kScanModule, __LINE__);
    // The key's name goes into ENTRY before the grant check, with all ten value slots blanked so
    // that values of an earlier scan do not show. `had` decides between rewriting the record and
    // writing a new one.
    if (en.key) {
      uint8_t erec[kEntryRecLen];
      std::memset(erec, ' ', sizeof erec);
      const bool had = fp_one_read(entry, erec, uint16_t(kEntryRecLen));
      std::memcpy(erec + SCANENT_APPL, rec + SCANREC_AP, 3);
      std::memcpy(erec + SCANENT_ELEM, e + delem_off::name, 22);
      std::memset(erec + SCANENT_VALUES, ' ', kMaxStartFields * kStartSlot);
      std::memcpy(erec + SCANENT_VERSION, rec + SCANREC_VER, 2);
      erec[SCANENT_VERSION + 2] = ' ';
      scan_put_entry(entry, erec, had, "Bad entry write ");
    }
    if (!granted(e)) continue;
    const uint16_t off = get_le16(e + delem_off::offset);
    if (uint8_t had[kScanCtlRecLen]; get_scan_ctl(ctl->ctl, off, had)) continue;
    uint32_t added = 0;
    const uint8_t k = e[delem_off::kind];
    if (column_kind(k)) {
      uint32_t head = 0;
      // A heading that does not fit ends the layout; later elements are not tried even if they are
      // narrower.
      if (!headings_fit(e, col, &head)) break;
      uint8_t cnv[kCnvSize];
      uint32_t disp = 0;
      if (!compile(e, cnv, proto, &disp)) checkstat(0, "scan write", kScanModule, __LINE__);
      if (col > kScanLineLen) break;
      put_heads(rec, e, col);
      if (!write_scan_ctl(ctl->ctl, off, col, get_le16(e + delem_off::length), cnv))
        checkstat(ctl->ctl->arb_stat, "scan write", kScanModule, __LINE__);
      // One blank follows the wider of value and heading. The heading width already includes it: a
      // 12-character heading over a 10-character value gives max(13, 11) = 13.
      added = std::max(head, disp + 1);
      if (en.key) {
        ctl->key_len = uint16_t(ctl->key_len + get_le16(e + delem_off::length));
        if (ctl->key_offs.size() < kMaxStartFields) ctl->key_offs.push_back(off);
      }
    } else if (k == 2) {
      // For a key group the members supply the offsets in key_offs, but key_len grows by the
      // length of the whole group.
      added = add_group(el, e, &proto, en.key);
      if (en.key) ctl->key_len = uint16_t(ctl->key_len + get_le16(e + delem_off::length));
    }
    if (added == 0) continue;
    col = uint8_t(std::min<uint32_t>(col + added, 255));
    // Cuts the row of '=' between columns: a first column that adds 11 blanks byte 10. A group is
    // cut only once, after its last shown member, so its underline runs through.
    if (col <= kScanLineLen) rec[SCANREC_UNDERLINE + col - 1] = ' ';
    if (col >= kScanLineLen) break;
  }
}

// The start-value dialog: the key fields' current values into ENTRY,
// "SCAN KEY VALUE", and the answers back into the start record.
uint32_t Setup::start_dialog() {
  uint8_t erec[kEntryRecLen];
  std::memset(erec, ' ', sizeof erec);
  const bool had = fp_one_read(entry, erec, uint16_t(kEntryRecLen));
  std::vector<ScanCol> cols = scan_columns(ctl);
  // These point into cols, which must not grow or be reordered while they are in use.
  std::vector<const ScanCol*> keys;
  uint32_t covered = 0;
  for (uint16_t off : ctl->key_offs) {
    // Fields are taken until their lengths cover the key: with key_len 12, fields of 8 and 4 bytes
    // end the search after two.
    if (covered >= ctl->key_len || keys.size() >= kMaxStartFields) break;
    auto it = std::find_if(cols.begin(), cols.end(), [&](const ScanCol& c) { return get_le16(c.rec + SCANCTL_OFF) == off; });
    if (it == cols.end()) checkstat(0, "Insufficient SCAN_CTL_BLKs for KEYs", kScanModule, __LINE__);
    keys.push_back(&*it);
    covered += get_le16(it->rec + SCANCTL_LEN);
  }
  for (size_t i = 0; i < keys.size(); ++i) {
    const uint16_t off = get_le16(keys[i]->rec + SCANCTL_OFF), len = get_le16(keys[i]->rec + SCANCTL_LEN);
    uint8_t* slot = erec + SCANENT_VALUES + kStartSlot * i;
    std::memset(slot, ' ', kScanSlotLen);
    // A field reaching past the start record is skipped but keeps its slot number, and the loop
    // after the dialog applies the same test, so slot i belongs to key i in both directions.
    if (size_t(off) + len > start.size()) continue;
    scan_start_value(keys[i]->rec + SCANCTL_CNV, start.data() + off, slot, true);
    // The old value now lives in the slot; blanking the field means the answer is later stored
    // over blanks, not over remains of the old key.
    std::memset(start.data() + off, ' ', len);
  }
  // The editor's lists of applications, fields and records start at the
  // request's current value.
  const SeScanReq* req = se_scan();
  // Relies on the kinds from APPL to RECORD being numbered without a gap. It must follow the loop
  // above, since it replaces what that put in the first slot.
  if (req != nullptr && kind() >= SCAN_KIND_APPL && kind() <= SCAN_KIND_RECORD)
    std::memcpy(erec + SCANENT_VALUES, req->value, kScanSlotLen);
  scan_put_entry(entry, erec, had, "Bad entry write ");
  const uint32_t r = scan_dialog(scanned, "SCAN KEY VALUE", true);
  // On cancel the start record is left with its key fields blanked, so the caller has to drop the
  // scan and not position with it.
  if (r == INVOC_CANCEL) return r;
  // The answers come back through the ENTRY file, so the record is read again before its slots are
  // converted.
  if (!fp_one_read(entry, erec, uint16_t(kEntryRecLen)))
    checkstat(entry->arb_stat, "Bad entry read ", kScanModule, __LINE__);
  for (size_t i = 0; i < keys.size(); ++i) {
    const uint16_t off = get_le16(keys[i]->rec + SCANCTL_OFF), len = get_le16(keys[i]->rec + SCANCTL_LEN);
    if (size_t(off) + len > start.size()) continue;
    scan_start_value(keys[i]->rec + SCANCTL_CNV, start.data() + off, erec + SCANENT_VALUES + kStartSlot * i, false);
  }
  return r;
}

}  // namespace

void scan_put_entry(ARB* a, uint8_t* rec, bool had, const char* text) {
  a->arb_rec = rec;
  a->arb_rlen = a->arb_cur_len = uint16_t(kEntryRecLen);
  a->arb_mod = 0;
  if (had ? fm_rewrite(a) : fm_write(a)) return;
  checkstat(a->arb_stat, text, kScanModule, __LINE__);
}

PCB* get_scan_pcb(PCB* caller) { return pi_invoker(pi_invoker(caller)); }

// Copies the scanned process's type 4 constraint blocks into `keep` and chains the copies, leaving
// the process's own chain untouched. The result points into `keep`, so it is valid only while that
// vector lives unchanged; null means there is no such constraint.
SCB* scan_pcf_constraint(PCB* scanned, std::vector<SCB>* keep) {
  keep->clear();
  for (SCB* b = scanned != nullptr ? pi_cns_scb(scanned) : nullptr; b != nullptr; b = b->scb_next)
    if (b->scb_type == 4) keep->push_back(*b);
  // The links are set once the vector is complete, because push_back may move the blocks and spoil
  // addresses taken earlier.
  for (size_t i = 0; i < keep->size(); ++i) (*keep)[i].scb_next = i + 1 < keep->size() ? &(*keep)[i + 1] : nullptr;
  return keep->empty() ? nullptr : keep->data();
}

// Makes a one-column list of an element's tokens, without a CFI or start dialog. 0 means there is
// no control block or the element file did not open; 1 also covers an empty list, for which no
// stream, tag file or column exists.
int scan_token_setup(PCB* caller, uint8_t* scan_rec, const char* ap, const char* ver, const char* elem) {
  ScanCtl* c = scan_ctl_of(scan_rec);
  if (c == nullptr) return 0;
  // The system's own applications keep their design files under "00".
  const char* v = IS_ZUV_AP(ap) ? "00" : ver;
  std::memcpy(scan_rec + SCANREC_AP, ap, 3);
  std::memcpy(scan_rec + SCANREC_VER, v, 2);
  std::memcpy(scan_rec + SCANREC_FILE, "TOKEN   ", 8);
  ARB* el = scan_open_delem(ap, v, "Can't open delem file ");
  if (el == nullptr) return 0;
  uint8_t e[kDelemSize];
  std::memset(e, 0, sizeof e);
  std::memcpy(e + delem_off::name, elem, 22);
  const int found = get_delem(el, reinterpret_cast<const uint8_t*>(elem), e);
  // The status is saved for the message before the file is closed.
  const uint32_t status = el->arb_stat;
  fm_close(el);
  if (found != 1) checkstat(status, "Bad element read ", kScanModule, __LINE__);
  std::memcpy(scan_rec + SCANREC_HEAD1, e + delem_off::head1, 30);
  std::memcpy(scan_rec + SCANREC_HEAD2, e + delem_off::head2, 30);
  put_le16(scan_rec + SCANREC_LINES, 0);
  put_le16(scan_rec + SCANREC_TAG, 0);
  c->file = scan_open_token(caller, ap, v);
  if (c->file == nullptr) return 1;  // an empty list
  c->own_file = true;
  FAD fad{};
  c->strm = FM_ATTACH(c->file, &fad, c->scope);
  if (c->strm == nullptr) checkstat(c->file->arb_stat, "Bad TOKEN file open ", kScanModule, __LINE__);
  c->rec_len = fm_get_rec_len(c->strm);
  // The buffer has at least 64 bytes even when the records are shorter.
  c->rec.assign(std::max<size_t>(c->rec_len, 64), ' ');
  // The stream starts at the first token of the element's group.
  c->token_key.assign(kScanTokenKeyLen, 0);
  scan_token_key(e, c->token_key.data());
  scan_token_start(c->strm, c->token_key.data(), c->rec.data(), c->rec_len);
  scan_tag_file(c, c->strm->arb_rid_len);
  const uint8_t type = e[delem_off::type];
  // The token's value starts at byte 24 for a binary element and at 28 for other types; its length
  // is the element's own.
  c->val_off = type == kElemBinary ? 24 : 28;
  c->val_len = get_le16(e + delem_off::length);
  c->key_len = c->val_len;
  // The single column stands at position 0 and is stored without a conversion block.
  if (!write_scan_ctl(c->ctl, c->val_off, 0, c->val_len, nullptr))
    checkstat(c->ctl->arb_stat, "Bad scan ctl write", kScanModule, __LINE__);
  return 1;
}

// Runs the column layout on a Setup of its own, so the results reach the caller through ctl and
// scan_rec, and the next free position as the return value. A negative val_key means the look-up
// value belongs to key_no itself.
uint8_t scan_walk_columns(PCB* caller, PCB* scanned, uint8_t* scan_rec, ARB* entry, ScanCtl* ctl, const uint8_t* cfi,
                          uint8_t key_no, ARB* el, int val_key) {
  Setup s{caller, scanned, scan_rec, entry};
  s.ctl = ctl;
  s.cfi = cfi;
  s.key_no = key_no;
  s.val_key = val_key < 0 ? key_no : uint8_t(val_key);
  s.columns(el);
  return s.col;
}

// The return value tells whether the set-up ran through, not whether there is a scan: no scan and
// a cancelled dialog return 1 with their status in scan_rec, while 0 is left for a token item or
// an element file that could not be had.
int rt_scan_setup(PCB* caller, uint8_t* rec, ARB* entry) {
  // Cleared first so that an early return does not leave the control block of an earlier scan in
  // the record.
  put_le32(rec + SCANREC_CTL, 0);
  Setup s{caller, get_scan_pcb(caller), rec, entry};
  if (s.scanned == nullptr || entry == nullptr) {
    s.none();
    return 1;
  }
  // 1. The track and the request's forgetting.
  uint8_t* track = get_scan_track(s.scanned, s.scanned->curs_itm);
  track[TRK_NO_START] = rec[SCANREC_NO_START] == '1' ? 1 : 0;
  // A blank kind forgets both the remembered file and path, '!' only the path. This must come
  // before slct_scan_fi, after which the same byte is read as the kind chosen.
  if (rec[SCANREC_KIND] == ' ') track[TRK_FILE] = track[TRK_PATH] = kScanNoChoice;
  if (rec[SCANREC_KIND] == '!') track[TRK_PATH] = kScanNoChoice;
  // 2, 3. The file.
  if (!slct_scan_fi(s.scanned, rec, entry) || s.kind() == SCAN_KIND_NONE) {
    s.none();
    return 1;
  }
  rec[SCANREC_STATUS] = 0;
  if (!s.open_file()) {
    s.none();
    return 1;
  }
  // 4. The access path.
  const uint8_t k = s.kind();
  // slct_access_path may change key_no, so the look-up's own key is kept here for the value to
  // hand back.
  const uint8_t dlu_key = s.key_no;
  const ScanDesignFile* design = scan_design_file(k);
  // Marks the files this set-up opened itself. They are closed here when no path is chosen, and
  // through own_file the control block knows about them later; the other files stay with the
  // scanned process.
  const bool own = k == SCAN_KIND_STMT || design != nullptr;
  if ((k == SCAN_KIND_LOOKUP || own) && !slct_access_path(s.scanned, rec, entry, s.cfi, &s.key_no)) {
    if (own && s.file != nullptr) FM_CLOSE(s.file, 0);
    s.none();
    return 1;
  }
  // 5. The control block.
  s.ctl = scan_ctl_new(rec, caller);
  s.ctl->kind = k;
  s.ctl->cfi = s.cfi;
  s.ctl->file = s.file;
  s.ctl->own_file = own;
  if (design != nullptr) {
    s.ctl->val_off = design->val_off;
    s.ctl->val_len = design->val_len;
  }
  // Blanks both heading lines in one go, which depends on SCANREC_HEAD2 following SCANREC_HEAD1
  // directly. The headings and the gaps in the underline are written over these fills by the
  // column layout.
  std::memset(rec + SCANREC_HEAD1, ' ', 2 * kScanLineLen);
  std::memset(rec + SCANREC_UNDERLINE, '=', kScanLineLen);
  // 6. Tokens.
  if (k == SCAN_KIND_TOKEN) {
    // A statement editor request names the element itself; without one the scanned process's
    // current item does, with the version from its invocation.
    if (const SeScanReq* req = se_scan()) return scan_token_setup(caller, rec, req->ap, req->ver, req->field);
    const uint8_t* citm = citm_of(s.scanned);
    if (citm == nullptr) return 0;
    char ver[2];
    std::memcpy(ver, s.scanned->invoc + INVOC_VER, 2);
    return scan_token_setup(caller, rec, reinterpret_cast<const char*>(citm + CITM_FLD_AP), ver,
                            reinterpret_cast<const char*>(citm + CITM_FLD_NAME));
  }
  // 7. The scanned file's identity and, for a look-up, the value handed back.
  const uint8_t* f = s.cfi + CFI_FDB;
  std::memcpy(rec + SCANREC_AP, f + fdbfmt::kAp, 3);
  std::memcpy(rec + SCANREC_VER, f + fdbfmt::kVer, 2);
  std::memcpy(rec + SCANREC_FILE, f + fdbfmt::kNam, 8);
  ARB* el = scan_open_delem(reinterpret_cast<const char*>(f + fdbfmt::kAp), reinterpret_cast<const char*>(f + fdbfmt::kVer),
                            "Can't open delem file ");
  if (el == nullptr) return 0;
  {
    CfiFdb d;
    cfi_fdb(s.scanned->module, s.cfi, &d);
    // Has to precede the column layout, which looks for the prototype in ctl->protos. The start
    // record below may use it too.
    if (uint8_t* proto = fm_cache(&d.fdb, PROTO_INITIAL)) s.ctl->protos.push_back(proto);
  }
  // 8. The columns.
  scan_walk_columns(caller, s.scanned, rec, entry, s.ctl, s.cfi, s.key_no, el, dlu_key);
  // 9. The stream and the start.
  fm_close(el);
  // The principal file's list shows what the scanned process may see: the
  // key values its invoker passed.
  FAD fad{};
  // Declared out here because fad_scb points into it and the stream is still positioned further
  // down.
  std::vector<SCB> cns;
  if (k == SCAN_KIND_PCF || k == SCAN_KIND_QUERY) fad.fad_scb = scan_pcf_constraint(s.scanned, &cns);
  if (const SeScanReq* req = se_scan(); req != nullptr && design != nullptr) fad.fad_scb = req->constraint;
  s.ctl->strm = FM_ATTACH(s.file, &fad, s.ctl->scope);
  if (s.ctl->strm == nullptr) checkstat(s.file->arb_stat, "Bad read ", kScanModule, __LINE__);
  s.ctl->rec_len = fm_get_rec_len(s.ctl->strm);
  s.ctl->rec.assign(s.ctl->rec_len, ' ');
  s.start.assign(s.ctl->rec_len, ' ');
  if (s.file->arb_rec != nullptr) {
    std::memcpy(s.start.data(), s.file->arb_rec, std::min<size_t>(s.file->arb_rlen, s.ctl->rec_len));
  } else if (!s.ctl->protos.empty()) {
    // A file the set-up opened itself has no record yet: its start record
    // is a new record's (zero numbers), never blanks read as a number.
    const uint8_t* proto = s.ctl->protos.front();
    std::memcpy(s.start.data(), proto, std::min<size_t>(fm_proto_len(proto), s.ctl->rec_len));
  }
  const bool keyed = s.cfi[CFI_FDB + fdbfmt::kOrg] >= 3;
  // The operator is asked only for keyed files, not for the principal file scan, and not when the
  // request switched the start value off. Otherwise the list starts from the record copied above.
  if (keyed && k != SCAN_KIND_PCF && track[TRK_NO_START] == 0) {
    if (s.start_dialog() == INVOC_CANCEL) {
      // Cancelling undoes what has been built so far; the status is set after the release.
      scan_release(rec, nullptr);
      scan_stmt_scratch(s.scanned, "Bad scan close");
      rec[SCANREC_STATUS] = kScanStatusCancelled;
      return 1;
    }
  }
  // 10. The position and the tag file.
  ARB* st = s.ctl->strm;
  // The stream is positioned with the start record and then switched to the control block's
  // buffer. Without the switch arb_rec would point into s.start, which is gone once this function
  // returns.
  st->arb_rec = s.start.data();
  st->arb_rlen = st->arb_cur_len = s.ctl->rec_len;
  st->arb_key_no = s.key_no;
  st->arb_partial = nullptr;
  st->arb_mod = 0;
  fm_start(st);
  st->arb_rec = s.ctl->rec.data();
  scan_tag_file(s.ctl, st->arb_rid_len);
  put_le16(rec + SCANREC_LINES, 0);
  put_le16(rec + SCANREC_TAG, 0);
  return 1;
}

// Argument 0 is scan_rec and must have its full length; argument 1 is the ENTRY file. A missing
// ENTRY is not refused here: rt_scan_setup answers it with the no-scan status.
int RT_SCAN_SETUP(void* const* args, int count) {
  RtArgs a(args, count);
  if (a.caller() == nullptr || a.data(0) == nullptr || a.size(0) < kScanRecLen) return 0;
  ARB* entry = fm_arb_handles.find(a.file(1));
  return rt_scan_setup(a.caller(), a.data(0), entry);
}
