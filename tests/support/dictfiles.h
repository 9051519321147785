// Dictionary records for tests of the readers that serve them: a file
// manager over memory files (the native drivers stood in for by the memory
// driver) with the data directory of tests/data/sysfiles.txt, in which
// administration files are described and records written through the
// data-directory loader (tools/mkdata).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class DictFiles {
 public:
  // Starts the file manager (check ok()); the administration files that
  // the dictionary readers open (DBXAP, PROFILE, PASSWD, LOGPROF,
  // LOGPROF2, SYSPARM, FORM) are described, without structure check.
  DictFiles();
  ~DictFiles();  // closes every file and resets the file manager
  DictFiles(const DictFiles&) = delete;
  DictFiles& operator=(const DictFiles&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

// Writes (or replaces) one record of a system file named as stored
// ("SYSPARM", "PASSWD"...); "" when written, else the loader's reason.
std::string dict_put_record(const char* file, const std::vector<uint8_t>& rec);
// A record of n blanks with texts at offsets.
std::vector<uint8_t> dict_blanks(size_t n, std::initializer_list<std::pair<size_t, std::string>> fields = {});

// kivo-mkdata text for what a compile of the processes of (application,
// version) reads besides their records: the application's APPL record and
// the directory and FILE records of its design files `files` (PROCESS,
// STMT, FILE, ELEMENT or PARAM; file numbers from `first` on). Process and
// statement lines follow it.
std::string dict_design_text(const char* ap, const char* ver, int first = 91,
                             std::initializer_list<const char*> files = {"PROCESS", "STMT"});

// Forgets the session's compiled modules and what building them kept: the
// EM cache, the EM file state, the module builder, the dictionary readers'
// caches and the compile-error file.
void loader_reset_for_tests();
