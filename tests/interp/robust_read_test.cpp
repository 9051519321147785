// Key ranges and read loops where the code asks for more than there is:
// keys longer than their 255-byte buffer, a loop started again while it
// runs, and an END READ after its loop has ended.
#include "iiread_fixture.h"

namespace {

class RobustIiRead : public IiRead {};

// A key of more than 255 bytes, in one field or in segments, fills its
// buffer and no more; the pending length says 255.
TEST_P(RobustIiRead, AKeyLongerThanItsBufferIsCutAt255Bytes) {
  struct Case {
    const char* name;
    bool one_field;
    uint16_t len;
    std::vector<uint16_t> segs;  // lengths, each from offset 0
  } cases[] = {
      {"one field of 300", true, 300, {}},
      {"three segments of 100", false, 300, {100, 100, 100}},
      {"a segment longer than its key", false, 4, {400}},
  };
  for (const Case& c : cases) {
    blocks.clear();
    reload();
    Asm a = code();
    key_op(a, 30);
    for (bool end : {false, true}) {
      uint8_t* i = op(a.b, a.at, end ? INST_END_AT : INST_BEG_AT);
      put_le32(i + BEG_AT_OFF_SLOT, kSlotFile);
      put_le16(i + BEG_AT_OFF_KEY_LEN, c.len);
      i[BEG_AT_OFF_SEGS] = uint8_t(c.one_field ? 1 : c.segs.size());
      i[BEG_AT_OFF_SINGLE] = c.one_field ? 1 : 0;
      for (size_t n = 0; n < c.segs.size(); ++n)
        put_le16(i + BEG_AT_OFF_SEG + kFiSegLen * n + FI_SEG_LEN, c.segs[n]);
      a.at = uint16_t(a.at + inst_beg_at_len(c.one_field ? 1 : uint32_t(c.segs.size())));
    }
    bare(a, INST_END);
    reload();
    EXPECT_EQ(run(1, 0), uint32_t(INVOC_OK)) << c.name;
    for (int end : {0, 1}) {
      ASSERT_NE(fa.buf[end], nullptr) << c.name;
      EXPECT_EQ(fa.key_len[end], std::min<uint16_t>(c.len, 255)) << c.name;
      EXPECT_EQ(get_le32(fa.buf[end]), 30u) << c.name;
    }
  }
}

// A loop started again from inside its body leaves one handle of its own
// attached, and none once it ends.
TEST_P(RobustIiRead, ALoopStartedAgainWhileItRunsKeepsOneHandle) {
  std::vector<int> during;
  hook = [&](IiCtx*) { during.push_back(attached()); };
  Asm a = code();
  uint16_t br = beg_read(a, kSlotLoop1, ARB_HOLD);
  seen_op(a, 1);
  bare(a, kOpHook);
  uint16_t again = beg_read(a, kSlotLoop1, ARB_HOLD);  // the same loop area, started again
  seen_op(a, 2);
  bare(a, kOpHook);
  end_read(a, kSlotLoop1, again);
  inst_addr_put(a.b + br + BEG_READ_OFF_EXIT, InstAddr{1, a.at});
  bare(a, INST_END);
  load();
  EXPECT_EQ(run(1, 0), uint32_t(INVOC_OK));
  EXPECT_EQ(keys(1), std::vector<int32_t>{10});
  EXPECT_EQ(keys(2), (std::vector<int32_t>{10, 20, 30, 40}));
  EXPECT_EQ(during, (std::vector<int>{1, 1, 1, 1, 1}));
  EXPECT_EQ(attached(), 0);
  EXPECT_EQ(fa.hold, nullptr);
  hook = nullptr;
}

// After its loop has ended, the END READ of a loop is the run-time error
// of an END READ outside a loop.
TEST_P(RobustIiRead, EndReadAfterItsLoopEndedIsARunTimeError) {
  Asm a = code();
  uint16_t br = beg_read(a, kSlotLoop1, 0);
  seen_op(a, 1);
  end_read(a, kSlotLoop1, br);
  put_le32(op(a.b, a.at, INST_END_READ) + END_READ_OFF_LOOP, kSlotLoop1);
  a.at = uint16_t(a.at + kInstEndReadLen);
  bare(a, INST_END);
  EXPECT_EQ(go(), uint32_t(INVOC_RUN_ERROR));
  EXPECT_EQ(raised, 300380u);
  EXPECT_EQ(keys(1), (std::vector<int32_t>{10, 20, 30, 40}));
}

INSTANTIATE_TEST_SUITE_P(Drivers, RobustIiRead, ::testing::Values(uint16_t(FMS_TYPE_MM), uint16_t(FMS_TYPE_UNIX)),
                         iiread_driver_name);

}  // namespace
