// What a client enters during a show lands in the item under the cells: a
// byte client's typed text in the item's display text, marked for
// conversion; a long value in the item's internal value, its own next
// conversion skipped once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "screen/internal/tmnet_rle.h"
#include "screen/internal/wm1.h"
#include "screen/internal/wm3_pos.h"
#include "tmnet_fixture.h"
#include "tmnet_show_fixture.h"
#include "wm1fixture.h"

namespace {

using namespace wm;

class TmnetShowTyped : public WmModelFixture {
 protected:
  void SetUp() override {
    WmModelFixture::SetUp();
    tmnet_reset_all();
    handle = show_session_start(sp.fd[0], sp.fd[1], 24, 80);
    ASSERT_NE(handle, 0u);
    ready_ = os_ready;
  }
  void TearDown() override {
    os_ready = ready_;
    show_session_end(handle);
    tmnet_reset_all();
    WmModelFixture::TearDown();
  }
  // A window at screen (3, 5) of 5 x 20 cells holding dots, on a surface
  // of its own.
  Twnd* window() {
    srf_ = wm_create_srf(0, 0, 2);
    WndDef d;
    INIT_WND(&d, 3, 5, 5, 20, 0);
    Twnd* w = WM_ATTACH(&d, srf_, 2);
    if (w == nullptr || wm_write_reg_ex(w, std::string(100, '.').c_str(), nullptr, nullptr, nullptr) != 1)
      return nullptr;
    return w;
  }
  // The surface drawn: the server's images and the rectangles the edit
  // locations are found through.
  void draw() {
    ShowInfo si;
    si.phys = srf_;
    reset_srf(si);
  }
  SockPair sp;
  uint32_t handle = 0;
  int ready_ = 1;
  Tsrf* srf_ = nullptr;
};

TEST_F(TmnetShowTyped, TypedTextGoesIntoTheItemUnderTheCells) {
  tmnet_handshake_reset(0, 0);
  tmnet_handshake().remote_version = 4;
  Twnd* w = window();
  ASSERT_NE(w, nullptr);
  const std::vector<uint8_t> item = item_rec(2, 3, 6);
  ASSERT_EQ(wm_insert_itm(w, item.data(), 0x0040, 0xFFFFFFFFu, 0), 1);
  const uint32_t h = wm_find_itm(w, w->cur_reg->handle, 2, 3);
  ASSERT_NE(h, 0u);
  draw();

  // "SMITH" typed from the item's first cell, screen (4, 7).
  const uint32_t cells = 24 * 80;
  std::vector<uint8_t> plane(tmnet_rle_worst(cells), 0);
  const std::string typed = "SMITH";
  for (size_t i = 0; i < typed.size(); ++i) plane[3 * 80 + 6 + i] = uint8_t(typed[i]);
  const size_t z = tmnet_compress_record(plane.data(), cells);
  ShowBytes answer = show_header(TMNET_MSG_SHOW, 2) + show_be16(uint16_t(z)) +
                     ShowBytes(plane.begin(), plane.begin() + long(z));
  ShowBytes block(44, 0);
  put_be32(block.data() + show_off::key, 274);
  answer = answer + block + ShowBytes{1};
  ASSERT_EQ(write(sp.fd[1], answer.data(), answer.size()), ssize_t(answer.size()));

  ShowRequest req;
  EXPECT_EQ(fe_show(&req, 0, nullptr, nullptr, 0), 1);
  EXPECT_EQ(req.key, 274);
  EXPECT_EQ(w->cur_reg->text.substr(20 + 2, 6), "SMITH.");
  EXPECT_EQ(wm_read_itm(h)[item_off::cnv_flag], 1);
  wm_detach(w, true);
}

TEST_F(TmnetShowTyped, ALongValueGoesIntoTheInternalValue) {
  tmnet_handshake_reset(TMNET_FEATURE_LONG_DATA, 0);
  tmnet_handshake().remote_version = 4;
  Twnd* w = window();
  ASSERT_NE(w, nullptr);
  // An alpha item of 16 characters shown in 6 columns at region (2, 3).
  cv_elem e{};
  e.type = kElemAlpha;
  e.int_len = 16;
  e.rows = 1;
  e.width = 6;
  e.fill = ' ';
  e.tok_kind = 255;
  e.blank_ok = 1;
  std::memset(e.st_mask, ' ', sizeof e.st_mask);
  std::memset(e.ds_mask, ' ', sizeof e.ds_mask);
  e.row = 2;
  e.col = 3;
  std::vector<uint8_t> r(kItemSize, 0);
  put_le32(r.data() + item_off::row, 2);
  put_le32(r.data() + item_off::col, 3);
  ASSERT_EQ(cv_cmpl(r.data() + item_off::cnv, &e, nullptr), 1);
  uint8_t value[16];
  std::memset(value, 'x', sizeof value);
  const uint32_t vh = cv_addr_put(value);
  put_le32(r.data() + item_off::cnv + cnv_off::int_addr, vh);
  r[item_off::cnv + cnv_off::int_addr_ind] = 0;  // the handle names the value itself
  w->sel_no = 1;
  ASSERT_EQ(wm_insert_itm(w, r.data(), 0x0040, 0xFFFFFFFFu, 0), 1);
  const uint32_t h = wm_find_itm(w, w->cur_reg->handle, 2, 3);
  ASSERT_NE(h, 0u);
  draw();

  const ShowBytes z = show_nothing_typed(24 * 80);
  ShowBytes answer = show_header(TMNET_MSG_SHOW, 2) + show_be16(uint16_t(z.size())) + z;
  ShowBytes block(44, 0);
  put_be32(block.data() + show_off::key, 274);
  const std::string text = "SMITHSONIAN";
  answer = answer + block + ShowBytes{1} + show_header(TMNET_MSG_LONG_DATA, 4) + show_be32(1) + ShowBytes{4, 7} +
           show_be16(uint16_t(text.size())) + show_str(text);
  ASSERT_EQ(write(sp.fd[1], answer.data(), answer.size()), ssize_t(answer.size()));

  ShowRequest req;
  EXPECT_EQ(fe_show(&req, 0, nullptr, nullptr, 0), 1);
  EXPECT_EQ(req.key, 274);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(value), sizeof value), "SMITHSONIAN     ");
  const std::vector<uint8_t> rec = wm_read_itm(h);
  EXPECT_EQ(rec[item_off::cnv_flag], 1);
  EXPECT_EQ(rec[item_off::cnv + cnv_off::skip_next], 1);
  wm_detach(w, true);
  cv_addr_release(vh);
}

}  // namespace
