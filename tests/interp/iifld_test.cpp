// The field instructions on hand-assembled code: APPEND with and without
// the known length, APPENDFIX, the substring move against a model of its
// rule, binary ranges by magnitude, packed values as logic, the compare
// preparation, rounding of a word, tokens as text and SET IF NULL.
#include <cstdio>
#include <string>

#include "foundation/conversions.h"
#include "foundation/pacdec.h"
#include "ii_move_fixture.h"
#include "interp/interp_testseam.h"

namespace {

using Bytes = std::vector<uint8_t>;
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }

class IiFld : public IiMoveFixture {
 protected:
  Inst append(uint16_t dlen, uint16_t slen, uint16_t sep, uint16_t opcode = INST_APPEND) {
    return Inst(opcode, kInstAppendLen).u16(APPEND_OFF_DST_LEN, dlen).u16(APPEND_OFF_SRC_LEN, slen).u16(APPEND_OFF_SEP, sep);
  }
};

// An APPEND or APPENDFIX case: the field, the text, the separator count
// and the field after.
struct AppendCase {
  const char* dst;
  const char* src;
  uint16_t sep;
  const char* want;
};

// Each case runs with the optimisation on, off, and with the full scan:
// the three give the same field.
TEST_F(IiFld, AppendGivesOneResultUnderEverySwitch) {
  const AppendCase cases[] = {
      {"A     ", "B", 1, "A B   "},  {"      ", "B", 1, " B    "},  {"ABCDEF", "G", 1, "ABCDEF"},
      {"ABCDE ", "XY", 1, "ABCDE "}, {"ABCDE ", "XY", 0, "ABCDEX"},  {"AB    ", "XYZW", 2, "AB  XY"},
      {"A B   ", "C", 0, "A BC  "},
  };
  const IiSwitches switches[] = {{false, false, true}, {false, false, false}, {false, true, true}};
  for (const AppendCase& c : cases) {
    std::string twice;  // the same APPEND run again, its end then known
    for (const IiSwitches& sw : switches) {
      ii_set_switches_for_tests(sw);
      Bytes d = text(c.dst), s = text(c.src);
      Inst a = append(uint16_t(d.size()), uint16_t(s.size()), c.sep);
      ASSERT_EQ(exec({a}, {d.data(), s.data(), nullptr, nullptr}), 0u);
      EXPECT_EQ(str(d), c.want) << c.dst << "+" << c.src << " fast=" << sw.fast_appends << " check=" << sw.check_append_len;
      EXPECT_EQ(ctx.app_known_fld, d.data());
      d = text(c.dst);
      ASSERT_EQ(exec({a, a}, {d.data(), s.data(), nullptr, nullptr}), 0u);
      EXPECT_EQ(ctx.app_used_known, sw.fast_appends ? 1 : 0);
      if (twice.empty()) twice = str(d);
      EXPECT_EQ(str(d), twice) << c.dst << "+" << c.src << " fast=" << sw.fast_appends << " check=" << sw.check_append_len;
    }
  }
}

