// Writing a text print file and ending it: the bytes of carriage control
// and overstrikes, the job file's 17 lines, a seeded round trip through
// read-back, and what the cleanup hands on (print script, client, KEEP,
// print flag off) with its failures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/foundation.h"
#include "foundation/system.h"
#include "report/pmunix.h"
#include "report/report_testseam.h"
#include "report_fixture.h"
#include "support/fmdata.h"
#include "support/tempdir.h"

namespace {

// The tests drive the print manager from the writing side and compare the files it leaves. PmWrite
// sends PLBs through the write slot, closes and looks at the raw bytes, or opens the file again
// and compares the decoded lines with a prediction. The job text is checked straight from a filled
// block, without a print file. PmCleanup builds a one-line report, runs the cleanup slot and looks
// at what is left on disk and in the log of the print script. In each of these paths pm_bld comes
// before the slots are used, since it fills them.
const std::string kWriteBs = "\b";

// A null text and an empty one are different input: null goes into the PLB as a null pointer,
// while an empty string becomes ten blanks that a span can still underline.
struct TLine {
  uint8_t cr_ctl;
  uint8_t cnt;
  const char* text;  // null: a pure carriage control
  std::vector<PlbSpan> spans = {};
};

// Columns count from 1, so start 5 with length 3 covers columns 5, 6 and 7.
PlbSpan span(uint32_t attr, uint16_t start, uint16_t len) { return PlbSpan{attr, start, len, 0, {}}; }

void blank_pm(pm_blk* pm) { pm_blank(pm); }

// Fields are blank-padded and have no terminating null; a value longer than the field is cut at
// its width.
void put(char* field, size_t width, const std::string& v) {
  std::memset(field, ' ', width);
  std::memcpy(field, v.data(), std::min(v.size(), width));
}

class PmWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    pmunix_reset_for_tests();
    setenv("KIVO_PRT_FI_DIR", tmp.path().c_str(), 1);
  }
  void TearDown() override { pmunix_reset_for_tests(); }
  // The bytes a report of these lines leaves, width 10.
  std::string write(const std::vector<TLine>& lines, bool old_style) {
    if (old_style) setenv("KIVO_427_PRINT_FILES", "", 1);
    pm_blk pm;
    blank_pm(&pm);
    char path[kPmPathLen];
    EXPECT_EQ(pm_bld(&pm, path), 1);
    for (const TLine& l : lines) {
      std::string text = l.text != nullptr ? l.text : "";
      // Fills the text up to the PLB's width of 10. The expected bytes hold no trailing blanks
      // except where a span covers them, so FIRST comes out as 5 bytes, but a span over columns 5
      // to 7 of a blank text brings out 7 columns.
      text.resize(10, ' ');
      std::vector<PlbSpan> spans = l.spans;
      PLB plb{l.text != nullptr ? text.data() : nullptr, nullptr, nullptr, 10, spans.empty() ? nullptr : spans.data(),
              uint8_t(spans.size()), l.cr_ctl, l.cnt, nullptr, nullptr};
      EXPECT_EQ(pm.slots.write(&pm, &plb), 1);
    }
    // Closing comes before reading, because lines still in the write buffer are not yet in the
    // file.
    EXPECT_EQ(pm_close(&pm), 1);
    const std::string bytes = read_file(tmp.file("PRTFI000"));
    // Frees the name PRTFI000 for the next call, which looks for its output under that fixed name.
    unlink(tmp.file("PRTFI000").c_str());
    pmunix_reset_for_tests();
    unsetenv("KIVO_427_PRINT_FILES");
    return bytes;
  }
  TempDir tmp;
};

struct GoldenCase {
  const char* name;
  std::vector<TLine> lines;
  std::string new_style;
  std::string old_style;
};

