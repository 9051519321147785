// Printing report buffers page by page: rm_print's page model on a
// recording print manager over the text print manager (what each line
// asks for and the bytes the print file gets), op_prt_buf's page start
// with the heading frames of the process that started the report, and the
// advance of more lines than a carriage control counts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "procrt/procrt.h"
#include "report/internal/rmbuf.h"
#include "report/pm.h"
#include "report/report.h"
#include "report/rm.h"
#include "support/fmdata.h"
#include "support/report_buffers.h"
#include "support/report_record.h"
#include "support/tempdir.h"

namespace {

std::vector<std::string> g_writes;
int (*g_text_write)(pm_blk*, PLB*) = nullptr;

// Logs each print line ("F", "P<n>", "L<n>" or "L<n> text") and hands it
// to the text print manager.
int recording_write(pm_blk* pm, PLB* plb) {
  std::string w = plb->cr_ctl == PLB_CR_CTL_FF     ? "F"
                  : plb->cr_ctl == PLB_CR_LINE_POS ? "P" + std::to_string(plb->cr_ctl_cnt)
                                                   : "L" + std::to_string(plb->cr_ctl_cnt);
  if (plb->text != nullptr) {
    std::string t(plb->text, plb->len);
    t.erase(t.find_last_not_of(' ') + 1);
    w += " " + t;
  }
  g_writes.push_back(w);
  return g_text_write(pm, plb);
}

struct BLine {
  uint32_t line;
  const char* text;
  uint8_t keep;
  uint8_t printed;
};

class Paging : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(data.ok());
    setenv("KIVO_PRT_FI_DIR", data.dir.file("prt").c_str(), 1);
    ASSERT_EQ(rm_init(), 1);
    rpt = make();
    g_writes.clear();
  }
  void TearDown() override {
    if (rpt != nullptr) finish();
  }
  rpt_blk* make() {
    char name[30];
    std::memset(name, ' ', sizeof name);
    std::memcpy(name, "PAGES", 5);
    char fmt[10];
    std::memset(fmt, ' ', sizeof fmt);
    rpt_blk* r = rm_create(name, "        ", 10, path, fmt, nullptr);
    EXPECT_EQ(r->status, RPT_OK);
    g_text_write = r->pm->slots.write;
    r->pm->slots.write = recording_write;
    r->hdg_pending = 0;
    r->rpt_lines_on_pg = r->page_len;
    return r;
  }
  // Ends the report, keeping its print file; its bytes.
  std::string finish() {
    rpt->prt_set[kPdf1Print] = '1';
    rpt->prt_set[kPdf1Mode] = PM_MODE_KEEP;
    EXPECT_EQ(rm_cleanup(nullptr, rpt), 1);
    rpt = nullptr;
    const std::string file = std::string(path, strnlen(path, kPmPathLen));
    std::string p = file.substr(0, file.find(' '));
    const std::string bytes = read_file(p);
    unlink(p.c_str());
    unlink((p + ".cfg").c_str());
    return bytes;
  }
  void fill(RmBuf* b, const std::vector<BLine>& lines) {
    for (const BLine& l : lines) {
      ASSERT_EQ(rb_write(b, l.line, 1, l.text, l.keep), 1);
      if (l.printed) {
        std::vector<uint8_t> rec(rm_line_size(b->buf_width), 0);
        put_le32(rec.data(), l.line);
        ASSERT_EQ(rm_rec_get(b->lines_arb, rec.data(), uint16_t(rec.size()), true), 1);
        rec[RM_LINE_PRINTED] = 1;
        ASSERT_EQ(rm_rec_put(b->lines_arb, rec.data(), uint16_t(rec.size()), true), 1);
      }
    }
  }
  FmDataDir data;
  char path[kPmPathLen];
  rpt_blk* rpt = nullptr;
};

