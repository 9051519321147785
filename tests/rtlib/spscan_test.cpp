// The SP_ scan services over a principal file of 25 records: the choice
// taken into the scan block, the population of 135-byte lines with their
// 32-bit tag records, the start, the hand-back of the flagged line, the
// information record shared with the RT routines, and the words and
// records ILF code can spoil.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "filemgr/layouts.h"
#include "filemgr/filemgr.h"
#include "formats/formats.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "interp/ii_fixture.h"
#include "memfile.h"
#include "mkdata.h"
#include "executors/executors_testseam.h"
#include "rtlib/rtlib_testseam.h"
#include "support/dictfiles.h"
#include "scan_fixture.h"
#include "passcall.h"
#include "procrt/procrt.h"
#include "rtlib/internal/rtscan.h"
#include "rtlib/internal/rtscan_int.h"
#include "rtlib/internal/spscan.h"
#include "editors/scanreq.h"
#include "scan_golden.h"

namespace {

constexpr uint16_t kSpRecLen = kScanTestRecLen;
using Fn = int (*)(void* const*, int);

class SpScan : public IiFixture {
 protected:
  void SetUp() override {
    IiFixture::SetUp();
    data = scan_test_orders(files, 25);
    dspl = files.create("SPDSPL", uint16_t(kSpDsplLen), {{0, 2, 5}});
    out = files.create("SPLIST", 70, {{0, 4, 5}});
    // A principal file with its compiled record: ORDERS of TST 01, keyed.
    std::memset(cfi, 0, sizeof cfi);
    std::memcpy(cfi + CFI_FDB + fdbfmt::kAp, "TST", 3);
    std::memcpy(cfi + CFI_FDB + fdbfmt::kVer, "01", 2);
    std::memcpy(cfi + CFI_FDB + fdbfmt::kNam, "ORDERS  ", 8);
    std::memcpy(cfi + CFI_FDB + fdbfmt::kDb, "DB1", 3);
    put_le16(cfi + CFI_FDB + fdbfmt::kRlen, kSpRecLen);
    put_le16(cfi + CFI_OFF_172, 0xFFFF);
    area.assign(kPiFileAreaAlloc, 0);
    PiFileArea* fa = pi_file_area(area.data());
    fa->arb = data;
    fa->cfi = cfi;
    fa->key_no = 0;
    chain = std::make_unique<ScanChain>();
    scanned = chain->scanned;
    caller = chain->caller;
    scanned->pcf_fa = area.data();
    invoc_name(scanned->invoc, "TST", "01", 2, "ORDER ENTRY", 'k');
    blk.assign(kSpBlkLen, 0);
  }
  void TearDown() override {
    chain.reset();
    scan_track_reset_for_tests();
    spscan_reset_for_tests();
    piexec_reset_for_tests();
    IiFixture::TearDown();
  }
  uint32_t file_handle(ARB* a) {
    handles.push_back(fm_arb_handles.put(a));
    return handles.back();
  }
  // Calls a service with its records and files in order.
  struct Arg {
    uint8_t* data;
    uint32_t size;
    ARB* file;
  };
  int call(Fn fn, std::initializer_list<Arg> args) {
    PassCall p;
    for (const Arg& a : args) {
      if (a.file != nullptr)
        p.file(file_handle(a.file));
      else
        p.field(a.data, a.size);
    }
    return p.call(fn, caller);
  }
  Arg block() { return {blk.data(), uint32_t(blk.size()), nullptr}; }
  int set_pcf() {
    std::vector<uint8_t> choice(kSpChoiceLen, ' ');
    choice[SPC_KIND] = SCAN_KIND_PCF;
    return call(SP_SET_SCAN_FI, {{choice.data(), uint32_t(choice.size()), nullptr}, block()});
  }
  int populate(int32_t lines) { return call(SP_POPULATE_SCAN, {block(), {nullptr, 0, dspl}, {reinterpret_cast<uint8_t*>(&lines), 4, nullptr}}); }
  std::vector<std::string> lines() { return MemFiles::records(dspl, uint16_t(kSpDsplLen)); }

