// Resource resolution: inline data, files of the resource directory (a
// system application's under version "00"), the names refused there,
// stated lengths beyond their record, and references of each type.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "procrt/internal/pires.h"
#include "support/fmdata.h"

namespace {

// A RES record of a kind with its data (stated length = data length).
std::vector<uint8_t> res_rec(uint8_t kind, const std::string& ap, const std::string& ver, const std::string& data) {
  std::vector<uint8_t> r(size_t(kResHdrSize) + data.size(), 0);
  std::memset(r.data() + RES_NAME, ' ', 30);
  r[RES_TYPE] = kind;
  put_le32(r.data() + RES_DLEN, uint32_t(data.size()));
  std::memcpy(r.data() + RES_AP, ap.data(), 3);
  std::memcpy(r.data() + RES_VER, ver.data(), 2);
  std::memcpy(r.data() + RES_DATA, data.data(), data.size());
  return r;
}

void make_dirs(const std::string& dir) {
  for (size_t at = 1; at <= dir.size(); ++at)
    if (at == dir.size() || dir[at] == '/') mkdir(dir.substr(0, at).c_str(), 0755);
}

void pires_write_file(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr) << path;
  std::fputs(text.c_str(), f);
  std::fclose(f);
}

TEST(PiRes, InlineDataIsCopiedWithItsLength) {
  for (uint8_t kind : {1, 2, 3}) {
    std::vector<uint8_t> r = res_rec(kind, "TST", "01", "PICTURE");
    std::vector<uint8_t> buf(7, 0);
    ASSERT_EQ(pi_resolve_res(r.data(), uint32_t(r.size()), buf.data(), 7), 1) << int(kind);
    EXPECT_EQ(get_le32(r.data() + kResResolvedLen), 7u);
    EXPECT_EQ(std::string(buf.begin(), buf.end()), "PICTURE");
  }
  std::vector<uint8_t> r = res_rec(9, "TST", "01", "X");
  EXPECT_EQ(pi_resolve_res(r.data(), uint32_t(r.size()), nullptr, 0), 0);  // no such kind
}

// A stated length beyond the record reads nothing.
TEST(PiRes, StatedLengthBeyondTheRecordResolvesToNothing) {
  std::vector<uint8_t> r = res_rec(1, "TST", "01", "ABCD");
  put_le32(r.data() + RES_DLEN, 5000);
  std::vector<uint8_t> buf(5000, 0);
  EXPECT_EQ(pi_resolve_res(r.data(), uint32_t(r.size()), buf.data(), 5000), 0);
  EXPECT_EQ(buf[0], 0);
  // By itself (a direct reference) the record may not state more than the
  // largest RES record either.
  PiResRef ref{r.data(), 0, kResRefRecord};
  EXPECT_EQ(pi_get_res(&ref, buf.data(), 5000), 0);
}

class PiResDir : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fm.ok());
    ut_dbg[0] = '\0';
  }
  // The resource directory of an application and version, made.
  std::string dir(const char* ap, const char* ver) {
    std::string d = fm_src_path(ap, ver, PATH_TYPE_RESOURCE);
    EXPECT_FALSE(d.empty());
    make_dirs(d);
    return d;
  }
  FmDataDir fm;
};

TEST_F(PiResDir, SystemApplicationReadsUnderVersion00) {
  pires_write_file(dir("0LA", "00") + "/logo.gif", "GIF89a-12");
  std::vector<uint8_t> r = res_rec(kResDirFile, "0LA", "07", "logo.gif   ");
  PiResRef ref{r.data(), 0, kResRefRecord};
  uint8_t info[kResInfoSize];
  ASSERT_EQ(pi_get_res_info(&ref, info), 1) << ut_dbg;
  EXPECT_EQ(get_le32(info + kResResolvedLen), 9u);
  std::vector<uint8_t> buf(9, 0);
  ASSERT_EQ(pi_get_res(&ref, buf.data(), 9), 1);
  EXPECT_EQ(std::string(buf.begin(), buf.end()), "GIF89a-12");
}

// A file that grows or shrinks between its info and its data reads
// nothing into the buffer sized from the info; the record then holds the
// new length, and a buffer of that size gets the new data.
TEST_F(PiResDir, AFileChangedAfterItsInfoIsNotRead) {
  const std::string d = dir("TST", "01");
  for (const std::string now : {"ABCDEFGHIJKLMNOP", "ABC"}) {
    SCOPED_TRACE(now);
    pires_write_file(d + "/pic.gif", "ABCDEF");
    std::vector<uint8_t> r = res_rec(kResDirFile, "TST", "01", "pic.gif");
    PiResRef ref{r.data(), 0, kResRefRecord};
    uint8_t info[kResInfoSize];
    ASSERT_EQ(pi_get_res_info(&ref, info), 1) << ut_dbg;
    const uint32_t told = get_le32(info + kResResolvedLen);
    ASSERT_EQ(told, 6u);
    pires_write_file(d + "/pic.gif", now);
    std::vector<uint8_t> buf(told, 0xEE);
    EXPECT_EQ(pi_get_res(&ref, buf.data(), told), 0);
    EXPECT_EQ(buf, std::vector<uint8_t>(told, 0xEE));
    EXPECT_EQ(get_le32(r.data() + kResResolvedLen), now.size());
    ASSERT_EQ(pi_get_res_info(&ref, info), 1);
    buf.assign(get_le32(info + kResResolvedLen), 0);
    ASSERT_EQ(pi_get_res(&ref, buf.data(), uint32_t(buf.size())), 1);
    EXPECT_EQ(std::string(buf.begin(), buf.end()), now);
  }
}

