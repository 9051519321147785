// The scan's entry dialogs of the installation in whole sessions: the
// operator answers them through the reply script, and what the runtime read
// back from ENTRY is what the test checks (tests/data/scandlg-run.txt).
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "filemgr/descriptors.h"
#include "foundation/coding.h"
#include "support/session.h"

namespace {

struct DialogRun {
  ChildResult r;
  std::string out;   // run.out: what SD ORDERS wrote when it ended
  std::string wm;    // the window manager's call log
};

// A new session directory with the fixture and its files created; then SD
// ORDERS runs with the replies given (which end it) and the settings `env`.
DialogRun run_orders(Session& s, const std::string& replies, Env env = {}, const char* proc = "sd_orders") {
  DialogRun run;
  if (std::string err = s.load({"orders-app.txt", "orders-run.txt", "ipexec-run.txt", "scandlg-run.txt"});
      !err.empty()) {
    run.r = ChildResult{-1, "", err};
    return run;
  }
  run.r = s.start("subr", "sd_setup", {}, "IPX");
  if (run.r.status != 0) return run;
  const std::string script = s.dir.file("replies.txt");
  std::ofstream(script) << replies;
  env["KIVO_WM_SCRIPT"] = script;
  env["KIVO_WM_LOG"] = s.dir.file("wm.log");
  run.r = s.start("input", proc, env, "IPX");
  run.out = read_file(s.dir.file("run.out"));
  run.wm = read_file(s.dir.file("wm.log"));
  return run;
}

// In key entry the operator asks for another access path (259): SELECT
// ACCESS PATH lists the three labels, the operator types 2 and takes it
// with END, and the image loop makes the second path (the name) current.
TEST(ScanDialogSession, SelectAccessPathAnswersTheSecondPath) {
  Session s;
  DialogRun run = run_orders(s,
                       "option=259\n"
                       "value=21,57,2 option=274\n"
                       "option=274\n");
  ASSERT_EQ(run.r.status, 0) << run.r.out << run.r.err << run.wm;
  EXPECT_EQ(s.log(), "IPX/01/XDB INPUT SD ORDERS\n0LA/00/XDB INPUT SELECT ACCESS PATH\n");
  const std::vector<std::string> rows = screen_rows(run.wm);
  EXPECT_TRUE(shows(rows, "IN THE ORDER OF WHICH PATH?")) << run.wm;
  EXPECT_TRUE(shows(rows, "By name")) << run.wm;
  EXPECT_TRUE(shows(rows, "By town")) << run.wm;
  EXPECT_EQ(run.out, "SD-NAME\n") << run.r.err << run.wm;
}

// CANCEL in the dialog ends it with 4: what was typed is not read, and the
// path stays the first one.
TEST(ScanDialogSession, SelectAccessPathCancelledKeepsThePath) {
  Session s;
  DialogRun run = run_orders(s,
                       "option=259\n"
                       "value=21,57,3 option=278\n"
                       "option=274\n");
  ASSERT_EQ(run.r.status, 0) << run.r.out << run.r.err << run.wm;
  EXPECT_EQ(s.log(), "IPX/01/XDB INPUT SD ORDERS\n0LA/00/XDB INPUT SELECT ACCESS PATH\n");
  EXPECT_EQ(run.out, "SD-NO\n") << run.r.err << run.wm;
}

// The scan request record as SD SCAN RUN found it after RT_SCAN_SETUP
// (SDLOG's record 0001), or "" when there is none.
std::string scan_rec_left(const Session& s) {
  for (const std::string& r : xdb_records(s.dir.path(), "SDLOG", 4 + 325, "IPX"))
    if (r.compare(0, 4, "0001") == 0) return r.substr(4);
  return "";
}

std::string bytes(const std::string& rec, size_t off, size_t len) { return rec.substr(off, len); }
uint8_t byte(const std::string& rec, size_t off) { return uint8_t(rec[off]); }

const Env kScanProc = {{"KIVO_SCAN_PROC", "SD SCAN"}};

// The scan key on the order number: the PCF and the two files of SD ORDERS'
// SCAN statements are offered. The operator takes the second (Customers, the
// first SCAN statement's file), its second access path (the customer's
// name: its column comes first) and a start value; the set-up is ready.
TEST(ScanDialogSession, TheDialogsAnswerFileAndPathAndStart) {
  Session s;
  DialogRun run = run_orders(s,
                       "option=257 row=2 col=3\n"
                       "value=21,57,2 option=274\n"
                       "value=21,57,2 option=274\n"
                       "value=4,7,M option=274\n"
                       "option=274\n",
                       kScanProc);
  ASSERT_EQ(run.r.status, 0) << run.r.out << run.r.err << run.wm;
  EXPECT_EQ(s.log(),
            "IPX/01/XDB INPUT SD ORDERS\n0LA/00/XDB SUBROUTINE SD SCAN\nIPX/01/XDB SUBROUTINE SD SCAN RUN\n"
            "0LA/00/XDB INPUT SCAN SELECT FILE\n0LA/00/XDB INPUT SELECT ACCESS PATH\n"
            "0LA/00/XDB INPUT SCAN KEY VALUE\n");
  const std::string rec = scan_rec_left(s);
  ASSERT_EQ(rec.size(), 325u) << run.r.err << run.wm;
  EXPECT_EQ(byte(rec, 201), 0);  // ready
  EXPECT_EQ(byte(rec, 208), 4);  // a SCAN statement's file
  EXPECT_EQ(bytes(rec, 0, 11), "IPXSDA     ");
  EXPECT_EQ(bytes(rec, 209, 30), "Customers" + std::string(21, ' '));
  EXPECT_EQ(bytes(rec, 121, 21), "By customer_ By code_");
  const std::vector<std::string> rows = screen_rows(run.wm);
  for (const char* shown : {"WHICH FILE?", "1) Orders", "2) Customers", "3) Suppliers", "By customer",
                            "Key field: IPX SA-NAME"})
    EXPECT_TRUE(shows(rows, shown)) << shown << "\n" << run.wm;
}

// The scan key on SD CODES' key item, a coded alphanumeric field that
// starts a look-up, in a process with a SCAN statement: the compiled
// module offers the principal file, the look-up's file, the statement's
// file and the token values (titled by the TOKEN design file's FILE record), in
// that order: the fourth taken is a token scan.
TEST(ScanDialogSession, ACodedKeyItemWithALookUpAndAScanStatementOffersFourFiles) {
  Session s;
  DialogRun run = run_orders(s,
                             "option=257 row=2 col=3\n"
                             "value=21,57,4 option=274\n"
                             "option=274\noption=274\noption=274\n",
                             kScanProc, "sd_codes");
  ASSERT_EQ(run.r.status, 0) << run.r.out << run.r.err << run.wm;
  EXPECT_EQ(s.log(),
            "IPX/01/XDB INPUT SD CODES\n0LA/00/XDB SUBROUTINE SD SCAN\nIPX/01/XDB SUBROUTINE SD SCAN RUN\n"
            "0LA/00/XDB INPUT SCAN SELECT FILE\n");
  const std::vector<std::string> rows = screen_rows(run.wm);
  for (const char* shown : {"WHICH FILE?", "1) Codes", "2) Customers", "3) Suppliers", "4) Token Values"})
    EXPECT_TRUE(shows(rows, shown)) << shown << "\n" << run.wm;
  const std::string rec = scan_rec_left(s);
  ASSERT_EQ(rec.size(), 325u) << run.r.err << run.wm;
  EXPECT_EQ(byte(rec, 208), 3);  // the token values
}

// The installed scan over the same item's token values: a token list is
// listed twenty lines a call, but the list dialog takes only a tag shown on
// its page. On the first page (tags 1 to 10 of the twelve codes) the tag 11,
// listed but not shown, is refused; the tag 2 then fills the item.
TEST(ScanDialogSession, TheListTakesOnlyATagOfThePageShown) {
  Session s;
  DialogRun run = run_orders(s,
                             "option=257 row=2 col=3\n"
                             "# the token values\n"
                             "value=21,57,4 option=274\n"
                             "# SCAN LIST: the tag 11 is refused, the tag 2 taken\n"
                             "value=15,7,11 option=304\n"
                             "value=15,7,2 option=304\n"
                             "option=274\n",
                             {}, "sd_codes");
  ASSERT_EQ(run.r.status, 0) << run.r.out << run.r.err << run.wm;
  EXPECT_NE(s.log().find("0LA/00/XDB INPUT SCAN LIST\n"), std::string::npos) << s.log();
  EXPECT_NE(run.wm.find("message: No line of this page has that tag"), std::string::npos) << run.wm;
  EXPECT_EQ(read_file(s.dir.file("code.out")), "T02\n") << run.r.err << run.wm;
}

// CANCEL in SCAN SELECT FILE: no scan (0xFF), and nothing more is asked.
TEST(ScanDialogSession, CancelInTheFileChoiceIsNoScan) {
  Session s;
  DialogRun run = run_orders(s,
                       "option=257 row=2 col=3\n"
                       "value=21,57,3 option=278\n"
                       "option=274\n",
                       kScanProc);
  ASSERT_EQ(run.r.status, 0) << run.r.out << run.r.err << run.wm;
  EXPECT_EQ(s.log(),
            "IPX/01/XDB INPUT SD ORDERS\n0LA/00/XDB SUBROUTINE SD SCAN\nIPX/01/XDB SUBROUTINE SD SCAN RUN\n"
            "0LA/00/XDB INPUT SCAN SELECT FILE\n");
  const std::string rec = scan_rec_left(s);
  ASSERT_EQ(rec.size(), 325u) << run.r.err << run.wm;
  EXPECT_EQ(byte(rec, 201), 0xFF);
  EXPECT_EQ(bytes(rec, 240, 4), std::string(4, '\0'));
}

// CANCEL in SCAN KEY VALUE: the set-up is released (0xFE, no control
// block) after the file and path were chosen.
TEST(ScanDialogSession, CancelInTheStartValueReleasesTheScan) {
  Session s;
  DialogRun run = run_orders(s,
                       "option=257 row=2 col=3\n"
                       "value=21,57,2 option=274\n"
                       "value=21,57,2 option=274\n"
                       "value=4,7,M option=278\n"
                       "option=274\n",
                       kScanProc);
  ASSERT_EQ(run.r.status, 0) << run.r.out << run.r.err << run.wm;
  const std::string rec = scan_rec_left(s);
  ASSERT_EQ(rec.size(), 325u) << run.r.err << run.wm;
  EXPECT_EQ(byte(rec, 201), 0xFE);
  EXPECT_EQ(byte(rec, 208), 4);
  EXPECT_EQ(bytes(rec, 240, 4), std::string(4, '\0'));
}

// The records a session left in a native file of "IPX" in XDB, each
// `width` bytes, keyed by a binary number of `key_len` bytes at 0.
std::vector<std::string> left_in(const Session& s, const char* name, size_t width, uint8_t key_len) {
  return xdb_records(s.dir.path(), name, width, "IPX", uint16_t(width), key_len, SDB_BINARY);
}

// A second SP scan in one session lists into the display file the first
// one filled: its lines are tagged from 1 again over an emptied display,
// where the second scan's first line used to end the session with
// "Duplicate key".
TEST(ScanDialogSession, ASecondServicesScanListsItsOwnLines) {
  Session s;
  DialogRun run = run_orders(s, "option=257 row=2 col=3\noption=257 row=2 col=3\noption=274\n",
                             {{"KIVO_SCAN_PROC", "SP SCAN"}});
  ASSERT_EQ(run.r.status, 0) << run.r.out << run.r.err << run.wm;
  EXPECT_EQ(s.log(),
            "IPX/01/XDB INPUT SD ORDERS\n0LA/00/XDB SUBROUTINE SP SCAN\nIPX/01/XDB SUBROUTINE SP SCAN RUN\n"
            "0LA/00/XDB SUBROUTINE SP SCAN\nIPX/01/XDB SUBROUTINE SP SCAN RUN\n");
  std::vector<std::string> lines;
  for (const std::string& r : left_in(s, "SPDSPL", 135, 2))
    lines.push_back(std::to_string(get_le16(reinterpret_cast<const uint8_t*>(r.data()))) + r.substr(2, 13));
  EXPECT_EQ(lines, (std::vector<std::string>{"10Alpha       ", "20Bravo       ", "31Charlie     ", "40Delta       "}));
  EXPECT_NE(run.wm.find("Charlie"), std::string::npos) << run.wm;
}

// The SP road: the fixture's scan process walks the services in their
// order. The choices are the three files in the order of the file choice
// (the PCF, the SCAN statements' files), each with its title; the PCF's
// access paths are the three flagged keys, the first current; taking the
// second (the name) lists the orders by name, 16-bit tags from 1 and the
// flag "0", and the fixture's flag "1" on line 3 stays where it put it.
TEST(ScanDialogSession, TheServicesListInTheirOrder) {
  Session s;
  DialogRun run = run_orders(s, "option=257 row=2 col=3\noption=274\n", {{"KIVO_SCAN_PROC", "SP SCAN"}});
  ASSERT_EQ(run.r.status, 0) << run.r.out << run.r.err << run.wm;
  EXPECT_EQ(s.log(), "IPX/01/XDB INPUT SD ORDERS\n0LA/00/XDB SUBROUTINE SP SCAN\nIPX/01/XDB SUBROUTINE SP SCAN RUN\n");
  // Choice records: sequence, kind, statement index, title, identity.
  std::vector<std::string> kinds, titles, files;
  for (const std::string& r : left_in(s, "SPCHO", 52, 4)) {
    kinds.push_back(std::to_string(int(uint8_t(r[4]))) + "/" + std::to_string(int(uint8_t(r[5]))));
    titles.push_back(r.substr(6, 30).substr(0, r.substr(6, 30).find_last_not_of(' ') + 1));
    files.push_back(r.substr(36, 5) + r.substr(44, 8));
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"1/0", "4/0", "4/1"}));
  EXPECT_EQ(titles, (std::vector<std::string>{"Orders", "Customers", "Suppliers"}));
  EXPECT_EQ(files, (std::vector<std::string>{"IPX01SDORD   ", "IPX01SDA     ", "IPX01SDB     "}));
  // Path records: key number, current flag, name.
  std::vector<std::string> paths;
  for (const std::string& r : left_in(s, "SPPATH", 40, 4))
    paths.push_back(std::to_string(int(uint8_t(r[4]))) + std::string(1, r[5]) + r.substr(6, 9));
  EXPECT_EQ(paths, (std::vector<std::string>{"01By number", "10By name  ", "20By town  "}));
  // Display lines in the name's order, line 3 flagged by the fixture.
  std::vector<std::string> lines;
  for (const std::string& r : left_in(s, "SPDSPL", 135, 2))
    lines.push_back(std::to_string(get_le16(reinterpret_cast<const uint8_t*>(r.data()))) + r.substr(2, 13));
  EXPECT_EQ(lines, (std::vector<std::string>{"10Alpha       ", "20Bravo       ", "31Charlie     ", "40Delta       "}));
  // The flagged line is handed back: the screen shows its record, no error.
  EXPECT_NE(run.wm.find("Charlie"), std::string::npos) << run.wm;
  EXPECT_EQ(run.wm.find("not found"), std::string::npos) << run.wm;
}

}  // namespace
