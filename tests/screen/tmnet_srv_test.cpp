// The session's start with a graphical client, both ends over a socket
// pair: the server's handshake here, the fake graphical client in a child
// process writing its transcript of both directions, which is compared
// line by line (the process id written as PID).
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fakegui.h"
#include "foundation/foundation.h"
#include "screen/internal/scrsvc.h"
#include "screen/screen_testseam.h"
#include "screen/internal/tmnet_img.h"
#include "screen/internal/tmnet_msg.h"
#include "screen/internal/tmnet_srv.h"
#include "screen/internal/wm1_front.h"
#include "session/sesproc.h"
#include "tmnet_fixture.h"

namespace {

using Env = std::map<std::string, std::string>;
using Lines = std::vector<std::string>;

// Splits at newlines and keeps a last piece that lacks one, so a client that stopped in mid-line
// still shows. Both "a\nb" and "a\nb\n" give two lines; an empty text gives none.
Lines lines_of(const std::string& text) {
  Lines out;
  size_t at = 0;
  for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) out.push_back(text.substr(at, nl - at));
  if (at < text.size()) out.push_back(text.substr(at));
  return out;
}

// The lines every start ends with: the attach answered with 24 x 80.
const Lines kAttach = {
    "< 17 ATTACH H len=0",
    "> 40 RC 0000001800000050",
    "> 40 RC 0000001800000050",
    "> 40 RC 0000001800000050",
};

// Takes its list by value, so the case's own transcript is left unchanged.
Lines with_attach(Lines l) {
  l.insert(l.end(), kAttach.begin(), kAttach.end());
  return l;
}

class TmnetSrv : public testing::Test {
 protected:
  // Clears the connections, the messages, the images and the agreed masks, which are all global to
  // the process, and keeps the two fields of `com` that tests overwrite. Tests that run several
  // sessions call this and `TearDown` themselves.
  void SetUp() override {
    tmnet_reset_all();
    tmnet_msg_reset_for_tests();
    tmnet_img_reset_for_tests();
    tmnet_handshake_reset();
    saved_end_parag = com->com_end_parag;
    saved_gui_front = com->com_gui_front;
  }
  void TearDown() override {
    // `start` puts the variables of a case into this process's environment and leaves them there,
    // so they are removed here. The last one is set by the server itself when a client publishes
    // that constant.
    for (const char* v : {"KIVO_NET_FEATURE_MASK", "KIVO_NET_FEATURE2_MASK", "KIVO_NET_HEADERS", "KIVO_NET_LOG",
                          "KIVO_NET_LOG_MASK", "client.pref.readServerStack"})
      unsetenv(v);
    com->com_end_parag = saved_end_parag;
    com->com_gui_front = saved_gui_front;
    com->com_conn = 0;
    tmnet_img_reset_for_tests();
    tmnet_handshake_reset();
    tmnet_reset_all();
  }

  // Runs the server's start (`first`, or a reconnection) against the fake
  // client in a child; the server's result, the client's transcript with
  // its error, if any, last.
  int start(const FakeGuiOptions& opt, bool first, const Env& env, Lines* transcript) {
    // Set before the child is made and before the server starts, because the server runs in this
    // process and reads them from its environment.
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    SockPair sp;
    const int client_fd = sp.fd[1], server_fd = sp.fd[0];
    OtherEnd peer(
        [&] {
          close(server_fd);  // the server's end closing is the client's end of the link
          // The child begins with a copy of the parent's state. It clears that, takes the client's
          // role, and reads the log and header settings again for itself.
          tmnet_reset_all();
          tmnet_set_role(TMNET_ROLE_UI_CLIENT);
          tmnet_dbg_log_init();
          TmnetFailuresReturn failures_return;
          uint32_t h = 0;
          tmnet_conn_new(&h)->sock = client_fd;
          std::string t;
          const std::string error = fakegui_handshake(tmnet_conn_of(h), opt, &t);
          // The error becomes the last line of the transcript, where the failed reconnection looks
          // for it.
          return error.empty() ? t : t + "error: " + error + "\n";
        },
        env);
    // With the parent's copy closed, the child holds the client's end alone, and its exit is seen
    // by the server as the end of the link.
    close(sp.fd[1]);
    sp.fd[1] = -1;
    uint32_t handle = 0;
    tmnet_conn_new(&handle)->sock = sp.fd[0];
    com->com_conn = handle;
    int result = tmnet_srv_init(1, first);
    // A result of -1 tells a failed attach from a failed start, which gives 0. A reconnection
    // passes no terminal block, so the attach keeps the sizes the images already have.
    if (result == 1 && !tmnet_img_attach(tmnet_conn_of(handle), first ? com->com_trm : nullptr)) result = -1;
    // Closing comes before the wait: a client still expecting data then fails and exits, where it
    // would otherwise keep `wait` blocked.
    close(sp.fd[0]);
    sp.fd[0] = -1;
    tmnet_conn_free(handle);
    com->com_conn = 0;
    std::string said = peer.wait();
    const std::string pid(os_info(11));
    // The process id differs from run to run, so it is replaced together with its two quotes,
    // hence the size plus 2. The word PID holds no quoted id, so the loop ends.
    for (size_t at; (at = said.find('"' + pid + '"')) != std::string::npos;) said.replace(at, pid.size() + 2, "PID");
    *transcript = lines_of(said);
    return result;
  }