TEST_F(PmWrite, GoldenBytes) {
  const std::string ul = kWriteBs + "_";
  // Where underline meets bright or fill, each of the three strikes gets its own underscore. A
  // fill replaces the character below it, so x is written as a, m, w. An unknown carriage control
  // writes its text with no advance, which is why A and B end up side by side.
  const GoldenCase cases[] = {
      {"one page", {{PLB_CR_CTL_FF, 0, "FIRST"}, {PLB_CR_LINE_CNT, 1, "SECOND"}, {PLB_CR_LINE_CNT, 1, "THIRD"}},
       "FIRST\nSECOND\nTHIRD", "FIRST\nSECOND\nTHIRD"},
      {"second page", {{PLB_CR_CTL_FF, 0, "A"}, {PLB_CR_LINE_CNT, 1, "B"}, {PLB_CR_CTL_FF, 0, "C"}}, "A\nB\r\fC",
       "A\nB\fC"},
      {"advance 2 at the top", {{PLB_CR_CTL_FF, 0, nullptr}, {PLB_CR_LINE_CNT, 2, "X"}}, "\nX", "\n\nX"},
      {"position 3 at the top", {{PLB_CR_CTL_FF, 0, nullptr}, {PLB_CR_LINE_POS, 3, "X"}}, "\n\n\nX", "\n\n\nX"},
      {"position 3 after a first line", {{PLB_CR_CTL_FF, 0, "A"}, {PLB_CR_LINE_POS, 3, "B"}}, "A\n\nB", "A\n\n\nB"},
      {"underlined blanks 5 to 7", {{PLB_CR_LINE_CNT, 0, "", {span(kPlbUnderline, 5, 3)}}},
       "    " + (" " + ul) + (" " + ul) + (" " + ul), "    " + (" " + ul) + (" " + ul) + (" " + ul)},
      {"bright A", {{PLB_CR_LINE_CNT, 0, "A", {span(kPlbBright, 1, 1)}}}, "A" + kWriteBs + "A" + kWriteBs + "A",
       "A" + kWriteBs + "A" + kWriteBs + "A"},
      {"bright underlined A", {{PLB_CR_LINE_CNT, 0, "A", {span(kPlbBright | kPlbUnderline, 1, 1)}}},
       "A" + ul + kWriteBs + "A" + ul + kWriteBs + "A" + ul, "A" + ul + kWriteBs + "A" + ul + kWriteBs + "A" + ul},
      {"fill", {{PLB_CR_LINE_CNT, 0, "x", {span(kPlbFillBoth, 1, 1)}}}, "a" + kWriteBs + "m" + kWriteBs + "w",
       "a" + kWriteBs + "m" + kWriteBs + "w"},
      {"underlined fill", {{PLB_CR_LINE_CNT, 0, "x", {span(kPlbFillBoth | kPlbUnderline, 1, 1)}}},
       "a" + ul + kWriteBs + "m" + ul + kWriteBs + "w" + ul, "a" + ul + kWriteBs + "m" + ul + kWriteBs + "w" + ul},
      {"invisible", {{PLB_CR_LINE_CNT, 0, "SECRET", {span(kPlbInvisible | kPlbInverse, 1, 6)}}}, "      ", "      "},
      {"span beyond the text", {{PLB_CR_LINE_CNT, 0, "AB", {span(kPlbUnderline, 5, 2)}}}, "AB  " + (" " + ul) + (" " + ul),
       "AB  " + (" " + ul) + (" " + ul)},
      {"a first page begun without a form feed", {{PLB_CR_LINE_CNT, 1, "A"}, {PLB_CR_CTL_FF, 0, "B"}}, "A\r\fB",
       "\nA\fB"},
      {"a first page of advances only", {{PLB_CR_LINE_CNT, 2, nullptr}, {PLB_CR_CTL_FF, 0, "B"}}, "\n\r\fB",
       "\n\n\fB"},
      {"unknown carriage control", {{PLB_CR_LINE_CNT, 0, "A"}, {9, 5, "B"}}, "AB", "AB"},
  };
  for (const GoldenCase& c : cases) {
    EXPECT_EQ(write(c.lines, false), c.new_style) << c.name;
    EXPECT_EQ(write(c.lines, true), c.old_style) << c.name << " (old style)";
  }
}

