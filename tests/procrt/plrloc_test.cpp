// Relocation of a module: the IRA table, widget references, the child
// tables of images and resources held in the module.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pl_fixture.h"
#include "filemgr/layouts.h"
#include "filemgr/fdbwire.h"
#include "filemgr/filemgr.h"
#include "procrt/internal/rtexec.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "foundation/foundation.h"
#include "procrt/internal/pires.h"
#include "procrt/internal/plem.h"
#include "procrt/internal/plrloc.h"
#include "procrt/procrt.h"
#include "support/dictfiles.h"
#include "support/tokens.h"

namespace {

class PlRloc : public PcSession {
 protected:
  void SetUp() override {
    PcSession::SetUp();
    ASSERT_EQ(pc_prep(&pc), 1);
    std::memset(&module, 0, sizeof module);
    ut_dbg[0] = '\0';
  }
  void TearDown() override {
    pl_rloc_free(&module);
    PcSession::TearDown();
  }
  void write(PcSub sub, std::vector<uint8_t> rec) { put_sub_rec(pc, sub, std::move(rec)); }
  void widget(uint16_t no, uint8_t held_slot = 0xFF) {
    std::vector<uint8_t> w(kWdgtSize, 0);
    put_le16(&w[WDGT_NO], no);
    put_le32(&w[WDGT_DUP], no);  // the widgets' key 0 tells them apart
    if (held_slot != 0xFF) w[WDGT_RES + held_slot * kWdgtResSlotSize + 6] = 1;
    write(PCS_WDGT, w);
  }
  void image(uint32_t seq, uint8_t children, uint16_t wdgt = kCnstNone16) {
    std::vector<uint8_t> r(kCimgSize, 0);
    put_le32(&r[CIMG_SEQ], seq);
    r[CIMG_NO] = uint8_t(seq);
    r[CIMG_CHLD_CNT] = children;
    put_le16(&r[CIMG_WDGT], wdgt);
    write(PCS_CIMG, r);
  }
  void child(uint32_t seq, uint32_t img, uint8_t slot, uint16_t wdgt) {
    std::vector<uint8_t> r(kCchldSize, 0);
    put_le32(&r[CCHLD_SEQ], seq);
    put_le32(&r[CCHLD_IMG_SEQ], img);
    r[CCHLD_SLOT] = slot;
    put_le16(&r[CCHLD_WDGT], wdgt);
    write(PCS_CCHLD, r);
  }
  int relocate() {
    pl_module_of(&module, pc.em);
    pcb.module = &module;
    return pl_rloc(&pcb);
  }
  uint8_t* img_rec(uint32_t id) { return rec_at(pc.sub[PCS_CIMG], id); }

