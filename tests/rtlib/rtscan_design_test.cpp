// The statement editor's lists through the RT scan routines: a request of
// each kind opens its design file (APPL, or FIELD, RECORD and PROCESS of
// the request's application and version) with the scanned module's
// compiled record of it, shows the file's columns, starts at the request's
// current value, lists what the request's filter and constraint keep, and
// hands the picked name back into the request. A module that never
// compiled the file, and a request kind of no list, give no scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "editors/scanreq.h"
#include "filemgr/layouts.h"
#include "filemgr/fdbwire.h"
#include "filemgr/filemgr.h"
#include "formats/formats.h"
#include "foundation/coding.h"
#include "foundation/codes.h"
#include "interp/ii_fixture.h"
#include "memfile.h"
#include "passcall.h"
#include "frames/frames.h"
#include "procrt/procrt.h"
#include "procrt/procrt_testseam.h"
#include "rtlib/internal/rtscan.h"
#include "rtlib/internal/rtscan_int.h"
#include "rtlib/internal/spscan.h"
#include "executors/executors_testseam.h"
#include "rtlib/rtlib_testseam.h"
#include "scan_fixture.h"
#include "support/dictfiles.h"

namespace {

std::string design_pad(const std::string& s, size_t n) { return s + std::string(n - s.size(), ' '); }

// The design data of TST 01 the lists read, with the directory entries of
// its design files (numbered as the dictionary of "0AD" numbers them).
// The elements of APPL are the installation's, from its compiled
// dictionary of "0SA".
const char* const kDesign =
    "file APPL\n"
    "rec 4=TSU 7=02 14=Second\n"
    "rec 4=TSV 7=01 14=Third\n"
    "rec 4=TSW 7=01 14=Fourth\n"
    "file FIELD TST 01\n"
    "rec 5=CODE 95=\"Part code\"\n"
    "rec 5=NOTE 95=Note\n"
    "rec 5=QTY 95=Quantity\n"
    "rec 5=SIZE 95=Size\n"
    "file RECORD TST 01\n"
    "rec 0=ORDERS 23=Orders\n"
    "rec 0=PARTS 23=Parts\n"
    "rec 0=STOCK 23=Stock\n"
    "rec 0=TRUCKS 23=Trucks\n"
    "file PROCESS TST 01\n"
    "rec 0=u8:1 1=ALPHA 39=First\n"
    "rec 0=u8:2 1=BETA 39=Second\n"
    "rec 0=u8:2 1=GAMMA 39=Third\n";

// A design file as the module compiles it: its compiled record's number,
// the elements its scan shows (the key's first, then the listed one).
struct Compiled {
  uint8_t kind;
  uint16_t cfi_no;
  const char* key_elem;
  const char* listed_elem;
};
const Compiled kCompiled[] = {
    {SCAN_KIND_APPL, 2, "APPL APPLICATION", "APPL DESCRIPTION"},
    {SCAN_KIND_FIELD, 3, "FIELD NAME", "FIELD LABEL"},
    {SCAN_KIND_RECORD, 4, "RECORD NAME", "RECORD TITLE"},
    {SCAN_KIND_PROCESS, 5, "PROCESS NAME", "PROCESS DESCRIPTION"},
};

// What the stand-in "SCAN KEY VALUE" found in ENTRY.
std::vector<uint8_t> g_key_entry;
ARB* g_design_entry = nullptr;
int g_key_runs = 0;
uint32_t design_key_value_standin(uint8_t*) {
  ++g_key_runs;
  g_key_entry.assign(kEntryRecLen, 0);
  fp_one_read(g_design_entry, g_key_entry.data(), uint16_t(kEntryRecLen));
  return INVOC_OK;
}

// The filter of a request: leaves out the records whose name (at `off`)
// is `drop`.
struct Drop {
  size_t off;
  std::string drop;
};
int drop_filter(void* arg, const uint8_t* rec, uint16_t len) {
  const Drop& d = *static_cast<const Drop*>(arg);
  return d.off + d.drop.size() <= len && std::memcmp(rec + d.off, d.drop.data(), d.drop.size()) == 0 ? 0 : 1;
}

class ScanDesign : public IiFixture {
 protected:
  void SetUp() override {
    IiFixture::SetUp();
    compiled_file(1, "WORK", std::vector<uint8_t>(10, ' '), std::vector<uint8_t>(10, ' '));
    ASSERT_EQ(dict_design_load("0SA"), "");
    std::string err;
    ASSERT_EQ(mkdata_load_text(dict_sysdir_text("TST", "01", 216, {"FIELD", "RECORD"}) +
                                   dict_sysdir_text("TST", "01", 91, {"PROCESS"}) +
                                   dict_sysdir_text("0SA", "00", 93, {"ELEMENT"}) + kDesign,
                               &err),
              1)
        << err;
    g_design_entry = entry = mem_file([](FDB* f) { INIT_ENTRY_FDB(f); });
    dspl = files.create("SCANDSPL", uint16_t(kScanDsplLen), {{0, 2, 5}});
    chain = std::make_unique<ScanChain>();
    chain->scanned->module = &module;
    invoc_name(chain->scanned->invoc, "TST", "01", 2, "EDITOR", 'k');
    pi_sys_register("0LA", "SCAN KEY VALUE", design_key_value_standin);
    g_key_runs = 0;
    g_key_entry.clear();
    std::memset(scan_rec, ' ', sizeof scan_rec);
    scan_rec[SCANREC_PER_CALL] = 10;
  }
  void TearDown() override {
    se_scan_set(nullptr);
    if (scan_ctl_of(scan_rec) != nullptr) scan_release(scan_rec, nullptr);
    chain->scanned->module = nullptr;
    chain.reset();
    pi_sys_reset();
    scan_track_reset_for_tests();
    spscan_reset_for_tests();
    piexec_reset_for_tests();
    IiFixture::TearDown();
  }
  // The module's compiled record of a design file and the SCAN sub-file
  // records of its columns.
  void compile_design(const Compiled& c) {
    const ScanDesignFile* d = scan_design_file(c.kind);
    ASSERT_NE(d, nullptr);
    FDB f = fm_fdb;
    KDB kdb[kSysMaxKeys];
    SDB sdb[kSysMaxSegs];
    const std::string stored = std::string(d->name).substr(0, std::string(d->name).find(' '));
    ASSERT_TRUE(sys_fdb_by_name(stored.c_str(), &f, kdb, sdb, "0AD", "00")) << stored;
    std::memcpy(f.fdb_path.path_ap, d->cfi_ap, 3);
    std::memcpy(f.fdb_path.path_ver, "00", 2);
    f.fdb_nkey = 1;  // one access path: no path dialog
    f.fdb_kdb = nullptr;
    f.fdb_org = FI_ORG_INDEXED;
    uint8_t rec[kCfiSize] = {};
    fdb_put(rec + CFI_FDB, f, FdbWireRefs{});
    put_le16(rec + CFI_NO, c.cfi_no);
    put_le16(rec + CFI_OFF_172, 0xFFFF);
    write(emrec_arb(module.em, em_handle_off(EMS_CFI)), rec, kCfiSize);
    ARB* scan = emrec_arb(module.em, EM_SCAN_H);
    ASSERT_NE(scan, nullptr);
    ARB* el = scan_open_delem(d->cfi_ap, "00", nullptr);
    ASSERT_NE(el, nullptr);
    for (const auto& [name, ord, key] : {std::tuple<const char*, uint8_t, uint8_t>{c.key_elem, 0, 0},
                                         std::tuple<const char*, uint8_t, uint8_t>{c.listed_elem, 1, 0xFF}}) {
      uint8_t e[kDelemSize];
      const int found = get_delem(el, reinterpret_cast<const uint8_t*>(design_pad(name, 22).data()), e);
      EXPECT_EQ(found, 1) << name;
      uint8_t r[kScanSize] = {};
      put_le16(r + SCAN_CFI, c.cfi_no);
      r[SCAN_EL94] = ord;
      put_le32(r + SCAN_EL64, get_le32(e + delem_off::number));
      r[SCAN_KEY] = key;
      write(scan, r, kScanSize);
    }
    fm_close(el);
  }
  void compile_all() {
    for (const Compiled& c : kCompiled) compile_design(c);
  }
  SeScanReq request(uint8_t kind, const char* value = "") {
    SeScanReq r{};
    r.kind = kind;
    std::memcpy(r.ap, "TST", 3);
    std::memcpy(r.ver, "01", 2);
    std::memset(r.field, ' ', sizeof r.field);
    std::memcpy(r.value, design_pad(value, 30).data(), 30);
    std::memset(r.result, ' ', sizeof r.result);
    return r;
  }
  // The display lines' first `n` characters.
  std::vector<std::string> listed(size_t n) {
    std::vector<std::string> out;
    for (const std::string& l : MemFiles::records(dspl, uint16_t(kScanDsplLen))) {
      std::string t = l.substr(SCANDSPL_TEXT, n);
      out.push_back(t.substr(0, t.find_last_not_of(' ') + 1));
    }
    return out;
  }
  std::vector<std::string> columns() {
    return scan_test_columns(scan_rec);
  }
  std::string text(size_t off, size_t n) const { return std::string(reinterpret_cast<const char*>(scan_rec + off), n); }