TEST_F(Paging, TheBufferPrintsByThePageModel) {
  const struct Case {
    const char* what;
    uint16_t page_len;
    int32_t lines_on_pg;
    uint8_t hdg_pending;
    int32_t at_line;  // the print manager's line before the print
    std::vector<BLine> lines;
    uint32_t last_line;  // 0: the last line written
    uint8_t b4;
    int position;
    int result;
    uint32_t status;
    std::vector<std::string> writes;
    int32_t lines_after;
    std::string bytes;
  } cases[] = {
      {"all lines printed: only the final advance", 60, 60, 0, 0, {{1, "A", 0, 1}, {2, "B", 0, 1}, {3, "C", 0, 1}}, 5, 0,
       0, 1, RPT_OK, {"L2"}, 58, "\n"},
      {"a keep block of exactly the lines left stays", 60, 3, 0, 0, {{1, "K1", 1, 0}, {2, "K2", 0, 0}, {3, "K3", 0, 0}},
       0, 0, 0, 1, RPT_OK, {"L1 K1", "L1 K2", "L1 K3"}, 0, "K1\nK2\nK3"},
      {"one line more: the page is full", 60, 3, 0, 0,
       {{1, "K1", 1, 0}, {2, "K2", 0, 0}, {3, "K3", 0, 0}, {4, "K4", 0, 0}}, 0, 0, 0, 0, RPT_PAGE_FULL, {}, 3, ""},
      {"a block longer than the page: a form feed", 3, 3, 0, 0,
       {{1, "K1", 1, 0}, {2, "K2", 0, 0}, {3, "K3", 0, 0}, {4, "K4", 0, 0}}, 0, 0, 0, 0, RPT_BLOCK_TOO_LONG, {"F"}, 3,
       ""},
      {"lines per page 0 never fills", 0, 0, 0, 0,
       {{1, "K1", 1, 0}, {2, "K2", 0, 0}, {3, "K3", 0, 0}, {4, "K4", 0, 0}}, 0, 0, 0, 1, RPT_OK,
       {"L1 K1", "L1 K2", "L1 K3", "L1 K4"}, 4, "K1\nK2\nK3\nK4"},
      {"positioning at its line writes nothing", 60, 60, 0, 8, {}, 0, 0, 8, 1, RPT_OK, {}, 60, ""},
      {"positioning below its line writes nothing", 60, 60, 0, 9, {}, 0, 0, 8, 1, RPT_OK, {}, 60, ""},
      {"positioning above its line", 60, 60, 0, 0, {{1, "A", 0, 0}}, 0, 0, 8, 1, RPT_OK, {"P8", "L1 A"}, 52,
       "\n\n\n\n\n\n\n\n\nA"},
      {"a heading pending and a line: 200820", 60, 60, 1, 0, {{1, "A", 0, 0}}, 0, 0, 0, 0, RPT_NEED_HEADING, {}, 60, ""},
      {"a heading pending and no line: nothing", 60, 60, 1, 0, {}, 0, 0, 0, 1, RPT_OK, {}, 60, ""},
      {"lines before that do not fit", 60, 3, 0, 0, {{1, "A", 0, 0}}, 0, 3, 0, 0, RPT_PAGE_FULL, {}, 3, ""},
      {"lines before that fit", 60, 5, 0, 0, {{1, "A", 0, 0}}, 0, 2, 0, 1, RPT_OK, {"L2", "L1 A"}, 2, "\n\nA"},
      {"lines skipped are not advanced over", 60, 60, 0, 0, {{1, "A", 0, 1}, {2, "B", 0, 1}, {3, "C", 0, 0}}, 0, 0, 0, 1,
       RPT_OK, {"L1 C"}, 59, "C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (rpt == nullptr) rpt = make();
    g_writes.clear();
    rpt->page_len = c.page_len;
    rpt->rpt_lines_on_pg = c.lines_on_pg;
    rpt->hdg_pending = c.hdg_pending;
    rpt->pm->line_no = c.at_line;
    rpt->status = RPT_OK;
    fill(rpt->cur_buf, c.lines);
    if (c.last_line != 0) rpt->cur_buf->buf_last_line = c.last_line;
    rpt->cur_buf->buf_line_b4 = c.b4;
    EXPECT_EQ(rm_print(rpt, 1, c.position), c.result);
    if (!c.result) {
      EXPECT_EQ(rpt->status, c.status);
    }
    EXPECT_EQ(g_writes, c.writes);
    EXPECT_EQ(rpt->rpt_lines_on_pg, c.lines_after);
    EXPECT_EQ(rpt->hdg_pending, c.hdg_pending);
    if (c.result) {
      EXPECT_EQ(rpt->cur_buf->buf_last_line, 0u);
    }
    rpt->pm->line_no = 0;
    EXPECT_EQ(finish(), c.bytes);
  }
}

TEST_F(Paging, AnAdvanceOf300LinesWrites300LineFeeds) {
  rpt->page_len = 0;
  rpt->rpt_lines_on_pg = 0;
  ASSERT_EQ(rb_write(rpt->cur_buf, 1, 1, "TOP"), 1);
  rpt->cur_buf->buf_last_line = 301;
  ASSERT_EQ(rm_print(rpt, 1, 0), 1);
  EXPECT_EQ(g_writes, std::vector<std::string>({"L1 TOP", "L255", "L45"}));
  EXPECT_EQ(rpt->rpt_lines_on_pg, 301);
  // A line 300 below the last printed one comes after 299 blank lines.
  ASSERT_EQ(rb_write(rpt->cur_buf, 300, 1, "END"), 1);
  ASSERT_EQ(rm_print(rpt, 1, 0), 1);
  EXPECT_EQ(finish(), "TOP" + std::string(300, '\n') + std::string(300, '\n') + "END");
}

// ---------------------------------------------------------------- op_prt_buf

// The process that starts the report: an OUTPUT process whose module holds
// the two heading switches, and up to four frames (1 its page heading, 2
// standard page heading, 3 standard column heading, 4 page footing) whose
// runs the recorder sees as op_sof.
class PageStart : public Paging {
 protected:
  void SetUp() override {
    Paging::SetUp();
    report_reset();
    invoc_name(s.invoc, "TST", "01", PT_OUTPUT, "PAGES", 'k');
    em.assign(4096, 0);
    module.em = em.data();
    s.module = &module;
    for (auto& f : frm) f.assign(kCfrmSize, 0);
    for (int i = 1; i <= 4; ++i) {
      ents[i].frm = frm[i - 1].data();
      frm[i - 1][CFRM_TYPE] = uint8_t(i == 4 ? 8 : 7);
    }
    s.frm_tbl = ents;
    s.frm_cnt = 4;
    s.rpt_blk = rpt;
    s.rpt_start = &s;
    std_rec.assign(STD_SIZE, 0);
    rpt->std_rec = std_rec.data();
    rpt->hdg_pending = 1;
    rpt->page_len = 10;
    std::memset(page, 0, sizeof page);
  }
  void TearDown() override {
    rpt->std_rec = nullptr;
    report_reset();
    Paging::TearDown();
  }
  // The frames run, as their numbers.
  std::vector<int> frames_run() {
    std::vector<int> out;
    for (const ReportCall& c : report_calls())
      if (c.op == "op_sof")
        for (int i = 0; i < 4; ++i)
          if (c.ref == frm[i].data()) out.push_back(i + 1);
    return out;
  }
  PCB s{};
  PlModule module{};
  std::vector<uint8_t> em;
  std::vector<uint8_t> frm[4];
  PiFrmEnt ents[5]{};
  std::vector<uint8_t> std_rec;
  uint8_t page[kPdf5PageSize];
};

TEST_F(PageStart, HeadingFramesRunInTheirOrderWithTheColumnHeadingMode) {
  const struct Case {
    uint16_t own, std_pgh_frm, std_colh_frm;
    uint8_t pgh_wanted, colh_wanted;
    std::vector<int> frames;
    uint8_t mode;  // 2: left as it was
  } cases[] = {
      {0, 0, 0, 0, 0, {}, STD_COLH_NONE},
      {0, 2, 0, 1, 1, {2}, STD_COLH_STANDARD},
      {0, 2, 0, 0, 0, {}, STD_COLH_NONE},
      {0, 0, 3, 0, 1, {3}, STD_COLH_STANDARD},
      {0, 2, 3, 1, 0, {2}, STD_COLH_NONE},
      {0, 2, 3, 0, 0, {3}, STD_COLH_NONE},
      {1, 0, 0, 1, 1, {1}, STD_COLH_RANGE},
      {1, 2, 0, 1, 0, {2, 1}, STD_COLH_BEFORE_PGH},
      {1, 2, 0, 0, 0, {1}, STD_COLH_RANGE},
      {1, 0, 3, 0, 1, {1, 3}, STD_COLH_STANDARD},
      {1, 2, 3, 1, 0, {2, 1, 3}, STD_COLH_NONE},
      {1, 2, 3, 1, 1, {2, 1, 3}, STD_COLH_STANDARD},
  };
  uint32_t pages = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE("own " + std::to_string(c.own) + " std " + std::to_string(c.std_pgh_frm) + "/" +
                 std::to_string(c.pgh_wanted) + " colh " + std::to_string(c.std_colh_frm) + "/" +
                 std::to_string(c.colh_wanted));
    report_reset();
    s.pg_hdg_frm = c.own;
    s.std_pgh_frm = c.std_pgh_frm;
    s.std_colh_frm = c.std_colh_frm;
    em[EM_PAGE_HDG] = c.pgh_wanted;
    em[EM_COL_HDG] = c.colh_wanted;
    std_rec[STD_COLH_MODE] = STD_COLH_RANGE;
    std_rec[STD_HDG_DONE] = '1';
    rpt->hdg_pending = 1;
    ASSERT_EQ(rb_write(rpt->body_buf, 1, 1, "BODY"), 1);
    ASSERT_EQ(op_prt_buf(&s, 0, 0), 1);
    ++pages;
    EXPECT_EQ(frames_run(), c.frames);
    EXPECT_EQ(std_rec[STD_COLH_MODE], c.mode);
    EXPECT_EQ(std_rec[STD_HDG_DONE], '0');
    EXPECT_EQ(std_page_no(std_rec.data()), pages);
    EXPECT_EQ(rpt->pg_no, pages);
    EXPECT_EQ(rpt->hdg_pending, 0);
    EXPECT_EQ(rpt->rpt_lines_on_pg, 9);
    EXPECT_EQ(rpt->cur_buf, rpt->body_buf);
    rpt->hdg_pending = 1;
  }
}

