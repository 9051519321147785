// The register loads run by hand-assembled blocks: a module whose IRA table
// names a data area (slot 1, ten occurrences of 10 bytes), a packed
// variable subscript (slot 2), a binary subscript (slot 3) and a length
// field (slot 4); registers are read from the context after the run.
#include <cstring>
#include <vector>

#include "formats/formats.h"
#include "compiler/pcem.h"
#include "foundation/pacdec.h"
#include "foundation/conversions.h"
#include "ii_fixture.h"
#include "interp/internal/iireg.h"
#include "interp/interp_testseam.h"
#include "rtlib/rtlib.h"
#include "rtlib/rtlib_testseam.h"

namespace {

constexpr uint32_t kOcc = 10;    // element size of the area's field
constexpr uint32_t kAreaLen = 100;

class IiReg : public IiCatchFixture {
 protected:
  void SetUp() override {
    IiFixture::SetUp();
    area.assign(kAreaLen + 64, 0xEE);  // bytes past the area belong to someone else
    slots = {nullptr, area.data(), pdsub, binsub, lenfld};
    module.ira = slots.data();
    module.ira_count = uint32_t(slots.size() - 1);
  }
  void TearDown() override {
    ii_on_dbg(nullptr, nullptr);
    if (module.em != nullptr) pc_set_dla(module.em, nullptr);
    IiFixture::TearDown();
  }
  // The module's data layout: slot 1 is a kind-0 area of kAreaLen bytes.
  void with_layout() {
    em.assign(kEmBlkSize, 0);
    dla.assign(2 * kDlfSize, 0);
    put_le32(dla.data() + DLF_LEN, kAreaLen);
    put_le32(dla.data() + DLF_NO, 1);
    put_le32(em.data() + EM_DLF_CNT, 1);
    module.em = em.data();
    pc_set_dla(module.em, dla.data());
  }
  void set_pd(int32_t scaled, uint8_t scale) {
    pd_cvp(pdsub, kPdVarDigitLen, scaled);
    pdsub[kPdVarDigitLen] = scale;
  }
  static void ira(uint8_t* blk, uint16_t off, int reg, uint32_t slot) {
    put_le32(op(blk, off, uint16_t(INST_IRA_1 + 2 * (reg - 1))) + IRA_OFF_SLOT, slot);
  }
  static void occ(uint8_t* blk, uint16_t off, uint16_t opcode, uint32_t slot, uint16_t max, uint8_t reg) {
    uint8_t* i = op(blk, off, opcode);
    put_le32(i + OCC_OFF_SLOT, slot);
    put_le32(i + OCC_OFF_SIZE, kOcc);
    put_le16(i + OCC_OFF_MAX, max);
    i[OCC_OFF_REG] = reg;
  }

