// A process of an application that kivo-mkdata wrote into a data directory,
// run by a whole kivo session from the command line: the first start
// compiles it and saves its EM and debug files, the next one loads them;
// a process that does not compile is cancelled after its errors were
// listed, and nothing of it is saved.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/session.h"

namespace {
namespace fs = std::filesystem;

// The sample application "0XY" 01 and its database XDB.
class StartProc : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt"}), "");
  }
  // One start of the SUBR `proc` of 0XY in database XDB; the activity
  // log's BEGIN and END lines of this run are in `lines`.
  ChildResult start(const std::string& proc) {
    fs::remove(s.dir.file("usage.log"));
    ChildResult r = s.start("subr", proc, s.build_log());
    std::istringstream in(read_file(s.dir.file("usage.log")));
    lines.clear();
    for (std::string line; std::getline(in, line);)
      if (line.rfind("BEGIN", 0) == 0 || line.rfind("END", 0) == 0) lines += line + "\n";
    return r;
  }
  // Compiles so far: the build log's entries.
  int compiles() const {
    std::string text = fs::exists(s.dir.file("build.log")) ? read_file(s.dir.file("build.log")) : "";
    int n = 0;
    for (size_t at = text.find("EM Build Log for"); at != std::string::npos; at = text.find("EM Build Log for", at + 1))
      ++n;
    return n;
  }
  // The application's saved modules and debug files: path, then bytes and
  // modification time.
  std::map<std::string, std::string> saved() const {
    std::map<std::string, std::string> out;
    for (const char* sub : {"/01/0XY/Em", "/01/0XY/Dbg"}) {
      std::string d = s.dir.path() + sub;
      if (!fs::exists(d)) continue;
      for (const auto& e : fs::directory_iterator(d)) {
        struct stat st {};
        EXPECT_EQ(::stat(e.path().c_str(), &st), 0);
        out[e.path().string()] = read_file(e.path().string()) + "@" + std::to_string(st.st_mtim.tv_sec) + "." +
                                 std::to_string(st.st_mtim.tv_nsec);
      }
    }
    return out;
  }
  int count(const std::map<std::string, std::string>& files, const char* sub) const {
    int n = 0;
    for (const auto& [path, _] : files) n += path.find(sub) != std::string::npos;
    return n;
  }

  Session s;
  std::string lines;
};

TEST_F(StartProc, FirstStartCompilesAndSavesTheNextLoads) {
  ChildResult r = start("count_orders");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(compiles(), 1);
  std::map<std::string, std::string> first = saved();
  EXPECT_EQ(count(first, "/Em/"), 1);
  EXPECT_EQ(count(first, "/Dbg/"), 1);
  const std::string first_lines = lines;
  EXPECT_NE(first_lines.find("BEGIN: 0XY/01/XDB SUBROUTINE"), std::string::npos) << first_lines;
  EXPECT_NE(first_lines.find("COUNT ORDERS"), std::string::npos) << first_lines;
  EXPECT_NE(first_lines.find("END  : 0XY/01/XDB SUBROUTINE"), std::string::npos) << first_lines;

  r = start("count_orders");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(compiles(), 1);  // loaded from its file, not compiled again
  EXPECT_EQ(saved(), first);  // the same bytes, not written again
  EXPECT_EQ(lines, first_lines);
}

// The records of a native variable-length file: where each one's data
// starts and its length (the record header is 12 bytes in the 32-bit
// build, 16 in the 64-bit one; a 4-byte trailer repeats the length).
std::vector<std::pair<size_t, size_t>> native_records(const std::string& file) {
  auto u16 = [&](size_t at) { return size_t(uint8_t(file[at])) | size_t(uint8_t(file[at + 1])) << 8; };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  for (size_t head : {size_t(12), size_t(16)}) {
    std::vector<std::pair<size_t, size_t>> out;
    size_t at = 512;
    while (at + head <= file.size()) {
      size_t len = u16(at + 2);
      if (len == 0 || at + head + len + 4 > file.size() || u32(at + head + len) != len) break;
      out.push_back({at + head, len});
      at += head + len + 4;
    }
    if (at == file.size() && !out.empty()) return out;
  }
  return {};
}