  MemFiles files;
  std::unique_ptr<ScanChain> chain;
  ARB* entry = nullptr;
  ARB* dspl = nullptr;
  uint8_t scan_rec[kScanRecLen];
};

struct KindCase {
  const char* name;
  uint8_t req_kind;
  const char* value;       // the request's current value
  Drop drop;               // what its filter leaves out
  uint8_t kind;            // the scan kind the set-up takes
  const char* ap;          // scan_rec's application and file
  const char* file;
  uint16_t val_off, val_len;
  std::vector<std::string> columns;
  size_t name_len;         // the first column's width in the lines
  std::vector<std::string> lines;
  uint16_t pick;
  const char* result;
};

const KindCase kKinds[] = {
    {"Applications", 1, "TSU", {4, "TSV"}, SCAN_KIND_APPL, "0SA", "APPL    ", 4, 5,
     {"4@0:3", "14@18:30"}, 3, {"TSU", "TSW"}, 2, "TSW"},
    {"Fields", 2, "NOTE", {5, "QTY"}, SCAN_KIND_FIELD, "0AD", "FIELD   ", 5, 22,
     {"5@0:22", "95@23:30"}, 22, {"NOTE", "SIZE"}, 2, "SIZE"},
    {"FilesAndFields", 6, "NOTE", {5, "QTY"}, SCAN_KIND_FIELD, "0AD", "FIELD   ", 5, 22,
     {"5@0:22", "95@23:30"}, 22, {"NOTE", "SIZE"}, 1, "NOTE"},
    {"Records", 3, "PARTS", {0, "STOCK"}, SCAN_KIND_RECORD, "0AD", "RECORD  ", 0, 8,
     {"0@0:8", "23@13:30"}, 8, {"PARTS", "TRUCKS"}, 2, "TRUCKS"},
    {"Processes", 4, "", {1, "BETA"}, SCAN_KIND_PROCESS, "0AD", "PROCESS ", 1, 30,
     {"1@0:30", "39@31:30"}, 30, {"ALPHA", "GAMMA"}, 2, "GAMMA"},
};

class ScanDesignKinds : public ScanDesign, public ::testing::WithParamInterface<KindCase> {};

TEST_P(ScanDesignKinds, ListsTheDesignFileAndHandsBackTheName) {
  const KindCase& c = GetParam();
  compile_all();
  SeScanReq req = request(c.req_kind, c.value);
  Drop drop = c.drop;
  req.filter = drop_filter;
  req.filter_arg = &drop;
  se_scan_set(&req);
  const size_t blocks = scan_ctl_count();
  ASSERT_EQ(rt_scan_setup(chain->caller, scan_rec, entry), 1);
  ASSERT_EQ(scan_rec[SCANREC_STATUS], 0);
  EXPECT_EQ(scan_rec[SCANREC_KIND], c.kind);
  EXPECT_EQ(text(SCANREC_AP, 3), c.ap);
  EXPECT_EQ(text(SCANREC_FILE, 8), c.file);
  ScanCtl* ctl = scan_ctl_of(scan_rec);
  ASSERT_NE(ctl, nullptr);
  EXPECT_EQ(ctl->val_off, c.val_off);
  EXPECT_EQ(ctl->val_len, c.val_len);
  EXPECT_EQ(columns(), c.columns);
  // The start-value dialog: applications, fields and records start at the
  // request's current value.
  EXPECT_EQ(g_key_runs, 1);
  ASSERT_EQ(g_key_entry.size(), kEntryRecLen);
  if (c.kind != SCAN_KIND_PROCESS) {
    EXPECT_EQ(std::string(reinterpret_cast<char*>(g_key_entry.data() + SCANENT_VALUES), 30), design_pad(c.value, 30));
  }
  ASSERT_EQ(rt_populate_scan(chain->caller, scan_rec, dspl), 1);
  EXPECT_EQ(listed(c.name_len), c.lines);
  EXPECT_EQ(scan_rec[SCANREC_STATUS], 1);
  put_le16(scan_rec + SCANREC_TAG, c.pick);
  ASSERT_EQ(rt_scan_cleanup(chain->caller, scan_rec, dspl), 1);
  EXPECT_EQ(std::string(req.result, 30), design_pad(c.result, 30));
  EXPECT_EQ(get_le32(scan_rec + SCANREC_CTL), 0u);
  EXPECT_EQ(scan_ctl_count(), blocks);
}

INSTANTIATE_TEST_SUITE_P(Requests, ScanDesignKinds, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<KindCase>& i) { return std::string(i.param.name); });

