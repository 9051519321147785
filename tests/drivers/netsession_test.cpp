// Whole sessions whose files live on another host: the broker command
// (kivod) serves a data directory holding the sample application, a plain
// user's KivoNET login over loopback TLS becomes `kivo -fms_server` on
// it, and a session of its own data directory runs the sample's set-up
// and count with its files on that server (every file by
// KIVO_DATA_SERVER, or XDB's ORDERS alone by its SYSDIR record of type 7).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/broker.h"
#include "../nativefs/unixio_fixture.h"
#include "drivers/drivers.h"
#include "drivers/drivers_testseam.h"
#include "drivers/netfiles.h"
#include "foundation/system.h"
#include "foundation/codes.h"
#include "support/record_suite.h"
#include "support/session.h"

namespace {

constexpr const char* kPassword = "s3cret-pw";

// Every file a test wrote under `dir`, by path, for the password search.
std::map<std::string, std::string> files_under(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out[e.path().string()] = read_file(e.path().string());
  return out;
}

class NetSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(load_data_dir(server.dir.path(), KIVO_SOURCE_DIR "/tools/mkdata/sample.txt"), "");
    ssl = tmnet_ssl_dir(work.path());
    ASSERT_EQ(broker.start(server, work, kPassword, {},
                           {{"ZIVUVARO", server.dir.path()},
                            {"HOME", server.dir.path()},
                            {"KIVO_SSL_DIR", ssl},
                            {"KIVO_NETIO_SERVER", work.file("server.trace")},
                            {"KIVO_USAGE_LOG", server.dir.file("usage.log")}}),
              "");
    port = uint16_t(std::atoi(read_file(broker.port_file).c_str()));
    credentials = client.dir.file("kivonet");
    write_file(credentials, "127.0.0.1 " + std::to_string(port) + " alice " + kPassword + "\n");
    chmod(credentials.c_str(), 0600);
  }

  // The client's settings: the credentials file, the server's certificate
  // trusted, the driver's trace at every bit; `more` added.
  Env client_env(Env more = {}) const {
    // The session's own login: alice, whom the broker's kind of caller
    // has authenticated already (the marker in place of a password).
    more.emplace("$SYSUID", "alice");
    more.emplace("$SYSUIDP", ss_preauth_marker());
    more.emplace("KIVO_UID", "alice");
    more.emplace("KIVO_NET_CREDENTIALS", credentials);
    more.emplace("KIVO_SSL_DIR", ssl);
    more.emplace("KIVO_NETIO_LOG", work.file("client.trace"));
    more.emplace("KIVO_NETIO_CODE", "0xFFFFFFFF");
    more.emplace("KIVO_SYS_ERR_LOG", client.dir.file("syserr.log"));
    more.emplace("KIVO_NET_LOG", work.file("net"));
    more.emplace("KIVO_NET_LOG_MASK", "0xFFFFFFFF");
    return more;
  }
  // What the broker, both traces and the client's activity log say.
  std::string said() const {
    std::string out;
    for (const auto& e : std::filesystem::directory_iterator(work.path()))
      if (e.path().filename().string().rfind("net", 0) == 0) out += "--- " + e.path().string() + "\n" + read_file(e.path().string());
    for (const std::string& f : {broker.log, work.file("client.trace"), work.file("server.trace"),
                                 client.dir.file("usage.log"), server.dir.file("usage.log")})
      out += "--- " + f + "\n" + read_file(f);
    return out;
  }
  std::string data_server() const { return "127.0.0.1:" + std::to_string(port); }

  // Neither the password nor anything else of the credentials file in any
  // file the test's processes wrote.
  void no_password_anywhere() {
    broker.stop();
    for (const std::string& d : {work.path(), server.dir.path(), client.dir.path()})
      for (const auto& [path, text] : files_under(d))
        if (path != credentials) {
          EXPECT_EQ(text.find(kPassword), std::string::npos) << path;
        }
  }

  Session server, client;
  TempDir work;
  TestBroker broker;
  std::string ssl, credentials;
  uint16_t port = 0;
};

// Every file of the session on the server: the set-up writes ORDERS into
// the server's data directory (read back there natively), the count reads
// it through the server, and the client's own directory holds no ORDERS.
TEST_F(NetSession, EveryFileOnTheDataServer) {
  const Env env = client_env({{"KIVO_DATA_SERVER", data_server()}});
  ChildResult r = client.run({"-a=0XY", "-t=subr", "-p=orders_setup", "-d=XDB"}, "", env);
  ASSERT_EQ(r.status, 0) << r.out << r.err << said();
  EXPECT_EQ(xdb_records(server.dir.path(), "ORDERS", 24),
            (std::vector<std::string>{"0001TEN PENCILS         ", "0002ONE RULER           "}));
  r = client.run({"-a=0XY", "-t=subr", "-p=count_orders", "-d=XDB"}, "", env);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Orders: 2\n") << r.err;
  EXPECT_EQ(client.find("ORDERS.dat"), "");
  const std::string trace = read_file(work.file("client.trace"));
  EXPECT_NE(trace.find("net_open("), std::string::npos) << trace;
  const std::string served = read_file(work.file("server.trace"));
  EXPECT_NE(served.find("netio_serve() called"), std::string::npos) << served;
  EXPECT_NE(read_file(broker.log).find("file server for user alice"), std::string::npos) << read_file(broker.log);
  no_password_anywhere();
}