// A known used length is used when it names the field, found in the saved
// pair too, and the scan stops at it (the trace line tells).
TEST_F(IiFld, AppendUsesTheKnownLengthAndTracesIt) {
  std::FILE* trace = std::tmpfile();
  ASSERT_NE(trace, nullptr);
  ii_set_trace_for_tests(trace);
  Bytes d = text("AB    XX  "), other = text("     "), s = text("C");
  IiExecBlock blk = request(1, 0);
  Inst a = append(10, 1, 1);
  IiCtx c{};
  c.reg[0] = d.data();
  c.reg[1] = s.data();
  c.pc = a.b.data();
  c.app_known_fld = other.data();
  c.app_known_len = 3;
  c.app_saved_fld = d.data();  // "AB" was moved in: its used length is 2
  c.app_saved_len = 2;
  ii_inst_fns[INST_APPEND](&blk, &c);
  EXPECT_EQ(str(d), "AB C  XX  ");  // the end known, the rest never looked at
  EXPECT_EQ(c.app_known_fld, d.data());
  EXPECT_EQ(c.app_known_len, 4u);
  EXPECT_EQ(c.app_used_known, 1);
  // Unknown: the whole field is scanned.
  c.app_known_fld = c.app_saved_fld = nullptr;
  c.pc = a.b.data();
  ii_inst_fns[INST_APPEND](&blk, &c);
  EXPECT_EQ(str(d), "AB C  XX C");
  EXPECT_EQ(c.app_used_known, 0);
  std::rewind(trace);
  char line[200];
  std::string all;
  while (std::fgets(line, sizeof line, trace) != nullptr) all += line;
  EXPECT_EQ(all,
            "APPEND_STATS: opt=1 max=   10 off=    2 end=    2 diff=    0 sav=    8\r\n"
            "APPEND_STATS: opt=0 max=   10 off=x     end=    8 diff=x     sav=x\r\n");
}

TEST_F(IiFld, AppendfixFillsTheSeparatorWithHardBlanks) {
  const AppendCase cases[] = {
      {"ABC   ", "X", 1, "ABC_X "}, {"      ", "XY", 1, "_XY   "}, {"ABCDE ", "XY", 2, "ABCDE_"},
      {"ABCDEF", "X", 1, "ABCDEF"}, {"ABC   ", "WXYZ", 0, "ABCWXY"},
  };
  for (const AppendCase& c : cases) {
    Bytes d = text(c.dst), s = text(c.src);
    ASSERT_EQ(exec({append(uint16_t(d.size()), uint16_t(s.size()), c.sep, INST_APPENDFIX)}, {d.data(), s.data(), nullptr, nullptr}), 0u);
    EXPECT_EQ(str(d), c.want) << c.dst << "+" << c.src;
  }
}

// The substring rule: count bytes from the source start to the destination
// start, no further than either field; the rest of the requested stretch
// of the destination blank; a start below 1 or past the end + 1 refused.
struct SubstrWant {
  uint32_t msg;
  std::string dst;
};
SubstrWant substr_model(std::string dst, const std::string& src, int dpos, int spos, int count) {
  int dlen = int(dst.size()), slen = int(src.size());
  if (dpos < 1 || spos < 1 || dpos > dlen + 1 || spos > slen + 1) return {300170, dst};
  for (int k = 0; k < count && dpos - 1 + k < dlen; ++k)
    dst[size_t(dpos - 1 + k)] = spos - 1 + k < slen ? src[size_t(spos - 1 + k)] : ' ';
  return {0, dst};
}

TEST_F(IiFld, SetTempBothWaysFollowsTheSubstringRule) {
  const std::string field = "HELLOWORLD", temp = "abcdefghijklmnopqrst";
  int tried = 0;
  for (bool into : {true, false}) {  // INTO: field to TEMP; FROM: TEMP to field
    const std::string& from = into ? field : temp;
    const std::string& to = into ? temp : field;
    for (int dpos : {0, 1, 3, 10, 11, 21}) {
      for (int spos : {0, 1, 4, 10, 11}) {
        for (int count : {0, 1, 5, 30}) {
          Bytes d = text(to), s = text(from);
          uint32_t msg = exec({Inst(INST_SET_TEMP, kInstSetTempLen).u16(SET_TEMP_OFF_DST_LEN, uint16_t(d.size()))
                                   .u16(SET_TEMP_OFF_SRC_LEN, uint16_t(s.size()))},
                              {d.data(), s.data(), nullptr, nullptr}, {uint16_t(dpos), uint16_t(spos), uint16_t(count), 0});
          SubstrWant want = substr_model(to, from, dpos, spos, count);
          std::string what = std::string(into ? "INTO" : "FROM") + " d" + std::to_string(dpos) + " s" +
                             std::to_string(spos) + " n" + std::to_string(count);
          EXPECT_EQ(msg, want.msg) << what;
          EXPECT_EQ(str(d), want.dst) << what;
          EXPECT_EQ(str(s), from) << what;
          ++tried;
        }
      }
    }
  }
  EXPECT_EQ(tried, 240);
}

