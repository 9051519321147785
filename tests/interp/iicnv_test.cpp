// The conversion instructions run one at a time through the handler table:
// CNV BIN's code into a number (scale, sizes, the errors 102250 and
// 300540), a number or constant as a code into a field, and CNV TEXT's
// T/F level, which stays false once false.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filemgr/filemgr.h"
#include "foundation/codes.h"
#include "foundation/conversions.h"
#include "foundation/pacdec.h"
#include "interp/ii_cnv_block.h"
#include "interp/ii_fixture.h"
#include "formats/formats.h"
#include "rtlib/rtlib.h"
#include "support/tokens.h"

namespace {

constexpr int kCnvLevel = 3;

class IiCnv : public IiFixture {
 protected:
  void SetUp() override {
    IiFixture::SetUp();
    ASSERT_EQ(ii_init(), 1);
    ASSERT_EQ(rt_init(), 1);  // ERROR DISPLAY
    catch_raised(&raised());
    raised() = 0;
    dst.assign(32, 0);
    src.assign(32, 0);
    ctx = IiCtx{};
  }
  static uint32_t& raised() {
    static uint32_t r;
    return r;
  }
  // Runs one instruction at its even entry with register 1 on dst and
  // register 2 on src; the level's result.
  uint32_t exec(std::vector<uint8_t>& inst) {
    ctx.pc = inst.data();
    ctx.reg[0] = dst.data();
    ctx.reg[1] = src.data();
    blk = IiExecBlock{};
    blk.pcb = &pcb;
    IiExecPair pair{&blk, &ctx};
    return MARK(
        MARK_EVENT,
        [](void* p) {
          auto* pr = static_cast<IiExecPair*>(p);
          ii_inst_fns[inst_op(pr->ctx->pc)](pr->blk, pr->ctx);
        },
        &pair, ut_cleanup);
  }
  static void block(uint8_t* cnv, bool number, uint16_t n = 4) { ii_test_cnv_block(cnv, number, n); }