  PlModule module;
};

TEST_F(PlRloc, ModuleWithoutDataLayoutsHasNoIraTable) {
  ASSERT_EQ(relocate(), 1);
  EXPECT_EQ(module.ira, nullptr);
  EXPECT_EQ(module.ira_count, 0u);
}

TEST_F(PlRloc, IraTableHasOneSlotMoreThanTheLayouts) {
  put_le32(pc.em + EM_DLF_CNT, 3);
  ASSERT_EQ(relocate(), 1);
  ASSERT_NE(module.ira, nullptr);
  EXPECT_EQ(module.ira_count, 3u);
  for (uint32_t i = 0; i <= 3; ++i) EXPECT_EQ(module.ira[i], nullptr);
}

TEST_F(PlRloc, WidgetReferences) {
  widget(4);
  EXPECT_EQ(rloc_cwdgt(pc.em, kCnstNone16), nullptr);
  EXPECT_EQ(rloc_cwdgt(pc.em, 9), nullptr);  // no such record
  uint8_t* w = rloc_cwdgt(pc.em, 4);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(get_le16(w + WDGT_NO), 4);
}

TEST_F(PlRloc, ImageWidgetAndChildTable) {
  widget(1);
  widget(2, 3);  // its resource slot 3 is held in the module
  image(1, 2, 1);
  child(1, 1, 7, 2);
  child(2, 1, 5, kCnstNone16);
  ASSERT_EQ(relocate(), 1) << ut_dbg;
  uint8_t* img = img_rec(1);
  EXPECT_EQ(pl_rloc_addr(&module, img + CIMG_WDGT_ADDR), rloc_cwdgt(pc.em, 1));
  const uint8_t* tbl = pl_chld_table(&module, img);
  ASSERT_NE(tbl, nullptr);
  // Key order: slot 5 (no widget) before slot 7 (widget 2); then a zero entry.
  EXPECT_EQ(get_le32(tbl), 0u);
  EXPECT_EQ(tbl[4], 5);
  EXPECT_EQ(pl_rloc_addr(&module, tbl + 8), rloc_cwdgt(pc.em, 2));
  EXPECT_EQ(tbl[12], 7);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(tbl + 16), 8), std::string(8, '\0'));
  uint8_t* w2 = rloc_cwdgt(pc.em, 2);
  // A slot held in the module names its header by the session's handle.
  EXPECT_EQ(get_le32(w2 + WDGT_RES + 3 * kWdgtResSlotSize), pi_module_res_handle(pc.em));
  EXPECT_EQ(get_le32(w2 + WDGT_RES), 0u);  // a slot not held here stays
}

// Each image keeps three handles, on its own items, characteristics and
// widgets; they end with the module's relocation.
TEST_F(PlRloc, ImageHandlesReadOnlyItsOwnRecords) {
  image(1, 0);
  image(2, 0);
  uint32_t row = 0;
  for (uint32_t img : {1u, 2u, 2u, 2u}) {
    std::vector<uint8_t> itm(kCitmSize, 0), chr(kCchrSize, 0);
    put_le32(&itm[CITM_IMG_SEQ], img);
    put_le32(&itm[CITM_ROW], ++row);
    write(PCS_CITM, itm);
    put_le32(&chr[CCHR_IMG_SEQ], img);
    put_le32(&chr[CCHR_POS], row);
    write(PCS_CCHR, chr);
  }
  std::vector<uint8_t> w(kWdgtSize, 0);
  put_le16(&w[WDGT_IMG_SEQ], 2);
  put_le16(&w[WDGT_NO], 1);
  write(PCS_WDGT, w);
  ASSERT_EQ(relocate(), 1) << ut_dbg;

  // Records each handle reads from its start.
  auto count = [](uint32_t hd, uint16_t len) {
    if (!fm_arb_handles.valid(hd)) return -1;
    ARB* a = fm_arb_handles.get(hd);
    std::vector<uint8_t> buf(len);
    a->arb_rec = buf.data();
    a->arb_rlen = len;
    a->arb_key_no = 0;
    a->arb_mod = ARB_FIRST;
    if (!fm_start(a)) return 0;
    int n = 0;
    for (a->arb_mod = 0; fm_rdnxt(a); a->arb_mod = 0) ++n;
    return n;
  };
  struct Want {
    uint32_t img_id;
    int items, chrs, widgets;
  } wants[] = {{1, 1, 1, 0}, {2, 3, 3, 1}};
  for (const Want& want : wants) {
    SCOPED_TRACE(want.img_id);
    const uint8_t* img = img_rec(want.img_id);
    EXPECT_EQ(count(get_le32(img + CIMG_ATTACHED), kCitmSize), want.items);
    EXPECT_EQ(count(get_le32(img + CIMG_ATTACHED + 4), kCchrSize), want.chrs);
    EXPECT_EQ(count(get_le32(img + CIMG_ATTACHED + 8), kWdgtSize), want.widgets);
  }
  pl_rloc_free(&module);
  for (uint32_t id : {1u, 2u})
    for (int i = 0; i < 3; ++i) EXPECT_EQ(get_le32(img_rec(id) + CIMG_ATTACHED + 4 * i), 0u);
}

