// The recorded difference planes the run-length benchmark reads: a whole
// session of the screens fixture and one of the widgets fixture against
// the fake graphical client (24 x 80, version 4, a byte client that leaves
// the attributes to the engine), the engine's raw writes taken from its
// protocol log, every text, attribute and extended attribute difference
// of its shows expanded back to its plane. To make bench/tmnet_rle_corpus.bin
// again:
//   KIVO_RLE_CORPUS_OUT=$PWD/bench/tmnet_rle_corpus.bin
//     build/test/tests/screen/test_screen --gtest_filter='RleCorpus.*'
// (one command line, run from the source tree). Without it the recording
// is compared with the committed file.
// Also: the file's reader refuses damaged files with a message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fakegui_session.h"
#include "screen/internal/tmnet_msg.h"
#include "screen/internal/tmnet_rle.h"
#include "support/rle_corpus.h"

namespace {
namespace fs = std::filesystem;

constexpr uint16_t kRleRows = 24, kRleCols = 80;

// The bytes of every "writen() sending to socket" dump in the log `path`.
std::vector<uint8_t> sent_bytes(const std::string& path) {
  std::ifstream f(path);
  std::vector<uint8_t> out;
  std::string line;
  bool in_dump = false;
  while (std::getline(f, line)) {
    if (line.rfind("*** ", 0) == 0) {
      in_dump = line.find(" Bytes writen() sending to socket ***") != std::string::npos;
      continue;
    }
    const size_t colon = line.find(": ");
    if (!in_dump || colon != 8) {
      in_dump = in_dump && colon == 8;
      continue;
    }
    std::istringstream cols(line.substr(10, 16 * 3));
    std::string h;
    while (cols >> h && h != "..") out.push_back(uint8_t(std::stoul(h, nullptr, 16)));
  }
  return out;
}

// The difference planes in the engine's byte stream: a header of a
// difference type and length 2, the compressed length, the bytes; kept
// when they expand to exactly one screen.
void planes_in(const std::vector<uint8_t>& s, uint8_t source, std::vector<RleCorpusPlane>* out) {
  const size_t cells = size_t(kRleRows) * kRleCols;
  for (size_t i = 0; i + kTmnetHdrSize + 2 <= s.size(); ++i) {
    const tmnet_msg_hdr h = tmnet_hdr_get(&s[i]);
    const uint8_t kind = h.type == TMNET_MSG_UPDATE_SCREEN ? 1
                         : h.type == TMNET_MSG_UPDATE_ATTRIBUTE ? 2
                         : h.type == TMNET_MSG_UPDATE_X_ATTRIBUTE ? 3 : 0;
    if (kind == 0 || h.len != 2) continue;
    const size_t at = i + kTmnetHdrSize + 2;
    const size_t n = size_t(s[i + kTmnetHdrSize]) << 8 | s[i + kTmnetHdrSize + 1];
    if (n == 0 || at + n > s.size()) continue;
    RleCorpusPlane p;
    p.kind = kind, p.source = source, p.rows = kRleRows, p.cols = kRleCols;
    int64_t got;
    if (kind == 1) {
      std::vector<uint8_t> plane(tmnet_rle_worst(cells));
      got = tmnet_expand_record(&s[at], plane.data(), n, cells);
      p.bytes.assign(plane.begin(), plane.begin() + long(cells));
    } else {
      std::vector<uint32_t> plane(tmnet_rle_worst(cells));
      got = tmnet_expand_u32_record(&s[at], plane.data(), n, cells);
      for (size_t c = 0; c < cells; ++c)
        for (int b = 0; b < 4; ++b) p.bytes.push_back(uint8_t(plane[c] >> (8 * b)));
    }
    if (got != int64_t(cells)) continue;
    out->push_back(std::move(p));
    i = at + n - 1;
  }
}

// One session of `files` run with `args`, the client answering `answer`:
// the planes its shows sent.
std::vector<RleCorpusPlane> record(std::initializer_list<std::string> files, std::vector<std::string> args,
                                   const std::vector<FakeGuiAnswer>& answers, uint8_t source) {
  Session s;
  EXPECT_EQ(s.load(files), "");
  TempDir logs;
  FakeGuiOptions o;
  o.handshake = true;
  o.version = 4;
  o.mask2 = 0x2F;  // neither UTF-8 nor attributes kept by the client
  o.shows = answers;
  std::string said;
  Env env = s.build_log();
  env["KIVO_NET_LOG"] = logs.file("net");
  env["KIVO_NET_LOG_MASK"] = "0x5";
  const ChildResult r = run_with_fake_client(s, o, std::move(args), "KIVO_MENU=2", env, &said, s.dir.path());
  EXPECT_EQ(r.status, 0) << r.out << r.err << said;
  std::vector<RleCorpusPlane> planes;
  for (const auto& e : fs::directory_iterator(logs.path()))
    if (e.path().extension() == ".server") planes_in(sent_bytes(e.path().string()), source, &planes);
  return planes;
}

TEST(RleCorpus, TheShowsOfBothFixturesGiveTheirPlanes) {
  // The screens fixture's show again after each Enter, its item typed anew.
  std::vector<FakeGuiAnswer> typed;
  for (const char* text : {"SMITH", "JONES", "O'BRIEN", "A", "WOLFESCHLEGEL"}) {
    FakeGuiAnswer a;
    a.typed = text;
    a.typed_row = 3, a.typed_col = 10;
    a.key = 13, a.row = 3, a.col = 10;
    typed.push_back(a);
  }
  typed.back().key = 274;
  std::vector<RleCorpusPlane> planes = record({"orders-app.txt", "orders-run.txt", "screens-run.txt"},
                                              {"-a=0XY", "-t=inquiry", "-p=screens", "-d=XDB"}, typed, 0);
  const size_t screens = planes.size();
  // The widgets fixture's show again after each Enter, then left.
  FakeGuiAnswer enter, leave;
  leave.key = 274;
  for (RleCorpusPlane& p : record({"orders-app.txt", "orders-run.txt", "widgets-run.txt", "widgets-show.txt"},
                                  {"-a=0XY", "-t=inquiry", "-p=widgetshow", "-d=XDB"}, {enter, enter, enter, leave}, 1))
    planes.push_back(std::move(p));
  // Each session's first show sends its text and its attributes, each
  // show after it at least its changed text.
  ASSERT_GE(screens, 2u + 4u);
  ASSERT_GE(planes.size() - screens, 2u);
  const std::string bytes = rle_corpus_encode(planes);
  std::vector<RleCorpusPlane> back;
  ASSERT_EQ(rle_corpus_decode(bytes, &back), "");
  ASSERT_EQ(back.size(), planes.size());
  EXPECT_EQ(back.back().bytes, planes.back().bytes);
  if (const char* out = std::getenv("KIVO_RLE_CORPUS_OUT")) {
    std::ofstream(out, std::ios::binary) << bytes;
    return;
  }
  // The committed corpus is this recording: the same planes in the same
  // order, equal but for the status area (the last three rows), whose clock
  // and date differ from run to run.
  std::ifstream in(KIVO_SOURCE_DIR "/bench/tmnet_rle_corpus.bin", std::ios::binary);
  std::vector<RleCorpusPlane> committed;
  ASSERT_EQ(rle_corpus_decode(std::string(std::istreambuf_iterator<char>(in), {}), &committed), "");
  ASSERT_EQ(committed.size(), planes.size());
  for (size_t i = 0; i < planes.size(); ++i) {
    const RleCorpusPlane &a = committed[i], &b = planes[i];
    const std::vector<int> shape_a{a.kind, a.source, a.rows, a.cols}, shape_b{b.kind, b.source, b.rows, b.cols};
    ASSERT_EQ(shape_a, shape_b) << "plane " << i;
    ASSERT_EQ(a.bytes.size(), b.bytes.size()) << "plane " << i;
    const size_t above = a.bytes.size() / kRleRows * (kRleRows - 3);
    EXPECT_TRUE(std::equal(a.bytes.begin(), a.bytes.begin() + long(above), b.bytes.begin())) << "plane " << i;
  }
}

TEST(RleCorpus, DamagedFilesAreRefusedWithTheirFault) {
  RleCorpusPlane p;
  p.rows = 2, p.cols = 3, p.kind = 2;
  p.bytes.assign(24, 0xFF);
  const std::string good = rle_corpus_encode({p});
  auto with = [&](size_t at, std::string bytes) {
    std::string b = good;
    b.replace(at, bytes.size(), bytes);
    return b;
  };
  const struct {
    std::string bytes, fault;
  } cases[] = {
      {"KRL", "not a recorded plane file"},
      {"KRLC\x01", "a plane file cut in its header"},
      {with(4, std::string("\x02", 1)), "a plane file of version 2"},
      {with(8, "\xFF\xFF\xFF\x7F"), "a plane count of 2147483647"},
      {with(8, std::string("\x02", 1)), "plane 2 cut in its header"},
      {with(12, std::string("\x04", 1)), "plane 1 of kind 4"},
      {with(14, std::string("\x00\x00", 2)), "plane 1 of 0 x 3 cells"},
      {with(18, "\xFF\xFF\xFF\xFF"), "plane 1 of 4294967295 bytes for 6 cells"},
      {good.substr(0, good.size() - 1), "plane 1 cut after 23 bytes"},
      {good + "x", "1 bytes past the last plane"},
  };
  for (const auto& c : cases) {
    std::vector<RleCorpusPlane> planes;
    EXPECT_EQ(rle_corpus_decode(c.bytes, &planes), c.fault);
  }
  std::vector<RleCorpusPlane> planes;
  ASSERT_EQ(rle_corpus_decode(good, &planes), "");
  EXPECT_EQ(planes.size(), 1u);
}

}  // namespace
