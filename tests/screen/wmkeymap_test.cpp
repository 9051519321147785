// Keymaps compiled at the start from the keyboard definition records of
// DFLTMAP and KEYMAP, handed to the scripted front end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "mkdata.h"
#include "screen/screen_testseam.h"
#include "support/screen_record.h"
#include "screen/internal/wm1.h"
#include "screen/internal/wm1_front.h"
#include "screen/internal/wmfe_script.h"
#include "screen/internal/wmkeymap.h"
#include "support/dictfiles.h"
#include "support/fmdata.h"
#include "support/fmrecords.h"

namespace {

using namespace wm;

struct Key {
  uint16_t code;
  std::vector<uint16_t> seq;
};

// A record of (terminal, user, name, sequence number) with its keys; the
// code list ends at the first free place (0xFFFF).
std::vector<uint8_t> keydef(const std::string& term, const std::string& user, const std::string& name, uint16_t no,
                            const std::vector<Key>& keys) {
  std::vector<uint8_t> r(kKeyDefRecSize, ' ');
  auto text = [&r](size_t at, const std::string& s, size_t n) {
    std::string t = s;
    t.resize(n, ' ');
    std::memcpy(r.data() + at, t.data(), n);
  };
  text(keydef_off::terminal, term, 10);
  text(keydef_off::user, user, 3);
  text(keydef_off::name, name, 10);
  put_le16(r.data() + keydef_off::seq_no, no);
  for (size_t i = 0; i < kKeyDefKeys; ++i) {
    put_le16(r.data() + keydef_off::codes + 2 * i, i < keys.size() ? keys[i].code : 0xFFFF);
    uint8_t* seq = r.data() + keydef_off::seqs + 50 * i;
    for (size_t w = 0; w < 25; ++w) {
      const std::vector<uint16_t> s = i < keys.size() ? keys[i].seq : std::vector<uint16_t>{};
      put_le16(seq + 2 * w, w < s.size() ? s[w] : 0xFFFF);
    }
  }
  return r;
}

// Every record of DFLTMAP in key order; fails the test when the file
// cannot be opened.
std::vector<std::vector<uint8_t>> dfltmap_records() {
  FDB f;
  KDB k[kSysMaxKeys];
  SDB sd[kSysMaxSegs];
  INIT_DDFLTMAP_FDB(&f, k, sd);
  f.fdb_opt |= FI_OPT_NO_SYSDIR;
  f.fdb_acc = 1;
  f.fdb_shr = 15;
  std::vector<std::vector<uint8_t>> out;
  for (const std::string& r : fm_records(f, kKeyDefRecSize)) {
    if (r.size() != kKeyDefRecSize) {  // "open failed: N", or a short record
      ADD_FAILURE() << "DFLTMAP: " << r;
      return {};
    }
    out.emplace_back(r.begin(), r.end());
  }
  return out;
}

std::string rows_text(const std::vector<KeymapRow>& rows) {
  std::string out;
  for (const KeymapRow& r : rows) {
    out += std::to_string(r.code) + ":";
    for (uint16_t w : r.seq) {
      if (w == 0xFFFF) break;
      out += " " + std::to_string(w);
    }
    out += ";";
  }
  return out;
}

// Records in key order → the keymaps and rows they give.
TEST(KeymapRecords, RecordsGroupByNameAndStopAtTheFirstFreeCode) {
  struct Case {
    const char* what;
    std::vector<std::vector<uint8_t>> recs;
    std::vector<std::pair<std::string, std::string>> want;  // name, rows
  };
  const Key up{20002, {27, 91, 65}}, esc{278, {27}}, f1{257, {27, 79, 80}}, tab{20000, {9}};
  std::vector<uint8_t> gap = keydef("xterm", "", "DATA ENTRY", 3, {tab, esc});
  put_le16(gap.data() + keydef_off::codes, 0xFFFF);  // a free first place ends the record's keys
  const Case cases[] = {
      {"one record", {keydef("xterm", "", "DATA ENTRY", 1, {up, esc})},
       {{"DATA ENTRY", "20002: 27 91 65;278: 27;"}}},
      {"two records of a name join",
       {keydef("xterm", "", "DATA ENTRY", 1, {up}), keydef("xterm", "", "DATA ENTRY", 2, {f1})},
       {{"DATA ENTRY", "20002: 27 91 65;257: 27 79 80;"}}},
      {"a new name starts a keymap",
       {keydef("xterm", "", "DATA ENTRY", 1, {up}), keydef("xterm", "", "MENU ENTRY", 1, {tab})},
       {{"DATA ENTRY", "20002: 27 91 65;"}, {"MENU ENTRY", "20000: 9;"}}},
      {"a record without keys", {gap}, {{"DATA ENTRY", ""}}},
      {"ten keys, all taken",
       {keydef("xterm", "", "MENU ENTRY", 1, std::vector<Key>(10, tab))},
       {{"MENU ENTRY", "20000: 9;20000: 9;20000: 9;20000: 9;20000: 9;20000: 9;20000: 9;20000: 9;20000: 9;20000: 9;"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<KeymapGroup> groups;
    for (const auto& r : c.recs) keymap_add_record(&groups, r.data());
    std::vector<std::pair<std::string, std::string>> got;
    for (const KeymapGroup& g : groups) got.emplace_back(g.name, rows_text(g.rows));
    EXPECT_EQ(got, c.want);
  }
}

// The start's compilation over the files of a data directory.
class KeymapStart : public ::testing::Test {
 protected:
  void SetUp() override {
    files_ = std::make_unique<DictFiles>();
    ASSERT_TRUE(files_->ok());
    com_fill();
    com->com_conn = 0;
    com->com_detached = 0;
    std::memcpy(com->com_keymap, "xterm     ", 10);
    std::memcpy(com->com_keymap_user, "ABC", 3);
    xwm_reset_for_tests();
    scr_reset_for_tests();
    screen_standin_reset();
    fe_trm_attach(com->com_trm);
  }
  void TearDown() override {
    xwm_reset_for_tests();
    scr_reset_for_tests();
    screen_standin_reset();
    files_.reset();
  }
  // Describes DFLTMAP and, when asked, KEYMAP in the data directory.
  void describe(bool keymap) {
    std::string text = "file FILE 0SA 00\n", dirs = "file SYSDIR\n";
    int n = 40;
    for (const char* f : {"DFLTMAP", "KEYMAP"}) {
      if (!keymap && std::strcmp(f, "KEYMAP") == 0) break;
      const std::string no = std::to_string(n++);
      text += std::string("rec 0=") + f + " 12=u8:1 100=u32:" + no + " 104=u32:" + no +
              " 124=zero:8 132=u32:7000 136=u32:" + no + "\n";
      dirs += std::string("rec 0=\"   \" 3=0SA 6=\"  \" 8=") + f +
              " 16=u32:0 20=u16:1 564=\"   \" 567=0 568=u32:7000 572=u32:" + no + "\n";
    }
    std::string err;
    ASSERT_EQ(mkdata_load_text(text + dirs, &err), 1) << err;
  }
  void put(const char* file, const std::vector<uint8_t>& rec) { ASSERT_EQ(dict_put_record(file, rec), ""); }
  // The keymaps the front end was handed: "name rows=N handle=H".
  std::vector<std::string> handed() {
    std::vector<std::string> out;
    for (const std::string& l : screen_standin_calls())
      if (l.rfind("fe keymap ", 0) == 0) out.push_back(l.substr(3));
    return out;
  }
  std::unique_ptr<DictFiles> files_;
};

TEST_F(KeymapStart, TheUsersKeymapOfANameWinsAndOtherTerminalsAndUsersAreLeftOut) {
  describe(true);
  const Key up{20002, {27, 91, 65}}, f1{257, {27, 79, 80}};
  put("DFLTMAP", keydef("xterm", "", "DATA ENTRY", 1, {up}));
  put("DFLTMAP", keydef("xterm", "", "MENU ENTRY", 1, {up, f1}));
  put("DFLTMAP", keydef("vt100", "", "DATA ENTRY", 1, {f1, f1, f1}));
  put("KEYMAP", keydef("xterm", "ABC", "DATA ENTRY", 1, {f1, f1}));
  put("KEYMAP", keydef("xterm", "XYZ", "DATA ENTRY", 1, {up, up, up, up}));
  uint32_t status = 7;
  ASSERT_EQ(wm_compile_keymaps(&status, com->com_detached == 0), 1);
  EXPECT_EQ(handed(), (std::vector<std::string>{"keymap DATA ENTRY rows=1 handle=1", "keymap MENU ENTRY rows=2 handle=2",
                                                "keymap DATA ENTRY rows=2 handle=1"}));
  EXPECT_EQ(wm_keymap_handle("DATA ENTRY"), 1u);
  EXPECT_EQ(wm_keymap_handle("MENU ENTRY"), 2u);
  EXPECT_EQ(xwm().default_keymap, 1u);
  EXPECT_EQ(xwm().keymap_handle, 1u);
  EXPECT_EQ(xwm().keymap_name, "DATA ENTRY");
}

// 1,200 keys in 120 records of one keymap reach the front end whole.
TEST_F(KeymapStart, AKeymapOfMoreThan999KeysCompilesWhole) {
  describe(false);
  for (uint16_t no = 1; no <= 120; ++no) {
    std::vector<Key> keys;
    for (uint16_t i = 0; i < 10; ++i) keys.push_back(Key{uint16_t(no * 10 + i), {27, uint16_t(no), i}});
    put("DFLTMAP", keydef("xterm", "", "DATA ENTRY", no, keys));
  }
  uint32_t status = 0;
  ASSERT_EQ(wm_compile_keymaps(&status, com->com_detached == 0), 1);
  EXPECT_EQ(handed(), std::vector<std::string>{"keymap DATA ENTRY rows=1200 handle=1"});
}

// kivo-mkdata's key lines: one key a line, for each terminal type named,
// ten keys to a record numbered from 1; a line it cannot read is refused
// with what is wrong, and nothing of it is written.
TEST_F(KeymapStart, KeyLinesFillRecordsOfTenKeysForEachTerminalTypeNamed) {
  describe(false);
  std::string text = "file DFLTMAP\n";
  for (int i = 0; i < 12; ++i) text += "key xterm,vt100 \"DATA ENTRY\" " + std::to_string(i) + " 27," + std::to_string(i) + "\n";
  text += "key xterm \"MENU ENTRY\" 20000 9\nkey xterm:ABC \"DATA ENTRY\" 274 4\n";
  std::string err;
  ASSERT_EQ(mkdata_load_text(text, &err), 1) << err;
  uint32_t status = 0;
  ASSERT_EQ(wm_compile_keymaps(&status, true), 1);
  EXPECT_EQ(handed(), (std::vector<std::string>{"keymap DATA ENTRY rows=12 handle=1", "keymap MENU ENTRY rows=1 handle=2"}));
  // The records as written: the xterm keymap's two records, numbered 1
  // and 2, the second with two keys and its free places ended.
  std::vector<KeymapGroup> groups;
  std::vector<uint16_t> numbers;
  for (const std::vector<uint8_t>& rec : dfltmap_records()) {
    if (std::memcmp(rec.data(), "xterm", 5) != 0 || std::memcmp(rec.data() + keydef_off::user, "   ", 3) != 0)
      continue;
    numbers.push_back(get_le16(rec.data() + keydef_off::seq_no));
    keymap_add_record(&groups, rec.data());
  }
  EXPECT_EQ(numbers, (std::vector<uint16_t>{1, 2, 1}));
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(rows_text(groups[0].rows).substr(0, 24), "0: 27 0;1: 27 1;2: 27 2;");
  EXPECT_EQ(groups[0].rows.size(), 12u);
  EXPECT_EQ(rows_text(groups[1].rows), "20000: 9;");

  struct Bad {
    const char* line;
    const char* says;
  };
  const Bad bad[] = {
      {"key xterm \"DATA ENTRY\" 20000", "key needs"},
      {"key xterm \"DATA ENTRY\" 40000 9", "bad logical code"},
      {"key xterm \"DATA ENTRY\" 20000 9,256", "bytes are 1 to 24"},
      {"key xterm \"DATA ENTRY\" 20000 9,,9", "bytes are 1 to 24"},
      {"key xterm \"DATA ENTRY\" 20000 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25",
       "bytes are 1 to 24"},
      {"key xterm-256color \"DATA ENTRY\" 20000 9", "terminal types of 1 to 10"},
      {"key xterm,,vt100 \"DATA ENTRY\" 20000 9", "terminal types of 1 to 10"},
      {"key xterm:ABCD \"DATA ENTRY\" 20000 9", "user up to 3"},
      {"key xterm \"DATA ENTRY X\" 20000 9", "keymap name 1 to 10"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.line);
    err.clear();
    EXPECT_EQ(mkdata_load_text(std::string("file DFLTMAP\n") + b.line + "\n", &err), 0);
    EXPECT_NE(err.find(b.says), std::string::npos) << err;
  }
  err.clear();
  EXPECT_EQ(mkdata_load_text("file SYSDFLT\nkey xterm \"DATA ENTRY\" 20000 9\n", &err), 0);
  EXPECT_NE(err.find("holds no keyboard definitions"), std::string::npos) << err;
}

TEST_F(KeymapStart, WithoutADataEntryKeymapOnlyASessionWithoutATerminalStarts) {
  struct Case {
    const char* what;
    bool dfltmap;
    bool data_entry;
    bool menu;
    uint8_t detached;
    int result;
    uint32_t status;  // 0: the open's status, whatever it is
  };
  const Case cases[] = {
      {"a terminal, only a menu keymap", true, false, true, 0, 0, kNoDataEntryKeymap},
      {"a terminal, no records for it", true, false, false, 0, 0, kNoDataEntryKeymap},
      {"no terminal, no keymap", true, false, false, 1, 1, 0},
      {"a terminal and its keymap", true, true, false, 0, 1, 0},
      {"no DFLTMAP file at all", false, false, false, 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    com->com_detached = c.detached;
    if (c.dfltmap) {
      describe(false);
      const Key f1{257, {27, 79, 80}};
      if (c.data_entry) put("DFLTMAP", keydef("xterm", "", "DATA ENTRY", 1, {f1}));
      if (c.menu) put("DFLTMAP", keydef("xterm", "", "MENU ENTRY", 1, {f1}));
      put("DFLTMAP", keydef("linux", "", "DATA ENTRY", 1, {f1}));
    }
    uint32_t status = 0;
    EXPECT_EQ(wm_compile_keymaps(&status, com->com_detached == 0), c.result);
    if (c.status == 1) {
      EXPECT_NE(status, 0u);
    } else if (c.result == 0) {
      EXPECT_EQ(status, c.status);
    }
  }
}

// A new installation's default keymaps: every terminal type delivered has
// "DATA ENTRY" and "MENU ENTRY", each with the OPTION keys 0 to 99 (the
// OPTION key Ctrl-O, then the digit; Ctrl-O twice, then the two digits,
// from 10 on), so a menu option can be picked before anyone teaches kivo
// the terminal's keys; and no byte sequence of a keymap is a second key's
// sequence or the start of one, so each reaches the key it stands for.
TEST(KeymapInstalled, EveryTerminalTypeDeliveredPicksOptions0To99) {
  FmDataDir data;
  ASSERT_TRUE(data.ok());
  std::map<std::string, std::vector<KeymapGroup>> by_terminal;
  for (const std::vector<uint8_t>& rec : dfltmap_records()) {
    const std::string term(reinterpret_cast<const char*>(rec.data()) + keydef_off::terminal, 10);
    keymap_add_record(&by_terminal[term], rec.data());
  }
  const char* const terminals[] = {"xterm     ", "xterm-256c", "screen    ", "screen-256", "tmux      ",
                                   "tmux-256co", "linux     ", "vt100     ", "vt220     "};
  for (const char* term : terminals) {
    SCOPED_TRACE(term);
    const std::vector<KeymapGroup>& groups = by_terminal[term];
    std::vector<std::string> names;
    for (const KeymapGroup& g : groups) names.push_back(g.name);
    ASSERT_EQ(names, (std::vector<std::string>{"DATA ENTRY", "MENU ENTRY"}));
    for (const KeymapGroup& g : groups) {
      SCOPED_TRACE(g.name);
      std::map<uint16_t, std::vector<uint16_t>> option;  // code → its sequence
      std::vector<std::vector<uint16_t>> seqs;
      for (const KeymapRow& r : g.rows) {
        std::vector<uint16_t> seq;
        for (uint16_t w : r.seq) {
          if (w == 0xFFFF) break;
          seq.push_back(w);
        }
        if (r.code < 100) {
          EXPECT_TRUE(option.emplace(r.code, seq).second) << "OPTION " << r.code << " twice";
        }
        seqs.push_back(seq);
      }
      ASSERT_EQ(option.size(), 100u);
      const uint16_t kOptionKey = 15, k0 = '0';
      for (uint16_t n = 0; n < 100; ++n) {
        const std::vector<uint16_t> want =
            n < 10 ? std::vector<uint16_t>{kOptionKey, uint16_t(k0 + n)}
                   : std::vector<uint16_t>{kOptionKey, kOptionKey, uint16_t(k0 + n / 10), uint16_t(k0 + n % 10)};
        EXPECT_EQ(option[n], want) << "OPTION " << n;
      }
      for (size_t i = 0; i < seqs.size(); ++i)
        for (size_t j = 0; j < seqs.size(); ++j)
          if (i != j && seqs[i].size() <= seqs[j].size()) {
            EXPECT_FALSE(std::equal(seqs[i].begin(), seqs[i].end(), seqs[j].begin()))
                << "row " << i << " is row " << j << " or its start";
          }
    }
  }
}

}  // namespace
