// A whole session compiles frames, images and items: kivo starts FRAMES
// (tests/data/frames-run.txt), an INPUT process with two frames, an
// image with row text and two items. The first start compiles it (the
// build log says so) and saves its EM file; the second loads that file
// without compiling: no build log, the file as it was. The saved frame,
// image and item records are compared with tests/data/frames-em.txt.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/emfmt.h"
#include "filemgr/fmfi.h"
#include "filemgr/fms.h"
#include "foundation/coding.h"
#include "procrt/plem.h"
#include "session_fixture.h"
#include "support/fmdata.h"

namespace {
namespace fs = std::filesystem;

class FramesSession : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* f : {"orders-app.txt", "orders-run.txt", "frames-run.txt"})
      ASSERT_EQ(load_data_dir(s.dir.path(), std::string(KIVO_SOURCE_DIR "/tests/data/") + f), "") << f;
  }
  // One start of FRAMES; the build log's text ("(none)" when no compile
  // wrote one).
  std::string start(ChildResult* r) {
    const std::string log = s.dir.file("build.log");
    fs::remove(log);
    *r = s.run({"-a=0XY", "-t=input", "-p=frames", "-d=XDB"}, "KIVO_MENU=2", {{"KIVO_EM_BLD_LOG", log}});
    return fs::exists(log) ? read_file(log) : std::string("(none)");
  }
  // The EM files of "0XY" 01.
  std::vector<fs::path> em_files() const {
    std::vector<fs::path> out;
    const fs::path dir = fs::path(s.dir.path()) / "01" / "0XY" / "Em";
    if (fs::is_directory(dir))
      for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path());
    return out;
  }
  Session s;
};

std::string hex(const uint8_t* p, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += kDigits[p[i] >> 4];
    out += kDigits[p[i] & 15];
  }
  return out;
}

// The records of the saved EM file of FRAMES, each at its own length,
// read through the file manager over the session's data directory.
std::vector<std::string> em_records(const std::string& session_dir) {
  FmDataDir data(session_dir);
  if (!data.ok()) return {};
  uint8_t em[kEmBlkSize] = {};
  std::memcpy(em + EM_AP, "0XY", 3);
  std::memcpy(em + EM_VER, "01", 2);
  std::memset(em + EM_LANG, ' ', 3);
  put_le32(em + EM_NAME_STAMP, 9000);  // the process's naming stamp
  put_le32(em + EM_NAME_STAMP + 4, 700);
  FDB f;
  pl_em_fdb(&f, em, false);
  if (!fm_open(&f, 0)) return {};
  std::vector<std::string> out;
  ARB* a = f.fdb_arb;
  std::vector<uint8_t> buf(32767);
  a->arb_mod = ARB_FIRST;
  if (fm_start(a))
    for (;;) {
      a->arb_rec = buf.data();
      a->arb_rlen = uint16_t(buf.size());
      a->arb_mod = 0;
      if (!fm_rdnxt(a)) break;
      out.emplace_back(reinterpret_cast<const char*>(buf.data()), a->arb_cur_len);
    }
  a->arb_mod = 0;
  fm_close(a);
  return out;
}

// The groups of sub-file records after the header, as "NAME hex" lines of
// the sub-files named (group numbers in the file's order).
std::string em_groups(const std::vector<std::string>& recs) {
  static const char* const kNames[] = {"CAP", "CFI", "CFLD", "CLIB", "RES", "CELEM", "INST", "CFRM",
                                       "CIMG", "CCHR", "CCHLD", "CITM"};
  std::string out;
  size_t i = 1;
  for (const char* name : kNames) {
    if (i >= recs.size() || recs[i].size() != 4) return out + "(bad group " + name + ")\n";
    uint32_t n = get_le32(reinterpret_cast<const uint8_t*>(recs[i].data()));
    ++i;
    for (uint32_t k = 0; k < n && i < recs.size(); ++k, ++i) {
      const std::string w = name;
      if (w != "CFRM" && w != "CIMG" && w != "CCHLD" && w != "CITM") continue;
      out += w + " " + hex(reinterpret_cast<const uint8_t*>(recs[i].data()), recs[i].size()) + "\n";
    }
  }
  return out;
}

std::string padded(const std::string& text, size_t n) { return text + std::string(n - text.size(), ' '); }

TEST_F(FramesSession, FirstStartCompilesAndSavesTheNextLoads) {
  ChildResult r;
  const std::string built = start(&r);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(built.find("EM Build Log for 0XY, 01, INPUT, FRAMES"), std::string::npos) << built;
  EXPECT_EQ(s.log(), "0XY/01/XDB INPUT FRAMES\n");
  std::vector<fs::path> em = em_files();
  ASSERT_EQ(em.size(), 1u);
  const std::string saved = read_file(em[0].string());
  const auto stamp = fs::last_write_time(em[0]);
  // The golden records, its comment lines apart.
  std::string golden;
  {
    std::istringstream in(read_file(KIVO_SOURCE_DIR "/tests/data/frames-em.txt"));
    for (std::string line; std::getline(in, line);)
      if (line.rfind('#', 0) != 0) golden += line + "\n";
  }
  EXPECT_EQ(em_groups(em_records(s.dir.path())), golden);
  // The image's text rows (30 columns) are stored with the module.
  for (const char* row : {"   1) ADD", "   2) CHANGE", "  ENTER"})
    EXPECT_NE(saved.find(padded(row, 30)), std::string::npos) << row;

  const std::string again = start(&r);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(again, "(none)");
  EXPECT_EQ(s.log(), "0XY/01/XDB INPUT FRAMES\n");  // each session starts its usage log anew
  ASSERT_EQ(em_files(), em);
  EXPECT_EQ(fs::last_write_time(em[0]), stamp);
  EXPECT_EQ(read_file(em[0].string()), saved);
}

}  // namespace
