// The client's terminal outside the show: FINISH and the wait for the
// client to close, the interrupt poll and the interrupt served, and the
// keymap download with the client's handle, over socket and pipe pairs.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fakegui.h"
#include "filemgr/filemgr_testseam.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "foundation/foundation_testseam.h"
#include "screen/internal/scrsvc.h"
#include "screen/screen_testseam.h"
#include "screen/internal/tmnet_conn.h"
#include "screen/internal/tmnet_msg.h"
#include "screen/internal/tmnet_pipes.h"
#include "screen/internal/tmnet_srv.h"
#include "screen/internal/wm1.h"
#include "screen/internal/wm1_fmt.h"
#include "screen/internal/wm1_front.h"
#include "session/sesproc.h"
#include "tmnet_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kDbgInterruptRequest = 0x40000;

std::string term_hex(const Bytes& b) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (uint8_t c : b) s += {d[c >> 4], d[c & 15]};
  return s;
}

Bytes interrupt_header() { return {0, 0, 0, 0, TMNET_MSG_INTERRUPT, 0, 0, 0}; }

// The server's end of a socket pair in this process; the client's end is
// written and read here as raw bytes.
class TmnetTerm : public testing::Test {
 protected:
  void SetUp() override {
    tmnet_reset_all();
    tmnet_msg_reset_for_tests();
    tmnet_set_role(TMNET_ROLE_ENGINE);
    tmnet_srv_install_requests();
    saved_dbg = com_dbg_ctl_bits;
    com_dbg_ctl_bits = 0;
    os_reset_for_tests();
    // The session's stop as the debugger sets it: its interrupt request.
    wm_on_interrupt([] { com_dbg_ctl_bits |= kDbgInterruptRequest; });
  }
  void TearDown() override {
    wm_on_interrupt(nullptr);
    unsetenv("KIVO_BREAK_MM");
    com_dbg_ctl_bits = saved_dbg;
    if (handle != 0) tmnet_conn_free(handle);
    com->com_conn = 0;
    tmnet_handshake_reset();
    tmnet_msg_reset_for_tests();
    tmnet_reset_all();
    os_reset_for_tests();
  }
  void connect(uint32_t mask, uint32_t mask2) {
    tmnet_handshake_reset(mask, mask2);
    tmnet_conn_new(&handle)->sock = sp.fd[0];
    com->com_conn = handle;
  }
  void client_says(const Bytes& b) { ASSERT_EQ(write(sp.fd[1], b.data(), b.size()), ssize_t(b.size())); }
  // What waits at the client's end, read without waiting.
  Bytes client_reads() { return read_waiting(sp.fd[1]); }
  // The server's side with a scripted client in a child on the other end:
  // the keymap "DATA ENTRY" of three rows goes out and its handle must be
  // `given`; then the client's reply must carry `flag`, the interrupt the
  // client sent served by then.
  void keymap_then_reply(const uint8_t given[4], uint8_t flag);

  SockPair sp;
  uint32_t handle = 0;
  uint32_t saved_dbg = 0;
};

TEST_F(TmnetTerm, InterruptPoll) {
  struct Case {
    const char* what;
    uint32_t mask2;
    int interrupts;      // interrupt headers waiting
    bool break_mm;       // KIVO_BREAK_MM set
    int result;
    bool debugger_asked;
    bool note_written;   // "pool.dmp" appeared
    size_t left;         // bytes the poll left unread
  };
  const Case cases[] = {
      {"nothing waiting", 0, 0, false, 0, false, false, 0},
      {"one interrupt waiting", 0, 1, false, 0, true, false, 0},
      {"two interrupts waiting", 0, 2, false, 0, true, false, 0},
      {"a memory note in place of the debugger", 0, 1, true, 0, false, true, 0},
      {"a UTF-8 client is never polled", TMNET_FEATURE2_UTF8, 1, false, 1, false, false, 8},
  };
  const auto home = std::filesystem::current_path();
  connect(TMNET_FEATURE_GUI, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::filesystem::current_path(dir.path());
    tmnet_handshake_reset(TMNET_FEATURE_GUI, c.mask2);
    com_dbg_ctl_bits = 0;
    if (c.break_mm) setenv("KIVO_BREAK_MM", "1", 1);
    for (int i = 0; i < c.interrupts; ++i) client_says(interrupt_header());
    EXPECT_EQ(tmnet_srv_check_interrupt(), c.result);
    EXPECT_EQ((com_dbg_ctl_bits & kDbgInterruptRequest) != 0, c.debugger_asked);
    EXPECT_EQ(std::filesystem::exists("pool.dmp"), c.note_written);
    EXPECT_EQ(client_reads().size(), 0u);  // the poll answers nothing
    uint8_t rest[64];
    EXPECT_EQ(std::max<ssize_t>(recv(sp.fd[0], rest, sizeof rest, MSG_DONTWAIT), 0), ssize_t(c.left));
    unsetenv("KIVO_BREAK_MM");
    std::filesystem::current_path(home);
  }
}

