// RT_POPULATE_SCAN and RT_SCAN_CLEANUP: the display lines of a set-up
// scan, page by page, and the hand-back of the picked line to the scanned
// process, which ends the scan.
//
// Invariants: tags only grow through a scan (also across restarts), and
// the tag file never holds two lines with one tag: the list ends at
// kScanMaxLines as at the end of the file. The display file holds the
// lines of one scan only. The display file's record area is never
// touched: lines are built in a buffer of their own.
#include <algorithm>
#include <cstring>
#include <vector>

#include "editors/scanreq.h"
#include "filemgr/filemgr.h"
#include "dictionary/records.h"
#include "dictionary/dictionary.h"
#include "filemgr/layouts.h"
#include "formats/formats.h"
#include "foundation/codes.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "frames/frames.h"
#include "executors/executors.h"
#include "procrt/procrt.h"
#include "rtlib/internal/rtpass.h"
#include "rtlib/internal/rtscan.h"
#include "rtlib/internal/rtscan_int.h"

namespace {

constexpr uint8_t kTokenPerCall = 20;

void write_rec(ARB* a, uint8_t* rec, uint16_t len, const char* text) {
  FmArbKeep keep(a);
  a->arb_rec = rec;
  a->arb_rlen = a->arb_cur_len = len;
  a->arb_mod = 0;
  if (!fm_write(a)) checkstat(a->arb_stat, text, kScanModule, __LINE__);
}

// One listed line: its tag record and its display line.
void put_line(ScanCtl* c, ARB* dspl, uint16_t tag, const uint8_t* text) {
  std::vector<uint8_t> t(kScanTagHead + c->rid_len, 0);
  put_le16(t.data(), tag);
  if (c->strm->arb_rec_id_area != nullptr) std::memcpy(t.data() + kScanTagHead, c->strm->arb_rec_id_area, c->rid_len);
  write_rec(c->tags, t.data(), uint16_t(t.size()), "Bad write ");
  uint8_t line[kScanDsplLen];
  std::memset(line, ' ', sizeof line);
  put_le16(line + SCANDSPL_TAG, tag);
  line[SCANDSPL_FLAG] = '0';
  std::memcpy(line + SCANDSPL_TEXT, text, kScanLineLen);
  write_rec(dspl, line, uint16_t(kScanDsplLen), "Bad scan dspl write ");
}

// The next line's tag, or 0 when the list is full.
uint16_t next_tag(uint8_t* scan_rec) {
  const uint16_t n = get_le16(scan_rec + SCANREC_LINES);
  if (n >= kScanMaxLines) return 0;
  put_le16(scan_rec + SCANREC_LINES, uint16_t(n + 1));
  return uint16_t(n + 1);
}

void first_lines(ScanCtl* c, ARB* dspl) {
  if (c->listed) return;
  scan_dspl_clear(dspl, kScanModule);
  c->listed = true;
}

// Back to the first line of the list: the stream at its record, the tag
// and display files emptied.
void restart(ScanCtl* c, ARB* dspl) {
  ARB* s = c->strm;
  if (s->arb_rec_id_area != nullptr && c->first_rid.size() <= s->arb_rid_len)
    std::memcpy(s->arb_rec_id_area, c->first_rid.data(), c->first_rid.size());
  s->arb_rec = c->rec.data();
  s->arb_rlen = s->arb_cur_len = c->rec_len;
  s->arb_mod = ARB_REC_ID;
  fm_read(s);
  s->arb_mod = ARB_REC_ID;
  fm_start(s);
  fm_del_all(c->tags);
  fm_del_all(dspl);
}

// The tag record of the picked line into rid: false when there is none.
bool picked_rid(ScanCtl* c, uint16_t tag, std::vector<uint8_t>* rid) {
  std::vector<uint8_t> t(kScanTagHead + c->rid_len, 0);
  put_le16(t.data(), tag);
  FmArbKeep keep(c->tags);
  if (fm_read_exact(c->tags, t.data(), uint16_t(t.size())) != 1) return false;
  rid->assign(t.begin() + kScanTagHead, t.end());
  return true;
}

// Reads the record a record id names through the scan's stream.
void read_by_rid(ScanCtl* c, const std::vector<uint8_t>& rid) {
  ARB* s = c->strm;
  if (s->arb_rec_id_area != nullptr) std::memcpy(s->arb_rec_id_area, rid.data(), std::min<size_t>(rid.size(), s->arb_rid_len));
  s->arb_rec = c->rec.data();
  s->arb_rlen = s->arb_cur_len = c->rec_len;
  s->arb_mod = ARB_REC_ID;
  const int ok = fm_read(s);
  s->arb_mod = 0;
  if (!ok) checkstat(s->arb_stat, "Bad rec id read", kScanModule, __LINE__);
}

void mark(PiItmEnt& e) {
  e.changed = 1;
  e.vfy = 0;
}

// The look-up's value spread over its items from the look-up's first item
// on: each takes as much as it is long, until the value or the look-up ends.
void spread_lookup(PCB* pcb, const uint8_t* citm, const uint8_t* value, size_t len) {
  const uint16_t no = get_le16(citm + CITM_DLU);
  const uint8_t* cd = get_cdlu(pcb, no);
  if (cd == nullptr) checkstat(0, "Bad cdlu read ", kScanModule, __LINE__);
  const uint32_t first = get_le32(cd + CDLU_FIRST_ITM);
  size_t at = 0;
  bool started = false;
  for (uint16_t i = 1; i <= pcb->itm_cnt && at < len; ++i) {
    PiItmEnt& e = pcb->itm_tbl[i];
    const uint8_t* c = e.itm;
    if (c == nullptr) continue;
    if (!started && get_le16(c + CITM_NO) != first) continue;
    started = true;
    if (get_le16(c + CITM_DLU) != no) continue;
    uint8_t* v = fp_itm_value(pcb, c);
    const size_t n = std::min<size_t>(fp_itm_len(c), len - at);
    if (v != nullptr) std::memcpy(v, value + at, n);
    at += n;
    mark(e);
    if (c[CITM_LKP_LAST] != 0) break;
  }
}

}  // namespace

