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

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "dictionary/ddio.h"
#include "foundation/coding.h"
#include "foundation/delem.h"
#include "filemgr/fmfi.h"
#include "interp/interp.h"
#include "mkdata.h"
#include "support/dictfiles.h"

struct AclAnswers {
  std::string rights = "1111", item = "   ";
  std::string later_rights = "1111", later_item = "   ";
  bool abort = false;
  std::vector<std::pair<std::string, std::string>> expect;  // field, constant
};

// The fields over the check record's bytes (procrt/pipriv.h), by their
// offset in it.
inline const std::vector<std::pair<const char*, uint16_t>>& acl_fields_over_record() {
  static const std::vector<std::pair<const char*, uint16_t>> kOver = {
      {"ACL TIMEOUT", 0}, {"ACL REQ", 12},    {"ACL INV TYPE", 17},    {"ACL INV RIGHTS", 48},
      {"ACL AP", 52},     {"ACL RIGHTS", 86}, {"ACL ITEM RIGHTS", 123}, {"ACL ABORT", 126}};
  return kOver;
}

inline std::string acl_process_text(const AclAnswers& a) {
  // The application and its design files (the installation's dictionary
  // of "0AD" describes them), and its work fields as the dictionary
  // compiler gives them: each a work area of its own from offset 0 (a
  // number that ends its range at 255 is one byte).
  std::string t =
      dict_entries_text("0SA", "00", 91, {"PROCESS", "STMT", "ELEMENT", "FIELD", "DOMAIN", "BITMAP"}) +
      "compile 0SA 00 stamp=9000,901\n"
      "element 0SA 00 \"ACLCHK RECORD\" work=1 len=133 type=1\n"
      "element 0SA 00 \"ACL TIMEOUT\" work=1 len=4 type=5 digits=9 dmask=999999999\n"
      "element 0SA 00 \"ACL REQ\" work=1 len=1 type=5 digits=3 dmask=999 rng2kind=4 rng2=255\n"
      "element 0SA 00 \"ACL INV TYPE\" work=1 len=1 type=5 digits=3 dmask=999 rng2kind=4 rng2=255\n"
      "element 0SA 00 \"ACL INV RIGHTS\" work=1 len=4 type=1\n"
      "element 0SA 00 \"ACL AP\" work=1 len=3 type=1\n"
      "element 0SA 00 \"ACL RIGHTS\" work=1 len=4 type=1\n"
      "element 0SA 00 \"ACL ITEM RIGHTS\" work=1 len=3 type=1\n"
      "element 0SA 00 \"ACL ABORT\" work=1 len=1 type=5 digits=3 dmask=999 rng2kind=4 rng2=255\n"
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
// directory and lays its fields over the check record: the compiler gives
// every work field an area of its own, while the session hands the
// process its request in the one record and reads the answers from that
// record's bytes, so each field's ELEMENT record is moved into the check
// record's area at its offset there. "" when done, else why not.
inline std::string acl_load(const AclAnswers& a) {
  std::string err;
  if (mkdata_load_text(acl_process_text(a), &err) != 1) return err;
  ARB* arb = ii_open_delem_fi("0SA", "00");
  if (arb == nullptr) return "cannot open ELEMENT of 0SA 00";
  uint8_t rec[kDelemSize] = {};
  put_text(rec + delem_off::name, delem_off::kNameLen, "ACLCHK RECORD");
  if (dd_read(arb, 0, rec, kDelemSize, false) != 1) err = "no element ACLCHK RECORD";
  const uint32_t area = get_le32(rec + delem_off::area);
  for (const auto& [name, offset] : acl_fields_over_record()) {
    if (!err.empty()) break;
    std::memset(rec, 0, sizeof rec);
    put_text(rec + delem_off::name, delem_off::kNameLen, name);
    if (dd_read(arb, 0, rec, kDelemSize, true) != 1) {
      err = std::string("no element ") + name;
      break;
    }
    put_le32(rec + delem_off::area, area);
    put_le16(rec + delem_off::offset, offset);
    if (dd_rewrite(arb, rec, kDelemSize) != 1) err = std::string("cannot rewrite the element ") + name;
  }
  fm_close(arb);
  return err;
}