// XDB's ORDERS alone on the server by its SYSDIR record of type 7: the
// session's other files are its own.
TEST_F(NetSession, OneFileBySysdirTypeSeven) {
  // The client's installation is the server's (the same dictionary, so the
  // same structure dates, and alice a plain user), but for ORDERS's SYSDIR
  // record: driver type 7 at the broker's host and port.
  namespace fs = std::filesystem;
  fs::copy(server.dir.path(), client.dir.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  fs::remove(client.dir.file("usage.log"));
  const std::string remote = client.dir.file("remote.txt");
  write_file(remote, "file SYSDIR\nrec 0=XDB 3=0XY 6=\"  \" 8=ORDERS 16=u32:0 20=u16:7 564=\"   \" 567=\" \" 576=127.0.0.1 1014=u16:" +
                         std::to_string(port) + "\n");
  ASSERT_EQ(load_data_dir(client.dir.path(), remote), "");
  const Env env = client_env();
  ChildResult r = client.run({"-a=0XY", "-t=subr", "-p=orders_setup", "-d=XDB"}, "", env);
  ASSERT_EQ(r.status, 0) << r.out << r.err << said();
  EXPECT_EQ(xdb_records(server.dir.path(), "ORDERS", 24),
            (std::vector<std::string>{"0001TEN PENCILS         ", "0002ONE RULER           "}));
  r = client.run({"-a=0XY", "-t=subr", "-p=count_orders", "-d=XDB"}, "", env);
  EXPECT_EQ(r.out, "Orders: 2\n") << r.err << said();
  EXPECT_EQ(client.find("ORDERS.dat"), "");
  no_password_anywhere();
}

// The record suite in this process through the broker: the suite's files
// bound to type 7 at the broker's port, the session's own transport (the
// login over loopback TLS, the server's certificate trusted, the password
// from the credentials file: the transport the session's install set),
// native files in the server's data directory.
TEST_F(NetSession, RecordSuiteThroughTheBroker) {
  DriverEnv env{FMS_TYPE_UNIX};
  netio_reset_for_tests();
  la_sys_err_reset();
  const Env settings = {{"KIVO_DATA_SERVER", data_server()},
                        {"KIVO_UID", "alice"},
                        {"KIVO_NET_CREDENTIALS", credentials},
                        {"KIVO_SSL_DIR", ssl},
                        {"KIVO_PERSIST_NETIO", "1"}};
  for (const auto& [name, value] : settings) setenv(name.c_str(), value.c_str(), 1);
  net_remote_dir("127.0.0.1", port);
  const fms_fn* net = nullptr;
  net_fm_init(&net);
  fms_register(FMS_TYPE_NET, net);

  NetFiles d("through the broker");
  run_record_suite(d);
  EXPECT_EQ(netio_connections_for_tests(), 1u) << "one connection for every file of the host";

  netio_reset_for_tests();
  override_dsysdir = nullptr;
  fms_register(FMS_TYPE_NET, nullptr);
  for (const auto& [name, value] : settings) unsetenv(name.c_str());
  EXPECT_NE(read_file(broker.log).find("file server for user alice"), std::string::npos) << read_file(broker.log);
  // The suite's files are the server's, not this process's.
  EXPECT_NE(server.find("RS01.dat"), "");
  EXPECT_EQ(std::filesystem::exists(env.dir.path() + "/RS01.dat"), false);
  no_password_anywhere();
}

// A credentials file others may read, and a KIVO_UID holding a password:
// each fails the session with its message (on its standard error and in
// the system-error log), and no login reaches the broker.
TEST_F(NetSession, RefusedCredentialsSendNothing) {
  struct Case {
    const char* what;
    Env env;
    const char* said;
  };
  chmod(credentials.c_str(), 0644);
  const Case cases[] = {
      {"a credentials file of mode 0644", client_env({{"KIVO_DATA_SERVER", data_server()}}), "chmod 600"},
      {"a password in KIVO_UID",
       client_env({{"KIVO_DATA_SERVER", data_server()}, {"KIVO_UID", std::string("alice:") + kPassword}}),
       "KivoNet: a password in KIVO_UID is refused; use the credentials file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChildResult r = client.run({"-a=0XY", "-t=subr", "-p=count_orders", "-d=XDB"}, "", c.env);
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_NE(read_file(client.dir.file("syserr.log")).find(c.said), std::string::npos)
        << "out: " << r.out << "err: " << r.err << said();
    // The person who started the session reads why on its standard error.
    EXPECT_NE(r.err.find(c.said), std::string::npos) << "out: " << r.out << "err: " << r.err;
  }
  EXPECT_EQ(read_file(broker.log).find("file server for user"), std::string::npos) << read_file(broker.log);
  EXPECT_EQ(read_file(broker.log).find("alice"), std::string::npos) << read_file(broker.log);
}

}  // namespace
