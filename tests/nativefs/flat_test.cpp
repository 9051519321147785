// Flat-file conversion from the command line: export ("-e") and import
// ("-i") of native data files, run in a kivo child.
#include <string>
#include <vector>

#include "tools_fixture.h"

namespace {

class FlatTest : public NativeTest {
 protected:
  // Hands the option letter and file straight to kivo_opt. An empty env leaves the child on its
  // default build, which the tests below expect to be the 64-bit one.
  ChildResult kivo(const std::string& opt, const std::string& file, const std::map<std::string, std::string>& env = {}) {
    return kivo_opt(opt, file, env);
  }
  // A variable-length data file without index holding `recs`.
  template <class A>
  void make(const std::string& name, const std::vector<std::string>& recs) {
    // The two-argument asserts here end only this helper, not the calling test: after a failed put
    // the test goes on with a shorter file. The handle goes out of scope on return, before a
    // caller starts the child on the file.
    DatFile<A> d(dir, name, 0, false);
    ASSERT_TRUE(d.h);
    for (const auto& r : recs) ASSERT_EQ(d.put(r), kNtvOk);
  }
};

TEST_F(FlatTest, HundredThousandRecordsRoundTripToIdenticalFlatFiles) {
  std::vector<std::string> recs;
  std::string expect;
  for (int i = 0; i < 100000; ++i) {
    // Lengths vary with i, and each record carries control bytes a line may hold. The carriage
    // return is safe from the export's trailing-CR refusal only because \x01 comes last. For i =
    // 38 the record is "customer 38", one 'm' and the four bytes, 16 in all.
    std::string r = "customer " + std::to_string(i) + std::string(size_t(i % 37), char('a' + i % 26)) + "\r|\t\x01";
    recs.push_back(r);
    expect += r + "\n";
  }
  write_file(dir.file("cust.dat"), build_dat<Addr64>(active_recs(recs)));
  auto ex = kivo("e", dir.file("cust.dat"));
  ASSERT_EQ(ex.status, 0) << ex.err;
  // The count line repeats the name as given, extension included, while the flat file is written
  // under the name without ".dat".
  EXPECT_EQ(ex.out, dir.file("cust.dat") + " - 100000 records\n");
  std::string flat = read_file(dir.file("cust"));
  ASSERT_EQ(flat, expect);

  // Into a new file and out again.
  std::rename(dir.file("cust").c_str(), dir.file("copy").c_str());
  // The rename gave the flat file a name with no data file beside it; under the old name cust.dat
  // would make the import refuse.
  auto im = kivo("i", dir.file("copy"));
  ASSERT_EQ(im.status, 0) << im.err;
  EXPECT_EQ(im.out, dir.file("copy") + " - 100000 records\n");
  std::string dat = read_file(dir.file("copy.dat"));
  EXPECT_EQ(get_le16(bytes_at(dat, 0)), 0x12);  // initialised, 64-bit build
  EXPECT_EQ(get_le16(bytes_at(dat, 2)), 2);
  // With the import's source gone, the comparison below can only read what the second export
  // wrote.
  std::remove(dir.file("copy").c_str());
  auto ex2 = kivo("e", dir.file("copy"));
  ASSERT_EQ(ex2.status, 0) << ex2.err;
  EXPECT_EQ(read_file(dir.file("copy")), flat);
}

// The import stores its lines in batches; the data file it leaves holds the
// bytes one put a line leaves, in either build, however the lines fall
// across the batches.
TEST_F(FlatTest, ImportLeavesTheBytesOfOnePutALine) {
  std::vector<std::string> recs;
  std::string flat;
  for (int i = 0; i < 30000; ++i) {
    // The filler runs through every length from 0 to 300, as 7919 and 301 share no factor: 0, 93,
    // 186, 279, then 71. Neighbouring lines thus differ widely in size, which shifts where batches
    // end.
    std::string r = std::to_string(i) + std::string(size_t(i * 7919 % 301), char('a' + i % 26));
    recs.push_back(r);
    flat += r + "\n";
  }
  // An empty value counts as unset, so the second pass gets the 64-bit build.
  for (const char* portdata : {"1", ""}) {
    SCOPED_TRACE(*portdata ? "32-bit build" : "64-bit build");
    const std::string tag = *portdata ? "32" : "64";
    write_file(dir.file("in" + tag), flat);
    auto im = kivo("i", dir.file("in" + tag), {{"KIVO_32BIT_PORTDATA", portdata}});
    ASSERT_EQ(im.status, 0) << im.err;
    EXPECT_EQ(im.out, dir.file("in" + tag) + " - 30000 records\n");
    if (*portdata)
      make<Addr32>("ref" + tag, recs);
    else
      make<Addr64>("ref" + tag, recs);
    // Compared inside EXPECT_TRUE so that a mismatch does not print two whole data files.
    EXPECT_TRUE(read_file(dir.file("in" + tag + ".dat")) == read_file(dir.file("ref" + tag + ".dat")));
  }
}

TEST_F(FlatTest, ExportWritesActiveRecordsAndTruncatesAnOldFlatFile) {
  {
    DatFile<Addr32> d(dir, "f", 0, false);
    for (const char* r : {"one", "two", "three"}) ASSERT_EQ(d.put(r), kNtvOk);
    std::string rec;
    ASSERT_EQ(d.read(brffirst<Addr32>, &rec), kNtvOk);
    ASSERT_EQ(d.read(brfnext<Addr32>, &rec), kNtvOk);
    // Deletes the record read last, "two", leaving a gap in the middle that the export must skip.
    ASSERT_EQ(brfdelete(d.h), kNtvOk);
  }
  // The new export is 10 bytes; without truncation 4990 of these would remain behind it.
  write_file(dir.file("f"), std::string(5000, 'x'));  // a longer earlier export
  auto r = kivo("e", dir.file("f"), {{"KIVO_32BIT_PORTDATA", "1"}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, dir.file("f") + " - 2 records\n");
  EXPECT_EQ(read_file(dir.file("f")), "one\nthree\n");
}

TEST_F(FlatTest, ExportRefusesRecordsALineCannotCarry) {
  struct Case {
    std::string rec;
    const char* why;
  } cases[] = {
      {std::string(3001, 'l'), "is longer than 3000 bytes"},
      {"two\nlines", "holds a line feed"},
      {"ends\r", "ends in a carriage return"},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string name = "bad" + std::to_string(n++);
    // A good record goes first, so the message must name record 2, counting from 1.
    make<Addr64>(name, {"fine", c.rec});
    auto r = kivo("e", dir.file(name));
    EXPECT_EQ(r.status, 1) << c.why;
    EXPECT_NE(r.err.find("Record 2 of \"" + dir.file(name) + "\" " + c.why), std::string::npos) << r.err;
    // No count line appears on refusal, even though the first record was exportable.
    EXPECT_EQ(r.out, "");
  }
  // Exactly at the limit: 3000 bytes pass where 3001 were refused above.
  make<Addr64>("max", {std::string(3000, 'm')});
  EXPECT_EQ(kivo("e", dir.file("max")).status, 0);
  EXPECT_EQ(read_file(dir.file("max")), std::string(3000, 'm') + "\n");
}

TEST_F(FlatTest, ImportLineEndsAndRefusals) {
  // CR LF ends, a last line without a line feed, a 3001-byte line.
  std::string longest(3001, 'z');
  // The import takes one byte more than the export's 3000, and the CR LF is not counted towards
  // it.
  write_file(dir.file("ok"), "alpha\r\nbeta\n" + longest + "\r\ngamma");
  auto r = kivo("i", dir.file("ok"), {{"KIVO_32BIT_PORTDATA", "1"}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, dir.file("ok") + " - 4 records\n");
  std::string dat = read_file(dir.file("ok.dat"));
  EXPECT_EQ(get_le16(bytes_at(dat, 0)), 0x02);  // 32-bit build
  {
    DatFile<Addr32> d(dir, "ok", 0, false);
    std::string rec;
    std::vector<std::string> got;
    for (uint16_t st = d.read(brffirst<Addr32>, &rec); st == kNtvOk; st = d.read(brfnext<Addr32>, &rec))
      got.push_back(rec);
    EXPECT_EQ(got, (std::vector<std::string>{"alpha", "beta", longest, "gamma"}));
  }

  // The data file exists already, in either build: nothing changes.
  for (const char* portdata : {"", "1"}) {
    auto again = kivo("i", dir.file("ok"), {{"KIVO_32BIT_PORTDATA", portdata}});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "Output file \"" + dir.file("ok") + "\" already exists.\n");
    EXPECT_EQ(read_file(dir.file("ok.dat")), dat);
  }

  struct Case {
    std::string text;
    std::string err;
  } cases[] = {
      {"a\n\nb\n", "Line 2 of \"%s\" is empty: it is not imported\n"},
      {"a\n" + std::string(3002, 'y') + "\n", "Line 2 of \"%s\" is longer than 3001 bytes: it is not imported\n"},
      {std::string(9000, 'y'), "Line 1 of \"%s\" is longer than 3001 bytes: it is not imported\n"},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string name = dir.file("refused" + std::to_string(n++));
    write_file(name, c.text);
    auto res = kivo("i", name);
    EXPECT_EQ(res.status, 1);
    std::string want = c.err;
    // The path is known only at run time, so each expected message carries a two-character
    // placeholder for it.
    want.replace(want.find("%s"), 2, name);
    EXPECT_EQ(res.err, want);
  }

  auto missing = kivo("i", dir.file("nothing"));
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "Cannot open \"" + dir.file("nothing") + "\" for input\n");
  auto nodat = kivo("e", dir.file("nothing"));
  EXPECT_EQ(nodat.status, 1);
  EXPECT_EQ(nodat.err, "Can not open file \"" + dir.file("nothing") + "\"\n");
  // A data file the flat export cannot carry is named for the portable one.
  write_file(dir.file("fixed.dat"), build_dat<Addr64>({}, 16));
  auto fixed = kivo("e", dir.file("fixed"));
  EXPECT_EQ(fixed.status, 1);
  // Position 0 means the refusal opens the error text; the hint checked next may follow anywhere.
  EXPECT_EQ(fixed.err.find("Can not export fixed-length file \"" + dir.file("fixed") + "\"\n"), 0u) << fixed.err;
  EXPECT_NE(fixed.err.find("MU_XLATE"), std::string::npos) << fixed.err;
}

}  // namespace