// An advance past 255 lines is the caller's to split; each control of at
// most 255 is written whole.
// Lines enough to fill the file's write buffer several times, each with no
// span, a span that ends before its text does, or one that ends beyond it:
// every byte comes out in its place, across every refill of the buffer.
TEST_F(PmWrite, ManyLinesComeOutWholeAcrossTheWriteBuffer) {
  std::vector<TLine> lines;
  std::vector<std::string> texts;
  std::string want;
  // The lines keep c_str() pointers into these strings. Without the reserve a growing vector would
  // move the strings and leave earlier pointers dangling.
  texts.reserve(3000);
  for (int i = 0; i < 3000; ++i) {
    texts.push_back(std::to_string(1000 + i) + std::string(size_t(i % 5), 'x'));  // 4 to 8 characters
    const char* t = texts.back().c_str();
    const std::string shown = texts.back();
    switch (i % 3) {
      case 0:
        lines.push_back({PLB_CR_LINE_CNT, 1, t});
        want += "\n" + shown;
        break;
      case 1:  // underlined column 2, then plain text
        lines.push_back({PLB_CR_LINE_CNT, 1, t, {span(kPlbUnderline, 2, 1)}});
        want += "\n" + shown.substr(0, 2) + kWriteBs + "_" + shown.substr(2);
        break;
      default:  // underlined blanks at 9 and 10, beyond the text
        lines.push_back({PLB_CR_LINE_CNT, 1, t, {span(kPlbUnderline, 9, 2)}});
        want += "\n" + shown + std::string(8 - shown.size(), ' ') + " " + kWriteBs + "_ " + kWriteBs + "_";
        break;
    }
  }
  want.erase(0, 1);  // a page's first line is its line 1
  const std::string got = write(lines, false);
  // Guards the test itself: with too little output the buffer would not be refilled several times
  // and the comparison would prove less.
  ASSERT_GT(got.size(), 3u * 8192);
  EXPECT_EQ(got, want);
}

// The count is one byte, so 255 is the largest advance a single control can hold. None of it is
// taken off here, since A already stands on the page's first line.
TEST_F(PmWrite, AdvanceOf255IsWrittenWhole) {
  EXPECT_EQ(write({{PLB_CR_LINE_CNT, 0, "A"}, {PLB_CR_LINE_CNT, 255, "B"}}, false), "A" + std::string(255, '\n') + "B");
}

// ---------------------------------------------------------------------------
// The job file

struct JobCase {
  const char* name;
  void (*set)(pm_blk*);
  std::vector<std::string> want;  // the lines that differ from kPlain, "key=value"
};

const std::vector<std::string> kPlain = {
    "-mode=SPOOL",     "-disposition=SAVE", "-copies=2",         "-notify=Yes",    "-banner=No",
    "-format=TEXT",    "-priority=HIGH",    "-date=",            "-user=Jo Smith", "-printer_name=LP1",
    "-printer_id=Line printer one",          "-printer_ctl=ctl p", "-printer_queue=Q1", "-form_name=WIDE",
    "-form_id=Wide paper",                   "-form_ctl=ctl f",   "-rpt_options=opt a b",
};

void plain_job(pm_blk* pm) {
  blank_pm(pm);
  pm->mode = PM_MODE_SPOOL;
  pm->disp = PM_DISP_SAVE;
  pm->copies = 2;
  pm->notify = 1;
  put(pm->format, 10, "TEXT");
  put(pm->priority, 10, "HIGH");
  put(pm->prt_name, 10, "LP1");
  put(pm->prt_id, 80, "Line printer one");
  put(pm->prt_ctl, 100, "ctl p");
  put(pm->prt_queue, 30, "Q1");
  put(pm->form_name, 10, "WIDE");
  put(pm->form_id, 80, "Wide paper");
  put(pm->form_ctl, 100, "ctl f");
  put(pm->rpt_options, 256, "opt a b");
}

