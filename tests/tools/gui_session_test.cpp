// Whole sessions of the fake graphical client through the broker command:
// kivod on a data directory with a USER record, the client over TLS at
// the versions and masks of each case, kivo (its scripted build) started
// for it on the session's pipes. The screens fixture
// (tests/data/screens-run.txt) shows its one item; the client answers the
// show, and what the process wrote into SCRNOUT says what reached it.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fakegui.h"
#include "keydef_fixture.h"
#include "kivod_fixture.h"
#include "support/broker.h"
#include "support/datadir.h"
#include "support/scripted.h"
#include "support/session.h"
#include "tmnet_fixture.h"

namespace {
namespace fs = std::filesystem;

// The keymap handle of every display block in a transcript (its four
// bytes as the client gave them, read little-endian).
std::vector<std::string> block_keymaps(const std::string& transcript) {
  std::vector<std::string> out;
  for (const std::string& l : lines_of(transcript, "< block ")) {
    const size_t at = l.find(" keymap=");
    out.push_back(at == std::string::npos ? "" : l.substr(at + 8, 8));
  }
  return out;
}

// A broker over a session directory of the fixtures `files`, user alice
// with her password, the engine started for each login with `args`; the
// protocol logs of every process at every mask in the work directory.
class GuiBroker {
 public:
  // "" or what kept the broker from starting.
  std::string start(std::initializer_list<std::string> files, const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& more = {}) {
    tmnet_reset_all();
    if (std::string e = s.load(files); !e.empty()) return e;
    env_ = {{"ZIVUVARO", s.dir.path()},
            {"HOME", s.dir.path()},
            {"KIVO_STANDIN_RESULTS", "KIVO_MENU=2"},
            {"KIVO_USAGE_LOG", s.dir.file("usage.log")},
            {"KIVO_USAGE_BITS", "0x9"},
            {"KIVO_EM_BLD_LOG", s.dir.file("build.log")},
            {"KIVO_SSL_DIR", tmnet_ssl_dir(work.path())},
            {"KIVO_NET_LOG", work.file("net")},
            {"KIVO_NET_LOG_MASK", "0xFFFFFFFF"},
            {"KIVO_WM_LOG", work.file("wm.log")}};
    for (const auto& [k, v] : more) env_[k] = v;
    for (const auto& [k, v] : env_) setenv(k.c_str(), v.c_str(), 1);
    // The engines start in the session directory, where they leave their
    // notes.
    const fs::path here = fs::current_path();
    fs::current_path(s.dir.path());
    std::string said = broker_.start(s, work, kPassword, args);
    fs::current_path(here);
    return said;
  }
  ~GuiBroker() {
    stop();
    for (const auto& [k, v] : env_) unsetenv(k.c_str());
  }
  void stop() { broker_.stop(); }
  FakeGuiOptions client() const {
    FakeGuiOptions o = kivod_client(broker_.port_file, "alice", kPassword);
    o.handshake = true;
    return o;
  }
  // Waits until the broker removed every session's directory.
  bool sessions_ended() const {
    return tmnet_wait_until(broker_.run, [&] { return fs::is_empty(broker_.run); });
  }
  // Waits until the sessions ended and stops the broker: "" when they did
  // and their engines ended with status 0, else the broker's log.
  std::string ended_well() {
    const bool ended = sessions_ended();
    stop();
    const std::string log = broker_log();
    return ended && log.find("ended with status 0") != std::string::npos ? "" : log;
  }
  // Every protocol log of the processes of the test, by file name.
  std::map<std::string, std::string> net_logs() const {
    std::map<std::string, std::string> logs;
    for (const auto& e : fs::directory_iterator(work.path()))
      if (e.path().filename().string().rfind("net-", 0) == 0)
        logs[e.path().filename().string()] = read_file(e.path().string());
    return logs;
  }
  std::string engine_log() const {
    std::string all;
    for (const auto& [name, text] : net_logs())
      if (name.size() > 7 && name.substr(name.size() - 7) == ".server") all += text;
    return all;
  }
  std::string broker_log() const { return read_file(broker_.log); }
  std::string session_token() const {
    for (const auto& e : fs::directory_iterator(broker_.run)) {
      const std::string uid = read_file(e.path().string() + "/root.uid");
      return uid.substr(0, uid.find('\n'));
    }
    return "";
  }