// Packed to binary: a signed byte is -128..127, and so on for 2 and 4 bytes.
TEST_F(IiFld, PackedIntoBinaryRangesAreTheFieldsOwn) {
  struct Case {
    uint8_t pd[6];
    int size;
    bool sgn;
    uint32_t msg;
    int64_t want;
  } cases[] = {
      {{0x00, 0x00, 0x00, 0x00, 0x12, 0x7C}, 1, true, 0, 127},
      {{0x00, 0x00, 0x00, 0x00, 0x12, 0x7D}, 1, true, 0, -127},
      {{0x00, 0x00, 0x00, 0x00, 0x12, 0x8D}, 1, true, 0, -128},
      {{0x00, 0x00, 0x00, 0x00, 0x12, 0x9D}, 1, true, 300540, 0},
      {{0x00, 0x00, 0x00, 0x00, 0x12, 0x8C}, 1, true, 300540, 0},
      {{0x00, 0x00, 0x00, 0x00, 0x25, 0x5C}, 1, false, 0, 255},
      {{0x00, 0x00, 0x00, 0x00, 0x00, 0x1D}, 1, false, 300540, 0},
      {{0x00, 0x00, 0x00, 0x32, 0x76, 0x8D}, 2, true, 0, -32768},
      {{0x00, 0x00, 0x00, 0x32, 0x76, 0x9D}, 2, true, 300540, 0},
      {{0x00, 0x00, 0x00, 0x32, 0x76, 0x7D}, 2, true, 0, -32767},
      {{0x04, 0x29, 0x49, 0x67, 0x29, 0x5C}, 4, false, 0, 4294967295},
      {{0x04, 0x29, 0x49, 0x67, 0x29, 0x6C}, 4, false, 300540, 0},
      {{0x02, 0x14, 0x74, 0x83, 0x64, 0x8D}, 4, true, 0, -2147483648LL},
      {{0x02, 0x14, 0x74, 0x83, 0x64, 0x9D}, 4, true, 300540, 0},
      {{0x02, 0x14, 0x74, 0x83, 0x64, 0x8C}, 4, true, 300540, 0},
      {{0x02, 0x14, 0x74, 0x83, 0x64, 0x7D}, 4, true, 0, -2147483647},
  };
  for (const Case& c : cases) {
    Bytes src(c.pd, c.pd + 6), dst(size_t(c.size), 0xEE);
    uint32_t msg = exec({Inst(INST_SET_PD_TO_BIN, kInstSetPdToBinLen).u8(PD_TO_BIN_OFF_DST_SIZE, uint8_t(c.size))
                             .u8(PD_TO_BIN_OFF_DST_SIGNED, c.sgn).u16(PD_TO_BIN_OFF_SRC_LEN, 6)},
                        {dst.data(), src.data(), nullptr, nullptr});
    EXPECT_EQ(msg, c.msg) << c.want;
    if (c.msg == 0) {
      EXPECT_EQ(ii_bin_get(dst.data(), c.size, c.sgn), c.want);
    } else {
      EXPECT_EQ(dst, Bytes(size_t(c.size), 0xEE));
    }
  }
}

