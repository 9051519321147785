// The distribution of the system applications (rawdist.h).
#include "rawdist.h"

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <utility>
#include <string>
#include <vector>

#include "dictionary/bs.h"
#include "dictionary/ddio.h"
#include "dictionary/ddsum.h"
#include "dictionary/drecord.h"
#include "dictionary/ddcmpl.h"
#include "filemgr/fmfi.h"
#include "filemgr/fmproto.h"
#include "filemgr/macros.h"
#include "filemgr/sysfdb.h"
#include "foundation/coding.h"
#include "foundation/com.h"
#include "foundation/cv.h"
#include "foundation/delem.h"
#include "rawwrite.h"
#include "session/la.h"

namespace fs = std::filesystem;

namespace {

const char* const kApps[] = {"0AD", "0LA", "0DB", "0SA"};

std::string pad8(const std::string& s) { return (s + "        ").substr(0, 8); }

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

// The FILE record of a file in an application's dictionary; false when it
// has none.
bool file_record(const char* ap, const std::string& name, uint8_t rec[kDfileSize]) {
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  INIT_DFI_FDB(&f, k, s, ap, "00");
  if (!FM_OPEN(&f, com->com_gbl_scope, FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT, 1, 15)) return false;
  std::memset(rec, ' ', kDfileSize);
  std::memcpy(rec, pad8(name).data(), 8);
  const bool found = dd_read(f.fdb_arb, 0, rec, uint16_t(kDfileSize), false) != 0;
  FM_CLOSE(f.fdb_arb, 0);
  return found;
}

// One file of a SUMMARY: its descriptors and whether it takes raw data.
struct DistFile {
  std::string name;
  FDB fdb{};
  KDB kdb[kSysMaxKeys]{};
  SDB sdb[kSysMaxSegs]{};
};

// The descriptors of a file of application `ap`: those built in, else its
// FILE record's without keys. False when neither describes it.
bool describe(const char* ap, const std::string& name, DistFile* d) {
  d->name = name;
  const bool design = std::strcmp(ap, "0AD") == 0;
  if (std::strcmp(ap, "0LA") == 0 && name == "MESSAGE") {
    INIT_DMSG_FDB(&d->fdb, d->kdb, d->sdb, "00");
    return true;
  }
  if (sys_fdb_by_name(name.c_str(), &d->fdb, d->kdb, d->sdb, design ? "0AD" : ap, "00") != 0) return true;
  uint8_t rec[kDfileSize];
  if (!file_record(ap, name, rec)) return false;
  INIT_FDB(&d->fdb, rec[12], get_le16(rec + dfile_lay::rlen), rec[18] == '1' || rec[18] == 1, nullptr, 0);
  d->fdb.fdb_org = rec[dfile_lay::org] != 0 ? rec[dfile_lay::org] : uint8_t(FI_ORG_ONE_RECORD);
  return true;
}

// Whether a native file of these descriptors exists under a target.
bool native_exists(const DistFile& d, const PATH& target) {
  FDB f = d.fdb;
  f.fdb_path = target;
  std::memcpy(f.fdb_path.path_nam, pad8(d.name).data(), 8);
  f.fdb_path.path_type = PATH_TYPE_DATA;
  if (!FM_OPEN(&f, com->com_gbl_scope, FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT, 1, 15)) return false;
  FM_CLOSE(f.fdb_arb, 0);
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

// A prototype of the file from INITIAL of the application's version 00;
// without one, blanks with its binary key segments zero.
std::vector<uint8_t> prototype(const char* ap, const DistFile& d, uint8_t kind) {
  FDB f = d.fdb;
  std::memcpy(f.fdb_path.path_ap, ap, 3);
  std::memcpy(f.fdb_path.path_ver, "00", 2);
  std::memcpy(f.fdb_path.path_nam, pad8(d.name).data(), 8);
  f.fdb_opt &= ~uint32_t(FI_OPT_UNIQUE);
  std::vector<uint8_t> out(d.fdb.fdb_rlen, ' ');
  if (uint8_t* p = fm_cache(&f, kind)) {
    std::memcpy(out.data(), p, out.size());
    fm_uncache(p);
    return out;
  }
  for (int i = 0; i < d.fdb.fdb_nkey; ++i)
    for (int g = 0; g < d.kdb[i].kdb_nseg; ++g) {
      const SDB& s = d.kdb[i].kdb_sdb[g];
      if ((s.sdb_type & 0x7F) == SDB_BINARY && s.sdb_off + s.sdb_len <= out.size())
        std::memset(out.data() + s.sdb_off, 0, s.sdb_len);
    }
  return out;
}

// The ELEMENT records of a file in its application's dictionary, in
// sequence order; empty when the file has no field description.
std::vector<std::vector<uint8_t>> file_elements(const char* ap, const std::string& name) {
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  INIT_DELEM_FDB(&f, k, s, ap, "00");
  if (!FM_OPEN(&f, com->com_gbl_scope, FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT, 1, 15)) return {};
  auto out = dd_file_records(f.fdb_arb, 2, pad8(name).c_str(), delem_off::file, uint16_t(kDelemSize),
                             "bad read - delem file");
  FM_CLOSE(f.fdb_arb, 0);
  return out;
}

// The lines of one file: its file line, keys with their segments, a field
// line for each element of its field description that is not a group
// header, trailer, substring or synonym, one for each binary key segment
// of 2 or 4 bytes that no converted field covers, the two prototypes.
std::string file_lines(const char* ap, const DistFile& d, bool no_raw) {
  std::string keys, fields;
  int nfields = 0;
  char line[160];
  // Byte ranges a converted field line already covers: converting a byte
  // twice would undo it.
  std::vector<std::pair<int, int>> covered;
  for (const auto& e : file_elements(ap, d.name)) {
    const uint8_t* r = e.data();
    if (r[delem_off::kind] >= 2 && r[delem_off::kind] <= 5) continue;
    const int off = get_le16(r + delem_off::offset), len = get_le16(r + delem_off::length);
    const int occurs = get_le16(r + delem_off::occurs);
    std::snprintf(line, sizeof line, "%22.22s %d %d %d %d\n", reinterpret_cast<const char*>(r + delem_off::name),
                  occurs, r[delem_off::type], off, len);
    fields += line;
    ++nfields;
    if (bs_type_converted(r[delem_off::type])) covered.emplace_back(off, off + len * std::max(1, occurs));
  }
  auto is_covered = [&](int off, int len) {
    for (const auto& [from, to] : covered)
      if (off < to && off + len > from) return true;
    return false;
  };
  for (int i = 0; i < d.fdb.fdb_nkey; ++i) {
    const KDB& k = d.kdb[i];
    std::snprintf(line, sizeof line, "KEY:  %-22s %c %d %d %d\n", ("KEY" + std::to_string(i)).c_str(),
                  char(k.kdb_ord), k.kdb_no, k.kdb_flg, k.kdb_nseg);
    keys += line;
    for (int g = 0; g < k.kdb_nseg; ++g) {
      const SDB& s = k.kdb_sdb[g];
      std::snprintf(line, sizeof line, "SEGMENT:  %-22s %c %d %d %d %d\n", ("SEG" + std::to_string(g)).c_str(),
                    s.sdb_ord != 0 ? char(s.sdb_ord) : ' ', s.sdb_fld, s.sdb_off, s.sdb_len, s.sdb_type);
      keys += line;
      if ((s.sdb_type & 0x7F) == SDB_BINARY && (s.sdb_len == 2 || s.sdb_len == 4) &&
          !is_covered(s.sdb_off, s.sdb_len)) {
        std::snprintf(line, sizeof line, "%-22s 1 %d %d %d\n", ("BINARY" + std::to_string(nfields)).c_str(),
                      int(kElemBinary), s.sdb_off, s.sdb_len);
        fields += line;
        ++nfields;
        covered.emplace_back(s.sdb_off, s.sdb_off + s.sdb_len);
      }
    }
  }
  // A file that is never stored (kind 0: the predefined files) is listed as
  // a memory file: the bootstrap stores its prototypes and nothing else.
  const int kind = d.fdb.fdb_kind == FI_KIND_DISK ? FI_KIND_DISK : 2;
  std::snprintf(line, sizeof line, "FILE:  %-8s %d %d %c %d %c %d %d\n", pad8(d.name).c_str(), kind,
                d.fdb.fdb_org, no_raw ? '1' : '0', d.fdb.fdb_rlen, d.fdb.fdb_var ? '1' : '0', d.fdb.fdb_nkey,
                nfields);
  std::string text = line + keys + fields;
  for (uint8_t kind : {PROTO_INITIAL, PROTO_NULLS}) {
    const std::vector<uint8_t> image = prototype(ap, d, kind);
    dd_summary_hex(&text, image.data(), image.size());
  }
  return text;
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

std::string rawdist_summary(const char* ap, std::string* err) {
  std::string text = "1\n";
  if (std::strcmp(ap, "0DB") == 0) return text;
  const auto compiled = compiled_descriptions(ap);
  const auto targets = targets_of(ap);
  for (const std::string& name : dictionary_files(ap)) {
    if (auto c = compiled.find(name); c != compiled.end()) {
      // A disk file that takes raw data must be there to be shipped: else
      // the bootstrap would make an empty one that a new installation must
      // not have (byte 14 of its FILE record says so).
      char kind = 0, no_raw = 0;
      DistFile d;
      if (std::sscanf(c->second.c_str(), "FILE:  %*8c %c %*d %c", &kind, &no_raw) == 2 && kind == '1' &&
          no_raw != '1' && describe(ap, name, &d)) {
        bool held = false;
        for (const PATH& t : targets) held = held || native_exists(d, t);
        if (!held && err->empty())
          *err = std::string(ap) + " " + name + ": the description holds no records of this disk file and does not "
                 "mark it as taking no raw data (byte 14 of its FILE record)";
      }
      text += c->second;
      continue;
    }
    DistFile d;
    if (!describe(ap, name, &d)) continue;
    bool held = d.fdb.fdb_kind != FI_KIND_DISK;
    for (const PATH& t : targets) held = held || native_exists(d, t);
    text += file_lines(ap, d, !held);
  }
  return text;
}

std::string rawdist_write(const std::string& scratch_dir, const std::string& out_dir) {
  const std::string root = fs::weakly_canonical(scratch_dir).string();
  for (const char* ap : kApps) {
    const std::string path = rawwrite_summary_path(ap);
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    // The compiler's SUMMARY is read before the distribution's replaces it.
    std::string err;
    const std::string text = rawdist_summary(ap, &err);
    if (!err.empty()) return err;
    std::FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr) return path + ": cannot be written";
    const bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    if (std::fclose(out) != 0 || !ok) return path + ": write failed";
  }
  for (const char* ap : {"0AD", "0LA", "0SA"})
    for (const PATH& t : targets_of(ap))
      if (std::string err = rawwrite_files(ap, t, RawLengths::k32); !err.empty()) return err;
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