// Data longer than the buffer's capacity read nothing: a file not yet
// measured and inline data alike; exactly the capacity is read.
TEST_F(PiResDir, DataLongerThanTheCapacityAreNotRead) {
  pires_write_file(dir("TST", "01") + "/big.txt", "0123456789");
  struct Case {
    uint8_t kind;
    const char* data;
    uint32_t capacity;
    int result;
  } const cases[] = {
      {kResDirFile, "big.txt", 4, 0}, {kResDirFile, "big.txt", 9, 0}, {kResDirFile, "big.txt", 10, 1},
      {kResInline1, "0123456789", 9, 0}, {kResInline3, "0123456789", 1, 0}, {kResInline1, "0123456789", 10, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.data) + " in " + std::to_string(c.capacity));
    std::vector<uint8_t> r = res_rec(c.kind, "TST", "01", c.data);
    std::vector<uint8_t> buf(c.capacity, 0xEE);
    EXPECT_EQ(pi_resolve_res(r.data(), uint32_t(r.size()), buf.data(), c.capacity), c.result);
    if (c.result == 1)
      EXPECT_EQ(std::string(buf.begin(), buf.end()), "0123456789");
    else
      EXPECT_EQ(buf, std::vector<uint8_t>(c.capacity, 0xEE));
  }
}

TEST_F(PiResDir, OtherApplicationsReadUnderTheirVersion) {
  std::string d = dir("TST", "01");
  pires_write_file(d + "/a.txt", "abc");
  std::vector<uint8_t> ok = res_rec(kResDirFile, "TST", "01", "a.txt");
  EXPECT_EQ(pi_resolve_res(ok.data(), uint32_t(ok.size()), nullptr, 0), 1);
  EXPECT_EQ(get_le32(ok.data() + kResResolvedLen), 3u);
  std::vector<uint8_t> missing = res_rec(kResDirFile, "TST", "01", "none.txt");
  EXPECT_EQ(pi_resolve_res(missing.data(), uint32_t(missing.size()), nullptr, 0), 0);
}

// A name may not leave the resource directory: one that starts with "/"
// or holds ".." resolves to nothing even where the file exists.
TEST_F(PiResDir, NamesLeavingTheDirectoryAreRefused) {
  std::string d = dir("TST", "01");
  pires_write_file(d + "/../outside.txt", "secret");
  pires_write_file(fm.dir.file("abs.txt"), "secret");
  const std::string names[] = {"../outside.txt", "sub/../../outside.txt", fm.dir.file("abs.txt"), "..", "/"};
  for (const std::string& name : names) {
    std::vector<uint8_t> r = res_rec(kResDirFile, "TST", "01", name);
    uint8_t info[kResInfoSize];
    PiResRef ref{r.data(), 0, kResRefRecord};
    EXPECT_EQ(pi_get_res_info(&ref, info), 0) << name;
    EXPECT_EQ(get_le32(r.data() + kResResolvedLen), 0u) << name;
  }
  // The same file named from inside is found.
  pires_write_file(d + "/inside.txt", "fine");
  std::vector<uint8_t> r = res_rec(kResDirFile, "TST", "01", "inside.txt");
  EXPECT_EQ(pi_resolve_res(r.data(), uint32_t(r.size()), nullptr, 0), 1);
}

TEST(PiResRef, ModuleWithoutResourcesGivesNothing) {
  std::vector<uint8_t> em(kEmBlkSize, 0);  // no sub-file handles
  PiResRef ref{em.data(), 1, kResRefModule};
  uint8_t info[kResInfoSize];
  EXPECT_EQ(pi_get_res_info(&ref, info), 0);
  EXPECT_EQ(pi_get_cres_info(&ref), nullptr);
  EXPECT_EQ(pi_get_res(&ref, info, sizeof info), 0);
}

TEST(PiResRef, BadTypeIsASystemError) {
  struct Case {
    int (*call)(const PiResRef*, uint8_t*);
    const char* text;
  };
  const Case cases[] = {
      {pi_get_res_info, "pi_get_res_info(2) got bad type"},
      {[](const PiResRef* ref, uint8_t* out) { return pi_get_res(ref, out, kResInfoSize); },
       "pi_get_res(2) got bad type"}};
  std::vector<uint8_t> r = res_rec(1, "TST", "01", "X");
  const uint8_t ready = os_ready;
  os_ready = 0;  // the fault is only logged: no process shows it
  // A session with a client connection does not ask at the console, whose
  // answer would otherwise replace the text read back below.
  const uint32_t conn = com->com_conn;
  com->com_conn = 1;
  for (const Case& c : cases) {
    ut_dbg[0] = '\0';
    PiResRef ref{r.data(), 0, 2};
    uint8_t out[kResInfoSize];
    EXPECT_EQ(c.call(&ref, out), 0);
    EXPECT_NE(std::string(ut_dbg).find(c.text), std::string::npos) << ut_dbg;
  }
  com->com_conn = conn;
  os_ready = ready;
}

}  // namespace
