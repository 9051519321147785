// A process of several hundred statements, for the loader's benchmark and
// the round trip of a large module: SUBR "LONG" of application "TST"
// version "01" (save flag "1"), written as the data-directory loader's text
// (tools/mkdata/mkdata.h) together with the design files it needs.
//
// The statements come in units, one line of kLongUnit per statement family
// that compiles, each unit spread over event points 1 to 6 in turn. When
// the compiler learns a family, add its statement to kLongUnit ("#" in a
// line is the unit's number, "+" the next unit's, wrapping within the event
// point), so that the module keeps growing with the compiler.
#pragma once

#include <string>

inline constexpr const char* kLongAp = "TST";
inline constexpr const char* kLongVer = "01";
inline constexpr const char* kLongName = "LONG";
inline constexpr int kLongEvents = 6;  // event points 1 to 6 take the units in turn

// One unit: comments, labels, the statements that compile to no code,
// GOSUB and GOTO (plain, on true and on false), the END of a statement
// group.
inline constexpr const char* kLongUnit[] = {
    "* \"unit #\"",
    "** \"unit # again\"",
    "LABEL A#",
    "\"CNV FLT\" TST AMOUNT \"\" TST TEXT",
    "\"CNV ZONE\" TST AMOUNT \"\" TST TEXT",
    "\"NO TRACE\"",
    "VERSION",
    "\"FREE ALL\"",
    "DEBUG",
    "GOSUB \"\" B#",
    "tf=T GOTO A+",
    "tf=F GOTO A#",
    "GOTO B+",
    "LABEL B#",
    "END",
};
inline constexpr int kLongUnitStatements = int(sizeof kLongUnit / sizeof kLongUnit[0]);

// The design text for an installed data directory (whose dictionary of
// "0AD" describes the design files): the directory entries of the PROCESS
// and STMT design files of TST 01, its APPL record, the PROCESS record and
// `units` units of statements (units * kLongUnitStatements statements).
inline std::string long_process_design(int units) {
  std::string t =
      "file APPL\n"
      "rec 4=TST 7=01\n"
      "file SYSDIR\n"
      "rec 0=\"   \" 3=TST 6=01 8=PROCESS 16=u32:0 20=u16:1 564=\"   \" 567=\" \" 568=u32:7000 572=u32:91\n"
      "rec 0=\"   \" 3=TST 6=01 8=STMT 16=u32:0 20=u16:1 564=\"   \" 567=\" \" 568=u32:7000 572=u32:92\n"
      "process TST 01 SUBR LONG desc=\"Several hundred statements\" save=1 stamp=9100,100 modified=9100,200\n";
  // Units of one event point are numbered 0, 1, ... in it; "+" names the
  // next one there, the last one's "+" the first.
  for (int ep = 1; ep <= kLongEvents; ++ep) {
    int in_ep = units / kLongEvents + (ep <= units % kLongEvents ? 1 : 0);
    for (int u = 0; u < in_ep; ++u)
      for (const char* line : kLongUnit) {
        std::string s = line;
        for (size_t at; (at = s.find_first_of("#+")) != std::string::npos;)
          s.replace(at, 1, std::to_string(s[at] == '#' ? u : (u + 1) % in_ep));
        t += "stmt TST 01 SUBR LONG ep=" + std::to_string(ep) + " " + s + "\n";
      }
  }
  return t;
}
