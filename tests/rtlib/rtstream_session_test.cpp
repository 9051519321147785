// A whole session reads a URL given on its command line
// (tests/data/rtstream-run.txt) from a loopback HTTP server and copies each
// line into records of a native file, through a pipe and into a file
// stream; "file://" and "ftp://" URLs are refused and leave the handle 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/httpd.h"
#include "support/session.h"

namespace {

TEST(RtStreamSession, UrlLinesReachAFileAPipeAndRecords) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "rtstream-run.txt"}), "");
  LoopbackHttp http;
  const std::string body = "alpha\nbravo charlie\n" + std::string(50, 'z') + "\n";
  http.serve("/lines", body, 7, 500);
  // The process names its outputs relative to its current directory.
  const std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(s.dir.path());
  ChildResult r = s.run({"-a=0XY", "-t=subr", "-p=stream_calls", "-d=XDB", "url=" + http.url("/lines")},
                        "KIVO_MENU=2", s.build_log());
  std::filesystem::current_path(here);
  SCOPED_TRACE(r.out + r.err);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(s.dir.file("run.out")),
            "open url 1\nopen pipe 1\nopen file 1\n"
            // A line longer than the field comes in parts of 39 bytes.
            "read 1 1 6\nread 2 1 14\nread 3 1 39\nread 4 1 12\n"
            "close HU 1\nclose HP 1\nclose HF 1\n"
            "file 0\n0\nftp 0\n0\n");
  const std::string copied = "alpha\nbravo charlie\n" + std::string(39, 'z') + std::string(11, 'z') + "\n";
  EXPECT_EQ(read_file(s.dir.file("stream.out")), copied);
  EXPECT_EQ(read_file(s.dir.file("piped.out")), copied);
  // Each record holds the line and the zero the text read put after it.
  std::vector<std::string> recs = xdb_records(s.dir.path(), "STRMREC", 4 + 40);
  ASSERT_EQ(recs.size(), 4u);
  EXPECT_EQ(recs[0].substr(0, 11), std::string("0001alpha\n\0", 11));
  EXPECT_EQ(recs[1].substr(0, 19), std::string("0002bravo charlie\n\0", 19));
  EXPECT_EQ(recs[2], "0003" + std::string(39, 'z') + std::string(1, '\0'));
  EXPECT_EQ(recs[3].substr(0, 17), std::string("0004zzzzzzzzzzz\n\0", 17));
}

}  // namespace
