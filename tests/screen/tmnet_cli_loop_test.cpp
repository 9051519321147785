// The character-mode client's command loop against the server's own
// encoders over a socket pair in one process: the server's messages are
// written first, the loop runs to its end, and what the client drew and
// answered is read back.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "screen/screen_testseam.h"
#include "screen/internal/tmnet_cli.h"
#include "screen/internal/tmnet_io.h"
#include "screen/internal/tmnet_conn.h"
#include "screen/internal/tmnet_diff.h"
#include "screen/tmnet_fixture.h"
#include "screen/internal/tmnet_img.h"
#include "screen/internal/tmnet_log.h"
#include "screen/internal/tmnet_msg.h"
#include "screen/internal/tmnet_out.h"
#include "screen/internal/tmnet_rle.h"
#include "screen/internal/wm3_pos.h"

namespace {

constexpr int kRows = 24, kCols = 80;
constexpr size_t kCells = size_t(kRows) * kCols;

// What the fake terminal saw, one line per call.
std::vector<std::string> g_term;
uint32_t g_max_rows = kRows;  // the largest size the terminal reports
// The operator's typing in the next show: text typed at (row, col).
std::string g_type;
wm::Pos g_type_at;
// The next show asks the server for an option by name and by number.
bool g_ask_options = false;

int fake_init(uint8_t optimize) {
  g_term.push_back("init " + std::to_string(optimize));
  return 1;
}
void fake_attach(uint8_t* trm) {
  g_term.push_back("attach");
  com->com_scr_rows = com->com_act_rows = kRows;
  com->com_scr_cols = com->com_act_cols = kCols;
  put_le32(com->r48788, 21), put_le32(com->r48788 + 4, kCols);
  com->com_scr_max_rows = g_max_rows;
  com->com_scr_max_cols = kCols;
  put_le32(trm, 7);
}
int fake_upd_scr(uint8_t*, const wm::LineUpdate& u) {
  std::string line = "upd " + std::to_string(u.row) + "," + std::to_string(u.col) + " len=" + std::to_string(u.len);
  for (uint32_t i = 0; i < u.run_count; ++i) {
    const wm::AttrRun r = wm::run_get(u.runs + i * wm::kRunSize);
    char b[64];
    std::snprintf(b, sizeof b, " [%u+%u %x/%u]", r.col, r.len, r.mask, r.colour);
    line += b;
  }
  std::string text(u.text, u.len);
  text.erase(text.find_last_not_of(' ') + 1);
  g_term.push_back(line + " '" + text + "'");
  return 1;
}
uint8_t fake_show(wm::ShowRequest& req) {
  char b[160];
  std::snprintf(b, sizeof b, "show mode=%u keymap=%x cur=%d,%d key=%d boxes=%u", req.mode, req.keymap, req.cur_row,
                req.cur_col, req.key, req.box_count);
  std::string line = b;
  for (uint32_t i = 0; i < req.box_count; ++i) {
    const wm::BoxEntry e = wm::box_get(req.boxes.data() + i * wm::kBoxSize);
    std::snprintf(b, sizeof b, " [%d,%d-%d,%d %x]", e.top, e.left, e.bottom, e.right, e.flags);
    line += b;
  }
  g_term.push_back(line);
  if (g_ask_options) {
    g_ask_options = false;
    const int32_t number = tmnet_cli_get_opt("ENTER", 5, 0);
    const std::string name = tmnet_cli_get_opt(nullptr, 0, 265);
    g_term.push_back("option " + std::to_string(number) + " " + name);
  }
  if (!g_type.empty()) {
    wm::EditLoc ed;
    EXPECT_EQ(tmnet_cli_get_ed(g_type_at, &ed), 1);
    for (size_t i = 0; i < g_type.size() && int32_t(i) < ed.count; ++i) ed.text[i] = g_type[i];
    g_type.clear();
  }
  req.key = 20001;
  req.result_type = 1;
  req.cur_row = 2;
  req.cur_col = 11;
  return 1;
}
uint32_t fake_keymap(const std::string& name, const std::vector<uint8_t>& rows) {
  std::vector<wm::KeymapRow> list;
  wm::keymap_rows_get(rows.data(), rows.size(), &list);
  std::string line = "keymap " + name + " rows=" + std::to_string(list.size());
  if (!list.empty()) line += " first=" + std::to_string(list[0].code) + ":" + std::to_string(list[0].seq[0]);
  g_term.push_back(line);
  return 0x01020304;
}
void fake_finish(uint8_t*) { g_term.push_back("finish"); }
int fake_remap() {
  g_term.push_back("remap");
  return 1;
}
const TmnetCliTerm kTerm{fake_init, fake_attach, fake_upd_scr, fake_show, fake_keymap, fake_finish, fake_remap};

// The server's screen images, as the server's show makes them.
struct ServerImages {
  std::vector<uint8_t> text[4];
  std::vector<uint32_t> attr[4], attx[4];
  TmnetImages img;
  ServerImages() {
    const size_t worst = tmnet_rle_worst(kCells);
    TmnetPlanes* planes[4] = {&img.scr, &img.scr_old, &img.scr_sav, &img.scr_tmp};
    for (int i = 0; i < 4; ++i) {
      text[i].assign(worst, ' ');
      attr[i].assign(worst, 0);
      attx[i].assign(worst, 0);
      *planes[i] = TmnetPlanes{text[i].data(), attr[i].data(), attx[i].data()};
    }
    img.rows = kRows;
    img.cols = kCols;
    img.cells = kCells;
  }
  void put(int row, int col, const std::string& s, uint32_t attr_mask) {
    for (size_t i = 0; i < s.size(); ++i) {
      const size_t at = size_t(row - 1) * kCols + size_t(col - 1) + i;
      img.scr.text[at] = uint8_t(s[i]);
      img.scr.attr[at] = attr_mask;
    }
  }
};

class TmnetCliLoop : public ::testing::Test {
 public:
  int server_fd = -1;
  uint32_t cli = 0, srv = 0;
  tmnet_conn* server = nullptr;

