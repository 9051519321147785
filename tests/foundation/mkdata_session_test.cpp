// kivo-mkdata as a person uses it: a description with bad lines names
// every one of them and leaves the data directory as it was; an edited
// statement reaches the next session without a stamp changed by hand.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/session.h"

namespace {
namespace fs = std::filesystem;

// Every file of a directory tree and its bytes.
std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out[e.path().string()] = read_file(e.path().string());
  return out;
}

TEST(MkdataSession, ThreeBadLinesAreNamedAndNothingIsWritten) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt"}), "");
  const std::string desc = s.dir.file("edited.txt");
  write_file(desc,
             "process 0XY 01 SUBR \"NEW ONE\" save=1\n"
             "stmt 0XY 01 SUBR \"NEW ONE\" ep=1 FROB\n"
             "stmt 0XY 01 SUBR \"NEW ONE\" ep=1 END\n"
             "filedef 0XY 01 TOOLONGNAME\n"
             "stmt 0XY 01 SUBR \"NOT DEFINED\" ep=1 END\n");
  const std::map<std::string, std::string> before = snapshot(s.dir.path());
  EXPECT_EQ(load_data_dir(s.dir.path(), desc), "kivo-mkdata failed: kivo-mkdata: " + desc + ": line 2: unknown verb: FROB\n" +
                       "kivo-mkdata: " + desc + ": line 4: file name of 1 to 8 characters expected: TOOLONGNAME\n" +
                       "kivo-mkdata: " + desc +
                       ": line 5: statement of a process the description does not define: SUBR \"NOT DEFINED\" of 0XY 01\n");
  EXPECT_TRUE(snapshot(s.dir.path()) == before) << "the data directory changed";
}

// A compile that fails names its message with the text and number the
// installation's MESSAGE file gives it, and the tool fails; its warnings
// are no faults of the message layer on standard output.
TEST(MkdataSession, ACompileErrorIsNamedWithItsText) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt"}), "");
  const std::string desc = s.dir.file("nofields.txt");
  write_file(desc,
             "compile 0XY 01\n"
             "filedef 0XY 01 NOFIELDS rlen=10\n");
  ChildResult r = run_child({KIVO_MKDATA_PATH, desc, s.dir.path()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kivo-mkdata: " + desc + ": line 2: the compile of NOFIELDS fails: ERROR - File NOFIELDS has no fields (100260)\n");
  EXPECT_EQ(r.out.find("Message text not accessed"), std::string::npos) << r.out;
}

// A saved module is built anew after one of its statements was edited and
// the description loaded again: the next session runs the edit.
TEST(MkdataSession, AnEditedStatementTakesEffectAtTheNextRun) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt"}), "");
  const std::string desc = s.dir.file("edited.txt");
  const std::string out = s.dir.file("run.out");
  auto run_with = [&](const std::string& word) {
    write_file(desc, "process 0XY 01 SUBR \"EDITED RUN\" save=1 stamp=9000,700\n"
                     "stmt 0XY 01 SUBR \"EDITED RUN\" ep=1 RUN \"\" \"echo " + word + ">\\$HOME/run.out\" \"\" N 0\n"
                     "stmt 0XY 01 SUBR \"EDITED RUN\" ep=1 \"END PROC\"\n");
    std::string loaded = load_data_dir(s.dir.path(), desc);
    if (!loaded.empty()) return loaded;
    fs::remove(out);
    ChildResult r = s.start("subr", "edited_run");
    return fs::exists(out) ? read_file(out) : "(no file) " + r.out + r.err;
  };
  EXPECT_EQ(run_with("A"), "A\n");
  EXPECT_EQ(run_with("B"), "B\n");
}

// --help prints the usage on standard output, with what the tool writes
// without lines of its own, and exits 0; wrong arguments print it on
// standard error and exit 2.
TEST(MkdataSession, HelpSaysWhatTheToolWritesOfItsOwn) {
  ChildResult r = run_child({KIVO_MKDATA_PATH, "--help"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("usage: kivo-mkdata DESCRIPTION DATADIR\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("ELEMENT, FILE and\nINITIAL design files"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
  r = run_child({KIVO_MKDATA_PATH, "only-one"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("usage: kivo-mkdata DESCRIPTION DATADIR\n", 0), 0u) << r.err;
}

}  // namespace