void scan_qry_tags(PCB* scanned, ScanCtl* c, ARB* dspl, ARB* qtag) {
  const bool keyed = c->cfi != nullptr && c->cfi[CFI_FDB + fdbfmt::kOrg] >= 3;
  uint32_t seq = 0;
  for (const auto& line : scan_file_records(dspl, uint16_t(kScanDsplLen))) {
    if (line[SCANDSPL_FLAG] == '0') continue;
    std::vector<uint8_t> rid;
    if (!picked_rid(c, get_le16(line.data() + SCANDSPL_TAG), &rid))
      checkstat(c->tags->arb_stat, "Bad tag read ", kScanModule, __LINE__);
    read_by_rid(c, rid);
    // The key value: the segments of the file's key 0 in the record (as
    // the tag query reads them back), or its record id.
    std::vector<uint8_t> value = rid;
    std::vector<PbKeySeg> segs;
    uint32_t len = 0;
    if (keyed && pb_key_segs(c->strm, 0, c->rec.data(), c->rec.size(), &segs, &len)) {
      value.clear();
      for (const PbKeySeg& g : segs) value.insert(value.end(), g.addr, g.addr + g.len);
    }
    // Keyed by the query the process states, its own application and
    // name: the browse stream reads the tags of that query so.
    std::vector<uint8_t> q(QTAG_REF + std::min<size_t>(value.size(), kQtagRefMax), ' ');
    std::memcpy(q.data() + QTAG_AP, scanned->invoc + INVOC_AP, 3);
    std::memcpy(q.data() + QTAG_NAME, scanned->invoc + INVOC_NAME, 30);
    put_le32(q.data() + QTAG_SEQ, seq++);
    std::memcpy(q.data() + QTAG_REF, value.data(), q.size() - QTAG_REF);
    FmArbKeep keep(qtag);
    qtag->arb_rec = q.data();
    qtag->arb_rlen = qtag->arb_cur_len = uint16_t(q.size());
    qtag->arb_mod = 0;
    if (!fm_write(qtag)) checkstat(qtag->arb_stat, "Bad qtag write ", kScanModule, __LINE__);
  }
}

void scan_qry_cleanup(PCB* scanned, ScanCtl* c, ARB* dspl) {
  // The module declares the query's files; the query process executor
  // keeps them, as memory files numbered by the query's level.
  const uint8_t* em = scanned->module != nullptr ? scanned->module->em : nullptr;
  uint8_t key[11];
  std::memcpy(key, "0LAQTAG    ", 11);
  if (em == nullptr || pi_get_cfi(em, key) == nullptr) checkstat(0, "can't find qfi cfi", kScanModule, __LINE__);
  ARB* qtag = qp_open_qtag(scanned);
  scan_qry_tags(scanned, c, dspl, qtag);
  if (!FM_CLOSE(qtag, 0)) checkstat(qtag->arb_stat, "can't close qtag", kScanModule, __LINE__);
}