  MemFiles files;
  ARB* data = nullptr;
  ARB* dspl = nullptr;
  ARB* out = nullptr;
  uint8_t cfi[kCfiSize];
  std::vector<uint8_t> area;
  std::unique_ptr<ScanChain> chain;
  PCB* scanned = nullptr;
  PCB* caller = nullptr;
  std::vector<uint8_t> blk;
  std::vector<uint32_t> handles;
};

// The choice of the PCF fills the block: the file's identity, the kind,
// the key, and handles (never addresses) of the file, stream and tag file.
TEST_F(SpScan, ChoiceFillsTheBlock) {
  ASSERT_EQ(set_pcf(), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(blk.data() + SPB_AP), 13), "TST01ORDERS  ");
  EXPECT_EQ(blk[SPB_KIND], SCAN_KIND_PCF);
  EXPECT_EQ(blk[SPB_KEY], 0);
  for (int off : {SPB_FILE, SPB_STRM, SPB_CFI, SPB_TAGS}) EXPECT_NE(get_le32(blk.data() + off), 0u) << off;
  const uint64_t file_word = get_le32(blk.data() + SPB_FILE);
  EXPECT_NE(file_word, uint64_t(reinterpret_cast<uintptr_t>(data)) & 0xFFFFFFFFu);
  EXPECT_EQ(get_le32(blk.data() + SPB_LINES), 0u);
}

// Lines: a 16-bit tag, "0", 132 characters; each with a tag record {u32
// tag, record id, three bytes 0}; 0 lines writes nothing; the end sets the
// status word 1.
TEST_F(SpScan, PopulationPagesAndTags) {
  ASSERT_EQ(set_pcf(), 1);
  std::vector<uint8_t> start(kSpStartLen, ' ');
  ASSERT_EQ(call(SP_SCAN_START, {{start.data(), uint32_t(start.size()), nullptr}, {nullptr, 0, out}, block()}), 1);
  struct Step {
    int32_t ask;
    size_t lines;
    uint32_t status;
  } steps[] = {{0, 0, 0}, {-3, 0, 0}, {10, 10, 0}, {10, 20, 0}, {10, 25, 1}, {10, 25, 1}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.ask);
    EXPECT_EQ(populate(s.ask), 1);
    EXPECT_EQ(lines().size(), s.lines);
    EXPECT_EQ(get_le32(blk.data() + SPB_STATUS), s.status);
  }
  const std::string l = lines()[0];
  EXPECT_EQ(get_le16(reinterpret_cast<const uint8_t*>(l.data())), 1);
  EXPECT_EQ(l[SPD_FLAG], '0');
  EXPECT_EQ(l.substr(SPD_TEXT), std::string(kSpLineLen, ' '));  // no columns chosen
}

// A second scan into the display file the first one filled, by a new
// choice or a new start: its lines are tagged from 1 again, and the first
// population empties the display of the earlier lines.
TEST_F(SpScan, ASecondScanListsItsOwnLines) {
  for (bool choice : {true, false}) {
    SCOPED_TRACE(choice ? "a new choice" : "a new start");
    std::vector<uint8_t> start(kSpStartLen, ' ');
    if (choice || get_le32(blk.data() + SPB_STRM) == 0) {
      ASSERT_EQ(set_pcf(), 1);
    }
    ASSERT_EQ(call(SP_SCAN_START, {{start.data(), uint32_t(start.size()), nullptr}, {nullptr, 0, out}, block()}), 1);
    ASSERT_EQ(populate(3), 1);
    ASSERT_EQ(lines().size(), 3u);
    if (choice) {
      ASSERT_EQ(set_pcf(), 1);
    }
    ASSERT_EQ(call(SP_SCAN_START, {{start.data(), uint32_t(start.size()), nullptr}, {nullptr, 0, out}, block()}), 1);
    ASSERT_EQ(populate(4), 1);
    std::vector<int> tags;
    for (const std::string& l : lines()) tags.push_back(get_le16(reinterpret_cast<const uint8_t*>(l.data())));
    EXPECT_EQ(tags, (std::vector<int>{1, 2, 3, 4}));
  }
}

// An internal error in the level of the process that scans ends its SP
// scan with the level: SCANCTL, the tag file and the stream given back and
// every handle of the block gone, so its words name nothing afterwards.
TEST_F(SpScan, AnInternalErrorEndsTheScanWithItsLevel) {
  const size_t live = sp_scan_live();
  static decltype(this) self;
  self = this;
  const uint32_t r = MARK(
      MARK_PROC,
      [](void*) {
        ASSERT_EQ(self->set_pcf(), 1);
        ASSERT_EQ(self->call(SP_SET_SCAN_FLDS, {{nullptr, 0, self->out}, self->block()}), 1);
        EXPECT_NE(get_le32(self->blk.data() + SPB_CTL), 0u);
        checkstat(0, "scan test ", "SP", __LINE__);
      },
      nullptr, nullptr);
  EXPECT_NE(r, uint32_t(INVOC_OK));
  EXPECT_EQ(sp_scan_live(), live);
  EXPECT_EQ(populate(5), 0);
  EXPECT_TRUE(lines().empty());
}

