// Dictionary numbers: the BITMAP records an allocation leaves, the group
// of the class bytes, and the numbers proc_ano keeps, frees and replaces.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dd_fixture.h"
#include "dictionary/internal/ddano.h"
#include "dictionary/internal/drecord.h"

namespace {

class DdNumbers : public DdCompile {
 protected:
  void SetUp() override {
    DdCompile::SetUp();
    ctx_ = context();
    std::memcpy(ctx_.file, "CUST    ", 8);
    ctx_.bitmap = design(INIT_DBITMAP_FDB);
    ctx_.fi = design(INIT_DFI_FDB);
    ctx_.elem = design(INIT_DELEM_FDB);
    ASSERT_NE(ctx_.bitmap, nullptr);
    ASSERT_NE(ctx_.fi, nullptr);
    ASSERT_NE(ctx_.elem, nullptr);
  }
  // BITMAP record `recno` of `group`, empty when missing.
  std::vector<uint8_t> bitmap(uint32_t group, uint32_t recno) {
    std::vector<uint8_t> r(kDbitmapSize, 0);
    put_le32(r.data(), group);
    put_le32(r.data() + 4, recno);
    if (!dd_read(ctx_.bitmap, 0, r.data(), kDbitmapSize, false)) return {};
    return r;
  }
  // A FILE record (numbers at 100 and 104) written raw: the layout compile
  // of another file is not the subject here.
  void file_record(const char* name, uint32_t number, uint32_t number2) {
    uint8_t fi[kDfileSize];
    std::memset(fi, ' ', sizeof fi);
    std::memcpy(fi, pad(name, 8).data(), 8);
    put_le32(fi + dfile_off::number, number);
    put_le32(fi + dfile_off::number2, number2);
    ASSERT_TRUE(dd_write(ctx_.fi, fi, kDfileSize));
  }
  // An ELEMENT record of a file or a work field with a number, raw for
  // the same reason.
  void element_record(const char* name, const char* file, uint32_t number) {
    uint8_t el[kDelemSize];
    std::memset(el, ' ', sizeof el);
    put_le32(el, number);
    std::memcpy(el + delem_off::name, pad(name, 22).data(), 22);
    std::memcpy(el + delem_off::file, pad(file, 8).data(), 8);
    put_le32(el + 64, number);
    put_le32(el + 68, number);
    put_le32(el + 72, number);
    ASSERT_TRUE(dd_write(ctx_.elem, el, kDelemSize));
  }
  DdCtx ctx_;
};

TEST_F(DdNumbers, ClassBytesAreDigitsOrTheirValues) {
  struct Case {
    uint8_t row, col;
    uint32_t group;
  };
  const Case cases[] = {{' ', ' ', 0}, {'0', '3', 0}, {'1', '0', 1}, {'1', '3', 4}, {'2', '1', 6},
                        {2, 1, 6},     {'3', '3', 12}, {3, 0, 9},    {'4', '1', 0}, {'1', '9', 1},
                        {'3', 0xFF, 9}, {7, 2, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(dd_number_group(c.row, c.col), c.group) << int(c.row) << "," << int(c.col);
  EXPECT_EQ(share_code(' '), 0);
  EXPECT_EQ(share_code('3'), 3);
  EXPECT_EQ(share_code(3), 3);
  EXPECT_EQ(share_code('4'), 0);
}

TEST_F(DdNumbers, AFreshGroupGivesNumbersInTurnAcrossRecords) {
  for (uint32_t want = 1; want <= 401; ++want) {
    uint32_t n = 0;
    ASSERT_EQ(bit_find(&ctx_, &n, 5), 1);
    ASSERT_EQ(n, want);
  }
  // Record 1: every bit taken (number 400 is bit 7 of byte 49), the
  // highest number 401; record 2 holds 401 in bit 0 of byte 0.
  std::vector<uint8_t> one(kDbitmapSize, 0);
  put_le32(one.data(), 5);
  put_le32(one.data() + 4, 1);
  put_le32(one.data() + 8, 401);
  std::memset(one.data() + 12, 0xFF, 50);
  EXPECT_EQ(bitmap(5, 1), one);
  std::vector<uint8_t> two(kDbitmapSize, 0);
  put_le32(two.data(), 5);
  put_le32(two.data() + 4, 2);
  two[12] = 0x01;
  EXPECT_EQ(bitmap(5, 2), two);
  EXPECT_TRUE(bitmap(6, 1).empty());
  // A number up to the highest is kept by the compiler's allocation and
  // never by the restructure's, which takes group 0.
  uint32_t kept = 17;
  ASSERT_EQ(bit_find(&ctx_, &kept, 5), 1);
  EXPECT_EQ(kept, 17u);
  uint32_t past = 402;
  ASSERT_EQ(bit_find(&ctx_, &past, 5), 1);
  EXPECT_EQ(past, 402u);
  EXPECT_EQ(bitmap(5, 2)[12], 0x03);
  uint32_t temp = 3;
  ASSERT_EQ(bit_search(ctx_.bitmap, &temp), 1);
  EXPECT_EQ(temp, 1u);
  EXPECT_EQ(get_le32(bitmap(0, 1).data() + 8), 1u);
}

TEST_F(DdNumbers, AWorkFieldMovedToAnotherGroupFreesItsNumber) {
  for (int i = 0; i < 400; ++i) {
    uint32_t n = 0;
    ASSERT_EQ(bit_find(&ctx_, &n, 5), 1);
  }
  const auto name = pad("W-MOVED", 22);
  uint32_t word = 5000400;
  element_record("W-MOVED", "", word);
  // Class bytes row 2, column 1: group 6.
  ASSERT_EQ(proc_ano(&ctx_, &word, '2', '1', DD_ANO_WORK, reinterpret_cast<const uint8_t*>(name.data())), 1);
  EXPECT_EQ(word, 6000001u);
  auto rec = bitmap(5, 1);
  ASSERT_FALSE(rec.empty());
  EXPECT_EQ(rec[12 + 49], 0x7F);
  EXPECT_EQ(rec[12 + 48], 0xFF);
  EXPECT_EQ(get_le32(rec.data() + 8), 400u);  // the highest only grows
  // Staying in its group it keeps its number.
  ASSERT_EQ(proc_ano(&ctx_, &word, 2, 1, DD_ANO_WORK, reinterpret_cast<const uint8_t*>(name.data())), 1);
  EXPECT_EQ(word, 6000001u);
}

TEST_F(DdNumbers, AFileNumberIsKeptUnlessAnotherFileOrElementHasIt) {
  for (int i = 0; i < 3; ++i) {
    uint32_t n = 0;
    ASSERT_EQ(bit_find(&ctx_, &n, 1), 1);
  }
  file_record("CUST", 1000002, 2000005);
  file_record("OTHER", 1000003, 2000001);
  element_record("O-FIELD", "OTHER", 1000004);
  element_record("C-FIELD", "CUST", 1000002);
  uint32_t word = 1000002;
  ASSERT_EQ(proc_ano(&ctx_, &word, '1', '0', DD_ANO_FILE, nullptr), 1);
  EXPECT_EQ(word, 1000002u);
  // 3 is OTHER's file number, 4 the number of one of its elements.
  word = 1000003;
  ASSERT_EQ(proc_ano(&ctx_, &word, '1', '0', DD_ANO_FILE, nullptr), 1);
  EXPECT_EQ(word, 1000005u);
  // Another file's second number is a conflict too.
  word = 0;
  ASSERT_EQ(proc_ano(&ctx_, &word, '1', '1', DD_ANO_SECOND, nullptr), 1);
  EXPECT_EQ(word, 2000002u);
  // A work field's number is free only of elements of other names.
  const auto w = pad("C-FIELD", 22);
  word = 1000002;
  ASSERT_EQ(proc_ano(&ctx_, &word, '1', '0', DD_ANO_WORK, reinterpret_cast<const uint8_t*>(w.data())), 1);
  EXPECT_EQ(word, 1000002u) << "CUST's own FILE record and the field's own element";
}

TEST_F(DdNumbers, SecondNumbersStayInTheFirstTwoGroups) {
  struct Case {
    uint8_t row, col;
    int kind;
    uint32_t group;
  };
  const Case cases[] = {{'3', '3', DD_ANO_SECOND, 2}, {'3', '3', DD_ANO_SECOND_RAW, 2}, {'1', '0', DD_ANO_SECOND, 1},
                        {' ', ' ', DD_ANO_SECOND, 0}, {'3', '3', DD_ANO_FILE, 12}};
  for (const Case& c : cases) {
    uint32_t word = 0;
    ASSERT_EQ(proc_ano(&ctx_, &word, c.row, c.col, c.kind, nullptr), 1);
    EXPECT_EQ(word / kDdGroupSpan, c.group) << int(c.row) << "," << int(c.col) << " kind " << c.kind;
  }
}

TEST_F(DdNumbers, WithoutABitmapFileTheAllocationFails) {
  ctx_.bitmap = nullptr;
  uint32_t n = 0;
  EXPECT_EQ(bit_find(&ctx_, &n, 1), 0);
  EXPECT_EQ(n, 0u);
}

}  // namespace