int populate_scan_token(PCB* /*caller*/, uint8_t* scan_rec, ARB* dspl) {
  ScanCtl* c = scan_ctl_of(scan_rec);
  if (c == nullptr || dspl == nullptr) return 0;
  first_lines(c, dspl);
  if (c->strm == nullptr) {  // no TOKEN file: no tokens
    scan_rec[SCANREC_STATUS] = 1;
    return 1;
  }
  for (uint8_t i = 0; i < kTokenPerCall; ++i) {
    c->strm->arb_rec = c->rec.data();
    c->strm->arb_rlen = c->strm->arb_cur_len = c->rec_len;
    c->strm->arb_mod = 0;
    // The group's tokens end where the key's start changes.
    if (!fm_rdnxt(c->strm) || get_le16(scan_rec + SCANREC_LINES) >= kScanMaxLines ||
        !scan_token_in_group(c->rec.data(), c->rec.size(), c->token_key.data())) {
      scan_rec[SCANREC_STATUS] = 1;
      return 1;
    }
    uint8_t text[kScanLineLen];
    std::memset(text, ' ', sizeof text);
    if (c->rec_len >= dtoken_off::text + 30) std::memcpy(text, c->rec.data() + dtoken_off::text, 30);
    put_line(c, dspl, next_tag(scan_rec), text);
  }
  return 1;
}

void scan_dspl_clear(ARB* dspl, const char* module) {
  // A display without a key (not the dialogs') has no lines to find again.
  if (!fm_del_all(dspl) && dspl->arb_stat != FI_NOT_INDEXED)
    checkstat(dspl->arb_stat, "Bad scan dspl clear ", module, __LINE__);
}

int rt_populate_scan(PCB* caller, uint8_t* scan_rec, ARB* dspl) {
  ScanCtl* c = scan_ctl_of(scan_rec);
  if (c == nullptr || dspl == nullptr) return 0;
  if (c->kind == SCAN_KIND_TOKEN) return populate_scan_token(caller, scan_rec, dspl);
  if (c->strm == nullptr || c->tags == nullptr) return 0;
  first_lines(c, dspl);
  const bool again = scan_rec[SCANREC_STATUS] == 2;
  if (again && c->has_first) restart(c, dspl);
  const std::vector<ScanCol> cols = scan_columns(c);
  const uint8_t want = scan_rec[SCANREC_PER_CALL];
  uint8_t written = 0;
  ARB* s = c->strm;
  while (written < want) {
    s->arb_rec = c->rec.data();
    s->arb_rlen = s->arb_cur_len = c->rec_len;
    const uint8_t* r = get_le16(scan_rec + SCANREC_LINES) < kScanMaxLines ? fm_rdnxt_fast(s, 0) : nullptr;
    if (r == nullptr) {
      scan_rec[SCANREC_STATUS] = 1;
      return 1;
    }
    if (!scan_editor_keeps(c->kind, r, c->rec_len)) continue;
    const int32_t cls = c->cfi != nullptr ? pi_rec_class(c->cfi, r) : -1;
    if (!pi_chk_priv(caller, caller != nullptr ? caller->profile : nullptr, cls, 1, "scanRead")) continue;
    if (written == 0 && get_le16(scan_rec + SCANREC_LINES) == 0 && !again && s->arb_rec_id_area != nullptr) {
      c->first_rid.assign(s->arb_rec_id_area, s->arb_rec_id_area + s->arb_rid_len);
      c->has_first = true;
    }
    uint8_t text[kScanLineLen];
    std::memset(text, ' ', sizeof text);
    scan_line_text(cols, r, c->rec_len, text);
    put_line(c, dspl, next_tag(scan_rec), text);
    ++written;
  }
  if (again) scan_rec[SCANREC_STATUS] = 0;
  return 1;
}

