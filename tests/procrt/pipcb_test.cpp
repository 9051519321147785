// The tables a process gets when its data are first placed: message lists,
// frame, image, item and child tables, and the scroll control block of an
// input process's scrolling frame.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "session/la.h"
#include "foundation/memory.h"
#include "pi_fixture.h"
#include "support/tokens.h"

namespace {

class PiPcb : public PiSession {
 protected:
  void SetUp() override {
    PiSession::SetUp();
    layouts({{0, "TST", 1, 0, 0, 8, 1}});
  }
  void frame(uint32_t seq, uint8_t sizing) {
    uint8_t rec[kCfrmSize] = {};
    rec[CFRM_TYPE] = 1;
    put_le32(rec + CFRM_NO, seq);
    put_le32(rec + CFRM_SEQ, seq);
    rec[CFRM_SIZING] = sizing;
    em_write(EMS_CFRM, rec, kCfrmSize);
    put_le16(pc.em + EM_FRM_CNT, uint16_t(get_le16(pc.em + EM_FRM_CNT) + 1));
  }
  void item(uint32_t img, uint16_t no, uint8_t attr) {
    uint8_t rec[kCitmSize] = {};
    put_le32(rec + CITM_IMG_SEQ, img);
    put_le16(rec + CITM_NO, no);
    rec[CITM_ATTR] = attr;
    em_write(EMS_CITM, rec, kCitmSize);
    put_le16(pc.em + EM_ITM_CNT, uint16_t(get_le16(pc.em + EM_ITM_CNT) + 1));
  }
  void child(uint32_t seq) {
    uint8_t rec[kCchldSize] = {};
    put_le32(rec + CCHLD_SEQ, seq);
    put_le32(rec + CCHLD_NO, seq);
    em_write(EMS_CCHLD, rec, kCchldSize);
    put_le16(pc.em + EM_CHLD_CNT, uint16_t(get_le16(pc.em + EM_CHLD_CNT) + 1));
  }
  void place(uint8_t type) {
    pcb.invoc[INVOC_TYPE] = type;
    pi_shr_data(&pcb, com->com_gbl_scope, com->com_gbl_scope);
  }
};

TEST_F(PiPcb, TablesOfFramesItemsAndChildren) {
  frame(1, 0);
  frame(2, 1);  // a scrolling frame
  item(1, 1, 0x21);
  item(1, 2, 0x42);
  child(1);
  put_le16(pc.em + EM_IMG_CNT, 3);  // two images
  place(PT_INPUT);
  ASSERT_EQ(pcb.frm_cnt, 2);
  ASSERT_NE(pcb.frm_tbl, nullptr);
  EXPECT_EQ(pcb.frm_tbl[0].frm, nullptr);
  for (uint32_t seq = 1; seq <= 2; ++seq) {
    ASSERT_NE(pcb.frm_tbl[seq].frm, nullptr) << seq;
    EXPECT_EQ(get_le32(pcb.frm_tbl[seq].frm + CFRM_SEQ), seq);
  }
  EXPECT_EQ(pcb.img_cnt, 2);
  ASSERT_NE(pcb.img_tbl, nullptr);
  ASSERT_EQ(pcb.itm_cnt, 2);
  EXPECT_EQ(get_le16(pcb.itm_tbl[1].itm + CITM_NO), 1);
  EXPECT_EQ(pcb.itm_tbl[1].attr, 0x21);
  EXPECT_EQ(pcb.itm_tbl[2].attr, 0x42);
  EXPECT_EQ(pcb.itm_tbl[2].zero, 0);
  ASSERT_EQ(pcb.chld_cnt, 1);
  ASSERT_NE(pcb.chld_tbl[1].chld, nullptr);
  EXPECT_EQ(get_le32(pcb.chld_tbl[1].chld + CCHLD_SEQ), 1u);
  EXPECT_EQ(pcb.chld_tbl[2].chld, nullptr);  // count + 2 entries
  // The scroll control block points at the scrolling frame's entry.
  auto* sc = static_cast<PiScroll*>(pcb.scroll);
  ASSERT_NE(sc, nullptr);
  EXPECT_EQ(sc->frm, &pcb.frm_tbl[2]);
  EXPECT_EQ(sc->line, 0);
  // Five message lists, the first the current one; gone with the data.
  std::set<uint32_t> lists(std::begin(pcb.msg_files), std::end(pcb.msg_files));
  EXPECT_EQ(lists.size(), 5u);
  EXPECT_EQ(lists.count(0), 0u);
  EXPECT_EQ(pcb.msg_list, pcb.msg_files[0]);
  pi_free_data(&pcb, 1);
  EXPECT_EQ(pcb.msg_list, 0u);
  EXPECT_EQ(pcb.frm_tbl, nullptr);
  EXPECT_EQ(pcb.scroll, nullptr);
}

// Only INPUT and TBLSRC processes get the scroll control block.
TEST_F(PiPcb, ScrollBlockByProcessType) {
  frame(1, 2);
  struct Case {
    uint8_t type;
    bool scroll;
  } cases[] = {{PT_INPUT, true}, {PT_TBLSRC, true}, {PT_OUTPUT, false}, {PT_MENU, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.type));
    place(c.type);
    EXPECT_EQ(pcb.scroll != nullptr, c.scroll);
    pi_free_data(&pcb, 1);
  }
}