// A long source: a value whose digits all lie in the wide area's lower
// half is read in one step, one with a digit above it through its digits;
// either way a value past the field's range is an overflow.
TEST_F(IiFld, LongPackedIntoBinaryKeepsItsRange) {
  struct Case {
    uint8_t pd[10];
    bool sgn;
    uint32_t msg;
    int64_t want;
  } cases[] = {
      {{0x00, 0x00, 0x00, 0x00, 0x04, 0x29, 0x49, 0x67, 0x29, 0x5C}, false, 0, 4294967295},
      {{0x00, 0x00, 0x00, 0x00, 0x02, 0x14, 0x74, 0x83, 0x64, 0x8D}, true, 0, -2147483648LL},
      {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7D}, true, 0, -7},
      {{0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0C}, false, 300540, 0},  // 15 digits
      {{0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0C}, false, 300540, 0},  // 17 digits
  };
  for (const Case& c : cases) {
    Bytes src(c.pd, c.pd + 10), dst(4, 0xEE);
    uint32_t msg = exec({Inst(INST_SET_PD_TO_BIN, kInstSetPdToBinLen).u8(PD_TO_BIN_OFF_DST_SIZE, 4)
                             .u8(PD_TO_BIN_OFF_DST_SIGNED, c.sgn).u16(PD_TO_BIN_OFF_SRC_LEN, 10)},
                        {dst.data(), src.data(), nullptr, nullptr});
    EXPECT_EQ(msg, c.msg) << c.want;
    if (c.msg == 0) {
      EXPECT_EQ(ii_bin_get(dst.data(), 4, c.sgn), c.want);
    } else {
      EXPECT_EQ(dst, Bytes(4, 0xEE));
    }
  }
}

TEST_F(IiFld, BinaryIntoBinaryScalesAndChecksTheRange) {
  struct Case {
    int64_t v;
    int ssize, sscale;
    bool ssgn;
    int dsize, dscale;
    bool dsgn;
    uint32_t msg;
    int64_t want;
  } cases[] = {
      // A signed field's lowest value fits; one below it does not.
      {-128, 1, 0, true, 1, 0, true, 0, -128},    {-127, 1, 0, true, 1, 0, true, 0, -127},
      {-129, 2, 0, true, 1, 0, true, 300540, 0},  {-32768, 2, 0, true, 2, 0, true, 0, -32768},
      {-32769, 4, 0, true, 2, 0, true, 300540, 0}, {-2147483648LL, 4, 0, true, 4, 0, true, 0, -2147483648LL},
      {128, 2, 0, true, 1, 0, true, 300540, 0},
      {255, 1, 0, false, 1, 0, false, 0, 255},    {12, 1, 0, true, 1, 1, true, 0, 120},
      {13, 1, 0, true, 1, 1, true, 300540, 0},    {125, 1, 1, true, 1, 0, true, 0, 13},
      {-125, 1, 1, true, 1, 0, true, 0, -13},     {-1, 1, 0, true, 2, 0, false, 300540, 0},
      {429496729, 4, 0, false, 4, 1, false, 0, 4294967290}, {429496730, 4, 0, false, 4, 1, false, 300540, 0},
      {65535, 2, 0, false, 2, 0, true, 300540, 0}, {32767, 2, 0, false, 2, 0, true, 0, 32767},
  };
  for (const Case& c : cases) {
    Bytes src(4), dst(size_t(c.dsize), 0xEE);
    put_le32(src.data(), uint32_t(c.v));
    uint32_t msg = exec({Inst(INST_SET_BIN_TO_BIN, kInstSetBinToBinLen).u8(BIN_TO_BIN_OFF_DST_SIZE, uint8_t(c.dsize))
                             .u8(BIN_TO_BIN_OFF_DST_SIGNED, c.dsgn).u8(BIN_TO_BIN_OFF_DST_SCALE, uint8_t(c.dscale))
                             .u8(BIN_TO_BIN_OFF_SRC_SIZE, uint8_t(c.ssize)).u8(BIN_TO_BIN_OFF_SRC_SIGNED, c.ssgn)
                             .u8(BIN_TO_BIN_OFF_SRC_SCALE, uint8_t(c.sscale))},
                        {dst.data(), src.data(), nullptr, nullptr});
    EXPECT_EQ(msg, c.msg) << c.v;
    if (c.msg == 0) {
      EXPECT_EQ(ii_bin_get(dst.data(), c.dsize, c.dsgn), c.want) << c.v;
    }
  }
}

