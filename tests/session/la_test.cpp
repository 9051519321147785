// Message texts by number: language choice and fall-back, severity
// prefixes, parameters, centring, the kept system-error text, the common
// area's language words, message lists and the message window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dictionary/dictionary_testseam.h"
#include "filemgr/filemgr_testseam.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "session/la.h"
#include "foundation/memory.h"
#include "dictionary/dictionary.h"
#include "procrt/procrt.h"
#include "session/session_testseam.h"
#include "support/screen_record.h"
#include "mkdata.h"
#include "support/dictfiles.h"
#include "support/fmdata.h"
#include "support/tempdir.h"
#include "support/wmstart.h"
#include "support/screen_model.h"

namespace {

const char* const kEng =
    "# test texts\n"
    "1001 0 Hello\n"
    "1002 1 Disk almost full\n"
    "1003 2 Record ~1 not found in ~2\n"
    "1004 0 Only in English\n"
    "880 0 WARNING\n"
    "890 0 ERROR\n"
    "740 0 mmmjanfebmarAPRMAYJUNJULAUGSEPOCTNOVDEC\n"
    "750 0 month     january   february  MARCH     APRIL     MAY       JUNE      JULY      AUGUST    "
    "SEPTEMBER OCTOBER   NOVEMBER  DECEMBER\n"
    "930 0 MENU\n"
    "105120 0 CALC\n"
    "300090 0 Press CANCEL to continue\n";
const char* const kFra =
    "1001 0 Bonjour\n"
    "880 0 attention\n";

std::string text_of(const std::vector<char>& b) { return std::string(b.data(), b.size()); }

std::string padded(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

int g_reads;
int counting_reader(const char* ver, const char* lang, uint32_t number, LaMsg* out) {
  ++g_reads;
  return la_source_reader(ver, lang, number, out);
}

class Messages : public ::testing::Test {
 protected:
  void SetUp() override {
    com_fill();
    com->com_conn = 1;  // internal faults come back without the console
    com->com_gbl_scope = 1;
    mm_reset_for_tests();
    la_reset_for_tests();
    files = std::make_unique<DictFiles>();  // the system parameters are read from their file
    ASSERT_TRUE(files->ok());
    pidict_reset_for_tests();
    write_file(dir.file("ENG.txt"), kEng);
    write_file(dir.file("FRA.txt"), kFra);
    setenv("KIVO_MSG_SOURCE", dir.path().c_str(), 1);
    la_set_msg_reader(la_source_reader);  // these texts straight from their source
    std::memcpy(com->com_lang, "ENG", 3);
    ut_dbg[0] = '\0';
    ASSERT_EQ(la_slct(code("00 "), 1), 1);
    screen_standin_calls().clear();
  }
  void TearDown() override {
    la_reset_for_tests();
    pidict_reset_for_tests();
    files.reset();
    unsetenv("KIVO_MSG_SOURCE");
    unsetenv("KIVO_SYS_ERR_LOG");
  }
  char* code(const char* c) {
    std::memcpy(code_buf, c, 3);
    return code_buf;
  }
  // The text of a message as shown, into a buffer of `cap` characters.
  std::string shown(uint32_t number, size_t cap, size_t* len = nullptr, uint16_t* sev = nullptr) {
    std::vector<char> b(cap, '#');
    UtBuf d{uint16_t(cap), b.data()};
    size_t n = la_xlate_at(number, &d, sev, "X", 10);
    if (len) *len = n;
    return text_of(b);
  }
  TempDir dir;
  std::unique_ptr<DictFiles> files;
  char code_buf[3];
};

TEST_F(Messages, TextsCarryTheirSeverityPrefixAndAreBlankFilled) {
  struct Case {
    uint32_t number;
    size_t cap;
    std::string text;
    size_t result;
    uint16_t severity;
  } cases[] = {
      {1001, 10, "Hello", 5, 0},
      {1002, 40, "WARNING - Disk almost full", 26, 1},
      {1002, 12, "WARNING - Di", 12, 1},  // word, separator and text never pass the capacity
      {1002, 5, "WARNI", 5, 1},
      {999999, 60, "ERROR - Unknown error code: 999999 (X:10)", 41, 3},
  };
  for (const Case& c : cases) {
    size_t len = 0;
    uint16_t sev = 99;
    EXPECT_EQ(shown(c.number, c.cap, &len, &sev), padded(c.text, c.cap)) << c.number << "/" << c.cap;
    EXPECT_EQ(len, c.result) << c.number << "/" << c.cap;
    EXPECT_EQ(sev, c.severity) << c.number;
  }
  // Without a buffer: the whole shown length.
  EXPECT_EQ(la_xlate_at(1002, nullptr, nullptr, "X", 1), 26u);
}

TEST_F(Messages, SessionLanguageFallsBackToEnglish) {
  std::memcpy(com->com_lang, "FRA", 3);
  EXPECT_EQ(shown(1001, 7), "Bonjour");
  EXPECT_EQ(shown(1004, 15), "Only in English");
  char buf[8];
  EXPECT_STREQ(la_get_str(buf, sizeof buf, 1004), "Only in");  // size - 1 characters
  EXPECT_EQ(la_get_str(buf, sizeof buf, 424242), nullptr);
}

TEST_F(Messages, NoLanguageSelectedIsAnInternalFault) {
  la_reset_for_tests();
  EXPECT_EQ(la_xlate_at(1001, nullptr, nullptr, "X", 1), 0u);
  EXPECT_STREQ(ut_dbg, "Message text not accessed - error '1001'");
}

TEST_F(Messages, SystemErrorTextIsMessage200650) {
  std::string log = dir.file("syserr.log");
  setenv("KIVO_SYS_ERR_LOG", log.c_str(), 1);
  la_init();
  la_sys_err("disk full");
  uint16_t sev = 0;
  EXPECT_EQ(shown(kMsgSysErr, 20, nullptr, &sev), padded("ERROR - *disk full", 20));
  EXPECT_EQ(sev, 3);
  la_sys_err(nullptr, 12);
  EXPECT_STREQ(la_sys_err_text(), "*System Error 12 Reported");
  EXPECT_EQ(read_file(log), "disk full\nSystem Error 12 Reported\n");
}

TEST_F(Messages, ParametersAreSubstituted) {
  auto desc = [](const char* s) { return UtDesc{uint16_t(std::strlen(s)), s}; };
  struct Case {
    const char* source;
    std::vector<const char*> parms;
    size_t cap;
    std::string want;
  } cases[] = {
      {"Rec ~1 of ~2 (~3)", {"12  ", "40"}, 20, "Rec 12 of 40 (~3)"},
      {"~5 stays, ~ too, and ~", {"a", "b"}, 24, "~5 stays, ~ too, and ~"},
      {"[~1]", {"    "}, 6, "[ ]"},  // a blank parameter keeps its first character
      {"[~1]", {""}, 6, "[]"},
      {"Long ~1", {"parameter"}, 8, "Long par"},
  };
  for (const Case& c : cases) {
    std::vector<UtDesc> parms;
    for (const char* p : c.parms) parms.push_back(desc(p));
    std::vector<char> out(c.cap, '#');
    UtBuf t{uint16_t(c.cap), out.data()};
    UtDesc src = desc(c.source);
    int n = sub_parm(&t, &src, parms.data(), int(parms.size()));
    EXPECT_EQ(text_of(out), padded(c.want, c.cap)) << c.source;
    EXPECT_EQ(n, int(std::min(c.want.size(), c.cap))) << c.source;
  }
}

TEST_F(Messages, CentredTextWithParameters) {
  std::vector<char> out(30, '#');
  UtBuf t{30, out.data()};
  UtDesc rec{2, "17"}, file{5, "ORDER"};
  uint16_t sev = 0;
  la_center(5, &t, 1003, &sev, &rec, &file);
  EXPECT_EQ(text_of(out), "ERROR - Record 17 not found in");
  EXPECT_EQ(sev, 2);
  std::vector<char> small(11, '#');
  UtBuf s{11, small.data()};
  la_center(2, &s, 1001);
  EXPECT_EQ(text_of(small), "   Hello   ");
}

TEST_F(Messages, SelectingLanguagesByScope) {
  la_set_msg_reader(counting_reader);
  g_reads = 0;
  EXPECT_EQ(la_slct(code("00 "), 1), 1);  // current language, same scope
  EXPECT_EQ(g_reads, 0);

  std::memcpy(com->com_lang, "FRA", 3);
  ASSERT_EQ(la_slct(code("FRA"), 3), 1);  // a deeper scope pushes
  EXPECT_EQ(std::string(reinterpret_cast<char*>(com->com_wrd_warning), 9), "attention");
  std::memcpy(com->com_lang, "ENG", 3);  // the "FR" file no longer serves the session
  ASSERT_EQ(la_slct(code("00 "), 3), 1);  // the previous language pops back
  EXPECT_EQ(std::string(reinterpret_cast<char*>(com->com_wrd_warning), 9), "WARNING  ");
  EXPECT_STREQ(ut_dbg, "");

  EXPECT_EQ(la_slct(code("00 "), 0), 0);  // below the current level
  EXPECT_STREQ(ut_dbg, "la_slct() - invalid scope");

  char* mu = code("MUX");
  EXPECT_EQ(la_slct(mu, 4), 0);  // never opened
  EXPECT_EQ(std::string(mu, 3), "00X");
  EXPECT_EQ(la_slct(code("DEU"), 4), 0);  // no such message file
}

TEST_F(Messages, LoadComRefillsTheLanguageWords) {
  std::vector<uint8_t> sysparm(kDsysparmSize, ' ');
  std::memcpy(sysparm.data() + 308, "EUR", 3);
  sysparm[311] = 2;
  sysparm[312] = ',';
  ASSERT_EQ(dict_put_record("SYSPARM", sysparm), "");
  pidict_reset_for_tests();
  load_com();
  const ComArea& c = *com;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.com_mon_abbr[1]), 3), "JAN");  // upper-cased
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.com_mon_nam[2]), 10), "FEBRUARY  ");
  EXPECT_EQ(c.com_mon_len[9], 9);
  EXPECT_EQ(c.com_mon_len[0], 5);
  EXPECT_EQ(com_text_view(c.com_proc_type_nam[1]), padded("MENU", 30));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.com_cur_sym), 3), "EUR");
  EXPECT_EQ(c.com_cur_sym_len, 3);
  EXPECT_EQ(c.com_cur_opt, 2);
  EXPECT_EQ(c.com_dec_sep, ',');
  EXPECT_EQ(c.com_thou_sep, ',');  // blank in the parameters: the built-in default
}