// The yield's hooks are the poll and the keepalive: a yield with an
// interrupt waiting serves it and the session goes on.
TEST_F(TmnetTerm, TheYieldServesAWaitingInterrupt) {
  connect(TMNET_FEATURE_GUI, 0);
  client_says(interrupt_header());
  EXPECT_EQ(ss_yield(), 1);
  EXPECT_NE(com_dbg_ctl_bits & kDbgInterruptRequest, 0u);
  EXPECT_EQ(tmnet_srv_ping(), 1);
  EXPECT_TRUE(client_reads().empty());
}

TEST_F(TmnetTerm, AnInterruptWithoutAConnectionDoesNothing) {
  tmnet_srv_interrupt();
  EXPECT_EQ(com_dbg_ctl_bits, 0u);
}

// An interrupt arriving while the server waits for another message is
// served on the way.
TEST_F(TmnetTerm, AnInterruptAmongTheMessagesIsServedOnTheWay) {
  connect(TMNET_FEATURE_GUI, 0);
  Bytes b = interrupt_header();
  const Bytes reply = {0, 0, 0, 2, TMNET_MSG_REPLY, 0, 0, 0, 7, 9};
  b.insert(b.end(), reply.begin(), reply.end());
  client_says(b);
  uint8_t got[2] = {};
  ASSERT_EQ(tmnet_recv_msg(tmnet_conn_of(handle), TMNET_MSG_REPLY | TMNET_MSG_HEADER, 2, got), 1);
  EXPECT_EQ(got[1], 9);
  EXPECT_NE(com_dbg_ctl_bits & kDbgInterruptRequest, 0u);
}

// ---------------------------------------------------------------- keymaps

std::vector<wm::KeymapRow> three_rows() {
  std::vector<wm::KeymapRow> rows(3);
  for (uint16_t i = 0; i < 3; ++i) {
    rows[i].code = uint16_t(0x0101 + i);
    rows[i].seq[0] = 0x1B;
    rows[i].seq[1] = uint16_t('A' + i);
  }
  return rows;
}

// The three rows, every word big-endian, compressed.
// Each row: a literal block of six bytes (the code, ESC and a letter), then
// a run of 46 zeros.
const std::string kThreeRowsLength = "001B";
const std::string kThreeRowsCompressed =
    "050101001B0041AD00"
    "050102001B0042AD00"
    "050103001B0043AD00";

void TmnetTerm::keymap_then_reply(const uint8_t given[4], uint8_t flag) {
  close(sp.fd[1]);
  sp.fd[1] = -1;
  connect(TMNET_FEATURE_GUI | 0x4, 0);
  const uint32_t h = wm::tmnet_srv_keymap("DATA ENTRY", wm::keymap_rows_put(three_rows()));
  EXPECT_EQ(std::memcmp(&h, given, 4), 0);
  uint8_t reply[2] = {};
  EXPECT_EQ(tmnet_recv_msg(tmnet_conn_of(handle), TMNET_MSG_REPLY | TMNET_MSG_HEADER, 2, reply), 1);
  EXPECT_EQ(reply[1], flag);
  EXPECT_NE(com_dbg_ctl_bits & kDbgInterruptRequest, 0u);
}

