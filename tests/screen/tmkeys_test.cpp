// Key tries and the key decoder over a queue of typed bytes.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "screen/internal/tmkeys.h"
#include "screen/screen_testseam.h"

using namespace wm;

namespace {

// Feeds typed bytes to the key decoder and compares the keys that come out, and checks the key
// trie separately. Rows built here become a keymap handle through tm_keymap_build; decode_all then
// queues the bytes in a Typed, whose KeySource get_a_c reads until it answers -1. The fixture
// calls tmkeys_reset_for_tests after each test, and a handle is used only within the test that
// built it.
KeymapRow row(uint16_t code, std::vector<uint16_t> seq) {
  KeymapRow r;
  // Filling with 0xFFFF first leaves an end mark behind a short sequence: {13} reads 13, 0xFFFF,
  // and an empty one begins with the mark.
  for (auto& w : r.seq) w = 0xFFFF;
  for (size_t i = 0; i < seq.size(); ++i) r.seq[i] = seq[i];
  r.code = code;
  return r;
}

// add_trie gets a bare pointer without a length, so the words must carry their own end: {27, 1}
// becomes {27, 1, 0xFFFF}.
std::vector<uint16_t> seq(std::vector<uint16_t> words) {
  words.push_back(0xFFFF);
  return words;
}

// The bytes of one level, in sibling order.
std::vector<int> level(const KeyNode* n) {
  std::vector<int> v;
  for (; n != nullptr; n = n->next) v.push_back(n->byte);
  return v;
}

// The callbacks hold this object's address, so it must stay in place and outlive the KeySource
// made from it.
struct Typed {
  std::deque<int> bytes;
  int pending = 0;
  KeySource source(bool multibyte) {
    KeySource s;
    s.read_byte = [this] {
      if (bytes.empty()) return -1;
      const int b = bytes.front();
      bytes.pop_front();
      return b;
    };
    s.pending = [this] { return pending; };
    // Left unset, high bytes come out as they are. Set, it knows two characters, and its -1 for
    // others is expected to come out as key -2.
    if (multibyte)
      s.to_code_page = [](wchar_t wc) { return wc == L'\u00E9' ? 0xE9 : wc == L'\u20AC' ? 0xA4 : -1; };
    return s;
  }
};

// Every key decoded until the bytes run out: "L<code>" or "C<byte>".
std::vector<std::string> decode_all(uint32_t map, const std::string& bytes, bool multibyte = false) {
  Typed t;
  for (unsigned char c : bytes) t.bytes.push_back(c);
  const KeySource s = t.source(multibyte);
  std::vector<std::string> out;
  for (int guard = 0; guard < 100; ++guard) {
    bool logical = false;
    const int32_t k = get_a_c(s, map, &logical, 999);
    // Only -1 ends the loop; the -2 of a bad character is recorded and decoding goes on.
    if (k == -1) break;
    out.push_back((logical ? "L" : "C") + std::to_string(k));
  }
  return out;
}

class TmKeys : public ::testing::Test {
 protected:
  void TearDown() override { tmkeys_reset_for_tests(); }
};

TEST_F(TmKeys, TrieKeepsSiblingsInByteOrderAndRefusesASequenceTwice) {
  KeyNode* root = nullptr;
  struct Step {
    std::vector<uint16_t> words;
    bool accepted;
  };
  const Step steps[] = {{{66, 1}, true}, {{27, 1}, true}, {{91, 1}, true}, {{27, 1}, false}};
  for (const Step& st : steps) {
    const auto s = seq(st.words);
    KeyNode* end = add_trie(&root, s.data());
    EXPECT_EQ(end != nullptr, st.accepted) << st.words[0];
    if (end != nullptr) {
      EXPECT_EQ(end->end, 1);
    }
  }
  EXPECT_EQ(level(root), (std::vector<int>{27, 66, 91}));
  // Prefixes both ways are accepted and share the nodes.
  const auto shorter = seq({27}), longer = seq({27, 1, 5});
  // {27} ends on a node that {27, 1} already passes through, and {27, 1, 5} goes on below its end,
  // so neither adds a sibling on the first two levels.
  EXPECT_NE(add_trie(&root, shorter.data()), nullptr);
  EXPECT_NE(add_trie(&root, longer.data()), nullptr);
  EXPECT_EQ(level(root), (std::vector<int>{27, 66, 91}));
  EXPECT_EQ(level(root->child), (std::vector<int>{1}));
  free_trie(root);
}

TEST_F(TmKeys, DecodingTable) {
  const uint32_t map = tm_keymap_build("DATA ENTRY", {
                                                         row(20002, {27, 91, 65}),
                                                         row(278, {27}),
                                                         row(304, {13}),
                                                         row(274, {1, 2}),
                                                         row(999, {1, 2}),  // the first row's code stays
                                                         row(20000, {9}),
                                                         row(0, {}),  // no sequence: skipped
                                                     });
  ASSERT_NE(map, 0u);
  struct Case {
    const char* what;
    std::string bytes;
    bool multibyte;
    std::vector<std::string> want;
  };
  // After byte 1 opens {1, 2}, the x fits no sequence: both bytes are used up and give one C0,
  // then y decodes afresh as 121. Likewise the three bytes of an unmapped character give a single
  // -2.
  const Case cases[] = {
      {"a shorter sequence ends at its first byte", "\x1b[A", false, {"L278", "C91", "C65"}},
      {"plain characters", "ab", false, {"C97", "C98"}},
      {"a sequence in two rows keeps the first code", "\x01\x02", false, {"L274"}},
      {"a longer unknown sequence vanishes", std::string("\x01x", 2) + "y", false, {"C0", "C121"}},
      {"control keys", "\t\r", false, {"L20000", "L304"}},
      {"UTF-8 into the code page", "\xc3\xa9\xe2\x82\xac", true, {"C233", "C164"}},
      {"a character the page lacks", "\xe2\x84\xa2z", true, {"C-2", "C122"}},
      {"a byte that begins no character", "\xa9z", true, {"C-2", "C122"}},
      {"single-byte input keeps high bytes", "\xe9", false, {"C233"}},
  };
  const char* old = std::setlocale(LC_CTYPE, nullptr);
  // Copied, because a later setlocale call may overwrite the string it returned.
  const std::string saved = old != nullptr ? old : "C";
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  for (const Case& c : cases) EXPECT_EQ(decode_all(map, c.bytes, c.multibyte), c.want) << c.what;
  std::setlocale(LC_CTYPE, saved.c_str());
}

TEST_F(TmKeys, RebuildKeepsTheHandleAndSignalsGiveTheirKeys) {
  const uint32_t first = tm_keymap_build("MENU ENTRY", {row(304, {13})});
  const uint32_t other = tm_keymap_build("DATA ENTRY", {row(304, {13})});
  const uint32_t again = tm_keymap_build("MENU ENTRY", {row(274, {13})});
  EXPECT_EQ(first, again);
  EXPECT_NE(first, other);
  EXPECT_EQ(decode_all(first, "\r"), (std::vector<std::string>{"L274"}));
  EXPECT_EQ(decode_all(0, "\r"), (std::vector<std::string>{"C13"})) << "no keymap: characters";

  struct Case {
    int pending;
    bool logical;
    int32_t key;
  };
  for (const Case c : {Case{12, true, 272}, Case{14, true, 999}, Case{0, false, -1}}) {
    Typed t;
    t.pending = c.pending;
    // Starts as the opposite of the expected value, so the check fails if get_a_c leaves the flag
    // unwritten.
    bool logical = !c.logical;
    EXPECT_EQ(get_a_c(t.source(false), first, &logical, 999), c.key) << c.pending;
    EXPECT_EQ(logical, c.logical);
  }
}

}  // namespace