TEST_F(SpScan, StartWithoutKeySegmentsIsTheFirstRecord) {
  ASSERT_EQ(set_pcf(), 1);
  std::vector<uint8_t> start(kSpStartLen, ' ');
  ASSERT_EQ(call(SP_SCAN_START, {{start.data(), uint32_t(start.size()), nullptr}, {nullptr, 0, out}, block()}), 1);
  ASSERT_EQ(populate(3), 1);
  EXPECT_EQ(lines().size(), 3u);
  EXPECT_EQ(get_le32(blk.data() + SPB_LINES), 3u);
}

// The flagged line's record becomes the PCF's current record; without a
// flagged line nothing is handed back; either way the scan is released.
TEST_F(SpScan, CleanupReleases) {
  ASSERT_EQ(set_pcf(), 1);
  std::vector<uint8_t> start(kSpStartLen, ' ');
  ASSERT_EQ(call(SP_SCAN_START, {{start.data(), uint32_t(start.size()), nullptr}, {nullptr, 0, out}, block()}), 1);
  ASSERT_EQ(populate(5), 1);
  const uint32_t strm = get_le32(blk.data() + SPB_STRM);
  EXPECT_EQ(call(SP_SCAN_CLEANUP, {block(), {nullptr, 0, dspl}}), 1);
  EXPECT_EQ(get_le32(blk.data() + SPB_STRM), 0u);
  EXPECT_EQ(get_le32(blk.data() + SPB_TAGS), 0u);
  // The old stream word names nothing now: population refuses it.
  put_le32(blk.data() + SPB_STRM, strm);
  EXPECT_EQ(populate(5), 0);
}

// A QUERY process gets one choice, its own PCF, whatever its item: the
// choice record names the file by application, version, database and name.
TEST_F(SpScan, QueryProcessGetsItsPcf) {
  scanned->invoc[INVOC_TYPE] = 5;
  scanned->curs_itm = 0;
  ARB* choices = files.create("SPCHOICE", uint16_t(kSpChoiceLen), {{0, 4, 5}});
  ASSERT_EQ(call(SP_GET_SCAN_FIS, {{nullptr, 0, choices}, block()}), 1);
  std::vector<std::string> recs = MemFiles::records(choices, uint16_t(kSpChoiceLen));
  ASSERT_EQ(recs.size(), 1u);
  std::string want(kSpChoiceLen, ' ');
  want.replace(SPC_SEQ, 4, std::string(4, '\0'));
  want[SPC_KIND] = char(SCAN_KIND_QUERY);
  want[SPC_INDEX] = 0;
  want.replace(SPC_AP, 16, "TST01DB1ORDERS  ");
  EXPECT_EQ(recs[0], want);
  EXPECT_EQ(scan_golden(recs[0]), kGoldenSpChoice);  // scan_golden.h
  EXPECT_EQ(blk[SPB_PROC_TYPE], 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(blk.data() + SPB_PROC_AP), 5), "TST01");
}

// The token file offers two paths, "Token Names" current.
TEST_F(SpScan, TokenPaths) {
  ASSERT_EQ(set_pcf(), 1);
  std::memcpy(blk.data() + SPB_FILE_NAME, "TOKEN   ", 8);
  ARB* paths = files.create("SPPATH", uint16_t(kSpPathLen), {{0, 4, 5}});
  ASSERT_EQ(call(SP_GET_SCAN_PATHS, {{nullptr, 0, paths}, block()}), 1);
  std::vector<std::string> recs = MemFiles::records(paths, uint16_t(kSpPathLen));
  ASSERT_EQ(recs.size(), 2u);
  auto path = [](uint32_t seq, uint8_t key, char cur, const char* name) {
    std::string r(kSpPathLen, ' ');
    r.replace(SPP_SEQ, 4, std::string(1, char(seq)) + std::string(3, '\0'));
    r[SPP_KEY] = char(key);
    r[SPP_CURRENT] = cur;
    r.replace(SPP_NAME, std::strlen(name), name);
    r.replace(SPP_ELEM_SEQ, 4, std::string(4, '\0'));
    return r;
  };
  EXPECT_EQ(recs[0], path(0, 0, '0', "Token Values"));
  EXPECT_EQ(recs[1], path(1, 1, '1', "Token Names"));
  // The chosen path goes into the block.
  std::vector<uint8_t> chosen(recs[1].begin(), recs[1].end());
  put_le32(chosen.data() + SPP_ELEM_SEQ, 77);
  ASSERT_EQ(call(SP_SET_SCAN_PATH, {{chosen.data(), uint32_t(chosen.size()), nullptr}, block()}), 1);
  EXPECT_EQ(blk[SPB_KEY], 1);
  EXPECT_EQ(get_le32(blk.data() + SPB_PATH_SEQ), 77u);
}