TEST_F(TmnetTerm, KeymapDownloadGoldenBytes) {
  const std::string head = "0000000013000000" "4D454E5520454E545259";  // header 19, "MENU ENTRY"
  struct Case {
    const char* what;
    uint32_t mask;
    std::vector<wm::KeymapRow> rows;
    std::string sent;
  };
  const Case cases[] = {
      {"three rows with the rows feature", TMNET_FEATURE_GUI | 0x4, three_rows(),
       head + "0003" + kThreeRowsLength + kThreeRowsCompressed},
      {"no rows", TMNET_FEATURE_GUI | 0x4, {}, head + "0000"},
      {"rows without the feature", TMNET_FEATURE_GUI, three_rows(), head + "0000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (handle == 0) connect(c.mask, 0);
    tmnet_handshake_reset(c.mask, 0);
    const Bytes answer = {0x12, 0x34, 0x56, 0x78};
    client_says(answer);
    const uint32_t h = wm::tmnet_srv_keymap("MENU ENTRY", wm::keymap_rows_put(c.rows));
    EXPECT_EQ(term_hex(client_reads()), c.sent);
    uint8_t kept[4];
    std::memcpy(kept, &h, 4);
    EXPECT_EQ(Bytes(kept, kept + 4), answer);  // the client's bytes as they came
  }
}

// An interrupt the client sends while the server waits for a keymap's
// handle is not read as the handle: the handle comes out as the client gave
// it, and the interrupt acts afterwards, at the next receive. Four zero
// bytes with nothing behind them are a zero handle; a zero handle with a
// message right behind it leaves that message whole.
TEST_F(TmnetTerm, AnInterruptBeforeAKeymapHandleActsAfterIt) {
  const Bytes reply = {0, 0, 0, 2, TMNET_MSG_REPLY, 0, 0, 0, 7, 9};
  const Bytes handle_bytes = {0x12, 0x34, 0x56, 0x78};
  const Bytes zero = {0, 0, 0, 0};
  struct Case {
    const char* what;
    Bytes before;   // what the client sent before the handle
    Bytes handle;   // the handle it answered
    Bytes after;    // what it sent behind the handle, before the reply
    bool interrupted;
  };
  const Case cases[] = {
      {"no interrupt", {}, handle_bytes, {}, false},
      {"an interrupt before the handle", interrupt_header(), handle_bytes, {}, true},
      {"two interrupts before the handle", tmnet_bytes::cat({interrupt_header(), interrupt_header()}), handle_bytes,
       {}, true},
      {"an interrupt before a zero handle", interrupt_header(), zero, {}, true},
      {"a zero handle, an interrupt behind it", {}, zero, interrupt_header(), true},
      {"a zero handle alone", {}, zero, {}, false},
  };
  connect(TMNET_FEATURE_GUI, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    com_dbg_ctl_bits = 0;
    client_says(tmnet_bytes::cat({c.before, c.handle, c.after}));
    const uint32_t h = wm::tmnet_srv_keymap("MENU ENTRY", wm::keymap_rows_put({}));
    EXPECT_EQ(Bytes(reinterpret_cast<const uint8_t*>(&h), reinterpret_cast<const uint8_t*>(&h) + 4), c.handle);
    EXPECT_EQ(com_dbg_ctl_bits & kDbgInterruptRequest, 0u);  // not yet: the keymap's wait only took the handle
    client_says(reply);
    uint8_t got[2] = {};
    ASSERT_EQ(tmnet_recv_msg(tmnet_conn_of(handle), TMNET_MSG_REPLY | TMNET_MSG_HEADER, 2, got), 1);
    EXPECT_EQ(got[1], 9);
    EXPECT_EQ((com_dbg_ctl_bits & kDbgInterruptRequest) != 0, c.interrupted);
    client_reads();
  }
}

// A scripted client sends its interrupt while the server downloads a
// keymap, before it answers the handle: the server keeps the handle the
// client gave, and the interrupt stops the debugger while the server waits
// for the client's reply.
TEST_F(TmnetTerm, AClientsInterruptDuringAKeymapDownload) {
  const uint8_t given[4] = {0x0A, 0x0B, 0x0C, 0x0D};
  OtherEnd peer([&] {
    close(sp.fd[0]);
    return tmnet_fake_client(sp.fd[1], [&](tmnet_conn* c, std::string* t) {
      std::string e = fakegui_send_interrupt(c, t);
      if (e.empty()) e = fakegui_answer_keymap(c, given, t);
      const uint8_t reply[2] = {0, 4};
      if (e.empty() && !tmnet_send_msg(c, TMNET_MSG_REPLY | TMNET_MSG_HEADER, 2, reply)) e = "REPLY: not sent";
      return e;
    });
  });
  keymap_then_reply(given, 4);
  EXPECT_EQ(peer.wait(),
            "> 95 INTERRUPT H len=0\n"
            "< 19 KEYMAP H len=0\n"
            "< 19 KEYMAP \"DATA ENTRY\"\n"
            "< 19 KEYMAP 0003\n"
            "< 19 KEYMAP " + kThreeRowsLength + "\n"
            "< 19 KEYMAP " + kThreeRowsCompressed + "\n"
            "> 19 KEYMAP 0A0B0C0D\n");
}

// Counts and compressed lengths that would not fit their 16-bit fields are
// an internal fault, and nothing goes to the client.
TEST_F(TmnetTerm, AKeymapTooLargeForItsFieldsIsAFault) {
  connect(TMNET_FEATURE_GUI | 0x4, 0);
  std::vector<wm::KeymapRow> many(0x10000);
  std::vector<wm::KeymapRow> noisy(1300);
  uint32_t x = 12345;
  for (wm::KeymapRow& r : noisy) {
    r.code = uint16_t(x >> 8);
    for (uint16_t& w : r.seq) w = uint16_t((x = x * 1103515245 + 12345) >> 16);
  }
  struct Case {
    const char* what;
    const std::vector<wm::KeymapRow>* rows;
    const char* fault;
  };
  for (const Case& c : {Case{"65536 rows", &many, "2-byte count"}, Case{"incompressible rows", &noisy, "2-byte length"}}) {
    SCOPED_TRACE(c.what);
    os_reset_for_tests();
    EXPECT_EQ(wm::tmnet_srv_keymap("DATA ENTRY", wm::keymap_rows_put(*c.rows)), 0u);
    EXPECT_NE(os_first_sys_err().find(c.fault), std::string::npos) << os_first_sys_err();
    EXPECT_TRUE(client_reads().empty());
  }
}

// A client that came back gets every keymap again with its rows; the
// handles it gives replace the old ones in the index and as the current
// and default keymap.
TEST_F(TmnetTerm, AReturningClientGetsEveryKeymapWithItsRows) {
  if (fms_table(FMS_TYPE_MM) == nullptr) fms_init();
  mmfile_reset_for_tests();
  wm::xwm_reset_for_tests();
  connect(TMNET_FEATURE_GUI | 0x4, 0);
  const Bytes old_handles = {0, 0, 0, 1, 0, 0, 0, 2};
  client_says(old_handles);
  const uint32_t data_entry = wm::wm_add_keymap("DATA ENTRY", {});
  const uint32_t menu_entry = wm::wm_add_keymap("MENU ENTRY", three_rows());
  wm::Xwm& x = wm::xwm();
  x.keymap_name = "MENU ENTRY";
  x.keymap_handle = menu_entry;
  x.default_keymap = data_entry;
  const Bytes first = client_reads();
  client_says({0xA0, 0xA1, 0xA2, 0xA3, 0xB0, 0xB1, 0xB2, 0xB3});
  wm::wm_resend_keymaps();
  EXPECT_EQ(client_reads(), first);  // the same names and rows as at first
  EXPECT_EQ(term_hex(first), "0000000013000000" "4441544120454E545259" "0000"
                        "0000000013000000" "4D454E5520454E545259" "0003" + kThreeRowsLength + kThreeRowsCompressed);
  const Bytes a = {0xA0, 0xA1, 0xA2, 0xA3}, b = {0xB0, 0xB1, 0xB2, 0xB3};
  auto bytes = [](uint32_t h) { return Bytes(reinterpret_cast<uint8_t*>(&h), reinterpret_cast<uint8_t*>(&h) + 4); };
  EXPECT_EQ(bytes(wm::wm_keymap_handle("DATA ENTRY")), a);
  EXPECT_EQ(bytes(wm::wm_keymap_handle("MENU ENTRY")), b);
  EXPECT_EQ(bytes(x.keymap_handle), b);
  EXPECT_EQ(bytes(x.default_keymap), a);
  EXPECT_EQ(bytes(x.show.keymap), b);
  wm::xwm_reset_for_tests();
}

// ---------------------------------------------------------------- requests

// The runtime's option names: the token group "OPT".
int option_tokens(const uint8_t*, const uint8_t*, uint8_t, const uint8_t* name, std::vector<CvTokenItem>* out,
                  uint8_t*) {
  if (std::memcmp(name, "OPT ", 4) != 0) return 1;
  for (auto [v, t] : {std::pair<uint32_t, const char*>{259, "HELP"}, {300, "GO AND SAVE"}}) {
    CvTokenItem i{};
    i.value = v;
    put_text(i.text, 30, t);
    out->push_back(i);
  }
  return 1;
}

Bytes option_request(uint32_t number, uint32_t len, const std::string& name) {
  Bytes b = {0, 0, 0, 0, TMNET_MSG_GET_OPT, 0, 0, 0};
  b.resize(8 + 132, 0);
  put_be32(b.data() + 8, number);
  put_be32(b.data() + 12, len);
  std::memcpy(b.data() + 16, name.data(), std::min<size_t>(name.size(), 124));
  return b;
}

// The option request is served while the server waits for something else:
// its 132 bytes come back with the number or the name filled in.
TEST_F(TmnetTerm, OptionByNumberAndByName) {
  cv_reset_for_tests();
  cv_set_token_source(option_tokens);
  struct Case {
    const char* what;
    Bytes request;
    uint32_t number;    // in the answer
    std::string name;   // the answer's name area up to its first zero
  };
  const std::string long_name = "HELP" + std::string(196, ' ');
  const Case cases[] = {
      {"name of a number", option_request(300, 0, ""), 300, "GO AND SAVE"},
      {"number of a name", option_request(0, 4, "HELP"), 259, "HELP"},
      {"an unknown name", option_request(7, 5, "NOSUCH"), 278, "NOSUCH"},
      {"a length beyond the name area", option_request(0, 100000, long_name), 259, long_name.substr(0, 124)},
  };
  connect(TMNET_FEATURE_GUI, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    client_says(c.request);
    client_says({0, 0, 0, 2, TMNET_MSG_REPLY, 0, 0, 0, 1, 2});
    uint8_t got[2] = {};
    ASSERT_EQ(tmnet_recv_msg(tmnet_conn_of(handle), TMNET_MSG_REPLY | TMNET_MSG_HEADER, 2, got), 1);
    const Bytes answer = client_reads();
    ASSERT_EQ(answer.size(), 132u);
    EXPECT_EQ(get_be32(answer.data()), c.number);
    const char* area = reinterpret_cast<const char*>(answer.data() + 8);
    EXPECT_EQ(std::string(area, strnlen(area, 124)), c.name);
  }
  cv_set_token_source(nullptr);
  cv_reset_for_tests();
}

// Without an image editor the designer's requests are read whole and have
// no effect, the lists get no answer, and the message waited for is still
// read in step; a client without the graphical feature may not ask them.
TEST_F(TmnetTerm, DesignerRequestsWithoutAnEditorAreConsumed) {
  auto request = [](uint8_t code, Bytes body) {
    Bytes b = {0, 0, 0, 0, code, 0, 0, 0};
    b.insert(b.end(), body.begin(), body.end());
    return b;
  };
  Bytes edit_cmd = {0, 0, 0x0B, 0xB8};  // 3,000 bytes of properties
  edit_cmd.resize(4 + 3000, '@');
  struct Case {
    const char* what;
    uint32_t mask;
    Bytes request;
    int received;  // the reply after it
  };
  const Case cases[] = {
      {"add item", TMNET_FEATURE_GUI, request(TMNET_MSG_ADD_ITEM, Bytes(27, 'a')), 1},
      {"move item", TMNET_FEATURE_GUI, request(TMNET_MSG_MOVE_ITEM, {2, 4, 3, 9}), 1},
      {"resize item", TMNET_FEATURE_GUI, request(TMNET_MSG_RESIZE_ITEM, Bytes(6, 1)), 1},
      {"deferred edit", TMNET_FEATURE_GUI, request(TMNET_MSG_DEFER_EDIT, Bytes(5, 1)), 1},
      {"an edit command of 3,000 bytes", TMNET_FEATURE_GUI, request(TMNET_MSG_GUI_EDIT_CMD, edit_cmd), 1},
      {"applications", TMNET_FEATURE_GUI, request(TMNET_MSG_GET_APPS, {}), 1},
      {"files", TMNET_FEATURE_GUI, request(TMNET_MSG_GET_FILES, {'A', 'B', 'C'}), 1},
      {"fields", TMNET_FEATURE_GUI, request(TMNET_MSG_GET_FIELDS, Bytes(11, 'f')), 1},
      {"a client without the graphical feature", 0, request(TMNET_MSG_MOVE_ITEM, {2, 4, 3, 9}), 0},
  };
  connect(TMNET_FEATURE_GUI, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tmnet_handshake_reset(c.mask, 0);
    client_says(c.request);
    client_says({0, 0, 0, 2, TMNET_MSG_REPLY, 0, 0, 0, 1, 5});
    uint8_t got[2] = {};
    EXPECT_EQ(tmnet_recv_msg(tmnet_conn_of(handle), TMNET_MSG_REPLY | TMNET_MSG_HEADER, 2, got), c.received);
    if (c.received == 1) {
      EXPECT_EQ(got[1], 5);
    }
    EXPECT_TRUE(client_reads().empty());
    uint8_t rest[4096];
    while (recv(sp.fd[0], rest, sizeof rest, MSG_DONTWAIT) > 0) {
    }
  }
}

// ---------------------------------------------------------------- the terminal's end

TEST_F(TmnetTerm, FinishReachesTheClientAndEndsWhenItCloses) {
  const uint8_t given[4] = {0xCA, 0xFE, 0x00, 0x01};
  OtherEnd peer([&] {
    close(sp.fd[0]);
    return tmnet_fake_client(sp.fd[1], [&](tmnet_conn* c, std::string* t) {
      std::string e = fakegui_answer_keymap(c, given, t);
      if (e.empty()) e = fakegui_send_interrupt(c, t);
      const uint8_t reply[2] = {0, 1};
      if (e.empty() && !tmnet_send_msg(c, TMNET_MSG_REPLY | TMNET_MSG_HEADER, 2, reply)) e = "REPLY: not sent";
      if (e.empty()) e = fakegui_read_finish(c, t);
      return e;  // the child's end closes as it exits
    });
  });
  // The interrupt is served while the server waits for the reply.
  keymap_then_reply(given, 1);
  const auto start = std::chrono::steady_clock::now();
  wm::tmnet_srv_finish(com->com_trm);
  // Well inside the five seconds a client that stays gets.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  EXPECT_EQ(peer.wait(),
            "< 19 KEYMAP H len=0\n"
            "< 19 KEYMAP \"DATA ENTRY\"\n"
            "< 19 KEYMAP 0003\n"
            "< 19 KEYMAP " + kThreeRowsLength + "\n"
            "< 19 KEYMAP " + kThreeRowsCompressed + "\n"
            "> 19 KEYMAP CAFE0001\n"
            "> 95 INTERRUPT H len=0\n"
            "< 14 FINISH H len=0\n");
}

