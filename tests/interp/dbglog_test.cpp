// The ILF statement log: the HTML it writes for a few statements (golden,
// with the date row masked), its escaping and masking, and its file mode.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>

#include "foundation/foundation.h"
#include "interp/internal/dbglog.h"
#include "interp/interp_testseam.h"
#include "support/tempdir.h"

namespace {

// Fills a fixed-width field: blanks first, then the text, cut at width. No terminator is written,
// so the field must be read by its length.
void put(char* dst, size_t width, const std::string& text) {
  std::memset(dst, ' ', width);
  std::memcpy(dst, text.data(), std::min(width, text.size()));
}

// Builds a statement record with every field slot blank and unnamed; name_field then fills the
// slots a test needs. Event point 1 gets the "Before Process" title, any other number "After
// Process".
DbgLogEntry entry(const std::string& owner, uint8_t ep, const std::string& mask, const std::string& line) {
  DbgLogEntry e;
  e.owner_kind = 2;
  put(e.type_name, 30, "INPUT");
  put(e.ap, 3, "TST");
  put(e.owner, 30, owner);
  e.ep = ep;
  put(e.ep_name, 18, ep == 1 ? "Before Process" : "After Process");
  put(e.tf_mask, 5, mask);
  put(e.line, 80, line);
  for (auto& f : e.fld) {
    put(f.name, 22, "");
    put(f.occ, 3, "");
  }
  return e;
}

void name_field(DbgLogField* f, const std::string& name, const std::string& value, bool hidden = false) {
  f->named = true;
  put(f->name, 22, name);
  put(f->occ, 3, "001");
  // The value is stored at full length, unlike the name; cutting it to its column is left to the
  // log writer.
  f->value = value;
  f->hidden = hidden;
}

class DbgLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    com_fill();
    std::memcpy(com->com_user_id, "JDO", 3);
    path = dir.file("ilf.html");
    // Set before the reset and before any write, so the first statement of each test opens this
    // test's own file.
    setenv("KIVO_ILF_LOG", path.c_str(), 1);
    dbglog_reset_for_tests();
  }
  void TearDown() override {
    // The log is reset while the test's directory still exists, and the next test cannot go on
    // writing to this file.
    dbglog_reset_for_tests();
    unsetenv("KIVO_ILF_LOG");
  }
  // The file with the header's date and the session-dependent rows blanked.
  std::string masked() {
    std::string text = read_file(path);
    // The pattern takes everything up to the next tag, so the masked text matches whatever the
    // date looks like.
    text = std::regex_replace(text, std::regex("Date/Time</td><td bgcolor=\"#dddddd\"><pre>[^<]*</td>"),
                              "Date/Time</td><td bgcolor=\"#dddddd\"><pre>DATE</td>");
    for (const char* row : {"Engine Path", "Process ID", "Workstation"})
      text = std::regex_replace(text, std::regex(std::string(row) + "</td><td bgcolor=\"#dddddd\"><pre>[^<]*</td>"),
                                std::string(row) + "</td><td bgcolor=\"#dddddd\"><pre>X</td>");
    return text;
  }
  TempDir dir;
  std::string path;
};

