// The keyboard definition: its dialogue over a scripted input, the
// combinations, sort and KEYMAP records, and `kivo -k` on a real
// pseudo-terminal over a fresh data directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "screen/internal/tmkeydef.h"
#include "screen/internal/wmkeymap.h"
#include "support/child.h"
#include "support/datadir.h"
#include "support/fmdata.h"
#include "support/pty.h"
#include "support/tempdir.h"
#include "keydef_fixture.h"

using namespace wm;

namespace {

// The search goes on one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

TEST(Keydef, CombinationsSortAndRecords) {
  std::vector<KeySeq> keys;
  for (const std::string& k : standard_keys()) {
    KeySeq s;
    // The words after the key's own bytes must stay 0xFFFF, the end mark, so the fill comes before
    // the copy.
    s.fill(0xFFFF);
    std::copy(k.begin(), k.end(), s.begin());
    keys.push_back(s);
  }
  std::vector<size_t> too_long;
  std::vector<KeyCombination> c = keydef_combinations(keys, &too_long);
  // 74 combinations up to MACRO (indexes 0 to 73), 100 for OPTION 0 to 99 (74 to 173), then HOME
  // and TAB DOWN make 176.
  ASSERT_EQ(c.size(), 176u);
  EXPECT_TRUE(too_long.empty());
  // OPTION 0 to 99 between MACRO and HOME; OPTION 42 is OPTION OPTION 4 2.
  EXPECT_EQ(c[72].name, "UP");
  EXPECT_EQ(c[73].name, "MACRO");
  EXPECT_EQ(c[74].name, "OPTION 0");
  EXPECT_EQ(c[175].name, "TAB DOWN");
  // Copied out before keydef_sort, which reorders the list and would make index 116 another
  // combination.
  const KeySeq opt42 = c[74 + 42].seq;
  EXPECT_EQ(std::vector<uint16_t>(opt42.begin(), opt42.begin() + 7),
            (std::vector<uint16_t>{27, 'e', 27, 'e', '4', '2', 0xFFFF}));
  // The order follows the words of the sequences: 5 comes first, and 270 comes last because it is
  // above any single byte.
  keydef_sort(&c);
  EXPECT_EQ(c.front().name, "EMERGENCY END");  // byte 5
  EXPECT_EQ(c.back().name, "TAB 2");           // the word 270
  const uint8_t term[] = {'x', 't', 'e', 'r', 'm', ' ', ' ', ' ', ' ', ' '};
  const uint8_t user[] = {' ', ' ', ' '};
  const auto recs = keydef_records(term, user, c);
  // A record holds ten combinations, so 176 need 18 records, and each is written under two names:
  // 36.
  ASSERT_EQ(recs.size(), 36u);
  auto text = [](const std::vector<uint8_t>& r, size_t off, size_t n) {
    return std::string(reinterpret_cast<const char*>(r.data() + off), n);
  };
  for (size_t i = 0; i < recs.size(); ++i) {
    ASSERT_EQ(recs[i].size(), kKeyDefRecSize);
    // The first 24 bytes are the ten of the terminal, the three of the user and eleven of the
    // name. The two names alternate, MENU ENTRY at even indexes.
    EXPECT_EQ(text(recs[i], 0, 24), std::string("xterm        ") + (i % 2 == 0 ? "MENU ENTRY " : "DATA ENTRY "));
    // Both records of a pair share a number: indexes 0 and 1 have 1, indexes 34 and 35 have 18.
    EXPECT_EQ(get_le16(recs[i].data() + keydef_off::seq_no), i / 2 + 1);
    EXPECT_EQ(get_le16(recs[i].data() + 546), 0);
  }
  const std::vector<uint8_t>& first = recs[0];
  // Codes lie two bytes apart and sequences fifty, that is 25 words each; the offsets below are
  // built from these steps.
  EXPECT_EQ(get_le16(first.data() + keydef_off::codes), 274);
  EXPECT_EQ(get_le16(first.data() + keydef_off::seqs), 5);
  EXPECT_EQ(get_le16(first.data() + keydef_off::seqs + 2), 0xFFFF);
  // The 18th holds six combinations and the end mark.
  const std::vector<uint8_t>& last = recs[35];
  // 17 full records take 170 combinations, so the last of the 176 is at slot 5 of the 18th.
  EXPECT_EQ(get_le16(last.data() + keydef_off::codes + 2 * 5), 20000);
  EXPECT_EQ(get_le16(last.data() + keydef_off::seqs + 50 * 5), 270);
  for (size_t i = 6; i < 10; ++i) EXPECT_EQ(get_le16(last.data() + keydef_off::codes + 2 * i), 0xFFFF);
}

// One dialogue a case: what is typed, whether it ends with a result, and
// texts its output holds (in order).
TEST(Keydef, Dialogues) {
  const std::vector<std::string> k = standard_keys();
  // The standard keys with one replaced. The index is the place in the order of the questions, so
  // BACKSPACE is 0, END 1, TAB 3, OPTION 4 and TAB DOWN 36.
  auto with = [&](size_t i, const std::string& key) {
    std::vector<std::string> v = k;
    v[i] = key;
    return v;
  };
  const std::string all = typed(k);
  struct Case {
    const char* what;
    bool existing;
    std::string input;
    bool done;
    std::vector<std::string> said;
    // Differs from 176 only where a combination is left out; looked at only when the dialogue ends
    // with a result.
    size_t combos = 176;
  };
  // The blank chosen here as end-of-entry key is what closes each key typed later in the scripts.
  const std::string head = "Y ";  // continue, the end-of-entry key
  // The scripts answer each question in turn, so one Y too few shifts all that follows. In the
  // case over 25 words, HELP becomes ESC and 23 letters, 24 words; with OPTION's two in front it
  // is 26, so that combination is left out and 175 remain. The case of two equal keys gives OPTION
  // the sequence of TAB, and both are then asked again. Input that runs out, at a key or at a
  // question, counts as a cancel.
  const Case cases[] = {
      {"a full run", false, head + all + "Y", true,
       {"Press your END OF ENTRY key now", "   BACKSPACE   ", "Key codes received: 1B  61  \n",
        "Re-enter 'BackSpace' to go back\n", "Re-enter 'BackSpace' to go back -- 'End' to Quit\n", "   TAB DOWN   ",
        "Is it OK to Continue?", "Checking for duplicate key definitions", "Sorting key combinations"}},
      {"BACKSPACE's sequence goes back", false, head + k[0] + " " + k[0] + " " + all + "Y", true,
       {"   BACKSPACE   ", "   END   ", "   BACKSPACE   ", "   END   "}},
      {"END's sequence offers to end, N asks again", false,
       head + k[0] + " " + k[1] + " " + k[1] + " N" + typed(std::vector<std::string>(k.begin() + 2, k.end())) + "Y",
       true, {"   RETURN/ENTER   ", "Terminate Program? (Y or N)", "   RETURN/ENTER   "}},
      {"END's sequence and Y cancels", false, head + k[0] + " " + k[1] + " " + k[1] + " Y", false,
       {"Terminate Program?", "Program terminated at User request.\nNo files were changed.\n"}},
      {"a printable first byte needs Y; N asks again", false,
       head + "x N" + typed(k) + "Y", true, {"begins with\nan ASCII character", "   BACKSPACE   "}},
      {"a printable first byte taken on Y", false, head + "x Y" + typed(std::vector<std::string>(k.begin() + 1, k.end())) + "Y",
       true, {"Key codes received: 78  ", "Use it anyway? (Y or N) "}},
      {"two equal keys are named and asked again", false, head + typed(with(4, k[3])) + "Y" + k[3] + " " + k[4] + " ",
       true, {"ERROR: The following keys are identical\n       TAB\n       OPTION\n\n", "   TAB   ", "   OPTION   "}},
      {"N to the last question asks TAB DOWN again", false, head + all + "N" + k[36] + " Y", true,
       {"Is it OK to Continue?", "   TAB DOWN   ", "Is it OK to Continue?"}},
      {"a combination over 25 words is warned and left out on Y", false,
       head + typed(with(16, "\x1b" + std::string(23, 'h'))) + "YY", true,
       {"TOO MANY key codes for this\nOption combination.  The combination is UNDEFINED!\n   OPTION   HELP\n"}, 175},
      {"a combination over 25 words and N cancels", false, head + typed(with(16, "\x1b" + std::string(23, 'h'))) + "YN",
       false, {"TOO MANY key codes", "Program terminated at User request."}},
      {"a prefix clash is warned", false, head + typed(with(13, "\x1bmx")) + "YYY", true,
       {"WARNING! One of these KIVO options\n", "    DELETE CHAR\n    INSERT\n"}},
      {"the fourth duplicate warning stops", false,
       head + typed(std::vector<std::string>(k.begin(), k.begin() + 19)) + "+ Y- Yp YM Y" +
           typed(std::vector<std::string>(k.begin() + 23, k.end())) + "YYYYY",
       false,
       {"WARNING! A duplicate keystroke combination\n         has been generated for the\n",
        "\n\n Too many warnings. Keymap Not Built!\n\n", "Program terminated at User request."}},
      {"existing keymaps: Y to delete, then N to continue cancels", true, "YN", false,
       {"ALREADY EXIST and will be OVERWRITTEN!", "Do you wish to delete existing keymaps?",
        "No files were changed."}},
      {"end of input at a key cancels", false, head + k[0] + " " + k[1], false, {"No files were changed."}},
      {"end of input at a question cancels", false, "", false, {"Do you wish to Continue?", "No files were changed."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedIo io(c.input);
    const KeydefOutcome out = keydef_dialogue(io, c.existing);
    EXPECT_EQ(out.done, c.done);
    if (c.done) {
      EXPECT_EQ(out.combos.size(), c.combos);
    }
    // Each text is looked for after the end of the one before, so a prompt listed twice must
    // really come twice. A text that is not found leaves the position where it was, and the later
    // ones are still checked.
    size_t at = 0;
    for (const std::string& s : c.said) {
      const size_t p = io.out.find(s, at);
      EXPECT_NE(p, std::string::npos) << s << "\n" << io.out;
      if (p != std::string::npos) at = p + s.size();
    }
  }
}

TEST(Keydef, FourthDuplicateWarningCountsOnlyDuplicates) {
  const std::vector<std::string> k = standard_keys();
  // The keys at 19 to 22 are replaced by +, -, p and M. Each is closed by the blank and then needs
  // a Y, because its first byte is printable.
  ScriptedIo io("Y " + typed(std::vector<std::string>(k.begin(), k.begin() + 19)) + "+ Y- Yp YM Y" +
                typed(std::vector<std::string>(k.begin() + 23, k.end())) + "YYYYY");
  keydef_dialogue(io, false);
  // Exactly four: the dialogue gives up at the fourth, and warnings of another kind, such as a
  // prefix clash, do not have this text.
  EXPECT_EQ(count(io.out, "A duplicate keystroke combination"), 4u);
}

// ---------------------------------------------------------------- kivo -k

// A full definition answered N to "run KIVO now": 18 records per name,
// exit 1. Run again with Y to delete and then a cancel: the records stay.
TEST(KivoKeys, FullRunWritesTheRecordsAndACancelKeepsThem) {
  TempDir data;
  prepare_data_dir(data.path());
  {
    // The terminal named in -m is the one the records are filed under, as the names read back
    // below show.
    KivoKeys k(kivo_bin(), {{"ZIVUVARO", data.path()}, {"HOME", data.path()}}, {"-m=---:xterm"});
    // Each answer is typed only after its question has appeared, which keeps the input in step
    // with the program.
    ASSERT_TRUE(k.at("Do you wish to Continue? (Y or N)"));
    k.type("Y");
    ASSERT_TRUE(k.at("Press your END OF ENTRY key now"));
    k.type(" ");
    ASSERT_TRUE(k.keys(standard_keys()));
    ASSERT_TRUE(k.at("Is it OK to Continue? (Y or N)"));
    k.type("Y");
    ASSERT_TRUE(k.at("Do you want to run KIVO now? (Y or N )"));
    EXPECT_NE(k.p().output().find("successfully completed!"), std::string::npos);
    k.type("N");
    EXPECT_EQ(k.p().wait_exit(), 1);
  }
  std::vector<std::vector<uint8_t>> recs;
  // Read only after the first run has exited. The records come back with DATA ENTRY before MENU
  // ENTRY, unlike the list of keydef_records, where the two alternate.
  const std::vector<std::string> got = keymap_records(data.path(), &recs);
  ASSERT_EQ(got.size(), 36u);
  EXPECT_EQ(got.front(), "xterm        DATA ENTRY 1");
  EXPECT_EQ(got.back(), "xterm        MENU ENTRY 18");
  EXPECT_EQ(get_le16(recs.front().data() + keydef_off::codes), 274);
  // Index 17 is the 18th DATA ENTRY record, with the same last combination at slot 5 and the end
  // mark at slot 6.
  EXPECT_EQ(get_le16(recs[17].data() + keydef_off::codes + 2 * 5), 20000);
  EXPECT_EQ(get_le16(recs[17].data() + keydef_off::seqs + 50 * 5), 270);
  EXPECT_EQ(get_le16(recs[17].data() + keydef_off::codes + 2 * 6), 0xFFFF);
  {
    KivoKeys k(kivo_bin(), {{"ZIVUVARO", data.path()}, {"HOME", data.path()}}, {"-m=---:xterm"});
    ASSERT_TRUE(k.at("Do you wish to delete existing keymaps? (Y or N)"));
    // Y alone removes nothing yet: the N to the next question still leaves all 36 records in
    // place.
    k.type("Y");
    ASSERT_TRUE(k.at("Do you wish to Continue? (Y or N)"));
    k.type("N");
    // A cancel exits with 0, while the finished definition answered N above exits with 1.
    EXPECT_EQ(k.p().wait_exit(), 0);
    EXPECT_NE(k.p().output().find("No files were changed."), std::string::npos);
  }
  EXPECT_EQ(keymap_records(data.path()).size(), 36u);
}

}  // namespace