// Splits text whose lines all end in LF. The closing LF adds no empty element, so a job file of 17
// lines gives 17 strings.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t nl = text.find('\n', at);
    out.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return out;
}

TEST(PmJobFile, SeventeenLinesInOrder) {
  char user[80];
  put(user, 80, "Jo Smith");
  // Values out of range fall back and are not copied through: mode 0 or 9 gives HOLD, 300 copies
  // give 1 and disposition 7 gives SCRATCH. Control characters are dropped from a field, because a
  // line break kept in the form id would start a second -mode line in the job file.
  const JobCase cases[] = {
      {"plain", [](pm_blk*) {}, {}},
      {"mode 0", [](pm_blk* pm) { pm->mode = 0; }, {"-mode=HOLD"}},
      {"mode 9", [](pm_blk* pm) { pm->mode = 9; }, {"-mode=HOLD"}},
      {"300 copies", [](pm_blk* pm) { pm->copies = 300; }, {"-copies=1"}},
      {"disposition 7", [](pm_blk* pm) { pm->disp = 7; }, {"-disposition=SCRATCH"}},
      {"a report date",
       [](pm_blk* pm) {
         uint8_t tv[8];
         ss_parse_host_time(tv, "2026121703040506");
         std::memcpy(pm->rpt_date, tv, 8);
       },
       {"-date=2026121703040506"}},
      {"CR and LF in the form id", [](pm_blk* pm) { put(pm->form_id, 80, "Wide\r\n-mode=KEEP\x01 paper"); },
       {"-form_id=Wide-mode=KEEP paper"}},
      {"a blank field", [](pm_blk* pm) { put(pm->prt_queue, 30, ""); }, {"-printer_queue="}},
  };
  for (const JobCase& c : cases) {
    pm_blk pm;
    plain_job(&pm);
    c.set(&pm);
    std::vector<std::string> want = kPlain;
    // Each override replaces the plain line with the same key before the equals sign. The other
    // lines stay, so a case also shows that its change touched nothing else and kept the order.
    for (const std::string& w : c.want)
      for (std::string& line : want)
        if (line.substr(0, line.find('=')) == w.substr(0, w.find('='))) line = w;
    const std::string text = pm_job_text(&pm, user, PmJobModes::kNormalised);
    EXPECT_EQ(lines_of(text), want) << c.name;
    EXPECT_EQ(text.back(), '\n') << c.name;
  }
}

// ---------------------------------------------------------------------------
// Round trip

struct Written {
  uint8_t cr_ctl;
  uint8_t cnt;
  std::string text;
  std::vector<uint32_t> attrs;  // per column, what read-back gives
};