// Byte 5 tells a packed variable; a fixed field's sign sits in its last
// byte and a negative zero is zero.
TEST_F(IiFld, PackedAsLogic) {
  struct Case {
    Bytes pd;
    uint8_t len, var;
    char want;
  } cases[] = {
      {{0x00, 0x0C}, 2, 0, '0'},        {{0x00, 0x0D}, 2, 0, '0'},       {{0x00, 0x1C}, 2, 0, '1'},
      {{0x10, 0x0D}, 2, 0, '1'},        {{0, 0, 0, 0, 0, 0, 0, 0x0C, 5}, 8, 1, '0'},
      {{0, 0, 0, 0, 0, 0, 0, 0x1D, 5}, 8, 1, '1'},
  };
  for (const Case& c : cases) {
    Bytes src = c.pd, dst = {'x'};
    ASSERT_EQ(exec({Inst(INST_PD_TO_LOG, kInstPdToLogLen).u8(PD_TO_LOG_OFF_LEN, c.len).u8(PD_TO_LOG_OFF_VAR, c.var)},
                   {dst.data(), src.data(), nullptr, nullptr}),
              0u);
    EXPECT_EQ(char(dst[0]), c.want);
  }
}

// Both sides widened to 16 bytes at the larger scale; UNXPND stores work
// area 1 back.
TEST_F(IiFld, CompareExpansionBringsBothToOneScale) {
  Bytes left = {0x01, 0x23, 0x4C};               // 12.34 (scale 2)
  Bytes right = {0, 0, 0, 0, 0, 0, 0x05, 0x6D, 1};  // -5.6 as a variable (scale 1)
  ASSERT_EQ(exec({Inst(INST_COMP_XPND_FIX_VAR, kInstCompXpndMixedLen).u16(XPND_MX_OFF_VAR_LEN, 8)
                      .u16(XPND_MX_OFF_FIX_LEN, 3).u16(XPND_MX_OFF_FIX_SCALE, 2)},
                 {left.data(), right.data(), nullptr, nullptr}),
            0u);
  EXPECT_EQ(ctx.reg[0], ctx.work[0].pd);
  EXPECT_EQ(ctx.reg[1], ctx.work[1].pd);
  EXPECT_EQ(ctx.len[0], 16);
  EXPECT_EQ(pd_cvb(ctx.work[0].pd, 16), 1234);
  EXPECT_EQ(pd_cvb(ctx.work[1].pd, 16), -560);
  // A value that cannot take the other's decimals is an overflow.
  Bytes big = {0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x9C};
  Bytes small = {0x1C};
  EXPECT_EQ(exec({Inst(INST_COMP_XPND_FIX_FIX, kInstCompXpndFixFixLen).u8(XPND_FF_OFF_LSCALE, 0).u8(XPND_FF_OFF_RSCALE, 1)
                      .u8(XPND_FF_OFF_LLEN, 16).u8(XPND_FF_OFF_RLEN, 1)},
                 {big.data(), small.data(), nullptr, nullptr}),
            300540u);
  Bytes dst(3, 0xEE), txt = text("-12.345");
  ASSERT_EQ(exec({Inst(INST_MOVE_PD_CHAR, kInstMovePdCharLen).u8(MOVE_PD_CHAR_OFF_DST_SCALE, 2).u16(MOVE_PD_CHAR_OFF_LEN, 7)
                      .u8(MOVE_PD_CHAR_OFF_WORK, 1),
                  Inst(INST_UNXPND, kInstUnxpndLen).u16(UNXPND_OFF_DST_LEN, 3)},
                 {dst.data(), txt.data(), nullptr, nullptr}),
            0u);
  EXPECT_EQ(dst, (Bytes{0x01, 0x23, 0x5D}));
}

