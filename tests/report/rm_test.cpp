// The report manager's reports: the print manager a format chooses, what
// rm_create builds and keeps in the session's report file, and what
// rm_cleanup ends, with its failures.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "filemgr/filemgr.h"
#include "formats/formats.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "report/pm.h"
#include "report/pmunix.h"
#include "report/report_testseam.h"
#include "report/rm.h"
#include "support/fmdata.h"

namespace {

// For a field of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
// string is erased and "" comes back.
std::string trimmed(const char* p, size_t n) {
  std::string s(p, n);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// Each test gets a data directory of its own, so report numbers start at 0 and the first print
// file is PRTFI000, which the tests rely on.
class Reports : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(data.ok());
    setenv("KIVO_PRT_FI_DIR", data.dir.file("prt").c_str(), 1);
    ASSERT_EQ(rm_init(), 1);
    // The name is a fixed field of 30 characters padded with blanks, with no terminating zero;
    // records() trims the same 30 characters back to "ORDERS".
    std::memset(name, ' ', sizeof name);
    std::memcpy(name, "ORDERS", 6);
  }
  // Makes a report of 80 columns under the fixture's name. The format goes in as 10 characters
  // padded with blanks, so `format` may hold at most 10; rm_create fills `path`. The caller must
  // end the report with end() or rm_cleanup.
  rpt_blk* create(const char* format, const uint8_t* form = nullptr) {
    char fmt[10];
    std::memset(fmt, ' ', sizeof fmt);
    std::memcpy(fmt, format, std::strlen(format));
    return rm_create(name, "        ", 80, path, fmt, form);
  }
  // The report file's records as "name:number".
  std::vector<std::string> records() {
    ARB* rf = fm_arb_handles.find(com->com_rpt_arb);
    std::vector<std::string> out;
    // A record is read as 44 bytes, which the 64 here cover: the name lies in bytes 0 to 29 and
    // the report number in the two bytes from 30, low byte first. The ARB points at this local
    // buffer only while the records are read.
    uint8_t rec[64] = {};
    FmArbKeep keep(rf);
    rf->arb_rec = rec;
    rf->arb_rlen = rf->arb_cur_len = 44;
    rf->arb_key_no = 0;
    rf->arb_mod = 0;
    if (!fm_rewind(rf)) return out;
    while (fm_rdnxt(rf)) out.push_back(trimmed(reinterpret_cast<char*>(rec), 30) + ":" + std::to_string(get_le16(rec + 30)));
    return out;
  }
  // Ends a report whose settings print nothing.
  int end(rpt_blk* rpt) {
    // '0' in the print setting lets rm_cleanup end the report without a print job, so the result 1
    // depends on the clean-up alone.
    rpt->prt_set[kPdf1Print] = '0';
    return rm_cleanup(nullptr, rpt);
  }
  FmDataDir data;
  char name[30];
  char path[kPmPathLen];
};

TEST_F(Reports, TheFormatsFirstThreeCharactersChooseThePrintManager) {
  const struct {
    const char* format;
    int built;
  } cases[] = {{"XML", 1}, {"XMLX", 1}, {"PDF1", 1}, {"pdf", 1}, {"", 1}, {"TXT", 1}};
  for (const auto& c : cases) {
    // The block starts zeroed, so that a null `priv` or a null slot after create_pm really means
    // that the manager did not set it.
    pm_blk pm{};
    std::memset(pm.prt_fi_name, ' ', 8);
    char fmt[10];
    std::memset(fmt, ' ', sizeof fmt);
    std::memcpy(fmt, c.format, std::strlen(c.format));
    EXPECT_EQ(create_pm(&pm, path, fmt, 80, 60), c.built) << c.format;
    EXPECT_EQ(pm.slots.write != nullptr, c.built == 1) << c.format;
    // Managers differ in how they are ended: one with a close slot goes through pm_close, one
    // without it is ended by its clean-up slot. Which slots create_pm filled decides, not the
    // format's name.
    if (pm.priv != nullptr && pm.slots.close != nullptr) pm_close(&pm);
    if (pm.priv != nullptr && pm.slots.close == nullptr) pm.slots.cleanup(nullptr, &pm);  // the PDF and XML managers
  }
}

