// Dictionary records for tests of the readers that serve them: a file
// manager over memory files (the native drivers stood in for by the memory
// driver) with the data directory of tests/data/sysfiles.txt, in which
// administration files are described and records written through the
// data-directory loader (tools/mkdata).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

class DictFiles {
 public:
  // Starts the file manager (check ok()); the administration files that
  // the dictionary readers open (DBXAP, PROFILE, PASSWD, LOGPROF,
  // LOGPROF2, SYSPARM, FORM, HOOK) are described, without structure check.
  DictFiles();
  ~DictFiles();  // closes every file and resets the file manager
  DictFiles(const DictFiles&) = delete;
  DictFiles& operator=(const DictFiles&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
};

// The same dictionary in the file manager's session started by the caller
// (fms_init), whose files stay: false when it cannot be had.
bool dict_start_files();

// Deletes the PROCESS record of an installed process of application ap
// (version "00") from the data directory's dictionary, so that a function
// registered under its name runs in its place: false when it is not there.
bool dict_drop_installed_process(const char* ap, uint8_t type, const char* name);

// Writes (or replaces) one record of a system file named as stored
// ("SYSPARM", "PASSWD"...); "" when written, else the loader's reason.
std::string dict_put_record(const char* file, const std::vector<uint8_t>& rec);
// A record of n blanks with texts at offsets.
std::vector<uint8_t> dict_blanks(size_t n, std::initializer_list<std::pair<size_t, std::string>> fields = {});

// USER records a test serves to ut_read_user, by their 3-character id:
// ut_set_user_reader(dict_users_reader) reads them (an id not held is
// missing). The test clears them.
std::map<std::string, std::vector<uint8_t>>& dict_users();
int dict_users_reader(const char* id, const char* name, size_t name_len, uint8_t* rec);

// The record length of design file `name` for dict_design_text.
inline const char* dict_design_rlen(const std::string& name) {
  return name == "PROCESS"   ? "440"
         : name == "STMT"    ? "152"
         : name == "FILE"    ? "304"
         : name == "PARAM"   ? "232"
         : name == "INITIAL" ? "1013"
         : name == "TOKEN"   ? "60"
                             : "592";
}

// The SYSDIR entries of the design files `files` of (application,
// version), file numbers from `first` on.
inline std::string dict_sysdir_text(const char* ap, const char* ver, int first,
                                    std::initializer_list<const char*> files) {
  std::string text = "file SYSDIR\n";
  int no = first;
  for (const char* f : files)
    text += std::string("rec 0=\"   \" 3=") + ap + " 6=" + ver + " 8=" + f +
            " 16=u32:0 20=u16:1 564=\"   \" 567=\" \" 568=u32:7000 572=u32:" + std::to_string(no++) + "\n";
  return text;
}

// kivo-mkdata text for what a compile of the processes of (application,
// version) reads besides their records in an installed data directory
// (whose dictionary of "0AD" describes the design files): the
// application's APPL record and the directory entries of its design files
// `files` (PROCESS, STMT, FILE, ELEMENT, INITIAL, PARAM or TOKEN; file
// numbers from `first` on). Process and statement lines follow it. Inline:
// the benchmarks use it too, without the tests' support library.
inline std::string dict_entries_text(const char* ap, const char* ver, int first = 91,
                                     std::initializer_list<const char*> files = {"PROCESS", "STMT"}) {
  return std::string("file APPL\nrec 4=") + ap + " 7=" + ver + "\n" + dict_sysdir_text(ap, ver, first, files);
}

// The directory entries of the design files with the FILE records of "0AD"
// that describe them, for a data directory without an installation (memory
// files of tests/data/sysfiles.txt), whose compiled dictionary holds them
// elsewhere; no APPL record (a directory that has one, or design files
// added later).
inline std::string dict_design_files_text(const char* ap, const char* ver, int first,
                                          std::initializer_list<const char*> files) {
  std::string defs = "file FILE 0AD 00\n";
  int no = first;
  for (const char* f : files) {
    const std::string n = std::to_string(no++);
    defs += std::string("rec 0=") + f + " 12=u8:1 98=u16:" + dict_design_rlen(f) + " 100=u32:" + n +
            " 104=u32:" + n + " 124=zero:8 132=u32:7000 136=u32:" + n + "\n";
  }
  return dict_sysdir_text(ap, ver, first, files) + defs;
}

// The same with the application's APPL record, written by hand. For the
// file manager's own tests, below the dictionary, which test it on records
// they state; a test of a layer above it loads the installation's compiled
// dictionary instead (dict_design_load) and writes the entries alone.
inline std::string dict_design_text(const char* ap, const char* ver, int first = 91,
                                    std::initializer_list<const char*> files = {"PROCESS", "STMT"}) {
  return std::string("file APPL\nrec 4=") + ap + " 7=" + ver + "\n" + dict_design_files_text(ap, ver, first, files);
}


// kivo-mkdata text for the INITIAL records of the file `name` of (ap,
// ver): its prototype of `kind` (1 initial values, 2 null values), in
// pieces of at most 1000 bytes, the most one INITIAL record holds. The
// INITIAL file itself is described by dict_design_text(..., {"INITIAL"}).
inline std::string dict_initial_text(const char* ap, const char* ver, const char* name, int kind,
                                     const std::vector<uint8_t>& proto) {
  std::string text = std::string("file INITIAL ") + ap + " " + ver + "\n";
  uint32_t seq = 0;
  for (size_t at = 0; at < proto.size(); at += 1000, ++seq) {
    const size_t piece = std::min<size_t>(1000, proto.size() - at);
    text += std::string("rec 0=") + name + " 8=u8:" + std::to_string(kind) + " 9=u32:" + std::to_string(seq) +
            " 13=zero:" + std::to_string(piece);
    for (size_t i = 0; i < piece; ++i)
      if (proto[at + i] != 0) text += " " + std::to_string(13 + i) + "=u8:" + std::to_string(proto[at + i]);
    text += " len=" + std::to_string(13 + piece) + "\n";
  }
  return text;
}


// The installation's compiled dictionaries, as the bootstrap of the
// build's distribution leaves them in a new installation: the FILE,
// ELEMENT and INITIAL design records of "0AD" 00, which describe every
// design file (those of the system applications and of every other
// application alike), and those of "0LA" 00, which describe the runtime's
// own files (the predefined files, the query files, the message file...)
// and its work fields (the CALC variables, the scan context). The design
// files of "0AD" are dated by the compiler's fixed structure dates, whose
// day is 0: a directory entry of a design file needs no date of its own
// then (dict_entries_text); those of a system application's version "00"
// need no directory entry at all.
struct DictDesign {
  std::vector<std::vector<uint8_t>> file, element, initial;
};

// The applications whose dictionaries are read, each of version "00".
inline constexpr const char* kDictDesignAps[] = {"0AD", "0LA", "0SA"};

// The dictionary of `ap` (one of kDictDesignAps). All of them are read once
// per test program: the first call runs a file manager of its own over a
// copy of the new installation and resets it after, so it comes before the
// test starts its file manager (a fixture's SetUpTestSuite). Throws when
// they cannot be read, or `ap` is not one of them; later calls throw again
// without reading.
const DictDesign& dict_design(const char* ap = "0AD");

// Writes the dictionary of `ap` read by dict_design into the data directory
// of the file manager the caller started (FmSession's or DictFiles' memory
// files): "" when written, else why not (also when dict_design was not
// called before the file manager started).
std::string dict_design_load(const char* ap = "0AD");

// Forgets the session's compiled modules and what building them kept: the
// EM cache, the EM file state, the module builder, the dictionary readers'
// caches and the compile-error file.
void loader_reset_for_tests();