  static constexpr const char* kPassword = "s3cret";
  Session s;
  TempDir work;
  std::map<std::string, std::string> env_;
  TestBroker broker_;
};

const std::vector<std::string> kScreens = {"-a=0XY", "-t=inquiry", "-p=screens", "-d=XDB"};

// The client types into the item (image row 2, column 8 of the window at
// row 2, column 3: the screen's row 3, column 10) and leaves with 274.
FakeGuiAnswer typed(const std::string& text, bool as_long = false) {
  FakeGuiAnswer a;
  a.typed = text;
  a.typed_row = 3;
  a.typed_col = 10;
  a.typed_as_long = as_long;
  a.key = 274;
  a.row = 3;
  a.col = 10;
  return a;
}

// A show left unanswered: its link cut as a network fault cuts it
// (`drop`), or kept open and silent.
FakeGuiAnswer unanswered(bool drop) {
  FakeGuiAnswer a;
  (drop ? a.drop : a.hold) = true;
  return a;
}

TEST(BrokerGuiSession, TheScreensAnswerReachesTheFileAtEachVersion) {
  struct Case {
    const char* what;
    int version;
    uint32_t mask2;
    FakeGuiAnswer answer;
    std::string record;
  };
  const Case cases[] = {
      {"version 4, every feature but the constants", 4, 0x7F, typed("SMITH"), "0001SMITH       "},
      {"version 4, a UTF-8 client's own letters", 4, 0x7F, typed("Zo\xC3\xAB"), "0001Zo\xEB         "},
      {"version 4, a byte client", 4, 0x3F, typed("SMITH"), "0001SMITH       "},
      {"version 3", 3, 0x3F, typed("SMITH"), "0001SMITH       "},
      {"version 2", 2, 0x3F, typed("SMITH"), "0001SMITH       "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GuiBroker b;
    ASSERT_EQ(b.start({"orders-app.txt", "orders-run.txt", "screens-run.txt"}, kScreens), "");
    FakeGuiOptions o = b.client();
    o.version = c.version;
    o.mask2 = c.mask2;
    o.shows = {c.answer};
    o.transcript = b.work.file("client.transcript");
    FakeGuiResult r = fakegui_run(o);
    EXPECT_EQ(r.error, "") << r.transcript;
    EXPECT_EQ(b.ended_well(), "");
    EXPECT_EQ(xdb_records(b.s.dir.path(), "SCRNOUT"), (std::vector<std::string>{c.record})) << r.transcript;
    const std::vector<std::string> fields = lines_of(r.transcript, "< field 3,");
    if (c.mask2 & 0x40) {
      // CUSTNAME's description: a 12-cell alpha field at row 3, column 10,
      // by which a UTF-8 client draws it (its text plane stays blank).
      EXPECT_EQ(fields, (std::vector<std::string>{"< field 3,10 1x12 type=1 flags=0,0 \"\""})) << r.transcript;
    } else {
      // The screen's text reached the client's planes; a byte client is
      // told of editable fields only, and the inquiry's item is not one.
      EXPECT_EQ(lines_of(r.transcript, "< | 3 "), (std::vector<std::string>{"< | 3     NAME"})) << r.transcript;
      EXPECT_TRUE(fields.empty()) << r.transcript;
    }
    EXPECT_NE(r.transcript.find("< 14 FINISH H len=0\n< end"), std::string::npos) << r.transcript;
  }
}


// The client cuts its link while the screens fixture with menus
// (tests/data/screens-menus-run.txt) waits for its answer and comes back
// with the session's token: the show is repeated in full and its answer
// reaches the file. No log of the engine, the broker or the
// clients holds the password or the token.
TEST(BrokerGuiSession, AClientThatDropsDuringAShowComesBackToIt) {
  GuiBroker b;
  ASSERT_EQ(b.start({"orders-app.txt", "orders-run.txt", "screens-run.txt", "screens-menus-run.txt"}, kScreens), "");
  FakeGuiOptions first = b.client();
  first.mask2 = 0x3F;
  first.shows = {unanswered(true)};
  first.transcript = b.work.file("first.transcript");
  FakeGuiResult r1 = fakegui_run(first);
  ASSERT_EQ(r1.error, "") << r1.transcript;
  ASSERT_TRUE(tmnet_wait_until(b.work.path(), [&] {
    return b.engine_log().find("tmnet_srv_reconnect - calling tmnet_restart_pipes") != std::string::npos;
  })) << b.engine_log();
  const std::string token = b.session_token();
  ASSERT_EQ(token.size(), 9u);

  FakeGuiOptions back = b.client();
  back.mask2 = 0x3F;
  back.reconnect_id = token;
  back.keymap_handle = 0x4B4E0001;
  back.shows = {typed("SMITH")};
  back.transcript = b.work.file("back.transcript");
  FakeGuiResult r2 = fakegui_run(back);
  EXPECT_EQ(r2.error, "") << r2.transcript;
  EXPECT_EQ(b.ended_well(), "");
  EXPECT_EQ(xdb_records(b.s.dir.path(), "SCRNOUT"), (std::vector<std::string>{"0001SMITH       "}))
      << r2.transcript;

  // The repeated show: a new client's blank planes end as the first
  // client's did, so its text difference covered every cell that holds
  // something; the menus in full; the language only the first time.
  EXPECT_FALSE(lines_of(r1.transcript, "< | ").empty()) << r1.transcript;
  EXPECT_EQ(lines_of(r2.transcript, "< | "), lines_of(r1.transcript, "< | ")) << r2.transcript;
  EXPECT_EQ(lines_of(r1.transcript, "< language ").size(), 1u) << r1.transcript;
  EXPECT_TRUE(lines_of(r2.transcript, "< language ").empty()) << r2.transcript;
  // The fixture's image has two option children: the process's menu goes
  // in full, and in full again after the reconnection.
  const std::vector<std::string> in_full = {"< menu 0 entries=2 @SMT=0@ST=Process", "< menu entry T @SAC=5",
                                            "< menu entry T @SAC=7"};
  EXPECT_EQ(lines_of(r1.transcript, "< menu "), in_full) << r1.transcript;
  EXPECT_EQ(lines_of(r2.transcript, "< menu "), in_full) << r2.transcript;
  // Each keymap goes with its rows at the start and again after the
  // reconnection; every display block carries the handle the client gave
  // the show's keymap (MENU ENTRY, the second), the new one after it.
  for (const std::string* t : {&r1.transcript, &r2.transcript})
    for (const char* name : {"DATA ENTRY", "MENU ENTRY"}) {
      const std::string head = std::string("< 19 KEYMAP \"") + name + "\"\n< 19 KEYMAP ";
      const size_t at = t->find(head);
      ASSERT_NE(at, std::string::npos) << *t;
      EXPECT_NE(t->substr(at + head.size(), 4), "0000") << name << "\n" << *t;
    }
  EXPECT_EQ(block_keymaps(r1.transcript), (std::vector<std::string>{"02004D4B"})) << r1.transcript;
  EXPECT_EQ(block_keymaps(r2.transcript), (std::vector<std::string>{"02004E4B"})) << r2.transcript;
  // The engine's log names the reconnection.
  EXPECT_NE(b.engine_log().find("tmnet_srv_reconnect"), std::string::npos);

  std::map<std::string, std::string> logs = b.net_logs();
  logs["kivod"] = b.broker_log();
  logs["first"] = read_file(first.transcript);
  logs["back"] = read_file(back.transcript);
  logs["wm"] = read_file(b.work.file("wm.log"));
  for (const auto& [name, text] : logs) {
    EXPECT_EQ(text.find(GuiBroker::kPassword), std::string::npos) << name;
    EXPECT_EQ(text.find(token), std::string::npos) << name;
  }
}

// No client comes back within the limit: the show's caller gets 356, the
// session ends as failed (status 255) and says why in its log, the broker
// removes its directory, and nothing reached the file.
TEST(BrokerGuiSession, NoClientWithinTheLimitEndsTheSession) {
  GuiBroker b;
  ASSERT_EQ(b.start({"orders-app.txt", "orders-run.txt", "screens-run.txt"}, kScreens,
                    {{"KIVO_PIPE_TIMEOUT", "1"}, {"KIVO_TEST_MINUTE_MS", "50"}}),
            "");
  FakeGuiOptions first = b.client();
  first.shows = {unanswered(true)};
  FakeGuiResult r = fakegui_run(first);
  ASSERT_EQ(r.error, "") << r.transcript;
  EXPECT_TRUE(b.sessions_ended()) << b.broker_log();
  b.stop();
  const std::string wm = read_file(b.work.file("wm.log"));
  const std::vector<std::string> shows = lines_of(wm, "wm_show_new ");
  ASSERT_FALSE(shows.empty()) << wm;
  EXPECT_NE(shows.back().find(" key=356 "), std::string::npos) << wm;
  const std::string log = b.broker_log();
  EXPECT_NE(log.find("session for user alice started"), std::string::npos) << log;
  EXPECT_NE(log.find("kivo: the client did not come back within 1 minute (KIVO_PIPE_TIMEOUT): the session ends\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(" ended with status 255"), std::string::npos) << log;
  for (const std::string& rec : xdb_records(b.s.dir.path(), "SCRNOUT"))
    EXPECT_EQ(rec.find("SMITH"), std::string::npos) << rec;
}

// The widgets fixture (tests/data/widgets-show.txt): the widgets message
// holds the button PRINT, the item widget's image is fetched by the
// reference its field's tokens carry, and the keys the client selects
// reach WDGOUT through "--- SLCTKEYS".
TEST(BrokerGuiSession, TheWidgetsAndSelectedKeysOfAShow) {
  GuiBroker b;
  ASSERT_EQ(b.start({"orders-app.txt", "orders-run.txt", "widgets-run.txt", "widgets-show.txt"},
                    {"-a=0XY", "-t=inquiry", "-p=widgetshow", "-d=XDB"}),
            "");
  FakeGuiOptions o = b.client();
  FakeGuiAnswer a;
  a.key = 274;
  a.slct = {{7, 12, 0, 0, "SEL1"}, {8, 13, 0, 0, "SEL2 TWO"}};
  FakeGuiAsk images;
  images.kind = FakeGuiAsk::kImages;
  a.asks = {images};
  o.shows = {a};
  FakeGuiResult r = fakegui_run(o);
  EXPECT_EQ(r.error, "") << r.transcript;
  EXPECT_EQ(b.ended_well(), "");
  // The button in the widgets message; the item widget CODEW in the
  // tokens of its item's field.
  const std::vector<std::string> widgets = lines_of(r.transcript, "< widget ");
  EXPECT_NE(std::find(widgets.begin(), widgets.end(), "< widget box=0 6,3 @ST=Print@SL=3,6@SSZ=8,1"), widgets.end())
      << r.transcript;
  const std::vector<std::string> code = lines_of(r.transcript, "< field 5,10 1x4 type=1 ");
  ASSERT_EQ(code.size(), 1u) << r.transcript;
  EXPECT_NE(code[0].find(" tokens=@SL=10,5@SSZ=4,1"), std::string::npos) << r.transcript;
  // CODEW names the resource LOGO (kind 2): the field's tokens refer to its
  // small icon (record 3, type 3) of 0XY 01 by context 1, which the client
  // fetches: the fixture's bytes and their terminator.
  EXPECT_NE(code[0].find("@SSI=#0XY.01."), std::string::npos) << r.transcript;
  EXPECT_NE(code[0].find(",00000001.0003.03"), std::string::npos) << r.transcript;
  EXPECT_EQ(lines_of(r.transcript, "= image "),
            std::vector<std::string>{"= image 00000001 kind=2 size=11 \"small-icon.\""})
      << r.transcript;
  std::map<std::string, std::string> got;
  for (const std::string& rec : xdb_records(b.s.dir.path(), "WDGOUT", 67)) {
    std::string name = rec.substr(4, 30);
    name.erase(name.find_last_not_of(' ') + 1);
    got[name] = rec.substr(34, 3) + "|" + rec.substr(66, 1);
  }
  EXPECT_EQ(got["SEL1"], "KEY|S") << r.transcript;
  EXPECT_EQ(got["SEL2 TWO"], "KEY|S") << r.transcript;
  EXPECT_EQ(got.count("PRINT"), 1u);
}

// While the screens fixture waits for its answer the client asks an
// option's name and the external form of a date at the item (no date
// item there: an empty text), and sends an interrupt, which under
// KIVO_BREAK_MM leaves a memory note in "pool.dmp"; then it answers as
// without the requests, and the record is written.
TEST(BrokerGuiSession, RequestsWhileAShowWaits) {
  GuiBroker b;
  ASSERT_EQ(b.start({"orders-app.txt", "orders-run.txt", "screens-run.txt"}, kScreens, {{"KIVO_BREAK_MM", "1"}}), "");
  FakeGuiOptions o = b.client();
  FakeGuiAnswer a = typed("SMITH");
  FakeGuiAsk option;
  option.number = 274;
  FakeGuiAsk date;
  date.kind = FakeGuiAsk::kDate;
  date.row = 3;
  date.col = 10;
  date.date = "2026121600000000";
  FakeGuiAsk interrupt;
  interrupt.kind = FakeGuiAsk::kInterrupt;
  a.asks = {option, date, interrupt};
  o.shows = {a};
  FakeGuiResult r = fakegui_run(o);
  EXPECT_EQ(r.error, "") << r.transcript;
  EXPECT_EQ(b.ended_well(), "");
  EXPECT_EQ(lines_of(r.transcript, "= "),
            (std::vector<std::string>{"= option 274 \"END\"", "= date 3,10 \"\"", "= interrupt"}))
      << r.transcript;
  EXPECT_EQ(xdb_records(b.s.dir.path(), "SCRNOUT"), (std::vector<std::string>{"0001SMITH       "})) << r.transcript;
  bool noted = false;
  for (const auto& e : fs::directory_iterator(b.s.dir.path()))
    noted = noted || e.path().filename().string().rfind("pool.dmp", 0) == 0;
  EXPECT_TRUE(noted);
}

// A client publishing "pref.readServerStack" gets the process stack at
// each show; after a reconnection by a client that publishes no constants
// the previous client's preference is gone, and so is the stack.
TEST(BrokerGuiSession, TheProcessStackFollowsTheClientsConstants) {
  GuiBroker b;
  ASSERT_EQ(b.start({"orders-app.txt", "orders-run.txt", "screens-run.txt"}, kScreens), "");
  FakeGuiOptions first = b.client();
  first.mask = 0xFFFFFFFF;
  first.constants = {{"pref.readServerStack", "1"}};
  first.shows = {unanswered(true)};
  FakeGuiResult r1 = fakegui_run(first);
  ASSERT_EQ(r1.error, "") << r1.transcript;
  ASSERT_TRUE(tmnet_wait_until(b.work.path(), [&] {
    return b.engine_log().find("tmnet_srv_reconnect - calling tmnet_restart_pipes") != std::string::npos;
  })) << b.engine_log();
  FakeGuiOptions back = b.client();
  back.mask = 0xFFFFFFFF;
  back.reconnect_id = b.session_token();
  back.shows = {typed("SMITH")};
  FakeGuiResult r2 = fakegui_run(back);
  EXPECT_EQ(r2.error, "") << r2.transcript;
  EXPECT_EQ(b.ended_well(), "");
  EXPECT_EQ(xdb_records(b.s.dir.path(), "SCRNOUT"), (std::vector<std::string>{"0001SMITH       "}))
      << r2.transcript;
  EXPECT_FALSE(lines_of(r1.transcript, "< process ").empty()) << r1.transcript;
  EXPECT_TRUE(lines_of(r2.transcript, "< process ").empty()) << r2.transcript;
}

// A LOGIN with the remap flag: the engine runs the remote key definition,
// the client's 176 keys give 18 records per keymap name and the engine ends
// with status 1; the next session's keymaps go with the 176 rows defined.
TEST(BrokerGuiSession, ALoginWithTheRemapFlagDefinesTheKeys) {
  GuiBroker b;
  ASSERT_EQ(b.start({"orders-app.txt", "orders-run.txt", "screens-run.txt"}, kScreens), "");
  FakeGuiOptions define = b.client();
  define.handshake = false;
  define.remap = true;
  define.keydef_raw = FakeGuiKeydef{1, 177, 0};
  FakeGuiResult r1 = fakegui_run(define);
  EXPECT_EQ(r1.error, "") << r1.transcript;
  ASSERT_TRUE(b.sessions_ended()) << b.broker_log();
  ASSERT_TRUE(tmnet_wait_until(b.work.path(), [&] {
    return b.broker_log().find(" ended with status ") != std::string::npos;
  })) << b.broker_log();
  EXPECT_NE(b.broker_log().find(" ended with status 1"), std::string::npos) << b.broker_log();
  std::map<std::string, size_t> per_name;
  for (const std::string& r : keymap_records(b.s.dir.path())) ++per_name[r.substr(0, 23)];
  EXPECT_EQ(per_name, (std::map<std::string, size_t>{{"xterm     ALIDATA ENTRY", 18}, {"xterm     ALIMENU ENTRY", 18}}))
      << r1.transcript;

  FakeGuiOptions o = b.client();
  o.shows = {typed("SMITH")};
  FakeGuiResult r2 = fakegui_run(o);
  EXPECT_EQ(r2.error, "") << r2.transcript;
  EXPECT_EQ(b.ended_well(), "");
  // After the terminal's keymaps the user's own, each with the 176 rows
  // defined (key 300 on, the letters from "a"); the show takes the last.
  for (const char* name : {"DATA ENTRY", "MENU ENTRY"}) {
    const std::string head = std::string("< 19 KEYMAP \"") + name + "\"\n< 19 KEYMAP ";
    const size_t at = r2.transcript.rfind(head);
    ASSERT_NE(at, std::string::npos) << r2.transcript;
    EXPECT_EQ(r2.transcript.substr(at + head.size(), 4), "00B0") << name;
    const size_t rows = r2.transcript.find("\n< 19 KEYMAP ", r2.transcript.find('\n', at + head.size()) + 1);
    EXPECT_EQ(r2.transcript.substr(rows + 13, 28), "03012C0061AFFF03012D0062AFFF") << name;
  }
  EXPECT_EQ(block_keymaps(r2.transcript), (std::vector<std::string>{"04004D4B"})) << r2.transcript;
  EXPECT_EQ(xdb_records(b.s.dir.path(), "SCRNOUT"), (std::vector<std::string>{"0001SMITH       "}));
}

// The coded fixture (tests/data/coded-screen-run.txt) shows COLOUR. A
// UTF-8 client is told of the field, whose description refers to its token
// group; while the show waits it asks that group's tokens by the id the
// reference gave, then leaves as it does without asking. A byte client is
// told of editable fields only, so it sees the token's text on its planes.
// Each time the record holds the token's text.
TEST(BrokerGuiSession, TheTokenListOfACodedItemWhileAShowWaits) {
  struct Case {
    const char* what;
    uint32_t mask2;
    bool ask;
  };
  const Case cases[] = {
      {"a UTF-8 client asking the list", 0x7F, true},
      {"a UTF-8 client that does not ask", 0x7F, false},
      {"a byte client", 0x3F, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GuiBroker b;
    ASSERT_EQ(b.start({"orders-app.txt", "orders-run.txt", "coded-screen-run.txt"},
                      {"-a=0XY", "-t=inquiry", "-p=coded", "-d=XDB"}),
              "");
    FakeGuiOptions o = b.client();
    o.mask2 = c.mask2;
    FakeGuiAnswer a;
    a.key = 274;
    a.row = 3;
    a.col = 10;
    if (c.ask) {
      FakeGuiAsk tokens;
      tokens.kind = FakeGuiAsk::kTokens;
      a.asks = {tokens};
    }
    o.shows = {a};
    FakeGuiResult r = fakegui_run(o);
    EXPECT_EQ(r.error, "") << r.transcript;
    EXPECT_EQ(b.ended_well(), "");
    const std::vector<std::string> fields = lines_of(r.transcript, "< field 3,10 ");
    if (c.mask2 & 0x40) {
      ASSERT_EQ(fields.size(), 1u) << r.transcript;
      const size_t at = fields[0].find(" group=");
      ASSERT_NE(at, std::string::npos) << r.transcript;
      const std::string group = fields[0].substr(at + 7, fields[0].find(' ', at + 7) - at - 7);
      EXPECT_NE(group, "0");
      EXPECT_EQ(lines_of(r.transcript, "= "),
                c.ask ? std::vector<std::string>{"= tokens " + group + " total=3 1=Red 2=Green 3=Blue"}
                      : std::vector<std::string>{})
          << r.transcript;
    } else {
      EXPECT_TRUE(fields.empty()) << r.transcript;
      EXPECT_EQ(lines_of(r.transcript, "< | 3 "), (std::vector<std::string>{"< | 3   COLOUR Green"})) << r.transcript;
    }
    EXPECT_EQ(xdb_records(b.s.dir.path(), "CODEOUT", 14), (std::vector<std::string>{"0001Green     "})) << r.transcript;
  }
}

// The session's end: once the client has read FINISH the engine's pipe
// files are gone from the session's directory while the engine still
// waits for the client; the client closes and the engine ends.
TEST(BrokerGuiSession, ThePipesGoAtTheFinishAndTheEngineEndsWithTheClient) {
  GuiBroker b;
  ASSERT_EQ(b.start({"orders-app.txt", "orders-run.txt", "screens-run.txt"}, kScreens), "");
  FakeGuiOptions o = b.client();
  o.shows = {typed("SMITH")};
  std::string session;
  bool pipes_gone = false, engine_waited = false;
  o.after_finish = [&] {
    for (const auto& e : fs::directory_iterator(b.broker_.run)) session = e.path().string();
    if (session.empty()) return;
    pipes_gone = tmnet_wait_until(session, [&] {
      for (const char* name : {"root.uid", "root.rd", "root.wr"})
        if (fs::exists(session + "/" + name)) return false;
      return true;
    });
    engine_waited = fs::is_directory(session) && b.broker_log().find(" ended with status ") == std::string::npos;
  };
  FakeGuiResult r = fakegui_run(o);
  EXPECT_EQ(r.error, "") << r.transcript;
  ASSERT_NE(session, "") << r.transcript;
  EXPECT_TRUE(pipes_gone) << session;
  EXPECT_TRUE(engine_waited) << b.broker_log();
  EXPECT_TRUE(b.sessions_ended()) << b.broker_log();
  EXPECT_EQ(b.ended_well(), "");
  EXPECT_EQ(xdb_records(b.s.dir.path(), "SCRNOUT"), (std::vector<std::string>{"0001SMITH       "})) << r.transcript;
  EXPECT_NE(r.transcript.find("< 14 FINISH H len=0\n< end"), std::string::npos) << r.transcript;
}

// The bound of the session's end: a client that reads FINISH and keeps its
// link open does not hold the engine. The engine waits for it at most its
// five seconds and ends with status 0 while the client still holds the
// link; only then does the client close.
TEST(BrokerGuiSession, AClientThatKeepsItsLinkAfterTheFinishDoesNotHoldTheEngine) {
  GuiBroker b;
  ASSERT_EQ(b.start({"orders-app.txt", "orders-run.txt", "screens-run.txt"}, kScreens), "");
  FakeGuiOptions o = b.client();
  o.shows = {typed("SMITH")};
  bool ended_while_held = false;
  o.after_finish = [&] {
    // The client's own limit, far past the engine's: a minute.
    for (int turn = 0; turn < 600 && !ended_while_held; ++turn) {
      ended_while_held = fs::is_empty(b.broker_.run) && b.broker_log().find(" ended with status 0") != std::string::npos;
      if (!ended_while_held) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  };
  FakeGuiResult r = fakegui_run(o);
  EXPECT_EQ(r.error, "") << r.transcript;
  EXPECT_TRUE(ended_while_held) << b.broker_log();
  EXPECT_EQ(b.ended_well(), "");
  EXPECT_EQ(xdb_records(b.s.dir.path(), "SCRNOUT"), (std::vector<std::string>{"0001SMITH       "})) << r.transcript;
}

// The fake client as a command (a byte client, which gets the screen's
// text) on the screens fixture, which shows its
// screen again after Return: answered twice (Return, then END) it shows two
// screens and ends with the session. Given one answer only, it reads the
// second screen, says so and ends, closing its link; the engine then
// waits for its client within KIVO_PIPE_TIMEOUT (a minute of 50 ms here)
// and ends. Neither waits for ever.
TEST(BrokerGuiSession, TheFakeClientCommandShowsTwoScreensAndEnds) {
  struct Case {
    const char* what;
    std::vector<std::string> shows;
    int status;
    std::string said;  // on standard error
  };
  const Case cases[] = {
      {"an answer for each screen", {"-show=13,3,10,3,10,SMITH", "-show=274,3,10"}, 0, ""},
      {"one answer for two screens", {"-show=13,3,10,3,10,SMITH"}, 1,
       "kivo-fakegui: the server showed screen 2 and no answer was given for it\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GuiBroker b;
    ASSERT_EQ(b.start({"orders-app.txt", "orders-run.txt", "screens-run.txt"}, kScreens,
                      {{"KIVO_PIPE_TIMEOUT", "1"}, {"KIVO_TEST_MINUTE_MS", "50"}}),
              "");
    const std::string pw = b.work.file("pw.txt"), transcript = b.work.file("client.transcript");
    write_file(pw, std::string(GuiBroker::kPassword) + "\n");
    std::vector<std::string> argv = {"/usr/bin/timeout", "120", KIVO_FAKEGUI_PATH, "-host=localhost",
                                     "-port=" + read_file(b.broker_.port_file), "-user=alice", "-pwfile=" + pw,
                                     "-handshake", "-mask2=0x3F", "-transcript=" + transcript};
    while (!argv[4].empty() && argv[4].back() == '\n') argv[4].pop_back();
    argv.insert(argv.end(), c.shows.begin(), c.shows.end());
    const ChildResult r = run_child(argv);
    const std::string t = read_file(transcript);
    EXPECT_EQ(r.status, c.status) << r.err << t;
    EXPECT_EQ(r.err, c.said) << t;
    EXPECT_EQ(lines_of(t, "< show").size(), 2u) << t;
    EXPECT_EQ(lines_of(t, "< | 3 "), (std::vector<std::string>{"< | 3     NAME", "< | 3     NAME"})) << t;
    EXPECT_EQ(t.find("< 14 FINISH H len=0\n< end") != std::string::npos, c.status == 0) << t;
    EXPECT_TRUE(b.sessions_ended()) << b.broker_log();
    b.stop();
    EXPECT_NE(b.broker_log().find(" ended with status "), std::string::npos) << b.broker_log();
  }
}

// A client that reads a show and then says nothing, its link kept open:
// past the read limit (KIVO_NET_READ_LIMIT, one second here) the engine
// ends the session and says why, and the client meets the end.
TEST(BrokerGuiSession, ASilentClientEndsTheSessionWithAMessage) {
  GuiBroker b;
  // The engine ends as on a broken link, at once (exit status -1), with
  // what it holds still allocated: the sanitizer's leak report would
  // change its status.
  ASSERT_EQ(b.start({"orders-app.txt", "orders-run.txt", "screens-run.txt"}, kScreens,
                    {{"KIVO_NET_READ_LIMIT", "1"}, {"ASAN_OPTIONS", "detect_leaks=0"}}),
            "");
  // The client itself waits longer than the engine.
  setenv("KIVO_NET_READ_LIMIT", "60", 1);
  FakeGuiOptions o = b.client();
  o.shows = {unanswered(false)};
  FakeGuiResult r = fakegui_run(o);
  EXPECT_EQ(r.error, "") << r.transcript;
  EXPECT_NE(r.transcript.find("> no answer\n"), std::string::npos) << r.transcript;
  EXPECT_NE(r.transcript.find("< end\n"), std::string::npos) << r.transcript;
  EXPECT_TRUE(b.sessions_ended()) << b.broker_log();
  b.stop();
  const std::string log = b.broker_log();
  EXPECT_NE(log.find("kivo: the client sent or took nothing for 1 seconds (KIVO_NET_READ_LIMIT): the connection is "
                     "closed"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(" ended with status 255"), std::string::npos) << log;
}

}  // namespace
