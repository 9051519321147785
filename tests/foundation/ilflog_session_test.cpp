// A whole session writes the ILF statement log: kivo runs a SUBR of the
// sample application with KIVO_ILF_LOG naming a file; the log holds every
// statement the process ran, in order, with the values of its fields,
// escaped for HTML, the value of a no-display field masked, and the file
// is private to the user.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/session.h"

namespace {
namespace fs = std::filesystem;

class IlfLogSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "ilflog-run.txt"}), "");
  }
  Session s;
};

TEST_F(IlfLogSession, EveryStatementIsLoggedInOrderEscapedAndMasked) {
  const std::string log = s.dir.file("ilf.html");
  ChildResult r = s.start("subr", "ilf_log", {{"KIVO_ILF_LOG", log}});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_TRUE(fs::exists(log)) << r.out << r.err;
  struct stat st {};
  ASSERT_EQ(stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string text = read_file(log);
  // The statements in the order they ran.
  size_t at = 0;
  for (const char* stmt : {"SET     </FONT>0XY QTY", "SET     </FONT>0XY NOTE", "SET     </FONT>0XY PIN",
                           "SET     </FONT>0XY NOTE", "SET     </FONT>0XY PIN", "END PROC</FONT>"}) {
    size_t p = text.find(stmt, at);
    ASSERT_NE(p, std::string::npos) << stmt << "\n" << text;
    at = p;
  }
  EXPECT_NE(text.find("SUBROUTINE"), std::string::npos) << text;
  // The text field's value "<b>" is escaped, in the statement and (when
  // NOTE is set again) in its value.
  EXPECT_EQ(text.find("<b>"), std::string::npos) << text;
  EXPECT_NE(text.find("NOTE" + std::string(23, ' ') + "= &lt;b&gt;"), std::string::npos) << text;
  // The PIN's value never shows (set again, its value 4711 is masked).
  EXPECT_EQ(text.find("= 4711"), std::string::npos) << text;
  EXPECT_NE(text.find("PIN" + std::string(24, ' ') + "= ********"), std::string::npos) << text;
}

}  // namespace
