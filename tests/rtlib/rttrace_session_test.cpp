// A whole session traces a child process into a native file of 136-byte
// records (tests/data/rttrace-run.txt) and into the usage log; a second
// session starts a trace it never stops and ends without an internal error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "support/fmdata.h"
#include "support/fmrecords.h"
#include "support/session.h"

namespace {

// The records of TRCFILE (136 bytes, keyed by the sequence number at 4)
// that a session left in XDB.
std::vector<std::string> trace_records(const std::string& session_dir) {
  FmDataDir data(session_dir);
  if (!data.ok()) return {"no file manager"};
  XdbFile file("0XY", "TRCFILE", 136, 4, 4, SDB_TEXT, 1);
  return fm_records(file.f, 136);
}

uint32_t u32(const std::string& r, size_t off) { return get_le32(reinterpret_cast<const uint8_t*>(r.data() + off)); }

TEST(RtTraceSession, AChildRunIsTracedIntoTheFileAndTheLog) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "rttrace-run.txt"}), "");
  ChildResult r = s.run({"-a=0XY", "-t=subr", "-p=trace_run", "-d=XDB"}, "KIVO_MENU=2",
                        s.build_log({{"KIVO_USAGE_BITS", "0x109"}}));
  SCOPED_TRACE(r.out + r.err);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(s.dir.file("run.out")), "start 1\nstop 1\n");
  std::vector<std::string> recs = trace_records(s.dir.path());
  ASSERT_FALSE(recs.empty());
  // Numbered from 1 without a gap; the child's start is a process level
  // inside the tracing process's base level.
  bool child_start = false, child_end = false;
  for (size_t i = 0; i < recs.size(); ++i) {
    const std::string& rec = recs[i];
    SCOPED_TRACE(i);
    ASSERT_EQ(rec.size(), 136u);
    EXPECT_EQ(u32(rec, 4), uint32_t(i + 1));
    const std::string name = rec.substr(85, 30);
    if (rec[12] == 1 && name.rfind("TRACE CHILD", 0) == 0) {
      EXPECT_EQ(rec.substr(13, 3), "0XY");
      if (u32(rec, 80) == 600000) {
        child_start = true;
        EXPECT_EQ(u32(rec, 0), 0u);
        EXPECT_NE(u32(rec, 8), 0xFFFFFFFFu);  // a start asks for the time
      }
      if (u32(rec, 80) == 602500) child_end = true;
    }
  }
  EXPECT_TRUE(child_start);
  EXPECT_TRUE(child_end);
  const std::string log = read_file(s.dir.file("usage.log"));
  EXPECT_NE(log.find("0XY:"), std::string::npos) << log;
  EXPECT_NE(log.find(":TRACE CHILD"), std::string::npos) << log;
}

TEST(RtTraceSession, ATraceNeverStoppedEndsQuietly) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "rttrace-run.txt"}), "");
  ChildResult r = s.run({"-a=0XY", "-t=subr", "-p=trace_nostop", "-d=XDB"}, "KIVO_MENU=2", s.build_log());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err.find("rt_trace()"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("pop_trace()"), std::string::npos) << r.err;
}

}  // namespace
