// A report whose module rewrites its principal file reads it with holds,
// and has let them go once its data ended: OH REWRITE
// (tests/data/ophold-run.txt) prints PVORD's six orders, OH QTOP's child
// OH QREPORT the groups of AQORD through the saved query AQ PICK; then the
// report footing waits on a fifo. While it waits, the test, another
// session of the same data directory, holds every record of the file in
// turn and rewrites it; the report then ends normally, its last lines
// printed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "filemgr/filemgr.h"
#include "report_fixture.h"
#include "support/child.h"
#include "support/datadir.h"
#include "support/fmdata.h"
#include "support/fmrecords.h"
#include "support/session.h"

namespace {

// Another session: every record of the native file `name` of `app` 01
// (1000 bytes, a 4-character key) read in key order with a hold, without
// waiting, and rewritten as it was. "" when all went through, else the
// key whose hold failed and its status.
std::string hold_and_rewrite_each(const std::string& dir, const char* app, const char* name) {
  FmDataDir data(dir);
  if (!data.ok()) return "no file manager";
  XdbFile file(app, name, 1000, 0, 4, SDB_TEXT, 15);
  FDB& f = file.f;
  if (!fm_open(&f, 0)) return "open failed: " + std::to_string(f.fdb_stat);
  ARB* a = f.fdb_arb;
  std::vector<uint8_t> rec(1000, ' ');
  std::string failed;
  a->arb_rec = rec.data();
  a->arb_rlen = uint16_t(rec.size());
  a->arb_key_no = 0;
  a->arb_mod = ARB_FIRST;
  if (!fm_start(a)) failed = "start failed";
  for (int n = 0; failed.empty(); ++n) {
    a->arb_mod = ARB_HOLD;
    a->arb_wait = ARB_WAIT_NONE;
    if (!fm_rdnxt(a)) {
      if (a->arb_stat != 200530 && a->arb_stat != 200520) break;  // the end
      failed = "after record " + std::to_string(n) + ": " + std::to_string(a->arb_stat);
    } else {
      a->arb_mod = 0;
      if (!fm_rewrite(a)) failed = std::string(reinterpret_cast<char*>(rec.data()), 4) + ": " + std::to_string(a->arb_stat);
    }
  }
  a->arb_mod = 0;
  fm_close(a);
  return failed;
}

struct HoldCase {
  const char* what;
  std::vector<std::string> fixtures;
  const char* app;
  const char* setup;
  const char* top;
  const char* file;
  const char* last_line;  // printed once the data ended
};

TEST(OpExecHolds, AnotherSessionChangesTheRecordsOnceTheReportsDataEnded) {
  const HoldCase cases[] = {
      {"a file read in key order",
       {"orders-app.txt", "orders-run.txt", "prtview-run.txt", "imgreport-run.txt", "ophold-run.txt"}, "PVX",
       "pv_setup", "oh_rewrite", "PVORD", "END OF ORDERS"},
      {"a saved query's range level",
       {"orders-app.txt", "orders-run.txt", "prtview-run.txt", "imgreport-run.txt", "actquery-run.txt",
        "ophold-run.txt"},
       "0XY", "aq_setup", "oh_qtop", "AQORD", "END OF GROUPS"},
  };
  for (const HoldCase& c : cases) {
    SCOPED_TRACE(c.what);
    Session s;
    std::vector<std::string> paths;
    for (const std::string& f : c.fixtures) paths.push_back(golden(f));
    ASSERT_EQ(load_data_dir(s.dir.path(), paths), "");
    ChildResult setup = s.start("subr", c.setup, {}, c.app);
    ASSERT_EQ(setup.status, 0) << setup.out << setup.err;
    install_kivo_print(s.dir.path());
    const std::string fifo = s.dir.file("h.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto report = std::async(std::launch::async, [&s, &c] {
      return s.start("output", c.top, {{"KIVO_SCRIPT_LOG", s.dir.file("script.log")}}, c.app);
    });
    // A writer opens the fifo only once the report footing reads it; a
    // report that ended before leaves none.
    int fd = -1;
    while (fd < 0 && report.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
      fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) {
      const ChildResult r = report.get();
      FAIL() << "the report ended first: " << r.status << "\n" << r.out << r.err;
    }
    const std::string held = hold_and_rewrite_each(s.dir.path(), c.app, c.file);
    EXPECT_EQ(write(fd, "go\n", 3), 3);
    close(fd);
    const ChildResult r = report.get();
    EXPECT_EQ(held, "") << "the report still holds a record";
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ((r.out + r.err).find("System Error"), std::string::npos) << r.err;
    const std::string path = s.find("PRTFI000");
    ASSERT_NE(path, "") << r.err;
    const std::string got = read_file(path);
    EXPECT_NE(got.find(c.last_line), std::string::npos) << got;
  }
}

}  // namespace