  std::vector<uint8_t> area, em, dla;
  uint8_t pdsub[kPdVarLen] = {};
  uint8_t binsub[4] = {};
  uint8_t lenfld[kPdVarLen] = {};
  std::vector<uint8_t*> slots;
};

// Subscripts in a packed variable or binary field: register 2 steps from
// occurrence 1 to the subscript's occurrence, or the run stops with 102710.
TEST_F(IiReg, SubscriptsSelectTheirOccurrenceOrRaise102710) {
  struct Case {
    const char* what;
    uint16_t opcode;
    int32_t scaled;  // the subscript x 10^scale (binary: the subscript)
    uint8_t scale;
    uint16_t max;
    bool layout;     // the module's data layout gives the area's length
    int occurrence;  // 0: 102710
  } cases[] = {
      {"packed 1", INST_OCC_PD, 1, 0, 10, false, 1},
      {"packed at the maximum", INST_OCC_PD, 10, 0, 10, false, 10},
      {"packed 2.5 rounds up", INST_OCC_PD, 25, 1, 10, false, 3},
      {"packed 2.49 rounds down", INST_OCC_PD, 249, 2, 10, false, 2},
      {"packed 0", INST_OCC_PD, 0, 0, 10, false, 0},
      {"packed above the maximum", INST_OCC_PD, 11, 0, 10, false, 0},
      {"packed negative", INST_OCC_PD, -3, 0, 0, false, 0},
      {"binary 1", INST_OCC_BIN, 1, 0, 10, false, 1},
      {"binary at the maximum", INST_OCC_BIN, 10, 0, 10, false, 10},
      {"binary above the maximum", INST_OCC_BIN, 11, 0, 10, false, 0},
      {"binary 0", INST_OCC_BIN, 0, 0, 0, false, 0},
      {"no maximum, any positive", INST_OCC_BIN, 7, 0, 0, false, 7},
      {"no maximum, last in the area", INST_OCC_BIN, 10, 0, 0, true, 10},
      {"no maximum, past the area", INST_OCC_BIN, 11, 0, 0, true, 0},
      {"no maximum, far past the area", INST_OCC_PD, 100000, 0, 0, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.layout) with_layout();
    set_pd(c.scaled, c.scale);
    put_le32(binsub, uint32_t(c.scaled));
    blocks.clear();
    reload();
    uint8_t* blk = block(1);
    ira(blk, 0, 2, 1);
    occ(blk, 8, c.opcode, c.opcode == INST_OCC_PD ? 2 : 3, c.max, 2);
    op(blk, 24, INST_END);
    uint32_t r = go();
    if (c.occurrence == 0) {
      EXPECT_EQ(r, INVOC_RUN_ERROR);
      EXPECT_EQ(raised, 102710u);
    } else {
      EXPECT_EQ(r, INVOC_OK);
      EXPECT_EQ(raised, 0u);
      EXPECT_EQ(ctx.reg[1] - area.data(), ptrdiff_t((c.occurrence - 1) * kOcc));
    }
  }
}

// Lengths from the data: the minimum, the maximum, and 65535 for anything
// longer when no maximum is set.
TEST_F(IiReg, VariableLengthsAreCheckedAndCappedAt65535) {
  struct Case {
    const char* what;
    bool packed;
    int32_t value;
    uint16_t min, max;
    uint32_t msg;    // 0: loaded
    uint16_t loaded;
  } cases[] = {
      {"binary in range", false, 40, 1, 80, 0, 40},
      {"binary at the minimum", false, 1, 1, 80, 0, 1},
      {"binary at the maximum", false, 80, 1, 80, 0, 80},
      {"binary below the minimum", false, 0, 1, 80, 300370, 0},
      {"binary negative", false, -1, 0, 0, 300370, 0},
      {"binary above the maximum", false, 81, 1, 80, 300360, 0},
      {"binary 70000 without maximum", false, 70000, 0, 0, 0, 65535},
      {"binary 65536 without maximum", false, 65536, 0, 0, 0, 65535},
      {"binary 65535 without maximum", false, 65535, 0, 0, 0, 65535},
      {"packed 70000 without maximum", true, 70000, 0, 0, 0, 65535},
      {"packed 12", true, 12, 1, 0, 0, 12},
      {"packed negative", true, -12, 0, 0, 300370, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.packed) {
      pd_cvp(lenfld, kPdVarDigitLen, c.value);
      lenfld[kPdVarDigitLen] = 0;
    } else {
      put_le32(lenfld, uint32_t(c.value));
    }
    blocks.clear();
    reload();
    uint8_t* i = op(block(1), 0, c.packed ? INST_LD_LEN_PD_VAR3 : INST_LD_LEN_BIN3);
    put_le32(i + LD_LENV_OFF_SLOT, 4);
    put_le16(i + LD_LENV_OFF_MIN, c.min);
    put_le16(i + LD_LENV_OFF_MAX, c.max);
    op(block(1), kInstLdLenVarLen, INST_END);
    uint32_t r = go();
    EXPECT_EQ(raised, c.msg);
    if (c.msg == 0) {
      EXPECT_EQ(r, INVOC_OK);
      EXPECT_EQ(ctx.len[2], c.loaded);
    }
  }
}

// Constants, slots with a fixed occurrence, immediate lengths, offsets and
// the packed form of a binary operand, each into the register it names.
TEST_F(IiReg, LoadsSetTheRegisterTheyName) {
  constants(2);
  uint8_t* blk = block(1);
  put_le32(op(blk, 0, INST_CNST_4) + CNST_OFF_REF, 2);
  uint8_t* i = op(blk, 8, INST_IRA_OCC_3);
  put_le32(i + IRA_OCC_OFF_SLOT, 1);
  put_le32(i + IRA_OCC_OFF_SIZE, kOcc);
  put_le16(i + IRA_OCC_OFF_OCC, 4);
  put_le16(op(blk, 24, INST_LD_LEN2) + LD_LEN_OFF_LEN, 77);
  ira(blk, 32, 1, 1);
  i = op(blk, 40, INST_OFFSET_REG);
  put_le32(i + OFFSET_REG_OFF_OFF, 5);
  i[OFFSET_REG_OFF_REG] = 1;
  ira(blk, 52, 2, 3);
  i = op(blk, 60, INST_CNV_PD);
  i[CNV_PD_OFF_SIGNED] = 1;
  i[CNV_PD_OFF_SIZE] = 2;
  i[CNV_PD_OFF_REG] = 2;
  op(blk, 68, INST_END);
  put_le16(binsub, uint16_t(-300));
  ASSERT_EQ(go(), INVOC_OK);
  EXPECT_EQ(get_le32(ctx.reg[3]), 2u);  // the constant record holds its number
  EXPECT_EQ(ctx.reg[2] - area.data(), ptrdiff_t(3 * kOcc));
  EXPECT_EQ(ctx.len[1], 77);
  EXPECT_EQ(ctx.reg[0] - area.data(), 5);
  EXPECT_EQ(ctx.reg[1], ctx.work[1].pd);
  EXPECT_EQ(pd_cvb(ctx.work[1].pd, 16), -300);
  // Relocated once: the constant and slot loads run odd from now on.
  EXPECT_EQ(inst_op(at(1, 0)), INST_CNST_4 + 1);
  EXPECT_EQ(inst_op(at(1, 8)), INST_IRA_OCC_3 + 1);
  EXPECT_EQ(get_le32(at(1, 8) + IRA_OCC_OFF_SLOT), 1u);  // the slot number stays
}

// A slot is read when its instruction runs: a moved area is seen by the
// relocated instruction.
TEST_F(IiReg, SlotsAreReadWhenTheInstructionRuns) {
  ira(block(1), 0, 1, 1);
  op(block(1), 8, INST_END);
  ASSERT_EQ(go(), INVOC_OK);
  EXPECT_EQ(ctx.reg[0], area.data());
  std::vector<uint8_t> moved(kAreaLen, 0);
  slots[1] = moved.data();
  b = request(1, 0);
  ctx = IiCtx{};
  ASSERT_EQ(run_ctx(&b, &ctx), INVOC_OK);
  EXPECT_EQ(ctx.reg[0], moved.data());
}

// Summary entries and buckets, the active scan, and the before-image.
TEST_F(IiReg, SummaryScanAndBeforeImage) {
  std::vector<uint8_t> sums(3 * kSumEntrySize, 0), buckets(5 * kSumBucketSize, 0), scan(40, 0), before(kAreaLen, 0);
  uint8_t* base = buckets.data();
  put_le32(sums.data() + kSumEntrySize + SUME_BUCKETS, sum_handles().put(base));  // entry 1 owns the buckets
  put_le16(sums.data() + kSumEntrySize + SUME_LAST, 4);                            // five levels
  // Entry 2 has none of its own: it rolls into entry 1, whose buckets its
  // adding instructions reach.
  put_le32(sums.data() + 2 * kSumEntrySize + SUME_PARENT, sum_handles().put(sums.data() + kSumEntrySize));
  pcb.sum_tbl = sums.data();
  pcb.sum_bucket = 3;
  pcb.scan_rec = scan.data();
  pcb.before_img = before.data();
  uint8_t* blk = block(1);
  uint8_t* i = op(blk, 0, INST_IRA_SUM);
  put_le32(i + IRA_SUM_OFF_INDEX, 2);
  i[IRA_SUM_OFF_REG] = 1;
  op(blk, 12, INST_IRA_BUCKET)[IRA_BUCKET_OFF_REG] = 1;
  i = op(blk, 20, INST_IRA_SUM);
  put_le32(i + IRA_SUM_OFF_INDEX, 1);
  i[IRA_SUM_OFF_REG] = 4;
  i = op(blk, 32, INST_IRA_SCAN);
  i[IRA_SCAN_OFF_REG] = 2;
  put_le16(i + IRA_SCAN_OFF_OFF, 12);
  i = op(blk, 40, INST_IRA_OCC_3);
  put_le32(i + IRA_OCC_OFF_SLOT, 1);
  put_le32(i + IRA_OCC_OFF_SIZE, kOcc);
  put_le16(i + IRA_OCC_OFF_OCC, 2);
  i = op(blk, 56, INST_ORIG_ADJ);
  put_le32(i + ORIG_ADJ_OFF_SLOT, 1);
  i[ORIG_ADJ_OFF_REG] = 3;
  op(blk, 68, INST_END);
  ASSERT_EQ(go(), INVOC_OK);
  EXPECT_EQ(ctx.reg[0], base + 3 * kSumBucketSize);
  EXPECT_EQ(ctx.reg[3], sums.data() + kSumEntrySize);
  EXPECT_EQ(ctx.reg[1], scan.data() + 12);
  EXPECT_EQ(ctx.reg[2], before.data() + kOcc);
}

TEST_F(IiReg, OrigCopyMovesAStretchEitherWay) {
  std::vector<uint8_t> before(kAreaLen, 'b');
  pcb.before_img = before.data();
  std::memset(area.data(), 'r', kAreaLen);
  for (uint8_t dir : {0, 1}) {
    SCOPED_TRACE(int(dir));
    std::memset(area.data() + 20, 'r', 5);
    std::memset(before.data() + 20, 'b', 5);
    blocks.clear();
    reload();
    ira(block(1), 0, 1, 1);
    uint8_t* i = op(block(1), 8, INST_ORIG_COPY);
    put_le32(i + ORIG_COPY_OFF_LEN, 5);
    put_le32(i + ORIG_COPY_OFF_OFF, 20);
    i[ORIG_COPY_OFF_REG] = 1;
    i[ORIG_COPY_OFF_DIR] = dir;
    op(block(1), 24, INST_END);
    ASSERT_EQ(go(), INVOC_OK);
    char want = dir == 0 ? 'b' : 'r';
    EXPECT_EQ(std::string(reinterpret_cast<char*>(area.data()) + 19, 7), std::string("r") + std::string(5, want) + "r");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(before.data()) + 19, 7), std::string("b") + std::string(5, want) + "b");
  }
}

