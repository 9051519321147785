// The client's interrupt while a batch process runs, in a whole session:
// kivo on a client connection runs NIGHTLY (tests/data/batch-run.txt), an
// ACTION process that shows nothing, under KIVO_BREAK_MM. The fake client
// sends its interrupt as soon as the attach is answered, so the interrupt
// waits in the link before the process's loop starts; nothing but the
// loop's poll reads the link until the session's end, so the poll is what
// takes it: the memory note "pool.dmp" appears and the run goes on to the
// end of its records.
#include <filesystem>
#include <string>
#include <vector>

#include "fakegui_session.h"
#include "screen/tmnet_msg.h"

namespace {
namespace fs = std::filesystem;

// The receives the engine's protocol log names, in order, after the
// session's start (the attach's sizes): "95H" for the poll's.
std::vector<std::string> receives_after_attach(const std::string& log) {
  std::vector<std::string> out;
  const std::string attach = "type = " + std::to_string(TMNET_MSG_RC);
  const std::string recv = "tmnet_recv_msg: type = ";
  size_t at = log.rfind(attach);
  if (at == std::string::npos) return out;
  for (at = log.find(recv, at + attach.size()); at != std::string::npos; at = log.find(recv, at + 1)) {
    const size_t from = at + recv.size();
    out.push_back(log.substr(from, log.find('\n', from) - from));
  }
  return out;
}

TEST(ClientInterruptSession, AnInterruptWaitingBeforeABatchRunIsTakenByItsPoll) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "batch-run.txt"}), "");
  ChildResult setup = s.start("subr", "bat_setup");
  ASSERT_EQ(setup.status, 0) << setup.out << setup.err;

  FakeGuiOptions o;
  o.handshake = true;
  o.version = 4;
  o.interrupt = true;
  Env env = s.build_log({{"KIVO_BREAK_MM", "1"},
                         {"KIVO_NET_LOG", s.dir.file("net")},
                         {"KIVO_NET_LOG_MASK", "0xFFFFFFFF"}});
  std::string said;
  ChildResult r =
      run_with_fake_client(s, o, {"-a=0XY", "-t=action", "-p=nightly", "-d=XDB"}, "KIVO_MENU=2", env, &said,
                           s.dir.path());
  SCOPED_TRACE(r.out + r.err);
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(said.substr(0, 1), "|") << said;
  EXPECT_NE(said.find("> 95 INTERRUPT H len=0"), std::string::npos) << said;

  // The note, and the run to its end.
  bool noted = false;
  std::string engine_log;
  for (const auto& e : fs::directory_iterator(s.dir.path())) {
    const std::string name = e.path().filename().string();
    noted = noted || name.rfind("pool.dmp", 0) == 0;
    if (name.rfind("net-", 0) == 0 && name.size() > 7 && name.substr(name.size() - 7) == ".server")
      engine_log += read_file(e.path().string());
  }
  EXPECT_TRUE(noted);
  EXPECT_EQ(xdb_records(s.dir.path(), "BATOUT"),
            (std::vector<std::string>{"0001FIRST       ", "0002SECOND      ", "0003THIRD       "}));
  // Every read of the link after the start was a poll's.
  const std::vector<std::string> reads = receives_after_attach(engine_log);
  ASSERT_FALSE(reads.empty()) << engine_log;
  for (const std::string& t : reads) EXPECT_EQ(t, std::to_string(TMNET_MSG_INTERRUPT) + "H") << engine_log;
}

}  // namespace