  // A new pair: the client's end is closed by the loop, the server's here.
  void fresh() {
    if (server_fd >= 0) close(server_fd);
    tmnet_reset_all();
    tmnet_msg_reset_for_tests();
    tmnet_set_role(TMNET_ROLE_UI_CLIENT);
    g_term.clear();
    g_type.clear();
    g_ask_options = false;
    int fd[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd), 0);
    tmnet_conn_new(&cli)->sock = fd[0];
    server = tmnet_conn_new(&srv);
    server->sock = server_fd = fd[1];
  }
  void SetUp() override {
    g_max_rows = kRows;
    fresh();
  }
  void TearDown() override {
    if (server_fd >= 0) close(server_fd);
    tmnet_reset_all();
  }

  void send(uint16_t type, const void* p, uint32_t n) { ASSERT_TRUE(tmnet_send_msg(server, type, n, p)); }
  void header(uint16_t code, uint32_t n = 0, const void* p = nullptr) { send(TMNET_MSG_HEADER | code, p, n); }
  void init_and_attach() {
    header(TMNET_MSG_INIT);
    const uint8_t one = 1;
    send(TMNET_MSG_INIT, &one, 1);
    header(TMNET_MSG_ATTACH);
  }
  // Runs the loop over what was written, the failures of a broken link
  // returning as they do in the client.
  TmnetCliEnd run(int version = 4) {
    TmnetFailuresReturn failures_return;
    return tmnet_cli_interact(cli, kTerm, version);
  }
  // Everything the client sent, up to its close.
  std::string answers() {
    std::string all;
    char buf[4096];
    ssize_t n;
    while ((n = read(server->sock, buf, sizeof buf)) > 0) all.append(buf, size_t(n));
    return all;
  }
};

std::string hex(const std::string& s) {
  std::string out;
  char b[3];
  for (unsigned char c : s) std::snprintf(b, sizeof b, "%02x", c), out += b;
  return out;
}

