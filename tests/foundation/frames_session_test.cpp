// A whole session compiles frames, images and items: kivo starts FRAMES
// (tests/data/frames-run.txt), an INPUT process with two frames, an
// image with row text and two items. The first start compiles it (the
// build log says so) and saves its EM file; the second loads that file
// without compiling: no build log, the file as it was. The saved frame,
// image and item records are compared with tests/data/frames-em.txt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "procrt/procrt.h"
#include "support/session.h"
#include "support/fmdata.h"

namespace {
namespace fs = std::filesystem;

class FramesSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt", "frames-run.txt"}), "");
  }
  // One start of FRAMES; the build log's text ("(none)" when no compile
  // wrote one).
  std::string start(ChildResult* r) {
    const std::string log = s.dir.file("build.log");
    fs::remove(log);
    *r = s.start("input", "frames", {{"KIVO_EM_BLD_LOG", log}});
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

std::string frames_hex(const uint8_t* p, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += kDigits[p[i] >> 4];
    out += kDigits[p[i] & 15];
  }
  return out;
}

// The records of the saved EM file of FRAMES (of another process of 0XY
// by its naming stamp's hundredths), each at its own length, read through
// the file manager over the session's data directory.
std::vector<std::string> em_records(const std::string& session_dir, uint32_t stamp = 700) {
  FmDataDir data(session_dir);
  if (!data.ok()) return {};
  uint8_t em[kEmBlkSize] = {};
  std::memcpy(em + EM_AP, "0XY", 3);
  std::memcpy(em + EM_VER, "01", 2);
  std::memset(em + EM_LANG, ' ', 3);
  put_le32(em + EM_NAME_STAMP, 9000);  // the process's naming stamp
  put_le32(em + EM_NAME_STAMP + 4, stamp);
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
// the sub-files wanted (group numbers in the file's order).
std::string em_groups(const std::vector<std::string>& recs,
                      const std::vector<std::string>& wanted = {"CFRM", "CIMG", "CCHLD", "CITM"}) {
  static const char* const kNames[] = {"CAP", "CFI", "CFLD", "CLIB", "RES", "CELEM", "INST", "CFRM",
                                       "CIMG", "CCHR", "CCHLD", "CITM", "WDGT"};
  std::string out;
  size_t i = 1;
  for (const char* name : kNames) {
    if (i >= recs.size() || recs[i].size() != 4) return out + "(bad group " + name + ")\n";
    uint32_t n = get_le32(reinterpret_cast<const uint8_t*>(recs[i].data()));
    ++i;
    for (uint32_t k = 0; k < n && i < recs.size(); ++k, ++i) {
      const std::string w = name;
      if (std::find(wanted.begin(), wanted.end(), w) == wanted.end()) continue;
      out += w + " " + frames_hex(reinterpret_cast<const uint8_t*>(recs[i].data()), recs[i].size()) + "\n";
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
  const std::string got = em_groups(em_records(s.dir.path()));
  // KIVO_GOLDEN_OUT=FILE writes the records found, the golden's new text.
  if (const char* out = std::getenv("KIVO_GOLDEN_OUT"); out != nullptr) {
    std::ofstream f(out);
    f << got;
  }
  EXPECT_EQ(got, golden);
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

// A process whose only frame is refused: the compile fails, its error
// records go to "EM BUILD ERRORS" (the registry's stand-in lists them on
// standard error), and no EM file is saved.
TEST_F(FramesSession, RefusedFrameListsItsBuildErrors) {
  ASSERT_EQ(s.load({"frames-refused.txt"}), "");
  ChildResult r = s.start("input", "refused");
  EXPECT_NE(r.err.find("EM BUILD ERRORS: 0XY/01 REFUSED #1: message 101920"), std::string::npos) << r.err;
  for (const fs::path& p : em_files()) EXPECT_EQ(read_file(p.string()).find("REFUSED"), std::string::npos) << p;
}

// WIDGETS (tests/data/widgets-run.txt) compiles its widgets, their
// resources and its characteristics into the saved module: the button and
// the item widget of the image with their places, the resource LOGO in
// the item widget's slots 0 and 3 (RES records 1 and 2 with their data),
// the underline as a CCHR record and the boxed characteristic as a widget
// of type 10.
TEST_F(FramesSession, WidgetsResourcesAndCharacteristicsAreSaved) {
  ASSERT_EQ(s.load({"widgets-run.txt"}), "");
  ChildResult r = s.start("input", "widgets");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::vector<std::string> recs = em_records(s.dir.path(), 800);
  ASSERT_FALSE(recs.empty());
  auto group = [&](const char* name) {
    std::vector<std::string> out;
    std::istringstream in(em_groups(recs, {name}));
    for (std::string line; std::getline(in, line);) {
      std::string bytes;
      for (size_t i = line.find(' ') + 1; i + 1 < line.size(); i += 2)
        bytes += char(std::stoi(line.substr(i, 2), nullptr, 16));
      out.push_back(bytes);
    }
    return out;
  };
  auto u8p = [](const std::string& b) { return reinterpret_cast<const uint8_t*>(b.data()); };
  std::vector<std::string> w = group("WDGT");
  const std::string* button = nullptr;
  const std::string* item = nullptr;
  const std::string* box = nullptr;
  for (const std::string& x : w) {
    std::string name = x.substr(WDGT_NAME, 5);
    if (name == "PRINT") button = &x;
    if (name == "CODEW") item = &x;
    if (u8p(x)[WDGT_ATTR] == 10) box = &x;
  }
  ASSERT_NE(button, nullptr);
  ASSERT_NE(item, nullptr);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(get_le32(u8p(*button) + WDGT_KIND), 6u);
  EXPECT_EQ(get_le16(u8p(*button) + WDGT_IMG_SEQ), 1);
  EXPECT_EQ(get_le32(u8p(*button) + WDGT_POS), 6u);
  EXPECT_EQ(get_le32(u8p(*button) + WDGT_POS + 12), 8u);
  EXPECT_EQ(button->substr(WDGT_ATTR + 1, 5), "Print");
  EXPECT_EQ(get_le32(u8p(*item) + WDGT_KIND), 5u);
  EXPECT_EQ(get_le32(u8p(*box) + WDGT_POS + 8), 2u);
  std::string slots;
  for (int i = 0; i < kWdgtResSlots; ++i)
    slots += std::to_string(get_le16(u8p(*item) + WDGT_RES + 8 * i + 4)) + "/" +
             std::to_string(u8p(*item)[WDGT_RES + 8 * i + 6]) + " ";
  EXPECT_EQ(slots, "1/1 0/0 0/0 2/1 0/0 0/0 0/0 0/0 0/0 0/0 0/0 ");
  std::vector<std::string> res = group("RES");
  ASSERT_EQ(res.size(), 2u);
  std::vector<std::string> data;
  for (const std::string& x : res)
    data.push_back(std::to_string(get_le16(u8p(x) + RES_NO)) + " " + x.substr(RES_NAME, 4) + " " +
                   x.substr(RES_DATA, get_le32(u8p(x) + RES_DLEN) - 1));
  std::sort(data.begin(), data.end());
  EXPECT_EQ(data, (std::vector<std::string>{"1 LOGO GIF89a-logo", "2 LOGO small-icon"}));
  std::vector<std::string> chr = group("CCHR");
  bool underline = false;
  for (const std::string& x : chr)
    underline = underline || (get_le32(u8p(x) + CCHR_POS) == 1 && get_le32(u8p(x) + CCHR_POS + 4) == 4 &&
                              get_le32(u8p(x) + CCHR_ATTR) == 0x100);
  EXPECT_TRUE(underline) << em_groups(recs, {"CCHR"});
}

}  // namespace