// An image with more children than CCHLD records of its own.
struct ShortCase {
  const char* what;
  bool other_image_after;  // a child of a later image follows
  const char* fault;
};
class PlRlocShort : public PlRloc, public ::testing::WithParamInterface<ShortCase> {};

TEST_P(PlRlocShort, TooFewChildren) {
  image(1, 2);
  child(1, 1, 1, kCnstNone16);
  if (GetParam().other_image_after) {
    image(2, 1);
    child(2, 2, 1, kCnstNone16);
  }
  EXPECT_EQ(relocate(), 0);
  EXPECT_NE(std::string(ut_dbg).find(GetParam().fault), std::string::npos) << ut_dbg;
}

INSTANTIATE_TEST_SUITE_P(Cases, PlRlocShort,
                         ::testing::Values(ShortCase{"walk ends", false, "pl_rloc - too few cchld records(1)"},
                                           ShortCase{"next image's child", true,
                                                     "pl_rloc - too few cchld records(2)"}));

// The module's token lists are loaded for the version the loading process
// sees, and the module's CTOK record keeps no group id: the cached module
// serves processes of other versions too, each of which asks for its own.
TEST_F(PlRloc, TokenListsAreLoadedButNoGroupIdIsKeptInTheModule) {
  cv_token_reset();
  CvTokenSource prev = cv_set_token_source(versioned_token_source);
  uint8_t name[22];
  std::memset(name, ' ', sizeof name);
  std::memcpy(name, "COLOUR", 6);
  std::vector<uint8_t> tok(kCtokSize, 0);
  std::memcpy(&tok[CTOK_AP], "TST", 3);
  tok[CTOK_FLAG] = kTokKindCoded;
  std::memcpy(&tok[CTOK_NAME], name, sizeof name);
  write(PCS_CTOK, tok);
  ASSERT_EQ(relocate(), 1);
  EXPECT_EQ(get_le16(rec_at(pc.sub[PCS_CTOK], 1) + CTOK_GROUP), 0);
  EXPECT_EQ(cv_token_loads(), 1);
  const uint16_t v01 = cv_load_token("TST", "01", kTokKindCoded, name);
  EXPECT_EQ(cv_token_loads(), 1);  // loaded by the relocation
  const uint16_t v02 = cv_load_token("TST", "02", kTokKindCoded, name);
  EXPECT_NE(v01, v02);
  const uint8_t* t = cv_get_token(v02, nullptr, 2, 1);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t + tok_off::text), 8), "Green 02");
  cv_set_token_source(prev);
  cv_token_reset();
}

TEST_F(PlRloc, NullModuleIsRefused) {
  pcb.module = nullptr;
  EXPECT_EQ(pl_rloc(&pcb), 0);
  EXPECT_NE(std::string(ut_dbg).find("pl_rloc() - got a NULL em pointer"), std::string::npos) << ut_dbg;
}

}  // namespace

