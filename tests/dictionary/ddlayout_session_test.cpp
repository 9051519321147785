// A whole session compiles the layout of a file: kivo runs a SUBR that
// CALLs ",DD_CMPL" for one file of its application and appends the count
// and highest severity of the file's messages to a file of the home
// directory; the test reads the FILE, ELEMENT and INITIAL records the
// compile left. A second run finds the file current and leaves them.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "support/fmdata.h"
#include "support/session.h"

namespace {

class DdLayoutSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "ddcmpl-run.txt", "ddlayout-run.txt"}), "");
  }
  // The records of a design file of "0XY" 01 that begin with `prefix`.
  std::vector<std::string> design(DesignFdbInit init, size_t len, const std::string& prefix, size_t at = 0) {
    std::vector<std::string> out;
    for (const std::string& r : design_records(s.dir.path(), init, len))
      if (r.compare(at, prefix.size(), prefix) == 0) out.push_back(r);
    return out;
  }
  Session s;
};

TEST_F(DdLayoutSession, AProcessCompilesAFileLayout) {
  ChildResult r;
  EXPECT_EQ(s.start_writing("dd_file", &r), "0 0\n") << r.out << r.err;
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  auto fi = design(INIT_DFI_FDB, 304, "DDCUST  ");
  ASSERT_EQ(fi.size(), 1u);
  const auto* f = reinterpret_cast<const uint8_t*>(fi[0].data());
  EXPECT_EQ(get_le16(f + 98), 14);
  EXPECT_EQ(get_le32(f + 100), 2000001u);
  EXPECT_NE(get_le32(f + 104), get_le32(f + 100));
  EXPECT_EQ(f[180], 2);  // the primary key of an indexed file and the name's
  EXPECT_EQ(get_le16(f + 198), 4);
  auto el = design(INIT_DELEM_FDB, 592, "DDCUST  ", 56);
  ASSERT_EQ(el.size(), 2u);
  // In name order: DL-NAME, then DL-NO.
  const auto* name = reinterpret_cast<const uint8_t*>(el[0].data());
  const auto* no = reinterpret_cast<const uint8_t*>(el[1].data());
  EXPECT_EQ(el[0].substr(5, 7), "DL-NAME");
  EXPECT_EQ(get_le16(name + 50), 4);
  EXPECT_EQ(get_le16(name + 52), 10);
  EXPECT_EQ(get_le16(no + 50), 0);
  EXPECT_EQ(no[190], 0);
  EXPECT_EQ(get_le32(no), 2000001u);
  EXPECT_EQ(std::memcmp(no + 84, f + 124, 8), 0);
  auto init = design(INIT_DINIT_FDB, 27, "DDCUST  ");
  ASSERT_EQ(init.size(), 2u);
  EXPECT_EQ(init[0][8], 1);
  EXPECT_EQ(init[0].substr(13, 14), std::string(4, '\0') + "NEW       ");
  EXPECT_EQ(init[1][8], 2);
  EXPECT_EQ(init[1].substr(13, 14), std::string(4, '\0') + std::string(10, ' '));

  // Current: a second run (its result files end with each session) leaves
  // every record as it was.
  EXPECT_EQ(s.start_writing("dd_file", &r), "0 0\n") << r.out << r.err;
  EXPECT_EQ(design(INIT_DFI_FDB, 304, "DDCUST  "), fi);
  EXPECT_EQ(design(INIT_DELEM_FDB, 592, "DDCUST  ", 56), el);

  // With DD_SUMMARY_FILE the current file compiles again and its
  // description starts the application's SUMMARY file.
  EXPECT_EQ(s.start_writing("dd_file", &r, {{"DD_SUMMARY_FILE", "1"}}), "0 0\n") << r.out << r.err;
  std::string summary;
  for (auto& e : std::filesystem::recursive_directory_iterator(s.dir.path()))
    if (e.path().filename().string().rfind("SUMMARY", 0) == 0) summary = read_file(e.path().string());
  EXPECT_EQ(summary.rfind("1\nFILE:  DDCUST   ", 0), 0u) << summary << r.err << r.out;
  EXPECT_NE(summary.find("\nKEY:  DL-NO                    0 21 1\nSEGMENT:  DL-NO                  + 1 0 4 8\n"),
            std::string::npos)
      << summary;
  EXPECT_NE(summary.find("\n00000000" + std::string("4E4557") + "20202020202020\n"), std::string::npos) << summary;
}

