// A whole session compiles the dictionary: kivo runs a SUBR that CALLs
// ",DD_CMPL" for every domain and every work field of its application into
// result files of its own, reads the count and highest severity of the
// work fields' messages, and invokes a child compiled only afterwards that
// sets the new work fields; the command it RUNs appends what it got to a
// file of the home directory. A second run, after the numeric domain lost
// its mask, reports the empty mask and leaves the ELEMENT records as they
// were.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "dictionary/internal/ddio.h"
#include "dictionary/internal/ddomain.h"
#include "filemgr/filemgr.h"
#include "support/fmdata.h"
#include "support/session.h"

namespace {

class DdCmplSession : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "ddcmpl-run.txt"}), ""); }
  // The ELEMENT records of "0XY" 01 the session left.
  std::vector<std::string> elements() { return design_records(s.dir.path(), INIT_DELEM_FDB, 592); }
  // A message of MESSAGE2 as the process printed it: its number, the kind
  // of object it names and the object's name.
  struct Msg {
    uint32_t number = 0;
    int kind = 0;
    std::string name;
    bool operator==(const Msg& o) const { return number == o.number && kind == o.kind && name == o.name; }
  };
  // The lines "message NUMBER KIND NAME" of what the process wrote, in
  // MESSAGE2's key order.
  static std::vector<Msg> messages(const std::string& written) {
    std::vector<Msg> out;
    for (const std::string& line : lines_of(written, "message ")) {
      Msg m;
      char name[32] = {};
      if (std::sscanf(line.c_str(), "message %u %d %31s", &m.number, &m.kind, name) < 2) m.number = 1;
      m.name = name;
      out.push_back(m);
    }
    return out;
  }
  static std::vector<uint32_t> numbers(const std::string& written) {
    std::vector<uint32_t> out;
    for (const Msg& m : messages(written)) out.push_back(m.number);
    return out;
  }
  std::string run(ChildResult* r) {
    std::filesystem::remove(s.dir.file("run.out"));
    return s.start_writing("dd_run", r);
  }
  Session s;
};

TEST_F(DdCmplSession, CompiledWorkFieldsServeAChildCompiledAfterwards) {
  ChildResult r;
  // No message: no "message" line.
  EXPECT_EQ(run(&r), "0 0\n-123 compiled\n") << r.out << r.err;
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const auto before = elements();
  int found = 0;
  for (const std::string& e : before) found += e.compare(5, 7, "W-DDNUM") == 0 || e.compare(5, 7, "W-DDTXT") == 0;
  EXPECT_EQ(found, 2);

  // The result files end with the session: the next one starts them empty
  // (a header of the same name twice would be an internal error).
  ASSERT_EQ(s.load({"ddcmpl-empty.txt"}), "");
  const std::string written = run(&r);
  EXPECT_EQ(written, "1 2\n-123 compiled\nmessage 100420 3 W-DDNUM\n") << r.out << r.err;
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(messages(written), (std::vector<Msg>{{100420, 3, "W-DDNUM"}})) << written;
  EXPECT_EQ(elements(), before);
}

// One process does a system application's design-time work from start to
// end, every reporting call writing into the system's result files
// MESSAGE1 and MESSAGE2 of its application, which it created: the
// compile, the environment and the command line, the database, a data
// file created and then found and kept (300640), its name, and a child
// compiled afterwards that uses the new work fields. The result files end
// with the session, so the process prints every header and every message
// through a read loop at its end.
TEST_F(DdCmplSession, DesignTimeWorkFromStartToEnd) {
  ASSERT_EQ(s.load({"rtdsgn-run.txt", "dsgn-whole-run.txt"}), "");
  const std::string out = s.dir.file("run.out");
  ChildResult r = s.run({"-a=0XY", "-t=subr", "-p=dsgn_whole", "-d=XDB", "COLOUR=blue"}, "KIVO_MENU=2",
                        s.build_log({{"RTDSGN_VAR", "from the environment"}}));
  SCOPED_TRACE(r.out + r.err);
  EXPECT_EQ(r.status, 0);
  const std::string written = read_file(out);
  const size_t at = written.find("get_path 1 ");
  ASSERT_NE(at, std::string::npos) << written;
  std::string path = written.substr(at + 11);
  path = path.substr(0, path.find('\n'));
  // The headers in key order: the domains' compile (no file name), the
  // work fields' ("*"), and the data file's, one header for the three
  // calls that named it, counting the one message of severity 2. The
  // message: the second create's, a file message (number 0) of database
  // XDB, the first of its header, its text from the message source.
  EXPECT_EQ(written,
            "compile 0 0\ngetenv 1 from the environment 20\ngetparam 1 blue 4\nslct_db XDB 1\nslct_db QQQ 0\n"
            "create 1\ncreate again 0\nget_path 1 " + path + "\n-123 compiled\n"
            "header 0XY 01  0 0\nheader 0XY 01 * 0 0\nheader 0XY 01 DSGNFILE 1 2\n"
            "message 0XY 01 DSGNFILE 1 XDB 0 2 ERROR - File already exists: its data was kept\n");
  EXPECT_TRUE(std::filesystem::exists(path + ".dat")) << path;
  // Created with the version that describes it, the file has its structure
  // file beside it.
  EXPECT_TRUE(std::filesystem::exists(s.dir.file("XDB/0XY/Struct/DSGNFILE.dat")));
  EXPECT_EQ(path.rfind(s.dir.path() + "/", 0), 0u) << path;
  int found = 0;
  for (const std::string& e : elements()) found += e.compare(5, 7, "W-DDNUM") == 0 || e.compare(5, 7, "W-DDTXT") == 0;
  EXPECT_EQ(found, 2);
  // Nothing went to the application's own files of the same layouts.
  EXPECT_FALSE(std::filesystem::exists(s.dir.file("XDB/0XY/Data/DDMSG1.dat")));
  EXPECT_FALSE(std::filesystem::exists(s.dir.file("XDB/0XY/Data/DDMSG2.dat")));
}