  std::vector<uint8_t> dst, src;
  IiCtx ctx{};
  IiExecBlock blk{};
};

struct NaCase {
  const char* what;
  std::vector<uint8_t> code;  // the source bytes (raw)
  uint8_t type, size;
  int8_t scale;
  uint32_t want;  // the stored binary, or for packed the value
  uint32_t msg;   // the error raised (0: none)
};

TEST_F(IiCnv, BinaryCodeIntoANumber) {
  const NaCase cases[] = {
      {"a one-byte code into a two-byte binary", {200}, kElemBinary, 2, 0, 200, 0},
      {"with scale 2", {200}, kElemBinary, 2, 2, 20000, 0},
      {"256 into one byte", {0, 1}, kElemBinary, 1, 0, 0, 300540},
      {"255 into one byte", {255, 0}, kElemBinary, 1, 0, 255, 0},
      {"65536 into two bytes", {0, 0, 1, 0}, kElemBinary, 2, 0, 0, 300540},
      {"a four-byte code", {0x15, 0xCD, 0x5B, 0x07}, kElemBinary, 4, 0, 123456789, 0},
      {"a scale that overflows", {0x9A, 0x99, 0x99, 0x19}, kElemBinary, 4, 1, 0, 300540},
      {"the largest value a scale of 1 keeps", {0x99, 0x99, 0x99, 0x19}, kElemBinary, 4, 1, 4294967290u, 0},
      {"a negative scale", {5}, kElemBinary, 4, -1, 0, 300540},
      {"a destination of three bytes", {5}, kElemBinary, 3, 0, 0, 300540},
      {"a code of five bytes", {1, 2, 3, 4, 5}, kElemBinary, 4, 0, 0, 102250},
      {"into a packed field with scale 2", {0xE8, 0x03}, kElemPacked, 4, 2, 100000, 0},
      {"a packed field too small", {0xA0, 0x86, 0x01, 0x00}, kElemPacked, 2, 0, 0, 300540},
  };
  for (const NaCase& c : cases) {
    TearDown();
    SetUp();
    std::vector<uint8_t> b(kInstCnvBinNALen, 0);
    put_le16(b.data(), INST_CNV_BIN_N_A);
    b[CNV_BIN_NA_OFF_TYPE] = c.type;
    b[CNV_BIN_NA_OFF_SIZE] = c.size;
    b[CNV_BIN_NA_OFF_SCALE] = uint8_t(c.scale);
    b[CNV_BIN_NA_OFF_SRC_LEN] = uint8_t(c.code.size());
    b[CNV_BIN_NA_OFF_RAW] = 1;
    std::memcpy(src.data(), c.code.data(), std::min<size_t>(c.code.size(), src.size()));
    std::fill(dst.begin(), dst.end(), 0xEE);
    exec(b);
    EXPECT_EQ(raised(), c.msg) << c.what;
    if (c.msg != 0) {
      EXPECT_EQ(dst[0], 0xEE) << c.what << ": the destination is left alone";
      continue;
    }
    EXPECT_EQ(ctx.pc, b.data() + kInstCnvBinNALen) << c.what;
    if (c.type == kElemBinary) {
      uint32_t v = c.size == 1 ? dst[0] : c.size == 2 ? get_le16(dst.data()) : get_le32(dst.data());
      EXPECT_EQ(v, c.want) << c.what;
      EXPECT_EQ(dst[c.size], 0xEE) << c.what << ": only the destination's bytes";
    } else {
      EXPECT_EQ(uint32_t(pd_cvb(dst.data(), c.size)), c.want) << c.what;
    }
  }
}

// A text source is converted through the block into the code's bytes.
TEST_F(IiCnv, ATextSourceGivesItsBytes) {
  std::vector<uint8_t> b(kInstCnvBinNALen, 0);
  put_le16(b.data(), INST_CNV_BIN_N_A);
  b[CNV_BIN_NA_OFF_TYPE] = kElemBinary;
  b[CNV_BIN_NA_OFF_SIZE] = 4;
  b[CNV_BIN_NA_OFF_SRC_LEN] = 2;
  block(b.data() + CNV_BIN_NA_OFF_CNV, false, 2);
  std::memcpy(src.data(), "AB", 2);
  exec(b);
  EXPECT_EQ(raised(), 0u);
  EXPECT_EQ(get_le32(dst.data()), uint32_t('A' | ('B' << 8)));
}

struct AnCase {
  const char* what;
  bool cnst;
  uint32_t value;  // the constant, or a 4-byte binary source
  uint8_t scale;
  uint8_t code_len;
  const char* want;  // the field's first byte as text, or "" with the error
  uint32_t msg;
};

TEST_F(IiCnv, ANumberAsACodeIntoAField) {
  const AnCase cases[] = {
      {"a constant", true, 65, 0, 1, "A", 0},
      {"a binary with its decimals dropped", false, 6612, 2, 1, "B", 0},
      {"256 into a one-byte code", true, 256, 0, 1, "", 300540},
      {"a code of three bytes", true, 65, 0, 3, "", 300540},
  };
  for (const AnCase& c : cases) {
    TearDown();
    SetUp();
    std::vector<uint8_t> b(kInstCnvBinANLen, 0);
    put_le16(b.data(), INST_CNV_BIN_A_N);
    block(b.data() + CNV_BIN_AN_OFF_CNV, false, 1);
    b[CNV_BIN_AN_OFF_CODE_LEN] = c.code_len;
    b[CNV_BIN_AN_OFF_SRC_TYPE] = kElemBinary;
    b[CNV_BIN_AN_OFF_SRC_LEN] = 4;
    b[CNV_BIN_AN_OFF_SRC_SCALE] = c.scale;
    b[CNV_BIN_AN_OFF_CNST] = c.cnst ? 1 : 0;
    if (c.cnst) put_le32(b.data() + CNV_BIN_AN_OFF_VALUE, c.value);
    put_le32(src.data(), c.value);
    std::fill(dst.begin(), dst.end(), ' ');
    exec(b);
    EXPECT_EQ(raised(), c.msg) << c.what;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(dst.data()), std::strlen(c.want)), c.want) << c.what;
  }
}

struct TextCase {
  const char* what;
  uint32_t before;  // the level's value before: 0 unset, TF_TRUE, TF_FALSE
  const char* text;
  uint32_t after;
};

