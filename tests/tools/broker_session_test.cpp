// A whole session through the broker command: kivod on a data directory
// with a USER record, the fake graphical client over TLS, and kivo (its
// scripted build) started for it on the session's pipes runs FILE RUN
// (tests/data/files-run.txt) behind the session's start.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "fakegui.h"
#include "kivod_fixture.h"
#include "foundation/foundation.h"
#include "support/broker.h"
#include "support/datadir.h"
#include "support/scripted.h"
#include "support/session.h"
#include "tmnet_fixture.h"

namespace {

// The protocol logs of the processes of the test, by file name.
std::map<std::string, std::string> net_logs(const std::string& dir) {
  std::map<std::string, std::string> logs;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string().rfind("net-", 0) == 0)
      logs[e.path().filename().string()] = read_file(e.path().string());
  return logs;
}

// The text between the quotes of the last transcript line of type `name`.
std::string quoted(const std::string& transcript, const std::string& name) {
  const size_t at = transcript.rfind(" " + name + " ");
  const size_t open = at == std::string::npos ? at : transcript.find('"', at);
  if (open == std::string::npos || open > transcript.find('\n', at)) return "";
  return transcript.substr(open + 1, transcript.find('"', open + 1) - open - 1);
}

TEST(BrokerSession, FileRunBehindTheSessionsStart) {
  struct Case {
    const char* what;
    int version;
    bool headers;
  };
  const Case cases[] = {{"version 4", 4, false}, {"version 3", 3, false}, {"forced headers", 4, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tmnet_reset_all();
    Session s;
    ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "files-run.txt"}), "");
    TempDir work;
    const std::string ssl = tmnet_ssl_dir(work.path());
    const Env env = {{"ZIVUVARO", s.dir.path()},
                     {"HOME", s.dir.path()},
                     {"KIVO_STANDIN_RESULTS", "KIVO_MENU=2"},
                     {"KIVO_USAGE_LOG", s.dir.file("usage.log")},
                     {"KIVO_USAGE_BITS", "0x9"},
                     {"KIVO_EM_BLD_LOG", s.dir.file("build.log")},
                     {"KIVO_SSL_DIR", ssl},
                     {"KIVO_NET_LOG", work.file("net")},
                     {"KIVO_NET_LOG_MASK", "0xFFFFFFFF"}};
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    if (c.headers) setenv("KIVO_NET_HEADERS", "1", 1);
    TestBroker broker;
    ASSERT_EQ(broker.start(s, work, "s3cret", {"-a=0XY", "-t=subr", "-p=file_run", "-d=XDB"}), "");
    const std::string &run = broker.run, &log = broker.log;

    FakeGuiOptions o = kivod_client(broker.port_file, "alice", "s3cret");
    o.handshake = true;
    o.version = c.version;
    o.transcript = work.file("client.transcript");
    FakeGuiResult r = fakegui_run(o);
    EXPECT_EQ(r.error, "");
    EXPECT_TRUE(r.accepted);

    // The engine ends its session; the broker removes its directory and
    // closes the client's TLS (the client met the end).
    const bool emptied = tmnet_wait_until(run, [&] { return std::filesystem::is_empty(run); });
    broker.stop();
    for (const char* v : {"KIVO_NET_HEADERS", "KIVO_SSL_DIR", "KIVO_NET_LOG", "KIVO_NET_LOG_MASK"}) unsetenv(v);
    const std::string broker_log = read_file(log);
    EXPECT_TRUE(emptied) << broker_log;
    EXPECT_NE(broker_log.find("ended with status 0"), std::string::npos) << broker_log;
    EXPECT_EQ(r.transcript.substr(r.transcript.size() - std::min<size_t>(6, r.transcript.size())), "< end\n")
        << r.transcript;
    EXPECT_EQ(s.log(), "0XY/01/XDB SUBROUTINE FILE RUN\n") << broker_log;
    EXPECT_EQ(xdb_records(s.dir.path(), "SUMMARY"), (std::vector<std::string>{"LAST0002        "}));

    // The engine's log: the masks agreed, the process id the client got,
    // the attach.
    std::string server, server_name;
    for (const auto& [name, text] : net_logs(work.path()))
      if (name.size() > 7 && name.substr(name.size() - 7) == ".server") server = text, server_name = name;
    ASSERT_FALSE(server.empty());
    EXPECT_NE(server.find("srv_attach: Attach function called"), std::string::npos);
    EXPECT_NE(r.transcript.find("< 17 ATTACH H len=0"), std::string::npos) << r.transcript;
    if (c.version == 4) {
      // The agreed mask: what the server offered AND what the client did.
      const std::string offered = "< 68 FEATURE_EXCHANGE H len=4 ";
      const size_t at = r.transcript.find(offered);
      ASSERT_NE(at, std::string::npos) << r.transcript;
      const uint32_t agreed = uint32_t(std::stoul(r.transcript.substr(at + offered.size(), 8), nullptr, 16)) & o.mask;
      char merged[64];
      std::snprintf(merged, sizeof merged, "srv_init:handshake merged com_feature_mask=%08x", agreed);
      EXPECT_NE(server.find(merged), std::string::npos) << r.transcript;
      const std::string pid_text = quoted(r.transcript, "PROCESS_ID");
      ASSERT_FALSE(pid_text.empty()) << r.transcript;
      char hex[16];
      std::snprintf(hex, sizeof hex, "%08x", unsigned(std::atoi(pid_text.c_str())));
      EXPECT_NE(server_name.find(hex), std::string::npos) << server_name << " " << pid_text;
    } else {
      EXPECT_NE(server.find("srv_init:handshake merged com_feature_mask=00000004"), std::string::npos);
      EXPECT_EQ(r.transcript.find("PROCESS_ID"), std::string::npos) << r.transcript;
    }
    // Neither the password nor the token anywhere but in root.uid.
    std::map<std::string, std::string> logs = net_logs(work.path());
    logs["kivod"] = broker_log;
    logs["transcript"] = read_file(o.transcript);
    for (const auto& [name, text] : logs) EXPECT_EQ(text.find("s3cret"), std::string::npos) << name;
  }
}

}  // namespace
