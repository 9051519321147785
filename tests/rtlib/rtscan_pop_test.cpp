// Population and clean-up of a set-up scan: pages of display lines with
// their tag records, the end of the list, a restart, the 16-bit tag limit,
// the release, and the words ILF code can spoil (byte 240, a short record).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "filemgr/filemgr.h"
#include "foundation/codes.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "interp/interp_testseam.h"
#include "interp/ii_fixture.h"
#include "procrt/procrt.h"
#include "formats/formats.h"
#include "memfile.h"
#include "scan_fixture.h"
#include "passcall.h"
#include "rtlib/internal/rtscan.h"
#include "rtlib/internal/rtscan_int.h"
#include "executors/executors_testseam.h"
#include "rtlib/rtlib_testseam.h"
#include "scan_golden.h"
#include "procrt/pi_fixture.h"
#include "frames/frames.h"
#include "dictionary/records.h"
#include "editors/scanreq.h"

namespace {

constexpr uint16_t kPopRecLen = kScanTestRecLen;

class ScanPop : public IiFixture {
 protected:
  void SetUp() override {
    IiFixture::SetUp();
    data = scan_test_orders(files, 25);
    dspl = files.create("SCANDSPL", uint16_t(kScanDsplLen), {{0, 2, 5}});
    chain = std::make_unique<ScanChain>();
    caller = chain->caller;
    open_scan(data, kPopRecLen);
  }
  // A scan over `file`'s records of `len` bytes in its first key's order,
  // as the set-up leaves it: the tag file, 10 lines a call, the record's
  // bytes 0-3 shown from column 3.
  void open_scan(ARB* file, uint16_t len) {
    std::memset(scan_rec, ' ', sizeof scan_rec);
    scan_rec[SCANREC_STATUS] = 0;
    scan_rec[SCANREC_PER_CALL] = 10;
    put_le16(scan_rec + SCANREC_LINES, 0);
    put_le16(scan_rec + SCANREC_TAG, 0);
    ctl = scan_ctl_new(scan_rec, caller);
    ctl->kind = SCAN_KIND_LOOKUP;
    ctl->file = file;
    FAD fad{};
    ctl->strm = FM_ATTACH(file, &fad, ctl->scope);
    ASSERT_NE(ctl->strm, nullptr);
    ctl->rec_len = len;
    ctl->rec.assign(len, ' ');
    ctl->strm->arb_rec = ctl->rec.data();
    ctl->strm->arb_rlen = len;
    ctl->strm->arb_key_no = 0;
    ctl->strm->arb_mod = ARB_FIRST;
    ASSERT_EQ(fm_start(ctl->strm), 1);
    scan_tag_file(ctl, ctl->strm->arb_rid_len);
    uint8_t e[kDelemSize];
    INIT_ALP_DELEM(e, 4);
    uint8_t cnv[kCnvSize] = {};
    ASSERT_EQ(cv_get_cnv(cnv, e, "TST", "01"), 1);
    ASSERT_TRUE(write_scan_ctl(ctl->ctl, 0, 3, 4, cnv));
  }
  void TearDown() override {
    if (scan_ctl_of(scan_rec) != nullptr) scan_release(scan_rec, nullptr);
    chain.reset();
    scan_track_reset_for_tests();
    piexec_reset_for_tests();
    IiFixture::TearDown();
  }
  // The display file's tags, and the tag file's, in order.
  std::vector<int> shown() {
    std::vector<int> tags;
    for (const std::string& r : MemFiles::records(dspl, uint16_t(kScanDsplLen))) tags.push_back(get_le16(reinterpret_cast<const uint8_t*>(r.data())));
    return tags;
  }
  std::vector<int> tagged() {
    std::vector<int> tags;
    for (const std::string& r : MemFiles::records(ctl->tags, uint16_t(kScanTagHead + ctl->rid_len)))
      tags.push_back(get_le16(reinterpret_cast<const uint8_t*>(r.data())));
    return tags;
  }
  // A query's QTAG file, empty.
  ARB* qtag_file() {
    return mem_file([](FDB* f) {
      static KDB kdb[kSysMaxKeys];
      static SDB sdb[kSysMaxSegs];
      INIT_QTAG_FDB(f, kdb, sdb, 1);
    });
  }
  // Sets the flag of the display line of a tag, as the dialog's REWRITE.
  void set_flag(int tag, char flag) {
    std::vector<uint8_t> rec(kScanDsplLen, 0);
    put_le16(rec.data(), uint16_t(tag));
    FmArbKeep keep(dspl);
    dspl->arb_rec = rec.data();
    dspl->arb_rlen = dspl->arb_cur_len = uint16_t(kScanDsplLen);
    dspl->arb_key_no = 0;
    dspl->arb_mod = ARB_EXACT | ARB_HOLD;
    ASSERT_EQ(fm_read(dspl), 1) << tag;
    rec[SCANDSPL_FLAG] = uint8_t(flag);
    dspl->arb_mod = 0;
    ASSERT_EQ(fm_rewrite(dspl), 1) << tag;
  }
  static std::vector<int> range(int from, int to) {
    std::vector<int> v;
    for (int i = from; i <= to; ++i) v.push_back(i);
    return v;
  }