// TST 01's token groups and the elements COLOUR and SIZE over them,
// written by kivo-mkdata into the session's memory files beside the
// installation's compiled dictionary of "0AD" (which describes the design
// files and holds the element "TOKEN VAL" a token scan lists). The token
// file of TST 01 opens through the dictionary, so TST needs its APPL
// record besides the directory entries: without it the file manager
// refuses the open and the scan finds no file.
void load_tokens() {
  ASSERT_TRUE(dict_start_files());
  ASSERT_EQ(dict_design_load(), "");
  std::string err;
  ASSERT_EQ(mkdata_load_text(
            dict_entries_text("TST", "01", 94, {"ELEMENT", "TOKEN"}) +
            "element TST 01 COLOUR file=PARTS seq=1 offset=0 len=2 type=1 tokname=COLOURS 125=Colour\n"
            "element TST 01 SIZE   file=PARTS seq=2 offset=2 len=2 type=1 tokname=SIZES 125=Size\n"
            "file TOKEN TST 01\n"
            "rec 0=u8:0 1=ANIMALS 24=u32:1 28=Cat\n"
            "rec 0=u8:0 1=COLOURS 24=u32:1 28=Red\n"
            "rec 0=u8:0 1=COLOURS 24=u32:2 28=Green\n"
            "rec 0=u8:0 1=SIZES   24=u32:1 28=Large\n"
            "rec 0=u8:1 1=COLOURS 24=u32:1 28=Mauve\n",
            &err),
            1)
      << err;
}

// A token scan lists the tokens of its item's element's group: the choice
// places the stream at the group's first token (source kind 0, then the
// name) as a start does, and the list ends with the group, before the next
// group and before another source kind of the same name.
TEST_F(SpScan, TokenScanKeepsToItsGroup) {
  ASSERT_NO_FATAL_FAILURE(load_tokens());
  std::vector<PiItmEnt> items(2);
  std::vector<uint8_t> citm(kCitmSize, 0);
  items[1].itm = citm.data();
  scanned->itm_tbl = items.data();
  scanned->itm_cnt = 1;
  scanned->curs_itm = 1;
  const struct {
    const char* elem;
    bool restart;
    std::vector<std::string> texts;
  } cases[] = {
      {"COLOUR", false, {"Red   ", "Green "}},
      {"COLOUR", true, {"Red   ", "Green "}},
      {"SIZE", false, {"Large "}},
      {"SIZE", true, {"Large "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.elem) + (c.restart ? " after a start" : " after the choice"));
    std::memset(citm.data() + CITM_FLD_NAME, ' ', 22);
    std::memcpy(citm.data() + CITM_FLD_NAME, c.elem, std::strlen(c.elem));
    std::vector<uint8_t> choice(kSpChoiceLen, ' ');
    choice[SPC_KIND] = SCAN_KIND_TOKEN;
    std::memcpy(choice.data() + SPC_AP, "TST01", 5);
    ASSERT_EQ(call(SP_SET_SCAN_FI, {{choice.data(), uint32_t(choice.size()), nullptr}, block()}), 1);
    if (c.restart) {
      std::vector<uint8_t> start(kSpStartLen, ' ');
      ASSERT_EQ(call(SP_SCAN_START, {{start.data(), uint32_t(start.size()), nullptr}, {nullptr, 0, out}, block()}), 1);
    }
    ASSERT_EQ(populate(10), 1);  // the earlier rows' lines are gone
    std::vector<std::string> texts;
    for (const std::string& l : lines()) texts.push_back(l.substr(SPD_TEXT, 6));
    EXPECT_EQ(texts, c.texts);
    EXPECT_EQ(get_le32(blk.data() + SPB_STATUS), 1u);  // the group's end is the list's
  }
  scanned->itm_tbl = nullptr;
}

// A token scan of an application without a TOKEN file (none in its
// directory): the choice and the start are taken, the list ends at once
// without lines, the clean-up hands nothing back, and the caller's message
// list says why.
TEST_F(SpScan, TokenScanWithoutATokenFileListsNothing) {
  ScanMsgs msgs(caller);
  ASSERT_NE(msgs.list, 0u);
  std::vector<uint8_t> choice(kSpChoiceLen, ' ');
  choice[SPC_KIND] = SCAN_KIND_TOKEN;
  std::memcpy(choice.data() + SPC_AP, "TST01", 5);
  ASSERT_EQ(call(SP_SET_SCAN_FI, {{choice.data(), uint32_t(choice.size()), nullptr}, block()}), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(blk.data() + SPB_AP), 13), "TST01TOKEN   ");
  std::vector<uint8_t> start(kSpStartLen, ' ');
  ASSERT_EQ(call(SP_SCAN_START, {{start.data(), uint32_t(start.size()), nullptr}, {nullptr, 0, out}, block()}), 1);
  EXPECT_EQ(populate(10), 1);
  EXPECT_TRUE(lines().empty());
  EXPECT_EQ(get_le32(blk.data() + SPB_STATUS), 1u);
  EXPECT_EQ(call(SP_SCAN_CLEANUP, {block(), {nullptr, 0, dspl}}), 1);
  EXPECT_EQ(get_le32(blk.data() + SPB_TAGS), 0u);
  EXPECT_NE(msgs.first().find("No token values: the TOKEN file of TST 01 cannot be opened"), std::string::npos)
      << msgs.first();
}