int rt_scan_cleanup(PCB* caller, uint8_t* scan_rec, ARB* dspl) {
  ScanCtl* c = scan_ctl_of(scan_rec);
  if (c == nullptr) {
    put_le32(scan_rec + SCANREC_CTL, 0);
    return 1;
  }
  PCB* scanned = get_scan_pcb(caller);
  const uint16_t tag = get_le16(scan_rec + SCANREC_TAG);
  const uint8_t kind = c->kind;
  PiItmEnt* item = scanned != nullptr && scanned->curs_itm != 0 && scanned->itm_tbl != nullptr
                       ? &scanned->itm_tbl[scanned->curs_itm]
                       : nullptr;
  if (scanned != nullptr) get_scan_track(scanned, scanned->curs_itm)[TRK_NO_START] = scan_rec[SCANREC_NO_START] == '1' ? 1 : 0;
  const bool open_item = item != nullptr && item->input != 0;
  if (kind == SCAN_KIND_QUERY && scanned != nullptr && dspl != nullptr) {
    scan_qry_cleanup(scanned, c, dspl);
    scan_release(scan_rec, scanned);
    return 1;
  }
  std::vector<uint8_t> rid;
  SeScanReq* req = se_scan();
  const bool editor = req != nullptr || (kind >= SCAN_KIND_DESIGN && kind <= SCAN_KIND_PROCESS);
  // A token scan without its TOKEN file listed nothing to hand back.
  const bool hand_back = scanned != nullptr && tag != 0 && c->tags != nullptr &&
                         scan_rec[SCANREC_STATUS] != kScanStatusNone &&
                         (kind == SCAN_KIND_PCF || open_item || editor) && kind != SCAN_KIND_QUERY;
  if (hand_back) {
    if (!picked_rid(c, tag, &rid)) checkstat(c->tags->arb_stat, "Bad tag read ", kScanModule, __LINE__);
    if (kind == SCAN_KIND_PCF) {
      // The record id goes to the process's own stream, the one pi_read
      // reads; the scan's file is only the open file it is attached to.
      ARB* pcf = scanned->pcf_strm;
      if (pcf != nullptr && pcf->arb_rec_id_area != nullptr) {
        std::memcpy(pcf->arb_rec_id_area, rid.data(), std::min<size_t>(rid.size(), pcf->arb_rid_len));
        pi_read(scanned, ARB_REC_ID);
        if (fp_phase(scanned) == 6) fp_set_option(scanned, 22);
      }
      for (uint16_t i = scanned->itm_tbl != nullptr ? scanned->itm_cnt : 0; i >= 1; --i) mark(scanned->itm_tbl[i]);
    } else {
      read_by_rid(c, rid);
      const uint8_t* citm = item != nullptr ? item->itm : nullptr;
      if (kind == SCAN_KIND_STMT) {
        scan_stmt_handback(scanned, c->rec.data(), c->rec_len, "Bad scratch ", scan_rec + SCANREC_FILE);
      } else if (kind == SCAN_KIND_LOOKUP) {
        if (citm != nullptr && size_t(c->val_off) + c->val_len <= c->rec_len)
          spread_lookup(scanned, citm, c->rec.data() + c->val_off, c->val_len);
      } else if (req != nullptr) {
        if (!scan_editor_result(req, kind, c->rec.data(), c->rec_len))
          checkstat(0, "rt_scan_cleanup() - unexpected case switch", kScanModule, __LINE__);
      } else if (citm == nullptr) {
        // An editor kind whose request has gone: nothing takes the record.
      } else if (kind == SCAN_KIND_TOKEN && citm[CITM_CNV + cnv_off::alp_tok_text] == 0 &&
                 fp_itm_type(citm) == kElemBinary) {
        // An item without its area, or a token record too short to hold
        // its number, takes nothing.
        uint8_t* v = fp_itm_value(scanned, citm);
        if (v != nullptr && c->rec_len >= dtoken_off::number + 4) {
          const uint32_t code = get_le32(c->rec.data() + dtoken_off::number);
          switch (fp_itm_len(citm)) {
            case 1: v[0] = uint8_t(code); break;
            case 2: put_le16(v, uint16_t(code)); break;
            case 4: put_le32(v, code); break;
            default: checkstat(0, "rt_scan_cleanup() - unexpected case switch", kScanModule, __LINE__);
          }
          mark(*item);
        }
      } else if (size_t(c->val_off) + c->val_len <= c->rec_len) {
        uint8_t* v = fp_itm_value(scanned, citm);
        if (v != nullptr) std::memcpy(v, c->rec.data() + c->val_off, std::min<size_t>(c->val_len, fp_itm_len(citm)));
        mark(*item);
      }
    }
  }
  scan_release(scan_rec, scanned);
  return 1;
}

int RT_POPULATE_SCAN(void* const* args, int count) {
  RtArgs a(args, count);
  if (a.data(0) == nullptr || a.size(0) < kScanRecLen) return 0;
  return rt_populate_scan(a.caller(), a.data(0), fm_arb_handles.find(a.file(1)));
}

int RT_SCAN_CLEANUP(void* const* args, int count) {
  RtArgs a(args, count);
  if (a.data(0) == nullptr || a.size(0) < kScanRecLen) return 0;
  return rt_scan_cleanup(a.caller(), a.data(0), fm_arb_handles.find(a.file(1)));
}
