// A whole session runs a MENU whose option child is an INPUT process over
// a native file (tests/data/ipexec-run.txt): the operator, through the
// reply script, adds two records, changes one, deletes one and leaves. The test reads
// the file's records back and the lines the "STANDARD MOD LOG" stand-in
// wrote for the modification log's records (kinds 1, 4, 2).
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/session.h"

namespace {

// The first 16 bytes of every record of IPORD of "IPX" in XDB.
std::vector<std::string> records(const std::string& session_dir) {
  return xdb_records(session_dir, "IPORD", 16, "IPX");
}

// The reply script of a whole session: the menu's option 1 runs IP
// ORDERS, which goes to add mode and adds two records.
const char kAddTwo[] =
    "# the menu: option 1 runs IP ORDERS\n"
    "option=1\n"
    "# inquire, key entry: to add mode\n"
    "option=265\n"
    "value=2,3,0001 value=3,3,FIRST option=304\n"
    "value=2,3,0002 value=3,3,SECOND option=304\n";

// A new session directory with the fixture application and IPORD
// created; then kivo starts the menu IP MENU with the reply script
// `replies` (which ends both processes).
ChildResult run_menu(Session& s, const std::string& replies) {
  if (std::string err = s.load({"orders-app.txt", "orders-run.txt", "ipexec-run.txt"}); !err.empty())
    return ChildResult{-1, "", err};
  ChildResult r = s.start("subr", "ip_setup", {}, "IPX");
  if (r.status != 0) return r;
  const std::string script = s.dir.file("replies.txt");
  {
    std::ofstream out(script);
    out << replies << "# the end of IP ORDERS, then of the menu\noption=274\noption=274\n";
  }
  return s.start("menu", "ip_menu",
               {{"KIVO_WM_SCRIPT", script}, {"KIVO_WM_LOG", s.dir.file("wm.log")}}, "IPX");
}

// kivo starts the menu IP MENU; option 1 runs its child IP ORDERS over the
// database of its invoker, which adds two records; the operator leaves the
// input process and then the menu.
TEST(IpExecSession, TheMenusChildAddsRecords) {
  Session s;
  ChildResult r = run_menu(s, kAddTwo);
  EXPECT_EQ(r.status, 0) << r.out << r.err << read_file(s.dir.file("wm.log"));
  EXPECT_EQ(s.log(), "IPX/01/XDB MENU IP MENU\nIPX/01/XDB INPUT IP ORDERS\n0LA/00/XDB OUTPUT STANDARD MOD LOG\n");
  EXPECT_EQ(records(s.dir.path()), (std::vector<std::string>{"0001FIRST       ", "0002SECOND      "}))
      << r.err << read_file(s.dir.file("wm.log"));
}

// The operator leaves IP ORDERS and runs it again from the menu: the child
// comes back to its frame and adds a third record.
TEST(IpExecSession, TheMenuRunsItsChildAgain) {
  Session s;
  ChildResult r = run_menu(s, std::string(kAddTwo) +
                                  "# leave IP ORDERS, run it again, add a third record\n"
                                  "option=274\n"
                                  "option=1\n"
                                  "option=265\n"
                                  "value=2,3,0003 value=3,3,THIRD option=304\n");
  EXPECT_EQ(r.status, 0) << r.out << r.err << read_file(s.dir.file("wm.log"));
  EXPECT_EQ(records(s.dir.path()),
            (std::vector<std::string>{"0001FIRST       ", "0002SECOND      ", "0003THIRD       "}))
      << r.err << read_file(s.dir.file("wm.log"));
}

// The same, then a change and a delete: the switch from add to change mode
// keeps the operator on the record just added (0002), whose text changes;
// the delete finds 0001 by its key in key entry. The modification log holds
// the two adds, the change and the delete.
TEST(IpExecSession, ChangesDeletesAndLogsTheChanges) {
  Session s;
  ChildResult r = run_menu(s, std::string(kAddTwo) +
                                  "# to change mode: the record just added, 0002, gets its new text\n"
                                  "option=268\n"
                                  "value=3,3,CHANGED option=304\n"
                                  "# to delete mode, key entry: key 0001, then delete it\n"
                                  "option=266\n"
                                  "value=2,3,0001 option=304\n"
                                  "option=305\n");
  EXPECT_EQ(r.status, 0) << r.out << r.err << read_file(s.dir.file("wm.log"));
  EXPECT_EQ(records(s.dir.path()), (std::vector<std::string>{"0002CHANGED     "}))
      << r.err << read_file(s.dir.file("wm.log"));
  std::vector<std::string> kinds;
  for (const std::string& l : lines_of(r.err, "MOD LOG kind=")) kinds.push_back(l.substr(0, 14));
  EXPECT_EQ(kinds, (std::vector<std::string>{"MOD LOG kind=1", "MOD LOG kind=1", "MOD LOG kind=4", "MOD LOG kind=2"}))
      << r.err;
}

}  // namespace
