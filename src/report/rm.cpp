// The report manager's start-up, the creation of a report and its end
// (rm.h): the session's report file, the report control block with its
// work files and base buffers, and the choice of its print manager.
//
// What holds:
// - Every live report has one record in the report file, keyed by its
//   name and number; the record names its block by a handle
//   (docs/formats/report-file.md), never by an address.
// - A report's work files belong to the level of the process that made it;
//   its block, pool and record go only through rm_cleanup.
#include "report/rm.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "filemgr/filemgr.h"
#include "formats/formats.h"
#include "foundation/services.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "report/internal/pmpdf.h"
#include "report/internal/pmxml.h"
#include "report/internal/rmbuf.h"
#include "report/internal/rmwdgt.h"
#include "report/internal/rmimg.h"
#include "report/pm.h"
#include "report/pmunix.h"
#include "report/internal/rm_state.h"

using namespace rm_state;

namespace rm_state {

constexpr const char* kModule = "RM.C";
constexpr uint32_t kWorkFileOpt = 2187;
constexpr uint8_t kAccess = 15;

AlogChannel* rm_dbg_log = nullptr;
MmPool* rm_pool = nullptr;
HandleTable<rpt_blk> g_reports("reports");

// The report file's record.
enum RfOffset : size_t {
  RF_NAME = 0,        // 30 characters
  RF_NO = 30,         // u16 report number
  RF_BLK = 32,        // u32 handle of the report's block
  RF_WIDTH = 36,      // u16 width
  RF_PAGE_LEN = 38,   // u16 lines per page
  RF_SCOPE = 40,      // u32 scope level of its work files
  RF_SIZE = 44,
};
static_assert(RF_NO == kRptNameLen && RF_SIZE == 44);

void encode_record(const rpt_blk* rpt, uint32_t handle, uint8_t* rec) {
  std::memcpy(rec + RF_NAME, rpt->name, kRptNameLen);
  put_le16(rec + RF_NO, rpt->rpt_no);
  put_le32(rec + RF_BLK, handle);
  put_le16(rec + RF_WIDTH, rpt->line_width);
  put_le16(rec + RF_PAGE_LEN, rpt->page_len);
  put_le32(rec + RF_SCOPE, rpt->scope);
}

ARB* report_file() { return fm_arb_handles.find(com->com_rpt_arb); }

// Three 32-bit binary segments at the offsets given, in that order.
ARB* create_keyed_file(uint32_t scope, const char* code, uint16_t rlen, const uint16_t (&at)[3]) {
  SDB s[3];
  for (int i = 0; i < 3; ++i) init_sdb_func(&s[i], 0, at[i], 4, SDB_BINARY | SDB_UNSIGNED, ' ');
  KDB k;
  INIT_KDB(&k, 0, '+', 0, s, 3);
  return rm_work_file(scope, code, rlen, 0, &k, 1);
}

ARB* create_image_file(uint32_t scope) {
  SDB s;
  init_sdb_func(&s, 0, 0, 2, SDB_BINARY | SDB_UNSIGNED, ' ');
  KDB k;
  INIT_KDB(&k, 0, '+', 0, &s, 1);
  return rm_work_file(scope, "IL", 65056, 1, &k, 1);
}

void close_work_file(ARB* arb, const char* what) {
  if (arb == nullptr) return;
  arb->arb_mod = ARB_CLOSE_SCRATCH;
  if (!fm_close(arb)) os_fault(kModule, __LINE__, "can't close %s", what);
}

// Ends a report that could not be made: what was built goes.
[[noreturn]] void create_fails(rpt_blk* rpt, int line, const char* text) {
  os_fault(kModule, line, "%s", text);
  rm_kept_forget(rpt);
  close_work_file(rpt->itm_arb, "itm_arb");
  close_work_file(rpt->chr_arb, "chr_arb");
  close_work_file(rpt->img_arb, "img_arb");
  if (rpt->pm != nullptr && rpt->pm->priv != nullptr && rpt->pm->slots.close != nullptr) rpt->pm->slots.close(rpt->pm);
  if (rpt->pool != nullptr) mm_destroy_pool(rpt->pool);
  mm_free(rpt);
  scope_jump(RPT_CREATE_FAILED);
}

bool is_format(const char* format, const char* three) { return format != nullptr && std::memcmp(format, three, 3) == 0; }

}  // namespace