TEST_F(PageStart, AnEmptyBufferPrintsNothingAndKeepsTheHeadingPending) {
  ASSERT_EQ(op_prt_buf(&s, 0, 0), 1);
  EXPECT_TRUE(g_writes.empty());
  EXPECT_EQ(rpt->hdg_pending, 1);
  EXPECT_TRUE(frames_run().empty());
}

// The starting process's page record: the page number counts on from the
// field (not from the report), and the line number field holds the lines
// still free after each print.
TEST_F(PageStart, ThePageRecordTakesThePageAndTheLinesStillFree) {
  uint8_t* slots[6] = {};
  slots[5] = page;
  s.ira_slots = slots;
  s.ira_slot_count = 5;
  put_le32(page + kPdf5PageNo, 41);
  put_le32(page + kPdf5LineNo, 99);
  rpt->foot_reserve = 2;
  for (uint32_t l = 1; l <= 3; ++l) ASSERT_EQ(rb_write(rpt->body_buf, l, 1, "A" + std::to_string(l)), 1);
  ASSERT_EQ(op_prt_buf(&s, 0, 0), 1);
  EXPECT_EQ(get_le32(page + kPdf5PageNo), 42u);
  EXPECT_EQ(rpt->pg_no, 42u);
  EXPECT_EQ(std_page_no(std_rec.data()), 42u);
  EXPECT_EQ(int32_t(get_le32(page + kPdf5LineNo)), 5);
  for (uint32_t l = 1; l <= 2; ++l) ASSERT_EQ(rb_write(rpt->body_buf, l, 1, "B" + std::to_string(l)), 1);
  ASSERT_EQ(op_prt_buf(&s, 0, 0), 1);
  EXPECT_EQ(get_le32(page + kPdf5PageNo), 42u);
  EXPECT_EQ(int32_t(get_le32(page + kPdf5LineNo)), 3);
  EXPECT_EQ(rpt->rpt_lines_on_pg, 3);
  s.ira_slots = nullptr;
  s.ira_slot_count = 0;
}