// A RECORD that gives its file no kind (a blank where 0 "not stored",
// 1 disk or 2 memory belongs) is refused by the compile with a message that
// names the file, and no FILE record is written. A file not stored (kind
// 0, a record area only) compiles, but RT_CREATE makes no data file for
// it: no process would open one.
TEST_F(DdLayoutSession, AFileWithoutAKindOrNotStoredGetsNoDataFile) {
  ASSERT_EQ(s.load({"rtdsgn-run.txt", "dsgn-whole-run.txt"}), "");
  const std::string kind = s.dir.file("kind.txt");
  auto record_of_kind = [&](const std::string& k) {
    write_file(kind, "file RECORD 0XY 01\nrec 0=DDCUST 12=" + k + " 13=u8:3 96=1 97=1 100=u32:0 104=u32:0\n");
    return load_data_dir(s.dir.path(), kind);
  };
  ASSERT_EQ(record_of_kind("\" \""), "");
  ChildResult r;
  EXPECT_EQ(s.start_writing("dd_file", &r), "1 2\nmessage 100720 1 DDCUST\n") << r.out << r.err;
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(design(INIT_DFI_FDB, 304, "DDCUST  "), std::vector<std::string>{});
  EXPECT_EQ(design(INIT_DELEM_FDB, 592, "DDCUST  ", 56), std::vector<std::string>{});

  ASSERT_EQ(record_of_kind("u8:0"), "");
  EXPECT_EQ(s.start_writing("dd_create", &r), "0 0\ncreate 0\nmessage 0 ERROR - File is not a disk file: no data file is made\n") << r.out << r.err;
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_EQ(design(INIT_DFI_FDB, 304, "DDCUST  ").size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(s.dir.file("XDB/0XY/Data/DDCUST.dat")));
  EXPECT_FALSE(std::filesystem::exists(s.dir.file("XDB/0XY/Data/DDCUST.key")));
}

// DL-NAME made a unique key of null values (key flag 2): the records whose name
// holds the null values (blanks) stay out of that key's index, so the
// analyser's verification ("kivo -v") counts them out of that key and
// passes the file, with the two named records and two blank ones.
TEST_F(DdLayoutSession, TheAnalyserPassesAFileWhoseKeyLeavesOutItsNullValues) {
  ASSERT_EQ(s.load({"rtdsgn-run.txt", "dsgn-whole-run.txt"}), "");
  const std::string nulls = s.dir.file("nulls.txt");
  write_file(nulls,
             "field 0XY 01 DL-NAME domain=DL-TEXT file=DDCUST seq=2 init=NEW 189=u8:2 192=0\n"
             "process 0XY 01 SUBR \"DD BLANKS\" desc=\"Writes blank names\" save=0 stamp=9000,907\n"
             "stmt 0XY 01 SUBR \"DD BLANKS\" ep=1 OPEN 0XY DDCUST N 0 N\n"
             "stmt 0XY 01 SUBR \"DD BLANKS\" ep=1 SET 0XY DL-NAME \"\" \"\" \" \"\n"
             "stmt 0XY 01 SUBR \"DD BLANKS\" ep=1 SET 0XY DL-NO \"\" \"\" 9\n"
             "stmt 0XY 01 SUBR \"DD BLANKS\" ep=1 WRITE 0XY DDCUST 0\n"
             "stmt 0XY 01 SUBR \"DD BLANKS\" ep=1 SET 0XY DL-NO \"\" \"\" 11\n"
             "stmt 0XY 01 SUBR \"DD BLANKS\" ep=1 WRITE 0XY DDCUST 0\n"
             "stmt 0XY 01 SUBR \"DD BLANKS\" ep=1 SET 0XY DL-NO \"\" \"\" 9\n"
             "stmt 0XY 01 SUBR \"DD BLANKS\" ep=1 READ 0XY DDCUST 1 0 DL-NO\n"
             "stmt 0XY 01 SUBR \"DD BLANKS\" ep=1 SET 0XY LABEL \"\" \"\" \"blank\"\n"
             "stmt 0XY 01 SUBR \"DD BLANKS\" ep=1 PASS 0XY LABEL \"\" FIELD N\n"
             "stmt 0XY 01 SUBR \"DD BLANKS\" ep=1 PASS 0XY DL-NO \"\" FIELD N\n"
             "stmt 0XY 01 SUBR \"DD BLANKS\" ep=1 RUN \"\" \"echo $*>>~/run.out\" \"\" N 0\n"
             "stmt 0XY 01 SUBR \"DD BLANKS\" ep=1 CLOSE 0XY DDCUST N\n"
             "stmt 0XY 01 SUBR \"DD BLANKS\" ep=1 END\n");
  ASSERT_EQ(load_data_dir(s.dir.path(), nulls), "");
  ChildResult r;
  EXPECT_EQ(s.start_writing("dd_whole", &r), "0 0\ncreate 1\nopen 0\nread 7 NEW\nread 42 SECOND\n")
      << r.out << r.err;
  EXPECT_EQ(s.start_writing("dd_blanks", &r), "blank 9\n") << r.out << r.err;
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const std::string data = s.dir.file("XDB/0XY/Data/DDCUST");
  ASSERT_TRUE(std::filesystem::exists(data + ".dat"));
  ChildResult v = run_kivo({"-v=" + data}, {{"ZIVUVARO", s.dir.path()}});
  EXPECT_EQ(v.status, 1) << v.out << v.err;  // passed
  EXPECT_EQ(v.out + v.err, "");
  // The interactive analyser counts the same: each key holds the records
  // that are not of its null values, and every record is named by every
  // key that should name it.
  ChildResult an = run_kivo({"-an=" + data}, {{"ZIVUVARO", s.dir.path()}}, "VERIFY KEY # ALL\nCHECK REFS\nQUIT\n");
  EXPECT_NE(an.err.find("Looking for 4 key values\nVerifying key #0 - 4 key values\nVerifying key #1 - 2 key values\n"
                        "BRF> "),
            std::string::npos)
      << an.out << an.err;
  EXPECT_EQ(an.err.find("Invalid key count"), std::string::npos) << an.err;
  EXPECT_EQ(an.err.find("not referenced"), std::string::npos) << an.err;
}