int rm_init() {
  rm_dbg_log = alog_init_as_user("KIVO_RM_LOG", "KIVO_RM_LOG_CODE", 0xFFFFFFFFu);
  rm_pool = mm_create_pool(" RM        ", com->com_gbl_scope, 0);
  SDB s[2];
  init_sdb_func(&s[0], 0, RF_NAME, kRptNameLen, SDB_TEXT, ' ');
  init_sdb_func(&s[1], 0, RF_NO, 2, SDB_BINARY | SDB_UNSIGNED, ' ');
  KDB k;
  INIT_KDB(&k, 0, '+', 0, s, 2);
  FDB f;
  INIT_FDB(&f, FI_KIND_MEM, RF_SIZE, 0, &k, 1);
  f.fdb_org = FI_ORG_INDEXED;
  INIT_UNIQUE_PATH(&f, "RM", "RF", PATH_TYPE_DATA);
  if (!FM_CREATE(&f, com->com_gbl_scope, 10, kWorkFileOpt, kAccess, kAccess)) {
    os_fault(kModule, __LINE__, "init - Failed to create report file");
    return 0;
  }
  com->com_rpt_arb = fm_arb_handles.put(f.fdb_arb);
  com->com_rpt_no = 0;
  return 1;
}

AlogChannel* rm_log() { return rm_dbg_log; }

void pm_blank(pm_blk* pm) {
  std::memset(static_cast<void*>(pm), 0, sizeof *pm);
  for (char* f : {pm->format, pm->priority, pm->form_name, pm->prt_name}) std::memset(f, ' ', 10);
  std::memset(pm->form_id, ' ', sizeof pm->form_id);
  std::memset(pm->form_ctl, ' ', sizeof pm->form_ctl);
  std::memset(pm->prt_id, ' ', sizeof pm->prt_id);
  std::memset(pm->prt_queue, ' ', sizeof pm->prt_queue);
  std::memset(pm->prt_ctl, ' ', sizeof pm->prt_ctl);
  std::memset(pm->rpt_options, ' ', sizeof pm->rpt_options);
  std::memset(pm->prt_fi_name, ' ', sizeof pm->prt_fi_name);
  pm->client_prt = ' ';
  pm->rpt_date[0] = pm->rpt_date[1] = 0xFFFFFFFFu;
}

int create_pm(pm_blk* pm, char* path, const char* format, uint16_t columns, uint16_t lines) {
  if (is_format(format, "XML")) return pmxml_bld(pm, path);
  if (is_format(format, "PDF")) return pdf_bld(pm, path, columns, lines);
  return pm_bld(pm, path);
}