  MemFiles files;
  ARB* data = nullptr;
  ARB* dspl = nullptr;
  std::unique_ptr<ScanChain> chain;
  PCB* caller = nullptr;
  ScanCtl* ctl = nullptr;
  uint8_t scan_rec[kScanRecLen];
};

// 25 records at 10 a call: tags 1-10, 11-20, 21-25 with status 1, and a
// further call writes nothing.
TEST_F(ScanPop, PagesOfTenOverTwentyFive) {
  struct Step {
    std::vector<int> tags;
    uint8_t status;
  } steps[] = {{range(1, 10), 0}, {range(1, 20), 0}, {range(1, 25), 1}, {range(1, 25), 1}};
  for (const Step& s : steps) {
    EXPECT_EQ(rt_populate_scan(caller, scan_rec, dspl), 1);
    EXPECT_EQ(shown(), s.tags);
    EXPECT_EQ(tagged(), s.tags);
    EXPECT_EQ(scan_rec[SCANREC_STATUS], s.status);
  }
  EXPECT_EQ(get_le16(scan_rec + SCANREC_LINES), 25);
}

// A line: its tag, the flag "0" and the column's text at its column; the
// tag record names the listed record.
TEST_F(ScanPop, LineAndTagRecord) {
  scan_rec[SCANREC_PER_CALL] = 1;
  ASSERT_EQ(rt_populate_scan(caller, scan_rec, dspl), 1);
  std::vector<std::string> lines = MemFiles::records(dspl, uint16_t(kScanDsplLen));
  ASSERT_EQ(lines.size(), 1u);
  const std::string& l = lines[0];
  EXPECT_EQ(get_le16(reinterpret_cast<const uint8_t*>(l.data())), 1);
  EXPECT_EQ(l[SCANDSPL_FLAG], '0');
  EXPECT_EQ(l.substr(SCANDSPL_TEXT, kScanLineLen), "   0001" + std::string(kScanLineLen - 7, ' '));
  std::vector<uint8_t> rid;
  std::vector<std::string> tags = MemFiles::records(ctl->tags, uint16_t(kScanTagHead + ctl->rid_len));
  ASSERT_EQ(tags.size(), 1u);
  // Read back by its record id, the tag's record is the first one.
  std::memcpy(ctl->strm->arb_rec_id_area, tags[0].data() + kScanTagHead, ctl->rid_len);
  ctl->strm->arb_rec = ctl->rec.data();
  ctl->strm->arb_mod = ARB_REC_ID;
  ASSERT_EQ(fm_read(ctl->strm), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(ctl->rec.data()), 4), "0001");
}

