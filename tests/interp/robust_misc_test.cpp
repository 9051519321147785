// The miscellaneous instructions on instructions and data they should
// never meet: a VFY whose mask length and name fill their slots, one whose
// field is not there, and the widest PRINT image. Each runs to its end
// without reading or writing past what it owns.
#include <string>

#include "foundation/conversions.h"
#include "foundation/memory.h"
#include "foundation/codes.h"
#include "ii_move_fixture.h"
#include "report/report.h"
#include "support/report_record.h"

namespace {

using Bytes = std::vector<uint8_t>;

class RobustMisc : public IiMoveFixture {
 protected:
  void SetUp() override {
    IiMoveFixture::SetUp();
    la_sys_err_reset();
    pcb.msg_list = la_create_fi(80, 1);
  }
  void TearDown() override {
    la_free_fi(pcb.msg_list);
    la_sys_err_reset();
    report_reset();
    IiMoveFixture::TearDown();
  }
};

// A mask length beyond the mask's slot and a name of 30 characters without
// its NUL: the date is read through the slot alone and the text stops at
// 30 characters.
TEST_F(RobustMisc, VfyFieldsFilledToTheirEnds) {
  Inst v(INST_VFY, kInstVfyLen);
  v.u32(VFY_OFF_LEVEL, 10).u16(VFY_OFF_LEN, 8).u8(VFY_OFF_TYPE, kElemDateAg).u8(VFY_OFF_ACTION, 1);
  v.u8(VFY_OFF_DIGITS, PART_CC).u8(VFY_OFF_DEC, PART_DD).u8(VFY_OFF_MASK_LEN, 255);
  std::memset(v.b.data() + VFY_OFF_TEXT, 'N', VFY_OFF_MASK - VFY_OFF_TEXT);
  std::memset(v.b.data() + VFY_OFF_MASK, '9', kVfyMaskLen);
  Bytes value(8, 'x');
  ASSERT_EQ(exec({v}, {value.data(), nullptr, nullptr, nullptr}), 0u);
  EXPECT_EQ(GET_TF(10, &ctx.tf_msk), TF_FALSE);
  EXPECT_EQ(std::string(la_sys_err_text()), "*" + std::string(kVfyTextLen, 'N') + " contains an invalid date");
}

// A field that is not there (register 1 null): the level is false and the
// run goes on.
TEST_F(RobustMisc, VfyWithoutItsField) {
  Inst v(INST_VFY, kInstVfyLen);
  v.u32(VFY_OFF_LEVEL, 10).u16(VFY_OFF_LEN, 3).u8(VFY_OFF_TYPE, kElemPacked).u8(VFY_OFF_ACTION, 1);
  std::memcpy(v.b.data() + VFY_OFF_TEXT, "QTY", 4);
  ASSERT_EQ(exec({v}, {nullptr, nullptr, nullptr, nullptr}), 0u);
  EXPECT_EQ(GET_TF(10, &ctx.tf_msk), TF_FALSE);
  EXPECT_EQ(std::string(la_sys_err_text()), "*QTY contains no value");
}

// The widest image, 255 x 255, of a text of one character: the text is
// blank-filled to the image's end and the attributes are clear.
TEST_F(RobustMisc, PrintOfTheWidestImage) {
  report_reset();
  invoc_name(pcb.invoc, "TST", "01", PT_OUTPUT, "ORDER LIST", 'k');
  rpt_blk rpt{};
  pcb.rpt_blk = &rpt;
  Bytes t = {'A'};
  Inst p = Inst(INST_PRINT, kInstPrintLen).u32(PRINT_OFF_LEN, 1);
  ASSERT_EQ(exec({p}, {t.data(), nullptr, nullptr, nullptr}, {0, 255, 255, 255}), 0u);
  ASSERT_NE(rpt.prt_img, nullptr);
  const uint32_t chars = 255u * 255u;
  EXPECT_EQ(rpt.prt_img_chars, chars);
  const uint8_t* text = rpt.prt_img + PRT_IMG_TEXT;
  EXPECT_EQ(text[0], 'A');
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(text) + 1, chars - 1), std::string(chars - 1, ' '));
  EXPECT_EQ(text[chars], 0);
  EXPECT_EQ(text[chars + chars * kPrtAttrBytes - 1], 0);
  mm_free(rpt.prt_img);
}

}  // namespace