rpt_blk* rm_create(const char* name, const char* prt_fi_name, uint16_t width, char* path, const char* format,
                   const uint8_t* form) {
  // 1. The block, its pool and its level.
  auto* rpt = static_cast<rpt_blk*>(mm_alloc(rm_pool, sizeof(rpt_blk)));
  std::memset(static_cast<void*>(rpt), 0, sizeof(rpt_blk));
  rpt->pool = mm_create_pool(nullptr, com->com_gbl_scope, 0);
  rpt->scope = com->com_proc_scope;
  rpt->page_len = 60;
  rpt->ff_before = rpt->ff_after = 1;
  std::memset(rpt->prt_set, ' ', sizeof rpt->prt_set);
  std::memset(rpt->heading, ' ', sizeof rpt->heading);
  // 2. The print-manager block.
  auto* pm = static_cast<pm_blk*>(mm_alloc(rpt->pool, sizeof(pm_blk)));
  pm_blank(pm);
  pm->rpt = rpt;
  rpt->pm = pm;
  // 3. Number, name and width.
  rpt->rpt_no = uint16_t(com->com_rpt_no);
  com->com_rpt_no = com->com_rpt_no + 1;
  rpt->hdg_pending = 1;
  rpt->line_width = width;
  std::memcpy(rpt->name, name, kRptNameLen);
  std::memcpy(pm->prt_fi_name, prt_fi_name, sizeof pm->prt_fi_name);
  // 4. The scratch areas.
  rpt->scratch1 = static_cast<uint8_t*>(mm_alloc(rpt->pool, 32));
  rpt->scratch2 = static_cast<uint8_t*>(mm_alloc(rpt->pool, 32));
  // 5. The work files.
  rpt->itm_arb = create_keyed_file(rpt->scope, "RI", kCitmSize, {0, 8, 4});
  if (rpt->itm_arb == nullptr) create_fails(rpt, __LINE__, "create - create of report item file failed");
  rpt->chr_arb = create_keyed_file(rpt->scope, "RC", 40, {0, 4, 8});
  if (rpt->chr_arb == nullptr) create_fails(rpt, __LINE__, "create - create of report char file failed");
  rpt->img_arb = create_image_file(rpt->scope);
  if (rpt->img_arb == nullptr) create_fails(rpt, __LINE__, "create - create of image line file failed");
  // 6. The page buffer, then the body buffer, which output goes to: each
  // the base the first push of a report without a current buffer makes.
  rpt->cur_buf = nullptr;
  if (rm_start(rpt, nullptr)) {
    rpt->page_buf = rpt->cur_buf;
    rpt->cur_buf = nullptr;
    if (rm_start(rpt, nullptr)) rpt->body_buf = rpt->cur_buf;
  }
  if (rpt->body_buf == nullptr) {
    rm_destroy_stack(rpt->page_buf);
    scope_jump(rpt->status != 0 ? rpt->status : 1);
  }
  // 7. The report's record.
  ARB* rf = report_file();
  uint8_t rec[RF_SIZE];
  encode_record(rpt, g_reports.put(rpt), rec);
  int written = 0;
  if (rf != nullptr) {
    FmArbKeep keep(rf);
    rf->arb_rec = rec;
    rf->arb_rlen = rf->arb_cur_len = RF_SIZE;
    rf->arb_mod = 0;
    written = fm_write(rf);
  }
  if (!written) {
    g_reports.release(get_le32(rec + RF_BLK));
    create_fails(rpt, __LINE__, "create - write to report record failed");
  }
  // 8. The print manager.
  const uint16_t columns = form != nullptr ? get_le16(form + FORM_COLS) : 80;
  const uint16_t lines = form != nullptr ? get_le16(form + FORM_LINES) : 60;
  rpt->page_len = lines;
  rpt->status = create_pm(pm, path, format, columns, lines) ? RPT_OK : RPT_CREATE_FAILED;
  alog_log(rm_dbg_log, 2, "rm_create %.30s %u: status %u\n", rpt->name, unsigned(rpt->rpt_no),
           unsigned(rpt->status));
  return rpt;
}

int rm_cleanup(PCB* pcb, rpt_blk* rpt) {
  pm_blk* pm = rpt->pm;
  // 1. The job settings.
  const uint8_t* s = rpt->prt_set;
  pm->mode = s[kPdf1Mode];
  pm->disp = s[kPdf1Disp];
  pm->copies = int32_t(get_le16(s + kPdf1Copies));
  pm->rpt_date[0] = get_le32(s + kPdf1RptDate);
  pm->rpt_date[1] = get_le32(s + kPdf1RptDate + 4);
  pm->notify = s[kPdf1PrtNotify] == '1';
  pm->banner = s[kPdf1Banner] == '1';
  pm->print = s[kPdf1Print] == '1';
  pm->print_on_scr = s[kPdf1OnScreen] == '1';
  std::memcpy(pm->format, s + kPdf1Format, sizeof pm->format);
  std::memcpy(pm->priority, s + kPdf1PrtPriority, sizeof pm->priority);
  std::memcpy(pm->rpt_options, s + kPdf1RptOptions, sizeof pm->rpt_options);
  // 2. The print manager ends the output and hands it on.
  int result = 0;
  if (pm->slots.cleanup != nullptr) result = pm->slots.cleanup(pcb, pm);
  if (!result) os_fault(kModule, __LINE__, "rm_cleanup - pm cleanup failed(0x%x)", unsigned(pm->status));
  // 3. The report's record.
  ARB* rf = report_file();
  uint8_t rec[RF_SIZE] = {};
  std::memcpy(rec + RF_NAME, rpt->name, kRptNameLen);
  put_le16(rec + RF_NO, rpt->rpt_no);
  if (rf == nullptr) {
    os_fault(kModule, __LINE__, "rm_cleanup - read report record failed");
  } else {
    FmArbKeep keep(rf);
    rf->arb_rec = rec;
    rf->arb_rlen = rf->arb_cur_len = RF_SIZE;
    rf->arb_key_no = 0;
    rf->arb_mod = ARB_EXACT | ARB_HOLD;
    if (!fm_read(rf)) {
      os_fault(kModule, __LINE__, "rm_cleanup - read report record failed");
    } else {
      g_reports.release(get_le32(rec + RF_BLK));
      rf->arb_mod = 0;
      if (!fm_del(rf)) os_fault(kModule, __LINE__, "rm_cleanup - delete report record failed");
    }
  }
  // 4. The buffers, 5. the pool, 6. the work files, 7. the block.
  rm_destroy_stack(rpt->body_buf);
  rm_destroy_stack(rpt->page_buf);
  rm_img_release(rpt);
  close_work_file(rpt->itm_arb, "itm_arb");
  close_work_file(rpt->chr_arb, "chr_arb");
  close_work_file(rpt->img_arb, "img_arb");
  mm_destroy_pool(rpt->pool);
  mm_free(rpt);
  return result;
}

