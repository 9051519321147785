// Robustness of the decoders of outside input in the foundation: each is fed a bounded run of mutated
// copies of good samples (tests/support/mutate.h, fixed seeds). Every input
// must end in a result or an error, with no sanitizer report, and a
// refused input must leave nothing half written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cv_elem_fixture.h"
#include "date_support.h"
#include "foundation/coding.h"
#include "foundation/internal/com.h"
#include "foundation/internal/cv.h"
#include "foundation/internal/cvnum.h"
#include "foundation/foundation_testseam.h"
#include "foundation/internal/mm.h"
#include "foundation/internal/os.h"
#include "foundation/pacdec.h"
#include "foundation/internal/ut_crypt.h"
#include "support/mutate.h"
#include "support/tempdir.h"

extern char** environ;

namespace {

std::map<std::string, std::string> environment() {
  std::map<std::string, std::string> m;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq != nullptr) m[std::string(*e, size_t(eq - *e))] = eq + 1;
  }
  return m;
}

// The lines of a text as a reader that takes them whole sees them: after
// leading blanks, without the line feed and one carriage return, up to a
// NUL byte.
std::vector<std::string> whole_lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = line.substr(0, line.find('\0'));  // the text of a line ends at a NUL byte
    out.push_back(line.substr(std::min(line.find_first_not_of(' '), line.size())));
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  return out;
}

// ---------------------------------------------------------------- environment files