// The field list of a token scan is the token's text, the element
// "TOKEN VAL" of 0AD: one field record, byte for byte.
TEST_F(SpScan, TokenFieldRecord) {
  ASSERT_NO_FATAL_FAILURE(load_tokens());
  std::vector<PiItmEnt> items(2);
  std::vector<uint8_t> citm(kCitmSize, 0);
  std::memcpy(citm.data() + CITM_FLD_NAME, "COLOUR", 6);
  std::memset(citm.data() + CITM_FLD_NAME + 6, ' ', 16);
  items[1].itm = citm.data();
  scanned->itm_tbl = items.data();
  scanned->itm_cnt = 1;
  scanned->curs_itm = 1;
  std::vector<uint8_t> choice(kSpChoiceLen, ' ');
  choice[SPC_KIND] = SCAN_KIND_TOKEN;
  std::memcpy(choice.data() + SPC_AP, "TST01", 5);
  ASSERT_EQ(call(SP_SET_SCAN_FI, {{choice.data(), uint32_t(choice.size()), nullptr}, block()}), 1);
  ASSERT_EQ(call(SP_GET_SCAN_FLDS, {{nullptr, 0, out}, block()}), 1);
  const std::vector<std::string> recs = MemFiles::records(out, uint16_t(kSpFldLen));
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(scan_golden(recs[0]), kGoldenSpTokenField);  // scan_golden.h
  EXPECT_EQ(get_le32(blk.data() + SPB_FLD_COUNT), 1u);
  scanned->itm_tbl = nullptr;
}

// The editor's request kind 6 lists "Files" then "Fields", design files of
// the request's application and version.
TEST_F(SpScan, EditorRequestChoices) {
  struct Case {
    uint8_t kind;
    std::vector<std::string> titles;
  } cases[] = {{6, {"Files", "Fields"}}, {4, {"Processes"}}, {5, {"Tokens"}}, {9, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.kind));
    SeScanReq req{};
    req.kind = c.kind;
    std::memcpy(req.ap, "TST", 3);
    std::memcpy(req.ver, "07", 2);
    se_scan_set(&req);
    ARB* choices = files.create(("SPCH" + std::to_string(c.kind)).c_str(), uint16_t(kSpChoiceLen), {{0, 4, 5}});
    EXPECT_EQ(call(SP_GET_SCAN_FIS, {{nullptr, 0, choices}, block()}), 1);
    se_scan_set(nullptr);
    std::vector<std::string> recs = MemFiles::records(choices, uint16_t(kSpChoiceLen));
    ASSERT_EQ(recs.size(), c.titles.size());
    for (size_t i = 0; i < recs.size(); ++i) {
      EXPECT_EQ(recs[i].substr(SPC_TITLE, c.titles[i].size()), c.titles[i]);
      EXPECT_EQ(recs[i].substr(SPC_AP, 8), "TST070AD");
    }
  }
}

// Handle words and short records: no scan, nothing written.
TEST_F(SpScan, SpoiledWordsAndShortRecords) {
  ASSERT_EQ(set_pcf(), 1);
  const std::vector<uint8_t> good = blk;
  for (uint32_t forged : {0u, 0xFFFFFFFFu, get_le32(good.data() + SPB_STRM) + 1}) {
    SCOPED_TRACE(forged);
    blk = good;
    put_le32(blk.data() + SPB_STRM, forged);
    EXPECT_EQ(populate(5), 0);
    EXPECT_TRUE(lines().empty());
  }
  blk = good;
  std::vector<uint8_t> short_blk(kSpBlkLen - 1, 0);
  int32_t n = 5;
  for (Fn fn : {SP_POPULATE_SCAN, SP_SCAN_CLEANUP, SP_GET_SCAN_FLDS, SP_SET_SCAN_FLDS, SP_GET_SCAN_PATHS}) {
    const std::vector<uint8_t> before = short_blk;
    EXPECT_EQ(call(fn, {{short_blk.data(), uint32_t(short_blk.size()), nullptr}, {nullptr, 0, dspl},
                        {reinterpret_cast<uint8_t*>(&n), 4, nullptr}}),
              0);
    EXPECT_EQ(short_blk, before);
  }
  std::vector<uint8_t> info(kSpInfoLen - 1, 0x55);
  for (Fn fn : {SP_GET_INFO, SP_SET_INFO}) {
    EXPECT_EQ(call(fn, {{info.data(), uint32_t(info.size()), nullptr}}), 0);
    EXPECT_EQ(info, std::vector<uint8_t>(kSpInfoLen - 1, 0x55));
  }
}