// The domain of W-DDNUM held by this process (another session, to the
// child): both compiles report it and the work fields get no element.
TEST_F(DdCmplSession, ADomainHeldElsewhereFailsItsField) {
  ChildResult r;
  std::vector<uint32_t> got;
  std::string written;
  {
    FmDataDir data(s.dir.path());
    ASSERT_TRUE(data.ok());
    FDB f;
    KDB k[kSysMaxKeys];
    SDB sd[kSysMaxSegs];
    INIT_DDOM_FDB(&f, k, sd, "0XY", "01");
    ASSERT_TRUE(FM_OPEN(&f, 0, FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT, 15, 15));
    std::vector<uint8_t> d(kDdomainSize, ' ');
    std::memcpy(d.data() + ddomain_off::name, "DD-AMOUNT", 9);
    ASSERT_TRUE(dd_read(f.fdb_arb, 0, d.data(), kDdomainSize, true));
    written = run(&r);
    FM_CLOSE(f.fdb_arb, 0);
  }
  EXPECT_EQ(written.substr(0, 4), "1 2\n") << r.out << r.err;
  for (uint32_t m : numbers(written)) got.push_back(m);
  EXPECT_EQ(got, (std::vector<uint32_t>{200530, 200530})) << r.out << r.err;
  for (const std::string& e : elements()) EXPECT_NE(e.compare(5, 5, "W-DDN"), 0);
}

// The domain of W-DDNUM held by a second kivo, whose process reads it with
// hold and waits on a fifo until the test releases it: the compile reports
// the held domain for the field, writes no element for it, and the holder
// then ends normally.
TEST_F(DdCmplSession, ADomainHeldByASecondKivoFailsItsField) {
  ASSERT_EQ(s.load({"ddcmpl-hold.txt"}), "");
  const std::string fifo = s.dir.file("h.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto holder = std::async(std::launch::async, [this] { return s.start("subr", "dd_hold", s.build_log()); });
  // A writer opens the fifo only once the holder reads it, after its hold;
  // a holder that ended before leaves none.
  int fd = -1;
  while (fd < 0 && holder.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
    fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  if (fd < 0) {
    const ChildResult h = holder.get();
    FAIL() << "the holder ended first: " << h.status << "\n" << h.out << h.err;
  }
  ChildResult r;
  const std::string written = run(&r);
  EXPECT_EQ(write(fd, "go\n", 3), 3);
  close(fd);
  const ChildResult h = holder.get();
  EXPECT_EQ(h.status, 0) << h.out << h.err;
  EXPECT_EQ(read_file(s.dir.file("h.out")), "ok\n");

  EXPECT_EQ(written.substr(0, 4), "1 2\n") << r.out << r.err;
  // Each message names the domain: an object of kind 2.
  EXPECT_EQ(messages(written), (std::vector<Msg>{{200530, 2, "DD-AMOUNT"}, {200530, 2, "DD-AMOUNT"}}))
      << written << r.out << r.err;
  for (const std::string& e : elements()) EXPECT_NE(e.compare(5, 5, "W-DDN"), 0);
}

// A child that does not compile is cancelled and its invoker goes on to
// its end; the session still fails, naming the child.
TEST_F(DdCmplSession, AChildThatDoesNotCompileFailsTheSession) {
  ASSERT_EQ(s.load({"ddcmpl-broken.txt"}), "");
  ChildResult r;
  EXPECT_EQ(s.start_writing("dd_bad", &r), "on\n");
  EXPECT_EQ(r.status, 4) << r.out << r.err;
  EXPECT_NE(r.err.find("EM BUILD ERRORS: 0XY/01 DD BROKEN #1: message 102080"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("kivo: startup error 4: the process 0XY SUBROUTINE \"DD BROKEN\" was cancelled: it does "
                       "not compile"),
            std::string::npos)
      << r.err;
}

}  // namespace