// A second scrolling frame is fatal.
TEST_F(PiPcb, SecondScrollingFrameIsFatal) {
  frame(1, 1);
  frame(2, 3);
  pcb.invoc[INVOC_TYPE] = PT_INPUT;
  uint32_t r = MARK(MARK_PLAIN, [](void* p) {
    pi_shr_data(static_cast<PCB*>(p), com->com_gbl_scope, com->com_gbl_scope);
  }, &pcb, ut_cleanup);
  EXPECT_EQ(r, INVOC_FATAL);
  EXPECT_STREQ(ut_dbg, "pcb_iscroll already set");
}

class PiPcbCoded : public PiPcb {
 protected:
  void SetUp() override {
    PiPcb::SetUp();
    cv_token_reset();
    previous_ = cv_set_token_source(versioned_token_source);
  }
  void TearDown() override {
    cv_set_token_source(previous_);
    cv_token_reset();
    PiPcb::TearDown();
  }
  // An item of image 1 whose conversion block is alphanumeric, coded
  // (group word `group`) by the list COLOUR of TST.
  void coded_item(uint16_t no, uint32_t group) {
    uint8_t rec[kCitmSize] = {};
    put_le32(rec + CITM_IMG_SEQ, 1);
    put_le16(rec + CITM_NO, no);
    uint8_t* cnv = rec + CITM_CNV;
    cnv[cnv_off::type] = kElemAlpha;
    put_le32(cnv + cnv_off::alp_tok_grp, group);
    cnv[cnv_off::alp_tok_kind] = kTokKindCoded;
    std::memcpy(cnv + cnv_off::alp_tok_ap, "TST", 3);
    std::memset(cnv + cnv_off::alp_tok_name, ' ', 22);
    std::memcpy(cnv + cnv_off::alp_tok_name, "COLOUR", 6);
    em_write(EMS_CITM, rec, kCitmSize);
    put_le16(pc.em + EM_ITM_CNT, uint16_t(get_le16(pc.em + EM_ITM_CNT) + 1));
  }
  // The module's own record of item i (from 1).
  const uint8_t* module_item(uint16_t i) {
    std::vector<PlRec> recs = pl_sub_records(emrec_arb(pc.em, em_handle_off(EMS_CITM)));
    return i <= recs.size() ? recs[i - 1].p : nullptr;
  }
  // The text of the token with value 2 in the group of item i's block.
  std::string token_text(uint16_t i) {
    const uint16_t group = uint16_t(get_le32(pcb.itm_tbl[i].itm + CITM_CNV + cnv_off::alp_tok_grp));
    const uint8_t* tok = cv_get_token(group, nullptr, 2, 1);
    return tok != nullptr ? std::string(reinterpret_cast<const char*>(tok + tok_off::text), 8) : "";
  }
  CvTokenSource previous_ = nullptr;
};

// An item compiled into an image whose coded values name their list as one
// to be loaded gets it when the process's data are placed, for the version
// the process runs under, in a copy of its own: the module's record, which
// every process of the module reads, keeps its marker. An item without a
// list, or with one loaded, reads the module's record.
TEST_F(PiPcbCoded, ACodedItemLoadsItsListIntoTheProcesssOwnCopy) {
  coded_item(1, 1);
  coded_item(2, 0);
  for (const char* ver : {"01", "02"}) {
    SCOPED_TRACE(ver);
    std::memcpy(pcb.invoc + INVOC_VER, ver, 2);
    place(PT_INPUT);
    ASSERT_EQ(pcb.itm_cnt, 2);
    const uint8_t* shared = module_item(1);
    ASSERT_NE(shared, nullptr);
    EXPECT_NE(pcb.itm_tbl[1].itm, shared);
    EXPECT_EQ(get_le32(shared + CITM_CNV + cnv_off::alp_tok_grp), 1u);
    EXPECT_NE(get_le32(pcb.itm_tbl[1].itm + CITM_CNV + cnv_off::alp_tok_grp), 1u);
    EXPECT_EQ(get_le16(pcb.itm_tbl[1].itm + CITM_NO), 1);
    EXPECT_EQ(token_text(1), std::string("Green ") + ver);
    EXPECT_EQ(pcb.itm_tbl[2].itm, module_item(2));
    pi_free_data(&pcb, 1);
  }
}

}  // namespace
