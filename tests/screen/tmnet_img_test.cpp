// The server's screen images: the attach exchange over a socket pair, and
// the scrolls and line updates the window manager writes into `scr`.
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/system.h"
#include "screen/screen_testseam.h"
#include "screen/internal/tmnet_img.h"
#include "screen/internal/tmnet_msg.h"
#include "screen/internal/wm1_front.h"
#include "tmnet_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes each value as four bytes, high byte first, so 24 becomes 0, 0, 0, 24. The list is flat:
// six values make the 24 bytes of the three pairs an attach reads.
Bytes pairs(std::initializer_list<uint32_t> v) {
  Bytes b;
  for (uint32_t x : v)
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(x >> s));
  return b;
}

// Both ends of the socket pair live in this one process, so whatever the server side is to read
// must be written before the call that reads it. `conn` is a plain member that borrows sp.fd[0];
// SockPair closes both descriptors.
class TmnetImg : public testing::Test {
 protected:
  void SetUp() override {
    tmnet_reset_all();
    tmnet_img_reset_for_tests();
    tmnet_set_role(TMNET_ROLE_ENGINE);
    conn.sock = sp.fd[0];
  }
  void TearDown() override {
    tmnet_img_reset_for_tests();
    tmnet_reset_all();
  }
  // The client's three pairs waiting, then the attach.
  int attach(std::initializer_list<uint32_t> sizes, uint8_t* block) {
    Bytes b = pairs(sizes);
    // A short write gives -1, which no case expects, so it can't pass for a refused attach (0).
    if (write(sp.fd[1], b.data(), b.size()) != ssize_t(b.size())) return -1;
    return tmnet_img_attach(&conn, block);
  }
  // One receive that doesn't block: an empty result means nothing was waiting. It also takes the
  // bytes off the socket, so a later check sees only what was sent after it.
  Bytes sent() {
    Bytes out(256);
    const ssize_t n = recv(sp.fd[1], out.data(), out.size(), MSG_DONTWAIT);
    out.resize(size_t(n < 0 ? 0 : n));
    return out;
  }
  SockPair sp;
  tmnet_conn conn;
};

// The planes differ in width: one byte a cell for text, four for each of attr and attx, hence the
// `cells * 4`.
bool same_image(const TmnetPlanes& a, const TmnetPlanes& b, size_t cells) {
  return std::memcmp(a.text, b.text, cells) == 0 && std::memcmp(a.attr, b.attr, cells * 4) == 0 &&
         std::memcmp(a.attx, b.attx, cells * 4) == 0;
}

