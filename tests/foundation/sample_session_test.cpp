// The sample application as a newcomer meets it: scripts/prepare-data
// writes a new data directory as `make run` does, and the sample once the
// installation's first run is done, COUNT ORDERS prints the
// count of the orders it reads, and ORDER ENTRY, driven by a reply script,
// stores an order that the next count includes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/session.h"

namespace {

TEST(SampleSession, PreparedDataCountsAndEntersOrders) {
  TempDir dir;
  const std::string data = dir.file("data");
  auto prepare = [&] {
    return run_child({KIVO_SOURCE_DIR "/scripts/prepare-data", data, KIVO_MKDATA_PATH, kivo_bin()},
                     {{"HOME", dir.path()}, {"ZIVUVARO", ""}});
  };
  ChildResult r = prepare();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // The sample waits for the installation's first run.
  ASSERT_EQ(r.out.find("created the sample's orders"), std::string::npos) << r.out;
  r = run_child({kivo_bin()}, {{"HOME", dir.path()}, {"ZIVUVARO", data}});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  r = prepare();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(xdb_records(data, "ORDERS", 24),
            (std::vector<std::string>{"0001TEN PENCILS         ", "0002ONE RULER           "}));

  const std::map<std::string, std::string> env = {{"ZIVUVARO", data}, {"HOME", dir.path()}};
  auto count = [&] {
    ChildResult c = run_child({kivo_bin(), "-a=0XY", "-t=subr", "-p=count_orders", "-d=XDB"}, env);
    EXPECT_EQ(c.status, 0) << c.out << c.err;
    return c.out;
  };
  EXPECT_EQ(count(), "Orders: 2\n");

  const std::string script = dir.file("replies.txt");
  write_file(script,
             "# to add mode, then one order: number 0003, text TWO ERASERS\n"
             "option=265\n"
             "value=2,3,0003 value=3,3,\"TWO ERASERS\" option=304\n"
             "# leave ORDER ENTRY\n"
             "option=274\n");
  std::map<std::string, std::string> screen = env;
  screen["KIVO_WM_SCRIPT"] = script;
  screen["KIVO_WM_LOG"] = dir.file("wm.log");
  screen["KIVO_USAGE_LOG"] = dir.file("usage.log");
  r = run_child({kivo_bin(), "-a=0XY", "-t=input", "-p=order_entry", "-d=XDB"}, screen);
  EXPECT_EQ(r.status, 0) << r.out << r.err << read_file(dir.file("wm.log"));
  // The screen session reads what the installation holds: no system error
  // (the option names of a show are the token group "OPT" of kind 0).
  EXPECT_EQ(read_file(dir.file("usage.log")).find("System Error"), std::string::npos)
      << read_file(dir.file("usage.log"));
  EXPECT_EQ(xdb_records(data, "ORDERS", 24),
            (std::vector<std::string>{"0001TEN PENCILS         ", "0002ONE RULER           ",
                                      "0003TWO ERASERS         "}));
  EXPECT_EQ(count(), "Orders: 3\n");
}

// A WRITE that fails and cancels its process shows the file manager's
// message through the error display ("ERROR MESSAGE"), whose text the
// session without a screen prints on standard error; the order is not
// stored twice.
TEST(SampleSession, AFailedWriteShowsItsMessage) {
  Session s;
  ASSERT_EQ(load_data_dir(s.dir.path(), KIVO_SOURCE_DIR "/tools/mkdata/sample.txt"), "");
  ChildResult r = s.run({"-a=0XY", "-t=subr", "-p=orders_setup", "-d=XDB"}, "");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string desc = s.dir.file("dup.txt");
  write_file(desc,
             "process 0XY 01 SUBR \"DUP WRITE\" stamp=9000,391\n"
             "stmt 0XY 01 SUBR \"DUP WRITE\" ep=1 SET 0XY ORD-NO \"\" \"\" 0001\n"
             "stmt 0XY 01 SUBR \"DUP WRITE\" ep=1 SET 0XY ORD-TEXT \"\" \"\" AGAIN\n"
             "# a failure cancels the process (fail action 3)\n"
             "stmt 0XY 01 SUBR \"DUP WRITE\" ep=1 WRITE 0XY ORDERS 3\n"
             "stmt 0XY 01 SUBR \"DUP WRITE\" ep=1 END\n");
  ASSERT_EQ(load_data_dir(s.dir.path(), desc), "");
  r = s.run({"-a=0XY", "-t=subr", "-p=dup_write", "-d=XDB"}, "");
  EXPECT_NE(r.err.find("ERROR: ERROR - Duplicate key on write or rewrite\n"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(xdb_records(s.dir.path(), "ORDERS", 24),
            (std::vector<std::string>{"0001TEN PENCILS         ", "0002ONE RULER           "}));
}

}  // namespace
