// The converter's translation maps: the fixed maps' portable lengths, the
// statement map's operand groups, and the map of a data file from its
// stored elements.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dictionary/mumap.h"
#include "foundation/coding.h"
#include "foundation/delem.h"
#include "formats/scverb.h"
#include "support/structfile.h"

namespace {

using namespace structfmt;

TEST(MuMaps, FixedMapsHaveTheirPortableLengths) {
  struct Case {
    int which;
    uint16_t plen, native;
  } cases[] = {
      {MU_MAP_STRUCT_HDR, 23, 8}, {MU_MAP_INIT_HDR, 25, 13}, {MU_MAP_ATRIBUTE, 453, 406},
      {MU_MAP_FILE, 625, 304},    {MU_MAP_ELEMENT, 724, 592},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.which);
    const MuMap m = mu_fixed_map(c.which);
    EXPECT_EQ(m.plen, c.plen);
    // The entries lie end to end, each column one past the last field's blank.
    uint16_t noff = 0, col = 0;
    for (const TmeEntry& e : m.entries) {
      EXPECT_EQ(e.noff, noff);
      EXPECT_EQ(e.col, col);
      noff = uint16_t(noff + e.nwidth);
      col = uint16_t(col + e.pwidth + 1);
    }
    EXPECT_EQ(noff, c.native);
  }
  // The compile stamp of a FILE record: a binary date of parts 8 to 1.
  const MuMap file = mu_fixed_map(MU_MAP_FILE);
  bool stamp = false;
  for (const TmeEntry& e : file.entries)
    if (e.noff == 124) stamp = e.kind == MU_K_DATE_AJ + 3 && e.pwidth == 16 && e.p1 == 8 && e.p2 == 1;
  EXPECT_TRUE(stamp);
}

TEST(MuMaps, StatementOperandsStartAtColumn163WhateverTheOpcode) {
  const MuMap m = mu_fixed_map(MU_MAP_STMT);
  ASSERT_GT(m.common, 0u);
  const TmeEntry& verb = m.entries[m.common - 2];
  EXPECT_EQ(verb.kind, MU_K_VERB);
  EXPECT_EQ(verb.col, 152);
  EXPECT_EQ(m.entries[m.common - 1].col, 161);
  // SET, then END: both groups start at native 88 and column 163.
  for (uint16_t op : {uint16_t(69), uint16_t(29)}) {
    SCOPED_TRACE(ilf_tbl[op]);
    const TmeEntry& first = m.entries[m.group[m.group_of(op)]];
    EXPECT_EQ(first.noff, kStmtOperandOff);
    EXPECT_EQ(first.col, kStmtOperandCol);
  }
  EXPECT_EQ(m.entries[m.group[69]].kind, MU_K_OCCURS);
  EXPECT_EQ(m.group_end[29] - m.group[29], 1u);
  EXPECT_EQ(m.entries[m.group[29]].pwidth, 64);
  // Every group stays inside the 64-byte operand area; a blank verb and
  // any opcode past the table take the 64 characters of text.
  for (size_t k = 0; k < size_t(kMuOpGroups); ++k) {
    uint32_t native = 0;
    for (uint32_t i = m.group[k]; i < m.group_end[k]; ++i) native += m.entries[i].nwidth;
    EXPECT_LE(native, kStmtOperandLen) << k;
    EXPECT_GT(m.group_end[k], m.group[k]) << k;
  }
  EXPECT_EQ(m.group_of(65535), size_t(kMuOpGroups - 1));
  EXPECT_EQ(m.group_of(124), size_t(kMuOpGroups - 1));
  // The longest operand part makes the statement's portable length.
  uint16_t longest = 0;
  for (const TmeEntry& e : m.entries) longest = std::max<uint16_t>(longest, uint16_t(e.col + e.pwidth));
  EXPECT_EQ(m.plen, longest);
  // Text narrower than its bytes is kind 15.
  const TmeEntry& last_of_set = m.entries[m.group_end[2] - 1];
  EXPECT_EQ(last_of_set.kind, MU_K_TEXT2);
  EXPECT_EQ(last_of_set.nwidth, 28);
  EXPECT_EQ(last_of_set.pwidth, 22);
}

// Elements of a data file: a group header over two members, a BINARY of
// three occurrences, a packed amount, a logic byte.
StructFile data_file(uint16_t binary_occurs = 3) {
  auto recs = structure_records("D", 3, 32, {{2, 8, 1}},
                                {{"G", 0, 8, 1, 1, 0, '0', 2, "B"},
                                 {"A", 0, 4, 2, 1, 255},
                                 {"B", 4, 4, 3, 1, 255},
                                 {"N", 8, 2, 4, 5, 255, '0', 1, "", binary_occurs},
                                 {"AMT", 14, 3, 5, 8, 255},
                                 {"OK", 17, 1, 6, 11, 255}});
  uint8_t* n = reinterpret_cast<uint8_t*>(recs[6].data());
  n[delem_off::sign] = '1';
  n[delem_off::hi] = 5;
  uint8_t* amt = reinterpret_cast<uint8_t*>(recs[7].data());
  amt[delem_off::hi] = 3;
  amt[delem_off::lo] = 2;
  StructFile sf;
  size_t at = 0;
  EXPECT_TRUE(parse_struct_records(
      [&](uint8_t* rec) {
        if (at == recs.size()) return false;
        std::memcpy(rec, recs[at++].data(), kRecLen);
        return true;
      },
      &sf));
  return sf;
}

TEST(MuMaps, ADataFileMapsEveryPlainFieldOncePerOccurrence) {
  MuMap m;
  std::string why;
  ASSERT_TRUE(fill_tme_fi(data_file(), 32, &m, &why)) << why;
  struct Want {
    uint16_t noff, col, nwidth, pwidth;
    uint8_t kind;
  };
  const std::vector<Want> want = {
      {0, 0, 4, 4, MU_K_TEXT},         {4, 5, 4, 4, MU_K_TEXT},      {8, 10, 2, 6, MU_K_SIGNED},
      {10, 17, 2, 6, MU_K_SIGNED},     {12, 24, 2, 6, MU_K_SIGNED},  {14, 31, 3, 6, MU_K_PACKED},
      {17, 38, 1, 1, MU_K_LOGIC},
  };
  ASSERT_EQ(m.entries.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(m.entries[i].noff, want[i].noff);
    EXPECT_EQ(m.entries[i].col, want[i].col);
    EXPECT_EQ(m.entries[i].nwidth, want[i].nwidth);
    EXPECT_EQ(m.entries[i].pwidth, want[i].pwidth);
    EXPECT_EQ(m.entries[i].kind, want[i].kind);
  }
  EXPECT_EQ(m.plen, 39);
}

TEST(MuMaps, AFieldPastTheRecordIsRefused) {
  MuMap m;
  std::string why;
  // Ten occurrences of the BINARY reach byte 28 of a 20-byte record.
  EXPECT_FALSE(fill_tme_fi(data_file(10), 20, &m, &why));
  EXPECT_NE(why.find("beyond end of record"), std::string::npos) << why;
}

}  // namespace