// The start and the attach: the INIT answer {0, 4} behind a header, the
// three size pairs, and the terminal started once.
TEST_F(TmnetCliLoop, InitAttachAndTheSizePairs) {
  init_and_attach();
  header(TMNET_MSG_FINISH);
  EXPECT_EQ(run(), kTmnetCliFinished);
  EXPECT_EQ(g_term, (std::vector<std::string>{"init 1", "attach", "finish"}));
  EXPECT_EQ(hex(answers()),
            "00000002030000000004"                      // REPLY H {0, 4}
            "0000001800000050" "0000001500000050" "0000001800000050");  // screen, standard, largest
}

// A show with two boxes and three changed rows: golden line updates (a run
// wherever the attribute changes), the typing read through the edit
// location, and a golden answer; a second show redraws nothing.
TEST_F(TmnetCliLoop, ShowDrawsChangedRowsAndAnswers) {
  init_and_attach();
  ServerImages s;
  s.put(2, 1, "NAME", 0x40);
  s.put(2, 6, std::string(10, ' '), 0x3);
  s.put(5, 3, "Total", 0);
  s.put(24, 1, "END", 0x80);
  wm::ShowRequest req;
  req.mode = 0x0A;
  req.keymap = 0x01020304;
  req.cur_row = 2;
  req.cur_col = 6;
  req.key = 0;
  for (int shows = 0; shows < 2; ++shows) {
    TmnetOut out(false);
    ASSERT_EQ(tmnet_put_differences(out, s.img, 4, 0), 1);
    const uint32_t visible = shows == 0 ? 2 : 0;
    tmnet_put_display_block(out, req, visible, false);
    if (visible != 0) {
      out.words(TMNET_MSG_SHOW, {1, 1, 3, 20, 0x80000000});
      out.words(TMNET_MSG_SHOW, {4, 1, 6, 80, 0x40000000});
    }
    ASSERT_EQ(out.send(server), 1);
    if (shows == 0) {
      g_type = "SMITH";
      g_type_at = {2, 6};
    }
  }
  header(TMNET_MSG_FINISH);
  // The typing goes in the first show only; the script is written ahead,
  // so the second show's differences are those of the server's first.
  EXPECT_EQ(run(), kTmnetCliFinished);
  const std::vector<std::string> want = {
      "init 1",
      "attach",
      "upd 2,1 len=80 [1+4 40/0] [5+1 0/0] [6+10 3/0] [16+65 0/0] 'NAME'",
      "upd 5,1 len=80 [1+80 0/0] '  Total'",
      "upd 24,1 len=80 [1+3 80/0] [4+77 0/0] 'END'",
      "show mode=10 keymap=1020304 cur=2,6 key=0 boxes=2 [1,1-3,20 80000000] [4,1-6,80 40000000]",
      "show mode=10 keymap=1020304 cur=2,6 key=0 boxes=0",
      "finish",
  };
  EXPECT_EQ(g_term, want);
  EXPECT_EQ(tmnet_cli_image_row(2).substr(0, 10), "NAME SMITH");

  // The answers, read by the server's own readers.
  const std::string all = answers();
  ASSERT_GT(all.size(), 34u);
  const std::string first = all.substr(34);  // after the INIT answer and the pairs
  // Typed text: header 12 with the 2-byte length, the compressed plane.
  ASSERT_EQ(hex(first.substr(0, 8)), "000000020c000000");
  const size_t n = get_be16(reinterpret_cast<const uint8_t*>(first.data() + 8));
  std::vector<uint8_t> plane(kCells);
  ASSERT_EQ(tmnet_expand_record(reinterpret_cast<const uint8_t*>(first.data() + 10), plane.data(), n, kCells),
            int64_t(kCells));
  std::string typed;
  for (size_t i = 0; i < kCells; ++i)
    if (plane[i] != 0) {
      EXPECT_EQ(i, size_t(kCols + 5 + typed.size()));
      typed += char(plane[i]);
    }
  EXPECT_EQ(typed, "SMITH");
  // The display block: terminal word 0, mode and keymap as they came, the
  // six words big-endian; then the result byte.
  EXPECT_EQ(hex(first.substr(10 + n, 45)),
            "00000000" "0a000000" "04030201" "00000002" "0000000b" "00000000" "00000000"
            "00004e21" "00000001" "00000002" "00000000" "01");
  // The second show typed nothing: an all-zero plane.
  const std::string second = first.substr(10 + n + 45);
  ASSERT_EQ(hex(second.substr(0, 8)), "000000020c000000");
  const size_t n2 = get_be16(reinterpret_cast<const uint8_t*>(second.data() + 8));
  ASSERT_EQ(tmnet_expand_record(reinterpret_cast<const uint8_t*>(second.data() + 10), plane.data(), n2, kCells),
            int64_t(kCells));
  EXPECT_EQ(std::count(plane.begin(), plane.end(), 0), std::ptrdiff_t(kCells));
}