TEST_F(Messages, ListReadsBackByGroupThenHighestSeverity) {
  uint32_t list = la_create_fi(60, 1);
  ASSERT_NE(list, 0u);
  EXPECT_EQ(la_show_msg(list, nullptr), 0u);  // empty: nothing shown
  EXPECT_TRUE(screen_standin_calls().empty());

  la_write_txt(list, "plain %d", 1);
  la_add_msg_ex(list, 2, 1001, 0);
  UtDesc parm{3, "KEY"};
  la_add_msg(list, 1003, &parm);
  la_add_msg_ex(list, 1, 1004, 0);
  uint8_t* rec = la_msg_rec(list);
  put_le16(rec + 4, 0);
  put_le16(rec + 6, 6);
  std::memcpy(rec + 8, "by ~1 ", 6);
  UtDesc who{3, "ops"};
  la_add_msg(list, 0, &who);

  ASSERT_TRUE(start_window_manager());  // the shows reach the scripted front end
  com->com_scr_cols = 40;
  std::vector<WmModelView> shows;
  screen_watch_shows([&](const WmModelView& v) { shows.push_back(v); });
  screen_standin_push_key(13);  // not a leaving key: shown again
  screen_standin_push_key(274);
  uint32_t key = 0;
  la_show_msg(list, &key);
  EXPECT_EQ(key, 274u);
  // Both shows waited for the operator (the front end's own lines and the
  // show cycle's scope clearing come between).
  std::vector<std::string> calls = screen_standin_calls();
  // The front end was shown the list's surface with the cursor on its
  // window's first cell.
  std::vector<std::string> fe = calls;
  std::erase_if(fe, [](const std::string& l) { return l.rfind("fe show ", 0) != 0; });
  ASSERT_EQ(fe.size(), 2u);
  for (const std::string& l : fe) EXPECT_NE(l.find(" cur=1,1 "), std::string::npos) << l;
  std::erase_if(calls, [](const std::string& l) { return l.rfind("wm_show ", 0) != 0; });
  EXPECT_EQ(calls, (std::vector<std::string>{"wm_show 7 key=13", "wm_show 7 key=274"}));
  // The shows found the list in a window filling a surface of its own of
  // the global level, and the prompt on row 3 of the status surface (none
  // here: detached) over the screen's width.
  screen_watch_shows(nullptr);
  ASSERT_EQ(shows.size(), 2u);
  const WmModelView& shown = shows[1];
  ASSERT_EQ(shown.surfaces.size(), 1u);
  const WmModelSurface& s = shown.surfaces[0];
  EXPECT_EQ(s.rows, 5);
  EXPECT_EQ(s.cols, 34);
  EXPECT_EQ(s.scope, com->com_gbl_scope);
  ASSERT_EQ(shown.windows.size(), 2u);
  const WmModelWindow& w = shown.windows[0];
  EXPECT_EQ(w.srf, s.handle);
  EXPECT_EQ(std::vector<int32_t>({w.row, w.col, w.rows, w.cols}), std::vector<int32_t>({1, 1, 5, 34}));
  EXPECT_EQ(w.scope, com->com_gbl_scope);
  EXPECT_EQ(w.regions, std::vector<std::string>{padded("ERROR - Hello", 34) +
                                                padded("ERROR - Record KEY not found in ~2", 34) +
                                                padded("WARNING - Only in English", 34) + padded("plain 1", 34) +
                                                padded("by ops", 34)});
  const WmModelWindow& prompt = shown.windows[1];
  EXPECT_EQ(prompt.srf, 0u);
  EXPECT_EQ(std::vector<int32_t>({prompt.row, prompt.col, prompt.rows, prompt.cols}),
            std::vector<int32_t>({3, 1, 1, 40}));
  EXPECT_EQ(prompt.scope, com->com_gbl_scope);
  ASSERT_EQ(prompt.regions.size(), 1u);
  EXPECT_EQ(prompt.regions[0].size(), 40u);
  EXPECT_NE(prompt.regions[0].find("Press CANCEL to continue"), std::string::npos);
  // Once the operator left, the surface and both windows are gone.
  const WmModelView after = screen_model_view();
  EXPECT_TRUE(after.surfaces.empty());
  EXPECT_TRUE(after.windows.empty());
  la_free_fi(list);
  end_window_manager();
}

}  // namespace