// Text into a number: success sets the level true unless it reads false;
// a failure sets it false.
TEST_F(IiCnv, CnvTextLevelStaysFalseOnceFalse) {
  const TextCase cases[] = {
      {"success on an unset level", 0, "12  ", TF_TRUE},
      {"success on a false level", TF_FALSE, "12  ", TF_FALSE},
      {"success on a true level", TF_TRUE, "12  ", TF_TRUE},
      {"failure on a true level", TF_TRUE, "1x  ", TF_FALSE},
  };
  for (const TextCase& c : cases) {
    TearDown();
    SetUp();
    std::vector<uint8_t> b(kInstCnvTextLen, 0);
    put_le16(b.data(), INST_CNV_TEXT);
    put_le32(b.data() + CNV_TEXT_OFF_LEVEL, kCnvLevel);
    block(b.data() + CNV_TEXT_OFF_CNV, true);
    put_le16(b.data() + CNV_TEXT_OFF_CNV + cnv_off::ext_len, 4);
    ctx.tf_msk = kTfUnset;
    if (c.before != 0) SET_TF(c.before, kCnvLevel, &ctx.tf_msk);
    std::memcpy(src.data(), c.text, 4);
    exec(b);
    EXPECT_EQ(GET_TF(kCnvLevel, &ctx.tf_msk), c.after) << c.what;
    EXPECT_EQ(ctx.pc, b.data() + kInstCnvTextLen) << c.what;
    if (c.after == TF_TRUE) {
      EXPECT_EQ(get_le32(dst.data()), 12u) << c.what;
    }
  }
}

// A number to its text: register 1 blank-filled over the text's length.
TEST_F(IiCnv, CnvTextOfANumber) {
  std::vector<uint8_t> b(kInstCnvTextLen, 0);
  put_le16(b.data(), INST_CNV_TEXT);
  put_le32(b.data() + CNV_TEXT_OFF_LEVEL, kCnvLevel);
  block(b.data() + CNV_TEXT_OFF_CNV, true);
  put_le16(b.data() + CNV_TEXT_OFF_CNV + cnv_off::ext_len, 6);
  b[CNV_TEXT_OFF_DIR] = 1;
  ctx.tf_msk = kTfUnset;
  put_le32(src.data(), 42);
  std::fill(dst.begin(), dst.end(), 'x');
  exec(b);
  EXPECT_EQ(GET_TF(kCnvLevel, &ctx.tf_msk), uint32_t(TF_TRUE));
  std::string t(reinterpret_cast<char*>(dst.data()), 6);
  EXPECT_NE(t.find("42"), std::string::npos) << t;
  EXPECT_EQ(t.find('x'), std::string::npos) << t;
  EXPECT_EQ(dst[6], 'x');
}

// One CNV TEXT instruction, as the module that every process of it shares
// holds it, run by processes of two versions: each shows its own version's
// text of the coded value, and the instruction's block keeps the marker of
// a list to be loaded.
TEST_F(IiCnv, ACodedBlockShowsTheListOfTheVersionOfEachProcess) {
  cv_token_reset();
  CvTokenSource prev = cv_set_token_source(versioned_token_source);
  std::vector<uint8_t> b(kInstCnvTextLen, 0);
  put_le16(b.data(), INST_CNV_TEXT);
  put_le32(b.data() + CNV_TEXT_OFF_LEVEL, kCnvLevel);
  uint8_t* cnv = b.data() + CNV_TEXT_OFF_CNV;
  block(cnv, false, 1);
  put_le32(cnv + cnv_off::alp_tok_grp, 1);  // to be loaded
  cnv[cnv_off::alp_tok_kind] = kTokKindCoded;
  std::memcpy(cnv + cnv_off::alp_tok_ap, "TST", 3);
  std::memset(cnv + cnv_off::alp_tok_name, ' ', 22);
  std::memcpy(cnv + cnv_off::alp_tok_name, "COLOUR", 6);
  put_le16(cnv + cnv_off::ext_len, 8);
  b[CNV_TEXT_OFF_DIR] = 1;
  for (const char* ver : {"01", "02", "01"}) {
    SCOPED_TRACE(ver);
    std::memcpy(pcb.invoc + INVOC_VER, ver, 2);
    ctx.tf_msk = kTfUnset;
    src[0] = 2;
    std::fill(dst.begin(), dst.end(), 'x');
    exec(b);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(dst.data()), 8), std::string("Green ") + ver);
    EXPECT_EQ(inst_op(b.data()), INST_CNV_TEXT + 1);  // relocated by the first run
    EXPECT_EQ(get_le32(cnv + cnv_off::alp_tok_grp), 1u);
  }
  cv_set_token_source(prev);
  cv_token_reset();
}

}  // namespace
