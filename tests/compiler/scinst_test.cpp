// The instruction-block allocator: rounding, the block boundary at 2016,
// the continuation instruction and the addresses it gives out.
#include <gtest/gtest.h>

#include "compiler/internal/scinst.h"
#include "filemgr/filemgr.h"
#include "pc_fixture.h"

namespace {

class ScInst : public PcSession {
 protected:
  void SetUp() override {
    PcSession::SetUp();
    std::memset(&sc, 0, sizeof sc);
    ASSERT_EQ(sc_init_context(&sc), 1);
  }
  // Fills block 1 up to `off` with 4-byte instructions.
  void fill_to(uint16_t off) {
    for (uint32_t at = 0; at < off; at += 4) ASSERT_NE(inst_alloc(4, nullptr, &sc), nullptr);
    ASSERT_EQ(sc.next_off, off);
  }
  ScBlk sc;
};

TEST_F(ScInst, StartsAtBlockOneAndRoundsToWords) {
  uint8_t addr[4];
  uint8_t* a = inst_alloc(5, addr, &sc);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(get_le16(addr), 1);
  EXPECT_EQ(get_le16(addr + 2), 0);
  EXPECT_EQ(a, MADDR(sc.inst_arb, 1));  // built in the block's own record
  uint8_t* b = inst_alloc(12, addr, &sc);
  EXPECT_EQ(b, a + 8);
  EXPECT_EQ(get_le16(addr + 2), 8);
  EXPECT_EQ(sc.next_off, 20);
}

TEST_F(ScInst, AnInstructionEndingAtTheLimitStaysInItsBlock) {
  fill_to(2000);
  uint8_t addr[4];
  uint8_t* a = inst_alloc(13, addr, &sc);  // rounded to 16: ends exactly at 2016
  EXPECT_EQ(a, MADDR(sc.inst_arb, 1) + 2000);
  EXPECT_EQ(get_le16(addr), 1);
  EXPECT_EQ(get_le16(addr + 2), 2000);
  EXPECT_EQ(sc.next_off, 2016);
  EXPECT_EQ(MADDR(sc.inst_arb, 2), nullptr);
}

TEST_F(ScInst, OneByteMoreStartsTheNextBlockAfterAContinuation) {
  fill_to(2000);
  uint8_t* blk1 = MADDR(sc.inst_arb, 1);
  std::memset(blk1 + 2000, 0xEE, 24);  // what the BNB must overwrite
  uint8_t addr[4];
  uint8_t* a = inst_alloc(17, addr, &sc);  // rounded to 20: would end at 2020
  uint8_t* blk2 = MADDR(sc.inst_arb, 2);
  ASSERT_NE(blk2, nullptr);
  EXPECT_EQ(a, blk2);
  EXPECT_EQ(get_le16(addr), 2);
  EXPECT_EQ(get_le16(addr + 2), 0);
  EXPECT_EQ(sc.next_blk, 2);
  EXPECT_EQ(sc.next_off, 20);
  // u16 464, flag byte 0, 0, u16 next block, u16 offset 0.
  const uint8_t bnb[8] = {0xD0, 0x01, 0, 0, 2, 0, 0, 0};
  EXPECT_EQ(bytes(blk1 + 2000, 8), bytes(bnb, 8));
  EXPECT_EQ(bytes(blk1 + 2008, 16), std::string(16, '\xEE'));
  // The new block is zero-filled.
  EXPECT_EQ(bytes(blk2 + 4, 2020), std::string(2020, '\0'));
}

TEST_F(ScInst, FirstWordOfEachInstructionIsCleared) {
  uint8_t* a = inst_alloc(8, nullptr, &sc);
  put_le32(a, 0xFFFFFFFF);
  put_le32(a + 4, 0xFFFFFFFF);
  // Patched afterwards through its address, as a forward branch is.
  uint8_t* b = inst_alloc(4, nullptr, &sc);
  EXPECT_EQ(get_le32(b), 0u);
  EXPECT_EQ(get_le32(a + 4), 0xFFFFFFFFu);
  ASSERT_EQ(sc_flush_block(&sc), 1);
  EXPECT_EQ(get_le32(MADDR(sc.inst_arb, 1) + 4), 0xFFFFFFFFu);
  // Allocation after a flush goes on in the same block.
  uint8_t* c = inst_alloc(4, nullptr, &sc);
  EXPECT_EQ(c, b + 4);
}

TEST_F(ScInst, AnInstalledAllocatorServesInstAlloc) {
  static uint8_t buf[64];
  sc.alloc = [](uint32_t, uint8_t* addr, ScBlk*) -> uint8_t* {
    if (addr) put_le32(addr, 7);
    return buf;
  };
  uint8_t addr[4];
  EXPECT_EQ(inst_alloc(12, addr, &sc), buf);
  EXPECT_EQ(get_le32(addr), 7u);
}

}  // namespace