namespace {

// The texts kept in the source tree: every line well formed, and the words
// they give the common area are those the session starts with.
TEST(MessageSource, ShippedTextsAreWellFormedAndMatchTheStartUpWords) {
  std::string dir = std::string(KIVO_SOURCE_DIR) + "/src/session/messages";
  std::string all = read_file(dir + "/ENG.txt");
  ASSERT_FALSE(all.empty());
  size_t pos = 0, lines = 0;
  std::vector<uint32_t> numbers;
  while (pos < all.size()) {
    size_t end = all.find('\n', pos);
    std::string line = all.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? all.size() : end + 1;
    if (line.empty() || line[0] == '#') continue;
    ++lines;
    char* after = nullptr;
    unsigned long n = std::strtoul(line.c_str(), &after, 10);
    ASSERT_TRUE(after != line.c_str() && after[0] == ' ' && after[1] >= '0' && after[1] <= '3' && after[2] == ' ')
        << line;
    EXPECT_LE(std::strlen(after + 3), kLaTextMax) << line;
    numbers.push_back(uint32_t(n));
  }
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(std::adjacent_find(numbers.begin(), numbers.end()), numbers.end()) << "a number given twice";
  EXPECT_GT(lines, 400u);

  // Read back from the MESSAGE file that a new installation gets from them.
  mm_reset_for_tests();
  unsetenv("KIVO_MSG_SOURCE");
  FmDataDir data;
  ASSERT_TRUE(data.ok());
  std::vector<uint8_t> before(com_bytes(), com_bytes() + kComSize);
  std::memcpy(com->com_lang, "ENG", 3);
  before[offsetof(ComArea, com_lang)] = 'E';
  before[offsetof(ComArea, com_lang) + 1] = 'N';
  before[offsetof(ComArea, com_lang) + 2] = 'G';
  char start[3] = {'0', '0', ' '};
  ASSERT_EQ(la_slct(start, 1), 1);
  // Word fields, names and their lengths, currency: byte for byte as at start.
  for (auto [from, to] : {std::pair{offsetof(ComArea, com_wrd_user), offsetof(ComArea, com_wrd_cancel)},
                          std::pair{offsetof(ComArea, com_yes_no), offsetof(ComArea, com_cur_sym)},
                          std::pair{offsetof(ComArea, com_date_parts), offsetof(ComArea, com_user_ok)}})
    for (size_t i = from; i < to; ++i)
      EXPECT_EQ(com_bytes()[i], before[i]) << "offset " << i << " '" << char(com_bytes()[i]) << "'";
  EXPECT_EQ(std::string(reinterpret_cast<char*>(com->com_cur_sym), 3), "$  ");
  EXPECT_EQ(com_text_view(com->com_proc_type_nam[12]), padded("FILE", 30));
}

// Texts through the MESSAGE files of "0LA" as a session reads them: the
// base file of version "00" written from the shipped source, and a file of
// version "FR" holding a few texts of its own.
class MessageFile : public ::testing::Test {
 public:
  MessageFile() : data(true) {}