// An XML report is made with its own XML file, no text file.
TEST_F(Reports, AnXmlReportWritesItsOwnFile) {
  rpt_blk* rpt = create("XML");
  EXPECT_EQ(rpt->status, RPT_OK);
  EXPECT_NE(rpt->pm->slots.write, nullptr);
  // Both stat calls come before rm_cleanup, so they show what making the report alone puts into
  // the directory.
  struct stat st {};
  EXPECT_NE(stat(data.dir.file("prt/PRTFI000").c_str(), &st), 0);  // no text file
  EXPECT_EQ(stat(data.dir.file("prt/PRTFI000.xml").c_str(), &st), 0);
  EXPECT_EQ(rm_cleanup(nullptr, rpt), 1);
}

TEST_F(Reports, AFormGivesTheLines) {
  uint8_t form[256] = {};
  // Only the lines and columns of the form are set, the rest stays zero. The 66 must win over the
  // 60 lines a report has without a form.
  put_le16(form + FORM_LINES, 66);
  put_le16(form + FORM_COLS, 132);
  rpt_blk* rpt = create("", form);
  EXPECT_EQ(rpt->page_len, 66);
  EXPECT_EQ(end(rpt), 1);
}

TEST_F(Reports, WithoutAFormEightyBySixty) {
  rpt_blk* rpt = create("");
  ASSERT_EQ(rpt->status, RPT_OK);
  EXPECT_EQ(rpt->page_len, 60);
  EXPECT_EQ(rpt->line_width, 80);
  EXPECT_EQ(rpt->hdg_pending, 1);
  EXPECT_EQ(rpt->scope, com->com_proc_scope);
  // A new report writes into its body buffer; the page buffer exists from the start too, and must
  // be a separate one.
  EXPECT_EQ(rpt->cur_buf, rpt->body_buf);
  EXPECT_NE(rpt->page_buf, nullptr);
  EXPECT_NE(rpt->page_buf, rpt->body_buf);
  EXPECT_EQ(trimmed(path, kPmPathLen), data.dir.file("prt/PRTFI000"));
  EXPECT_EQ(std::string(rpt->pm->prt_fi_name, 8), "PRTFI000");
  EXPECT_EQ(end(rpt), 1);
}

TEST_F(Reports, TwoReportsOfOneNameAreBothKept) {
  rpt_blk* a = create("");
  rpt_blk* b = create("");
  // Both reports have the name ORDERS, so only the number tells their records apart: 0 and 1 are
  // given out, and com_rpt_no then holds the next one, 2.
  EXPECT_EQ(a->rpt_no, 0);
  EXPECT_EQ(b->rpt_no, 1);
  EXPECT_EQ(com->com_rpt_no, 2u);
  EXPECT_EQ(records(), (std::vector<std::string>{"ORDERS:0", "ORDERS:1"}));
  EXPECT_EQ(end(a), 1);
  // Ending the first report must remove its own record only. A removal that looked at the name
  // alone would take ORDERS:1 as well.
  EXPECT_EQ(records(), (std::vector<std::string>{"ORDERS:1"}));
  EXPECT_EQ(end(b), 1);
  EXPECT_TRUE(records().empty());
}

TEST_F(Reports, ThePrintDirectoryCannotBeMade) {
  // A plain file stands where the parent directory should be, so no directory can be made below
  // it, whatever rights the test runs with.
  write_file(data.dir.file("afile"), "");
  setenv("KIVO_PRT_FI_DIR", data.dir.file("afile/prt").c_str(), 1);
  rpt_blk* rpt = create("");
  // rm_create hands back a report even when it fails, with the failure in its status, and that
  // report still has to go through rm_cleanup. The clean-up then returns 0 but leaves no record in
  // the report file.
  EXPECT_EQ(rpt->status, RPT_CREATE_FAILED);
  ut_dbg[0] = '\0';
  EXPECT_EQ(rm_cleanup(nullptr, rpt), 0);
  EXPECT_STREQ(ut_dbg, "rm_cleanup - pm cleanup failed(0x10000)");
  EXPECT_TRUE(records().empty());
}