int rm_advance(rpt_blk* rpt, uint32_t lines) {
  pm_blk* pm = rpt->pm;
  if (pm == nullptr || pm->slots.write == nullptr) return 0;
  while (lines > 0) {
    const uint8_t step = uint8_t(std::min<uint32_t>(lines, 255));
    PLB plb{nullptr, nullptr, rpt->itm_arb, rpt->line_width, nullptr, 0, PLB_CR_LINE_CNT, step, nullptr, nullptr};
    if (!pm->slots.write(pm, &plb)) return 0;
    lines -= step;
  }
  return 1;
}

rpt_blk* rm_find_report(uint32_t handle) { return g_reports.find(handle); }

namespace {

// One print line through the write slot; an internal error with `text`
// when it fails. The status then asks for no new page or heading: the
// caller's page loop stops instead of retrying a write that keeps failing.
bool write_line(rpt_blk* rpt, PLB* plb, const char* text, int line) {
  if (rpt->pm->slots.write(rpt->pm, plb)) return true;
  rpt->status = 0;
  os_fault(kModule, line, "%s", text);
  return false;
}

// The page model: `lines` printed or advanced over.
void count_lines(rpt_blk* rpt, uint32_t lines) {
  if (rpt->page_len != 0) {
    rpt->rpt_lines_on_pg -= int32_t(lines);
  } else {
    rpt->rpt_lines_on_pg += int32_t(lines);
  }
}

// The spans of line `line` (`count` of them) from the buffer's
// characteristics.
bool read_spans(RmBuf* buf, uint32_t line, uint32_t count, std::vector<PlbSpan>* out) {
  out->clear();
  if (count == 0) return true;
  uint8_t rec[RM_CHR_SIZE] = {};
  put_le32(rec + RM_CHR_LINE, line);
  if (!rm_rec_start(buf->chr_arb, rec, RM_CHR_SIZE)) {
    os_fault(kModule, __LINE__, "print - Attach of chr failed");
    return false;
  }
  while (out->size() < count && rm_rec_next(buf->chr_arb, rec, RM_CHR_SIZE) && get_le32(rec + RM_CHR_LINE) == line)
    out->push_back(rm_get_span(rec + RM_CHR_SPAN));
  if (out->size() < count) {
    os_fault(kModule, __LINE__, "print - not enough chr's");
    return false;
  }
  return true;
}

// The printed flags of a buffer's lines, set in its line file only when
// the buffer outlives the print (a refusal or a failure part way): a print
// that empties the buffer at its end would rewrite each line just before
// deleting it.
class PrintedMarks {
 public:
  PrintedMarks(RmBuf* buf, uint16_t len, std::vector<uint8_t*>* lines, uint8_t* rec)
      : buf_(buf), len_(len), lines_(*lines), rec_(rec) {
    lines_.clear();
  }
  // Line `l` (its copy, the flag set in it) printed.
  void add(uint8_t* l) { lines_.push_back(l); }
  // The flags written; 0 for the caller's refusal.
  int flush() {
    for (uint8_t* l : lines_) {
      std::memcpy(rec_, l, len_);
      if (!rm_rec_get(buf_->lines_arb, rec_, len_, true) || !rm_rec_put(buf_->lines_arb, l, len_, true))
        checkstat(buf_->lines_arb->arb_stat, "rm_print - line rewrite failed", kModule, __LINE__);
    }
    lines_.clear();
    return 0;
  }