// The columns' headings come from the installation's elements of APPL:
// its application, then its description, each column as wide as its
// longer heading and a blank or its display and a blank, under an
// underline with a blank after each column.
TEST_F(ScanDesign, ApplicationHeadings) {
  struct Column {
    std::string head1, head2;
    size_t width;
  };
  auto column = [](const char* name) {
    for (const std::vector<uint8_t>& e : dict_design("0SA").element) {
      if (e.size() < kDelemSize || design_pad(name, 22) != std::string(reinterpret_cast<const char*>(&e[delem_off::name]), 22))
        continue;
      auto trimmed = [&](size_t off) {
        std::string h(reinterpret_cast<const char*>(&e[off]), 30);
        return h.substr(0, h.find_last_not_of(' ') + 1);
      };
      Column c{trimmed(delem_off::head1), trimmed(delem_off::head2), 0};
      c.width = std::max(1 + std::max(c.head1.size(), c.head2.size()), size_t(get_le16(&e[delem_off::length])) + 1);
      return c;
    }
    ADD_FAILURE() << "the installation has no element " << name;
    return Column{"", "", 1};
  };
  const Column appl = column("APPL APPLICATION"), desc = column("APPL DESCRIPTION");
  compile_all();
  SeScanReq req = request(1);
  se_scan_set(&req);
  ASSERT_EQ(rt_scan_setup(chain->caller, scan_rec, entry), 1);
  ASSERT_EQ(scan_rec[SCANREC_STATUS], 0);
  std::string head1(kScanLineLen, ' '), head2(kScanLineLen, ' ');
  head1.replace(0, appl.head1.size(), appl.head1);
  head1.replace(appl.width, desc.head1.size(), desc.head1);
  head2.replace(0, appl.head2.size(), appl.head2);
  head2.replace(appl.width, desc.head2.size(), desc.head2);
  EXPECT_EQ(text(SCANREC_HEAD1, kScanLineLen), head1);
  EXPECT_EQ(text(SCANREC_HEAD2, kScanLineLen), head2);
  std::string under(kScanLineLen, '=');
  under[appl.width - 1] = ' ';
  under[appl.width + desc.width - 1] = ' ';
  EXPECT_EQ(text(SCANREC_UNDERLINE, kScanLineLen), under);
}

