// Master widget defaults and merging: a fresh record's unset position, size
// and tab value, an overlay of defaults changing nothing, and the fields an
// overlay carries over.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "formats/formats.h"
#include "foundation/coding.h"
#include "formats/design.h"

namespace {

// The 0xAA fill comes before the initialiser so that a byte it fails to write keeps a value no
// default has, and shows up in the comparisons below.
std::vector<uint8_t> fresh() {
  std::vector<uint8_t> m(kMwdgtSize, 0xAA);
  pi_init_mwdgt(m.data());
  return m;
}

TEST(PiWdgt, FreshMasterHasPositionSizeAndTabUnset) {
  std::vector<uint8_t> m = fresh();
  for (int at : {mwdgt::row, mwdgt::col, mwdgt::rows, mwdgt::cols}) EXPECT_EQ(get_le32(m.data() + at), kWdgtUnset) << at;
  EXPECT_EQ(get_le16(m.data() + mwdgt::tab), 65535);
  EXPECT_EQ(get_le16(m.data() + mwdgt::option), 65535);
  EXPECT_EQ(m[mwdgt::border], 255);
  EXPECT_EQ(m[mwdgt::res_kind], 1);
  EXPECT_EQ(m[mwdgt::drag_invoc], 255);
  // Text counts as unset when it is blank over its full width, so the comparison covers all
  // kMwdgtText bytes rather than stopping at a terminator.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.data() + mwdgt::text), kMwdgtText), std::string(kMwdgtText, ' '));
  // The zero and blank bytes among the attribute block.
  EXPECT_EQ(m[483], 0);
  EXPECT_EQ(m[484], ' ');
  EXPECT_EQ(m[499], 0);
  EXPECT_EQ(m[540], 0);
  EXPECT_EQ(m[583], 0);
  EXPECT_EQ(m[609], 0);
  EXPECT_EQ(m[619], 255);
  EXPECT_EQ(m[696], 0);
  EXPECT_EQ(m[735], ' ');
  EXPECT_EQ(m[0], 0);
}

TEST(PiWdgt, OverlayOfDefaultsLeavesTheTargetUnchanged) {
  std::vector<uint8_t> t = fresh();
  // Text, a single character and a 16-bit number are set in the target, so a merge that copied the
  // overlay's blanks or its 65535 tab would destroy one of them.
  std::memcpy(t.data() + mwdgt::text, "Save", 4);
  t[mwdgt::shortcut] = 'S';
  put_le16(t.data() + mwdgt::tab, 3);
  // The merge writes into the target in place, so the expected state has to be copied before the
  // call.
  std::vector<uint8_t> before = t;
  std::vector<uint8_t> o = fresh();
  pi_merge_mwdgt(t.data(), o.data());
  EXPECT_EQ(t, before);
}

TEST(PiWdgt, OverlayCarriesItsChangedFieldsOnly) {
  std::vector<uint8_t> t = fresh();
  // The overlay's text stays blank, and a blank must not erase what the target already holds.
  std::memcpy(t.data() + mwdgt::text, "Target", 6);
  std::memcpy(t.data() + mwdgt::name, "KEEP", 4);
  std::vector<uint8_t> o = fresh();
  std::memcpy(o.data() + mwdgt::label, "Label", 5);
  o[mwdgt::wtype] = 'Z';
  put_le16(o.data() + mwdgt::tab, 7);
  std::memcpy(o.data() + mwdgt::name, "LOST", 4);  // the name is not an overlay field
  pi_merge_mwdgt(t.data(), o.data());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.data() + mwdgt::text), 6), "Target");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.data() + mwdgt::label), 5), "Label");
  EXPECT_EQ(t[mwdgt::wtype], 'Z');
  EXPECT_EQ(get_le16(t.data() + mwdgt::tab), 7);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.data() + mwdgt::name), 4), "KEEP");
}

// The word pairs at 712 and 720: taken with their tags when the target's
// is unset or smaller, kept when larger.
TEST(PiWdgt, WordPairsTakeTheLargerWithTheirTags) {
  struct Case {
    uint32_t t1, t2, o1, o2;
    bool taken;
  };
  // The first word decides and the second only breaks a tie: {3, 9} gives way to {5, 1} because 5
  // > 3, although 9 > 1, while {7, 0} stays against {5, 9}. With equal first words, {5, 1} gives
  // way to {5, 2} but {5, 2} stays against {5, 1}.
  const Case cases[] = {{0, 0, 5, 1, true}, {3, 9, 5, 1, true}, {5, 1, 5, 2, true}, {5, 2, 5, 1, false},
                        {7, 0, 5, 9, false}, {4, 4, 0, 0, false}};
  for (const Case& c : cases) {
    std::vector<uint8_t> t = fresh();
    std::vector<uint8_t> o = fresh();
    put_le32(t.data() + 712, c.t1);
    put_le32(t.data() + 716, c.t2);
    put_le32(o.data() + 712, c.o1);
    put_le32(o.data() + 716, c.o2);
    // A fresh target is blank at 728, so finding "TAG" there after the merge shows that the tag
    // travelled with the pair.
    std::memcpy(o.data() + 728, "TAG", 3);
    pi_merge_mwdgt(t.data(), o.data());
    EXPECT_EQ(get_le32(t.data() + 712), c.taken ? c.o1 : c.t1) << c.t1 << "," << c.t2;
    EXPECT_EQ(get_le32(t.data() + 716), c.taken ? c.o2 : c.t2);
    EXPECT_EQ(std::memcmp(t.data() + 728, "TAG", 3) == 0, c.taken);
  }
}

