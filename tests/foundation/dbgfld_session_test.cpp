// A whole session shows field values through the debugger's field lines:
// kivo runs a SUBR of the sample application with KIVO_ILF_LOG naming a
// file; the log shows a packed work field holding its null value as blank
// and a date under the language's default date mask.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/session.h"

namespace {

class DbgFldSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "dbgfld-run.txt"}), "");
  }
  Session s;
};

TEST_F(DbgFldSession, NullValuesShowBlankAndDatesTakeTheLanguagesMask) {
  const std::string log = s.dir.file("ilf.html");
  ChildResult r = s.start("subr", "dbgfld_log", {{"KIVO_ILF_LOG", log}});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const std::string text = read_file(log);
  auto value = [](const char* name, const std::string& shown) {
    return std::string(name) + std::string(27 - std::strlen(name), ' ') + "= " + shown;
  };
  // Before it is first set, the quantity holds its null value.
  EXPECT_NE(text.find(value("DF-QTY", std::string(22, ' '))), std::string::npos) << text;
  EXPECT_EQ(text.find("99999"), std::string::npos) << text;
  // Set, it shows its value; the date shows under message 760's mask.
  EXPECT_NE(text.find(value("DF-QTY", " 50 ")), std::string::npos) << text;
  EXPECT_NE(text.find(value("DF-DUE", "2024-01-31")), std::string::npos) << text;
}

}  // namespace