// Lines of a page of 10 with a foot reserve of 2: a block that does not fit
// on the page goes to the next one after the page footing frame, and a
// block that fits on no page cancels the process with message 103320.
TEST_F(PageStart, ABlockMovesToTheNextPageOrCancelsTheProcess) {
  s.pg_ftg_frm = 4;
  rpt->foot_reserve = 2;
  for (uint32_t l = 1; l <= 6; ++l) ASSERT_EQ(rb_write(rpt->body_buf, l, 1, "A" + std::to_string(l), l == 1), 1);
  ASSERT_EQ(op_prt_buf(&s, 0, 0), 1);
  for (uint32_t l = 1; l <= 4; ++l) ASSERT_EQ(rb_write(rpt->body_buf, l, 1, "B" + std::to_string(l), l == 1), 1);
  ASSERT_EQ(op_prt_buf(&s, 0, 0), 1);
  EXPECT_EQ(frames_run(), std::vector<int>({4}));
  EXPECT_EQ(rpt->pg_no, 2u);
  EXPECT_EQ(g_writes, std::vector<std::string>({"F", "L1 A1", "L1 A2", "L1 A3", "L1 A4", "L1 A5", "L1 A6", "P8", "F",
                                                "L1 B1", "L1 B2", "L1 B3", "L1 B4"}));
  EXPECT_EQ(rpt->rpt_lines_on_pg, 4);
  // Nine lines fit on no page of 8 lines (the message the process gets:
  // BufferSession.ABlockLongerThanAPageCancelsTheProcess).
  for (uint32_t l = 1; l <= 9; ++l) ASSERT_EQ(rb_write(rpt->body_buf, l, 1, "C" + std::to_string(l), l == 1), 1);
  struct Arg {
    PCB* s;
  } arg{&s};
  const uint32_t r = MARK(
      MARK_PLAIN, [](void* a) { op_prt_buf(static_cast<Arg*>(a)->s, 0, 0); }, &arg, ut_cleanup);
  EXPECT_EQ(r, uint32_t(INVOC_CANCEL));
  EXPECT_EQ(g_writes.back(), "F");  // the page just started, nothing printed on it
}

}  // namespace