// One record per process and item serves both interfaces: a new one from
// SP_GET_INFO starts 0, 0, 0xFF, one from the RT routines 0xFF, 0xFF, 0;
// SP_SET_INFO stores the free bytes and keeps links, process and item.
TEST_F(SpScan, InfoRoundTripAcrossBothInterfaces) {
  scanned->curs_itm = 3;
  std::vector<uint8_t> info(kSpInfoLen, 0xAA);
  ASSERT_EQ(call(SP_GET_INFO, {{info.data(), uint32_t(info.size()), nullptr}}), 1);
  EXPECT_EQ(get_le32(info.data() + TRK_PCB), pi_pcb_handle(scanned));
  EXPECT_EQ(get_le32(info.data() + TRK_ITEM), 3u);
  EXPECT_EQ(info[TRK_FILE], 0);
  EXPECT_EQ(info[TRK_PATH], 0);
  EXPECT_EQ(info[TRK_NO_START], 0xFF);
  // Forged links and process are not taken.
  std::vector<uint8_t> mine = info;
  put_le32(mine.data() + TRK_NEXT, 0x12345678);
  put_le32(mine.data() + TRK_PCB, 0x0BADF00D);
  mine[TRK_FILE] = 2;
  mine[TRK_PATH] = 5;
  mine[TRK_NO_START] = 1;
  ASSERT_EQ(call(SP_SET_INFO, {{mine.data(), uint32_t(mine.size()), nullptr}}), 1);
  uint8_t* t = get_scan_track(scanned, 3);
  EXPECT_EQ(get_le32(t + TRK_PCB), pi_pcb_handle(scanned));
  EXPECT_EQ(get_le32(t + TRK_NEXT), 0u);
  EXPECT_EQ(t[TRK_FILE], 2);
  EXPECT_EQ(t[TRK_PATH], 5);
  // What the RT routines left is what SP reads.
  scanned->curs_itm = 4;
  get_scan_track(scanned, 4);
  std::vector<uint8_t> rt(kSpInfoLen, 0);
  ASSERT_EQ(call(SP_GET_INFO, {{rt.data(), uint32_t(rt.size()), nullptr}}), 1);
  EXPECT_EQ(rt[TRK_FILE], 0xFF);
  EXPECT_EQ(rt[TRK_PATH], 0xFF);
  EXPECT_EQ(rt[TRK_NO_START], 0);
  // Without an item nothing is stored.
  scanned->curs_itm = 0;
  const size_t before = scan_track_count();
  ASSERT_EQ(call(SP_SET_INFO, {{mine.data(), uint32_t(mine.size()), nullptr}}), 1);
  EXPECT_EQ(scan_track_count(), before);
}

}  // namespace

namespace {

// The statement editor's request: process lists start at the type the
// edited verb names, other lists at the request's value; its information
// record lives with the request.
TEST_F(SpScan, EditorRequestStartValues) {
  struct Case {
    uint8_t kind;
    uint16_t opcode;
    const char* first;
    const char* second;
  } cases[] = {
      {SCAN_KIND_PROCESS, 40, "INPUT   ", "ORDERS"},
      {SCAN_KIND_PROCESS, 36, "SUBROUTINE", "ORDERS"},
      {SCAN_KIND_PROCESS, 1, "", "ORDERS"},
      {SCAN_KIND_FIELD, 40, "ORDERS", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.opcode));
    SeScanReq req{};
    req.kind = 4;
    req.opcode = c.opcode;
    std::memset(req.value, ' ', 30);
    std::memcpy(req.value, "ORDERS", 6);
    se_scan_set(&req);
    blk[SPB_KIND] = c.kind;
    std::vector<uint8_t> start(kSpStartLen, 'x');
    EXPECT_EQ(call(SP_GET_START_VALS, {{start.data(), uint32_t(start.size()), nullptr}, {nullptr, 0, out}, block()}), 1);
    auto slot = [&](int i) { return std::string(reinterpret_cast<char*>(start.data() + kSpStartSlots + 32 * i), 32); };
    EXPECT_EQ(slot(0), std::string(c.first) + std::string(32 - std::strlen(c.first), ' '));
    EXPECT_EQ(slot(1), std::string(c.second) + std::string(32 - std::strlen(c.second), ' '));
    for (int i = 2; i < 10; ++i) EXPECT_EQ(slot(i), std::string(32, ' '));
    se_scan_set(nullptr);
  }
  EXPECT_EQ(std::string(se_get_verb_spell(40)), "INPUT   ");
  EXPECT_EQ(std::string(se_get_verb_spell(60000)), "        ");
}

}  // namespace