 private:
  RmBuf* buf_;
  uint16_t len_;
  std::vector<uint8_t*>& lines_;
  uint8_t* rec_;  // a line's record read back
};

// The work areas of a print, kept from one print to the next so that a
// report's lines allocate nothing once the first has grown them. A print
// borrows them for its run and gives them back at its end; a print started
// while another runs finds them taken and grows its own.
struct PrintAreas {
  std::vector<uint8_t> rec;      // one line record
  std::vector<uint8_t> lines;    // the buffer's lines read at once
  std::vector<PlbSpan> spans;    // the spans of one line
  std::vector<uint8_t*> marked;  // the lines printed (PrintedMarks)
};
PrintAreas g_print_areas;

class BorrowedAreas {
 public:
  BorrowedAreas() : a_(std::move(g_print_areas)) {}
  ~BorrowedAreas() { g_print_areas = std::move(a_); }
  BorrowedAreas(const BorrowedAreas&) = delete;
  BorrowedAreas& operator=(const BorrowedAreas&) = delete;
  PrintAreas* operator->() { return &a_; }

 private:
  PrintAreas a_;
};

}  // namespace

int rm_print(rpt_blk* rpt, int detach, int position) {
  pm_blk* pm = rpt->pm;
  const bool paged = rpt->page_len != 0;
  // 1. The print line.
  PLB plb{nullptr, nullptr, nullptr, rpt->line_width, nullptr, 0, PLB_CR_LINE_CNT, 0, nullptr, nullptr};
  // 2. Positioning.
  if (position == -1) {
    plb.cr_ctl = PLB_CR_CTL_FF;
    if (!write_line(rpt, &plb, "prt_buf - pm_write failed", __LINE__)) return 0;
  } else if (position > 0) {
    if (pm->line_no < position) {
      plb.cr_ctl = PLB_CR_LINE_POS;
      plb.cr_ctl_cnt = uint8_t(std::min(position, 255));
      if (!write_line(rpt, &plb, "prt_buf - pm_write failed", __LINE__)) return 0;
      plb.cr_ctl_cnt = 0;
      if (paged) rpt->rpt_lines_on_pg = int32_t(rpt->page_len) - position + 1;
    }
  } else if (position < 0) {
    os_fault(kModule, __LINE__, "prt_buf - invalid line position");
    return 0;
  }
  plb.cr_ctl = PLB_CR_LINE_CNT;
  // 3. The current buffer.
  RmBuf* buf = rpt->cur_buf;
  plb.wdgt_arb = buf->wdgt_arb;
  plb.region = buf->region;
  plb.itm_arb = rpt->itm_arb;
  // 4. The buffers above it and its windows into it.
  if (!rm_empty(rpt, buf->buf_id, nullptr, 1, detach)) {
    os_fault(kModule, __LINE__, "print - Failed to end buffers");
    return 0;
  }
  const uint16_t len = uint16_t(rm_line_size(buf->buf_width));
  BorrowedAreas areas;
  std::vector<uint8_t>& rec = areas->rec;
  rec.assign(len, 0);
  // 5. A page must be started before anything is printed on it.
  if (rpt->hdg_pending) {
    if (buf->buf_line_b4 != 0) {
      rpt->status = RPT_NEED_HEADING;
      return 0;
    }
    put_le32(rec.data() + RM_LINE_NO, 0);
    if (!rm_rec_start(buf->lines_arb, rec.data(), len)) {
      os_fault(kModule, __LINE__, "print - Start failed");
      return 0;
    }
    if (rm_rec_next(buf->lines_arb, rec.data(), len) && buf->buf_last_line != 0 &&
        get_le32(rec.data() + RM_LINE_NO) <= buf->buf_last_line) {
      rpt->status = RPT_NEED_HEADING;
      return 0;
    }
  }
  // 6. The blank lines before the buffer.
  if (const uint8_t n = buf->buf_line_b4; n != 0) {
    if (n >= rpt->rpt_lines_on_pg && buf != rpt->page_buf && paged) {
      rpt->status = RPT_PAGE_FULL;
      return 0;
    }
    buf->buf_line_b4 = 0;
    count_lines(rpt, n);
    plb.cr_ctl_cnt = n;
    if (!write_line(rpt, &plb, "print - pm_write failed", __LINE__)) return 0;
    plb.cr_ctl_cnt = 0;
  }
  // 7. The buffer's lines in order, one after the other.
  std::vector<uint8_t>& lines = areas->lines;
  lines.clear();
  put_le32(rec.data() + RM_LINE_NO, 0);
  if (!rm_rec_start(buf->lines_arb, rec.data(), len)) {
    os_fault(kModule, __LINE__, "print - Start failed");
    return 0;
  }
  while (rm_rec_next(buf->lines_arb, rec.data(), len) && get_le32(rec.data() + RM_LINE_NO) <= buf->buf_last_line)
    lines.insert(lines.end(), rec.begin(), rec.end());
  const size_t line_cnt = lines.size() / len;
  auto line_at = [&lines, len](size_t i) { return lines.data() + i * len; };
  if (alog_logging(rm_dbg_log, 2)) rm_dump_buf(buf, "rm_print");
  // 8. The print manager hears of the buffer.
  if (pm->slots.reg_ctl != nullptr)
    pm->slots.reg_ctl(pm, plb.cr_ctl_cnt, buf->buf_line_b4 + buf->buf_last_line, buf->buf_width, buf->region);
  // 9. Each line not printed yet.
  const bool keeps = buf != rpt->page_buf && paged;
  uint32_t first = 0, passed = 0, skipped = 0;
  std::vector<PlbSpan>& spans = areas->spans;
  PrintedMarks marks(buf, len, &areas->marked, rec.data());
  for (size_t i = 0; i < line_cnt; ++i) {
    uint8_t* l = line_at(i);
    const uint32_t no = get_le32(l + RM_LINE_NO);
    if (first == 0) first = no;
    if (l[RM_LINE_PRINTED] == 1) {
      ++skipped;
      passed = no;
      continue;
    }
    if (l[RM_LINE_KEEP] == 1 && keeps) {
      size_t end = i;
      while (end + 1 < line_cnt && line_at(end + 1)[RM_LINE_KEEP] != 1) ++end;
      // The block's lines are those just read from the line file, which
      // nothing writes while they print.
      const int32_t block = int32_t(get_le32(line_at(end) + RM_LINE_NO) - no + 1);
      if (block > rpt->rpt_lines_on_pg) {
        alog_log(rm_dbg_log, 2, "taking page break - lines_to_prt (%d) > rpt_lines_on_pg (%d)\n", int(block),
                 int(rpt->rpt_lines_on_pg));
        if (block > int32_t(rpt->page_len)) {
          rpt->status = RPT_BLOCK_TOO_LONG;
          PLB ff{nullptr, nullptr, rpt->itm_arb, rpt->line_width, nullptr, 0, PLB_CR_CTL_FF, 0, nullptr, nullptr};
          if (!write_line(rpt, &ff, "print - pm_write failed", __LINE__)) return marks.flush();
          rpt->rpt_lines_on_pg = rpt->page_len;
          buf->buf_last_line = 0;
          return marks.flush();
        }
        rpt->status = RPT_PAGE_FULL;
        return marks.flush();
      }
    }
    if (!read_spans(buf, no, get_le32(l + RM_LINE_SPANS), &spans)) return marks.flush();
    // A gap of more than a carriage control's count goes as advances first.
    uint32_t advance = no - passed;
    if (advance > 255) {
      if (!rm_advance(rpt, advance - 1)) {
        os_fault(kModule, __LINE__, "print - pm_write failed");
        return marks.flush();
      }
      advance = 1;
    }
    plb.text = reinterpret_cast<char*>(l + RM_LINE_TEXT);
    plb.len = buf->buf_width;
    plb.spans = spans.empty() ? nullptr : spans.data();
    plb.span_cnt = uint8_t(std::min<size_t>(spans.size(), 255));
    plb.cr_ctl_cnt = uint8_t(advance);
    count_lines(rpt, no - passed);
    passed = no;
    if (skipped != 0) {
      offset_wdgts(buf->wdgt_arb, int32_t(first + skipped - 1));
      skipped = 0;
    }
    if (!write_line(rpt, &plb, "print - pm_write failed", __LINE__)) return marks.flush();
    l[RM_LINE_PRINTED] = 1;
    marks.add(l);
  }
  // 10. The advance to the buffer's last line, whole: a gap of more than
  // 255 lines goes as several carriage controls.
  uint32_t remaining = buf->buf_last_line > passed ? buf->buf_last_line - passed : 0;
  if (paged && rpt->rpt_lines_on_pg < int32_t(remaining)) remaining = uint32_t(std::max(rpt->rpt_lines_on_pg, 0));
  count_lines(rpt, remaining);
  if (!rm_advance(rpt, remaining)) {
    os_fault(kModule, __LINE__, "print - pm_write failed");
    return marks.flush();
  }
  // 11. The buffer empties, its windows kept.
  rm_reset_buf(buf, 1, 0);
  return 1;
}