// A restart after two pages lists the first page again, tagged on from 21,
// after the tag and display files were emptied.
TEST_F(ScanPop, RestartKeepsTheCounter) {
  ASSERT_EQ(rt_populate_scan(caller, scan_rec, dspl), 1);
  ASSERT_EQ(rt_populate_scan(caller, scan_rec, dspl), 1);
  scan_rec[SCANREC_STATUS] = 2;
  ASSERT_EQ(rt_populate_scan(caller, scan_rec, dspl), 1);
  EXPECT_EQ(shown(), range(21, 30));
  EXPECT_EQ(tagged(), range(21, 30));
  EXPECT_EQ(scan_rec[SCANREC_STATUS], 0);
  std::vector<std::string> lines = MemFiles::records(dspl, uint16_t(kScanDsplLen));
  EXPECT_EQ(lines[0].substr(SCANDSPL_TEXT + 3, 4), "0001");
}

// A restart after the end of the list was reached lists the first page
// again, tagged on from 26.
TEST_F(ScanPop, RestartAfterTheEnd) {
  for (int page = 0; page < 3; ++page) ASSERT_EQ(rt_populate_scan(caller, scan_rec, dspl), 1);
  ASSERT_EQ(scan_rec[SCANREC_STATUS], 1);
  scan_rec[SCANREC_STATUS] = 2;
  ASSERT_EQ(rt_populate_scan(caller, scan_rec, dspl), 1);
  EXPECT_EQ(shown(), range(26, 35));
  EXPECT_EQ(scan_rec[SCANREC_STATUS], 0);
  std::vector<std::string> lines = MemFiles::records(dspl, uint16_t(kScanDsplLen));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].substr(SCANDSPL_TEXT + 3, 4), "0001");
  // Each line is found again by its tag.
  for (int tag : {26, 30, 35}) {
    uint8_t line[kScanDsplLen] = {};
    put_le16(line, uint16_t(tag));
    EXPECT_EQ(fm_read_exact(dspl, line, uint16_t(kScanDsplLen)), 1) << tag;
  }
}

// Tags are 16 bits: the list ends at 65,535 lines as at the end of the file.
TEST_F(ScanPop, ListEndsAtTheLastTag) {
  put_le16(scan_rec + SCANREC_LINES, 65533);
  ASSERT_EQ(rt_populate_scan(caller, scan_rec, dspl), 1);
  EXPECT_EQ(shown(), (std::vector<int>{65534, 65535}));
  EXPECT_EQ(scan_rec[SCANREC_STATUS], 1);
  EXPECT_EQ(get_le16(scan_rec + SCANREC_LINES), 65535);
}

// Tag 0 only releases: byte 240 null, the block and its files gone, and a
// second clean-up does nothing.
TEST_F(ScanPop, CleanupWithoutAPickOnlyReleases) {
  ASSERT_EQ(rt_populate_scan(caller, scan_rec, dspl), 1);
  const size_t blocks = scan_ctl_count();
  scan_rec[SCANREC_STATUS] = ' ';
  EXPECT_EQ(rt_scan_cleanup(caller, scan_rec, dspl), 1);
  EXPECT_EQ(get_le32(scan_rec + SCANREC_CTL), 0u);
  EXPECT_EQ(scan_ctl_count(), blocks - 1);
  EXPECT_EQ(rt_scan_cleanup(caller, scan_rec, dspl), 1);
  EXPECT_EQ(rt_populate_scan(caller, scan_rec, dspl), 0);
}

