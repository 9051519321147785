// A whole session run behind a web server (tests/data/rtcgi-run.txt): the
// request body on standard input is stored into the process's own fields,
// pairs naming another application are refused, and the log holds names
// and lengths but no value. A body shorter than its length stores nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/session.h"

namespace {
namespace fs = std::filesystem;

const char kBody[] = "0xy:cust+name(2)=Smith+%26+Co&amount=12.50&0la:next+process+name=EVIL&abc:amount=99";

TEST(RtCgiSession, RequestBodyFillsTheCallersFieldsOnly) {
  struct Case {
    const char* what;
    std::string length;
    const char* lines;  // run.out
  } cases[] = {
      {"whole body", std::to_string(sizeof kBody - 1),
       // RUN shows the packed field's digits; the routine its edited text.
       "import 1 Smith & Co 1250\nget 1  12.50\nencode 1 a+b%26c\n"
       // Occurrence 0 is 1, 4 is past the element, a bad amount leaves the
       // field, a field the module has no place for is not stored.
       "set0 1 Zero\nset4 0\nsetbad 0 1250\nunused 0\n"
       // A blank text stores the null value, which reads back as blanks.
       "nullset 1 99999\nnullget 1 \n"},
      {"body ended early", std::to_string(sizeof kBody + 10), "import 0  0\nget 1  .00\nencode 1 a+b%26c\n"
       "set0 1 Zero\nset4 0\nsetbad 0 0\nunused 0\nnullset 1 99999\nnullget 1 \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session s;
    ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "rtcgi-run.txt"}), "");
    const std::string log = s.dir.file("cgi.log");
    ChildResult r = s.run({"-a=0XY", "-t=subr", "-p=cgi_calls", "-d=XDB"}, "KIVO_MENU=2",
                          s.build_log({{"CONTENT_LENGTH", c.length}, {"KIVO_CGIDATA_LOG", log}}), kBody);
    SCOPED_TRACE(r.out + r.err);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(s.dir.file("run.out")), c.lines);
    const std::string logged = read_file(log);
    EXPECT_EQ(logged.find("Smith"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("EVIL"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("12.50"), std::string::npos) << logged;
    if (c.lines[7] == '1') {
      EXPECT_NE(logged.find("0XY:CUST NAME             (002)=(  10)"), std::string::npos) << logged;
      EXPECT_NE(logged.find("** Field not updated, application not allowed"), std::string::npos) << logged;
    }
    EXPECT_NE(logged.find("** Field not updated, Field is not in scope"), std::string::npos) << logged;
    EXPECT_EQ(fs::status(log).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  }
}

}  // namespace
