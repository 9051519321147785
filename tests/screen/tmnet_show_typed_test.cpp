// What a byte client types during a show lands in the item under the
// cells, which is then marked for conversion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/coding.h"
#include "foundation/com.h"
#include "screen/tmnet_rle.h"
#include "screen/wm1.h"
#include "screen/wm3_pos.h"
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
  SockPair sp;
  uint32_t handle = 0;
  int ready_ = 1;
};

TEST_F(TmnetShowTyped, TypedTextGoesIntoTheItemUnderTheCells) {
  tmnet_handshake_reset(0, 0);
  tmnet_handshake().remote_version = 4;
  Tsrf* s = wm_create_srf(0, 0, 2);
  WndDef d;
  INIT_WND(&d, 3, 5, 5, 20, 0);
  Twnd* w = WM_ATTACH(&d, s, 2);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(wm_write_reg_ex(w, std::string(100, '.').c_str(), nullptr, nullptr, nullptr), 1);
  const std::vector<uint8_t> item = item_rec(2, 3, 6);
  ASSERT_EQ(wm_insert_itm(w, item.data(), 0x0040, 0xFFFFFFFFu, 0), 1);
  const uint32_t h = wm_find_itm(w, w->cur_reg->handle, 2, 3);
  ASSERT_NE(h, 0u);
  ShowInfo si;
  si.phys = s;
  reset_srf(si);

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

}  // namespace