// Random pages of random lines, written and read back: the text, the
// carriage controls and the attributes come back, up to the mappings the
// format makes (bright underscore reads as underline, a fill as a blank
// with 0x1000, invisible as blanks, the CR of CR FF ends the line before).
TEST_F(PmWrite, RandomLinesComeBack) {
  // The seed differs from run to run and is put into the failure trace, so that a failing run can
  // be repeated with it.
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  auto pick = [&rng](int n) { return int(rng() % unsigned(n)); };
  const uint32_t kAttrs[] = {0, kPlbBright, kPlbUnderline, kPlbBright | kPlbUnderline, kPlbFillBoth,
                             kPlbFillBoth | kPlbUnderline, kPlbInvisible, kPlbInverse};
  const uint16_t width = 40;
  for (int round = 0; round < 20; ++round) {
    const bool old_style = pick(2) == 1;
    if (old_style) setenv("KIVO_427_PRINT_FILES", "1", 1);
    pm_blk pm;
    blank_pm(&pm);
    char path[kPmPathLen];
    ASSERT_EQ(pm_bld(&pm, path), 1);
    std::vector<Written> want;
    const int pages = 1 + pick(3);
    for (int page = 0; page < pages; ++page) {
      PLB ff{nullptr, nullptr, nullptr, width, nullptr, 0, PLB_CR_CTL_FF, 0, nullptr, nullptr};
      ASSERT_EQ(pm.slots.write(&pm, &ff), 1);
      // Each page is begun with a form feed, but the first one leaves nothing to read back. From
      // the second page on, the break comes back as a line of its own, and in the new style its CR
      // joins the text of the line before, with one attribute word of 0.
      if (page > 0) {
        if (!old_style) {
          want.back().text += '\r';
          want.back().attrs.push_back(0);
        }
        want.push_back({PLB_CR_CTL_FF, 0, "", {}});
      }
      const int lines = 1 + pick(6);
      for (int i = 0; i < lines; ++i) {
        std::string text(width, ' ');
        const int n = 1 + pick(width);
        // The underscore, m, w and blank are in the set on purpose: as plain text they must not be
        // taken for parts of an underline or a fill.
        for (int k = 0; k < n; ++k) text[size_t(k)] = "AB_mw x9"[pick(8)];
        text[0] = 'Q';  // never an empty line
        std::vector<PlbSpan> spans;
        uint16_t col = 1;
        // Spans come out in ascending order and never overlap, as each starts at or after the
        // column behind the last one. At most 5 are made, and one that would pass column 40 ends
        // the loop.
        while (col <= width && spans.size() < 5) {
          const uint16_t start = uint16_t(col + pick(6));
          const uint16_t len = uint16_t(1 + pick(5));
          if (start + len - 1 > width) break;
          spans.push_back(span(kAttrs[pick(8)], start, len));
          col = uint16_t(start + len);
        }
        const uint8_t cnt = uint8_t(1 + pick(3));
        PLB plb{text.data(), nullptr, nullptr, width, spans.empty() ? nullptr : spans.data(), uint8_t(spans.size()),
                PLB_CR_LINE_CNT, cnt, nullptr, nullptr};
        ASSERT_EQ(pm.slots.write(&pm, &plb), 1);
        // What comes back: one LF fewer at the top of a page in the new style.
        Written w{PLB_CR_LINE_CNT, uint8_t(i == 0 && !old_style ? cnt - 1 : cnt), "", {}};
        size_t end = text.find_last_not_of(' ') + 1;
        // A span can carry the line past its last visible character. Start plus length minus 1 is
        // the last column counted from 1, which is also the end counted from 0: start 5 and length
        // 3 give 7.
        for (const PlbSpan& s : spans) end = std::max<size_t>(end, s.start + s.len - 1u);
        for (size_t c = 0; c < end; ++c) {
          uint32_t attr = 0;
          for (const PlbSpan& s : spans)
            if (c + 1 >= s.start && c + 1 < size_t(s.start) + s.len) attr = s.attr;
          char ch = text[c];
          uint32_t back = 0;
          // The order of the tests counts: invisible comes first, then fill. Comparing with the
          // whole mask makes sure that all its bits are set, not just one of them.
          if ((attr & kPlbInvisible) == kPlbInvisible) {
            ch = ' ';
            back = attr & (kPlbBright | kPlbUnderline);
          } else if ((attr & kPlbFillBoth) == kPlbFillBoth) {
            ch = ' ';
            back = kPlbFill | (attr & kPlbUnderline);
          } else {
            back = attr & (kPlbBright | kPlbUnderline);
            // Bright is written as three strikes of the character itself, and three underscores
            // cannot be told from an underlined one, so the bright bit is lost here.
            if (ch == '_' && (back & kPlbBright)) back = kPlbUnderline;
          }
          w.text += ch;
          w.attrs.push_back(back);
        }
        want.push_back(w);
      }
    }
    ASSERT_EQ(pm_close(&pm), 1);
    ASSERT_EQ(pm_open(&pm), 1);
    PlbRoom room;
    for (size_t i = 0; i < want.size(); ++i) {
      SCOPED_TRACE("round " + std::to_string(round) + " line " + std::to_string(i));
      ASSERT_EQ(pm_rdnxt(&pm, &room.plb), 1);
      EXPECT_EQ(room.plb.cr_ctl, want[i].cr_ctl);
      if (want[i].cr_ctl == PLB_CR_CTL_FF) continue;
      EXPECT_EQ(room.plb.cr_ctl_cnt, want[i].cnt);
      EXPECT_EQ(std::string(room.plb.text, room.plb.len), want[i].text);
      // Only the columns predicted for this line are compared; attribute words past its text are
      // not looked at.
      EXPECT_EQ(std::vector<uint32_t>(room.attrs, room.attrs + want[i].attrs.size()), want[i].attrs);
    }
    EXPECT_EQ(pm_rdnxt(&pm, &room.plb), 0);
    pm_close(&pm);
    // The path comes back blank-padded in a fixed array, so the trailing blanks are cut off before
    // it is used as a file name.
    unlink(std::string(path, std::string_view(path, kPmPathLen).find_last_not_of(' ') + 1).c_str());
    pmunix_reset_for_tests();
    unsetenv("KIVO_427_PRINT_FILES");
  }
}