namespace {

// The SP records byte for byte (scan_golden.h): the block after the list
// of files and the choice of the PCF, the token file's path records and the information
// record (the choice record's golden is checked with the query's choice).
TEST_F(SpScan, GoldenBytes) {
  // The services' order: the list of files, then the choice.
  ARB* choices = files.create("SPCHOICE", uint16_t(kSpChoiceLen), {{0, 4, 5}});
  ASSERT_EQ(call(SP_GET_SCAN_FIS, {{nullptr, 0, choices}, block()}), 1);
  ASSERT_EQ(set_pcf(), 1);
  for (int off : {SPB_FILE, SPB_STRM, SPB_CFI, SPB_TAGS}) EXPECT_NE(get_le32(blk.data() + off), 0u) << off;
  EXPECT_EQ(scan_golden(blk.data(), blk.size(), {SPB_FILE, SPB_STRM, SPB_CFI, SPB_CTL, SPB_TAGS}), kGoldenSpBlk);

  std::memcpy(blk.data() + SPB_FILE_NAME, "TOKEN   ", 8);
  ARB* paths = files.create("SPPATH", uint16_t(kSpPathLen), {{0, 4, 5}});
  ASSERT_EQ(call(SP_GET_SCAN_PATHS, {{nullptr, 0, paths}, block()}), 1);
  std::vector<std::string> recs = MemFiles::records(paths, uint16_t(kSpPathLen));
  ASSERT_EQ(recs.size(), std::size(kGoldenSpPath));
  for (size_t i = 0; i < recs.size(); ++i) EXPECT_EQ(scan_golden(recs[i]), kGoldenSpPath[i]) << i;

  scanned->curs_itm = 4;
  std::vector<uint8_t> info(kSpInfoLen, 0xAA);
  ASSERT_EQ(call(SP_GET_INFO, {{info.data(), uint32_t(info.size()), nullptr}}), 1);
  EXPECT_EQ(get_le32(info.data() + TRK_PCB), pi_pcb_handle(scanned));
  EXPECT_EQ(scan_golden(info.data(), info.size(), {TRK_NEXT, TRK_PREV, TRK_PCB}), kGoldenTrackSp);
}

}  // namespace