  uint8_t saved_end_parag = 0;
  uint8_t saved_gui_front = 0;
};

// Builds a client from the version and masks it will answer with. The remaining options keep their
// defaults: no constants and no reconnection unless the test adds them.
FakeGuiOptions srv_client(int version, uint32_t mask, uint32_t mask2) {
  FakeGuiOptions o;
  o.version = version;
  o.mask = mask;
  o.mask2 = mask2;
  return o;
}

TEST_F(TmnetSrv, GoldenTranscriptsOfTheStartAndTheMasksAgreed) {
  struct Case {
    const char* what;
    FakeGuiOptions opt;
    Env env;
    uint8_t end_parag;
    // The agreed masks are the AND of both offers: FFFFFFFF offered against FF7FFFFF gives
    // FF7FFFFF. With version 3 nothing is exchanged and the server's own mask AND 4 is used.
    uint32_t com, com2;
    uint8_t gui_front;  // 9: unchanged
    Lines transcript;   // before the attach
  };
  // The process id's header carries the id's length as four hex digits, so the expected line has
  // to be worked out at run time. An id of five characters gives 0005.
  const std::string pid_len = [] {
    char b[8];
    std::snprintf(b, sizeof b, "%04X", unsigned(os_info(11).size()));
    return std::string(b);
  }();
  // The agreed bits decide which messages follow. In these rows the second mask is exchanged where
  // 0x80000000 is agreed, the process id is sent where bit 2 is, and the constants are asked for
  // where 0x00800000 is, which FF7FFFFF lacks. The front becomes 3 with 0x80000000, 2 with bit 2
  // alone, and otherwise stays 9. Paragraph character 182 takes 0x200000 out of the offer:
  // FFFFFFFF becomes FFDFFFFF.
  const Case cases[] = {
      {"version 4, every mask exchanged",
       srv_client(4, 0xFF7FFFFF, 0x7F),
       {},
       0,
       0xFF7FFFFF,
       0x7F,
       3,
       {"< 3 REPLY 0204", "< 10 INIT H len=0", "< 10 INIT 01", "> 3 REPLY H len=2 0004",
        "< 68 FEATURE_EXCHANGE H len=4 FFFFFFFF", "> 68 FEATURE_EXCHANGE FF7FFFFF",
        "< 94 FEATURE2_EXCHANGE H len=4 0000007F", "> 94 FEATURE2_EXCHANGE 0000007F",
        "< 69 PROCESS_ID H len=2 " + pid_len, "< 69 PROCESS_ID PID"}},
      {"version 4 with every feature: the constants exchange",
       [] {
         FakeGuiOptions o = srv_client(4, 0xFFFFFFFF, 0x7F);
         // One pair shows the whole layout of the exchange. The server sends a count of 0, and the
         // client answers with its count 1, the name's length 6, the bytes of "pref.x", the
         // value's length 1 and the byte 31, which is the character 1.
         o.constants = {{"pref.x", "1"}};
         return o;
       }(),
       {},
       0,
       0xFFFFFFFF,
       0x7F,
       3,
       {"< 3 REPLY 0204", "< 10 INIT H len=0", "< 10 INIT 01", "> 3 REPLY H len=2 0004",
        "< 68 FEATURE_EXCHANGE H len=4 FFFFFFFF", "> 68 FEATURE_EXCHANGE FFFFFFFF",
        "< 94 FEATURE2_EXCHANGE H len=4 0000007F", "> 94 FEATURE2_EXCHANGE 0000007F",
        "< 69 PROCESS_ID H len=2 " + pid_len, "< 69 PROCESS_ID PID", "< 89 CONSTANTS H len=0",
        "< 89 CONSTANTS 00000000", "> 89 CONSTANTS 00000001", "> 89 CONSTANTS 00000006",
        "> 89 CONSTANTS 707265662E78", "> 89 CONSTANTS 00000001", "> 89 CONSTANTS 31"}},
      {"version 3: no exchanges, the server mask AND 4, no process id",
       srv_client(3, 0xFF7FFFFF, 0x7F),
       {},
       0,
       4,
       0,
       9,
       {"< 3 REPLY 0204", "< 10 INIT H len=0", "< 10 INIT 01", "> 3 REPLY H len=2 0003"}},
      {"a forced mask of 0x200000 loses that bit",
       srv_client(4, 0xFFFFFFFF, 0x7F),
       {{"KIVO_NET_FEATURE_MASK", "0x200000"}},
       0,
       0,
       0,
       9,
       {"< 3 REPLY 0204", "< 10 INIT H len=0", "< 10 INIT 01", "> 3 REPLY H len=2 0004",
        "< 68 FEATURE_EXCHANGE H len=4 00000000", "> 68 FEATURE_EXCHANGE FFFFFFFF"}},
      {"a forced second mask of 0xFF is kept to 0x7F",
       srv_client(4, 0x80000000, 0xFF),
       {{"KIVO_NET_FEATURE2_MASK", "0xFF"}},
       0,
       0x80000000,
       0x7F,
       3,
       {"< 3 REPLY 0204", "< 10 INIT H len=0", "< 10 INIT 01", "> 3 REPLY H len=2 0004",
        "< 68 FEATURE_EXCHANGE H len=4 FFFFFFFF", "> 68 FEATURE_EXCHANGE 80000000",
        "< 94 FEATURE2_EXCHANGE H len=4 0000007F", "> 94 FEATURE2_EXCHANGE 000000FF"}},
      {"a decimal forced mask; paragraph character 182 offers no 0x200000",
       srv_client(4, 0xFFFFFFFF, 0),
       {{"KIVO_NET_FEATURE_MASK", "2"}},
       182,
       2,
       0,
       2,
       {"< 3 REPLY 0204", "< 10 INIT H len=0", "< 10 INIT 01", "> 3 REPLY H len=2 0004",
        "< 68 FEATURE_EXCHANGE H len=4 00000002", "> 68 FEATURE_EXCHANGE FFFFFFFF",
        "< 69 PROCESS_ID H len=2 " + pid_len, "< 69 PROCESS_ID PID"}},
      {"paragraph character 182 offers no 0x200000",
       srv_client(4, 0x00200001, 0),
       {},
       182,
       1,
       0,
       9,
       {"< 3 REPLY 0204", "< 10 INIT H len=0", "< 10 INIT 01", "> 3 REPLY H len=2 0004",
        "< 68 FEATURE_EXCHANGE H len=4 FFDFFFFF", "> 68 FEATURE_EXCHANGE 00200001"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Run by hand between the cases, so that a mask forced through the environment in one row does
    // not reach the next.
    TearDown();
    SetUp();
    com->com_end_parag = c.end_parag;
    // No row expects the server to set 9, so finding it afterwards means the start left the field
    // alone.
    com->com_gui_front = 9;
    Lines t;
    EXPECT_EQ(start(c.opt, true, c.env, &t), 1);
    EXPECT_EQ(t, with_attach(c.transcript));
    const TmnetHandshake& hs = tmnet_handshake();
    EXPECT_EQ(hs.remote_version, c.opt.version);
    EXPECT_EQ(hs.com_feature_mask, c.com);
    EXPECT_EQ(hs.com_feature2_mask, c.com2);
    EXPECT_EQ(com->com_gui_front, c.gui_front);
    // The cells of a screen of 24 by 80.
    EXPECT_EQ(tmnet_images().cells, 1920u);
    // The server publishes the kind of client in its own environment. The name follows the second
    // mask here: HTML once UTF-8 is agreed, CHAR in the rows without it.
    EXPECT_EQ(std::string(std::getenv("client.interface")), c.com2 & TMNET_FEATURE2_UTF8 ? "HTML" : "CHAR");
  }
}

// The server's lines of the start, each from "srv_init" on.
Lines server_lines(const std::string& dir) {
  Lines out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    // The size is tested first because `size() - 7` would wrap round for a shorter name and make
    // `substr` throw. The suffix picks the server's log, as the client writes one in the same
    // directory.
    if (name.size() < 7 || name.substr(name.size() - 7) != ".server") continue;
    // What stands before "srv_init" on a line is cut off, and lines without it are dropped, so the
    // comparison sees the message texts alone.
    for (const std::string& l : lines_of(read_file(e.path().string())))
      if (const size_t at = l.find("srv_init"); at != std::string::npos) out.push_back(l.substr(at));
  }
  return out;
}

TEST_F(TmnetSrv, TheStartLogsEveryStepAndWhatTheClientPublished) {
  TempDir logs;
  // The masks are chosen so that every narrowing shows in the log. The forced 0x80A00042 loses
  // 0x200000 and becomes 80800042. The forced 0xFF is kept to 7F, and against the client's 41
  // leaves 41.
  const Env env = {{"KIVO_NET_LOG", logs.file("net")},
                   {"KIVO_NET_LOG_MASK", "1"},
                   {"KIVO_NET_FEATURE_MASK", "0x80A00042"},
                   {"KIVO_NET_FEATURE2_MASK", "0xFF"}};
  // With 0 here the paragraph character takes nothing from the offer, so the bit missing from the
  // forced mask was lost to the forcing itself.
  com->com_end_parag = 0;
  Lines t;
  FakeGuiOptions opt = srv_client(4, 0xFFFFFFFF, 0x41);
  // The constants are exchanged because 0x00800000 survives in the merged mask. The value "true"
  // under this name is what turns on `send_stack_list`, checked below.
  opt.constants = {{"pref.readServerStack", "true"}};
  ASSERT_EQ(start(opt, true, env, &t), 1);
  EXPECT_EQ(server_lines(logs.path()),
            (Lines{"srv_init: Function Called",
                   "srv_init:handshake local_version=4, remote_version=4",
                   "srv_init:handshake default srv_feature_mask=ffffffff",
                   "srv_init:handshake KIVO_NET_FEATURE_MASK forced srv_feature_mask=80a00042",
                   "srv_init:handshake new server mask set to srv_feature_mask=80800042",
                   "srv_init:handshake Exchanging feature mask with client",
                   "srv_init:handshake client cli_feature_mask=ffffffff",
                   "srv_init:handshake merged com_feature_mask=80800042",
                   "srv_init:handshake KIVO_NET_FEATURE2_MASK forced srv_feature_mask=80800042",
                   "srv_init:handshake new server mask set to srv_feature2_mask=0000007f",
                   "srv_init:handshake Exchanging feature2 mask with client",
                   "srv_init:handshake client cli_feature2_mask=00000041",
                   "srv_init:handshake merged com_feature2_mask=00000041",
                   "srv_init:pass process id"}));
  EXPECT_EQ(tmnet_handshake().send_stack_list, 1);
  EXPECT_EQ(com->com_gui_front, 3);
  EXPECT_EQ(std::string(std::getenv("client.interface")), "HTML");
}

TEST_F(TmnetSrv, ForcedHeadersOnBothEndsGiveTheSameSession) {
  // The same client is run twice, without and with forced headers. The two transcripts must then
  // agree line by line once the headers are taken out.
  Lines plain, forced;
  ASSERT_EQ(start(srv_client(4, 0xFF7FFFFF, 0x3F), true, {}, &plain), 1);
  // A copy, not a reference: the second start and the resets before it write over the shared
  // handshake.
  const TmnetHandshake before = tmnet_handshake();
  TearDown();
  SetUp();
  ASSERT_EQ(start(srv_client(4, 0xFF7FFFFF, 0x3F), true, {{"KIVO_NET_HEADERS", "1"}}, &forced), 1);
  EXPECT_EQ(tmnet_handshake().com_feature_mask, before.com_feature_mask);
  EXPECT_EQ(tmnet_handshake().com_feature2_mask, before.com_feature2_mask);
  // The same messages, each piece now behind a header of its own length.
  ASSERT_EQ(forced.size(), plain.size());
  for (size_t i = 0; i < plain.size(); ++i) {
    SCOPED_TRACE(plain[i]);
    EXPECT_NE(forced[i].find(" H len="), std::string::npos) << forced[i];
    std::string stripped = forced[i];
    // The text searched for has seven characters, so `h + 7` is the first digit of the length. The
    // cut runs from the blank before H to the blank after the digits: "< 3 REPLY H len=2 0004"
    // becomes "< 3 REPLY 0004".
    const size_t h = stripped.find(" H len=");
    const size_t end = stripped.find(' ', h + 7);
    // Where no blank follows the length the header stands alone, as in "< 17 ATTACH H len=0", and
    // the cut goes to the end of the line.
    stripped.erase(h, (end == std::string::npos ? stripped.size() : end) - h);
    std::string want = plain[i];
    // Some plain lines have a header as well, which is cut in the same way. Lines without one are
    // compared as they are.
    if (const size_t ph = want.find(" H len="); ph != std::string::npos) {
      const size_t pe = want.find(' ', ph + 7);
      want.erase(ph, (pe == std::string::npos ? want.size() : pe) - ph);
    }
    EXPECT_EQ(stripped, want);
  }
}

TEST_F(TmnetSrv, TheReconnectionSendsTheImagesSizeAndDropsTheAnswer) {
  Lines t;
  // The reconnections below need a first session: its attach gives the images the 24 rows and 80
  // columns that the reconnection data report.
  ASSERT_EQ(start(srv_client(4, 0xFF7FFFFF, 0x7F), true, {}, &t), 1);
  struct Case {
    const char* what;
    uint32_t answer;
    int result;
    Lines tail;  // after the reconnection data
  };
  // The limit is tried on both sides: 1,024 bytes (hex 400) are read and dropped and the start
  // goes on, while 1,025 (hex 401) end it with result 0.
  const Case cases[] = {
      {"no answer", 0, 1, {"> 6 RECONNECT 00000000", "< 10 INIT H len=0"}},
      {"an answer of 1,024 bytes", 1024, 1, {"> 6 RECONNECT 00000400"}},
      {"an answer above 1,024 bytes fails the start", 1025, 0, {"> 6 RECONNECT 00000401"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeGuiOptions opt = srv_client(4, 0xFF7FFFFF, 0x7F);
    // Having an id makes the fake client answer as one that comes back, and the server is told the
    // same by `first` being false.
    opt.reconnect_id = "token";
    opt.reconnect_answer = c.answer;
    EXPECT_EQ(start(opt, false, {}, &t), c.result);
    // Checked before any line is indexed, since a start that broke off early leaves a shorter
    // transcript.
    ASSERT_GE(t.size(), 3u + c.tail.size());
    // The header announces 0000000B, which is 11, the length of "=:R=24:C=80" without the quotes
    // of the transcript.
    EXPECT_EQ(Lines(t.begin(), t.begin() + 3),
              (Lines{"< 3 REPLY 0204", "< 6 RECONNECT H len=4 0000000B", "< 6 RECONNECT \"=:R=24:C=80\""}));
    EXPECT_EQ(t[3], c.tail[0]);
    // With nothing to read, the INIT header must come next. After an answer with data the
    // following line is not checked.
    if (c.answer == 0) {
      EXPECT_EQ(t[4], c.tail[1]);
    }
    if (c.result == 1) {
      EXPECT_EQ(Lines(t.end() - 4, t.end()), kAttach);
      EXPECT_EQ(tmnet_images().rows, 24);  // the attach without a block changes no size
    } else {
      // The server closed the link: the client fails sending its answer or
      // waiting for what follows it.
      EXPECT_EQ(t.back().rfind("error: ", 0), 0u) << t.back();
    }
  }
}

// The environment's "client." entries, sorted.
Lines client_entries() {
  // Reads the real environment of this process, where the server puts each constant as "client."
  // and its name, so leftovers of an earlier client show up as well.
  Lines out;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::string(*e).rfind("client.", 0) == 0) out.push_back(*e);
  // The environment has no fixed order, so the entries are sorted before they are compared.
  std::sort(out.begin(), out.end());
  return out;
}

// The full first mask makes sure that 0x00800000 is agreed, without which the constants would not
// be exchanged. With the second mask at 0 the client does not count as UTF-8.
FakeGuiOptions publishing(std::vector<std::pair<std::string, std::string>> constants, uint32_t mask2 = 0) {
  FakeGuiOptions o = srv_client(4, 0xFFFFFFFF, mask2);
  o.constants = std::move(constants);
  return o;
}

TEST_F(TmnetSrv, TheClientsConstantsReplaceThePreviousClients) {
  Lines t;
  // The name "a" is sent twice and one pair is empty on both sides: the start accepts both.
  ASSERT_EQ(start(publishing({{"pref.readServerStack", "true"}, {"a", "1"}, {"a", "2"}, {"", ""}}), true, {}, &t),
            1);
  EXPECT_STREQ(tmnet_srv_get_constant("a"), "1");  // the first of that name
  // An empty name is a valid key and yields its empty value. An unknown name and a null one yield
  // null, so callers can tell an empty constant from a missing one.
  EXPECT_STREQ(tmnet_srv_get_constant(""), "");
  EXPECT_EQ(tmnet_srv_get_constant("b"), nullptr);
  EXPECT_EQ(tmnet_srv_get_constant(nullptr), nullptr);
  EXPECT_EQ(tmnet_handshake().send_stack_list, 1);
  // For a repeated name the environment and the look-up differ: each pair is set in turn, so
  // "client.a" ends as 2, while `tmnet_srv_get_constant` stops at the first pair and gives 1.
  EXPECT_EQ(client_entries(), (Lines{"client.=", "client.a=2", "client.interface=JAVA",
                                     "client.pref.readServerStack=true"}));
  // A client that comes back without constants leaves none of the earlier.
  FakeGuiOptions back = srv_client(4, 0xFF7FFFFF, 0);
  // This client's mask lacks 0x00800000, so no constants are exchanged at all. The earlier ones
  // must go even so, from the environment, the look-up and `send_stack_list`.
  back.reconnect_id = "token";
  ASSERT_EQ(start(back, false, {}, &t), 1);
  EXPECT_EQ(client_entries(), Lines{"client.interface=CHAR"});
  EXPECT_EQ(tmnet_handshake().send_stack_list, 0);
  EXPECT_EQ(tmnet_srv_get_constant("a"), nullptr);
  ASSERT_EQ(start(publishing({{"x", "y"}}, TMNET_FEATURE2_UTF8), true, {}, &t), 1);
  // The third client sees its own pair and an interface name of its own kind: nothing of the first
  // two is left.
  EXPECT_EQ(client_entries(), (Lines{"client.interface=HTML", "client.x=y"}));
}

TEST_F(TmnetSrv, AConstantPastALimitFailsTheStart) {
  // The pairs may all share one name, because the limit counts the pairs sent and not the
  // different names.
  std::vector<std::pair<std::string, std::string>> many(1001, {"n", "v"});
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> constants;
    int result;
  } const cases[] = {
      {"1,000 pairs", std::vector<std::pair<std::string, std::string>>(1000, {"n", "v"}), 1},
      {"1,001 pairs", many, 0},
      {"a name holding =", {{"a=b", "v"}}, 0},
      {"a name holding a blank", {{"a b", "v"}}, 0},
      {"a name of 128 bytes", {{std::string(128, 'n'), "v"}}, 1},
      {"a name of 129 bytes", {{std::string(129, 'n'), "v"}}, 0},
      {"a value of 4,096 bytes", {{"n", std::string(4096, 'v')}}, 1},
      {"a value of 4,097 bytes", {{"n", std::string(4097, 'v')}}, 0},
      {"a value holding a zero byte", {{"n", std::string("a\0b", 3)}}, 0},
      {"names of letters, digits, dot, underscore and minus", {{"Az09._-", "v"}}, 1},
  };
  // The cases run one after another without a reset, so a refused client often follows an accepted
  // one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Lines t;
    EXPECT_EQ(start(publishing(c.constants), true, {}, &t), c.result);
    if (c.result == 0) {
      // A refused start leaves no "client." entry whatever, not even the interface name. The 1,001
      // pairs come right after the 1,000 that set "client.n", so this also shows that the previous
      // client's entries are gone.
      EXPECT_EQ(client_entries(), Lines{});
    }
  }
}

TEST_F(TmnetSrv, FeatureChecksNeedEveryBitAgreed) {
  struct Case {
    uint32_t agreed, bits;
    int want;
  };
  // Having one of two bits is not enough: 0x200 fails against 0x201. Asking for no bits succeeds,
  // even when nothing was agreed.
  const Case cases[] = {{0x201, 0x201, 1}, {0x200, 0x201, 0}, {0x001, 0x201, 0}, {0, 0, 1}, {0xFFFFFFFF, 0, 1}};
  for (const Case& c : cases) {
    tmnet_handshake_reset(c.agreed, c.agreed & 0x7F);
    EXPECT_EQ(tmnet_srv_check_feature(c.bits), c.want) << std::hex << c.agreed << " " << c.bits;
    // The second mask gets the low seven bits of the same numbers, and the expected result is
    // worked out from them. With 0x001 agreed and 0x201 asked the first check gives 0, but here
    // both sides shrink to 1 and the check gives 1.
    EXPECT_EQ(tmnet_srv_check_feature2(c.bits & 0x7F), (c.agreed & c.bits & 0x7F) == (c.bits & 0x7F) ? 1 : 0);
  }
}

}  // namespace