TEST_F(Reports, AJobFileThatCannotBeMadeIsAnInternalError) {
  rpt_blk* rpt = create("");
  // The report itself must be good before its job file is blocked, so that the failure can only
  // come from the clean-up.
  ASSERT_EQ(rpt->status, RPT_OK);
  rpt->prt_set[kPdf1Print] = '1';
  rpt->prt_set[kPdf1Mode] = PM_MODE_KEEP;
  ASSERT_EQ(mkdir(data.dir.file("prt/PRTFI000.cfg").c_str(), 0700), 0);  // its name is taken
  ut_dbg[0] = '\0';
  // On Linux EEXIST is 17, or 0x11, which gives the 0x20011 in the message below. The record must
  // be gone although the clean-up failed.
  EXPECT_EQ(rm_cleanup(nullptr, rpt), 0);
  EXPECT_STREQ(ut_dbg, "rm_cleanup - pm cleanup failed(0x20011)");  // 0x20000 | EEXIST
  EXPECT_TRUE(records().empty());
}

TEST_F(Reports, CleanupCopiesTheJobSettings) {
  rpt_blk* rpt = create("");
  // The settings are written straight into the report's block: switches as the characters '1' and
  // '0', text as 10 characters padded with blanks, numbers low byte first. The job file must show
  // them as Yes and No, without the padding, and in decimal.
  uint8_t* s = rpt->prt_set;
  s[kPdf1Print] = '1';
  s[kPdf1Mode] = PM_MODE_KEEP;
  s[kPdf1Disp] = PM_DISP_SAVE;
  put_le16(s + kPdf1Copies, 3);
  s[kPdf1PrtNotify] = '1';
  s[kPdf1Banner] = '0';
  std::memcpy(s + kPdf1Format, "TEXT      ", 10);
  std::memcpy(s + kPdf1PrtPriority, "LOW       ", 10);
  std::memcpy(s + kPdf1RptOptions, "-x", 2);
  put_le32(s + kPdf1RptDate, 0xFFFFFFFFu);
  char line[] = "HELLO";
  PLB plb{line, nullptr, nullptr, 5, nullptr, 0, PLB_CR_LINE_CNT, 1, nullptr, nullptr};
  ASSERT_EQ(rpt->pm->slots.write(rpt->pm, &plb), 1);
  ASSERT_EQ(rm_cleanup(nullptr, rpt), 1);
  const std::string job = read_file(data.dir.file("prt/PRTFI000.cfg"));
  // The comparison stops before "-date=", so the date's value is not tested here; the options that
  // follow it are looked for by themselves.
  EXPECT_EQ(job.substr(0, job.find("-date=")),
            "-mode=KEEP\n-disposition=SAVE\n-copies=3\n-notify=Yes\n-banner=No\n-format=TEXT\n-priority=LOW\n");
  EXPECT_NE(job.find("\n-rpt_options=-x\n"), std::string::npos);
  // The line was written with a line count of 1, yet the file holds no line feed: the advance
  // waits for a next line, and none came.
  EXPECT_EQ(read_file(data.dir.file("prt/PRTFI000")), "HELLO");
}

// An advance of 300 lines is written whole: 300 LF bytes, the one-byte
// carriage control taken as many times as the count needs.
TEST_F(Reports, AnAdvanceOf300LinesWrites300LineFeeds) {
  rpt_blk* rpt = create("");
  ASSERT_EQ(rpt->status, RPT_OK);
  char line[] = "TOP";
  PLB plb{line, nullptr, nullptr, 3, nullptr, 0, PLB_CR_LINE_CNT, 1, nullptr, nullptr};
  ASSERT_EQ(rpt->pm->slots.write(rpt->pm, &plb), 1);
  ASSERT_EQ(rm_advance(rpt, 300), 1);
  ASSERT_EQ(rpt->pm->slots.write(rpt->pm, &plb), 1);
  EXPECT_EQ(rpt->pm->line_no, 302);
  rpt->prt_set[kPdf1Print] = '1';
  rpt->prt_set[kPdf1Mode] = PM_MODE_KEEP;
  ASSERT_EQ(rm_cleanup(nullptr, rpt), 1);
  EXPECT_EQ(read_file(data.dir.file("prt/PRTFI000")), "TOP" + std::string(301, '\n') + "TOP");
}

}  // namespace