namespace {

// A file-buffer reference of a module's file: the CFI record by its
// number; one that the module does not have is the system error. The
// buffer of one it has is the file's prototype from its application's
// INITIAL records, kept for the module; a module without a header has
// none.
TEST_F(PlRloc, CacheRelocationNeedsTheFilesRecord) {
  std::vector<uint8_t> cfi(kCfiSize, ' ');
  put_le16(&cfi[CFI_NO], 3);
  write(PCS_CFI, cfi);
  pl_module_of(&module, pc.em);
  pcb.module = &module;
  EXPECT_EQ(pl_cache_rloc(&pcb, 4, 2), nullptr);
  EXPECT_NE(std::string(ut_dbg).find("Cannot read cfi_rec"), std::string::npos) << ut_dbg;

  // CFI 4: the file CUST of TST 01, 8-byte records, null values "nnnnnnnn".
  design(dict_entries_text("TST", "01", 93, {"INITIAL"}) +
         dict_initial_text("TST", "01", "CUST", 2, std::vector<uint8_t>(8, 'n')) +
         dict_initial_text("TST", "01", "CUST", 1, std::vector<uint8_t>(8, 'i')));
  FDB f = fm_fdb;
  std::memcpy(f.fdb_path.path_ap, "TST", 3);
  std::memcpy(f.fdb_path.path_ver, "01", 2);
  put_text(reinterpret_cast<uint8_t*>(f.fdb_path.path_nam), 8, "CUST");
  f.fdb_rlen = 8;
  f.fdb_nkey = 0;
  f.fdb_kdb = nullptr;
  std::vector<uint8_t> four(kCfiSize, 0);
  fdb_put(&four[CFI_FDB], f, FdbWireRefs{});
  put_le16(&four[CFI_NO], 4);
  write(PCS_CFI, four);
  uint8_t* nulls = pl_cache_rloc(&pcb, 4, 2);
  ASSERT_NE(nulls, nullptr) << ut_dbg;
  EXPECT_EQ(std::string(nulls, nulls + 8), "nnnnnnnn");
  EXPECT_EQ(pl_cache_rloc(&pcb, 4, 2), nulls);

  PlModule bare{};
  pcb.module = &bare;
  EXPECT_EQ(pl_cache_rloc(&pcb, 4, 2), nullptr);
  pcb.module = &module;
}

}  // namespace

namespace {

// A frame's text constant becomes the address of its CNST record; a frame
// without text keeps its reference as stored.
TEST_F(PlRloc, FrameTextConstant) {
  uint32_t text = pc_put_cnst(pc.em, "FRAME TEXT", 10, 0);
  for (uint32_t seq : {1u, 2u}) {
    std::vector<uint8_t> frm(kCfrmSize, 0);
    put_le32(&frm[CFRM_SEQ], seq);
    put_le32(&frm[CFRM_TEXT], text);
    put_le16(&frm[CFRM_TEXT_LEN], seq == 1 ? 10 : 0);
    put_le16(&frm[CFRM_WDGT], kCnstNone16);
    write(PCS_CFRM, frm);
  }
  ASSERT_EQ(relocate(), 1) << ut_dbg;
  uint8_t* f1 = rec_at(pc.sub[PCS_CFRM], 1);
  uint8_t* f2 = rec_at(pc.sub[PCS_CFRM], 2);
  EXPECT_EQ(bytes(pl_rloc_addr(&module, f1 + CFRM_TEXT), 10), "FRAME TEXT");
  EXPECT_EQ(get_le32(f2 + CFRM_TEXT), text);
  EXPECT_EQ(get_le32(f1 + CFRM_WDGT_ADDR), 0u);
}

}  // namespace

