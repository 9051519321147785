// The distribution of the system applications (rawdist.h).
#include "rawdist.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "dictionary/ddcompile.h"
#include "dictionary/records.h"
#include "filemgr/filemgr.h"
#include "foundation/foundation.h"
#include "rawwrite.h"

namespace fs = std::filesystem;

namespace {

const char* const kApps[] = {"0AD", "0LA", "0DB", "0SA"};

// The files the distribution ships without records, whatever the scratch
// directory holds: APPL, which a new installation's first session finds
// empty and so knows itself for the first run (it then writes the system
// applications' records and runs INSTALL), and the design files WIDGET
// and EXCEPT, which no system application's images have widgets or
// translation exceptions in but which, being design data its designer
// writes, are not marked as work files.
struct EmptyFile {
  const char* ap;
  const char* name;
};
constexpr EmptyFile kShippedEmpty[] = {{"0SA", "APPL"}, {"0AD", "WIDGET"}, {"0AD", "EXCEPT"}};

bool shipped_empty(const char* ap, const std::string& name) {
  for (const EmptyFile& e : kShippedEmpty)
    if (std::strcmp(ap, e.ap) == 0 && name == e.name) return true;
  return false;
}

std::string trimmed(const std::string& s) {
  std::string t = s;
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

// The names of the FILE records of an application's version 00, in key
// order.
std::vector<std::string> dictionary_files(const char* ap) {
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  INIT_DFI_FDB(&f, k, s, ap, "00");
  std::vector<std::string> out;
  if (!FM_OPEN(&f, com->com_gbl_scope, FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT, 1, 15)) return out;
  dd_each(f.fdb_arb, 0, nullptr, 0, uint16_t(kDfileSize), [&](const uint8_t* r) {
    out.push_back(trimmed(std::string(reinterpret_cast<const char*>(r), 8)));
    return true;
  });
  FM_CLOSE(f.fdb_arb, 0);
  return out;
}

// Whether the native file of a SUMMARY's file exists under a target.
bool native_exists(const BsFile& f, const PATH& target) {
  BsDescr d;
  bs_build_fdb(f, target, &d);
  if (!FM_OPEN(&d.fdb, com->com_gbl_scope, FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT, 1, 15)) return false;
  FM_CLOSE(d.fdb.fdb_arb, 0);
  return true;
}

// The targets whose files a SUMMARY describes.
std::vector<PATH> targets_of(const char* ap) {
  if (std::strcmp(ap, "0AD") == 0) {
    std::vector<PATH> out;
    for (const char* a : kApps) out.push_back(bs_design_target(a, "00"));
    return out;
  }
  if (std::strcmp(ap, "0LA") == 0) return {bs_la_target()};
  if (std::strcmp(ap, "0SA") == 0) return {bs_sa_target()};
  return {};
}

// What is wrong with a compiled file's description as the distribution
// ships it: "" when nothing. A disk file that takes raw data must be held
// by one of the SUMMARY's targets, else the bootstrap would make an empty
// one that a new installation must not have (byte 14 of its FILE record
// says so). *out is the description as read.
std::string shipped_problem(const char* ap, const std::string& name, const std::string& description, BsFile* out) {
  std::string text = "1\n" + description, err;
  std::FILE* in = fmemopen(text.data(), text.size(), "r");
  if (in == nullptr) return std::string(ap) + " " + name + ": its description cannot be read";
  BsFile& f = *out;
  const bool read = bs_summary_header(in) && bs_summary_file(in, &f, &err) > 0;
  std::fclose(in);
  if (!read) return std::string(ap) + " " + name + ": the compiler's description does not read back (" + err + ")";
  if (f.no_raw || f.kind != FI_KIND_DISK || shipped_empty(ap, name)) return "";
  for (const PATH& t : targets_of(ap))
    if (native_exists(f, t)) return "";
  return std::string(ap) + " " + name +
         ": the description holds no records of this disk file and does not mark it as taking no raw data (byte 14 "
         "of its FILE record)";
}

// The descriptions the compiler wrote of an application's files while the
// description was loaded (DD_SUMMARY_FILE set), by file name: a file's
// text from its FILE line to the next one. The compile appends a file's
// description each time it compiles it (the compile run does so again
// while it places fillers), so the last one is the file as it stands.
std::map<std::string, std::string> compiled_descriptions(const char* ap) {
  std::map<std::string, std::string> out;
  std::ifstream in(rawwrite_summary_path(ap));
  std::string line, *current = nullptr;
  while (std::getline(in, line)) {
    if (line.rfind("FILE:  ", 0) == 0) {
      current = &out[trimmed(line.substr(7, 8))];
      current->clear();
    }
    if (current != nullptr) *current += line + "\n";
  }
  return out;
}

std::string relative(const std::string& path, const std::string& root) {
  return fs::path(path).lexically_relative(fs::path(root)).string();
}

std::string copy_into(const std::string& from, const std::string& root, const std::string& out_dir) {
  std::error_code ec;
  const fs::path to = fs::path(out_dir) / relative(from, root);
  fs::create_directories(to.parent_path(), ec);
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  return ec ? to.string() + ": " + ec.message() : "";
}

}  // namespace

std::string rawdist_summary(const char* ap, std::vector<BsFile>* files, std::string* err) {
  std::string text = "1\n";
  files->clear();
  if (std::strcmp(ap, "0DB") == 0) return text;
  const auto compiled = compiled_descriptions(ap);
  for (const std::string& name : dictionary_files(ap)) {
    auto c = compiled.find(name);
    BsFile f;
    std::string problem = c == compiled.end()
                              ? std::string(ap) + " " + name +
                                    ": the compiler did not describe this file (its FILE record was not compiled with "
                                    "DD_SUMMARY_FILE set)"
                              : shipped_problem(ap, name, c->second, &f);
    if (!problem.empty()) {
      if (err->empty()) *err = problem;
      continue;
    }
    text += c->second;
    files->push_back(std::move(f));
  }
  return text;
}

std::string rawdist_write(const std::string& scratch_dir, const std::string& out_dir) {
  const std::string root = fs::weakly_canonical(scratch_dir).string();
  std::map<std::string, std::vector<BsFile>> shipped;  // by application
  for (const char* ap : kApps) {
    const std::string path = rawwrite_summary_path(ap);
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    // The compiler's SUMMARY is read before the distribution's replaces it.
    std::string err;
    const std::string text = rawdist_summary(ap, &shipped[ap], &err);
    if (!err.empty()) return err;
    std::FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr) return path + ": cannot be written";
    const bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    if (std::fclose(out) != 0 || !ok) return path + ": write failed";
  }
  for (const char* ap : {"0AD", "0LA", "0SA"}) {
    std::vector<BsFile> with_records, empty;
    for (const BsFile& f : shipped[ap]) (shipped_empty(ap, trimmed(f.name)) ? empty : with_records).push_back(f);
    for (const PATH& t : targets_of(ap)) {
      if (std::string err = rawwrite_files(with_records, t, RawLengths::k32); !err.empty()) return err;
      for (const BsFile& f : empty)
        if (std::string err = rawwrite_empty(f, t, RawLengths::k32); !err.empty()) return err;
    }
  }
  for (const char* ap : kApps) {
    const std::string to = (fs::path(out_dir) / relative(fs::weakly_canonical(rawwrite_summary_path(ap)).string(), root)).string();
    std::error_code ec;
    fs::create_directories(fs::path(to).parent_path(), ec);
    if (std::string err = rawwrite_summary(ap, to); !err.empty()) return err;
  }
  // The raw files: every file of a portable-data folder of the scratch.
  PATH probe = bs_sa_target();
  std::memcpy(probe.path_nam, "X       ", 8);
  probe.path_type = PATH_TYPE_PORTDATA;
  const std::string folder = fs::path(bs_os_path(probe)).parent_path().filename().string();
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file() && it->path().parent_path().filename() == folder)
      if (std::string err = copy_into(it->path().string(), root, out_dir); !err.empty()) return err;
  if (ec) return root + ": " + ec.message();
  // What the file manager opens before the bootstrap can run: the empty
  // directory file and the dictionary of "0SA" that describes it.
  FDB dir;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  INIT_DSYSDIR_FDB(&dir, k, s);
  FDB dict;
  INIT_DFI_FDB(&dict, k, s, "0SA", "00");
  for (const FDB* f : {&dir, &dict}) {
    const fs::path native = fs::weakly_canonical(bs_os_path(f->fdb_path));
    for (const auto& e : fs::directory_iterator(native.parent_path(), ec))
      if (e.path().stem() == native.stem() || e.path().stem() == native.filename())
        if (std::string err = copy_into(e.path().string(), root, out_dir); !err.empty()) return err;
    if (ec) return native.string() + ": " + ec.message();
  }
  return "";
}