// ---------------------------------------------------------------------------
// The end of a report

mode_t mode_of(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Each test starts as user JS with a print script that records its arguments in script.log. A log
// that does not exist is therefore the proof that the script was not run.
class PmCleanup : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(data.ok());
    pmunix_reset_for_tests();
    std::memcpy(com->com_user_id, "JS ", 3);
    install_kivo_print(data.dir.path());
    setenv("KIVO_SCRIPT_LOG", data.dir.file("script.log").c_str(), 1);
    blank_pm(&pm);
    pm.mode = PM_MODE_SPOOL;
    pm.disp = PM_DISP_SAVE;
    pm.copies = 1;
    pm.print = 1;
  }
  void TearDown() override { pmunix_reset_for_tests(); }
  // Builds the report with one line; its path.
  std::string build(const char* text = "LINE") {
    char path[kPmPathLen];
    EXPECT_EQ(pm_bld(&pm, path), 1);
    std::string line(text);
    PLB plb{line.data(), nullptr, nullptr, uint16_t(line.size()), nullptr, 0, PLB_CR_LINE_CNT, 1, nullptr, nullptr};
    EXPECT_EQ(pm.slots.write(&pm, &plb), 1);
    return std::string(path, std::string_view(path, kPmPathLen).find_last_not_of(' ') + 1);
  }
  std::string dir() { return data.dir.file("PRINT/JS"); }
  FmDataDir data;
  pm_blk pm;
};

// The blank and the semicolon would split a command line put through a shell; one logged line for
// each argument shows that both arrive intact. The trailing blanks of the 8-character name turn
// into zeros, so the file ends in 000.
TEST_F(PmCleanup, ThePrintScriptGetsTwoArgumentsWhole) {
  std::memcpy(pm.prt_fi_name, "A B;X   ", 8);  // a blank and ";" in the path
  const std::string path = build();
  EXPECT_EQ(path, dir() + "/A B;X000");
  ASSERT_EQ(pm.slots.cleanup(nullptr, &pm), 1);
  EXPECT_EQ(read_file(data.dir.file("script.log")), "kivo_print\n-config=" + path + ".cfg\n" + path + "\n");
  EXPECT_EQ(read_file(path), "LINE");
  EXPECT_EQ(lines_of(read_file(path + ".cfg")).size(), 17u);
}

// The script gets the session's environment without its secret settings,
// as every child the session starts.
TEST_F(PmCleanup, ThePrintScriptSeesNoSecretSetting) {
  write_file(data.dir.file("kivo_print"),
             "#!/bin/sh\nprintf 'pswd=%s path=%s\\n' \"${KIVO_PSWD-unset}\" \"${KIVO_SCRIPT_LOG:+set}\" >>\"$KIVO_SCRIPT_LOG\"\n");
  // The script prints unset only when the variable is absent, so a secret handed on with an empty
  // value would fail the test as well. The log setting shows that the rest of the environment
  // still arrives.
  setenv("KIVO_PSWD", "not-for-the-script", 1);
  build();
  ASSERT_EQ(pm.slots.cleanup(nullptr, &pm), 1);
  unsetenv("KIVO_PSWD");
  EXPECT_EQ(read_file(data.dir.file("script.log")), "pswd=unset path=set\n");
}