// The structure file beside DDCUST's data file of XDB and the SUMMARY file
// of the application, as a session left them ("" when missing).
struct LeftFiles {
  std::string structure, summary, listing;
};
LeftFiles left_files(const std::string& dir) {
  LeftFiles out;
  for (auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    out.listing += e.path().string() + "\n";
    if (name.rfind("SUMMARY", 0) == 0) out.summary = read_file(e.path().string());
    else if (name.find("DDCUST") != std::string::npos && e.path().parent_path().filename() == "Struct")
      out.structure = read_file(e.path().string());
  }
  return out;
}

// Record n of a structure file (1016 bytes each, record 0 the header).
std::string struct_record(const std::string& structure, size_t n) {
  return n * 1016 < structure.size() ? structure.substr(n * 1016, 1016) : std::string();
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The whole way of a design: a process compiles DDCUST with
// DD_SUMMARY_FILE set, creates its data file with ",RT_CREATE" and invokes
// a child compiled only then, which writes two records from the initial
// record and reads them back. The structure file beside the data file
// holds the records the compile wrote. A later session compiles the
// unchanged design again and reads the same data; once a field is added to
// the design, the compile renews the structure date and the data, written
// with the old layout, no longer opens.
TEST_F(DdLayoutSession, ACompiledFileIsCreatedWrittenAndRead) {
  ASSERT_EQ(s.load({"rtdsgn-run.txt", "dsgn-whole-run.txt"}), "");
  ChildResult r;
  EXPECT_EQ(s.start_writing("dd_whole", &r, {{"DD_SUMMARY_FILE", "1"}}),
            "0 0\ncreate 1\nopen 0\nread 7 NEW\nread 42 SECOND\n")
      << r.out << r.err;
  EXPECT_EQ(r.status, 0) << r.out << r.err;

  auto fi = design(INIT_DFI_FDB, 304, "DDCUST  ");
  auto el = design(INIT_DELEM_FDB, 592, "DDCUST  ", 56);
  auto init = design(INIT_DINIT_FDB, 1013, "DDCUST  ");
  ASSERT_EQ(fi.size(), 1u);
  ASSERT_EQ(el.size(), 2u);
  ASSERT_EQ(init.size(), 2u);
  const std::string date = fi[0].substr(132, 8);

  LeftFiles left = left_files(s.dir.path());
  // Record 0 the header, 1 FILE, 2 and 3 the INITIAL pieces, 4 and 5 the
  // ELEMENT records; each zero beyond its content.
  ASSERT_EQ(left.structure.size(), 6u * 1016) << left.listing;
  const std::string header = struct_record(left.structure, 0);
  EXPECT_EQ(get_le32(reinterpret_cast<const uint8_t*>(header.data())), 2u);
  EXPECT_EQ(get_le32(reinterpret_cast<const uint8_t*>(header.data()) + 4), 2u);
  EXPECT_EQ(header.substr(8), std::string(1008, '\0'));
  EXPECT_EQ(struct_record(left.structure, 1), fi[0] + std::string(1016 - 304, '\0'));
  EXPECT_EQ(struct_record(left.structure, 1).substr(132, 8), date);
  EXPECT_EQ(struct_record(left.structure, 2), init[0] + std::string(3, '\0'));
  EXPECT_EQ(struct_record(left.structure, 3), init[1] + std::string(3, '\0'));
  // Elements in sequence order: DL-NO (1) before DL-NAME (2).
  EXPECT_EQ(struct_record(left.structure, 4).substr(5, 7), "DL-NO  ");
  EXPECT_EQ(struct_record(left.structure, 5).substr(5, 7), "DL-NAME");
  EXPECT_EQ(struct_record(left.structure, 4), el[1] + std::string(1016 - 592, '\0'));
  EXPECT_EQ(struct_record(left.structure, 5), el[0] + std::string(1016 - 592, '\0'));

  EXPECT_EQ(left.summary.rfind("1\nFILE:  DDCUST   ", 0), 0u) << left.summary << left.listing;
  EXPECT_NE(left.summary.find("\nKEY:  DL-NO                    0 21 1\nSEGMENT:  DL-NO                  + 1 0 4 8\n"),
            std::string::npos)
      << left.summary;

  // A second session compiles the unchanged design again (DD_SUMMARY_FILE
  // makes the compile redo a current file): the structure date stays, the
  // data opens and both records read back by both keys.
  EXPECT_EQ(s.start_writing("dd_again", &r, {{"DD_SUMMARY_FILE", "1"}}), "0 0\nopen 0\nread 7 NEW\nread 42 SECOND\n")
      << r.out << r.err;
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const std::string again = left_files(s.dir.path()).summary;
  EXPECT_EQ(count_of(again, "FILE:  DDCUST "), 2u) << again;  // compiled anew
  auto fi2 = design(INIT_DFI_FDB, 304, "DDCUST  ");
  ASSERT_EQ(fi2.size(), 1u);
  EXPECT_EQ(fi2[0].substr(132, 8), date);
  EXPECT_EQ(left_files(s.dir.path()).structure, left.structure);

  // A field added to the design (a new FIELD record leaves the FILE
  // record's compile date; DD_SUMMARY_FILE has the file compiled anyway):
  // the third compile renews the structure date, and the open of the data
  // written with the old layout is refused.
  const std::string grow = s.dir.file("grow.txt");
  write_file(grow, "field 0XY 01 DL-CITY domain=DL-TEXT file=DDCUST seq=3\n");
  ASSERT_EQ(load_data_dir(s.dir.path(), grow), "");
  // DD READ's open fails with 200630 (the structure has changed), and the
  // process ends at its first read.
  EXPECT_EQ(s.start_writing("dd_again", &r, {{"DD_SUMMARY_FILE", "1"}}), "0 0\nopen 200630\n") << r.out << r.err;
  auto fi3 = design(INIT_DFI_FDB, 304, "DDCUST  ");
  ASSERT_EQ(fi3.size(), 1u);
  EXPECT_EQ(get_le16(reinterpret_cast<const uint8_t*>(fi3[0].data()) + 98), 24);
  EXPECT_NE(fi3[0].substr(132, 8), date);
  EXPECT_EQ(left_files(s.dir.path()).structure, left.structure);  // the data's layout
  EXPECT_EQ(count_of(left_files(s.dir.path()).summary, "FILE:  DDCUST "), 3u);
}

}  // namespace
