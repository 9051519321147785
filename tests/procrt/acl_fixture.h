// The access-control process of the system application "0SA", written as
// kivo-mkdata text for a test's own answers: "ACL APPLY SECURITY" keeps its
// check record (procrt/pipriv.h) in the record of the file "ACLCHK", whose
// group "ACLCHK RECORD" spans the whole record and whose fields lie at the
// check record's offsets; the compile fills the gaps between them. Its
// Start of Process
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

#include "mkdata.h"
#include "support/dictfiles.h"

struct AclAnswers {
  std::string rights = "1111", item = "   ";
  std::string later_rights = "1111", later_item = "   ";
  bool abort = false;
  std::vector<std::pair<std::string, std::string>> expect;  // field, constant
};

inline std::string acl_process_text(const AclAnswers& a) {
  // The application and its design files (the installation's dictionary
  // of "0AD" describes them). The check record is a file's record, as the
  // compiler lays fields at offsets of a record; a work field is an area
  // of its own.
  std::string t =
      dict_entries_text("0SA", "00", 91,
                        {"PROCESS", "STMT", "ELEMENT", "FIELD", "DOMAIN", "BITMAP", "FILE", "RECORD", "INITIAL"}) +
      "compile 0SA 00 stamp=9000,901\n"
      "filedef 0SA 00 ACLCHK org=1 rlen=133\n"
      "element 0SA 00 \"ACLCHK RECORD\" file=ACLCHK seq=1 kind=2 last=\"ACL ABORT BYTE\" offset=0 len=133\n"
      "element 0SA 00 \"ACL TIMEOUT\" file=ACLCHK seq=2 offset=0 len=4 type=5 digits=9 dmask=999999999\n"
      "element 0SA 00 \"ACL REQ\" file=ACLCHK seq=3 offset=12 len=1 type=5 digits=3 dmask=999 rng2kind=4 rng2=255\n"
      "element 0SA 00 \"ACL INV TYPE\" file=ACLCHK seq=4 offset=17 len=1 type=5 digits=3 dmask=999 rng2kind=4 "
      "rng2=255\n"
      "element 0SA 00 \"ACL INV RIGHTS\" file=ACLCHK seq=5 offset=48 len=4\n"
      "element 0SA 00 \"ACL AP\" file=ACLCHK seq=6 offset=52 len=3\n"
      "element 0SA 00 \"ACL RIGHTS\" file=ACLCHK seq=7 offset=86 len=4\n"
      "element 0SA 00 \"ACL ITEM RIGHTS\" file=ACLCHK seq=8 offset=123 len=3\n"
      "element 0SA 00 \"ACL ABORT\" file=ACLCHK seq=9 offset=126 len=1 type=5 digits=3 dmask=999 rng2kind=4 "
      "rng2=255\n"
      "element 0SA 00 \"ACL ABORT BYTE\" file=ACLCHK seq=10 offset=132 len=1 type=5 digits=3 dmask=999 "
      "rng2kind=4 rng2=255\n"
      "element 0SA 00 \"ACL ASKED\" work=1 len=1 type=1\n"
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

// Writes the process of acl_process_text into the session's data
// directory: "" when done, else why not.
inline std::string acl_load(const AclAnswers& a) {
  std::string err;
  return mkdata_load_text(acl_process_text(a), &err) == 1 ? std::string() : err;
}