TEST_F(PmCleanup, FilesAndFolderArePrivateWhateverTheMask) {
  for (mode_t mask : {mode_t(022), mode_t(077), mode_t(0)}) {
    umask(mask);
    const std::string path = build();
    ASSERT_EQ(pm.slots.cleanup(nullptr, &pm), 1);
    EXPECT_EQ(mode_of(path), 0600u) << mask;
    EXPECT_EQ(mode_of(path + ".cfg"), 0600u) << mask;
    EXPECT_EQ(mode_of(dir()), 0700u) << mask;
    // Blanks the name so that the next round builds a new file and does not ask for the one just
    // used.
    std::memset(pm.prt_fi_name, ' ', 8);
  }
}

TEST_F(PmCleanup, KeepLeavesBothFilesAndRunsNothing) {
  pm.mode = PM_MODE_KEEP;
  const std::string path = build();
  ASSERT_EQ(pm.slots.cleanup(nullptr, &pm), 1);
  EXPECT_EQ(read_file(path), "LINE");
  EXPECT_EQ(lines_of(read_file(path + ".cfg"))[0], "-mode=KEEP");
  EXPECT_NE(access(data.dir.file("script.log").c_str(), F_OK), 0);
}

TEST_F(PmCleanup, PrintFlagOffLeavesNoFile) {
  pm.print = 0;
  const std::string path = build();
  ASSERT_EQ(pm.slots.cleanup(nullptr, &pm), 1);
  EXPECT_NE(access(path.c_str(), F_OK), 0);
  EXPECT_NE(access((path + ".cfg").c_str(), F_OK), 0);
  EXPECT_NE(access(data.dir.file("script.log").c_str(), F_OK), 0);
}

// The only line is empty and its advance of 1 is the first on the page, so no byte is written. The
// SAVE asked for in SetUp then becomes SCRATCH in the job file.
TEST_F(PmCleanup, SaveOfAnEmptyFileIsScratch) {
  pm.mode = PM_MODE_KEEP;
  const std::string path = build("");
  ASSERT_EQ(pm.slots.cleanup(nullptr, &pm), 1);
  EXPECT_EQ(lines_of(read_file(path + ".cfg"))[1], "-disposition=SCRATCH");
}

TEST_F(PmCleanup, ALinkAtTheJobFileIsNotFollowed) {
  const std::string path = build();
  const std::string target = data.dir.file("victim");
  write_file(target, "untouched");
  // The link is planted between build and cleanup, because the job file is only made by the
  // cleanup. The status joins the failing step with the errno, here EEXIST: the name is taken,
  // even by a link.
  ASSERT_EQ(symlink(target.c_str(), (path + ".cfg").c_str()), 0);
  EXPECT_EQ(pm.slots.cleanup(nullptr, &pm), 0);
  EXPECT_EQ(pm.status, kPmStatusJobFile | uint32_t(EEXIST));
  EXPECT_EQ(read_file(target), "untouched");
  EXPECT_NE(access(data.dir.file("script.log").c_str(), F_OK), 0);
}

// A client printer in a detached session: nothing is handed on, neither to
// the client nor to the script; both files stay.
TEST_F(PmCleanup, ADetachedSessionHandsNothingOn) {
  pm.client_prt = '1';
  const std::string path = build();
  com->com_conn = 1;
  com->com_detached = 1;
  EXPECT_EQ(pm.slots.cleanup(nullptr, &pm), 1);
  // com is shared with the tests that follow, so both flags are put back before the checks.
  com->com_conn = 0;
  com->com_detached = 0;
  EXPECT_EQ(read_file(path), "LINE");
  EXPECT_EQ(lines_of(read_file(path + ".cfg")).size(), 17u);
  EXPECT_NE(access(data.dir.file("script.log").c_str(), F_OK), 0);
}