 protected:
  void SetUp() override {
    ASSERT_TRUE(data.ok());
    write_file(data.dir.file("FRA.txt"), "200450 2 Enregistrement ~1 absent\n880 0 ATTENTION\n");
    std::string err;
    // A language version is a version of "0LA" with its own APPL record;
    // its MESSAGE file is described as the installation describes the base
    // language's.
    ASSERT_EQ(mkdata_load_text("file APPL\nrec 4=0LA 7=FR\n"
                               "messages " + data.dir.file("FRA.txt") + " FR\n"
                               "compile 0LA FR stamp=7000,10\n"
                               "filedef 0LA FR MESSAGE rlen=508 number=6 number2=7 keys=1 18=1\n"
                               "element 0LA FR \"MESSAGE NUMBER\" file=MESSAGE seq=1 len=4 type=5 digits=10 keyno=0\n"
                               "element 0LA FR \"MESSAGE SEVERITY\" file=MESSAGE seq=2 len=2 type=5 digits=4\n"
                               "element 0LA FR \"MESSAGE SPARE\" file=MESSAGE seq=3 len=2 type=5 digits=4\n"
                               "element 0LA FR \"MESSAGE TEXT\" file=MESSAGE seq=4 len=500\n",
                               &err),
              1)
        << err;
    std::memcpy(com->com_lang, "ENG", 3);
    char start[3] = {'0', '0', ' '};
    ASSERT_EQ(la_slct(start, 1), 1);
  }
  std::string shown(uint32_t number, size_t cap, uint16_t* sev = nullptr) {
    std::vector<char> b(cap, '#');
    UtBuf d{uint16_t(cap), b.data()};
    la_xlate_at(number, &d, sev, "X", 10);
    return std::string(b.data(), b.size());
  }
  FmDataDir data;
};

TEST_F(MessageFile, TextsWithParametersFromTheBaseFile) {
  uint16_t sev = 9;
  EXPECT_EQ(shown(880, 10, &sev), padded("WARNING", 10));
  EXPECT_EQ(sev, 0);
  EXPECT_EQ(shown(200450, 30, &sev), padded("ERROR - Record not found", 30));
  EXPECT_EQ(sev, 2);
  // A stored text with its parameter filled in, centred.
  UtDesc p{7, "AMOUNT "};
  std::vector<char> out(60, '#');
  UtBuf ob{60, out.data()};
  la_center(4, &ob, 100045, &sev, &p);
  EXPECT_EQ(std::string(out.data(), out.size()),
            padded("   ERROR - Element AMOUNT is not aligned on its boundary", 60));
  EXPECT_EQ(sev, 2);
  // A number the file does not hold.
  EXPECT_EQ(shown(999999, 60), padded("ERROR - Unknown error code: 999999 (X:10)", 60));
}

TEST_F(MessageFile, ALanguageFileFallsBackToTheBaseFile) {
  char fr[3] = {'F', 'R', 'A'};
  std::memcpy(com->com_lang, "FRA", 3);
  ASSERT_EQ(la_slct(fr, 2), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(com->com_wrd_warning), 9), "ATTENTION");
  UtDesc p{4, "CUST"};
  std::vector<char> out(40, '#');
  UtBuf ob{40, out.data()};
  la_center(4, &ob, 200450, nullptr, &p);
  EXPECT_NE(std::string(out.data(), 40).find("Enregistrement CUST absent"), std::string::npos);
  // Not in the "FR" file: the base text.
  EXPECT_EQ(shown(790, 5), "USER:");
  char de[3] = {'D', 'E', 'U'};
  EXPECT_EQ(la_slct(de, 3), 0);  // no MESSAGE file of version "DE"
}

}  // namespace
