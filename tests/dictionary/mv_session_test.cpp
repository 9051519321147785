// A whole session moves an application's data: in one installation a
// process creates and fills the application's data files (their layouts
// compiled), another exports every one through ",MU_XLATE" as a PORT file
// with its structure section; in a second installation, which has neither
// that data nor the files' design, a process imports every PORT file anew.
// Every file reads back through the file manager, in key order, byte for
// byte as the original; its structure file is the original's, and a new
// export gives the same PORT files. The application's statements,
// elements, widget properties, fields, record layouts, sorts and
// selections go out as PORT files too; a copy of the first installation
// that lost them (and holds no compiled process) takes them back, and its
// processes, compiled anew from the statements it got back, import and
// export the CSV as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "dictionary/dictionary.h"
#include "dictionary/internal/mu.h"
#include "dictionary/internal/muxlate.h"
#include "filemgr/filemgr.h"
#include "filemgr/structure.h"
#include "support/fmdata.h"
#include "support/fmrecords.h"
#include "support/mureq.h"
#include "support/session.h"

namespace {

namespace fs = std::filesystem;

// The installation the data leaves holds the files' design; the one it
// enters only the processes that move it.
const std::initializer_list<std::string> kFrom = {"orders-app.txt", "orders-run.txt",     "ddcmpl-run.txt",
                                                  "rtdsgn-run.txt", "dsgn-whole-run.txt", "mu-run.txt",
                                                  "mv-app-run.txt", "mv-move-run.txt"};
const std::initializer_list<std::string> kTo = {"orders-app.txt",     "orders-run.txt", "ddcmpl-run.txt", "rtdsgn-run.txt",
                                                "dsgn-whole-run.txt", "mu-run.txt",     "mv-move-run.txt"};

struct MovedFile {
  const char* name;
  size_t rlen;
  size_t records;
};
const MovedFile kFiles[] = {{"MVCUST", 1061, 4}, {"MVLOG", 113, 3}, {"MVSET", 24, 1}, {"MVITEM", 57, 3}};

// Both installations take "|" for the end of a paragraph: a text that
// holds one goes out as the portable mark and comes back as "|".
const Env kEnv = {{"KIVO_END_PARAGRAPH", "124"}};

// The files below a session's directory in `folder` whose name holds `name`,
// by their path relative to the directory.
std::vector<std::string> files_of(const std::string& dir, const std::string& folder, const std::string& name) {
  std::vector<std::string> out;
  for (auto& e : fs::recursive_directory_iterator(dir))
    if (e.path().filename().string().find(name) != std::string::npos && e.path().parent_path().filename() == folder)
      out.push_back(fs::relative(e.path(), dir).string());
  return out;
}

// A data file's whole records in primary key order, described by its
// structure file.
std::vector<std::string> records_of(const std::string& dir, const MovedFile& mf) {
  FmDataDir data(dir);
  if (!data.ok()) return {"no file manager"};
  FDB f;
  INIT_DB_PATH(&f, "XDB", "0XY", "01", mf.name, PATH_TYPE_DATA);
  const PATH p = f.fdb_path;
  if (!mu_bld_native_fdb(&f, reinterpret_cast<const uint8_t*>(&p), MU_FROM_STRUCT, nullptr, nullptr))
    return {"no structure " + std::to_string(f.fdb_stat)};
  f.fdb_opt = FI_OPT_NO_DICT | FI_OPT_NO_SYSDIR;
  f.fdb_acc = f.fdb_shr = 15;
  return fm_records(f, mf.rlen, true);
}

// The application's design files that move with it.
const char* const kMvDesign[] = {"STMT", "ELEMENT", "ATRIBUTE", "FIELD", "RECORD", "SORT", "SELECT"};

PATH design_path(const char* name) {
  FDB f;
  INIT_SRC_PATH(&f, "0XY", "01", name, PATH_TYPE_DATA);
  return f.fdb_path;
}

// Imports the design files of an installation anew from PORT files
// without a structure section: per file its name, the result and the
// counts.
std::string import_design(const std::string& dir) {
  FmDataDir data(dir);
  if (!data.ok()) return "no file manager";
  std::string out;
  for (const char* name : kMvDesign) {
    const PATH p = design_path(name);
    auto req = mu_request(&p, true, 2, '0', false);
    MuCounts n;
    const int result = mu_xlate(req.data(), req.size(), nullptr, nullptr, nullptr, &n);
    out += std::string(name) + " " + std::to_string(result) + " " + std::to_string(n.read) + " " +
           std::to_string(n.written) + " " + std::to_string(n.failed) + "\n";
  }
  return out;
}

// A design file's records in key order.
std::vector<std::string> mv_design_records(const std::string& dir, const char* name) {
  FmDataDir data(dir);
  if (!data.ok()) return {"no file manager"};
  FDB f;
  const PATH p = design_path(name);
  if (!mu_bld_native_fdb(&f, reinterpret_cast<const uint8_t*>(&p), MU_FROM_STRUCT, nullptr, nullptr))
    return {"no definition " + std::to_string(f.fdb_stat)};
  f.fdb_opt = FI_OPT_NO_DICT | FI_OPT_NO_SYSDIR;
  f.fdb_acc = f.fdb_shr = 15;
  return fm_records(f, f.fdb_rlen, true);
}

// The CSV file of a data file in the directory the session runs in.
std::string csv_name(const MovedFile& mf) {
  std::string n = mf.name;
  std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return n + ".csv";
}

// The lines of a design move (MV DSGN OUT's, import_design's) for design
// files of these records.
std::string design_counts(const std::vector<std::vector<std::string>>& records) {
  std::string out;
  for (size_t i = 0; i < std::size(kMvDesign); ++i) {
    const std::string n = std::to_string(records[i].size());
    out += std::string(kMvDesign[i]) + " 1 " + n + " " + n + " 0\n";
  }
  return out;
}

// What a process appends per file: its name, the result and the counts.
std::string counts() {
  std::string out;
  for (const MovedFile& mf : kFiles) {
    const std::string n = std::to_string(mf.records);
    out += std::string(mf.name) + " 1 " + n + " " + n + " 0\n";
  }
  return out;
}

TEST(MvSession, AnApplicationsDataMovesToAnotherInstallation) {
  Session from;
  ASSERT_EQ(from.load(kFrom), "");
  ChildResult r;
  ASSERT_EQ(from.start_writing("mv_fill", &r, kEnv), "(no file)") << r.out << r.err;
  std::vector<std::vector<std::string>> originals;
  for (const MovedFile& mf : kFiles) {
    originals.push_back(records_of(from.dir.path(), mf));
    ASSERT_EQ(originals.back().size(), mf.records) << mf.name << " " << originals.back()[0] << r.out << r.err;
  }
  // The raw bytes a constant cannot spell are there to be moved.
  const auto raw_of = [&](const std::string& raw) {
    return std::count_if(originals[0].begin(), originals[0].end(),
                         [&](const std::string& rec) { return rec.compare(1057, 4, raw) == 0; });
  };
  EXPECT_EQ(raw_of("\xE9\n\r\""), 1);
  EXPECT_EQ(raw_of("\xA4,A "), 1);
  // The log's second record, blank from the end of its text on (its
  // dates of the day of the year a text, a binary and a packed one), is
  // stored without that tail.
  EXPECT_EQ(originals[1][1].size(), 43u);
  EXPECT_EQ(originals[1][1].substr(32), "semi; colon");
  // The second indexed file: a text with paragraph marks and a null date
  // before a number; a record stored without its zero number, one down
  // to its keys.
  const struct {
    size_t record, stored;
    std::string text;
  } items[] = {{0, 57, "one|two||three"}, {1, 53, "short"}, {2, 8, ""}};
  for (const auto& c : items) {
    EXPECT_EQ(originals[3][c.record].size(), c.stored) << c.record;
    if (!c.text.empty()) {
      EXPECT_EQ(originals[3][c.record].substr(8, c.text.size()), c.text) << c.record;
    }
  }
  EXPECT_EQ(from.start_writing("mv_out", &r, kEnv), counts()) << r.out << r.err;
  // The application's design goes out too: statements, elements, widget
  // properties, fields, record layouts, sorts and selections, each a PORT
  // file without a structure section, described by the installation's
  // dictionary.
  std::vector<std::vector<std::string>> designs;
  for (const char* d : kMvDesign) designs.push_back(mv_design_records(from.dir.path(), d));
  EXPECT_EQ(from.start_writing("mv_dsgn_out", &r, kEnv), design_counts(designs)) << r.out << r.err;
  EXPECT_EQ(designs[2].size(), 2u);
  EXPECT_FALSE(designs[3].empty());
  EXPECT_FALSE(designs[4].empty());
  // The sort's occurrence holds 65535 (the two bytes all ones), the
  // selection's 9999.
  ASSERT_EQ(designs[5].size(), 1u);
  EXPECT_EQ(designs[5][0].substr(66, 2), "\xFF\xFF");
  ASSERT_EQ(designs[6].size(), 1u);
  EXPECT_EQ(designs[6][0].substr(74, 2), "\x0F\x27");

  {
    FmDataDir data(from.dir.path());
    ASSERT_TRUE(data.ok());
    for (const MovedFile& mf : kFiles)
      EXPECT_NE(dictionary_date(mf.name), (std::pair<uint32_t, uint32_t>{0, 0})) << mf.name << " is not designed";
  }

  Session to;
  ASSERT_EQ(to.load(kTo), "");
  {
    FmDataDir data(to.dir.path());
    ASSERT_TRUE(data.ok());
    for (const MovedFile& mf : kFiles)
      EXPECT_EQ(dictionary_date(mf.name), (std::pair<uint32_t, uint32_t>{0, 0})) << mf.name << " is designed";
  }
  for (const MovedFile& mf : kFiles) {
    ASSERT_TRUE(files_of(to.dir.path(), "Struct", mf.name).empty());
    const std::vector<std::string> port = files_of(from.dir.path(), "Portdata", mf.name);
    ASSERT_EQ(port.size(), 1u) << mf.name;
    fs::create_directories(fs::path(to.dir.file(port[0])).parent_path());
    fs::copy_file(from.dir.file(port[0]), to.dir.file(port[0]));
  }
  {
    const std::string port = read_file(to.dir.file(files_of(to.dir.path(), "Portdata", "MVITEM")[0]));
    EXPECT_NE(port.find("one\xB6two\xB6\xB6three"), std::string::npos) << port;
  }
  EXPECT_EQ(to.start_writing("mv_in", &r, kEnv), counts()) << r.out << r.err;
  for (size_t i = 0; i < std::size(kFiles); ++i) {
    const MovedFile& mf = kFiles[i];
    EXPECT_EQ(records_of(to.dir.path(), mf), originals[i]) << mf.name;
    const std::vector<std::string> structure = files_of(to.dir.path(), "Struct", mf.name);
    ASSERT_EQ(structure.size(), 1u) << mf.name;
    EXPECT_EQ(read_file(to.dir.file(structure[0])), read_file(from.dir.file(structure[0]))) << mf.name;
  }
  // Exported again, the moved files give the same PORT files.
  for (const MovedFile& mf : kFiles) fs::remove(to.dir.file(files_of(to.dir.path(), "Portdata", mf.name)[0]));
  fs::remove(to.dir.file("run.out"));
  EXPECT_EQ(to.start_writing("mv_out", &r, kEnv), counts()) << r.out << r.err;
  for (const MovedFile& mf : kFiles) {
    const std::string port = files_of(from.dir.path(), "Portdata", mf.name)[0];
    EXPECT_EQ(read_file(to.dir.file(port)), read_file(from.dir.file(port))) << mf.name;
  }

  // As CSV on a stream (a file of the directory the session runs in), the
  // moved file gives the original's text.
  const fs::path here = fs::current_path();
  fs::current_path(from.dir.path());
  fs::remove(from.dir.file("run.out"));
  const std::string exported = "MVCUST 1 4 4 0\n";
  EXPECT_EQ(from.start_writing("mv_csv_out", &r, kEnv), exported) << r.out << r.err;
  // Every data file as CSV, the paragraph marks as the portable mark in
  // UTF-8.
  EXPECT_EQ(from.start_writing("mv_csvs_out", &r, kEnv), counts()) << r.out << r.err;
  std::vector<std::string> csvs;
  for (const MovedFile& mf : kFiles) csvs.push_back(read_file(from.dir.file(csv_name(mf))));
  EXPECT_NE(csvs[3].find("one\xC2\xB6two\xC2\xB6\xC2\xB6three"), std::string::npos) << csvs[3];
  fs::current_path(to.dir.path());
  fs::remove(to.dir.file("run.out"));
  EXPECT_EQ(to.start_writing("mv_csv_out", &r, kEnv), exported) << r.out << r.err;
  const std::string csv = read_file(from.dir.file("mvcust.csv"));
  EXPECT_EQ(read_file(to.dir.file("mvcust.csv")), csv);
  const std::string first = csv.substr(0, csv.find("\r\n") + 2);
  // Text in UTF-8, quoted where it holds a quote, a comma, a line feed or
  // a carriage return, its quotes doubled.
  EXPECT_NE(csv.find(",\"\xC3\xA9\n\r\"\"\"\r\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find(",\"\xE2\x82\xAC,A\"\r\n"), std::string::npos) << csv;

  // A CSV that cannot be imported whole leaves the file as it was: one
  // with a key twice, one whose last value opens a quote it never closes.
  // The call ends with result 0 and says why in MESSAGE2.
  const std::vector<std::string> moved = records_of(to.dir.path(), kFiles[0]);
  const struct {
    std::string csv, messages;
  } refused[] = {
      {csv + first, "message ERROR - Duplicate key on write or rewrite\nmessage record 5 not stored: " +
                        first.substr(0, first.size() - 2) + "\n"},
      {first + "\"NOR,unclosed\r\n",
       "message fail to parse CSV data. offset=" + std::to_string(first.size() + 15) +
           " (an unterminated quoted value)\n"},
  };
  for (const auto& c : refused) {
    write_file(to.dir.file("mvcust.csv"), c.csv);
    fs::remove(to.dir.file("run.out"));
    const std::string out = to.start_writing("mv_csv_in", &r, kEnv);
    EXPECT_EQ(out.substr(0, 9), "MVCUST 0 ") << out << r.err;
    EXPECT_EQ(out.substr(out.find('\n') + 1), c.messages) << c.csv;
    EXPECT_EQ(records_of(to.dir.path(), kFiles[0]), moved) << c.csv;
  }

  // A copy of the first installation that has lost the application's
  // statements, elements, widget properties, fields, record layouts,
  // sorts and selections (and holds no compiled process) takes them back
  // from their PORT files (here, not by one of its processes: they are among the statements it
  // lost); its
  // processes, compiled anew from the statements it got back, import
  // every file's CSV anew, which leaves the same records, and export the
  // same CSV again.
  Session third;
  fs::copy(from.dir.path(), third.dir.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  for (const char* d : kMvDesign)
    for (const char* end : {".dat", ".key"}) fs::remove(third.dir.file(std::string("01/0XY/Data/") + d + end));
  EXPECT_EQ(mv_design_records(third.dir.path(), "STMT")[0].substr(0, 11), "open failed");
  EXPECT_EQ(import_design(third.dir.path()), design_counts(designs));
  for (size_t i = 0; i < std::size(kMvDesign); ++i)
    EXPECT_EQ(mv_design_records(third.dir.path(), kMvDesign[i]), designs[i]) << kMvDesign[i];
  fs::current_path(third.dir.path());
  EXPECT_EQ(third.start_writing("mv_csvs_in", &r, kEnv), counts()) << r.out << r.err;
  for (size_t i = 0; i < std::size(kFiles); ++i) {
    EXPECT_EQ(records_of(third.dir.path(), kFiles[i]), originals[i]) << kFiles[i].name;
    fs::remove(third.dir.file(csv_name(kFiles[i])));
  }
  EXPECT_EQ(third.start_writing("mv_csvs_out", &r, kEnv), counts()) << r.out << r.err;
  for (size_t i = 0; i < std::size(kFiles); ++i)
    EXPECT_EQ(read_file(third.dir.file(csv_name(kFiles[i]))), csvs[i]) << kFiles[i].name;
  fs::current_path(here);
}

}  // namespace