// An UPDATE SCREEN whose differences are all 0 leaves the image as it was;
// a keymap of count 0 is answered with a zero handle, one with rows with
// the terminal's handle as it keeps it; the server's requests are answered.
TEST_F(TmnetCliLoop, UpdatesKeymapsAndSmallCommands) {
  init_and_attach();
  ServerImages s;
  s.put(3, 1, "KEEP", 0);
  {
    TmnetOut out(false);
    ASSERT_EQ(tmnet_put_differences(out, s.img, 4, 0), 1);
    ASSERT_EQ(out.send(server), 1);
  }
  std::vector<uint8_t> zeros(tmnet_rle_worst(kCells), 0);
  const size_t zn = tmnet_compress_record(zeros.data(), kCells);
  uint8_t len[2];
  put_be16(len, uint16_t(zn));
  header(TMNET_MSG_UPDATE_SCREEN, 2, len);
  send(TMNET_MSG_UPDATE_SCREEN, zeros.data(), uint32_t(zn));
  // Keymaps: none, then one row (code 20001, sequence 27).
  const char name[10] = {'x', 't', 'e', 'r', 'm', ' ', ' ', ' ', ' ', ' '};
  uint8_t count[2] = {0, 0};
  header(TMNET_MSG_KEYMAP);
  send(TMNET_MSG_KEYMAP, name, 10);
  send(TMNET_MSG_KEYMAP, count, 2);
  std::vector<uint8_t> row(tmnet_rle_worst(wm::kKeymapRowSize), 0);
  put_be16(row.data(), 20001);
  put_be16(row.data() + 2, 27);
  const size_t rn = tmnet_compress_record(row.data(), wm::kKeymapRowSize);
  put_be16(count, 1);
  put_be16(len, uint16_t(rn));
  header(TMNET_MSG_KEYMAP);
  send(TMNET_MSG_KEYMAP, name, 10);
  send(TMNET_MSG_KEYMAP, count, 2);
  send(TMNET_MSG_KEYMAP, len, 2);
  send(TMNET_MSG_KEYMAP, row.data(), uint32_t(rn));
  header(TMNET_MSG_PING);
  const uint8_t mask[4] = {0xFF, 0xDF, 0xFF, 0xFF};
  header(TMNET_MSG_FEATURE_EXCHANGE, 4, mask);
  // A process id past the kept length is read whole and the loop goes on.
  const std::string pid(2000, '7');
  put_be16(len, uint16_t(pid.size()));
  header(TMNET_MSG_PROCESS_ID, 2, len);
  send(TMNET_MSG_PROCESS_ID, pid.data(), uint32_t(pid.size()));
  header(99);  // a type the client does not know: nothing more is read
  header(TMNET_MSG_REMAP);
  header(TMNET_MSG_FINISH);
  EXPECT_EQ(run(), kTmnetCliFinished);
  EXPECT_EQ(tmnet_cli_image_row(3).substr(0, 4), "KEEP");
  // A keymap of count 0 never reaches the terminal.
  EXPECT_EQ(g_term, (std::vector<std::string>{"init 1", "attach", "keymap xterm      rows=1 first=20001:27", "remap",
                                              "finish"}));
  const std::string all = answers();
  EXPECT_EQ(hex(all.substr(34)), "00000000" "04030201" "0000" "00000006");
}