TEST_F(IiReg, CnvPdReadsEachSizeAndSign) {
  struct Case {
    uint8_t size, sgn;
    uint32_t raw;
    int64_t value;
  } cases[] = {{1, 1, 0xFF, -1},          {1, 0, 0xFF, 255},           {2, 1, 0xFFFE, -2},
               {2, 0, 0xFFFE, 65534},     {4, 1, 0xFFFFFFFF, -1},      {4, 1, 2147483647u, 2147483647},
               {4, 0, 0xFFFFFFFF, 4294967295}, {4, 0, 0x80000000u, 2147483648}, {4, 0, 2147483647u, 2147483647}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.size) * 10 + c.sgn);
    put_le32(binsub, c.raw);
    blocks.clear();
    reload();
    ira(block(1), 0, 4, 3);
    uint8_t* i = op(block(1), 8, INST_CNV_PD);
    i[CNV_PD_OFF_SIGNED] = c.sgn;
    i[CNV_PD_OFF_SIZE] = c.size;
    i[CNV_PD_OFF_REG] = 4;
    op(block(1), 16, INST_END);
    ASSERT_EQ(go(), INVOC_OK);
    EXPECT_EQ(ctx.reg[3], ctx.work[3].pd);
    // An unsigned word above the signed range stays positive.
    uint8_t want[16];
    pd_cvp(want, 16, int32_t(c.value / 10));
    pd_shft(want, 16, 1);
    uint8_t last[16];
    pd_cvp(last, 16, int32_t(c.value % 10));
    pd_add(want, 16, last, 16);
    EXPECT_EQ(std::memcmp(ctx.work[3].pd, want, 16), 0) << c.value << ": the bytes of the 16-byte path";
  }
}