TEST_F(PmCleanup, NoPrintFileGivesStatus0x10000) {
  // Called by its name and not through the slot, as no pm_bld has filled the slots of this block.
  EXPECT_EQ(pm_cleanup(nullptr, &pm), 0);
  EXPECT_EQ(pm.status, kPmStatusNoPrintFile);
}

// A print directory that cannot be made, or every name taken: no print
// manager.
TEST_F(PmCleanup, NoPrintFileCanBeMade) {
  // A plain file stands where the parent directory would have to be, so the directory cannot be
  // made. Below, the name is all nines and already taken, which leaves no higher number to try.
  write_file(data.dir.file("afile"), "");
  setenv("KIVO_PRT_FI_DIR", data.dir.file("afile/sub").c_str(), 1);
  char path[kPmPathLen];
  EXPECT_EQ(pm_bld(&pm, path), 0);
  EXPECT_EQ(pm.priv, nullptr);
  setenv("KIVO_PRT_FI_DIR", data.dir.path().c_str(), 1);
  std::memcpy(pm.prt_fi_name, "99999999", 8);
  write_file(data.dir.file("99999999"), "");
  EXPECT_EQ(pm_bld(&pm, path), 0);
}

// Writes the file refuses (a file-size limit, SIGXFSZ ignored) fail the
// report: pm_write gives 0, the cleanup 0x40000 | EFBIG, no job file and
// no script.
TEST_F(PmCleanup, RefusedWritesFailTheReport) {
  // The limit and the ignored signal apply to the child process only. It leaves with _exit, so
  // that no test framework cleanup runs twice, and the exit code from 10 to 14 tells which check
  // failed.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &lim);
    char path[kPmPathLen];
    if (pm_bld(&pm, path) != 1) _exit(10);
    std::string line(200, 'x');
    int refused = 0;
    // 100 lines of 200 characters, with an LF between them, make 20,099 bytes against a limit of
    // 4096. Since lines are buffered, a refusal shows up some lines late, so the loop runs on and
    // only notes that one occurred.
    for (int i = 0; i < 100; ++i) {
      PLB plb{line.data(), nullptr, nullptr, 200, nullptr, 0, PLB_CR_LINE_CNT, 1, nullptr, nullptr};
      if (!pm.slots.write(&pm, &plb)) refused = 1;
    }
    const std::string p(path, std::string_view(path, kPmPathLen).find_last_not_of(' ') + 1);
    if (pm.slots.cleanup(nullptr, &pm) != 0) _exit(11);
    if (pm.status != (kPmStatusWrite | uint32_t(EFBIG)) && pm.status != (kPmStatusWrite | uint32_t(ENOSPC))) _exit(12);
    if (access((p + ".cfg").c_str(), F_OK) == 0) _exit(13);
    _exit(refused ? 0 : 14);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(access(data.dir.file("script.log").c_str(), F_OK), 0);
}

TEST(PmSlots, WidgetsAndFloatingHaveNoSizeInText) {
  pm_blk pm;
  blank_pm(&pm);
  // The values start away from zero, so the checks show that the calls really store 0.
  int32_t size[2] = {7, 7}, frac[2] = {5, 5}, f = 9;
  EXPECT_EQ(pm_wdgt_size(&pm, size, frac, nullptr), 1);
  EXPECT_EQ(size[0], 0);
  EXPECT_EQ(size[1], 0);
  EXPECT_EQ(pm_str_width(&pm, &f, nullptr, nullptr, 10), 0);
  EXPECT_EQ(f, 0);
  EXPECT_EQ(pm_reg_ctl(&pm, 0, 0, 80, nullptr), 1);
}

}  // namespace
