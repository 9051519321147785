// Whole sessions of archives and file operations (tests/data/rtfile-run.txt):
// a tree archived into a ".tgz" and extracted elsewhere, files copied,
// moved, deleted, a directory made, a bit string turned into text and
// back; and a hostile archive that stops at its member and writes nothing
// outside the target.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/session.h"

namespace {
namespace fs = std::filesystem;

// The tree's entries: relative path, then "d", "f:<content>" or "l:<target>".
std::string listing(const fs::path& root) {
  std::string out;
  std::vector<std::string> rows;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = e.path().lexically_relative(root).string();
    if (e.is_symlink()) rows.push_back(rel + " l:" + fs::read_symlink(e.path()).string());
    else if (e.is_directory()) rows.push_back(rel + " d");
    else rows.push_back(rel + " f:" + read_file(e.path().string()));
  }
  std::sort(rows.begin(), rows.end());
  for (const std::string& r : rows) out += r + "\n";
  return out;
}

ChildResult run_in(Session& s, const char* process) {
  const fs::path here = fs::current_path();
  fs::current_path(s.dir.path());
  ChildResult r = s.run({"-a=0XY", "-t=subr", std::string("-p=") + process, "-d=XDB"}, "KIVO_MENU=2", s.build_log());
  fs::current_path(here);
  return r;
}

TEST(RtFileSession, ArchivesCopiesMovesAndBits) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "rtfile-run.txt"}), "");
  const fs::path src = fs::path(s.dir.path()) / "src";
  fs::create_directories(src / "sub" / "deep");
  fs::create_directories(src / "empty");
  write_file((src / "a.txt").string(), "alpha");
  write_file((src / "gone.txt").string(), "");
  write_file((src / "sub" / "deep" / (std::string(110, 'n') + ".txt")).string(), std::string(512, 'b'));
  fs::create_symlink("../a.txt", src / "sub" / "to_a");
  const std::string before = listing(src);

  ChildResult r = run_in(s, "file_calls");
  SCOPED_TRACE(r.out + r.err);
  EXPECT_EQ(r.status, 0);
  std::string window(100, '0');
  for (int bit : {0, 6, 13, 21, 29}) window[size_t(bit)] = '1';
  EXPECT_EQ(read_file(s.dir.file("run.out")),
            "create 1 \nextract 1 \ncopy 1 \ncopyagain 0 File exists\nmove 1 \ndel 1 \n"
            "delagain 0 No such file or directory\nmkdir 1 \ntobits 1 " +
                window + "\ntochars 1 ABCD\n");
  EXPECT_EQ(listing(fs::path(s.dir.path()) / "out"), before);
  EXPECT_EQ(read_file(s.dir.file("moved/b.txt")), "alpha");
  EXPECT_FALSE(fs::exists(s.dir.file("copies/a.txt")));
  EXPECT_FALSE(fs::exists(src / "gone.txt"));
  EXPECT_TRUE(fs::is_directory(s.dir.file("made/sub")));
  EXPECT_FALSE(fs::exists(s.dir.file("made/sub/leaf")));
  // GNU tar lists the archive without a word on the standard error.
  const std::string cmd = "tar -tzf '" + s.dir.file("tree.tgz") + "' >'" + s.dir.file("list") + "' 2>'" +
                          s.dir.file("errs") + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(read_file(s.dir.file("errs")), "");
  EXPECT_NE(read_file(s.dir.file("list")).find("./sub/to_a"), std::string::npos);
}

// Each hostile archive, made by GNU tar, stops the extraction at its member
// with the words of the refusal; what came before it is extracted and
// nothing outside the target is written or linked to.
TEST(RtFileSession, HostileArchiveStopsAtItsMember) {
  struct Case {
    const char* what;
    const char* make;  // run in the stage directory
    const char* refusal;
    const char* target_after;
  } cases[] = {
      // GNU tar keeps the ".." of the name with --absolute-names.
      {"a name that climbs", "echo outside > ../evil.txt && tar -cPf ../evil.tar ok.txt ../evil.txt && rm ../evil.txt",
       "Archive member \"../evil.txt\" refused: a \"..\" component", "ok.txt f:fine\n"},
      // A link that leaves through another link of the same archive.
      {"a chained link", "ln -s . d && ln -s d/.. l && tar -cf ../evil.tar ok.txt d l",
       "Archive member \"l\" refused: a link that climbs after descending",
       "d l:.\nok.txt f:fine\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session s;
    ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "rtfile-run.txt"}), "");
    const fs::path stage = fs::path(s.dir.path()) / "stage";
    fs::create_directories(stage);
    write_file((stage / "ok.txt").string(), "fine");
    ASSERT_EQ(std::system(("cd '" + stage.string() + "' && " + c.make).c_str()), 0);

    ChildResult r = run_in(s, "tar_hostile");
    SCOPED_TRACE(r.out + r.err);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(s.dir.file("run.out")), std::string("hostile 0 ") + c.refusal + "\n");
    EXPECT_EQ(listing(fs::path(s.dir.file("target"))), c.target_after);
    EXPECT_FALSE(fs::exists(s.dir.file("evil.txt")));
  }
}

}  // namespace
