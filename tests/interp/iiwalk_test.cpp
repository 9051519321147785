// The walk of instruction blocks before a module runs: sound blocks pass,
// and each kind of damage names itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/coding.h"
#include "interp/internal/iiwalk.h"
#include "formats/formats.h"

namespace {

struct Block {
  std::vector<uint8_t> b = std::vector<uint8_t>(kInstBlockSize, 0);
  uint8_t* op(uint32_t off, uint16_t opcode) {
    put_le16(&b[off], opcode);
    return &b[off];
  }
  std::string walk() const {
    const char* why = inst_walk_block(b.data());
    return why != nullptr ? why : "";
  }
};

// Every instruction has a stored length of whole words that fits a block.
TEST(IiWalk, EveryInstructionHasItsLength) {
  for (const InstInfo& n : kInstInfo) {
    SCOPED_TRACE(n.name);
    Block blk;
    uint8_t* at = blk.op(0, n.op);
    // The length words of the variable instructions name their fixed part.
    if (n.op == INST_SET_DATE) put_le16(at + SET_DATE_OFF_LEN, SET_DATE_OFF_MSK);
    uint32_t len = inst_stored_len(at, kInstBlockUsable);
    if (len == 0) {
      // A date instruction whose length word is 0 has no length.
      put_le16(at + DATE_OFF_LEN, 100);
      len = inst_stored_len(at, kInstBlockUsable);
    }
    EXPECT_GT(len, 0u);
    EXPECT_EQ(len % 4, 0u);
    EXPECT_EQ(inst_stored_len(at, len), len);
    EXPECT_EQ(inst_stored_len(at, len - 1), 0u);
  }
}

TEST(IiWalk, SoundBlocksPass) {
  Block code;
  code.op(0, INST_NOP);
  inst_addr_put(code.op(4, INST_GOTO) + GOTO_OFF_TARGET, InstAddr{1, 0});
  put_le32(code.op(12, INST_READ) + READ_OFF_MAP_LEN, 40);  // a map after the fixed part
  code.op(uint32_t(12 + kInstReadLen + 40), INST_END);
  EXPECT_EQ(code.walk(), "");

  Block full;  // NOPs to the usable end, the continuation after them
  for (uint32_t off = 0; off < kInstBlockUsable; off += kInstBareLen) full.op(off, INST_NOP);
  bnb_put(&full.b[kInstBlockUsable], 1);
  EXPECT_EQ(full.walk(), "");

  EXPECT_EQ(Block{}.walk(), "");  // a block of zeros holds no code
}

TEST(IiWalk, DamagedBlocksAreNamed) {
  struct Case {
    const char* what;
    uint32_t off;
    uint16_t opcode;
    int field;         // -1 none
    uint32_t value;
    const char* why;
  } cases[] = {
      {"opcode 65535", 0, 65535, -1, 0, "outside the handler table"},
      {"opcode past the table", 0, uint16_t(kIiOpcodes), -1, 0, "outside the handler table"},
      {"an even opcode of no instruction", 0, 102, -1, 0, "outside the handler table"},
      {"a relocated opcode", 0, INST_GOTO + 1, -1, 0, "outside the handler table"},
      {"an instruction past the usable part", 2012, INST_GOTO, -1, 0, "does not fit its block"},
      {"a map past the block", 0, INST_READ, READ_OFF_MAP_LEN, 0xFFFFFFF0u, "does not fit its block"},
      {"a date instruction of length 0", 0, INST_DATE_TO_ALP, DATE_OFF_LEN, 0, "does not fit its block"},
      {"a date mask past its instruction", 0, INST_DATE_TO_ALP, int(CNV_DATE_OFF_DESC) + int(DDESC_OFF_MSK_LEN), 500,
       "does not fit its block"},
      {"a browse of 2^31 segments", 0, INST_BROWSE, BROWSE_OFF_COUNT, 0x80000000u, "does not fit its block"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Block blk;
    for (uint32_t off = 0; off < c.off; off += kInstBareLen) blk.op(off, INST_NOP);
    uint8_t* at = blk.op(c.off, c.opcode);
    if (c.opcode == INST_DATE_TO_ALP && c.field != DATE_OFF_LEN) put_le16(at + DATE_OFF_LEN, CNV_DATE_OFF_MSK + 3);
    if (c.field >= 0) put_le32(at + c.field, c.value);
    if (c.field == DATE_OFF_LEN || c.field == int(CNV_DATE_OFF_DESC) + int(DDESC_OFF_MSK_LEN)) put_le16(at + c.field, uint16_t(c.value));
    EXPECT_NE(blk.walk().find(c.why), std::string::npos) << blk.walk();
  }
}

}  // namespace