TEST_F(IiFld, WordRoundsHalfUp) {
  struct Case {
    uint32_t v, divisor, want, flag;
  } cases[] = {{14, 10, 1, 0}, {15, 10, 2, 1}, {19, 10, 2, 1}, {4294967295u, 2, 2147483648u, 1}, {7, 1, 7, 0}};
  for (const Case& c : cases) {
    IiExecBlock blk = request(1, 0);
    Inst i = Inst(INST_RND_UINT32B, kInstRndUint32bLen).u32(RND_UINT32B_OFF_DIVISOR, c.divisor);
    IiCtx x{};
    x.pc = i.b.data();
    ii_set_work_word(&x, 2, c.v);
    ii_inst_fns[INST_RND_UINT32B](&blk, &x);
    EXPECT_EQ(ii_work_word(&x, 2), c.want) << c.v;
    EXPECT_EQ(ii_work_word(&x, 3), c.flag) << c.v;
  }
}

// A value with a token shows its text; one without shows "?" throughout.
TEST_F(IiFld, TokenValueAsText) {
  CvTokenSource prev = cv_set_token_source(open_token_source);
  cv_token_reset();
  for (int16_t v : {2, 3}) {
    Bytes src(2), dst(6, 'x');
    put_le16(src.data(), uint16_t(v));
    Inst i = Inst(INST_TOKEN_TO_ALP, kInstTokenToAlpLen).u16(TOKEN_TO_ALP_OFF_SRC_LEN, 2).u16(TOKEN_TO_ALP_OFF_DST_LEN, 6);
    std::memcpy(i.b.data() + TOKEN_TO_ALP_OFF_AP, "TST", 3);
    std::memset(i.b.data() + TOKEN_TO_ALP_OFF_NAME, ' ', 22);
    std::memcpy(i.b.data() + TOKEN_TO_ALP_OFF_NAME, "STATUS", 6);
    ASSERT_EQ(exec({i}, {dst.data(), src.data(), nullptr, nullptr}), 0u);
    EXPECT_EQ(str(dst), v == 2 ? "OPEN  " : "??????");
    EXPECT_EQ(get_le16(at(1, 8) + TOKEN_TO_ALP_OFF_GROUP), 0);  // looked up for the process, not kept in the instruction
    EXPECT_EQ(inst_op(at(1, 8)), INST_TOKEN_TO_ALP + 1);
  }
  cv_set_token_source(prev);
  cv_token_reset();
}

// One TOKEN TO ALP instruction, as the module every process of it shares
// holds it, run by processes of two versions after it was relocated: each
// shows the text of its own version's list.
TEST_F(IiFld, TokenValueAsTextOfTheVersionOfEachProcess) {
  CvTokenSource prev = cv_set_token_source(versioned_token_source);
  cv_token_reset();
  Bytes src(2), dst(8, 'x');
  put_le16(src.data(), 2);
  Inst i = Inst(INST_TOKEN_TO_ALP, kInstTokenToAlpLen).u16(TOKEN_TO_ALP_OFF_SRC_LEN, 2).u16(TOKEN_TO_ALP_OFF_DST_LEN, 8);
  std::memcpy(i.b.data() + TOKEN_TO_ALP_OFF_AP, "TST", 3);
  std::memset(i.b.data() + TOKEN_TO_ALP_OFF_NAME, ' ', 22);
  std::memcpy(i.b.data() + TOKEN_TO_ALP_OFF_NAME, "COLOUR", 6);
  std::memcpy(pcb.invoc + INVOC_VER, "01", 2);
  ASSERT_EQ(exec({i}, {dst.data(), src.data(), nullptr, nullptr}), 0u);
  EXPECT_EQ(str(dst), "Green 01");
  ASSERT_EQ(inst_op(at(1, 8)), INST_TOKEN_TO_ALP + 1);
  for (const char* ver : {"02", "01"}) {
    SCOPED_TRACE(ver);
    std::memcpy(pcb.invoc + INVOC_VER, ver, 2);
    dst.assign(8, 'x');
    g_move_regs = {dst.data(), src.data(), nullptr, nullptr};
    run_b = request(1, 0);
    ctx = IiCtx{};
    ASSERT_EQ(run_ctx(&run_b, &ctx), uint32_t(INVOC_OK));  // the same instruction memory, not loaded again
    EXPECT_EQ(str(dst), std::string("Green ") + ver);
  }
  cv_set_token_source(prev);
  cv_token_reset();
}

