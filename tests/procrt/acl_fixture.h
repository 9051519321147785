// The access-control process of the system application "0SA", written as
// kivo-mkdata text for a test's own answers: "ACL APPLY SECURITY" keeps its
// check record in the work field "ACLCHK RECORD" and answers in it through
// fields laid over the record's bytes (procrt/pipriv.h). Its Start of
// Process
// - adds 1 to the time-out, so the session's time-out counts the runs that
//   asked for process rights;
// - checks the request against `expect` (field, constant): a mismatch
//   answers "XXXX" and nothing else, which grants no right;
// - answers `rights`, `item` and, when `abort` is set, an abort flag of 1 on
//   its first run, and `later_rights`, `later_item` on every later run of
//   the session (a flag in a work field of its own remembers the first), so
//   a run that should not have happened shows in the answer it leaves.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/dictfiles.h"

struct AclAnswers {
  std::string rights = "1111", item = "   ";
  std::string later_rights = "1111", later_item = "   ";
  bool abort = false;
  std::vector<std::pair<std::string, std::string>> expect;  // field, constant
};

inline std::string acl_process_text(const AclAnswers& a) {
  // The application and its design files (the installation's dictionary
  // of "0AD" describes them).
  std::string t =
      dict_entries_text("0SA", "00", 91, {"PROCESS", "STMT", "ELEMENT"}) +
      // The check record and the fields over its bytes (work area 1).
      "element 0SA 00 \"ACLCHK RECORD\" work=1 number=1 offset=0 len=133 type=1\n"
      "element 0SA 00 \"ACL TIMEOUT\" work=1 number=1 offset=0 len=4 type=5 digits=9 dmask=999999999\n"
      "element 0SA 00 \"ACL REQ\" work=1 number=1 offset=12 len=1 type=5 digits=3 dmask=999\n"
      "element 0SA 00 \"ACL INV TYPE\" work=1 number=1 offset=17 len=1 type=5 digits=3 dmask=999\n"
      "element 0SA 00 \"ACL INV RIGHTS\" work=1 number=1 offset=48 len=4 type=1\n"
      "element 0SA 00 \"ACL AP\" work=1 number=1 offset=52 len=3 type=1\n"
      "element 0SA 00 \"ACL RIGHTS\" work=1 number=1 offset=86 len=4 type=1\n"
      "element 0SA 00 \"ACL ITEM RIGHTS\" work=1 number=1 offset=123 len=3 type=1\n"
      "element 0SA 00 \"ACL ABORT\" work=1 number=1 offset=126 len=1 type=5 digits=3 dmask=999\n"
      // What the process keeps between its runs (work area 2).
      "element 0SA 00 \"ACL ASKED\" work=1 number=2 offset=0 len=1 type=1\n"
      "process 0SA 00 SUBR \"ACL APPLY SECURITY\" desc=\"Answers rights\" save=0 stamp=9000,900\n";
  const std::string s = "stmt 0SA 00 SUBR \"ACL APPLY SECURITY\" ep=1 ";
  auto set = [&](const char* field, const std::string& v) {
    t += s + "SET 0SA \"" + field + "\" \"\" \"\" \"" + v + "\"\n";
  };
  t += s + "COMPUTE 0SA \"ACL TIMEOUT\" \"\" + \"\" 1\n";
  for (const auto& [field, value] : a.expect) {
    t += s + "IF 0SA \"" + field + "\" \"\" EQ \"\" \"" + value + "\"\n";
    t += s + "tf=F GOTO ODD\n";
  }
  t += s + "IF 0SA \"ACL ASKED\" \"\" EQ \"\" 1\n";
  t += s + "tf=T GOTO LATER\n";
  set("ACL RIGHTS", a.rights);
  set("ACL ITEM RIGHTS", a.item);
  if (a.abort) set("ACL ABORT", "1");
  set("ACL ASKED", "1");
  t += s + "END\n";
  t += s + "LABEL LATER\n";
  set("ACL RIGHTS", a.later_rights);
  set("ACL ITEM RIGHTS", a.later_item);
  t += s + "END\n";
  t += s + "LABEL ODD\n";
  set("ACL RIGHTS", "XXXX");
  t += s + "END\n";
  return t;
}