// A SCAN statement scan: the picked record's copy is named by a handle in
// the statement record, the scanned process's scan_rec points at it while
// each registered clean-up code address runs (event 46, in order), then
// scan_rec is put back and the code's file is scratched.
TEST_F(ScanPop, StatementScanRunsItsCleanupCode) {
  PCB* scanned = chain->scanned;
  PlModule module{};
  module.inst_arb = dspl;  // the hook below runs in the interpreter's place
  scanned->module = &module;
  scanned->scan_stmt = mem_file([](FDB* f) {
    static KDB kdb[1];
    static SDB sdb[1];
    INIT_SCAN_STMT_FDB(f, kdb, sdb);
  });
  uint8_t srec[kScanStmtSize] = {};
  scanned->scan_stmt->arb_rec = srec;
  scanned->scan_stmt->arb_rlen = scanned->scan_stmt->arb_cur_len = kScanStmtSize;
  scanned->scan_stmt->arb_mod = 0;
  ASSERT_EQ(fm_write(scanned->scan_stmt), 1);
  module.scan_bud = mem_file([](FDB* f) {
    static KDB kdb[kSysMaxKeys];
    static SDB sdb[kSysMaxSegs];
    em_scan_bud_fdb(f, kdb, sdb);
  });
  for (uint16_t b : {7, 9}) {
    uint8_t code[4];
    put_le16(code, b);
    put_le16(code + 2, 40);
    module.scan_bud->arb_rec = code;
    module.scan_bud->arb_rlen = module.scan_bud->arb_cur_len = 4;
    module.scan_bud->arb_mod = 0;
    ASSERT_EQ(fm_write(module.scan_bud), 1);
  }
  std::vector<PiItmEnt> items(2);
  std::vector<uint8_t> citm(kCitmSize, 0);
  items[1].itm = citm.data();
  items[1].input = 1;
  scanned->itm_tbl = items.data();
  scanned->itm_cnt = 1;
  scanned->curs_itm = 1;
  struct Run {
    uint16_t blk, ep;
    std::string rec;
    uint32_t picked;
  };
  static std::vector<Run> runs;
  runs.clear();
  ii_on_exec([](IiExecBlock* b) {
    uint8_t r[kScanStmtSize] = {};
    ARB* a = b->pcb->scan_stmt;
    a->arb_rec = r;
    a->arb_rlen = a->arb_cur_len = kScanStmtSize;
    a->arb_mod = ARB_FIRST;
    a->arb_key_no = 0;
    fm_start(a);
    a->arb_mod = 0;
    fm_rdnxt(a);
    runs.push_back({b->blk, b->ep, std::string(reinterpret_cast<char*>(b->pcb->scan_rec), 4), get_le32(r + kScanStmtPicked)});
  });
  ctl->kind = SCAN_KIND_STMT;
  ASSERT_EQ(rt_populate_scan(caller, scan_rec, dspl), 1);
  put_le16(scan_rec + SCANREC_TAG, 3);
  scan_rec[SCANREC_STATUS] = ' ';  // keeps the statement file
  ctl->file = nullptr;             // the test's file, not the scan's to close
  EXPECT_EQ(rt_scan_cleanup(caller, scan_rec, dspl), 1);
  ii_on_exec(nullptr);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].blk, 7);
  EXPECT_EQ(runs[1].blk, 9);
  for (const Run& r : runs) {
    EXPECT_EQ(r.ep, 46);
    EXPECT_EQ(r.rec, "0003");
    EXPECT_NE(r.picked, 0u);
  }
  EXPECT_EQ(scanned->scan_rec, nullptr);
  EXPECT_EQ(module.scan_bud, nullptr);
  EXPECT_NE(scanned->scan_stmt, nullptr);
  EXPECT_EQ(get_le32(scan_rec + SCANREC_CTL), 0u);
  scanned->itm_tbl = nullptr;
  scanned->module = nullptr;
}

