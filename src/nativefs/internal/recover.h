// Recover utility of native data files: copies the good records of a
// damaged ".dat" file into a new file, byte by byte and without the index,
// and reports what it could not use (docs/formats/data-file.md).
//
// It never changes the old file: that is opened read-only, and the new file
// (and the optional deleted-records file) are created exclusively, so an
// existing file, the old one above all, is never written over.
#pragma once

#include <cstdint>

struct AlogChannel;

// Result codes besides the number of file errors (0 to 255).
inline constexpr int kRuHelp = 1;
inline constexpr int kRuOpenFailed = 2;
inline constexpr int kRuDelOpenFailed = 3;
inline constexpr int kRuShortHeader = 4;
inline constexpr int kRuBadHeader = 9;

// Command line: argv[1] is the recover switch, then [-c] old new [deleted].
int ru_recover_cmd(int argc, char** argv);

// Runtime subroutine: the report goes to the indexed log on `log_arb`; the
// three names are text arguments of the running call, each of its declared
// length with trailing blanks dropped; flag "1" asks for consecutive output.
int ru_recover_api(uint32_t log_arb, const char* new_name, const char* old_name, const char* del_name,
                   const char* flag);
inline int RU_RECOVER_API(uint32_t log_arb, const char* new_name, const char* old_name, const char* del_name,
                          const char* flag) {
  return ru_recover_api(log_arb, new_name, old_name, del_name, flag);
}

// One build's recovery; del_name may be null. Reports to `ch`.
int recover(AlogChannel* ch, const char* new_name, const char* old_name, const char* del_name, bool consecutive);
int recover64(AlogChannel* ch, const char* new_name, const char* old_name, const char* del_name, bool consecutive);