// The first two statements share an event point and so one heading. The third has another, which
// closes the inner table and opens a new heading. The last table stays open in the expected text,
// since more rows could follow.
TEST_F(DbgLogTest, WritesTheHeaderEventPointsAndStatementRows) {
  DbgLogEntry a = entry("ORDER ENTRY", 1, "-    ", "      SET      TST QTY                 50");
  name_field(&a.fld[0], "QTY", "50");
  dbg_log_write(a);
  DbgLogEntry b = entry("ORDER ENTRY", 1, "T    ", "T     READ     TST ORDERS");
  dbg_log_write(b);
  DbgLogEntry c = entry("ORDER ENTRY", 2, "T    ", "      COMPUTE  TST TOTAL = QTY * PRICE");
  // 26 characters, four more than the value column holds; the page shows the first 22.
  name_field(&c.fld[0], "TOTAL", "12345678901234567890123456");
  name_field(&c.fld[1], "QTY", "50");
  dbg_log_write(c);

  const std::string blank22(22, ' ');
  // The operands begin at offset 15 of the line, after six leading columns, eight for the verb and
  // a blank, and are shown 64 wide. The text passed in must not be longer, or the subtraction
  // wraps.
  auto op = [](const std::string& text) { return text + std::string(64 - text.size(), ' '); };
  // A field column is 22 for the name, 7 for the occurrence with its separators and 22 for the
  // value, 51 in all; the second column has a leading blank and so 52. The mask "T" is red on the
  // READ row, whose line itself starts with T, and plain on the COMPUTE row, whose line starts
  // with a blank. READ also has a verb colour of its own.
  std::string want =
      "<html>\n<body bgcolor=\"#ffffff\">\n\n"
      "<table border=\"1\">\n"
      "<tr><td bgcolor=\"#ddddff\">Date/Time</td><td bgcolor=\"#dddddd\"><pre>DATE</td></tr>\n"
      "<tr><td bgcolor=\"#ddddff\">User ID</td><td bgcolor=\"#dddddd\"><pre>JDO</td></tr>\n"
      "<tr><td bgcolor=\"#ddddff\">Engine Path</td><td bgcolor=\"#dddddd\"><pre>X</td></tr>\n"
      "<tr><td bgcolor=\"#ddddff\">Process ID</td><td bgcolor=\"#dddddd\"><pre>X</td></tr>\n"
      "<tr><td bgcolor=\"#ddddff\">Workstation</td><td bgcolor=\"#dddddd\"><pre>X</td></tr>\n"
      "</table>\n\n<table border=\"1\">\n"
      "<tr><td bgcolor=\"#ffdddd\"><I><FONT COLOR=\"#ff0000\">INPUT                         </I> TST - "
      "ORDER ENTRY                    - <I>Before Process    </I></FONT></td></tr>\n"
      "<tr><td><table border=0 cellpadding=1 cellspacing=1>\n"
      "<tr><td bgcolor=\"#dddddd\"><pre>-     </td><td bgcolor=\"#ddddff\"><pre>      <FONT COLOR=\"#0000ff\">SET     "
      "</FONT>" + op("TST QTY                 50") + " </td>"
      "<td bgcolor=\"#dddddd\"><pre>QTY                    001 = 50                    </td>"
      "<td bgcolor=\"#dddddd\"><pre>" + std::string(52, ' ') + "</td></tr>\n"
      "<tr><td bgcolor=\"#dddddd\"><pre><FONT COLOR=\"#ff0000\">T    </FONT> </td><td bgcolor=\"#ddddff\"><pre>T     "
      "<FONT COLOR=\"#408080\">READ    </FONT>" + op("TST ORDERS") + " </td>"
      "<td bgcolor=\"#dddddd\"><pre>" + blank22 + "       " + blank22 + "</td>"
      "<td bgcolor=\"#dddddd\"><pre>" + std::string(52, ' ') + "</td></tr>\n"
      "</table></td></tr>\n"
      "<tr><td bgcolor=\"#ffdddd\"><I><FONT COLOR=\"#ff0000\">INPUT                         </I> TST - "
      "ORDER ENTRY                    - <I>After Process     </I></FONT></td></tr>\n"
      "<tr><td><table border=0 cellpadding=1 cellspacing=1>\n"
      "<tr><td bgcolor=\"#dddddd\"><pre>T     </td><td bgcolor=\"#ddddff\"><pre>      <FONT COLOR=\"#0000ff\">COMPUTE "
      "</FONT>" + op("TST TOTAL = QTY * PRICE") + " </td>"
      "<td bgcolor=\"#dddddd\"><pre>TOTAL                  001 = 1234567890123456789012</td>"
      "<td bgcolor=\"#dddddd\"><pre> QTY                    001 = 50                    </td></tr>\n";
  EXPECT_EQ(masked(), want);
}

// Markup characters are placed in the owner, the statement and a value, because each takes its own
// way into the page.
TEST_F(DbgLogTest, EscapesTextsAndMasksNoDisplayFields) {
  DbgLogEntry a = entry("A<B>", 1, "-    ", "      SET      TST NOTE \"<b>\"");
  name_field(&a.fld[0], "NOTE", "<b>&\"");
  name_field(&a.fld[1], "PIN", "4711", true);
  dbg_log_write(a);
  std::string text = read_file(path);
  EXPECT_NE(text.find("A&lt;B&gt;"), std::string::npos);
  EXPECT_NE(text.find("TST NOTE &quot;&lt;b&gt;&quot;"), std::string::npos);
  EXPECT_NE(text.find("= &lt;b&gt;&amp;&quot;"), std::string::npos);
  // The page's own body tag does not match this search, so a hit could only come from unescaped
  // input.
  EXPECT_EQ(text.find("<b>"), std::string::npos);
  EXPECT_EQ(text.find("4711"), std::string::npos);
  // Eight stars stand for a value of four characters, so not even its length can be read from the
  // log.
  EXPECT_NE(text.find("PIN                    001 = ********"), std::string::npos);
}

// The file is examined without a reset in between, so the writer still holds it open and the text
// must already have been flushed.
TEST_F(DbgLogTest, FileIsPrivateAndFlushedAfterEveryStatement) {
  dbg_log_write(entry("P", 1, "-    ", "      END PROC"));
  struct stat st {};
  // An assertion that stops the test, because st holds nothing useful when the call fails.
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask removes the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(read_file(path).find("END PROC"), std::string::npos);  // still open, already on disk
}

TEST_F(DbgLogTest, NothingIsLoggedWithoutAName) {
  // SetUp has already set the name and reset the log, so this works only because the variable is
  // looked up at the first write.
  unsetenv("KIVO_ILF_LOG");
  dbg_log_write(entry("P", 1, "-    ", "      END PROC"));
  EXPECT_EQ(read_file(path), "");
}

}  // namespace