TEST_F(TmnetImg, TheAttachSizesTheSessionAndTheImages) {
  struct Case {
    const char* what;
    std::vector<uint32_t> sizes;  // screen, standard, largest
    int result;
    uint32_t rows, cols, max_rows, max_cols, cells;
  };
  // `cells` is the product of the largest size, not of the screen: 50 x 132 gives 6600 for a 24 x
  // 80 screen. In the second case the largest size, 24 x 80, is raised to the screen's 30 x 100,
  // giving 3000. A dimension of 0 or 1001 is refused with result 0.
  const Case cases[] = {
      {"24x80, 21x80, 50x132", {24, 80, 21, 80, 50, 132}, 1, 24, 80, 50, 132, 6600},
      {"a screen above the largest size raises it", {30, 100, 24, 80, 24, 80}, 1, 30, 100, 30, 100, 3000},
      {"one by one", {1, 1, 1, 1, 1, 1}, 1, 1, 1, 1, 1, 1},
      {"no rows", {0, 80, 24, 80, 24, 80}, 0, 0, 0, 0, 0, 0},
      {"1,001 columns", {24, 80, 24, 80, 24, 1001}, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Images that exist survive another attach, as the end of this test shows, so without this
    // reset each case would see the first one's sizes.
    tmnet_img_reset_for_tests();
    // Zeroed so that a 0 in com_scr_rows after a refused attach shows that the attach stored
    // nothing there.
    com->com_scr_rows = com->com_scr_cols = com->com_act_rows = com->com_act_cols = 0;
    com->com_scr_max_rows = com->com_scr_max_cols = 0;
    Bytes b;
    for (uint32_t v : c.sizes) {
      Bytes p = pairs({v});
      b.insert(b.end(), p.begin(), p.end());
    }
    ASSERT_EQ(write(sp.fd[1], b.data(), b.size()), ssize_t(b.size()));
    EXPECT_EQ(tmnet_img_attach(&conn, com->com_trm), c.result);
    // An eight-byte header: length 0 in four bytes, then type 17 and three zeros. It is expected
    // for refused sizes too, since the request goes out whatever the client answers.
    EXPECT_EQ(sent(), (Bytes{0, 0, 0, 0, 17, 0, 0, 0}));
    const TmnetImages& img = tmnet_images();
    EXPECT_EQ(img.cells, c.cells);
    if (c.result == 0) {
      EXPECT_EQ(img.scr.text, nullptr);
      EXPECT_EQ(com->com_scr_rows, 0u);
      continue;
    }
    EXPECT_EQ(com->com_scr_rows, c.rows);
    EXPECT_EQ(com->com_scr_cols, c.cols);
    EXPECT_EQ(com->com_act_rows, c.rows);
    EXPECT_EQ(com->com_act_cols, c.cols);
    EXPECT_EQ(com->com_scr_max_rows, c.max_rows);
    EXPECT_EQ(com->com_scr_max_cols, c.max_cols);
    EXPECT_EQ(uint32_t(img.rows) * uint32_t(img.cols), c.cells);
    EXPECT_TRUE(same_image(img.scr, img.scr_old, img.cells));
    EXPECT_EQ(img.scr.text[img.cells - 1], ' ');
    EXPECT_EQ(img.scr.attr[0], 0x20202020u);
    ASSERT_NE(img.layer, nullptr);
    // The layer has a border of one cell on every side. For 50 x 132 that is 52 * 134 = 6968
    // cells, so this writes index 6967, the last one; 300 would not fit in a byte.
    img.layer[size_t(img.rows + 2) * size_t(img.cols + 2) - 1] = 300;  // 16-bit cells, all of them there
  }
  // A reconnection's attach reads the pairs and keeps the images.
  tmnet_img_reset_for_tests();
  ASSERT_EQ(attach({24, 80, 24, 80, 24, 80}, com->com_trm), 1);
  sent();
  tmnet_images().scr.text[5] = 'k';
  // The pairs now say 50 x 132, yet the images stay at 24 * 80 = 1920 cells and the 'k' survives.
  // No terminal block is passed this time.
  EXPECT_EQ(attach({50, 132, 50, 132, 50, 132}, nullptr), 1);
  EXPECT_EQ(tmnet_images().cells, 1920u);
  EXPECT_EQ(com->com_scr_rows, 24u);
  EXPECT_EQ(tmnet_images().scr.text[5], 'k');
  // Forgetting the client leaves `scr` alone while `scr_old` holds a blank in cell 5, so the two
  // images differ where the 'k' stands.
  tmnet_img_forget_client();
  EXPECT_EQ(tmnet_images().scr_old.text[5], ' ');
  EXPECT_EQ(tmnet_images().scr.text[5], 'k');
}

TEST_F(TmnetImg, AClientReportingAnImpossibleSizeEndsTheSession) {
  // The attach ends the process, so it runs in a death test's child. This entry point gets no
  // connection argument, which is why one is made and its handle put in com->com_conn. Were the
  // attach to return, exit(0) would fail the expected 255.
  EXPECT_EXIT(
      {
        com->com_conn = 0;
        uint32_t h = 0;
        tmnet_conn* c = tmnet_conn_new(&h);
        c->sock = sp.fd[0];
        com->com_conn = h;
        Bytes b = pairs({24, 80, 24, 80, 0, 0});
        (void)!write(sp.fd[1], b.data(), b.size());
        wm::tmnet_srv_trm_attach(com->com_trm);
        std::exit(0);
      },
      testing::ExitedWithCode(255), "");
}

// A 24 x 80 image whose every cell differs, to see what moved.
class TmnetImgDraw : public TmnetImg {
 protected:
  void SetUp() override {
    TmnetImg::SetUp();
    ASSERT_EQ(attach({24, 80, 24, 80, 24, 80}, com->com_trm), 1);
    sent();
    paint();
  }
  // Letters repeat every 26 cells, but attr runs from 0 to 1919 and attx from 100000 to 101919, so
  // a cell moved from the wrong place, or words swapped between the planes, show up. Cell (2, 1)
  // is i = 80: 'c', 80, 100080.
  void paint() {
    TmnetPlanes& s = tmnet_images().scr;
    for (uint32_t i = 0; i < 1920; ++i) {
      s.text[i] = uint8_t('a' + i % 26);
      s.attr[i] = i;
      s.attx[i] = 100000 + i;
    }
  }
  struct Cell {
    uint8_t ch;
    uint32_t attr, attx;
    bool operator==(const Cell&) const = default;
  };
  // Computes what paint() put at a 1-based row and column without reading the image, so it stays
  // valid as the expectation after the image has changed.
  static Cell was(int r, int c) {
    const uint32_t i = uint32_t((r - 1) * 80 + c - 1);
    return {uint8_t('a' + i % 26), i, 100000 + i};
  }
  static Cell at(int r, int c) {
    const TmnetPlanes& s = tmnet_images().scr;
    const size_t i = size_t((r - 1) * 80 + c - 1);
    return {s.text[i], s.attr[i], s.attx[i]};
  }
};

TEST_F(TmnetImgDraw, ScrollsMoveOnlyInsideTheirArea) {
  // The area: rows 3 to 7, columns 11 to 30.
  const Cell blank0{' ', 0, 0}, blank20{' ', 0x20202020, 0x20202020};
  struct Case {
    const char* what;
    int direction, count;
    // What the cell (r, c) of the area holds afterwards.
    std::function<Cell(int, int)> inside;
  };
  // Up by 2 puts row 5 into row 3 and row 7 into row 5, leaving rows 6 and 7 blank. Left by 3 puts
  // column 30 into column 27 and blanks 28 to 30. A count beyond the area's size blanks all of it,
  // and direction 4 changes nothing.
  const Case cases[] = {
      {"up by 5: blank, words 0", 0, 5, [&](int, int) { return blank0; }},
      {"up by 2", 0, 2, [&](int r, int c) { return r <= 5 ? was(r + 2, c) : blank0; }},
      {"down by 1", 1, 1, [&](int r, int c) { return r == 3 ? blank0 : was(r - 1, c); }},
      {"left by 3: 3 blank columns of 0x20", 2, 3, [&](int r, int c) { return c >= 28 ? blank20 : was(r, c + 3); }},
      {"right by 4", 3, 4, [&](int r, int c) { return c <= 14 ? blank20 : was(r, c - 4); }},
      {"up by 9, more than the height", 0, 9, [&](int, int) { return blank0; }},
      {"down by 9", 1, 9, [&](int, int) { return blank0; }},
      {"left by 50, more than the width", 2, 50, [&](int, int) { return blank20; }},
      {"right by 50", 3, 50, [&](int, int) { return blank20; }},
      {"an unknown direction", 4, 1, [&](int r, int c) { return was(r, c); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    paint();
    tmnet_img_scroll({3, 11}, {5, 20}, k.direction, k.count);
    // The whole screen is compared, so a write outside the area fails as well.
    for (int r = 1; r <= 24; ++r)
      for (int c = 1; c <= 80; ++c) {
        const bool in = r >= 3 && r <= 7 && c >= 11 && c <= 30;
        ASSERT_EQ(at(r, c), in ? k.inside(r, c) : was(r, c)) << r << "," << c;
      }
  }
  // An area reaching past the screen is clipped to it.
  paint();
  // Only rows 23 and 24 and columns 79 and 80 remain of the 10 x 10 area; moving left by 1 brings
  // column 80 into 79 and blanks column 80.
  tmnet_img_scroll({23, 79}, {10, 10}, 2, 1);
  EXPECT_EQ(at(23, 79), was(23, 80));
  EXPECT_EQ(at(24, 80), blank20);
  EXPECT_EQ(at(22, 80), was(22, 80));
}

TEST_F(TmnetImgDraw, LineUpdatesWriteTextAndRunsIntoTheRow) {
  struct Case {
    const char* what;
    int row, col, len;
    std::vector<wm::AttrRun> runs;
    // Cells (column, character or 0 for unchanged, attribute, colour).
    std::vector<std::tuple<int, char, uint32_t, uint32_t>> want;
  };
  const uint32_t keep = 0xFFFFFFFF;  // the word as painted
  // A run is start column, length, attribute, colour. Without runs, the piece's cells get 0 for
  // both words; with runs, cells that no run covers keep theirs. Runs aren't bound to the text: in
  // the last case the text is column 1 alone, while the run from 75 changes attributes up to
  // column 80 and leaves the letters.
  const Case cases[] = {
      {"column 79 of 80, length 10: two characters", 2, 79, 10, {{79, 2, 0x40, 3}},
       {{78, 0, keep, keep}, {79, 'A', 0x40, 3}, {80, 'B', 0x40, 3}}},
      {"no runs: attributes 0 over the piece, the rest of the row kept", 2, 10, 3, {},
       {{9, 0, keep, keep}, {10, 'A', 0, 0}, {12, 'C', 0, 0}, {13, 0, keep, keep}, {80, 0, keep, keep}}},
      {"0x00100000 gets 0xB0", 2, 1, 4, {{1, 1, 0x00100000, 7}}, {{1, 'A', 0x001000B0, 7}, {2, 'B', keep, keep}}},
      {"0xB1 stays", 2, 1, 2, {{2, 1, 0xB1, 1}}, {{1, 'A', keep, keep}, {2, 'B', 0xB1, 1}}},
      {"all of 0xB0 gets 0x00100000", 2, 1, 2, {{1, 2, 0xB0, 2}}, {{1, 'A', 0x001000B0, 2}, {2, 'B', 0x001000B0, 2}}},
      {"a run of length 0 is skipped, later runs win", 2, 1, 3, {{1, 0, 0x4, 1}, {1, 3, 0x8, 2}, {2, 1, 0x10, 3}},
       {{1, 'A', 0x8, 2}, {2, 'B', 0x10, 3}, {3, 'C', 0x8, 2}, {4, 0, keep, keep}}},
      {"a run past the row's end is clipped", 24, 1, 1, {{75, 100, 0x2, 9}}, {{74, 0, keep, keep}, {80, 0, 0x2, 9}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    paint();
    // The update takes its runs as packed records of kRunSize bytes, so they are serialised here;
    // the buffer and `text` must outlive the call that uses `u`.
    std::vector<uint8_t> runs(k.runs.size() * wm::kRunSize);
    for (size_t i = 0; i < k.runs.size(); ++i) wm::run_put(runs.data() + i * wm::kRunSize, k.runs[i]);
    const std::string text = "ABCDEFGHIJ";
    wm::LineUpdate u{uint16_t(k.len), text.c_str(), k.row, k.col, runs.data(), uint32_t(k.runs.size())};
    EXPECT_EQ(tmnet_img_upd_scr(u), 1);
    for (const auto& [c, ch, attr, attx] : k.want) {
      const Cell w = was(k.row, c), got = at(k.row, c);
      EXPECT_EQ(got.ch, ch == 0 ? w.ch : uint8_t(ch)) << c;
      EXPECT_EQ(got.attr, attr == keep ? w.attr : attr) << c;
      EXPECT_EQ(got.attx, attx == keep ? w.attx : attx) << c;
    }
    // A piece not clipped at column 80 would spill into the next row's first cell. Row 24 is the
    // last, so there is no such cell to read.
    if (k.row < 24) {
      EXPECT_EQ(at(k.row + 1, 1), was(k.row + 1, 1));
    }
  }
}

TEST_F(TmnetImgDraw, ALineUpdateWithoutTextIsReportedAndCopiesNothing) {
  TempDir d;
  TextDesc aux, data;
  ss_zuv_path(d.file("kivo").c_str(), &aux, &data, nullptr);
  std::memcpy(com->com_user_id, "ABC", 3);
  std::memcpy(com->com_db, "XDB", 3);
  wm::LineUpdate u{5, nullptr, 4, 2, nullptr, 0};
  uint8_t t[8];
  ASSERT_EQ(ss_parse_host_time(t, "2026121510304512"), 1);
  // Row 4, column 2 are reported again counted from 0, as 3 and 1, and the offset is 3 * 80 + 1 =
  // 241.
  const std::string golden = std::string(60, '=') +
                             "\n Date/Time: 2026-12-15 10:30:45.12\n"
                             "Engine Ver: " + std::string(kEngineVersion) + "\n"
                             "   User ID: ABC\n"
                             "  Database: XDB\n"
                             "\ntmnet_srv_upd_scr() exception details\n\n"
                             "tmnet_rows = 24 \ntmnet_cols = 80 \ntmline_row = 4 \ntmline_col = 2 \ntmline_len = 5 \n"
                             "scr.c_len  = 1920 \nrow        = 3 \ncol        = 1 \nlen        = 5 \n"
                             "offset     = 241 \n--\n";
  EXPECT_EQ(tmnet_upd_scr_report(u, 3, 1, 5, 241, t), golden);
  // The missing text still yields 1, the same result as a completed update; only the log tells of
  // it.
  EXPECT_EQ(tmnet_img_upd_scr(u), 1);
  EXPECT_EQ(at(4, 2), was(4, 2));
  EXPECT_EQ(at(4, 80), was(4, 80));
  const std::string report = read_file(d.file("kivo.log"));
  ASSERT_EQ(report.size(), golden.size()) << report;
  // The logged report carries its own time, so the Date/Time line is left out: the first 61
  // characters are the rule of 60 '=' and its newline, and the comparison resumes at "Engine Ver".
  // The size check above still covers that line's length.
  EXPECT_EQ(report.substr(0, 61), golden.substr(0, 61));
  EXPECT_EQ(report.substr(report.find("Engine Ver")), golden.substr(golden.find("Engine Ver")));
  struct stat st = {};
  ASSERT_EQ(lstat(d.file("kivo.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
