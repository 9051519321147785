// The scan's control block and work files: the block that scan_rec byte
// 240 names by handle, the column file SCANCTL, the tag file, and the
// release that ends a scan (docs/formats/scan.md).
//
// Invariants: scan_rec byte 240 holds 0 or the handle of a live block of
// this table; a word that names no live block (stale, forged, or written
// by ILF code) is never used as an address, it makes the routine answer
// "no scan". A released block's handle is gone at once. Every block ends
// with its scope level at the latest, however the level ended (a clean-up
// the ILF code never reached, an internal error that unwound it).
#include <algorithm>
#include <cstring>

#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "foundation/memory.h"
#include "procrt/procrt.h"
#include "rtlib/internal/rtscan.h"
#include "rtlib/internal/rtscan_int.h"
#include "rtlib/internal/spscan.h"

namespace {

HandleTable<ScanCtl>& ctls() {
  static HandleTable<ScanCtl> t("SCAN CTL");
  return t;
}
// Every live block, for the end of its scope level.
std::vector<ScanCtl*>& live_ctls() {
  static std::vector<ScanCtl*> v;
  return v;
}

// Gives back what the block holds (prototypes, SCANCTL and the tag file,
// the stream, a file the set-up opened) and ends it and its handle.
void release_ctl(ScanCtl* c) {
  auto& live = live_ctls();
  live.erase(std::remove(live.begin(), live.end(), c), live.end());
  for (uint8_t* proto : c->protos) fm_uncache(proto);
  for (ARB* a : {c->ctl, c->tags})
    if (a != nullptr) FM_CLOSE(a, ARB_CLOSE_SCRATCH);
  if (c->strm != nullptr) fm_detach(c->strm);
  if (c->own_file && c->file != nullptr) FM_CLOSE(c->file, 0);
  ctls().release(c->handle);
  delete c;
}

// A memory file of the scan (owner "RT", code "SC") keyed by its first two
// bytes as an unsigned number.
ARB* create_work(uint16_t rlen, uint32_t scope) {
  FDB fdb{};
  KDB kdb[1];
  SDB sdb[1];
  INIT_SCAN_CTL_FDB(&fdb, kdb, sdb);
  fdb.fdb_rlen = rlen;
  if (!FM_CREATE(&fdb, scope, 0, 0x883, 15, 15)) return nullptr;
  return fdb.fdb_arb;
}

}  // namespace

void INIT_SCAN_CTL_FDB(FDB* fdb, KDB* kdb, SDB* sdb) {
  const uint8_t nkey = uint8_t(fm_parse_keys("0:2b", kdb, 1, sdb, 1, 0, '+'));
  INIT_FDB(fdb, FI_KIND_MEM, uint16_t(kScanCtlRecLen), 0, kdb, nkey);
  INIT_UNIQUE_PATH(fdb, "RT", "SC", PATH_TYPE_DATA);
}

uint32_t scan_scope(PCB* caller) {
  return caller != nullptr && caller->pool != nullptr ? caller->pool->scope : com->com_proc_scope;
}

ScanCtl* scan_ctl_new(uint8_t* scan_rec, PCB* caller) {
  auto* c = new ScanCtl{};
  c->scope = scan_scope(caller);
  c->ctl = create_work(uint16_t(kScanCtlRecLen), c->scope);
  if (c->ctl == nullptr) {
    delete c;
    checkstat(0, "Can't creaet scan ctl file ", kScanModule, __LINE__);
  }
  c->handle = ctls().put(c);
  live_ctls().push_back(c);
  put_le32(scan_rec + SCANREC_CTL, c->handle);
  return c;
}

void rt_scan_clr_scope(uint32_t level) {
  // A copy: each release takes its block off the list.
  const std::vector<ScanCtl*> live = live_ctls();
  for (ScanCtl* c : live)
    if (c->scope >= level) release_ctl(c);
  sp_scan_clr_scope(level);
}

ScanCtl* scan_ctl_of(const uint8_t* scan_rec) { return ctls().find(get_le32(scan_rec + SCANREC_CTL)); }

ARB* scan_tag_file(ScanCtl* c, uint32_t rid_len) {
  c->tags = create_work(uint16_t(rid_len + kScanTagHead), c->scope);
  if (c->tags == nullptr) checkstat(0, "Bad scan tag create ", kScanModule, __LINE__);
  c->rid_len = rid_len;
  return c->tags;
}

std::vector<ScanCol> scan_columns(ScanCtl* c) { return scan_ctl_columns(c->ctl); }

std::vector<ScanCol> scan_ctl_columns(ARB* ctl) {
  std::vector<ScanCol> cols;
  for (const auto& r : scan_file_records(ctl, uint16_t(kScanCtlRecLen))) {
    ScanCol col;
    std::memcpy(col.rec, r.data(), kScanCtlRecLen);
    cols.push_back(col);
  }
  return cols;
}

bool write_scan_ctl(ARB* ctl, uint16_t off, uint16_t col, uint16_t len, const uint8_t* cnv) {
  uint8_t rec[kScanCtlRecLen] = {};
  put_le16(rec + SCANCTL_OFF, off);
  put_le16(rec + SCANCTL_COL, col);
  put_le16(rec + SCANCTL_LEN, len);
  if (cnv != nullptr) std::memcpy(rec + SCANCTL_CNV, cnv, kCnvSize);
  FmArbKeep keep(ctl);
  ctl->arb_rec = rec;
  ctl->arb_rlen = ctl->arb_cur_len = uint16_t(kScanCtlRecLen);
  ctl->arb_mod = 0;
  return fm_write(ctl) != 0;
}

bool get_scan_ctl(ARB* ctl, uint16_t off, uint8_t* rec) {
  std::memset(rec, 0, kScanCtlRecLen);
  put_le16(rec + SCANCTL_OFF, off);
  FmArbKeep keep(ctl);
  return fm_read_exact(ctl, rec, uint16_t(kScanCtlRecLen)) == 1;
}

void scan_line_text(const std::vector<ScanCol>& cols, const uint8_t* rec, uint16_t rec_len, uint8_t* text) {
  for (const ScanCol& col : cols) {
    const uint16_t off = get_le16(col.rec + SCANCTL_OFF), at = get_le16(col.rec + SCANCTL_COL);
    const uint16_t len = get_le16(col.rec + SCANCTL_LEN);
    if (size_t(off) + len > rec_len || at >= kScanLineLen) continue;
    const uint32_t width = get_le32(col.rec + SCANCTL_CNV + cnv_off::ext_len);
    if (width == 0 || at + width > kScanLineLen) continue;
    scan_convert(col.rec + SCANCTL_CNV, const_cast<uint8_t*>(rec) + off, text + at, true);
  }
}

void scan_release(uint8_t* scan_rec, PCB* scanned) {
  ScanCtl* c = scan_ctl_of(scan_rec);
  put_le32(scan_rec + SCANREC_CTL, 0);
  if (c != nullptr) release_ctl(c);
  const uint8_t status = scan_rec[SCANREC_STATUS];
  if (status == ' ' || status == '!' || scanned == nullptr) return;
  scan_stmt_scratch(scanned, "Bad scan close ");
}

void scan_stmt_scratch(PCB* scanned, const char* text) {
  if (scanned == nullptr || scanned->scan_stmt == nullptr) return;
  if (!FM_CLOSE(scanned->scan_stmt, ARB_CLOSE_SCRATCH)) checkstat(scanned->scan_stmt->arb_stat, text, kScanModule, __LINE__);
  scanned->scan_stmt = nullptr;
}

size_t scan_ctl_count() { return ctls().live(); }