// ---------------------------------------------------------------- PUSH and POP

class IiStacks : public IiReg {
 protected:
  static void stack_op(uint8_t* blk, uint16_t off, uint16_t opcode, uint16_t len, const char* name) {
    uint8_t* i = op(blk, off, opcode);
    put_le32(i + PUSH_OFF_LEVEL, 10);  // the first column
    put_le16(i + PUSH_OFF_LEN, len);
    std::memcpy(i + PUSH_OFF_AP, "TST", 3);
    std::memset(i + PUSH_OFF_NAME, ' ', kPushNameLen);
    std::memcpy(i + PUSH_OFF_NAME, name, std::strlen(name));
  }
  // PUSH of `value` (its length) on stack `name` by the process `p`.
  void push(PCB* p, const char* name, const std::string& value) {
    std::memcpy(area.data(), value.data(), value.size());
    blocks.clear();
    reload();
    ira(block(1), 0, 2, 1);
    stack_op(block(1), 8, INST_PUSH, uint16_t(value.size()), name);
    op(block(1), 48, INST_END);
    run_as(p);
  }
  // POP of `len` bytes into a field of 8 "-" by the process `p`: the level
  // and the field.
  std::pair<uint32_t, std::string> pop(PCB* p, const char* name, uint16_t len) {
    std::memset(area.data(), '-', 8);
    blocks.clear();
    reload();
    ira(block(1), 0, 1, 1);
    stack_op(block(1), 8, INST_POP, len, name);
    op(block(1), 48, INST_END);
    run_as(p);
    return {GET_TF(10, &ctx.tf_msk), std::string(reinterpret_cast<char*>(area.data()), 8)};
  }
  void run_as(PCB* p) {
    load();
    b = request(1, 0);
    b.pcb = p;
    ctx = IiCtx{};
    ctx.reg[2] = reinterpret_cast<uint8_t*>(&shared);
    ASSERT_EQ(run_ctx(&b, &ctx), INVOC_OK);
  }
  PCB other() {
    PCB o = pcb;
    o.push_stacks = nullptr;
    return o;
  }
  IiStackList shared{};
};