namespace {

// The editor's hand-back: the picked record's name by the request kind,
// for kind 6 by what was scanned; another kind writes nothing; a record
// too short for the name leaves the result blank.
// The hand-back's reads: the picked line is the first display line
// flagged "1" (none without one), and its tag record is read by the 32-bit
// tag.
TEST_F(SpScan, PickedLineAndItsTagRecord) {
  const uint16_t tag_len = uint16_t(kSpTagHead + 4 + kSpTagTail);
  ARB* tags = files.create("SPTAGS", tag_len, {{0, 4, 5}});
  for (uint32_t tag = 1; tag <= 3; ++tag) {
    std::string t(tag_len, '\0');
    put_le32(reinterpret_cast<uint8_t*>(t.data()), tag);
    put_le32(reinterpret_cast<uint8_t*>(t.data()) + kSpTagHead, 2000 + tag);
    MemFiles::add(tags, t);
  }
  const struct {
    const char* flags;  // of the lines tagged 1, 2, 3
    uint16_t picked;    // 0: none
  } cases[] = {{"000", 0}, {"010", 2}, {"011", 2}, {"100", 1}, {"0X1", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    ARB* d = files.create((std::string("SPSEL") + c.flags).c_str(), uint16_t(kSpDsplLen), {{0, 2, 5}});
    for (uint16_t tag = 1; tag <= 3; ++tag) {
      std::string l(kSpDsplLen, ' ');
      put_le16(reinterpret_cast<uint8_t*>(l.data()) + SPD_TAG, tag);
      l[SPD_FLAG] = c.flags[tag - 1];
      MemFiles::add(d, l);
    }
    uint8_t line[kSpDsplLen];
    ASSERT_EQ(get_selected(d, line), c.picked != 0);
    if (c.picked == 0) continue;
    EXPECT_EQ(get_le16(line + SPD_TAG), c.picked);
    std::vector<uint8_t> t(tag_len);
    ASSERT_TRUE(get_scan_tag(tags, get_le16(line + SPD_TAG), t.data(), tag_len));
    EXPECT_EQ(get_le32(t.data()), c.picked);
    EXPECT_EQ(get_le32(t.data() + kSpTagHead), 2000u + c.picked);
  }
  std::vector<uint8_t> t(tag_len);
  EXPECT_FALSE(get_scan_tag(tags, 9, t.data(), tag_len));
}

// SCANCTL holds one record per field offset: the first written for an
// offset stays, and a column is found again by its offset.
TEST_F(SpScan, ScanCtlByFieldOffset) {
  FDB fdb{};
  KDB kdb[1];
  SDB sdb[1];
  INIT_SCAN_CTL_FDB(&fdb, kdb, sdb);
  ASSERT_TRUE(FM_CREATE(&fdb, com->com_gbl_scope, 0, 0x883, 15, 15));
  ARB* ctl = fdb.fdb_arb;
  uint8_t cnv[kCnvSize] = {};
  cnv[0] = 7;
  const struct {
    uint16_t off, col, len;
    bool written;
  } writes[] = {{10, 0, 4, true}, {4, 5, 2, true}, {10, 9, 8, false}};
  for (const auto& w : writes) EXPECT_EQ(write_scan_ctl(ctl, w.off, w.col, w.len, cnv), w.written) << w.off;
  const struct {
    uint16_t off;
    bool found;
    uint16_t col, len;
  } reads[] = {{10, true, 0, 4}, {4, true, 5, 2}, {6, false, 0, 0}};
  for (const auto& r : reads) {
    SCOPED_TRACE(r.off);
    uint8_t rec[kScanCtlRecLen];
    ASSERT_EQ(get_scan_ctl(ctl, r.off, rec), r.found);
    if (!r.found) continue;
    EXPECT_EQ(get_le16(rec + SCANCTL_COL), r.col);
    EXPECT_EQ(get_le16(rec + SCANCTL_LEN), r.len);
    EXPECT_EQ(rec[SCANCTL_CNV], 7);
  }
  FM_CLOSE(ctl, ARB_CLOSE_SCRATCH);
}

// The kept ELEMENT handle: one handle while application and version stay,
// none for an application without ELEMENT, closed when asked without one.
TEST_F(SpScan, KeptElementHandle) {
  ASSERT_NO_FATAL_FAILURE(load_tokens());
  ARB* first = get_delem_arb("TST", "01");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(get_delem_arb("TST", "01"), first);
  uint8_t e[kDelemSize];
  EXPECT_EQ(get_delem(first, reinterpret_cast<const uint8_t*>(std::string("COLOUR").append(16, ' ').data()), e), 1);
  EXPECT_EQ(get_delem_arb("ZZZ", "01"), nullptr);
  ARB* again = get_delem_arb("TST", "01");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(get_delem(again, reinterpret_cast<const uint8_t*>(std::string("SIZE").append(18, ' ').data()), e), 1);
  EXPECT_EQ(get_delem_arb(nullptr, nullptr), nullptr);
}

TEST(ScanEditorResult, NameByRequestKind) {
  std::string rec(60, ' ');
  for (size_t i = 0; i < rec.size(); ++i) rec[i] = char('A' + i % 26);
  const auto* r = reinterpret_cast<const uint8_t*>(rec.data());
  struct Case {
    uint8_t req_kind, scan_kind;
    size_t len;
    bool ok;
    std::string result;
  } const cases[] = {
      {1, SCAN_KIND_APPL, 60, true, rec.substr(4, 3)},
      {2, SCAN_KIND_FIELD, 60, true, rec.substr(5, 22)},
      {3, SCAN_KIND_RECORD, 60, true, rec.substr(0, 8)},
      {4, SCAN_KIND_PROCESS, 60, true, rec.substr(1, 30)},
      {5, SCAN_KIND_TOKEN, 60, true, rec.substr(28, 22)},
      {6, SCAN_KIND_RECORD, 60, true, rec.substr(0, 8)},
      {6, SCAN_KIND_FIELD, 60, true, rec.substr(5, 22)},
      {4, SCAN_KIND_PROCESS, 20, true, ""},
      {7, SCAN_KIND_FIELD, 60, false, "kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.req_kind) * 100 + c.scan_kind);
    SeScanReq req{};
    req.kind = c.req_kind;
    std::memset(req.result, ' ', sizeof req.result);
    std::memcpy(req.result, "kept", 4);
    EXPECT_EQ(scan_editor_result(&req, c.scan_kind, r, c.len), c.ok);
    std::string want = c.result;
    want.resize(sizeof req.result, ' ');
    EXPECT_EQ(std::string(req.result, sizeof req.result), want);
  }
}

}  // namespace