// No scan, and nothing left behind: a module that never compiled the file
// the request lists, and a request kind of no list.
TEST_F(ScanDesign, NoScanWithoutCompiledFileOrForAnotherKind) {
  struct Case {
    const char* name;
    bool compiled;
    uint8_t req_kind;
  } const cases[] = {
      {"fields without the FIELD record", false, 2},
      {"applications without the APPL record", false, 1},
      {"request kind 7", true, 7},
      {"request kind 0", true, 0},
  };
  bool compiled = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.compiled && !compiled) compile_all();
    compiled = compiled || c.compiled;
    SeScanReq req = request(c.req_kind);
    se_scan_set(&req);
    std::memset(scan_rec, ' ', sizeof scan_rec);
    const size_t blocks = scan_ctl_count();
    EXPECT_EQ(rt_scan_setup(chain->caller, scan_rec, entry), 1);
    EXPECT_EQ(scan_rec[SCANREC_STATUS], kScanStatusNone);
    EXPECT_EQ(get_le32(scan_rec + SCANREC_CTL), 0u);
    EXPECT_EQ(scan_ctl_count(), blocks);
    EXPECT_EQ(g_key_runs, 0);
  }
}

// The request's constraint bounds the list: fields from CODE to NOTE.
TEST_F(ScanDesign, ConstraintBoundsTheList) {
  compile_all();
  SeScanReq req = request(2);
  const std::string lo = design_pad("CODE", 22), hi = design_pad("NOTE", 22);
  SCB scb{};
  scb.scb_type = 1;
  scb.scb_key_no = 0;
  scb.scb_lo = reinterpret_cast<const uint8_t*>(lo.data());
  scb.scb_lo_len = 22;
  scb.scb_hi = reinterpret_cast<const uint8_t*>(hi.data());
  scb.scb_hi_len = 22;
  req.constraint = &scb;
  se_scan_set(&req);
  ASSERT_EQ(rt_scan_setup(chain->caller, scan_rec, entry), 1);
  ASSERT_EQ(scan_rec[SCANREC_STATUS], 0);
  ASSERT_EQ(rt_populate_scan(chain->caller, scan_rec, dspl), 1);
  EXPECT_EQ(listed(22), (std::vector<std::string>{"CODE", "NOTE"}));
}

