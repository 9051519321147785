// The sample designer's graphical session as a client reaches it in use:
// the broker (kivod) on the sample as `make run` installs it, with the
// USER record "alice", starts DESIGN ORDER ENTRY for her login, and the
// fake graphical client paints ORDER ENTRY's image over TLS through it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "screen/fakegui_session.h"
#include "support/broker.h"
#include "support/session.h"
#include "support/tempdir.h"
#include "ie_sample_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kPassword = "s3cret";

// The client logs in as alice through the broker, whose engine runs
// DESIGN ORDER ENTRY in the session's directory; it asks the lists, adds
// an item, moves one, applies two deferred edits and an underline, and
// ends with END (ie_client_paints_order_entry). The session ends with
// status 0, the transcript holds the lists and the edits, the image's
// design records are the golden ones, and the next run of ORDER ENTRY
// shows its fields where the client put them.
TEST(IeBrokerSession, GraphicalClientPaintsTheImageThroughTheBroker) {
  tmnet_reset_all();
  Session s;
  ASSERT_EQ(load_data_dir(s.dir.path(), KIVO_SOURCE_DIR "/tools/mkdata/sample.txt"), "");
  TempDir work;
  const Env env = s.build_log({{"ZIVUVARO", s.dir.path()},
                               {"HOME", s.dir.path()},
                               {"KIVO_STANDIN_RESULTS", "KIVO_MENU=2"},
                               {"KIVO_SSL_DIR", tmnet_ssl_dir(work.path())},
                               {"KIVO_NET_LOG", work.file("net")},
                               {"KIVO_NET_LOG_MASK", "0xFFFFFFFF"}});
  // The engine starts in the session's directory, where the designer
  // leaves its trace (run.out).
  TestBroker broker;
  const fs::path here = fs::current_path();
  fs::current_path(s.dir.path());
  const std::string started =
      broker.start(s, work, kPassword, {"-a=0XY", "-t=subr", "-p=design_order_entry", "-d=XDB"}, env);
  fs::current_path(here);
  ASSERT_EQ(started, "");

  // The client trusts the test's certificate as the broker presents it.
  setenv("KIVO_SSL_DIR", env.at("KIVO_SSL_DIR").c_str(), 1);
  FakeGuiOptions o = kivod_client(broker.port_file, "alice", kPassword);
  o.handshake = true;
  o.shows = ie_client_paints_order_entry();
  o.transcript = work.file("client.transcript");
  const FakeGuiResult r = fakegui_run(o);
  unsetenv("KIVO_SSL_DIR");
  EXPECT_EQ(r.error, "") << r.transcript;
  ASSERT_TRUE(tmnet_wait_until(broker.run, [&] { return fs::is_empty(broker.run); })) << read_file(broker.log);
  broker.stop();
  EXPECT_NE(read_file(broker.log).find("ended with status 0"), std::string::npos) << read_file(broker.log);

  const std::string out = s.dir.file("run.out");
  const std::string got = fs::exists(out) ? read_file(out) : std::string("(no file)");
  EXPECT_NE(got.find("edit 1 127 0\n"), std::string::npos) << got << r.transcript;
  EXPECT_NE(got.find("\nsaved\n"), std::string::npos) << got;
  EXPECT_EQ(fakegui_requests(r.transcript), kIeClientPaintsRequests) << r.transcript;
  EXPECT_EQ(sample_image_records(s.dir.path()), kIeClientPaintsRecords) << r.transcript;
  // alice's next run, on the scripted front end.
  ChildResult next;
  EXPECT_EQ(order_entry_fields(s, &next, {{"$SYSUID", "alice"}, {"$SYSUIDP", kPassword}}), kIeClientPaintsFields);
  EXPECT_EQ(next.status, 0) << next.err;
}

}  // namespace
