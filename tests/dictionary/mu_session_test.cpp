// A whole session moves a file's data: in one installation a process
// compiles DDCUST, creates and fills it, then exports it through
// ",MU_XLATE" as a PORT file with its structure section; in a second
// installation, which has neither the data file nor its structure file,
// a process imports that PORT file anew. The records read back through
// the file manager as they were, the structure file describes them, the
// same records go both ways as CSV on a stream, and an export of the moved
// file gives the same PORT file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "dictionary/dictionary.h"
#include "dictionary/internal/mu.h"
#include "filemgr/filemgr.h"
#include "filemgr/structure.h"
#include "support/fmdata.h"
#include "support/session.h"

namespace {

namespace fs = std::filesystem;

const std::initializer_list<std::string> kFixture = {"orders-app.txt", "orders-run.txt",  "ddcmpl-run.txt",
                                                     "ddlayout-run.txt", "rtdsgn-run.txt", "dsgn-whole-run.txt",
                                                     "mu-run.txt"};

// The files below a session's directory whose folder is `folder` and whose
// name holds DDCUST, by their path relative to the directory.
std::vector<std::string> ddcust_files(const std::string& dir, const std::string& folder) {
  std::vector<std::string> out;
  for (auto& e : fs::recursive_directory_iterator(dir))
    if (e.path().filename().string().find("DDCUST") != std::string::npos &&
        e.path().parent_path().filename() == folder)
      out.push_back(fs::relative(e.path(), dir).string());
  return out;
}

// DDCUST's records of XDB (14 bytes each), described by its structure file.
std::vector<std::string> mu_ddcust_records(const std::string& dir) {
  FmDataDir data(dir);
  if (!data.ok()) return {"no file manager"};
  FDB f;
  INIT_DB_PATH(&f, "XDB", "0XY", "01", "DDCUST", PATH_TYPE_DATA);
  const PATH p = f.fdb_path;
  if (!mu_bld_native_fdb(&f, reinterpret_cast<const uint8_t*>(&p), MU_FROM_STRUCT, nullptr, nullptr))
    return {"no structure " + std::to_string(f.fdb_stat)};
  f.fdb_opt = FI_OPT_NO_DICT | FI_OPT_NO_SYSDIR;
  f.fdb_acc = f.fdb_shr = 15;
  return fm_records(f, 14);
}

// Where two files differ: the first few differing offsets with both bytes.
std::string differences(const std::string& a, const std::string& b) {
  std::string out;
  if (a.size() != b.size()) out += "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + "\n";
  int shown = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()) && shown < 40; ++i)
    if (a[i] != b[i]) {
      char line[64];
      std::snprintf(line, sizeof line, "%zu: %02X %02X\n", i, unsigned(uint8_t(a[i])), unsigned(uint8_t(b[i])));
      out += line;
      ++shown;
    }
  return out;
}

TEST(MuSession, AFileMovesToAnotherInstallationWithItsStructure) {
  Session from;
  ASSERT_EQ(from.load(kFixture), "");
  ChildResult r;
  ASSERT_EQ(from.start_writing("dd_whole", &r), "0 0\ncreate 1\nopen 0\nread 7 NEW\nread 42 SECOND\n")
      << r.out << r.err;
  const std::vector<std::string> records = mu_ddcust_records(from.dir.path());
  ASSERT_EQ(records.size(), 2u);
  fs::remove(from.dir.file("run.out"));
  EXPECT_EQ(from.start_writing("mu_out", &r), "xlate 1\n2 2 0\n") << r.out << r.err;
  const std::vector<std::string> port = ddcust_files(from.dir.path(), "Portdata");
  ASSERT_EQ(port.size(), 1u);

  Session to;
  ASSERT_EQ(to.load(kFixture), "");
  ASSERT_TRUE(ddcust_files(to.dir.path(), "Struct").empty());
  fs::create_directories(fs::path(to.dir.file(port[0])).parent_path());
  fs::copy_file(from.dir.file(port[0]), to.dir.file(port[0]));
  EXPECT_EQ(to.start_writing("mu_in", &r), "xlate 1\n2 2 0\n") << r.out << r.err;
  EXPECT_EQ(mu_ddcust_records(to.dir.path()), records);
  const std::vector<std::string> structure = ddcust_files(to.dir.path(), "Struct");
  ASSERT_EQ(structure.size(), 1u);
  // The structure file is the original's, byte for byte: header,
  // prototypes, the FILE record and every ELEMENT record.
  const std::string was = read_file(from.dir.file(structure[0])), now = read_file(to.dir.file(structure[0]));
  ASSERT_EQ(was.size(), 6u * structfmt::kRecLen);
  EXPECT_EQ(differences(now, was), "");
  // As CSV on a stream (a file of the directory the session runs in): the
  // same records.
  const fs::path here = fs::current_path();
  fs::current_path(from.dir.path());
  EXPECT_EQ(from.start_writing("mu_csv_out", &r), "xlate 1\n2 2 0\n") << r.out << r.err;
  const std::string csv = read_file(from.dir.file("ddcust.csv"));
  EXPECT_EQ(csv, "+00007,NEW\r\n+00042,SECOND\r\n");
  write_file(to.dir.file("ddcust.csv"), csv);
  fs::current_path(to.dir.path());
  EXPECT_EQ(to.start_writing("mu_csv_in", &r), "xlate 1\n2 2 0\n") << r.out << r.err;
  fs::current_path(here);
  EXPECT_EQ(mu_ddcust_records(to.dir.path()), records);
  // Exported again, the moved file gives the same PORT file.
  EXPECT_EQ(to.start_writing("mu_out", &r), "xlate 1\n2 2 0\n") << r.out << r.err;
  EXPECT_EQ(read_file(to.dir.file(port[0])), read_file(from.dir.file(port[0])));
  // Nothing is left beside the data.
  EXPECT_TRUE(ddcust_files(to.dir.path(), "Data").size() == ddcust_files(from.dir.path(), "Data").size());
}

}  // namespace
