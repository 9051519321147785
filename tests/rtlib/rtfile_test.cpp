// Archives and file operations: tar round trips (plain and gzip), archives
// from GNU tar and without end blocks, hostile archives refused member by
// member, and copy, move, delete and mkdir with their failures.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "passcall.h"
#include "rtlib/internal/rtfile.h"
#include "support/tempdir.h"
#include "tar_fixture.h"

namespace {

// ---------------------------------------------------------------------------
// Commands

int run(const std::string& cmd) { return std::system(cmd.c_str()); }

// Gives back whatever could be inflated: empty when the file can't be opened, and the part read so
// far when the data breaks off.
std::string gunzip(const std::string& path) {
  gzFile gz = gzopen(path.c_str(), "rb");
  std::string out;
  char buf[4096];
  // Signed, because gzread answers -1 on an error; the loop ends on that as well as on the 0 at
  // the end of the data.
  int n;
  while (gz != nullptr && (n = gzread(gz, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
  if (gz != nullptr) gzclose(gz);
  return out;
}

// ---------------------------------------------------------------------------
// Round trips

struct TripCase {
  const char* name;
  const char* archive;  // in the temporary directory
  // What the test expects of the archive. It is not handed to rt_tar_create, which has just the
  // archive's name to go by.
  bool gzip;
};

class TarRoundTrip : public ::testing::TestWithParam<TripCase> {};

// Packs and unpacks with our own routines first, then has GNU tar list the result and looks at the
// raw stream, since a mistake shared by writer and reader would pass the round trip unseen.
TEST_P(TarRoundTrip, KeepsContentTypesAndLinks) {
  TempDir tmp;
  const std::string src = tmp.file("src");
  make_sample_tree(src);
  const std::string archive = tmp.file(GetParam().archive);
  std::string err;
  // Both routines take the destination first: the archive when creating, the directory when
  // extracting. They answer 1 for success and 0 for failure, with the reason in err.
  ASSERT_EQ(rt_tar_create(archive, src, &err), 1) << err;
  ASSERT_EQ(rt_tar_extract(tmp.file("out"), archive, &err), 1) << err;
  EXPECT_EQ(tree_of(tmp.file("out")), tree_of(src));
  // GNU tar lists ours without a word on the standard error.
  const std::string list = tmp.file("list");
  const std::string errs = tmp.file("errs");
  EXPECT_EQ(run(std::string("tar -t") + (GetParam().gzip ? "z" : "") + "f '" + archive + "' >" + list + " 2>" + errs), 0);
  // tar can exit with 0 and still print a warning, so an empty standard error is a check of its
  // own.
  EXPECT_EQ(read_file(errs), "");
  EXPECT_NE(read_file(list).find("./sub/deep/" + kLongName), std::string::npos);
  // The tar stream ends with two zero blocks.
  const std::string stream = GetParam().gzip ? gunzip(archive) : read_file(archive);
  // 1536 is three blocks of 512 bytes: at least one header and the two end blocks. As an ASSERT it
  // also keeps the size - 1024 below from wrapping around on a short stream.
  ASSERT_GE(stream.size(), 1536u);
  EXPECT_EQ(stream.size() % 512, 0u);
  EXPECT_EQ(stream.substr(stream.size() - 1024), std::string(1024, '\0'));
  // gzread hands a file that isn't compressed through unchanged, so the checks above would also
  // pass for a plain tar under a ".tgz" name. Differing first bytes show that the file really was
  // compressed.
  if (GetParam().gzip) {
    EXPECT_NE(read_file(archive).substr(0, 2), stream.substr(0, 2));
  }
}

// The third case has ".tgz" in the middle of its name and is still expected to be compressed. The
// names become part of the test names, so they may hold just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, TarRoundTrip,
                         ::testing::Values(TripCase{"Plain", "a.tar", false}, TripCase{"Gzip", "a.tgz", true},
                                           TripCase{"GzipNameInside", "a.tgz.keep", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The other direction of the round trip: GNU tar writes and rt_tar_extract reads. With -C and "."
// the member names are relative and start at "./".
TEST(TarArchives, GnuMadeArchivesExtract) {
  TempDir tmp;
  const std::string src = tmp.file("src");
  make_sample_tree(src);
  for (const char* flags : {"cf", "czf"}) {
    // The second letter tells the two apart: "cf" has 'f' there and gives cf.tar, "czf" has 'z'
    // and gives czf.tgz. The 'f' has to stay last, as the archive's name follows it on the command
    // line.
    const std::string archive = tmp.file(std::string(flags) + (flags[1] == 'z' ? ".tgz" : ".tar"));
    ASSERT_EQ(run("tar -C '" + src + "' -" + flags + " '" + archive + "' ."), 0);
    std::string err;
    const std::string out = tmp.file(std::string("out_") + flags);
    EXPECT_EQ(rt_tar_extract(out, archive, &err), 1) << err;
    EXPECT_EQ(tree_of(out), tree_of(src)) << flags;
  }
}

TEST(TarArchives, ArchiveWithoutEndBlocksExtracts) {
  TempDir tmp;
  write_file(tmp.file("a.tar"), archive_of({{"d", '5', ""}, {"d/f", '0', "data"}}, false));
  std::string err;
  EXPECT_EQ(rt_tar_extract(tmp.file("out"), tmp.file("a.tar"), &err), 1) << err;
  EXPECT_EQ(tree_of(tmp.file("out")), (Tree{{"/d", "d"}, {"/d/f", "f:data"}}));
}

TEST(TarArchives, CreateOverLongerOldArchiveHoldsOnlyNewMembers) {
  TempDir tmp;
  const std::string src = tmp.file("src");
  make_sample_tree(src);
  const std::string archive = tmp.file("a.tar");
  std::string err;
  ASSERT_EQ(rt_tar_create(archive, src, &err), 1) << err;
  const std::string small = tmp.file("small");
  mkdir(small.c_str(), 0755);
  write_file(small + "/only", "x");
  ASSERT_EQ(rt_tar_create(archive, small, &err), 1) << err;
  const std::string list = tmp.file("list");
  // The standard error goes into the list as well, so a warning from tar would break the exact
  // comparison below.
  EXPECT_EQ(run("tar -tf '" + archive + "' >" + list + " 2>&1"), 0);
  EXPECT_EQ(read_file(list), "./\n./only\n");
}

TEST(TarArchives, FailuresGiveTheSystemText) {
  TempDir tmp;
  std::string err;
  EXPECT_EQ(rt_tar_create(tmp.file("a.tar"), tmp.file("missing"), &err), 0);
  EXPECT_EQ(err, std::strerror(ENOENT));
  EXPECT_EQ(rt_tar_extract(tmp.file("out"), tmp.file("missing.tar"), &err), 0);
  EXPECT_EQ(err, std::strerror(ENOENT));
  // The header and the first 512 of the 2000 content bytes remain, so the member promises more
  // than the archive holds. For this case the test checks the 0 and leaves the text open.
  write_file(tmp.file("short.tar"), archive_of({{"f", '0', std::string(2000, 'x')}}).substr(0, 1024));
  EXPECT_EQ(rt_tar_extract(tmp.file("out2"), tmp.file("short.tar"), &err), 0);
}

// ---------------------------------------------------------------------------
// Hostile archives

struct HostileCase {
  const char* name;
  // Name, type flag, then the content or the link's target. The flags are those of the tar format:
  // '0' file, '1' hard link, '2' symbolic link, '3' character device, '5' directory.
  std::vector<Member> members;
  const char* refused;  // the member the text names
};

// The cases start with a good member "ok", which lets the test show that extraction got that far
// before it stopped. The name "esc" is in none of the archives as a member of its own: the test
// plants it in the target as a link to the outside directory.
std::vector<HostileCase> hostile_cases() {
  // Some links look harmless as text. With "d" linked to ".", the target "d/.." seems to end at
  // the root, but d is the root itself, so ".." leads to its parent. In the last case "../ok" is
  // fine from d/s, but a second name "h" at the root would carry the same text and point above the
  // root.
  return {
      {"AbsoluteName", {{"ok", '0', "fine"}, {"/tmp/kivo_evil", '0', "x"}}, "/tmp/kivo_evil"},
      {"DotDot", {{"ok", '0', "fine"}, {"../evil", '0', "x"}}, "../evil"},
      {"DotDotInside", {{"ok", '0', "fine"}, {"a/../../evil", '0', "x"}}, "a/../../evil"},
      {"SymlinkAbsolute", {{"ok", '0', "fine"}, {"l", '2', "/etc"}}, "l"},
      {"SymlinkLeaves", {{"ok", '0', "fine"}, {"d/l", '2', "../../outside"}}, "d/l"},
      {"HardLinkLeaves", {{"ok", '0', "fine"}, {"h", '1', "../outside/target"}}, "h"},
      {"HardLinkAbsolute", {{"ok", '0', "fine"}, {"h", '1', "/etc/passwd"}}, "h"},
      {"Device", {{"ok", '0', "fine"}, {"dev", '3', ""}}, "dev"},
      {"ThroughPlantedLink", {{"ok", '0', "fine"}, {"esc/evil", '0', "x"}}, "esc/evil"},
      {"LinkThroughPlantedLink", {{"ok", '0', "fine"}, {"l", '2', "esc/target"}}, "l"},
      // Links of the archive itself: a directory reached through one, and
      // a link that leaves through another, whichever comes first.
      {"ThroughArchiveLink", {{"ok", '0', "fine"}, {"d", '5', ""}, {"up", '2', "d"}, {"up/evil", '0', "x"}},
       "up/evil"},
      {"ChainedLinkAfterItsLink", {{"ok", '0', "fine"}, {"d", '2', "."}, {"l", '2', "d/.."}}, "l"},
      {"ChainedLinkBeforeItsLink", {{"ok", '0', "fine"}, {"l", '2', "d/d/.."}, {"d", '2', "."}}, "l"},
      {"ChainedLinkDeeper", {{"ok", '0', "fine"}, {"d", '2', "."}, {"e", '2', "d/d/d/../../.."}}, "e"},
      {"HardLinkToALinkThatLeavesFromItsNewPlace",
       {{"ok", '0', "fine"}, {"d/s", '2', "../ok"}, {"h", '1', "d/s"}},
       "h"},
  };
}

class TarHostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(TarHostile, StopsAtTheMemberAndWritesNothingOutside) {
  TempDir tmp;
  const std::string target = tmp.file("target");
  const std::string outside = tmp.file("outside");
  mkdir(target.c_str(), 0755);
  mkdir(outside.c_str(), 0755);
  write_file(outside + "/target", "keep");
  // Must be in place before the extraction, for the cases that write or link through "esc".
  symlink(outside.c_str(), (target + "/esc").c_str());
  const Tree outside_before = tree_of(outside);
  write_file(tmp.file("h.tar"), archive_of(GetParam().members));
  char field[200];
  PassCall call;
  // The blanks stand for the padding of a fixed-length field. The routine has to drop them, or
  // "ok" would not turn up under target below.
  std::string dir = target + "   ";
  std::string archive = tmp.file("h.tar");
  // The entries go by position: target directory, archive, then the field for the error text.
  call.field(dir.data(), uint32_t(dir.size()));
  call.field(archive.data(), uint32_t(archive.size()));
  call.field(field, sizeof field);
  EXPECT_EQ(call.call(rtfile::RT_TAR_EXTRACT), 0);
  // Read as a C string, which relies on the zero bytes the routine puts after a text shorter than
  // the field.
  const std::string text(field);
  EXPECT_NE(text.find(std::string("\"") + GetParam().refused + "\""), std::string::npos) << text;
  EXPECT_EQ(read_file(target + "/ok"), "fine");
  EXPECT_EQ(tree_of(outside), outside_before);
  // This path lies outside the temporary directory, so a file of that name from elsewhere would
  // fail the test too.
  EXPECT_NE(access("/tmp/kivo_evil", F_OK), 0);
  // From target, both "../evil" and "a/../../evil" lead here, right beside the target directory.
  EXPECT_NE(access(tmp.file("evil").c_str(), F_OK), 0);
  // "/esc" is passed because the test planted that link itself; no other link may lead out.
  EXPECT_EQ(links_leaving(target, {"/esc"}), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Cases, TarHostile, ::testing::ValuesIn(hostile_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The target already holds "f" as a link to a file outside. Extracting a regular "f" succeeds by
// replacing the link with a file; opening the old name for writing would have changed the victim.
TEST(TarHostileLinks, FinalComponentIsNeverOpenedThroughALink) {
  TempDir tmp;
  const std::string target = tmp.file("target");
  mkdir(target.c_str(), 0755);
  write_file(tmp.file("victim"), "keep");
  symlink(tmp.file("victim").c_str(), (target + "/f").c_str());
  write_file(tmp.file("a.tar"), archive_of({{"f", '0', "new"}}));
  std::string err;
  EXPECT_EQ(rt_tar_extract(target, tmp.file("a.tar"), &err), 1) << err;
  EXPECT_EQ(read_file(tmp.file("victim")), "keep");
  EXPECT_EQ(tree_of(target), (Tree{{"/f", "f:new"}}));
}

// Links that stay inside are made, through links of the archive too; a
// second name of a link keeps its text where it still stays inside.
TEST(TarHostileLinks, LinksInsideTheTreeAreKept) {
  TempDir tmp;
  write_file(tmp.file("a.tar"), archive_of({{"d/f", '0', "x"}, {"d/l", '2', "../d/f"}, {"h", '1', "d/f"},
                                            {"up", '2', "d"}, {"e/via", '2', "../up/f"}, {"e/again", '1', "d/l"}}));
  std::string err;
  EXPECT_EQ(rt_tar_extract(tmp.file("t"), tmp.file("a.tar"), &err), 1) << err;
  // No member names the directories "d" and "e", so the extraction has to make them for their
  // files. "e/again" is a second name of the link d/l and keeps "../d/f", which from e also leads
  // to d/f.
  EXPECT_EQ(tree_of(tmp.file("t")), (Tree{{"/d", "d"}, {"/d/f", "f:x"}, {"/d/l", "l:../d/f"}, {"/e", "d"},
                                          {"/e/again", "l:../d/f"}, {"/e/via", "l:../up/f"}, {"/h", "f:x"},
                                          {"/up", "l:d"}}));
  // Goes through two links: e/via leads to up/f, and up leads to d, which ends at d/f.
  EXPECT_EQ(read_file(tmp.file("t/e/via")), "x");
}

// A member whose declared size runs past the archive's data leaves no file
// of its name (nor a piece under another name), and what stood at its
// place stays as it was.
TEST(TarHostileLinks, AMemberCutShortLeavesNoFile) {
  TempDir tmp;
  // 5000 bytes take ten blocks of 512. The contents are runs of one letter, so that the search
  // below can find where a member's data starts.
  const std::string whole = archive_of({{"ok", '0', "fine"}, {"new", '0', std::string(5000, 'n')},
                                        {"old", '0', std::string(5000, 'o')}});
  struct Case {
    char cut_in;  // the bytes of the member cut short
    Tree left;
  } cases[] = {{'n', {{"/ok", "f:fine"}, {"/old", "f:kept"}}},
               {'o', {{"/ok", "f:fine"}, {"/new", "f:" + std::string(5000, 'n')}, {"/old", "f:kept"}}}};
  // Cut in "new", the extraction ends before it reaches "old". Cut in "old", "new" is already
  // complete and stays, and the earlier "old" must survive the failed replacement.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cut_in);
    const std::string target = tmp.file(std::string("t_") + c.cut_in);
    mkdir(target.c_str(), 0755);
    write_file(target + "/old", "kept");
    // A run of 512 equal letters is longer than the names used here, so the match is the start of
    // the content and not a header.
    const size_t at = whole.find(std::string(512, c.cut_in));
    ASSERT_NE(at, std::string::npos);
    // Keeps two of the member's ten data blocks, so the failure comes after some data could be
    // read.
    write_file(tmp.file("cut.tar"), whole.substr(0, at + 1024));
    std::string err;
    EXPECT_EQ(rt_tar_extract(target, tmp.file("cut.tar"), &err), 0);
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(tree_of(target), c.left);
  }
}

// ---------------------------------------------------------------------------
// Arguments and the error text

TEST(TarArguments, PathOverItsLimitIsRefused) {
  TempDir tmp;
  std::string err;
  // The temporary path plus kTarCreatePathMax letters is longer than the limit, and the cut leaves
  // exactly one character too many.
  const std::string long_path = tmp.file(std::string(kTarCreatePathMax, 'p')).substr(0, kTarCreatePathMax + 1);
  EXPECT_EQ(rt_tar_create(long_path, tmp.path(), &err), 0);
  EXPECT_EQ(err, std::strerror(ENAMETOOLONG));
  // The extraction gets one character more than the creation did, kTarCreatePathMax + 2 in all.
  EXPECT_EQ(rt_tar_extract(long_path + "p", tmp.path(), &err), 0);
  EXPECT_EQ(err, std::strerror(ENAMETOOLONG));
  EXPECT_EQ(rt_tar_create(tmp.path(), long_path, &err), 0);
  EXPECT_EQ(err, std::strerror(ENAMETOOLONG));
}

// The sizes cover a text cut to 5 bytes, one that fills the field exactly and so has no zero byte
// at its end, and one in a 40-byte field whose rest is zeroed.
TEST(TarArguments, ErrorTextIsBoundedAndZeroFilled) {
  TempDir tmp;
  std::string dir = tmp.file("missing");
  std::string archive = tmp.file("a.tar");
  struct Case {
    uint32_t size;
    std::string expected;
  };
  const std::string text = std::strerror(ENOENT);
  for (const Case& c : {Case{5, text.substr(0, 5)}, Case{uint32_t(text.size()), text},
                        Case{40, text + std::string(40 - text.size(), '\0')}}) {
    // The '#' filling shows up any byte the routine leaves unwritten.
    std::string field(c.size, '#');
    PassCall call;
    call.field(archive.data(), uint32_t(archive.size()));
    call.field(dir.data(), uint32_t(dir.size()));
    call.field(field.data(), c.size);
    EXPECT_EQ(call.call(rtfile::RT_TAR_CREATE), 0);
    EXPECT_EQ(field, c.expected) << c.size;
  }
  // Without a third entry nothing is written, and without a second the
  // routine does nothing.
  PassCall call;
  call.field(archive.data(), uint32_t(archive.size()));
  call.field(dir.data(), uint32_t(dir.size()));
  EXPECT_EQ(call.call(rtfile::RT_TAR_CREATE), 0);
  PassCall one;
  one.field(archive.data(), uint32_t(archive.size()));
  EXPECT_EQ(one.call(rtfile::RT_TAR_CREATE), 0);
}

// ---------------------------------------------------------------------------
// Copy, move, delete, mkdir

// Runs fn in a child whose files may not grow past `limit` bytes: a write
// beyond fails as on a full disk. The child's exit code is fn's answer.
int with_file_limit(rlim_t limit, int (*fn)(const TempDir&), const TempDir& tmp) {
  // The limit can't be raised again without privilege once the hard value is lowered, so it is set
  // in a child and the test process keeps its own.
  const pid_t pid = fork();
  if (pid == 0) {
    // By default this signal would end the child. Ignored, it lets the write fail with EFBIG,
    // which the routine can report.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit rl{limit, limit};
    setrlimit(RLIMIT_FSIZE, &rl);
    // Leaves without the exit handlers and without flushing output buffers copied from the parent,
    // which would otherwise be written twice.
    _exit(fn(tmp));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // 99 stands for a child ended by a signal and can't be mistaken for the 0 or 1 that the
  // functions passed here return.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

TEST(FileCopy, CopiesContentAndPermissionsIntoNewDirectories) {
  TempDir tmp;
  write_file(tmp.file("src"), std::string(20000, 'c'));
  // Under the common umask 022 a new file would get 0644, so finding 0640 afterwards shows that
  // the mode was carried over.
  chmod(tmp.file("src").c_str(), 0640);
  std::string err;
  EXPECT_EQ(rt_file_copy(tmp.file("a/b/dst"), tmp.file("src"), &err), 1) << err;
  EXPECT_EQ(read_file(tmp.file("a/b/dst")), std::string(20000, 'c'));
  struct stat st {};
  stat(tmp.file("a/b/dst").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

struct CopyFailCase {
  const char* name;
  const char* dst;
  const char* src;
  int error;  // 0: the fixed directory text
};

class FileCopyFails : public ::testing::TestWithParam<CopyFailCase> {};

// The cases share one set of files, and neither the source nor an existing destination may change,
// whichever step fails.
TEST_P(FileCopyFails, GivesZeroAndLeavesTheDestination) {
  TempDir tmp;
  write_file(tmp.file("src"), "new");
  write_file(tmp.file("existing"), "old");
  write_file(tmp.file("plain"), "file");
  mkdir(tmp.file("dir").c_str(), 0755);
  std::string err;
  EXPECT_EQ(rt_file_copy(tmp.file(GetParam().dst), tmp.file(GetParam().src), &err), 0);
  EXPECT_EQ(err, GetParam().error != 0 ? std::strerror(GetParam().error) : "Can't create destination directory");
  EXPECT_EQ(read_file(tmp.file("existing")), "old");
  EXPECT_EQ(read_file(tmp.file("src")), "new");
}

// "ReadFails" copies from a directory, which can be opened for reading but gives EISDIR on the
// first read. In the last case "plain" is a file, so the directory plain/x can't be made below it.
INSTANTIATE_TEST_SUITE_P(Cases, FileCopyFails,
                         ::testing::Values(CopyFailCase{"OntoExisting", "existing", "src", EEXIST},
                                           CopyFailCase{"MissingSource", "new", "nothing", ENOENT},
                                           CopyFailCase{"ReadFails", "new", "dir", EISDIR},
                                           CopyFailCase{"DirectoryUnderAFile", "plain/x/y", "src", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs in the limited child, where a failed EXPECT would not reach the parent. The verdict is
// therefore the return value, 0 when the copy failed with the text of EFBIG.
int copy_past_limit(const TempDir& tmp) {
  std::string err;
  const int r = rt_file_copy(tmp.file("dst"), tmp.file("big"), &err);
  return r == 0 && err == std::strerror(EFBIG) ? 0 : 1;
}

TEST(FileCopy, WriteFailurePartWayGivesZero) {
  TempDir tmp;
  // Written by the parent before the fork, so the limit doesn't touch it. The copy can place 20000
  // of the 100000 bytes before a write fails.
  write_file(tmp.file("big"), std::string(100000, 'x'));
  EXPECT_EQ(with_file_limit(20000, copy_past_limit, tmp), 0);
}

// Takes the place of rename and fails as it does between two file systems, which sends
// rt_file_move to its copy and delete on a machine with just one.
int exdev_rename(const char*, const char*) {
  errno = EXDEV;
  return -1;
}

int move_past_limit(const TempDir& tmp) {
  std::string err;
  const int r = rt_file_move(tmp.file("dst"), tmp.file("big"), &err, exdev_rename);
  return r == 0 && err == std::strerror(EFBIG) ? 0 : 1;
}

TEST(FileMove, RenamesAndLeavesSamePathAlone) {
  TempDir tmp;
  write_file(tmp.file("src"), "data");
  std::string err;
  // Source and destination are the same file: the answer is success and the data must still be
  // there.
  EXPECT_EQ(rt_file_move(tmp.file("src"), tmp.file("src"), &err), 1);
  EXPECT_EQ(read_file(tmp.file("src")), "data");
  EXPECT_EQ(rt_file_move(tmp.file("d/e/dst"), tmp.file("src"), &err), 1) << err;
  EXPECT_EQ(read_file(tmp.file("d/e/dst")), "data");
  EXPECT_NE(access(tmp.file("src").c_str(), F_OK), 0);
  // The move before this one took "src" away, so now the source is missing.
  EXPECT_EQ(rt_file_move(tmp.file("x"), tmp.file("src"), &err), 0);
  EXPECT_EQ(err, std::strerror(ENOENT));
}

TEST(FileMove, AcrossFileSystemsCopiesThenDeletes) {
  TempDir tmp;
  write_file(tmp.file("src"), "across");
  std::string err;
  struct stat a {}, b {};
  // The process number keeps test runs at the same time from using the same file.
  const std::string other = "/dev/shm/kivo_move_" + std::to_string(getpid());
  if (stat("/dev/shm", &b) == 0 && stat(tmp.path().c_str(), &a) == 0 && a.st_dev != b.st_dev) {
    EXPECT_EQ(rt_file_move(other, tmp.file("src"), &err), 1) << err;
    EXPECT_EQ(read_file(other), "across");
    // This file is outside the temporary directory and has to be removed by hand.
    unlink(other.c_str());
  } else {
    EXPECT_EQ(rt_file_move(tmp.file("dst"), tmp.file("src"), &err, exdev_rename), 1) << err;
    EXPECT_EQ(read_file(tmp.file("dst")), "across");
  }
  EXPECT_NE(access(tmp.file("src").c_str(), F_OK), 0);
}

TEST(FileMove, FailedCopyAcrossFileSystemsKeepsTheSource) {
  TempDir tmp;
  write_file(tmp.file("big"), std::string(100000, 'x'));
  EXPECT_EQ(with_file_limit(20000, move_past_limit, tmp), 0);
  EXPECT_EQ(read_file(tmp.file("big")), std::string(100000, 'x'));
  // The part of the copy already written must be gone as well, so that a failed move leaves the
  // source alone.
  EXPECT_NE(access(tmp.file("dst").c_str(), F_OK), 0);
}

TEST(FileDelAndMkdir, Cases) {
  TempDir tmp;
  write_file(tmp.file("f"), "x");
  std::string err;
  EXPECT_EQ(rt_file_del(tmp.file("f"), &err), 1);
  EXPECT_EQ(rt_file_del(tmp.file("f"), &err), 0);
  EXPECT_EQ(err, std::strerror(ENOENT));
  // The last component counts as a file name unless a slash follows it: "a/b/c" makes a and a/b
  // but not c, while "p/q/" makes q too.
  EXPECT_EQ(rt_mkdir(tmp.file("a/b/c"), &err), 1);
  EXPECT_EQ(access(tmp.file("a/b").c_str(), F_OK), 0);
  EXPECT_NE(access(tmp.file("a/b/c").c_str(), F_OK), 0);
  EXPECT_EQ(rt_mkdir(tmp.file("p/q/"), &err), 1);
  EXPECT_EQ(access(tmp.file("p/q").c_str(), F_OK), 0);
  write_file(tmp.file("plain"), "x");
  EXPECT_EQ(rt_mkdir(tmp.file("plain/x/y"), &err), 0);
  // Where rt_file_copy gives its fixed directory text for this same path, rt_mkdir gives the
  // system's.
  EXPECT_EQ(err, std::strerror(ENOTDIR));
}

TEST(FileRoutines, ReadPathsFromPassEntriesWithoutTrailingBlanks) {
  TempDir tmp;
  write_file(tmp.file("src"), "data");
  std::string dst = tmp.file("dst") + "    ";
  std::string src = tmp.file("src") + "  ";
  char field[30];
  {
    PassCall call;
    call.field(dst.data(), uint32_t(dst.size()));
    call.field(src.data(), uint32_t(src.size()));
    call.field(field, sizeof field);
    EXPECT_EQ(call.call(rtfile::RT_FILE_COPY), 1);
  }
  EXPECT_EQ(read_file(tmp.file("dst")), "data");
  {
    PassCall call;
    call.field(dst.data(), uint32_t(dst.size()));
    call.field(src.data(), uint32_t(src.size()));
    call.field(field, sizeof field);
    // The same entries as before, but the first call has created the destination, so the copy is
    // now refused.
    EXPECT_EQ(call.call(rtfile::RT_FILE_COPY), 0);
  }
  EXPECT_EQ(std::string(field), std::strerror(EEXIST));
  // "File exists" is much shorter than the 30 bytes, so a zero in the last one shows that the
  // filling runs to the end of the field.
  EXPECT_EQ(field[sizeof field - 1], '\0');
  {
    PassCall call;
    // Deleting takes a single path, which moves the error text up to the second entry.
    call.field(src.data(), uint32_t(src.size()));
    call.field(field, sizeof field);
    EXPECT_EQ(call.call(rtfile::RT_FILE_DEL), 1);
  }
  EXPECT_NE(access(tmp.file("src").c_str(), F_OK), 0);
}

}  // namespace
