// The show's screen differences and display block, on images of the test's
// own, as the bytes they write.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/coding.h"
#include "foundation/foundation_testseam.h"
#include "foundation/foundation.h"
#include "screen/internal/tmnet_diff.h"
#include "screen/internal/tmnet_msg.h"
#include "screen/internal/tmnet_rle.h"
#include "tmnet_show_fixture.h"

namespace {

using Bytes = ShowBytes;
using DiffImages = OwnImages;

// Each client version gets its own TmnetOut, since the pieces of one call would otherwise be
// counted with the next.
TEST(TmnetDiff, NoChangeSendsNothing) {
  DiffImages m(24, 80);
  for (int version : {2, 3, 4}) {
    TmnetOut out(false);
    EXPECT_EQ(tmnet_put_differences(out, m.img, version, 0), 1);
    EXPECT_TRUE(out.pieces().empty());
  }
  // A client with the UTF-8 feature gets a text update even when nothing changed: a header whose
  // 2-byte big-endian length is 1, then a single blank as the data.
  TmnetOut utf8(true);
  tmnet_put_differences(utf8, m.img, 4, TMNET_FEATURE2_UTF8);
  ASSERT_EQ(utf8.pieces().size(), 2u);
  EXPECT_EQ(utf8.pieces()[0].type, TMNET_MSG_HEADER | TMNET_MSG_UPDATE_SCREEN);
  EXPECT_EQ(utf8.pieces()[0].bytes, (Bytes{0, 1}));
  EXPECT_EQ(utf8.pieces()[1].bytes, (Bytes{' '}));
}

TEST(TmnetDiff, TextChangesExpandToTheNewCharacters) {
  DiffImages m(24, 80);
  // Index 85 is 80 + 5, so the text starts in row 2, column 6.
  std::memcpy(m.img.scr.text + 85, "SMITH", 5);
  TmnetOut out(false);
  ASSERT_EQ(tmnet_put_differences(out, m.img, 4, 0), 1);
  ASSERT_EQ(out.pieces().size(), 2u);
  const Bytes& z = out.pieces()[1].bytes;
  EXPECT_EQ(get_be16(out.pieces()[0].bytes.data()), z.size());
  // The 0xEE fill makes a cell the expansion failed to write stand out. A changed cell carries its
  // new character and an unchanged one carries 0, so only cells 85 to 89 are non-zero.
  std::vector<uint8_t> plane(1920, 0xEE);
  ASSERT_EQ(tmnet_expand_record(z.data(), plane.data(), z.size(), plane.size()), 1920);
  for (size_t i = 0; i < 1920; ++i) EXPECT_EQ(plane[i], i >= 85 && i < 90 ? uint8_t("SMITH"[i - 85]) : 0) << i;
  // The call also brings the old text plane up to the new one, so the next show is compared with
  // what was just sent.
  EXPECT_EQ(std::memcmp(m.img.scr_old.text, m.img.scr.text, 1920), 0);
}

TEST(TmnetDiff, AttributesByVersion) {
  DiffImages m(24, 80);
  // The value has bits above the low 16 on purpose: the version 2 client gets 16-bit words, so
  // cell 100 arrives as 0x0070. Unlike text, an unchanged attribute cell is marked by all ones,
  // because 0 is a valid attribute.
  m.img.scr.attr[100] = 0x00100070;
  m.img.scr.attx[7] = 0x62;
  TmnetOut v2(false);
  tmnet_put_differences(v2, m.img, 2, 0);
  ASSERT_EQ(v2.pieces().size(), 2u);  // 16-bit attributes, no extended ones
  EXPECT_EQ(v2.pieces()[0].type, TMNET_MSG_HEADER | TMNET_MSG_UPDATE_ATTRIBUTE);
  const Bytes& a = v2.pieces()[1].bytes;
  EXPECT_EQ(get_be16(v2.pieces()[0].bytes.data()), a.size());
  std::vector<uint16_t> words(1920);
  ASSERT_EQ(tmnet_expand_u16_record(a.data(), words.data(), a.size(), words.size()), 1920);
  EXPECT_EQ(words[100], 0x0070);
  EXPECT_EQ(words[99], 0xFFFF);

  // On the same images a version 3 client gets four pieces: the extended attributes follow as a
  // second pair of header and data, in 32-bit words with 0xFFFFFFFF for an unchanged cell.
  TmnetOut v3(false);
  tmnet_put_differences(v3, m.img, 3, 0);
  ASSERT_EQ(v3.pieces().size(), 4u);
  EXPECT_EQ(v3.pieces()[2].type, TMNET_MSG_HEADER | TMNET_MSG_UPDATE_X_ATTRIBUTE);
  std::vector<uint32_t> x(1920);
  const Bytes& xb = v3.pieces()[3].bytes;
  ASSERT_EQ(tmnet_expand_u32_record(xb.data(), x.data(), xb.size(), x.size()), 1920);
  EXPECT_EQ(x[7], 0x62u);
  EXPECT_EQ(x[8], 0xFFFFFFFFu);

  TmnetOut own(false);
  tmnet_put_differences(own, m.img, 4, TMNET_FEATURE2_OWN_ATTRS);
  EXPECT_TRUE(own.pieces().empty());
}

// Differences whose compressed form exceeds the 2-byte length: a fault
// naming the plane, never a wrapped length.
TEST(TmnetDiff, CompressedLengthAboveItsFieldIsAFault) {
  DiffImages m(1000, 1000);
  // Changing every second cell makes the differences alternate between 'x' and 0, which leaves no
  // runs to shorten. A million such cells cannot fit in a length that ends at 65535.
  for (uint32_t i = 0; i < m.img.cells; i += 2) m.img.scr.text[i] = 'x';
  os_reset_for_tests();
  TmnetOut out(false);
  EXPECT_EQ(tmnet_put_differences(out, m.img, 4, 0), 0);
  EXPECT_NE(os_first_sys_err().find("compressed text differences"), std::string::npos);
  // The refused update must leave no header behind, since the client would wait for data that
  // never follows.
  EXPECT_TRUE(out.pieces().empty());
  os_reset_for_tests();
}

TEST(TmnetDiff, DisplayBlock) {
  wm::ShowRequest req;
  req.terminal = 0x55667788;
  req.mode = 0x20;
  req.keymap = 0x11223344;
  req.cur_row = 5, req.cur_col = 7, req.timeout = 30, req.key = 273, req.result_type = 2;
  // The request's own box_count of 10000 differs from the 4 passed to the call, which shows that
  // the block carries the count argument.
  req.box_count = 10000, req.wdgt_count = 3, req.cur2_row = 1;
  for (bool utf8 : {false, true}) {
    TmnetOut out(utf8);
    tmnet_put_display_block(out, req, 4, utf8);
    ASSERT_EQ(out.pieces().size(), 1u);
    const Bytes& b = out.pieces()[0].bytes;
    ASSERT_EQ(b.size(), utf8 ? 56u : 44u);
    EXPECT_EQ(out.pieces()[0].type, TMNET_MSG_HEADER | TMNET_MSG_SHOW);
    // The terminal word goes out as 0, whatever the request holds. The keymap and the widget count
    // are little-endian, while the cursor, timeout, key, result type and box count are big-endian.
    EXPECT_EQ(get_le32(b.data()), 0u);
    EXPECT_EQ(b[4], 0x20);
    EXPECT_EQ(get_le32(b.data() + 8), 0x11223344u);
    EXPECT_EQ(get_be32(b.data() + 12), 5u);
    EXPECT_EQ(get_be32(b.data() + 16), 7u);
    EXPECT_EQ(get_be32(b.data() + 20), 30u);
    EXPECT_EQ(get_be32(b.data() + 28), 273u);
    EXPECT_EQ(get_be32(b.data() + 32), 2u);
    EXPECT_EQ(get_be32(b.data() + 36), 4u);
    EXPECT_EQ(get_le32(b.data() + 40), 3u);
  }
}

TEST(TmnetDiff, SaveAndCompareLeaveTheStatusArea) {
  DiffImages m(30, 80);  // images larger than the 24-row screen
  m.img.scr.text[0] = 'A';
  save_screen(m.img, 24);
  EXPECT_EQ(m.img.scr_sav.text[0], 'A');
  EXPECT_FALSE(tmnet_compare_changed(m.img, 24));
  m.img.scr.text[21 * 80] = 'C';  // row 22: the status area
  EXPECT_FALSE(tmnet_compare_changed(m.img, 24));
  // Index 20 * 80 is the start of row 21, which still counts as screen content, while the change
  // in row 22 above did not.
  m.img.scr.text[20 * 80] = 'B';
  EXPECT_TRUE(tmnet_compare_changed(m.img, 24));
  m.img.scr.attr[5] = 9;
  sync_save_buffer(m.img);
  EXPECT_EQ(m.img.scr_old.attr[5], 9u);
  EXPECT_EQ(m.img.scr_old.text[20 * 80], 'B');
}

}  // namespace