TEST_F(IiStacks, PopOfAnEmptyOrUnknownStackIsFalseAndLeavesTheField) {
  EXPECT_EQ(pop(&pcb, "NONE", 8), std::make_pair(uint32_t(TF_FALSE), std::string(8, '-')));
  push(&pcb, "S", "ab");
  EXPECT_EQ(pop(&pcb, "S", 2), std::make_pair(uint32_t(TF_TRUE), std::string("ab------")));
  EXPECT_EQ(pop(&pcb, "S", 2), std::make_pair(uint32_t(TF_FALSE), std::string(8, '-')));
}

TEST_F(IiStacks, LastPushedComesFirstAndNamesAreSeparate) {
  push(&pcb, "S", "one");
  push(&pcb, "S", "two");
  push(&pcb, "T", "xyz");
  EXPECT_EQ(pop(&pcb, "S", 3).second, "two-----");
  EXPECT_EQ(pop(&pcb, "T", 3).second, "xyz-----");
  EXPECT_EQ(pop(&pcb, "S", 3).second, "one-----");
}

// A value pushed shorter than the POP's field: only its bytes are copied.
TEST_F(IiStacks, PopCopiesAtMostThePushedBytes) {
  push(&pcb, "S", "abc");
  EXPECT_EQ(pop(&pcb, "S", 6), std::make_pair(uint32_t(TF_TRUE), std::string("abc-----")));
  push(&pcb, "S", "abcdef");
  EXPECT_EQ(pop(&pcb, "S", 4).second, "abcd----");
}

TEST_F(IiStacks, ProcessesKeepTheirOwnStacksUnlessShared) {
  PCB o = other();
  push(&pcb, "S", "mine");
  EXPECT_EQ(pop(&o, "S", 4).first, uint32_t(TF_FALSE));
  EXPECT_EQ(pop(&pcb, "S", 4).second, "mine----");

  setenv("KIVO_SHARED_PUSH_STACK", "1", 1);
  ii_reset_for_tests();
  rtinit_reset_for_tests();
  ii_init();
  rt_init();  // ERROR DISPLAY
  unsetenv("KIVO_SHARED_PUSH_STACK");
  ASSERT_TRUE(ii_switches().shared_push_stack);
  push(&pcb, "S", "ours");
  EXPECT_EQ(pop(&o, "S", 4).second, "ours----");
  EXPECT_NE(shared.first, nullptr);
}

}  // namespace