namespace {

// A keyed file: the descriptor's key slot names its KDB record, each KDB
// its first segment descriptor, consecutive runs of the SDB record; a KDB
// record that is missing is the system error.
class PlRlocKeys : public PlRloc {
 protected:
  // A CFI record of a file with two keys (one segment, two segments)
  // whose KDB record is `kdb_id`.
  void keyed_file(uint32_t kdb_id) {
    std::vector<uint8_t> cfi(kCfiSize, ' ');
    put_le16(&cfi[CFI_NO], 1);
    cfi[CFI_FDB + fdbfmt::kNkey] = 2;
    put_le32(&cfi[CFI_FDB + fdbfmt::kKdb], kdb_id);
    write(PCS_CFI, cfi);
  }
  void descriptors() {
    std::vector<uint8_t> kdb(2 * kEmKdbEntry, 0);
    kdb[kdbfmt::kNseg] = 1;
    put_le32(&kdb[kdbfmt::kSdb], 1);
    kdb[kEmKdbEntry + kdbfmt::kNo] = 1;
    kdb[kEmKdbEntry + kdbfmt::kNseg] = 2;
    write(PCS_KDB, kdb);
    std::vector<uint8_t> sdb(3 * kEmSdbEntry, 0);
    for (int i = 0; i < 3; ++i) put_le16(&sdb[i * kEmSdbEntry + sdbfmt::kOff], uint16_t(10 * i));
    write(PCS_SDB, sdb);
  }
};

TEST_F(PlRlocKeys, KeysTakeConsecutiveSegmentRuns) {
  descriptors();
  keyed_file(1);
  ASSERT_EQ(relocate(), 1) << ut_dbg;
  uint8_t* cfi = rec_at(pc.sub[PCS_CFI], 1);
  uint8_t* kdb = rec_at(pc.sub[PCS_KDB], 1);
  uint8_t* sdb = rec_at(pc.sub[PCS_SDB], 1);
  EXPECT_EQ(pl_rloc_addr(&module, cfi + CFI_FDB + fdbfmt::kKdb), kdb);
  EXPECT_EQ(pl_rloc_addr(&module, kdb + kdbfmt::kSdb), sdb);
  EXPECT_EQ(pl_rloc_addr(&module, kdb + kEmKdbEntry + kdbfmt::kSdb), sdb + kEmSdbEntry);
}

TEST_F(PlRlocKeys, MissingKdbRecordIsRefused) {
  descriptors();
  keyed_file(2);
  EXPECT_EQ(relocate(), 0);
  EXPECT_NE(std::string(ut_dbg).find("bad kdb read"), std::string::npos) << ut_dbg;
}

}  // namespace

namespace {

// An item's null value: the reference its conversion block holds (by the
// kind in the address-mode byte) becomes the conversion layer's handle of
// the value, and the block reads its value through its own address; an
// item without one gets none; a kind that names nothing is the system
// error.
TEST_F(PlRloc, ItemNullValues) {
  const uint32_t nul = pc_put_cnst(pc.em, "NULLVAL", 7, 0);
  struct Case {
    uint8_t kind;
    uint32_t ref;
  } cases[] = {{2, nul}, {0, 0}};
  for (uint32_t seq = 1; seq <= 2; ++seq) {
    std::vector<uint8_t> itm(kCitmSize, 0);
    put_le32(&itm[CITM_IMG_SEQ], seq);
    put_le16(&itm[CITM_NO], uint16_t(seq));
    put_le16(&itm[CITM_WDGT], kCnstNone16);
    put_le32(&itm[CITM_CNV + cnv_off::null_addr], cases[seq - 1].ref);
    itm[CITM_CNV + cnv_off::addr_mode] = cases[seq - 1].kind;
    write(PCS_CITM, itm);
  }
  ASSERT_EQ(relocate(), 1) << ut_dbg;
  const uint8_t* with = rec_at(pc.sub[PCS_CITM], 1) + CITM_CNV;
  const uint8_t* without = rec_at(pc.sub[PCS_CITM], 2) + CITM_CNV;
  EXPECT_EQ(with[cnv_off::addr_mode], kCnvViaAddr);
  const uint8_t* value = cv_addr_get(get_le32(with + cnv_off::null_addr));
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(bytes(value, 7), "NULLVAL");
  EXPECT_EQ(get_le32(without + cnv_off::null_addr), 0u);
  EXPECT_EQ(without[cnv_off::addr_mode], kCnvViaAddr);
}

TEST_F(PlRloc, ItemNullOfAnUnknownKindIsRefused) {
  std::vector<uint8_t> itm(kCitmSize, 0);
  put_le16(&itm[CITM_WDGT], kCnstNone16);
  itm[CITM_CNV + cnv_off::addr_mode] = 7;
  write(PCS_CITM, itm);
  EXPECT_EQ(relocate(), 0);
  EXPECT_NE(std::string(ut_dbg).find("bad citm NULL type"), std::string::npos) << ut_dbg;
}

}  // namespace