// A script's option request during a show: the block behind a header of
// type 23 naming its length, the server's 132 bytes read back.
TEST_F(TmnetCliLoop, OptionRequestsDuringAShow) {
  init_and_attach();
  wm::ShowRequest req;
  TmnetOut out(false);
  tmnet_put_display_block(out, req, 0, false);
  ASSERT_EQ(out.send(server), 1);
  uint8_t reply[132] = {};
  put_be32(reply, 265);
  send(TMNET_MSG_GET_OPT, reply, sizeof reply);
  std::memset(reply, 0, sizeof reply);
  put_be32(reply, 265);
  std::memcpy(reply + 8, "ENTER", 5);
  send(TMNET_MSG_GET_OPT, reply, sizeof reply);
  header(TMNET_MSG_FINISH);
  g_ask_options = true;
  EXPECT_EQ(run(), kTmnetCliFinished);
  EXPECT_EQ(g_term.at(3), "option 265 ENTER");
  const std::string all = answers();
  ASSERT_GT(all.size(), 34u + 2 * 140u);
  std::string by_name = "0000008417000000" "00000000" "00000005" + hex("ENTER");
  by_name.resize(16 + 264, '0');
  EXPECT_EQ(hex(all.substr(34, 140)), by_name);
  std::string by_number = "0000008417000000" "00000109";
  by_number.resize(16 + 264, '0');
  EXPECT_EQ(hex(all.substr(174, 140)), by_number);
}

// With forced headers every piece comes behind a header of its own type
// (a text update's data as 21, the INIT byte as 10) and the loop reads each
// under the type the server gave it.
TEST_F(TmnetCliLoop, ForcedHeadersReadEachPieceUnderItsOwnType) {
  setenv("KIVO_NET_HEADERS", "1", 1);
  tmnet_dbg_log_init();
  init_and_attach();
  ServerImages s;
  s.put(4, 2, "HEADERS", 0x40);
  wm::ShowRequest req;
  TmnetOut out(false);
  ASSERT_EQ(tmnet_put_differences(out, s.img, 4, 0), 1);
  tmnet_put_display_block(out, req, 0, false);
  ASSERT_EQ(out.send(server), 1);
  const uint8_t count[2] = {0, 0};
  header(TMNET_MSG_KEYMAP);
  send(TMNET_MSG_KEYMAP, "xterm     ", 10);
  send(TMNET_MSG_KEYMAP, count, 2);
  header(TMNET_MSG_FINISH);
  const TmnetCliEnd end = run();
  unsetenv("KIVO_NET_HEADERS");
  tmnet_dbg_log_init();
  EXPECT_EQ(end, kTmnetCliFinished);
  EXPECT_EQ(tmnet_cli_image_row(4).substr(0, 8), " HEADERS");
  ASSERT_EQ(g_term.size(), 5u);
  EXPECT_EQ(g_term[2], "upd 4,1 len=80 [1+1 0/0] [2+7 40/0] [9+72 0/0] ' HEADERS'");
}

// A repeated ATTACH keeps the terminal and sends its sizes again.
TEST_F(TmnetCliLoop, RepeatedAttachKeepsTheTerminal) {
  init_and_attach();
  header(TMNET_MSG_ATTACH);
  header(TMNET_MSG_FINISH);
  EXPECT_EQ(run(), kTmnetCliFinished);
  EXPECT_EQ(g_term, (std::vector<std::string>{"init 1", "attach", "finish"}));
  EXPECT_EQ(answers().size(), 10u + 2 * 24u);
}

// The server closing the link ends the loop as FINISH does.
TEST_F(TmnetCliLoop, ClosedLinkEndsLikeFinish) {
  init_and_attach();
  shutdown(server->sock, SHUT_WR);
  EXPECT_EQ(run(), kTmnetCliFinished);
  EXPECT_EQ(g_term.back(), "finish");
}

// A server that sends nothing past the read limit (a second here) ends the
// loop as a failure, the terminal restored.
TEST_F(TmnetCliLoop, ASilentServerEndsTheLoopAsAFailure) {
  setenv("KIVO_NET_READ_LIMIT", "1", 1);
  init_and_attach();
  EXPECT_EQ(run(), kTmnetCliSilent);
  EXPECT_EQ(g_term.back(), "finish");
  EXPECT_EQ(tmnet_silence_text(),
            "the server sent or took nothing for 1 seconds (KIVO_NET_READ_LIMIT): the connection is closed");
}