// Every byte of a fresh master, written out as the table of defaults reads.
TEST(PiWdgt, FreshMasterIsGoldenOverAllItsBytes) {
  // Both ends are inclusive; a run with from equal to to describes a single byte.
  struct Run {
    int from, to;
    uint8_t b;
  };
  const uint8_t sp = ' ', ff = 255;
  const Run runs[] = {
      {0, 47, 0},      {48, 55, 0},     {56, 63, 0},     {64, 71, 0},     {72, 101, sp},   {102, 102, 1},
      {103, 135, sp},  {136, 136, ff},  {137, 392, sp},  {393, 394, sp},  {395, 454, sp},  {455, 482, 0},
      {483, 483, 0},   {484, 485, sp},  {486, 487, ff},  {488, 489, ff},  {490, 495, ff},  {496, 498, sp},
      {499, 502, 0},   {503, 514, sp},  {515, 515, 0},   {516, 525, sp},  {526, 526, 0},   {527, 527, sp},
      {528, 531, 0},   {532, 535, sp},  {536, 540, 0},   {541, 543, sp},  {544, 544, 0},   {545, 549, sp},
      {550, 579, sp},  {580, 582, sp},  {583, 583, 0},   {584, 585, ff},  {586, 595, ff},  {596, 596, sp},
      {597, 598, 0},   {599, 608, sp},  {609, 609, 0},   {610, 610, ff},  {611, 611, 0},   {612, 615, 0},
      {616, 618, sp},  {619, 619, ff},  {620, 628, 0},   {629, 632, sp},  {633, 662, sp},  {663, 684, sp},
      {685, 687, sp},  {688, 695, sp},  {696, 727, 0},   {728, 733, sp},  {734, 735, sp},  {736, 738, sp},
      {739, 768, sp},  {769, 769, ff},  {770, 771, ff},
  };
  // This starts from the same 0xAA as fresh(), so a byte outside the runs would be expected to
  // stay unwritten. The four unset words go in after the runs, which first lay zeros over them.
  std::vector<uint8_t> want(kMwdgtSize, 0xAA);
  for (const Run& r : runs)
    for (int i = r.from; i <= r.to; ++i) want[size_t(i)] = r.b;
  // Position and size unset: row and column of the key and the size words.
  for (int at : {48, 52, 64, 68}) put_le32(want.data() + at, 32767);
  std::vector<uint8_t> m = fresh();
  // Comparing byte by byte reports the offset of each difference, which one comparison of the
  // whole vectors would not.
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(m[i], want[i]) << "byte " << i;
}

TEST(PiWdgt, FillOfTheWindowManagerRecordIsGolden) {
  std::vector<uint8_t> m = fresh();
  put_le32(m.data() + mwdgt::kind, 6);
  put_le32(m.data() + mwdgt::row, 3);
  put_le32(m.data() + mwdgt::col, 40);
  put_le32(m.data() + mwdgt::rows, 1);
  put_le32(m.data() + mwdgt::cols, 12);
  std::memcpy(m.data() + mwdgt::text, "Save", 4);
  // The block copied from 136 is 484 bytes long and so ends at 619; a copy one byte short would
  // lose this 7.
  m[619] = 7;  // last byte of the attribute block
  std::memcpy(m.data() + mwdgt::drag_ap, "ABC", 3);
  put_le16(m.data() + mwdgt::option, 300);
  std::vector<uint8_t> w(kWdgtSize, 0x5A);
  pi_fill_wdgt_from_mwdgt(w.data(), m.data());

  // The same 0x5A fill on both sides makes the final comparison also check that the fill leaves
  // alone the bytes not set here, such as 2 and 3 or 20 to 107.
  std::vector<uint8_t> want(kWdgtSize, 0x5A);
  put_le16(want.data(), 0);
  // Row, column, rows and columns become consecutive words at 4, 8, 12 and 16, holding 3, 40, 1
  // and 12.
  for (int i = 0; i < 4; ++i) put_le32(want.data() + 4 + 4 * i, std::array<uint32_t, 4>{3, 40, 1, 12}[size_t(i)]);
  put_le32(want.data() + 108, 6);
  // An offset in this block moves down by 20: the text goes from 137 to 117, the label from 395 to
  // 375.
  std::memcpy(want.data() + 116, m.data() + 136, 484);
  // This block follows directly, as 116 + 484 = 600, but its source starts at 736, so the master's
  // bytes 620 to 735 are not carried over. The option moves from 770 to 634.
  std::memcpy(want.data() + 600, m.data() + 736, 36);
  EXPECT_EQ(w, want);
  // The text lands at 117, the label at 375, the option at 634.
  EXPECT_EQ(std::memcmp(w.data() + 117, "Save", 4), 0);
  EXPECT_EQ(w[599], 7);
  EXPECT_EQ(get_le16(w.data() + 634), 300);
}

}  // namespace
