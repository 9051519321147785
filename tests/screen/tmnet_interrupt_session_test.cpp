// The client's interrupt while a batch process runs, in a whole session:
// kivo on a client connection runs NIGHTLY (tests/data/batch-run.txt), an
// ACTION process, under KIVO_BREAK_MM. Before its loop the process shows
// its progress window once; the fake client (a byte client, whose link the
// engine polls) sends its interrupt in the same write as its answer to that
// show, so the engine holds the interrupt before the loop starts. Nothing
// but the loop's poll reads a message from the link after that show until
// the session's end, so the poll is what takes it: the memory note
// "pool.dmp" appears and the run goes on to the end of its records.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fakegui_session.h"
#include "screen/internal/tmnet_msg.h"

namespace {
namespace fs = std::filesystem;

const char kShowCalled[] = "srv_show: Show function called";

// The receives of a message the engine's protocol log names, in order,
// after its last show was sent: the types, "95H" for a poll's.
std::vector<std::string> receives_after_show(const std::string& log) {
  std::vector<std::string> out;
  const std::string recv = "tmnet_recv_msg: type = ";
  size_t at = log.rfind(kShowCalled);
  if (at == std::string::npos) return out;
  for (at = log.find(recv, at); at != std::string::npos; at = log.find(recv, at + 1)) {
    const size_t from = at + recv.size();
    out.push_back(log.substr(from, log.find('\n', from) - from));
  }
  return out;
}

// NIGHTLY's session with BATORD filled, run by a byte client (a UTF-8
// client's link is never polled); its records copied into BATOUT.
class ClientInterruptSession : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "batch-run.txt"}), "");
    ChildResult setup = s.start("subr", "bat_setup");
    ASSERT_EQ(setup.status, 0) << setup.out << setup.err;
  }
  // Runs NIGHTLY with the fake client of `o` as a byte client; its
  // transcript into `said`.
  ChildResult run_nightly(FakeGuiOptions o, const Env& env) {
    o.handshake = true;
    o.version = 4;
    o.mask2 = 0x3F;
    return run_with_fake_client(s, o, {"-a=0XY", "-t=action", "-p=nightly", "-d=XDB"}, "KIVO_MENU=2", env, &said,
                                s.dir.path());
  }
  // Whether the memory note "pool.dmp" of the interrupt appeared.
  bool noted() const {
    for (const auto& e : fs::directory_iterator(s.dir.path()))
      if (e.path().filename().string().rfind("pool.dmp", 0) == 0) return true;
    return false;
  }
  const std::vector<std::string> copied = {"0001FIRST       ", "0002SECOND      ", "0003THIRD       "};

  Session s;
  std::string said;
};

TEST_F(ClientInterruptSession, AnInterruptWaitingBeforeABatchRunIsTakenByItsPoll) {
  FakeGuiOptions o;
  FakeGuiAnswer progress;
  progress.interrupt_after = true;
  o.shows = {progress};
  ChildResult r = run_nightly(o, s.build_log({{"KIVO_BREAK_MM", "1"},
                                               {"KIVO_NET_LOG", s.dir.file("net")},
                                               {"KIVO_NET_LOG_MASK", "0xFFFFFFFF"}}));
  SCOPED_TRACE(r.out + r.err);
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(said.substr(0, 1), "|") << said;
  EXPECT_NE(said.find("> answer key=13 typed=\"\"\n> 95 INTERRUPT H len=0\n"), std::string::npos) << said;

  // The note, and the run to its end.
  EXPECT_TRUE(noted());
  EXPECT_EQ(xdb_records(s.dir.path(), "BATOUT"), copied);
  std::string engine_log;
  for (const auto& e : fs::directory_iterator(s.dir.path())) {
    const std::string name = e.path().filename().string();
    if (name.rfind("net-", 0) == 0 && name.size() > 7 && name.substr(name.size() - 7) == ".server")
      engine_log += read_file(e.path().string());
  }
  // The one show of the session, its answer's pieces read behind their
  // headers, then nothing but polls.
  size_t shows = 0;
  for (size_t at = engine_log.find(kShowCalled); at != std::string::npos; at = engine_log.find(kShowCalled, at + 1))
    ++shows;
  EXPECT_EQ(shows, 1u) << engine_log;
  const std::vector<std::string> reads = receives_after_show(engine_log);
  const std::string poll = std::to_string(TMNET_MSG_INTERRUPT) + "H";
  const auto first_poll = std::find(reads.begin(), reads.end(), poll);
  ASSERT_NE(first_poll, reads.end()) << engine_log;
  EXPECT_EQ(reads.front(), std::to_string(TMNET_MSG_SHOW) + "H") << engine_log;
  for (auto it = first_poll; it != reads.end(); ++it) EXPECT_EQ(*it, poll) << engine_log;
}

// The client's interrupt while the engine waits for a keymap's handle, in
// a whole session: the fake client sends an interrupt before each keymap's
// handle. The engine takes the handle the client gave (its show carries it
// back), and the interrupt acts after it: the memory note "pool.dmp"
// appears and NIGHTLY runs to the end of its records.
TEST_F(ClientInterruptSession, AnInterruptBeforeAKeymapsHandleActsAfterIt) {
  FakeGuiOptions o;
  o.interrupt_before_keymap = true;
  o.shows = {FakeGuiAnswer{}};
  ChildResult r = run_nightly(o, s.build_log({{"KIVO_BREAK_MM", "1"}}));
  SCOPED_TRACE(r.out + r.err);
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(said.substr(0, 1), "|") << said;
  // Each keymap's handle goes behind an interrupt; the show carries the
  // first one's handle (0x4B4D0001, as its bytes came) back.
  EXPECT_NE(said.find("> 95 INTERRUPT H len=0\n< 19 KEYMAP H len=0\n< 19 KEYMAP \"DATA ENTRY\"\n"), std::string::npos)
      << said;
  EXPECT_NE(said.find("> 95 INTERRUPT H len=0\n< 19 KEYMAP H len=0\n< 19 KEYMAP \"MENU ENTRY\"\n"), std::string::npos)
      << said;
  EXPECT_NE(said.find(" keymap=01004D4B "), std::string::npos) << said;
  EXPECT_TRUE(noted());
  EXPECT_EQ(xdb_records(s.dir.path(), "BATOUT"), copied);
}

}  // namespace