// A client already gone does not stop the end.
TEST_F(TmnetTerm, FinishWithTheClientGone) {
  connect(TMNET_FEATURE_GUI, 0);
  close(sp.fd[1]);
  sp.fd[1] = -1;
  wm::tmnet_srv_finish(com->com_trm);
  SUCCEED();
}

// Over the broker's pipe pair the files go at once.
TEST_F(TmnetTerm, FinishRemovesThePipes) {
  TempDir dir;
  const std::string root = dir.file("sess");
  OtherEnd peer([&] {
    tmnet_reset_all();
    tmnet_set_role(TMNET_ROLE_BROKER);
    if (!tmnet_wait_for(root + ".wr")) return std::string("no pipes");
    uint32_t h = 0;
    if (const char* e = tmnet_start_pipes(&h, root.c_str())) return std::string(e);
    TmnetFailuresReturn failures_return;
    std::string t;
    const std::string e = fakegui_read_finish(tmnet_conn_of(h), &t);
    return e.empty() ? t : t + "error: " + e + "\n";
  });
  ASSERT_EQ(tmnet_start_pipes(&com->com_conn, root.c_str()), nullptr);
  handle = com->com_conn;
  wm::tmnet_srv_finish(com->com_trm);
  for (const char* suffix : {".rd", ".wr", ".uid"}) EXPECT_FALSE(std::filesystem::exists(root + suffix)) << suffix;
  EXPECT_EQ(peer.wait(), "< 14 FINISH H len=0\n");
}

}  // namespace
