// Moves and conversions between every pair of element types, run as the
// instruction sequences a SET of each pair is made of, against a model of
// the conversion rules: values are exact decimals (magnitude, sign,
// scale); packed results are rounded half up on the magnitude and must
// keep every significant digit; binary results are checked by magnitude;
// text into binary has its own ranges. The model builds the expected bytes
// itself and never calls the code under test.
#include <optional>
#include <string>

#include "ii_move_model.h"

namespace {

using namespace move_model;

// ---------------------------------------------------------------- the instructions of each pair

class IiMove : public IiMoveFixture {};

// Alphanumeric sources hold the text; the number texts of the list are
// the values a text field gives to numbers (blank is zero).
TEST_F(IiMove, SetOfEveryPairOfElementTypesMatchesTheModel) {
  int cases = 0;
  for (const Elem& d : kElems) {
    for (const Elem& s : kElems) {
      // A packed variable shown as text takes its decimals from its own
      // scale byte: its picture is the statement's, left to the compile side.
      if (d.kind == 'A' && s.kind == 'V') continue;
      for (const char* v : kValues) {
        std::string value = v;
        if (s.kind != 'A' && s.kind != 'L' && value == " ") continue;
        if (s.kind == 'L' && value != "1" && value != "0" && value != " ") continue;
        std::optional<Bytes> src = source_bytes(s, value);
        if (!src) continue;
        Expect want = model(d, s, *src, s.kind == 'A' ? value : value);
        size_t dsize = size_t(d.kind == 'V' ? 9 : d.len);
        Bytes dst(dsize, 0xEE);
        Bytes keep = *src;
        uint16_t len0 = d.kind == 'A' ? text_len(s) : 0;
        uint32_t msg = exec(set_code(d, s), {dst.data(), src->data(), nullptr, nullptr}, {len0, 0, 0, 0});
        std::string what = name(d) + " <- " + name(s) + " \"" + value + "\"";
        ++cases;
        EXPECT_EQ(msg, want.msg) << what;
        if (want.msg == 0) {
          EXPECT_EQ(dst, want.bytes) << what;
        } else {
          EXPECT_EQ(dst, Bytes(dsize, 0xEE)) << what << " (destination kept)";
        }
        EXPECT_EQ(*src, keep) << what << " (source kept)";
      }
    }
  }
  EXPECT_GT(cases, 1500);
}

// Text into a binary field accumulates beyond 32 bits before it decides:
// a value one past the largest word is an overflow, never a wrapped word.
TEST_F(IiMove, TextIntoBinaryBeyondThirtyTwoBitsIsAnOverflow) {
  struct Case {
    const char* text;
    int digits;
    bool sgn;
    uint32_t msg;
    uint32_t word;
  } cases[] = {
      {"4294967295", 10, false, 300540, 0},  // all ones: stored by nothing
      {"4294967294", 10, false, 0, 4294967294u},
      {"4294967296", 10, false, 300540, 0},
      {"8589934593", 10, false, 300540, 0},
      {"2147483647", 10, true, 0, 2147483647u},
      {"2147483648", 10, true, 300540, 0},
      {"-2147483648", 10, true, 0, 0x80000000u},
      {"-2147483649", 10, true, 300540, 0},
      {"99999999999", 11, true, 300540, 0},
  };
  for (const Case& c : cases) {
    Bytes text(c.text, c.text + std::strlen(c.text));
    Bytes dst(4, 0xEE);
    uint32_t msg = exec({Inst(INST_ALP_TO_BIN, kInstAlpToBinLen).u16(ALP_TO_BIN_OFF_LEN, uint16_t(text.size()))
                             .u8(ALP_TO_BIN_OFF_DIGITS, uint8_t(c.digits)).u8(ALP_TO_BIN_OFF_SIGNED, c.sgn),
                         Inst(INST_CMPRS_BIN, kInstCmprsBinLen).u8(CMPRS_BIN_OFF_SIZE, 4).u8(CMPRS_BIN_OFF_SIGNED, c.sgn)},
                        {dst.data(), text.data(), nullptr, nullptr});
    EXPECT_EQ(msg, c.msg) << c.text;
    if (c.msg == 0) {
      EXPECT_EQ(get_le32(dst.data()), c.word) << c.text;
    }
  }
}

// Decimals of the text: rounded half up in the last kept one, or
// multiplied; digits beyond the element's round the last one read.
TEST_F(IiMove, TextIntoBinaryKeepsTheWantedDecimals) {
  struct Case {
    const char* text;
    int digits, dec;
    int32_t want;
  } cases[] = {
      {"1.235", 3, 2, 124},  {"1.234", 3, 2, 123}, {"1.235", 3, 4, 12350}, {"  -1.235", 3, 2, -124},
      {"12345", 3, 0, 123},  {"12355", 3, 0, 124},  {"7X9", 3, 0, 7},        {"", 3, 2, 0},
  };
  for (const Case& c : cases) {
    Bytes text(c.text, c.text + std::strlen(c.text));
    text.push_back(' ');
    Bytes dst(4, 0xEE);
    EXPECT_EQ(exec({Inst(INST_ALP_TO_BIN, kInstAlpToBinLen).u16(ALP_TO_BIN_OFF_LEN, uint16_t(text.size()))
                        .u8(ALP_TO_BIN_OFF_DIGITS, uint8_t(c.digits)).u8(ALP_TO_BIN_OFF_DEC, uint8_t(c.dec))
                        .u8(ALP_TO_BIN_OFF_SIGNED, 1),
                    Inst(INST_CMPRS_BIN, kInstCmprsBinLen).u8(CMPRS_BIN_OFF_SIZE, 4).u8(CMPRS_BIN_OFF_SIGNED, 1)},
                   {dst.data(), text.data(), nullptr, nullptr}),
              0u)
        << c.text;
    EXPECT_EQ(int32_t(get_le32(dst.data())), c.want) << c.text;
  }
}

// The used length each text move records, and where a second field goes.
TEST_F(IiMove, TextMovesRecordTheUsedLength) {
  Bytes a(10, 'x'), b(10, 'y'), src(10, 'z');
  struct Case {
    Inst inst;
    uint32_t used;
    Bytes want;
  } cases[] = {
      {Inst(INST_MOVE_CHAR, kInstMoveCharLen).u16(MOVE_CHAR_OFF_LEN, 4), 4, Bytes{'z', 'z', 'z', 'z', 'x', 'x', 'x', 'x', 'x', 'x'}},
      {Inst(INST_MOVE_CHAR_PAD, kInstMoveCharPadLen).u16(MOVE_CHAR_PAD_OFF_LEN, 4).u16(MOVE_CHAR_PAD_OFF_PAD, 3), 4,
       Bytes{'z', 'z', 'z', 'z', ' ', ' ', ' ', 'x', 'x', 'x'}},
      {Inst(INST_COPY_SEG, kInstCopySegLen).u32(COPY_SEG_OFF_LEN, 3).u32(COPY_SEG_OFF_SRC, 1).u32(COPY_SEG_OFF_DST, 5), 8,
       Bytes{'x', 'x', 'x', 'x', 'x', 'z', 'z', 'z', 'x', 'x'}},
      {Inst(INST_COPY_SEG, kInstCopySegLen).u32(COPY_SEG_OFF_LEN, 3).u32(COPY_SEG_OFF_SRC, kCopySegBlank).u32(COPY_SEG_OFF_DST, 5), 5,
       Bytes{'x', 'x', 'x', 'x', 'x', ' ', ' ', ' ', 'x', 'x'}},
  };
  for (const Case& c : cases) {
    a.assign(10, 'x');
    ASSERT_EQ(exec({c.inst}, {a.data(), src.data(), nullptr, nullptr}), 0u);
    EXPECT_EQ(a, c.want) << inst_op(c.inst.b.data());
    EXPECT_EQ(ctx.app_known_fld, a.data());
    EXPECT_EQ(ctx.app_known_len, c.used);
  }
  // A second field while the first is tracked goes into the saved pair.
  Inst two = Inst(INST_MOVE_CHAR, kInstMoveCharLen).u16(MOVE_CHAR_OFF_LEN, 2);
  IiCtx c{};
  c.app_known_fld = a.data();
  c.app_known_len = 4;
  c.pc = two.b.data();
  c.reg[0] = b.data();
  c.reg[1] = src.data();
  IiExecBlock blk = request(1, 0);
  ii_inst_fns[INST_MOVE_CHAR](&blk, &c);
  EXPECT_EQ(c.app_known_fld, a.data());
  EXPECT_EQ(c.app_known_len, 4u);
  EXPECT_EQ(c.app_saved_fld, b.data());
  EXPECT_EQ(c.app_saved_len, 2u);
}

}  // namespace