// Byte 240 is ILF data: a word naming no live block is no scan, never an
// address; a record shorter than its layout gets nothing written.
TEST_F(ScanPop, SpoiledWordsAndShortRecords) {
  const uint32_t live = get_le32(scan_rec + SCANREC_CTL);
  for (uint32_t forged : {live + 1, live ^ 0x00100000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(forged);
    put_le32(scan_rec + SCANREC_CTL, forged);
    EXPECT_EQ(rt_populate_scan(caller, scan_rec, dspl), 0);
    EXPECT_TRUE(shown().empty());
  }
  put_le32(scan_rec + SCANREC_CTL, live);
  std::vector<uint8_t> short_rec(scan_rec, scan_rec + kScanRecLen - 1);
  const std::vector<uint8_t> before = short_rec;
  for (auto fn : {RT_SCAN_SETUP, RT_POPULATE_SCAN, RT_SCAN_CLEANUP}) {
    PassCall p;
    p.field(short_rec.data(), uint32_t(short_rec.size()));
    p.file(fm_arb_handles.put(dspl));
    EXPECT_EQ(p.call(fn, caller), 0);
    EXPECT_EQ(short_rec, before);
  }
  EXPECT_TRUE(shown().empty());
}

}  // namespace

namespace {

// A display line and its tag record byte for byte (scan_golden.h).
TEST_F(ScanPop, GoldenLineAndTag) {
  scan_rec[SCANREC_PER_CALL] = 1;
  ASSERT_EQ(rt_populate_scan(caller, scan_rec, dspl), 1);
  std::vector<std::string> lines = MemFiles::records(dspl, uint16_t(kScanDsplLen));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(scan_golden(lines[0]), kGoldenDsplLine);
  std::vector<std::string> tags = MemFiles::records(ctl->tags, uint16_t(kScanTagHead + ctl->rid_len));
  ASSERT_EQ(tags.size(), 1u);
  EXPECT_EQ(scan_golden(tags[0]), kGoldenTagRec);
}

}  // namespace

namespace {

// With the statement editor's request active, the picked record's name
// goes into the request's result (a record name: 8 characters at 0), and
// no item of the scanned process is touched; the scan ends released.
TEST_F(ScanPop, EditorRequestTakesThePickedName) {
  ctl->kind = SCAN_KIND_RECORD;
  ASSERT_EQ(rt_populate_scan(caller, scan_rec, dspl), 1);
  SeScanReq req{};
  req.kind = 3;
  std::memset(req.result, 'x', sizeof req.result);
  se_scan_set(&req);
  put_le16(scan_rec + SCANREC_TAG, 3);
  EXPECT_EQ(rt_scan_cleanup(caller, scan_rec, dspl), 1);
  se_scan_set(nullptr);
  EXPECT_EQ(std::string(req.result, sizeof req.result), "0003Item" + std::string(22, ' '));
  EXPECT_EQ(get_le32(scan_rec + SCANREC_CTL), 0u);
}

}  // namespace

namespace {

// The QTAG records of a file in key order, each as long as it was written.
std::vector<std::string> qtag_records(ARB* a) { return MemFiles::records(a, kQtagMaxSize, true); }

// A query scan's hand-back: only lines whose flag the dialog changed from
// "0" (to anything) become QTAG records, in the display file's tag order,
// numbered from 0, each with the QUERY process's application and name and
// the listed record's reference (its record id: this file has no compiled
// key for the scanned process).
TEST_F(ScanPop, QueryScanTagsTheChangedLinesFromZero) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, char>> flags;
    std::vector<int> tagged;
  };
  const Case cases[] = {
      {"nothing marked", {}, {}},
      {"one line", {{4, '1'}}, {4}},
      {"any flag but 0, in tag order", {{9, '1'}, {2, '*'}, {5, ' '}}, {2, 5, 9}},
      {"a line set back to 0", {{3, '1'}, {3, '0'}, {8, '1'}}, {8}},
  };
  ctl->kind = SCAN_KIND_QUERY;
  ASSERT_EQ(rt_populate_scan(caller, scan_rec, dspl), 1);
  PCB* scanned = chain->scanned;
  std::memcpy(scanned->invoc + INVOC_AP, "TST", 3);
  std::memcpy(scanned->invoc + INVOC_NAME, "PICKED ORDERS                 ", 30);
  // The record id each tag lists, from the scan's tag file.
  std::vector<std::string> rid_of(11);
  for (const std::string& t : MemFiles::records(ctl->tags, uint16_t(kScanTagHead + ctl->rid_len)))
    rid_of[get_le16(reinterpret_cast<const uint8_t*>(t.data()))] = t.substr(kScanTagHead);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int tag = 1; tag <= 10; ++tag) set_flag(tag, '0');
    for (auto [tag, flag] : c.flags) set_flag(tag, flag);
    ARB* qtag = qtag_file();
    scan_qry_tags(scanned, ctl, dspl, qtag);
    const std::vector<std::string> recs = qtag_records(qtag);
    ASSERT_EQ(recs.size(), c.tagged.size());
    for (size_t i = 0; i < recs.size(); ++i) {
      const std::string& r = recs[i];
      ASSERT_EQ(r.size(), size_t(QTAG_REF) + ctl->rid_len);
      EXPECT_EQ(r.substr(QTAG_AP, 3), "TST");
      EXPECT_EQ(r.substr(QTAG_NAME, 30), "PICKED ORDERS                 ");
      EXPECT_EQ(r.substr(QTAG_NAME + 30, 3), "   ");
      EXPECT_EQ(get_le32(reinterpret_cast<const uint8_t*>(r.data()) + QTAG_SEQ), i);
      EXPECT_EQ(r.substr(QTAG_REF), rid_of[c.tagged[i]]) << c.tagged[i];
    }
    FM_CLOSE(qtag, ARB_CLOSE_SCRATCH);
  }
}