// Every broken limit ends the loop with the terminal restored and the
// link closed.
TEST_F(TmnetCliLoop, EachLimitBreakEndsTheLoop) {
  struct Case {
    const char* name;
    void (*write)(TmnetCliLoop* t);
  };
  static const Case kCases[] = {
      {"box count above the cells",
       [](TmnetCliLoop* t) {
         uint8_t b[44] = {};
         put_be32(b + 36, uint32_t(kCells + 1));
         t->header(TMNET_MSG_SHOW, 44, b);
       }},
      {"compressed text longer than its buffer",
       [](TmnetCliLoop* t) {
         uint8_t len[2];
         put_be16(len, uint16_t(tmnet_rle_worst(kCells) + 1));
         t->header(TMNET_MSG_UPDATE_SCREEN, 2, len);
       }},
      {"text expanding past the plane",
       [](TmnetCliLoop* t) {
         std::vector<uint8_t> big(tmnet_rle_worst(kCells + 200), 'x');
         const size_t n = tmnet_compress_record(big.data(), kCells + 200);
         uint8_t len[2];
         put_be16(len, uint16_t(n));
         t->header(TMNET_MSG_UPDATE_SCREEN, 2, len);
         t->send(TMNET_MSG_UPDATE_SCREEN, big.data(), uint32_t(n));
       }},
      {"attributes short of the plane",
       [](TmnetCliLoop* t) {
         std::vector<uint32_t> few(tmnet_rle_worst(10), 0);
         const size_t n = tmnet_compress_u32_record(few.data(), 10);
         uint8_t len[2];
         put_be16(len, uint16_t(n));
         t->header(TMNET_MSG_UPDATE_ATTRIBUTE, 2, len);
         t->send(TMNET_MSG_UPDATE_ATTRIBUTE, few.data(), uint32_t(n));
       }},
      {"keymap rows not coming out exactly",
       [](TmnetCliLoop* t) {
         std::vector<uint8_t> row(tmnet_rle_worst(wm::kKeymapRowSize), 0);
         const size_t rn = tmnet_compress_record(row.data(), wm::kKeymapRowSize);
         uint8_t count[2], len[2];
         put_be16(count, 2);
         put_be16(len, uint16_t(rn));
         t->header(TMNET_MSG_KEYMAP);
         t->send(TMNET_MSG_KEYMAP, "xterm     ", 10);
         t->send(TMNET_MSG_KEYMAP, count, 2);
         t->send(TMNET_MSG_KEYMAP, len, 2);
         t->send(TMNET_MSG_KEYMAP, row.data(), uint32_t(rn));
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    fresh();
    init_and_attach();
    c.write(this);
    header(TMNET_MSG_FINISH);  // never reached
    EXPECT_EQ(run(), kTmnetCliBroken);
    EXPECT_EQ(g_term.back(), "finish");
    answers();  // ends: the client closed its end
  }
}

// Text before any attach, and a terminal larger than any client may be.
TEST_F(TmnetCliLoop, NothingBeforeTheAttachAndNoHugeTerminal) {
  header(TMNET_MSG_INIT);
  const uint8_t zero = 0;
  send(TMNET_MSG_INIT, &zero, 1);
  uint8_t len[2] = {0, 4};
  header(TMNET_MSG_UPDATE_SCREEN, 2, len);
  EXPECT_EQ(run(), kTmnetCliBroken);
  EXPECT_EQ(g_term, (std::vector<std::string>{"init 0", "finish"}));
}

TEST_F(TmnetCliLoop, TerminalLargerThanAClientMayBeIsRefused) {
  g_max_rows = 1001;
  init_and_attach();
  header(TMNET_MSG_FINISH);
  EXPECT_EQ(run(), kTmnetCliBroken);
  EXPECT_EQ(g_term.back(), "finish");
}

}  // namespace