// The SP services open the same design file for the editor's choice and
// pass each record to the request's filter.
TEST_F(ScanDesign, ServicesListTheFieldsThroughTheFilter) {
  compile_all();
  SeScanReq req = request(2);
  Drop drop{5, "NOTE"};
  req.filter = drop_filter;
  req.filter_arg = &drop;
  se_scan_set(&req);
  std::vector<uint8_t> blk(kSpBlkLen, 0);
  ASSERT_EQ(scan_test_set_fi(chain->caller, SCAN_KIND_FIELD, blk), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(blk.data() + SPB_AP), 13), "0AD00FIELD   ");
  ARB* sp_dspl = files.create("SPDSPL", uint16_t(kSpDsplLen), {{0, 2, 5}});
  int32_t lines = 10;
  {
    PassCall p;
    p.field(blk.data(), uint32_t(blk.size()));
    p.file(fm_arb_handles.put(sp_dspl));
    p.field(&lines, 4);
    ASSERT_EQ(p.call(SP_POPULATE_SCAN, chain->caller), 1);
  }
  EXPECT_EQ(get_le32(blk.data() + SPB_LINES), 3u);  // CODE, QTY and SIZE: NOTE left out
  EXPECT_EQ(get_le32(blk.data() + SPB_STATUS), 1u);
  PassCall p;
  p.field(blk.data(), uint32_t(blk.size()));
  p.file(fm_arb_handles.put(sp_dspl));
  EXPECT_EQ(p.call(SP_SCAN_CLEANUP, chain->caller), 1);
}

}  // namespace