// Whatever the file holds, a variable is set only by a line of its own
// that begins with its name: never by the tail of a long line.
TEST(RobustEnvFile, EverySettingComesFromAWholeLine) {
  TempDir dir;
  const std::string good =
      "RB_ALPHA=one\n"
      "   RB_BETA=two words\r\n"
      "# RB_GAMMA=commented out\n"
      "#" + std::string(140, '-') + "RB_DELTA=tail of a comment\n"
      "RB_LONG=" + std::string(300, 'v') + "\n"
      "no setting here\n"
      "RB_LAST=no line end";
  const std::map<std::string, std::string> before = environment();
  Mutator m(20261213);
  for (int i = 0; i < 600; ++i) {
    std::string input = m.next(good);
    write_file(dir.file("kivo.env"), input);
    load_env_fi(dir.file("kivo.env").c_str());
    std::vector<std::string> lines = whole_lines(input);
    for (const auto& [name, value] : environment()) {
      auto was = before.find(name);
      if (was != before.end() && was->second == value) continue;
      std::string setting = name + "=" + value;
      bool from_a_line = std::find(lines.begin(), lines.end(), setting) != lines.end();
      EXPECT_TRUE(from_a_line) << "input " << i << ": " << setting.substr(0, 80);
      if (was != before.end())
        setenv(name.c_str(), was->second.c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }
}

// Files that include each other, themselves and a file that never ends,
// mutated: each start reads each file once and ends, with at most one
// message per include line and one for the depth limit.
TEST(RobustEnvFile, IncludesEndWithAtMostOneMessageAnInclude) {
  TempDir dir;
  const std::string names[] = {"a.env", "b.env", "c.env"};
  auto inc = [&](const std::string& n) { return "include=" + dir.file(n) + "\n"; };
  const std::string good[] = {
      "RB_A=1\n" + inc("a.env") + inc("b.env") + "INCLUDE=/dev/zero\n" + inc("c.env") + inc("a.env"),
      "RB_B=2\n" + inc("c.env") + inc("b.env") + inc("a.env"),
      "RB_C=3\n" + inc("b.env") + inc("c.env") + inc("c.env") + "Include=" + dir.file("missing.env") + "\n",
  };
  auto is_include = [](const std::string& l) {
    std::string head = l.substr(0, 8);
    return head == "include=" || head == "Include=" || head == "INCLUDE=";
  };
  const std::map<std::string, std::string> before = environment();
  Mutator m(51009);
  for (int i = 0; i < 300; ++i) {
    size_t include_lines = 0;
    for (int f = 0; f < 3; ++f) {
      std::string text = m.below(2) ? m.next(good[f]) : good[f];
      write_file(dir.file(names[f]), text);
      for (const std::string& l : whole_lines(text)) include_lines += is_include(l) ? 1 : 0;
    }
    testing::internal::CaptureStderr();
    load_env_fi(dir.file("a.env").c_str());
    std::string err = testing::internal::GetCapturedStderr();
    size_t told = 0;
    for (char c : err) told += c == '\n' ? 1 : 0;
    EXPECT_LE(told, include_lines + 1) << "input " << i << ": " << err.substr(0, 400);
    for (const auto& [name, value] : environment()) {
      auto was = before.find(name);
      if (was == before.end()) unsetenv(name.c_str());
      else if (was->second != value) setenv(name.c_str(), was->second.c_str(), 1);
    }
  }
}

// ---------------------------------------------------------------- date masks

class RobustDateMask : public DateTest {};

TEST_F(RobustDateMask, MasksAndTextsEndInAResult) {
  const std::string masks[] = {"0807-06-05 04:03:02.01", "~dU, ~mU 05, 0807", "06/05/8877 44:33:22.11 am",
                               "~MC 55~SL, 44:03 ~AL", "\"11\"/06/8877", "0807005"};
  Mutator m(144);
  for (int i = 0; i < 1500; ++i) {
    std::string mask = m.next(masks[m.below(std::size(masks))]);
    mask.resize(std::min<size_t>(mask.size(), kDateMaskLen));
    // The display and the stored form of a mask: changed wholly, or not at all.
    uint8_t field[kDateMaskLen];
    put_text(field, kDateMaskLen, mask.data(), mask.size());
    for (auto* xlate : {&cv_xlate_dat_msk, &cv_unxlate_dat_msk}) {
      uint8_t copy[kDateMaskLen];
      std::memcpy(copy, field, sizeof copy);
      uint32_t state = 0;
      int r = xlate(copy, &state);
      ASSERT_TRUE(r == 0 || r == 1) << "input " << i;
      if (r == 0) {
        EXPECT_EQ(state, 2u);
        EXPECT_EQ(std::memcmp(copy, field, sizeof copy), 0) << "input " << i << ": a refused mask was changed";
      }
    }
    // Compiled, then a date shown through it and read back from mutated text.
    MaskedDate d(mask.c_str(), 8, 1, kElemAlpha, true);
    ASSERT_GE(d.result, 0) << "input " << i;
    if (d.result == 0 || d.d.len == 0) continue;
    set_parts(&d.d, 2026, 12, 13, 15, 4, 5, 6);
    int shown = ston_alp_date(&d.d);
    ASSERT_TRUE(shown == 0 || shown == 1);
    std::string text = m.next(d.shown());
    text.resize(d.d.len, ' ');
    d.set_text(text);
    int r = ntos_alp_date(&d.d);
    EXPECT_TRUE(r == 0 || r == 1) << "input " << i;
  }
}

// ---------------------------------------------------------------- numeric edit masks

class RobustNumMask : public ::testing::Test {
 protected:
  void SetUp() override {
    com_fill();
    com->com_conn = 5;  // internal faults are logged, never asked about
    cv_reset_for_tests();
  }
  void TearDown() override { com->com_conn = 0; }
};

TEST_F(RobustNumMask, MasksAndTextsEndInAResult) {
  const std::string masks[] = {"999,999.99", "(999.99)", "$999.99$", "999.99cr", "abc_$999.99_ xyz", "**,***.00",
                               "<999>", "-ZZZ,ZZ9.99"};
  const std::string texts[] = {"123,456.78", "(12.50)", "$1.00$", "  7.25cr", "-0.01"};
  Mutator m(145);
  for (int i = 0; i < 1500; ++i) {
    std::string mask = m.next(masks[m.below(std::size(masks))]);
    mask.resize(std::min<size_t>(mask.size(), 60));
    uint8_t cnv[kCnvSize] = {};
    std::memset(cnv + cnv_off::num_mask, ' ', 60);
    std::memcpy(cnv + cnv_off::num_mask, mask.data(), mask.size());
    cnv[cnv_off::num_mask_len] = uint8_t(mask.size());
    int r = cv_num_msk(cnv);
    ASSERT_TRUE(r == 0 || r == 1) << "input " << i;

    cv_elem e = test_elem(i % 2 ? kElemPacked : kElemBinary, i % 2 ? 8 : 4);
    e.hi = 7;
    e.lo = 2;
    e.is_signed = 1;
    std::memcpy(e.ds_mask, mask.data(), std::min(mask.size(), sizeof e.ds_mask));
    uint8_t c[kCnvSize] = {};
    if (!cv_cmpl(c, &e, nullptr)) continue;
    std::vector<uint8_t> value(e.int_len, 0), ext(get_le16(c + cnv_off::ext_len), ' ');
    put_le32(c + cnv_off::int_addr, cv_addr_put(value.data()));
    c[cnv_off::int_addr_ind] = 0;
    put_le32(c + cnv_off::ext_buf, cv_addr_put(ext.data()));
    if (e.type == kElemPacked) {
      ASSERT_EQ(pd_cvp(value.data(), 8, 0), 1);
    }
    r = cv_itoe(c);
    ASSERT_TRUE(r == 0 || r == 1) << "input " << i;
    std::string typed = m.next(texts[m.below(std::size(texts))]);
    std::fill(ext.begin(), ext.end(), ' ');
    std::memcpy(ext.data(), typed.data(), std::min(typed.size(), ext.size()));
    r = cv_etoi(c);
    EXPECT_TRUE(r == 0 || r == 1) << "input " << i;
  }
}

// ---------------------------------------------------------------- Base64 and pass-phrase blocks

class RobustCrypt : public ::testing::Test {
 protected:
  void SetUp() override {
    com_fill();
    com->com_conn = 5;
    ut_crypt_reset_for_tests();
  }
  void TearDown() override {
    ut_crypt_reset_for_tests();
    com->com_conn = 0;
  }
};

// A decode writes at most the room it is given and reports what it wrote.
TEST_F(RobustCrypt, Base64DecodeStaysInItsRoom) {
  std::vector<uint8_t> raw(48);
  for (size_t k = 0; k < raw.size(); ++k) raw[k] = uint8_t(k * 37 + 5);
  std::string good(64, ' ');
  ASSERT_EQ(ut_base64_encode(good.data(), raw.data(), good.size(), raw.size()), 64u);
  Mutator m(64);
  for (int i = 0; i < 2000; ++i) {
    std::string text = m.next(i % 3 ? good : good + "==");
    size_t room = m.below(60);
    std::vector<uint8_t> out(room + 8, 0xA5);
    size_t got = ut_base64_decode(out.data(), text.data(), room, text.size());
    ASSERT_LE(got, room) << "input " << i;
    for (size_t k = room; k < out.size(); ++k) ASSERT_EQ(out[k], 0xA5) << "input " << i << ": written past the room";
  }
}

// A damaged pass-phrase block of a USER record gives the session no phrase
// or one that carries the marker.
TEST_F(RobustCrypt, DamagedPassPhraseBlocksGiveNoPhrase) {
  uint8_t phrase[kUtPhraseLen];
  std::memset(phrase, 'p', sizeof phrase);
  std::memcpy(phrase, ut_fek_marker(), kUtMarkerLen);
  uint8_t block[kUtPhraseBlock];
  ASSERT_EQ(ut_encipher_passphrase(block, sizeof block, phrase, sizeof phrase), 1);
  std::string good(kUtPhraseB64, ' ');
  ASSERT_EQ(ut_base64_encode(good.data(), block, good.size(), sizeof block), kUtPhraseB64);
  std::vector<uint8_t> user(504, ' ');
  Mutator m(439);
  for (int i = 0; i < 400; ++i) {
    std::string text = i == 0 ? good : m.next(good);
    text.resize(kUtPhraseB64, ' ');
    std::memcpy(user.data() + kUsrPhrase, text.data(), kUtPhraseB64);
    ut_crypt_reset_for_tests();
    ut_set_fek_phrase(user.data());
    const uint8_t* set = ut_fek_phrase();
    if (i == 0) {
      ASSERT_NE(set, nullptr);
    }
    if (set != nullptr) {
      EXPECT_EQ(std::memcmp(set, ut_fek_marker(), kUtMarkerLen), 0) << "input " << i;
    }
  }
}

}  // namespace