// One QTAG record byte for byte (scan_golden.h).
TEST_F(ScanPop, GoldenQtagRecord) {
  ctl->kind = SCAN_KIND_QUERY;
  scan_rec[SCANREC_PER_CALL] = 1;
  ASSERT_EQ(rt_populate_scan(caller, scan_rec, dspl), 1);
  set_flag(1, '1');
  PCB* scanned = chain->scanned;
  std::memcpy(scanned->invoc + INVOC_AP, "TST", 3);
  std::memcpy(scanned->invoc + INVOC_NAME, "PICKED ORDERS                 ", 30);
  ARB* qtag = qtag_file();
  scan_qry_tags(scanned, ctl, dspl, qtag);
  const std::vector<std::string> recs = qtag_records(qtag);
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(scan_golden(recs[0]), kGoldenQtagRec);
  FM_CLOSE(qtag, ARB_CLOSE_SCRATCH);
}

// The principal file's line picked in key entry: the scanned process's own
// stream reads the picked record by its record id into the process's
// record area (so every key item holds its key), the process's record id
// follows it, and every item is marked changed.
TEST_F(ScanPop, PrincipalFileLineReadsThePickedRecord) {
  PCB* scanned = chain->scanned;
  FAD fad{};
  ARB* pcf = FM_ATTACH(data, &fad, ctl->scope);
  ASSERT_NE(pcf, nullptr);
  ASSERT_NE(pcf->arb_rec_id_area, nullptr);
  std::vector<uint8_t> area(kPopRecLen, ' ');
  pcf->arb_rec = area.data();
  pcf->arb_rlen = pcf->arb_cur_len = kPopRecLen;
  PiFileArea fa{};
  fa.arb = data;
  scanned->pcf_fa = reinterpret_cast<uint8_t*>(&fa);
  scanned->pcf_strm = pcf;
  std::vector<PiItmEnt> items(3);
  std::vector<uint8_t> citm(kCitmSize, 0);
  for (size_t i = 1; i < items.size(); ++i) items[i].itm = citm.data();
  scanned->itm_tbl = items.data();
  scanned->itm_cnt = 2;
  scanned->curs_itm = 2;
  ctl->kind = SCAN_KIND_PCF;
  ASSERT_EQ(rt_populate_scan(caller, scan_rec, dspl), 1);
  // The record id the tag file keeps for tag 7.
  std::vector<uint8_t> want;
  for (const std::string& r : MemFiles::records(ctl->tags, uint16_t(kScanTagHead + ctl->rid_len)))
    if (get_le16(reinterpret_cast<const uint8_t*>(r.data())) == 7) want.assign(r.begin() + kScanTagHead, r.end());
  ASSERT_EQ(want.size(), ctl->rid_len);
  put_le16(scan_rec + SCANREC_TAG, 7);
  scan_rec[SCANREC_STATUS] = ' ';
  ctl->file = nullptr;  // the test's file, not the scan's to close
  EXPECT_EQ(rt_scan_cleanup(caller, scan_rec, dspl), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(area.data()), 10), "0007Item 7");
  ASSERT_NE(scanned->rid, nullptr);
  ASSERT_EQ(scanned->rid_len, want.size());
  EXPECT_EQ(std::vector<uint8_t>(scanned->rid, scanned->rid + scanned->rid_len), want);
  for (size_t i = 1; i < items.size(); ++i) EXPECT_EQ(items[i].changed, 1) << i;
  EXPECT_EQ(get_le32(scan_rec + SCANREC_CTL), 0u);
  fm_detach(pcf);
  scanned->pcf_strm = nullptr;
  scanned->pcf_fa = nullptr;
  scanned->itm_tbl = nullptr;
}

}  // namespace