// SET IF NULL: the null value of the source sets the destination's and
// skips to the target; any other value falls through.
TEST_F(IiFld, SetIfNullSkipsOnlyForTheNullValue) {
  for (bool null_source : {true, false}) {
    Bytes dst = text("xxxx"), src = text(null_source ? "    " : "AB  "), value = text("NULL"), nul = text("    ");
    Inst i = Inst(INST_SET_IF_NULL, kInstSetIfNullLen).u16(SET_IF_NULL_OFF_MOVE_LEN, 4).u16(SET_IF_NULL_OFF_CMP_LEN, 4);
    put_le16(i.b.data() + SET_IF_NULL_OFF_VALUE, 65535);  // null: registers 3 and 4
    put_le16(i.b.data() + SET_IF_NULL_OFF_NULL, 65535);
    // Skip target: the END after the move that follows.
    inst_addr_put(i.b.data() + SET_IF_NULL_OFF_SKIP, InstAddr{1, uint16_t(8 + kInstSetIfNullLen + kInstMoveCharLen)});
    ASSERT_EQ(exec({i, Inst(INST_MOVE_CHAR, kInstMoveCharLen).u16(MOVE_CHAR_OFF_LEN, 4)},
                   {dst.data(), src.data(), value.data(), nul.data()}),
              0u);
    EXPECT_EQ(str(dst), null_source ? "NULL" : "AB  ");
  }
}

// A damaged instruction ends the event point with an internal fault and
// reads nothing out of bounds: SET IF NULL whose value or null value is
// neither in the instruction nor in a register, ALP_TO_ALP whose text is
// wider than its field.
TEST_F(IiFld, DamagedMovesEndWithAnInternalFault) {
  Bytes dst = text("xxxx"), src = text("    "), value = text("NULL");
  Inst set_if_null = Inst(INST_SET_IF_NULL, kInstSetIfNullLen).u16(SET_IF_NULL_OFF_MOVE_LEN, 4).u16(SET_IF_NULL_OFF_CMP_LEN, 4);
  put_le16(set_if_null.b.data() + SET_IF_NULL_OFF_VALUE, 65535);
  put_le16(set_if_null.b.data() + SET_IF_NULL_OFF_NULL, 65535);
  inst_addr_put(set_if_null.b.data() + SET_IF_NULL_OFF_SKIP, InstAddr{1, uint16_t(8 + kInstSetIfNullLen)});
  EXPECT_EQ(run_code({set_if_null}, {dst.data(), src.data(), value.data(), nullptr}), INVOC_FATAL);
  EXPECT_EQ(run_code({set_if_null}, {dst.data(), src.data(), nullptr, value.data()}), INVOC_FATAL);
  EXPECT_EQ(str(dst), "xxxx");

  Bytes field = text("ab");
  Inst alp = Inst(INST_ALP_TO_ALP, inst_alp_to_alp_len(0)).u16(ALP_TO_ALP_OFF_LEN, 2).u16(ALP_TO_ALP_OFF_WIDTH, 4000);
  EXPECT_EQ(run_code({alp}, {field.data(), nullptr, nullptr, nullptr}), INVOC_FATAL);
  EXPECT_EQ(str(field), "ab");
  EXPECT_EQ(run_code({alp}, {nullptr, nullptr, nullptr, nullptr}), INVOC_FATAL);
}

}  // namespace