// A damaged EM file under the data directory is rebuilt at the next start
// and the process runs as before; the rebuilt file is loaded at the start
// after. Each damage is one field: the data-layout count, the CAP group's
// count, the first instruction's opcode.
TEST_F(StartProc, DamagedModuleIsRebuiltAtTheNextStart) {
  ChildResult r = start("count_orders");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string first_lines = lines;
  struct Damage {
    const char* what;
    int record;  // -1: the first instruction block
    size_t off;
    std::string bytes;
  } damages[] = {
      {"data-layout count of 2^31 - 1", 0, 1556, std::string("\xff\xff\xff\x7f", 4)},
      {"CAP count past the file", 1, 0, std::string("\xff\xff\xff\xff", 4)},
      {"opcode 65535", -1, 0, std::string("\xff\xff", 2)},
  };
  int builds = compiles();
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    std::map<std::string, std::string> files = saved();
    std::string em;
    for (const auto& [path, _] : files)
      if (path.find("/Em/") != std::string::npos && path.size() > 4 && path.substr(path.size() - 4) == ".dat") em = path;
    ASSERT_NE(em, "");
    std::string file = read_file(em);
    auto recs = native_records(file);
    ASSERT_GT(recs.size(), 26u);
    size_t rec = size_t(d.record);
    if (d.record < 0) {  // past the groups before INST: CAP, CFI, CFLD, CLIB, RES, CELEM
      rec = 1;
      for (int g = 0; g < 6; ++g) {
        const auto* count = reinterpret_cast<const uint8_t*>(file.data() + recs[rec].first);
        rec += 1 + (size_t(count[0]) | size_t(count[1]) << 8 | size_t(count[2]) << 16 | size_t(count[3]) << 24);
      }
      rec += 1;
    }
    ASSERT_LT(rec, recs.size());
    file.replace(recs[rec].first + d.off, d.bytes.size(), d.bytes);
    write_file(em, file);

    r = start("count_orders");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(compiles(), ++builds);  // compiled anew
    EXPECT_EQ(lines, first_lines);
    std::string log = read_file(s.dir.file("usage.log"));
    EXPECT_EQ(log.find("System Error"), std::string::npos) << log;
    EXPECT_EQ(count(saved(), "/Em/"), 1);
  }
  r = start("count_orders");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(compiles(), builds);  // the rebuilt file loads
  EXPECT_EQ(lines, first_lines);
}

// The cancel (4) of a start process sends an administrator to the main
// menu; a process that was missing would end the session with 20. A start
// process that does not compile fails the session with its cancel, even
// after the menu ended normally.
TEST_F(StartProc, ProcessThatDoesNotCompileIsCancelledAfterItsErrorsWereListed) {
  ChildResult r = start("bad_orders");
  EXPECT_EQ(r.status, 4) << r.out << r.err;  // its cancel
  EXPECT_NE(r.err.find("EM BUILD ERRORS: 0XY/01 BAD ORDERS #1: message "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("REFRESH"), std::string::npos) << r.err;
  EXPECT_EQ(s.log(), "0LA/00/XDB INPUT EM BUILD ERRORS\n0LA/00/XDB MENU KIVO MENU\n") << lines;
  EXPECT_EQ(count(saved(), "/Em/"), 0);
}

// A cancelled "SESSION (BEGIN)" hook skips the start process: the
// administrator gets the main menu, and the session still ends through its
// end hook. The hook did not compile, so the session's status says the
// work failed (its cancel), with the process named.
TEST_F(StartProc, CancelledBeginHookSkipsTheStartProcess) {
  ASSERT_EQ(s.load({"session-hooks.txt"}), "");
  ChildResult r = start("count_orders");
  EXPECT_EQ(r.status, 4) << r.out << r.err;
  EXPECT_NE(r.err.find("the process 0LA SUBROUTINE \"SESSION (BEGIN)\" was cancelled: it does not compile"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("EM BUILD ERRORS: 0LA/00 SESSION (BEGIN) #1: message "), std::string::npos) << r.err;
  EXPECT_EQ(s.log(),
            "0LA/00/XDB INPUT EM BUILD ERRORS\n0LA/00/XDB MENU KIVO MENU\n0LA/00/XDB SUBROUTINE SESSION (END)\n")
      << lines;
}

}  // namespace