namespace {

// What a picked line hands back into the scanned process's items (values
// in a data area of TST through the module's layouts): a look-up's key
// value spread over the look-up's items from its first, each taking its
// own length and the rest going on to the next, the items before it and
// past the value untouched; a token's number into a binary item of 2 or 4
// bytes; a token record too short to hold its number hands nothing back.
TEST_F(ScanPop, PickedLineIntoTheItems) {
  constexpr uint16_t kTokLen = uint16_t(dtoken_off::text + 30);
  // A domain's tokens "Token 1" to "Token 5", numbered 1001 to 1005.
  ARB* tokens = files.create("TOKENS", kTokLen, {{uint16_t(dtoken_off::text), 30, 1}});
  for (int i = 1; i <= 5; ++i) {
    std::vector<uint8_t> t(kTokLen, ' ');
    t[dtoken_off::kind] = 0;
    put_le32(t.data() + dtoken_off::number, uint32_t(1000 + i));
    const std::string text = "Token " + std::to_string(i);
    std::memcpy(t.data() + dtoken_off::text, text.data(), text.size());
    tokens->arb_rec = t.data();
    tokens->arb_rlen = tokens->arb_cur_len = kTokLen;
    tokens->arb_mod = 0;
    ASSERT_EQ(fm_write(tokens), 1) << i;
  }
  compiled_file(1, "WORK", std::vector<uint8_t>(40, ' '), std::vector<uint8_t>(40, ' '));
  ASSERT_NE(module.em, nullptr);
  std::vector<uint8_t> dla;
  pi_fixture_layouts(module.em, dla, {{0, "TST", 1, 0, 0, 40, 17}});
  uint8_t cd[kCdluSize] = {};
  put_le16(cd + CDLU_NO, 1);
  put_le32(cd + CDLU_FIRST_ITM, 2);
  write(emrec_arb(module.em, em_handle_off(EMS_CDLU)), cd, kCdluSize);

  struct Item {
    uint16_t len;
    uint32_t off;
    uint16_t dlu;
    uint8_t last;
    uint8_t type;
  };
  struct Case {
    const char* what;
    uint8_t kind;
    ARB* file;
    uint16_t rec_len, val_len, tag;
    std::vector<Item> items;  // item 2 is the cursor's
    std::string area;         // the data area after the hand-back
    std::vector<int> changed;
  };
  const std::string fill(40, '.');
  auto area_with = [&](std::vector<std::pair<size_t, std::string>> parts) {
    std::string a = fill;
    for (auto& [at, bytes] : parts) a.replace(at, bytes.size(), bytes);
    return a;
  };
  auto le = [](uint32_t v, size_t n) {
    std::string b(n, '\0');
    for (size_t i = 0; i < n; ++i) b[i] = char((v >> (8 * i)) & 0xFF);
    return b;
  };
  const std::vector<Case> cases = {
      {"10-byte look-up key over items of 6 and 8", SCAN_KIND_LOOKUP, data, kPopRecLen, 10, 7,
       {{4, 0, 0, 0, 1}, {6, 10, 1, 0, 1}, {8, 20, 1, 1, 1}, {4, 30, 1, 0, 1}},
       area_with({{10, "0007It"}, {20, "em 7"}}), {2, 3}},
      {"2-byte token item", SCAN_KIND_TOKEN, tokens, kTokLen, 0, 3, {{4, 0, 0, 0, 1}, {2, 10, 0, 0, kElemBinary}},
       area_with({{10, le(1003, 2)}}), {2}},
      {"4-byte token item", SCAN_KIND_TOKEN, tokens, kTokLen, 0, 5, {{4, 0, 0, 0, 1}, {4, 10, 0, 0, kElemBinary}},
       area_with({{10, le(1005, 4)}}), {2}},
      {"token record short of its number", SCAN_KIND_TOKEN, tokens, uint16_t(dtoken_off::number + 2), 0, 3,
       {{4, 0, 0, 0, 1}, {2, 10, 0, 0, kElemBinary}}, fill, {}},
  };
  PCB* scanned = chain->scanned;
  scanned->module = &module;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string area = fill;
    std::vector<uint8_t*> slots(18, nullptr);
    slots[17] = reinterpret_cast<uint8_t*>(area.data());
    scanned->ira_slots = slots.data();
    scanned->ira_slot_count = 17;
    std::vector<std::vector<uint8_t>> citms;
    std::vector<PiItmEnt> items(c.items.size() + 1);
    for (size_t i = 0; i < c.items.size(); ++i) {
      const Item& it = c.items[i];
      std::vector<uint8_t>& r = citms.emplace_back(kCitmSize, 0);
      put_le16(r.data() + CITM_NO, uint16_t(i + 1));
      std::memcpy(r.data() + CITM_FLD_AP, "TST", 3);
      put_le32(r.data() + CITM_AREA, 1);  // area type 0, number 1 of TST
      put_le32(r.data() + CITM_FLD_OFF, it.off);
      put_le16(r.data() + CITM_CNV + cnv_off::int_len, it.len);
      r[CITM_CNV + cnv_off::type] = it.type;
      put_le16(r.data() + CITM_DLU, it.dlu);
      r[CITM_LKP_LAST] = it.last;
    }
    for (size_t i = 0; i < citms.size(); ++i) items[i + 1].itm = citms[i].data();
    items[2].input = 1;
    scanned->itm_tbl = items.data();
    scanned->itm_cnt = uint16_t(c.items.size());
    scanned->curs_itm = 2;
    scan_release(scan_rec, nullptr);
    open_scan(c.file, c.rec_len);
    ASSERT_EQ(rt_populate_scan(caller, scan_rec, dspl), 1);
    ctl->kind = c.kind;
    ctl->val_off = 0;
    ctl->val_len = c.val_len;
    ctl->file = nullptr;  // the test's file, not the scan's to close
    put_le16(scan_rec + SCANREC_TAG, c.tag);
    scan_rec[SCANREC_STATUS] = ' ';
    EXPECT_EQ(rt_scan_cleanup(caller, scan_rec, dspl), 1);
    EXPECT_EQ(get_le32(scan_rec + SCANREC_CTL), 0u);
    EXPECT_EQ(area, c.area);
    std::vector<int> changed;
    for (size_t i = 1; i < items.size(); ++i)
      if (items[i].changed != 0) changed.push_back(int(i));
    EXPECT_EQ(changed, c.changed);
    fm_del_all(dspl);
    scanned->itm_tbl = nullptr;
    scanned->ira_slots = nullptr;
    scanned->ira_slot_count = 0;
  }
  scanned->module = nullptr;
  pc_set_dla(module.em, nullptr);
}

}  // namespace
