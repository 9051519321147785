// Printing a process's report page by page (report.h): rm_print with the
// page heading and footing frames of the process that started the report.
//
// What holds:
// - Heading pending set means no page is open: the first output refused
//   with RPT_NEED_HEADING starts one (form feed, page number, heading
//   frames); prt_pg_end closes it (footing) and sets it again.
// - While the page buffer is current no keep-together break applies.
// - A block that fits on no page cancels the process with message 103320.
#include <algorithm>
#include <cstring>
#include <vector>

#include "filemgr/descriptors.h"
#include "formats/formats.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "frames/frames.h"
#include "procrt/procrt.h"
#include "executors/executors.h"
#include "foundation/conversions.h"
#include "interp/dbg.h"
#include "report/internal/opstd.h"
#include "report/internal/opsum.h"
#include "procrt/pigen.h"
#include "report/internal/rmbuf.h"
#include "report/internal/rmimg.h"
#include "report/internal/rptview.h"
#include "report/rptbrowse.h"
#include "report/report.h"
#include "report/rm.h"
#include "session/la.h"
#include "session/sesproc.h"

namespace {

constexpr const char* kModule = "OP.C";

rpt_blk* report_of(const PCB* pcb) { return static_cast<rpt_blk*>(pcb->rpt_blk); }

void set_line_no(const PCB* pcb, const rpt_blk* rpt) {
  if (uint8_t* page = pi_pdf_rec(pcb, 5, kPdf5PageSize)) put_le32(page + kPdf5LineNo, uint32_t(rpt->rpt_lines_on_pg));
}

bool module_wants(const PCB* s, size_t at) {
  const uint8_t* em = s->module != nullptr ? s->module->em : nullptr;
  return em != nullptr && em[at] != 0;
}

// The standard record as the heading processes of the installation read
// it from the STD file: the column-heading mode `mode` and, once the
// headings are built, the page number in page heading line 2.
void set_colh_mode(PCB* s, rpt_blk* rpt, uint8_t mode) {
  if (rpt->std_rec == nullptr) return;
  rpt->std_rec[STD_COLH_MODE] = mode;
  if (rpt->std_rec[STD_HDG_DONE] != '1') std_pgh_lines(rpt->std_rec, StdPghTexts{nullptr, nullptr, nullptr});
  store_std(s, rpt->std_rec);
}

// What a page start or end changes and puts back: the report's current
// buffer, the starting process's buffer number and current frame record.
class PageBufferCurrent {
 public:
  PageBufferCurrent(rpt_blk* rpt, PCB* s) : rpt_(rpt), s_(s), cur_(rpt->cur_buf), no_(s->cur_buf_no), frm_(s->cur_frm) {
    rpt->cur_buf = rpt->page_buf;
    s->cur_buf_no = rpt->page_buf->buf_id;
  }
  ~PageBufferCurrent() {
    rpt_->cur_buf = cur_;
    s_->cur_buf_no = no_;
    s_->cur_frm = frm_;
  }
  PageBufferCurrent(const PageBufferCurrent&) = delete;
  PageBufferCurrent& operator=(const PageBufferCurrent&) = delete;

 private:
  rpt_blk* rpt_;
  PCB* s_;
  RmBuf* cur_;
  uint16_t no_;
  const uint8_t* frm_;
};

// A new page: form feed, page number, the heading frames of the starting
// process, the page buffer printed.
void start_page(PCB* pcb) {
  rpt_blk* rpt = report_of(pcb);
  PCB* s = pcb->rpt_start;
  PageBufferCurrent keep(rpt, s);
  if (!rm_print(rpt, 0, -1) && rpt->status != RPT_NEED_HEADING)
    os_fault(kModule, __LINE__, "op_prt_buf, print new page failed");
  uint32_t page = rpt->pg_no + 1;
  if (uint8_t* rec = pi_pdf_rec(s, 5, kPdf5PageSize)) {
    page = get_le32(rec + kPdf5PageNo) + 1;
    put_le32(rec + kPdf5PageNo, page);
  }
  rpt->pg_no = page;
  if (rpt->std_rec != nullptr) std_set_page_no(rpt->std_rec, page);
  // The page heading frames see the report wanting a heading (a report
  // process invoked by them prints its heading, not its footing).
  rpt->status = RPT_NEED_HEADING;
  const bool std_pgh = module_wants(s, EM_PAGE_HDG);
  const uint8_t colh_mode = module_wants(s, EM_COL_HDG) ? STD_COLH_STANDARD : STD_COLH_NONE;
  if (s->pg_hdg_frm == 0) {
    set_colh_mode(s, rpt, colh_mode);
    if (s->std_pgh_frm != 0 && std_pgh) {
      fp_exec(s, s->std_pgh_frm);
    } else if (s->std_colh_frm != 0) {
      fp_exec(s, s->std_colh_frm);
    }
  } else {
    if (s->std_pgh_frm != 0 && std_pgh) {
      set_colh_mode(s, rpt, STD_COLH_BEFORE_PGH);
      fp_exec(s, s->std_pgh_frm);
    }
    fp_exec(s, s->pg_hdg_frm);
    if (s->std_colh_frm != 0) {
      set_colh_mode(s, rpt, colh_mode);
      fp_exec(s, s->std_colh_frm);
    }
  }
  if (rpt->std_rec != nullptr) rpt->std_rec[STD_HDG_DONE] = '0';
  rpt->hdg_pending = 0;
  rpt->rpt_lines_on_pg = rpt->page_len != 0 ? int32_t(rpt->page_len) - int32_t(rpt->foot_reserve) : 0;
  if (!rm_print(rpt, 1, 0)) os_fault(kModule, __LINE__, "op_prt_buf, page buf print failed");
}

}  // namespace

int op_prt_buf(PCB* pcb, int detach, int position) {
  if (pcb == nullptr || pcb->rpt_blk == nullptr) return 0;  // a process without a report prints nothing
  rpt_blk* rpt = report_of(pcb);
  if (pcb->rpt_start == nullptr) {
    os_fault(kModule, __LINE__, "rpt_start is NULL, can't update pdfs");
    return 0;
  }
  // The lines free on a page just started: a block refused with these
  // still free fits on no page.
  int32_t fresh = -1;
  for (;;) {
    if (rm_print(rpt, detach, position)) {
      set_line_no(pcb, rpt);
      return 1;
    }
    switch (rpt->status) {
      case RPT_PAGE_FULL:
        if (rpt->rpt_lines_on_pg != fresh) {
          prt_pg_end(pcb);
          continue;
        }
        [[fallthrough]];
      case RPT_BLOCK_TOO_LONG:
        la_add_msg(pcb->msg_list, RPT_BLOCK_TOO_LONG, nullptr);
        scope_jump(INVOC_CANCEL);
      case RPT_NEED_HEADING:
        start_page(pcb);
        fresh = rpt->hdg_pending ? -1 : rpt->rpt_lines_on_pg;
        continue;
      default:
        set_line_no(pcb, rpt);
        return 0;
    }
  }
}

void prt_pg_end(PCB* pcb) {
  rpt_blk* rpt = report_of(pcb);
  PCB* s = pcb->rpt_start;
  if (rpt->hdg_pending || s == nullptr) return;
  rpt->status = RPT_PAGE_FULL;
  {
    PageBufferCurrent keep(rpt, s);
    if (s->pg_ftg_frm != 0) {
      if (rpt->page_len != rpt->foot_reserve &&
          !rm_print(rpt, 0, int32_t(rpt->page_len) - int32_t(rpt->foot_reserve)))
        os_fault(kModule, __LINE__, "prt_pg_end, page footer failed");
      fp_exec(s, s->pg_ftg_frm);
    }
    if (!rm_print(rpt, 1, 0)) os_fault(kModule, __LINE__, "prt_pg_end, page buf print failed");
  }
  rpt->hdg_pending = 1;
}

void op_finish_pg(PCB* pcb, int frame_type) {
  if (pcb == nullptr || pcb->rpt_blk == nullptr) return;
  rpt_blk* rpt = report_of(pcb);
  if (!op_prt_buf(pcb, 0, 0)) os_fault(kModule, __LINE__, "op_finish_pg, print buffer failed");
  if (frame_type == 5 || frame_type == 6) {
    if (!rm_print(rpt, 0, -1)) os_fault(kModule, __LINE__, "op_finish_pg, print new page failed");
  } else {
    prt_pg_end(pcb);
  }
}

// ---------------------------------------------------------------- start and end

namespace {

// The process definition's report fields in its compiled module header.
constexpr size_t kEmRptWidth = EM_PROC_306;   // u16 report width, 0: the form's
constexpr size_t kEmPrtFile = EM_PROC_368;    // 8 print file name
constexpr size_t kEmFootReserve = EM_PROC_378; // u16 lines kept for the page footing
constexpr size_t kEmFill = EM_HDG_CODE;       // the fill character of heading underlines

// The work files' creation words.
constexpr uint32_t kWorkOpt = 2179;
constexpr uint8_t kWorkAccess = 15, kWorkShare = 0;
constexpr uint32_t kWorkClose = 1536;
constexpr size_t kHitmSize = 68;



// A record of a system file of "0SA" by key 0 (`rec` holds the key), the
// file opened at the process's level for the look-up only. False when the
// file or the record is missing.
bool sys_lookup(void (*init)(FDB*, KDB*, SDB*), uint8_t* rec, uint16_t len) {
  FDB f{};
  KDB k[kSysMaxKeys]{};
  SDB sg[kSysMaxSegs]{};
  init(&f, k, sg);
  if (!FM_OPEN(&f, com->com_proc_scope, FI_OPT_NO_SYSDIR, 1, 15)) return false;
  ARB* a = f.fdb_arb;
  a->arb_rec = rec;
  a->arb_rlen = a->arb_cur_len = len;
  a->arb_key_no = 0;
  a->arb_mod = ARB_EXACT;
  const bool found = fm_read(a) != 0;
  a->arb_mod = 0;
  FM_CLOSE(a, 0);
  return found;
}

// A work file of "0LA" "00" whose handle lives at scope level `scope`.
ARB* work_file(const char* name, uint16_t len, KDB* kdb, uint8_t nkey, uint32_t hint, const char* fatal, uint32_t scope) {
  FDB f;
  INIT_FDB(&f, FI_KIND_MEM, len, 0, kdb, nkey);
  f.fdb_org = nkey != 0 ? FI_ORG_INDEXED : FI_ORG_SEQUENTIAL;
  INIT_LA_PATH(&f, "00", name, PATH_TYPE_DATA);
  if (!FM_CREATE(&f, scope, hint, kWorkOpt, kWorkAccess, kWorkShare)) checkstat(f.fdb_stat, fatal, kModule, __LINE__);
  return f.fdb_arb;
}

ARB* browse_file() {
  SDB sg[2][3]{};
  KDB k[2]{};
  for (int i = 0; i < 2; ++i) {
    init_sdb_func(&sg[i][0], 0, BROWSE_PAGE, 4, SDB_BINARY | SDB_UNSIGNED, ' ');
    init_sdb_func(&sg[i][1], 0, BROWSE_LINE, 2, SDB_BINARY | SDB_UNSIGNED, ' ');
    init_sdb_func(&sg[i][2], 0, BROWSE_COL, 2, SDB_BINARY | SDB_UNSIGNED, ' ');
    INIT_KDB(&k[i], uint8_t(i), i == 0 ? '+' : '-', 1, sg[i], 3);
  }
  return work_file("BROWSE", BROWSE_SIZE, k, 2, 1, "runtime STD file create failed", com->com_proc_scope);
}

ARB* atot_file() {
  SDB sg{};
  KDB k{};
  init_sdb_func(&sg, 0, 0, 1, SDB_BINARY | SDB_UNSIGNED, ' ');
  INIT_KDB(&k, 0, '+', 1, &sg, 1);
  FDB f;
  INIT_FDB(&f, FI_KIND_MEM, ATOT_SIZE, 0, &k, 1);
  f.fdb_org = FI_ORG_INDEXED;
  INIT_UNIQUE_PATH(&f, "OP", "TB", PATH_TYPE_DATA);
  if (!FM_CREATE(&f, com->com_proc_scope, 0, kWorkOpt, kWorkAccess, kWorkShare))
    checkstat(f.fdb_stat, "auto total items file create failed", kModule, __LINE__);
  return f.fdb_arb;
}

// A message's text, blank-filled to n characters.
void msg_into(char* to, size_t n, uint32_t number) {
  char text[256];
  if (la_get_str(text, sizeof text, number) == nullptr) text[0] = '\0';
  ut_cpy_fill(to, text, n);
}

void close_work(ARB** a) {
  if (*a == nullptr) return;
  (*a)->arb_mod = 0;
  FM_CLOSE(*a, kWorkClose);
  *a = nullptr;
}

// The standard record of a new report into its STD file.
void put_std(PCB* pcb, rpt_blk* rpt, const char* name60, uint8_t fill) {
  uint8_t rec[STD_SIZE];
  std::memset(rec, 0, sizeof rec);
  std_set_page_no(rec, 0);
  std_set_width(rec, rpt->line_width);
  std_set_owner(rec, 1);
  std::memcpy(rec + STD_RPT_NAME, name60, kStdNameLen);
  rec[STD_FILL] = fill;
  rec[STD_COLH_MODE] = 0;
  rec[STD_HDG_DONE] = '1';
  rec[STD_FIRST_SUBH] = '0';
  rec[STD_LAST_SUBH] = '1';
  std::memset(rec + STD_PAGE_HDG, ' ', STD_COL_HDGS - STD_PAGE_HDG);
  std::memset(rec + STD_COL_HDGS, ' ', STD_FILL_LINE - STD_COL_HDGS);
  std::memset(rec + STD_FILL_LINE, fill, kStdColumns);
  std::memset(rec + STD_DATE, ' ', kStdTextLen);
  msg_into(reinterpret_cast<char*>(rec + STD_PAGE_LABEL), kStdTextLen, 517000);
  rec[STD_TAIL] = '1';
  ARB* a = pcb->std_arb;
  a->arb_rec = rec;
  a->arb_rlen = a->arb_cur_len = STD_SIZE;
  a->arb_key_no = 0;
  a->arb_mod = ARB_FIRST;
  if (!fm_start(a)) checkstat(a->arb_stat, "runtime STD start failed", kModule, __LINE__);
  uint8_t old[STD_SIZE];
  a->arb_rec = old;
  a->arb_mod = 0;
  const bool had = fm_rdnxt(a) != 0;
  a->arb_rec = rec;
  a->arb_mod = 0;
  if (had ? !fm_rewrite(a) : !fm_write(a))
    checkstat(a->arb_stat, had ? "runtime STD rewrite failed" : "runtime STD write failed", kModule, __LINE__);
  // The report keeps the record: printing numbers its pages there.
  if (rpt->std_rec == nullptr) rpt->std_rec = static_cast<uint8_t*>(mm_alloc(rpt->pool, STD_SIZE));
  std::memcpy(rpt->std_rec, rec, STD_SIZE);
}

// The frame record of sequence number seq, or null.
const uint8_t* frame_rec(const PCB* pcb, uint32_t seq) {
  return pcb->frm_tbl != nullptr && seq >= 1 && seq <= pcb->frm_cnt ? pcb->frm_tbl[seq].frm : nullptr;
}

}  // namespace

void cmpl_img(PCB* pcb) {
  rpt_blk* rpt = report_of(pcb);
  const std::vector<std::vector<uint8_t>> chrs = rm_all_records(fp_chr_file(pcb), uint16_t(kCchrSize));
  for (uint32_t i = 1; pcb->img_tbl != nullptr && i <= pcb->img_cnt; ++i) {
    const uint8_t* cimg = pcb->img_tbl[i].cimg;
    if (cimg == nullptr) continue;
    const uint32_t frm = get_le32(cimg + CIMG_FRM_SEQ);
    if (const uint8_t* f = frame_rec(pcb, frm); f != nullptr && f[CFRM_TYPE] == 14) continue;
    // 1., 2. The image block: its text, blank lines before and after.
    const uint32_t rows = std::min<uint32_t>(get_le32(cimg + CIMG_POS + 8), kImgMaxRows);
    const uint32_t cols = std::min<uint32_t>(get_le32(cimg + CIMG_POS + 12), kImgMaxCols);
    const uint32_t lines = get_le32(cimg + CIMG_TEXT_DIM), width = get_le32(cimg + CIMG_TEXT_DIM + 4);
    std::vector<uint8_t> block(rm_img_rec_len(rows, cols), 0);
    put_le16(block.data() + IMG_START_COL, uint16_t(std::max<uint32_t>(get_le32(cimg + CIMG_POS + 4), 1)));
    put_le32(block.data() + IMG_ROWS, rows);
    put_le32(block.data() + IMG_COLS, cols);
    block[IMG_SEP] = ' ';
    block[IMG_BLANK_BEFORE] = uint8_t(std::min<uint32_t>(get_le32(cimg + CIMG_SPACING), 255));
    block[IMG_BLANK_AFTER] = uint8_t(std::min<uint32_t>(get_le32(cimg + CIMG_SPACING + 4), 255));
    std::memset(block.data() + IMG_TEXT, ' ', size_t(rows) * cols);
    if (const uint8_t* text = emrec_img_text(cimg))
      for (uint32_t r = 0; r < std::min(rows, lines); ++r)
        std::memcpy(block.data() + IMG_TEXT + size_t(r) * cols, text + size_t(r) * width, std::min(cols, width));
    // 3. Its items and characteristics.
    std::vector<const uint8_t*> items, img_chrs;
    const FpItmRange range = fp_img_items(cimg);
    for (uint16_t k = range.first; !range.empty() && k <= range.last && k <= pcb->itm_cnt; ++k)
      if (pcb->itm_tbl[k].itm != nullptr) items.push_back(pcb->itm_tbl[k].itm);
    for (const auto& c : chrs)
      if (get_le32(c.data() + CCHR_IMG_SEQ) == get_le32(cimg + CIMG_SEQ)) img_chrs.push_back(c.data());
    const uint16_t no = rm_cmpl_img(rpt, block.data(), &items, &img_chrs);
    if (no == 0) os_fault(kModule, __LINE__, "cmpl_img, compile image failed");
    pcb->img_tbl[i].rpt_img = no;
  }
}

void rpt_start(PCB* pcb) {
  const uint8_t* em = op_em_of(pcb);
  uint8_t* set = pi_pdf_rec(pcb, 1, kPdf1Size);
  uint8_t settings[kPdf1Size];
  std::memset(settings, ' ', sizeof settings);
  if (set != nullptr) std::memcpy(settings, set, kPdf1Size);
  // 1. The FORM and the PRINTER.
  uint8_t form[FORM_SIZE], prtr[PRTR_SIZE];
  std::memset(form, ' ', sizeof form);
  std::memcpy(form + FORM_ID, settings + kPdf1FormId, kFormIdLen);
  const bool has_form = !ut_is_blank_or_nul(settings + kPdf1FormId, kFormIdLen) && sys_lookup(INIT_DFORM_FDB, form, FORM_SIZE);
  std::memset(prtr, ' ', sizeof prtr);
  std::memcpy(prtr + PRTR_ID, settings + kPdf1PrinterId, kFormIdLen);
  const bool has_prtr = !ut_is_blank_or_nul(settings + kPdf1PrinterId, kFormIdLen) && sys_lookup(INIT_DPRTR_FDB, prtr, PRTR_SIZE);
  const FormRec f = has_form ? form_get(form) : FormRec{};
  const PrtrRec p = has_prtr ? prtr_get(prtr) : PrtrRec{};
  // 2. Width and page length.
  uint16_t width = em != nullptr ? get_le16(em + kEmRptWidth) : 0;
  if (width == 0) width = has_form && f.cols != 0 ? f.cols : 80;
  const uint16_t lines = has_form && f.lines != 0 ? f.lines : 60;
  if (uint8_t* page = pi_pdf_rec(pcb, 5, kPdf5PageSize)) {
    put_le16(page + kPdf5Width, width);
    put_le16(page + kPdf5Lines, lines);
  }
  // 3. The report's name and print file name.
  char name[kStdNameLen];
  std::memset(name, ' ', sizeof name);
  char prt_file[8];
  std::memset(prt_file, ' ', sizeof prt_file);
  const PCB* source = pcb;
  const char* proc = reinterpret_cast<const char*>(pcb->invoc + INVOC_NAME);
  PCB* inv = pi_invoker(pcb);
  const bool action_log = std::memcmp(proc, "STANDARD ACTION LOG           ", 30) == 0;
  const bool mod_log = std::memcmp(proc, "STANDARD MOD LOG              ", 30) == 0;
  if (inv != nullptr && (action_log || mod_log)) {
    source = action_log ? pi_invoker(inv) : inv;
    if (source == nullptr) source = inv;
    const uint8_t* sem = op_em_of(source);
    char label[kStdNameLen];
    msg_into(label, sizeof label, action_log ? 501000 : 519090);
    size_t len = sizeof label;
    while (len > 0 && label[len - 1] == ' ') --len;
    std::string text(label, len);
    text += ": ";
    const uint8_t* title = sem != nullptr ? sem + EM_TITLE : nullptr;
    if (title != nullptr && !ut_is_blank_or_nul(title, 30)) {
      text.append(reinterpret_cast<const char*>(title), 30);
    } else {
      text.append(reinterpret_cast<const char*>(source->invoc + INVOC_NAME), 30);
    }
    std::memcpy(name, text.data(), std::min(text.size(), sizeof name));
    if (sem != nullptr) std::memcpy(prt_file, sem + kEmPrtFile, 8);
    if (mod_log && ut_is_blank_or_nul(prt_file, 8)) std::memcpy(prt_file, "MODLOG  ", 8);
  } else if (em != nullptr) {
    if (!ut_is_blank_or_nul(em + EM_TITLE, 60)) {
      std::memcpy(name, em + EM_TITLE, 60);
    } else {
      std::memcpy(name, pcb->invoc + INVOC_NAME, 30);
    }
    std::memcpy(prt_file, em + kEmPrtFile, 8);
  }
  // 4. The report, its print manager chosen from the effective format:
  // the settings' format, else the printer's default.
  if (ut_is_blank_or_nul(settings + kPdf1Format, 10) && has_prtr) std::memcpy(settings + kPdf1Format, p.format, 10);
  uint8_t rform[FORM_SIZE];
  form_put(rform, FormRec{{}, {}, lines, width, 1, 1, 0, {}});
  char path[kPmPathLen];
  std::memset(path, ' ', sizeof path);
  rpt_blk* rpt = rm_create(name, prt_file, width, path, reinterpret_cast<const char*>(settings + kPdf1Format), rform);
  if (rpt == nullptr) {
    os_fault(kModule, __LINE__, "rpt_start, report create failure");
    scope_jump(RPT_CREATE_FAILED);
  }
  if (rpt->status != RPT_OK) {
    pcb->rpt_blk = rpt;
    scope_jump(RPT_CREATE_FAILED);
  }
  // 5. The print settings, with the print file's path.
  std::memcpy(settings + kPdf1PrtFile, path, kPmPathLen);
  if (set != nullptr) std::memcpy(set + kPdf1PrtFile, path, kPmPathLen);
  std::memcpy(rpt->prt_set, settings, kPdf1Size);
  // 6. The form.
  pm_blk* pm = rpt->pm;
  rpt->page_len = lines;
  rpt->ff_before = has_form ? f.ff_before : 1;
  rpt->ff_after = has_form ? f.ff_after : 1;
  std::memset(pm->form_name, ' ', sizeof pm->form_name);
  std::memset(pm->form_id, ' ', sizeof pm->form_id);
  std::memset(pm->form_ctl, ' ', sizeof pm->form_ctl);
  pm->form_kind = 0;
  if (has_form) {
    std::memcpy(pm->form_name, f.id, sizeof pm->form_name);
    std::memcpy(pm->form_id, f.desc, sizeof pm->form_id);
    std::memcpy(pm->form_ctl, f.ctl, sizeof pm->form_ctl);
    pm->form_kind = f.kind;
  }
  // 7. Page, heading text, foot reserve.
  rpt->pg_no = 0;
  rpt->rpt_lines_on_pg = 0;
  std::memcpy(rpt->heading, settings + kPdf1Heading, kRptHeadingLen);
  rpt->foot_reserve = em != nullptr ? get_le16(em + kEmFootReserve) : 0;
  // 8. The printer.
  pm->client_prt = has_prtr ? p.client : '0';
  std::memset(pm->prt_name, ' ', sizeof pm->prt_name);
  std::memset(pm->prt_id, ' ', sizeof pm->prt_id);
  std::memset(pm->prt_queue, ' ', sizeof pm->prt_queue);
  std::memset(pm->prt_ctl, ' ', sizeof pm->prt_ctl);
  if (has_prtr) {
    std::memcpy(pm->prt_name, p.id, sizeof pm->prt_name);
    std::memcpy(pm->prt_id, p.desc, sizeof pm->prt_id);
    std::memcpy(pm->prt_queue, p.queue, sizeof pm->prt_queue);
    std::memcpy(pm->prt_ctl, p.ctl, sizeof pm->prt_ctl);
  }
  // 9. The BROWSE file.
  if (settings[kPdf1Browse] == '1') rpt->browse = browse_file();
  // 10. The process owns the report.
  pcb->rpt_blk = rpt;
  pcb->rpt_start = pcb;
  pcb->cur_buf_no = rpt->body_buf != nullptr ? rpt->body_buf->buf_id : 0;
  // 11. The standard image (image 1) and the process's images.
  std::vector<uint8_t> std_img(rm_img_rec_len(0, width), 0);
  put_le16(std_img.data() + IMG_START_COL, 1);
  put_le32(std_img.data() + IMG_COLS, width);
  std_img[IMG_SEP] = ' ';
  if (rm_cmpl_img(rpt, std_img.data(), nullptr, nullptr) == 0) os_fault(kModule, __LINE__, "rpt_start, compile image failed");
  cmpl_img(pcb);
  // 12. The standard record.
  if (pcb->std_arb == nullptr) pcb->std_arb = op_report_file(pcb, "STD", STD_SIZE, 1, "runtime STD file create failed");
  put_std(pcb, rpt, name, em != nullptr && em[kEmFill] != 0 ? em[kEmFill] : ' ');
  // 13. The auto-total and STDHITM files (their registrations come with
  // the automatic totals).
  if (pcb->atot_arb == nullptr) pcb->atot_arb = atot_file();
  if (pcb->hitm_arb == nullptr) {
    pcb->hitm_arb = work_file("STDHITM", kHitmSize, nullptr, 0, 0, "runtime STDHITM file create failed", com->com_proc_scope);
    oitm_rec(pcb);
  }
  // 14. The buckets of the process's totals; the standard headings.
  op_bld_sum(pcb);
  gen_std_pgh(pcb);
  // 15. The report heading in the page buffer.
  const uint32_t hdg = load_frm_no(pcb, 5);
  {
    PageBufferCurrent keep(rpt, pcb);
    if (hdg != 0) {
      rpt->hdg_pending = 0;
      if (rpt->ff_before && !rm_print(rpt, 0, -1)) os_fault(kModule, __LINE__, "rpt_start, print new page failed");
      fp_exec(pcb, hdg);
      if (!rm_print(rpt, 1, 0)) os_fault(kModule, __LINE__, "rpt_start, page buf print failed");
      rpt->hdg_pending = 1;
    }
  }
  // 16. Page and line number.
  if (uint8_t* page = pi_pdf_rec(pcb, 5, kPdf5PageSize)) {
    put_le32(page + kPdf5PageNo, rpt->pg_no);
    put_le32(page + kPdf5LineNo, uint32_t(rpt->rpt_lines_on_pg));
  }
  // 17. The page frames.
  const bool rpt_proc = em != nullptr && !ut_is_blank_or_nul(em + EM_RPT_PROC, 33);
  pcb->pg_hdg_frm = uint16_t(load_frm_no(pcb, rpt_proc ? 13 : 3));
  pcb->pg_ftg_frm = uint16_t(load_frm_no(pcb, rpt_proc ? 13 : 4));
  pcb->std_pgh_frm = uint16_t(load_frm_no(pcb, 10));
  pcb->std_colh_frm = uint16_t(load_frm_no(pcb, 11));
}

uint32_t rpt_view_end(PCB* pcb) {
  rpt_blk* rpt = report_of(pcb);
  if (rpt == nullptr) return 0;
  uint8_t* set = pi_pdf_rec(pcb, 1, kPdf1Size);
  const PmSlots& s = rpt->pm->slots;
  uint32_t r = 0;
  // Only a print manager that reads its file back can be viewed.
  if (set != nullptr && set[kPdf1OnScreen] == '1' && s.open != nullptr && s.read != nullptr && s.rdnxt != nullptr &&
      s.close != nullptr) {
    const uint32_t v = rpt_view(pcb, RptViewSettings{'1', rpt->prt_set + kPdf1Format, set + kPdf1Print});
    if (v == INVOC_CANCEL || v == INVOC_FATAL) r = v;
  }
  if (set != nullptr) rpt->prt_set[kPdf1Print] = set[kPdf1Print];
  return r;
}

uint32_t rpt_end(PCB* pcb, int single_record) {
  rpt_blk* rpt = report_of(pcb);
  if (rpt == nullptr) return INVOC_END;
  // 1. What is left, the last page ended.
  op_prt_buf(pcb, 0, 0);
  if (!rpt->hdg_pending) prt_pg_end(pcb);
  // 2.-4. The report footing and the last form feed, in the page buffer.
  {
    PageBufferCurrent keep(rpt, pcb);
    if (const uint32_t ftg = load_frm_no(pcb, 6); ftg != 0) {
      rpt->hdg_pending = 0;
      if (!rm_print(rpt, 0, -1)) os_fault(kModule, __LINE__, "rpt_end, print new page failed");
      fp_exec(pcb, ftg);
      if (!rm_print(rpt, 1, 0)) os_fault(kModule, __LINE__, "rpt_end, page buf print failed");
      rpt->hdg_pending = 1;
    }
    if (rpt->ff_after && !rm_print(rpt, 0, -1) && rpt->status != RPT_NEED_HEADING)
      os_fault(kModule, __LINE__, "rpt_end, print new page failed");
  }
  if (!single_record) return INVOC_END;
  // 5. The single report of an inquiry ends here.
  return rpt_hand_over(pcb);
}

uint32_t rpt_hand_over(PCB* pcb) {
  rpt_blk* rpt = report_of(pcb);
  if (rpt == nullptr) return 0;
  const uint32_t viewed = rpt_view_end(pcb);
  // The key copies of the BROWSE records go with the viewer's last look.
  if (rpt->browse != nullptr)
    for (const auto& rec : rm_all_records(rpt->browse, uint16_t(BROWSE_SIZE))) {
      const uint32_t h = get_le32(rec.data() + BROWSE_KEY);
      if (RptBrowseKey* k = rpt_browse_keys().find(h)) {
        delete k;
        rpt_browse_keys().release(h);
      }
    }
  op_atot_release(pcb->atot_arb);
  const int cleaned = rm_cleanup(pcb, rpt);
  close_work(&pcb->hitm_arb);
  close_work(&pcb->atot_arb);
  close_work(&pcb->std_arb);
  pcb->rpt_start = nullptr;
  pcb->rpt_blk = nullptr;
  pcb->cur_buf_no = 0;
  pcb->pg_hdg_frm = pcb->pg_ftg_frm = 0;
  return viewed != 0 ? viewed : uint32_t(cleaned);
}

// ---------------------------------------------------------------- the executor

namespace {

constexpr uint8_t kSingleRecord = 3;  // the automatic flag op_inquire sets
constexpr uint32_t kMsgNoMoreRecords = 300670;  // an inquiry's next record past the end
constexpr uint32_t kMsgRptCancelled = 104250;
// The standard subtotal's labels: a range level, the report, a process
// sharing the report.
constexpr uint32_t kMsgSubtLevel = 300610, kMsgSubtReport = 300600, kMsgSubtShared = 300620;

bool sw_on(const uint8_t* rec, size_t at) { return rec[at] == 1; }
bool paged_type(const uint8_t* frm) { return frm[CFRM_TYPE] != 3 && frm[CFRM_TYPE] != 4; }
bool body_current(const rpt_blk* rpt) { return rpt->cur_buf == rpt->body_buf; }

// A frame whose images fill the cells of a window (kinds 1 to 3).
bool windowed(const uint8_t* frm) {
  return frm != nullptr && frm[CFRM_WND_KIND] >= RM_WND_DOWNWARDS && frm[CFRM_WND_KIND] <= RM_WND_WRAP;
}

// A frame's window state: the window record as its buffer holds it, kept
// for the report it was attached in. The frame table's entry names it by
// a handle (its second frame-processor word); none until the frame first
// starts in a report.
struct OpWnd {
  RmWnd w;
  uint16_t rpt_no;
};
HandleTable<OpWnd>& op_wnds() {
  static HandleTable<OpWnd> wnds("report frame window");
  return wnds;
}
PiFrmEnt* frame_entry(const PCB* pcb, const uint8_t* frm) {
  const uint32_t seq = get_le32(frm + CFRM_SEQ);
  return pcb->frm_tbl != nullptr && seq >= 1 && seq <= pcb->frm_cnt && pcb->frm_tbl[seq].frm == frm ? &pcb->frm_tbl[seq]
                                                                                                  : nullptr;
}
void free_wnd(PiFrmEnt* fe) {
  if (OpWnd* s = op_wnds().find(fe->w[1])) {
    delete s;
    op_wnds().release(fe->w[1]);
  }
  fe->w[1] = 0;
}
// The window states of the process's frames freed.
void free_wnds(PCB* pcb) {
  for (uint16_t i = 1; pcb->frm_tbl != nullptr && i <= pcb->frm_cnt; ++i)
    if (windowed(pcb->frm_tbl[i].frm)) free_wnd(&pcb->frm_tbl[i]);
}
// The window state of a windowed frame in the current report; a state
// left from another report is dropped.
OpWnd* frame_wnd(const PCB* pcb, const uint8_t* frm) {
  if (!windowed(frm)) return nullptr;
  PiFrmEnt* fe = frame_entry(pcb, frm);
  if (fe == nullptr) return nullptr;
  OpWnd* s = op_wnds().find(fe->w[1]);
  const rpt_blk* rpt = static_cast<const rpt_blk*>(pcb->rpt_blk);
  if (s != nullptr && rpt != nullptr && s->rpt_no == rpt->rpt_no) return s;
  if (s != nullptr) free_wnd(fe);
  return nullptr;
}

// The number of the top buffer of the current stack.
uint16_t top_buf_no(const rpt_blk* rpt) {
  const RmBuf* top = rpt->cur_buf != nullptr ? rpt->cur_buf->below : nullptr;
  return top != nullptr ? top->buf_id : 0;
}

void print_or_fail(PCB* pcb) {
  if (!op_prt_buf(pcb, 0, 0)) os_fault(kModule, __LINE__, "op_exec, print buffer failed");
}

// The buffers above `number` emptied into it, which becomes current; the
// body's base printed.
void empty_down_to(PCB* pcb, uint16_t number) {
  rpt_blk* rpt = report_of(pcb);
  rm_empty(rpt, number, nullptr, 0, 1);
  pcb->cur_buf_no = number;
  if (number == 0) print_or_fail(pcb);
}

// A frame's empty-buffer option: the current buffer into the one below
// it, or the body's base printed.
void empty_current(PCB* pcb) {
  rpt_blk* rpt = report_of(pcb);
  if (pcb->cur_buf_no != 0) {
    rm_empty(rpt, uint32_t(pcb->cur_buf_no - 1), nullptr, 0, 0);
  } else if (body_current(rpt)) {
    print_or_fail(pcb);
  }
}

// `count` blank lines through the report's standard image (image 1, no
// rows): its lines-before (or lines-after) field for one write.
void blank_lines(PCB* pcb, uint8_t count, size_t field) {
  if (count == 0) return;
  rpt_blk* rpt = report_of(pcb);
  std::vector<uint8_t> block;
  auto set = [&](uint8_t n) {
    if (!rm_img_block(rpt, 1, &block, true)) os_fault(kModule, __LINE__, "op_sof, standard image read failed");
    block[field] = n;
    if (!rm_img_put(rpt, block.data(), uint16_t(block.size()), true))
      os_fault(kModule, __LINE__, "op_sof, standard image rewrite failed");
  };
  set(count);
  if (!rm_exec_img(rpt, 1) || !rm_write_img(rpt, 1, 0, pcb->cur_buf_no, nullptr))
    os_fault(kModule, __LINE__, "op_sof, blank lines failed");
  set(0);
}

// The range table (PCB::sort_entries, built by the process runtime from
// the saved query; formats/internal/opfmt.h): its level count, an entry.
uint16_t rng_count(const PCB* pcb) { return pcb->sort_entries != nullptr ? uint16_t(pcb->sort_count) : 0; }
const uint8_t* rng_entry(const PCB* pcb, uint16_t level) {
  return level < rng_count(pcb) ? pcb->sort_entries + size_t(level) * kSortEntrySize : nullptr;
}
bool rng_flag(const PCB* pcb, uint16_t level, size_t flag) {
  const uint8_t* e = rng_entry(pcb, level);
  return e != nullptr && e[flag] == 1;
}

void save_rng_tbl(PCB* pcb) {
  if (pcb->rng_saved != nullptr) mm_free(pcb->rng_saved);
  pcb->rng_saved = nullptr;
  pcb->rng_saved_cnt = rng_count(pcb);
  if (pcb->rng_saved_cnt == 0) return;
  const size_t n = size_t(pcb->rng_saved_cnt) * kSortEntrySize;
  pcb->rng_saved = static_cast<uint8_t*>(mm_alloc(pcb->pool, n));
  std::memcpy(pcb->rng_saved, pcb->sort_entries, n);
}

// The per-level arrays for `levels` levels (at least one).
void alloc_levels(PCB* pcb, uint16_t levels) {
  if (pcb->lvl_alloc >= levels && pcb->lvl_buf != nullptr) return;
  if (pcb->lvl_buf != nullptr) mm_free(pcb->lvl_buf);
  if (pcb->rng_hdg_frm != nullptr) mm_free(pcb->rng_hdg_frm);
  if (pcb->rng_ftg_frm != nullptr) mm_free(pcb->rng_ftg_frm);
  pcb->lvl_buf = static_cast<uint16_t*>(mm_alloc(pcb->pool, sizeof(uint16_t) * levels));
  pcb->rng_hdg_frm = static_cast<uint32_t*>(mm_alloc(pcb->pool, sizeof(uint32_t) * levels));
  pcb->rng_ftg_frm = static_cast<uint32_t*>(mm_alloc(pcb->pool, sizeof(uint32_t) * levels));
  std::memset(pcb->lvl_buf, 0, sizeof(uint16_t) * levels);
  pcb->lvl_alloc = levels;
}

// A level's frame, none when it is optional and the level does not ask
// for its standard frame.
uint32_t level_frame(const PCB* pcb, uint32_t seq, uint16_t level, size_t wanted) {
  const uint8_t* f = frame_rec(pcb, seq);
  if (f == nullptr) return 0;
  if (sw_on(f, CFRM_OPTIONAL) && !rng_flag(pcb, level, wanted)) return 0;
  return seq;
}

// Whether a frame or a frame chained to it shows the standard subheading
// or subtotal (standard content kind 1).
bool shows_standard(const PCB* pcb, uint32_t seq) {
  for (uint16_t n = 0; n <= pcb->frm_cnt; ++n) {
    const uint8_t* f = frame_rec(pcb, seq);
    if (f == nullptr) return false;
    if (f[CFRM_STD_KIND] == 1) return true;
    seq = get_le32(f + CFRM_NEXT);
  }
  return false;
}

// A frame generated for a range level (numbered after the module's).
bool generated_frame(const PCB* pcb, uint32_t seq) { return seq > uint32_t(pcb->frm_cnt - pcb->gen_frm_cnt); }

// The standard subheading of a level that begins: its lines, and for a
// generated frame whether it is the first and the last of the levels
// changed that ask for one; a frame of range column headings rebuilds them.
void std_subheading(PCB* pcb, uint16_t level, uint32_t frm, int first_changed) {
  rpt_blk* rpt = report_of(pcb);
  if (generated_frame(pcb, frm)) {
    uint16_t first = level, last = level;
    for (int l = std::max(first_changed, 0); l <= level; ++l)
      if (rng_flag(pcb, uint16_t(l), SORT_STD_SUBH)) {
        first = uint16_t(l);
        break;
      }
    for (uint16_t l = level; l < rng_count(pcb); ++l)
      if (rng_flag(pcb, l, SORT_STD_SUBH)) last = l;
    if (rpt->std_rec != nullptr && first == level) rpt->std_rec[STD_FIRST_SUBH] = '1';
    if (rpt->std_rec != nullptr && last == level) rpt->std_rec[STD_LAST_SUBH] = '1';
    fill_osub(pcb, level);
  } else if (shows_standard(pcb, frm)) {
    fill_osub(pcb, level);
  }
  if (const uint8_t* f = frame_rec(pcb, frm); f != nullptr && f[CFRM_STD_KIND] == 2) fill_rng_colh(pcb);
}

struct LoopState {
  bool print_allowed = true;
  int first_changed = -1;
};

void level_begin(PCB* pcb, uint16_t level, LoopState* st) {
  rpt_blk* rpt = report_of(pcb);
  if (st->first_changed < 0) st->first_changed = level;
  pcb->lvl_buf[level] = pcb->cur_buf_no;
  const uint32_t frm = level_frame(pcb, pcb->rng_hdg_frm[level], level, SORT_STD_SUBH);
  // The page break a level from this one on asks for.
  bool new_page = false;
  for (uint16_t l = level; l < rng_count(pcb); ++l) new_page = new_page || rng_flag(pcb, l, SORT_NEW_PAGE);
  if (st->print_allowed && new_page) {
    print_or_fail(pcb);
    prt_pg_end(pcb);
    st->print_allowed = false;
  }
  if (frm == 0) return;
  std_subheading(pcb, level, frm, st->first_changed);
  pcb->cur_level = level;
  fp_exec(pcb, frm);
  if (rpt->std_rec != nullptr) rpt->std_rec[STD_FIRST_SUBH] = rpt->std_rec[STD_LAST_SUBH] = '0';
}

void level_end(PCB* pcb, uint16_t level) {
  rpt_blk* rpt = report_of(pcb);
  const uint32_t frm = level_frame(pcb, pcb->rng_ftg_frm[level], level, SORT_STD_SUBT);
  if (frm != 0) {
    if (generated_frame(pcb, frm) || shows_standard(pcb, frm)) fill_osum(pcb, level);
    if (rng_flag(pcb, level, SORT_PAGE_AFTER)) {
      print_or_fail(pcb);
      prt_pg_end(pcb);
    }
    pcb->cur_level = level;
    fp_exec(pcb, frm);
    if (rpt->std_rec != nullptr) rpt->std_rec[STD_FIRST_SUBH] = rpt->std_rec[STD_LAST_SUBH] = '0';
  }
  pcb->cur_level = level;
  op_sum_roll(pcb);
  pcb->cur_level = uint16_t(rng_count(pcb) > 0 ? rng_count(pcb) - 1 : 0);
  // The buffers above the level's emptied into it, unless the one above
  // it carries a window, whose cells go on filling.
  const uint16_t saved = pcb->lvl_buf[level];
  const RmBuf* above = rm_find_buf(rpt, uint32_t(saved) + 1);
  if (saved != pcb->cur_buf_no && (above == nullptr || above->wnd_cnt == 1)) empty_down_to(pcb, saved);
}

// The executor's cancel check: the operator's cancel request of the ACL.
bool cancel_requested(const PCB* pcb) {
  if ((com_dbg_ctl_bits & DBG_INTERRUPT) == 0) return false;
  const uint8_t* p11 = pi_pdf_rec(pcb, 11, kPdf11CancelOk + 1);
  return p11 != nullptr && p11[kPdf11CancelOk] == '1' && com->com_acl_abort != '0' &&
         pcb->invoc[INVOC_CANCEL_REACT] != 0;
}

// The detail frame run for the current record, its buffer restored.
void run_detail(PCB* pcb, uint32_t detail) {
  const uint16_t b = pcb->cur_buf_no;
  pcb->cur_level = uint16_t(rng_count(pcb) > 0 ? rng_count(pcb) - 1 : 0);
  pcb->sum_bucket = pcb->cur_level;
  if (detail != 0) fp_exec(pcb, detail);
  const uint8_t* cf = pcb->cur_frm;
  if (pcb->cur_buf_no != b && !windowed(cf)) empty_down_to(pcb, b);
  rpt_blk* rpt = report_of(pcb);
  if (pcb->rpt_start == pcb && rpt->browse != nullptr) add_browse(pcb, rpt);
}

// Whether the invoker started the report and names this process as its
// report process (application and name), whose frames print its pages.
bool runs_pages_of(const PCB* pcb, const PCB* inv) {
  if (inv == nullptr || inv->rpt_start != inv) return false;
  const uint8_t* em = op_em_of(inv);
  if (em == nullptr || ut_is_blank_or_nul(em + EM_RPT_PROC + 3, 30)) return false;
  return std::memcmp(em + EM_RPT_PROC, pcb->invoc + INVOC_AP, 3) == 0 &&
         std::memcmp(em + EM_RPT_PROC + 3, pcb->invoc + INVOC_NAME, 30) == 0;
}

void op_exec_body(PCB* pcb) {
  PCB* inv = pi_invoker(pcb);
  const bool shares = inv != nullptr && inv->rpt_blk != nullptr &&
                      (inv->invoc[INVOC_TYPE] == PT_OUTPUT || inv->invoc[INVOC_TYPE] == PT_INQ);
  const bool page_frames = shares && runs_pages_of(pcb, inv);
  bool rebuild = true;
  // 2. The report: started here, or the invoker's shared.
  if (!shares) {
    pcb->nest = 0;
    rpt_start(pcb);
    SETUP_INVOC_ARRAYS(pcb);
    pcb->rpt_no = report_of(pcb)->rpt_no;
  } else {
    pcb->cur_buf_no = inv->cur_buf_no;
    if (pcb->rpt_start != nullptr && pcb->rpt_blk == inv->rpt_blk && pcb->rpt_no == inv->rpt_no) {
      rebuild = chk_rng(pcb) != 0;
    } else {
      pi_drop_generated(pcb);
      pcb->rpt_blk = inv->rpt_blk;
      pcb->rpt_no = inv->rpt_no;
      pcb->rpt_start = inv->rpt_start;
      cmpl_img(pcb);
      pcb->nest = uint16_t(inv->nest + 1);
      op_bld_sum(pcb);
      SETUP_INVOC_ARRAYS(pcb);
      // The report process of the starting process prints its pages
      // with its own page heading and footing frames.
      if (page_frames) {
        pcb->pg_hdg_frm = uint16_t(load_frm_no(pcb, 3));
        pcb->pg_ftg_frm = uint16_t(load_frm_no(pcb, 4));
      }
    }
    // 3. The page number.
    if (uint8_t* page = pi_pdf_rec(pcb, 5, kPdf5PageSize)) put_le32(page + kPdf5PageNo, report_of(pcb)->pg_no);
  }
  // 5. Invoked for a page frame: only the heading or the footing the
  // report's status asks for.
  if (page_frames) {
    const uint32_t status = report_of(pcb)->status;
    if (status == uint32_t(RPT_NEED_HEADING) && pcb->pg_hdg_frm != 0) fp_exec(pcb, pcb->pg_hdg_frm);
    if (status == uint32_t(RPT_PAGE_FULL) && pcb->pg_ftg_frm != 0) fp_exec(pcb, pcb->pg_ftg_frm);
    return;
  }
  // 4. A copy of the range table.
  save_rng_tbl(pcb);
  // 6. The detail frame and the levels' frames.
  const uint32_t detail = load_frm_no(pcb, 0);
  ARB* pcf = pcb->pcf_strm;
  const uint16_t levels = std::max<uint16_t>(rng_count(pcb), 1);
  if (rebuild || pcb->lvl_buf == nullptr) {
    alloc_levels(pcb, levels);
    ALLOC_NEW_ARRAYS(pcb, uint16_t(2 * levels));
    RESTORE_INVOC_ARRAYS(pcb);
    for (uint16_t l = 0; l < levels; ++l) {
      pcb->rng_hdg_frm[l] = pcf != nullptr ? load_rng_frm_no(pcb, l, 1) : 0;
      pcb->rng_ftg_frm[l] = pcf != nullptr ? load_rng_frm_no(pcb, l, 2) : 0;
    }
  }
  pcb->cur_level = uint16_t(levels - 1);
  pcb->sum_bucket = pcb->cur_level;
  if (pcf != nullptr && rng_count(pcb) == 0) {
    pcb->lvl_buf[0] = pcb->cur_buf_no;
    if (pcb->rng_hdg_frm[0] != 0) {
      if (const uint8_t* f = frame_rec(pcb, pcb->rng_hdg_frm[0]); f != nullptr && f[CFRM_STD_KIND] == 2) fill_rng_colh(pcb);
      fp_exec(pcb, pcb->rng_hdg_frm[0]);
    }
  }
  // 7. The main loop.
  const bool single = pcb->invoc[INVOC_AUTO] == kSingleRecord;
  for (uint32_t pass = 0;; ++pass) {
    ss_yield();
    if (pass > 0 && cancel_requested(pcb)) scope_jump(INVOC_CANCEL);
    LoopState st;
    if (pcf != nullptr && !single) {
      bool record = false;
      for (;;) {
        const int ok = pi_rdnxt(pcb, 0);
        const uint32_t s = pcf->arb_stat;
        if (s == FI_LEVEL_BEG || s == FI_LEVEL_END) {
          if (rng_count(pcb) == 0) continue;
          const uint16_t l = pcf->arb_lvl;
          if (l >= rng_count(pcb)) continue;
          if (s == FI_LEVEL_BEG) {
            level_begin(pcb, l, &st);
          } else {
            level_end(pcb, l);
          }
          continue;
        }
        record = rng_count(pcb) != 0 ? s == FI_LEVEL_REC : ok != 0;
        break;
      }
      if (!record) break;
    }
    run_detail(pcb, detail);
    if (pcf == nullptr || single) break;
  }
  // 9. The end of the data.
  if (pcf != nullptr && rng_count(pcb) == 0) {
    if (const uint32_t f = pcb->rng_ftg_frm[0]; f != 0) {
      if (shows_standard(pcb, f)) fill_osum(pcb, 0);
      pcb->cur_level = 0;
      fp_exec(pcb, f);
    }
    pcb->cur_level = 0;
    op_sum_roll(pcb);
    if (pcb->lvl_buf[0] != pcb->cur_buf_no) empty_down_to(pcb, pcb->lvl_buf[0]);
  }
  // The records read are done with: another session may change the last
  // one while the report ends.
  if (pcf != nullptr) pi_release_pcf(pcb);
}

}  // namespace

uint32_t op_exec(PCB* pcb) {
  // 1. A module without frames starts no report and reads nothing: the
  // process ends (its result word is not left to chance).
  if (pcb->frm_cnt == 0 || pcb->frm_tbl == nullptr) return INVOC_END;
  // Windows left by a run that was cancelled belong to no buffer now.
  free_wnds(pcb);
  op_exec_body(pcb);
  // 10. The result; the report of its starting process ended. The
  // process's totals go with its run (their memory is its pool's).
  uint32_t result = INVOC_END;
  if (pcb->rpt_start == pcb) result = rpt_end(pcb, pcb->invoc[INVOC_AUTO] == kSingleRecord);
  free_wnds(pcb);
  pi_free_sums(pcb);
  scope_jump(result == 0 ? INVOC_OK : result);
}

void op_sof(PCB* pcb, const uint8_t* frm) {
  if (frm == nullptr || frm[CFRM_TYPE] == 14) return;
  pcb->cur_frm = frm;
  rpt_blk* rpt = report_of(pcb);
  if (rpt == nullptr) return;
  // 1. Print or empty the buffer.
  if (sw_on(frm, CFRM_PRINT_START)) {
    print_or_fail(pcb);
  } else if (sw_on(frm, CFRM_EMPTY_START)) {
    empty_current(pcb);
  }
  // 2. A new buffer on top of the stack; a window's the first time its
  // frame starts in this report: the window rows and columns the frame's,
  // a cell the size of its largest image.
  if (windowed(frm)) {
    if (frame_wnd(pcb, frm) == nullptr) {
      if (!rm_start(rpt, nullptr)) os_fault(kModule, __LINE__, "op_sof, new buffer failed");
      pcb->cur_buf_no = top_buf_no(rpt);
      auto* s = new OpWnd{};
      s->rpt_no = rpt->rpt_no;
      s->w.kind = frm[CFRM_WND_KIND];
      s->w.rows = int32_t(get_le32(frm + CFRM_POS + 8));
      s->w.cols = int32_t(get_le32(frm + CFRM_POS + 12));
      s->w.cell_rows = int32_t(get_le32(frm + CFRM_EXTENT));
      s->w.cell_cols = int32_t(get_le32(frm + CFRM_EXTENT + 4));
      if (!rm_attach(rpt, pcb->cur_buf_no, &s->w)) {
        delete s;
        os_fault(kModule, __LINE__, "op_sof, window attach failed");
      } else if (PiFrmEnt* fe = frame_entry(pcb, frm)) {
        fe->w[1] = op_wnds().put(s);
      } else {
        delete s;
      }
    }
  } else if (sw_on(frm, CFRM_NEW_BUF)) {
    if (!rm_start(rpt, nullptr)) os_fault(kModule, __LINE__, "op_sof, new buffer failed");
    pcb->cur_buf_no = top_buf_no(rpt);
  }
  // 3., 4. The page finished, the blank lines before.
  if (sw_on(frm, CFRM_FINISH_START) && paged_type(frm)) op_finish_pg(pcb, frm[CFRM_TYPE]);
  blank_lines(pcb, frm[CFRM_BLANK_START], IMG_BLANK_BEFORE);
}

void op_eof(PCB* pcb, const uint8_t* frm) {
  if (frm == nullptr || frm[CFRM_TYPE] == 14) return;
  pcb->cur_frm = frm;
  if (report_of(pcb) == nullptr) return;
  blank_lines(pcb, frm[CFRM_BLANK_END], IMG_BLANK_AFTER);
  if (sw_on(frm, CFRM_PRINT_END)) {
    print_or_fail(pcb);
  } else if (sw_on(frm, CFRM_EMPTY_END)) {
    empty_current(pcb);
  }
  if (sw_on(frm, CFRM_FINISH_END) && paged_type(frm)) op_finish_pg(pcb, frm[CFRM_TYPE]);
}

uint32_t op_img_exec(PCB* pcb) {
  rpt_blk* rpt = report_of(pcb);
  const uint8_t* frm = pcb->cur_frm;
  if (rpt == nullptr || frm == nullptr) return FR_DONE;
  // 1. The image the frame selects.
  fp_run_ep(pcb, 22);
  const uint8_t* cimg = fp_get_cimg(pcb);
  if (cimg == nullptr) return FR_DONE;
  // An image skipped in live operations.
  if (cimg[CIMG_COND_SKIP] == 1 || cimg[CIMG_COND_SKIP] == '1') {
    const uint8_t* p9 = pi_pdf_rec(pcb, 9, kPdf9OpPhase + 1);
    if (p9 != nullptr && pdf_op_phase(p9[kPdf9OpPhase]) == 2) return FR_BYPASSED;
  }
  const uint32_t idx = get_le32(cimg + CIMG_SEQ);
  const uint16_t no = idx >= 1 && idx <= pcb->img_cnt ? pcb->img_tbl[idx].rpt_img : 0;
  if (no == 0) return FR_DONE;
  // 3. The page finished before it.
  if (sw_on(cimg, CIMG_FINISH_BEFORE) && paged_type(frm)) op_finish_pg(pcb, frm[CFRM_TYPE]);
  // 5. Loaded.
  if (!rm_exec_img(rpt, no)) os_fault(kModule, __LINE__, "op_img_exec, load image failed");
  // 6. The look-ups, the region widgets and the event points.
  int ok = 1;
  fp_dlu_exec(pcb, 1, &ok);
  fp_fill_rwdgt(pcb, cimg);
  fp_run_ep(pcb, 42);
  fp_run_ep(pcb, 23);
  ARB* widgets = fp_fill_cwdgt(pcb, cimg, 0);
  fp_run_ep(pcb, 45);
  // A detail image's values added into the deepest buckets (its generated
  // TOTAL statements).
  if (frm[CFRM_TYPE] == 0) fp_run_ep(pcb, 47);
  // 4., 7. Each item's value edited into the image, shown (its invisible
  // bit cleared) when the user may read it ("itemRead"), else hidden; a
  // total shows the current level's bucket.
  const FpItmRange range = fp_img_items(cimg);
  for (uint16_t k = range.last; !range.empty() && k >= range.first && k != 0; --k) {
    if (k > pcb->itm_cnt || pcb->itm_tbl[k].itm == nullptr) continue;
    FpItemRecord it = fp_item_record_at(pcb, k);
    put_le32(it.data(), no);
    const uint32_t total = frm[CFRM_TYPE] != 0 ? op_total_item(pcb, pcb->itm_tbl[k].itm, it.data()) : 0;
    if (fp_itm_unreadable(pcb, pcb->itm_tbl[k].itm)) {
      rm_upd_itm(rpt, it.data(), 16, 16);
    } else {
      rm_upd_itm(rpt, it.data(), -17, 16);
    }
    if (total != 0) {
      mm_free(cv_addr_get(total));
      cv_addr_release(total);
    }
  }
  // 8. Written into the current buffer, but for a detail frame when the
  // report's print settings ask for the totals only.
  const bool totals_only = frm[CFRM_TYPE] == 0 && rpt->prt_set[kPdf1TotalsOnly] == '1';
  OpWnd* wnd = frame_wnd(pcb, frm);
  const uint16_t used = wnd != nullptr ? wnd->w.used : 0;
  if (!totals_only && !rm_write_img_exx(rpt, no, pcb->msg_list, pcb->cur_buf_no, widgets, nullptr,
                                        wnd != nullptr ? &wnd->w : nullptr, 1))
    os_fault(kModule, __LINE__, "op_img_exec, write image failed");
  // 9. A full window: its buffer emptied into the one below and printed
  // from the body's base; an image that took no cell goes into the window
  // begun afresh.
  if (!totals_only && wnd != nullptr && pcb->cur_buf_no != 0) {
    const bool downwards = wnd->w.kind == RM_WND_DOWNWARDS;
    if (downwards ? wnd->w.used <= used : wnd->w.used == 0) {
      rm_empty(rpt, uint32_t(pcb->cur_buf_no - 1), nullptr, 0, 0);
      if (pcb->cur_buf_no == 1 && body_current(rpt) && !op_prt_buf(pcb, 0, 0)) return INVOC_CANCEL;
      if (!downwards && !rm_write_img(rpt, no, pcb->msg_list, pcb->cur_buf_no, &wnd->w))
        os_fault(kModule, __LINE__, "op_img_exec, write image failed");
    }
  }
  // 10. The body's base printed.
  if (pcb->cur_buf_no == 0 && body_current(rpt) && !op_prt_buf(pcb, 0, 0)) return INVOC_CANCEL;
  // 11. The page finished after it.
  if (sw_on(cimg, CIMG_FINISH_AFTER) && paged_type(frm)) op_finish_pg(pcb, frm[CFRM_TYPE]);
  // 12.
  return frm[CFRM_IMG_MODE] == 3 ? FR_AGAIN : FR_DONE;
}

uint32_t op_cleanup(PCB* pcb) {
  // The principal file's stream ends with this run: the PCB is kept for
  // the process's next run in the family (a registration's own run among
  // them), which attaches the stream anew, at its start and under that
  // run's query.
  if (pcb->pcf_strm != nullptr) {
    fm_detach(pcb->pcf_strm);
    pcb->pcf_strm = nullptr;
  }
  // 1. Only the starting process ends the report, and not in single-record
  // mode, whose report rpt_end handed on.
  if (pcb->rpt_start != pcb || pcb->rpt_blk == nullptr || pcb->invoc[INVOC_AUTO] == kSingleRecord) return INVOC_END;
  rpt_blk* rpt = report_of(pcb);
  // 2. A cancelled report says so, unless a block fitted on no page.
  const uint32_t result = invoc_result(pcb->invoc);
  if (result == INVOC_CANCEL && rpt->status != RPT_BLOCK_TOO_LONG) la_add_msg(pcb->msg_list, kMsgRptCancelled, nullptr);
  // 3. The process's messages written and printed (a list record is
  // only read into room for it: the count asks for each one's text). A
  // report ended by a block longer than a page still holds that block,
  // only its last line set back: it is dropped first, else printing would
  // refuse it again and leave the clean-up before the report is closed.
  if (msg_line_cnt(pcb->msg_list, 0) != 0) {
    if (rpt->status == RPT_BLOCK_TOO_LONG) rm_reset_buf(rpt->cur_buf, 1, 0);
    if (!rm_write_img(rpt, 1, pcb->msg_list, pcb->cur_buf_no, nullptr))
      os_fault(kModule, __LINE__, "op_cleanup, write messages failed");
    op_prt_buf(pcb, 0, 0);
    if (!rpt->hdg_pending) prt_pg_end(pcb);
  }
  // 4., 5. The viewer, the hand-over, the work files closed.
  close_work(&pcb->hsub_arb);
  close_work(&pcb->tsum_arb);
  const uint32_t r = rpt_hand_over(pcb);
  return r != 0 ? r : INVOC_OK;
}

namespace {

// Whether two processes are the same process (application, version, type
// and name of their invocations).
bool same_process(const PCB* a, const PCB* b) {
  return std::memcmp(a->invoc + INVOC_AP, b->invoc + INVOC_AP, 3) == 0 &&
         std::memcmp(a->invoc + INVOC_VER, b->invoc + INVOC_VER, 2) == 0 &&
         a->invoc[INVOC_TYPE] == b->invoc[INVOC_TYPE] &&
         std::memcmp(a->invoc + INVOC_NAME, b->invoc + INVOC_NAME, 30) == 0;
}

// The single report of an inquiry: op_exec ends its own level.
void run_single_report(void* arg) { op_exec(static_cast<PCB*>(arg)); }
void keep_nothing(uint32_t) {}

// The inquiry's record read again for its printout (22 by its key, 36 by
// the record id kept of it); a failure goes into the messages. 1 read.
int inquiry_read(PCB* pcb, uint32_t frame_result) {
  ARB* pcf = pcb->pcf_strm;
  if (pcf == nullptr) return 1;  // nothing to read: the detail frame runs as it is
  uint32_t opt = ARB_EXACT;
  if (frame_result == FR_KEEP_POS) {
    opt = ARB_KEY_RID;
    if (pcf->arb_rec_id_area != nullptr && pcb->rid != nullptr) std::memcpy(pcf->arb_rec_id_area, pcb->rid, pcb->rid_len);
  }
  if (pi_read(pcb, opt)) return 1;
  if (pcf->arb_stat == FI_EOF) return 1;  // read, at the end of the file
  la_add_msg(pcb->msg_list, pcf->arb_stat, nullptr);
  return 0;
}

}  // namespace

uint32_t op_auto(PCB* pcb) {
  PCB* inv = pi_invoker(pcb);
  if (inv == nullptr) {
    os_fault(kModule, __LINE__, "op_auto, null parent");
    return INVOC_FATAL;
  }
  // The invoker's starting process, for the walk and the registration.
  PCB* const keep = pcb->rpt_start;
  pcb->rpt_start = inv->rpt_start;
  // A process already among its invokers is not run again (no recursion).
  for (PCB* p = inv; p != nullptr; p = pi_invoker(p)) {
    if (same_process(p, pcb)) {
      pcb->rpt_start = keep;
      return INVOC_END;
    }
    if (p == pcb->rpt_start) break;
  }
  pcb->rpt_blk = inv->rpt_blk;
  pcb->nest = uint16_t(inv->nest + 1);
  if (pcb->invoc[INVOC_AUTO] == 1 && pcb->rpt_blk != nullptr) {
    // Its total items and column headings join the starting process's.
    pcb->hitm_arb = inv->hitm_arb;
    oitm_rec(pcb);
    pcb->hitm_arb = nullptr;
  }
  pcb->rpt_start = keep;
  return INVOC_END;
}

uint32_t op_inquire(PCB* pcb) {
  // 1. The inquiry frame; single-record mode; the principal file at its
  // start.
  const uint32_t frm = load_frm_no(pcb, 14);
  if (frm == 0) return INVOC_END;
  pcb->invoc[INVOC_AUTO] = kSingleRecord;
  if (ARB* pcf = pcb->pcf_strm; pcf != nullptr) {
    pcf->arb_mod = ARB_FIRST;
    if (!fm_start(pcf)) checkstat(pcf->arb_stat, "Unable to Position PCF", kModule, __LINE__);
    pcf->arb_mod = 0;
  }
  // 2. The frame, again and again: the frame processor ends the level.
  // The record area keeps what the last pass read (or failed to read)
  // instead of the defaults.
  bool keep_record = false;
  for (;;) {
    if (uint8_t* p11 = pi_pdf_rec(pcb, 11, kPdf11Phase + 1)) {
      p11[kPdf11Phase] = 6;
      p11[kPdf11ModeNo] = 3;
    }
    if (uint8_t* p5 = pi_pdf_rec(pcb, 5, kPdf5KeyNo + 1); p5 != nullptr && pcb->pcf_strm != nullptr)
      p5[kPdf5KeyNo] = uint8_t(pcb->pcf_strm->arb_key_no + 1);
    if (!keep_record) restore_dflt(pcb);
    keep_record = false;
    const uint32_t r = fp_exec(pcb, frm);
    switch (r) {
      case FR_BACK:
      case FR_AGAIN:
      case FR_MODE_ADD:
      case FR_MODE_DEL:
      case FR_MODE_INQ:
      case FR_MODE_CHG:
      case FR_DELETE:
      case FR_SCROLL:
      case FR_BYPASSED:
        break;
      case FR_DONE:
      case FR_KEEP_POS:
        // The record shown, printed: the detail frame once into a report
        // of its own, ended and handed on by rpt_end.
        if (!inquiry_read(pcb, r)) {
          keep_record = true;
          break;
        }
        MARK(MARK_PLAIN, run_single_report, pcb, keep_nothing);
        pi_drop_generated(pcb);
        // The next-record setting '0' shows the frame again, else the
        // next record follows.
        if (const uint8_t* p5 = pi_pdf_rec(pcb, 5, kPdf5NextRec + 1); p5 == nullptr || p5[kPdf5NextRec] == '0') break;
        [[fallthrough]];
      case FR_NEXT_REC:
        if (ARB* pcf = pcb->pcf_strm; pcf != nullptr && !pi_rdnxt(pcb, 0)) {
          const uint32_t st = pcf->arb_stat == FI_EOF || pcf->arb_stat == FI_NO_POSITION ? kMsgNoMoreRecords : pcf->arb_stat;
          la_add_msg(pcb->msg_list, st, nullptr);
          keep_record = st != kMsgNoMoreRecords;  // past the end the defaults come back
        } else {
          keep_record = true;  // the record read is the one shown
        }
        break;
      default:
        os_fault(kModule, __LINE__, "op_inquire() - unexpected case switch");
        break;
    }
  }
}

int chk_rng(PCB* pcb) {
  if (pcb->pcf_strm == nullptr) return 0;
  const uint16_t n = rng_count(pcb);
  bool same = n == pcb->rng_saved_cnt;
  for (uint16_t l = 0; same && l < n; ++l) {
    const uint8_t* a = pcb->sort_entries + size_t(l) * kSortEntrySize;
    const uint8_t* b = pcb->rng_saved + size_t(l) * kSortEntrySize;
    same = std::memcmp(a, b, SORT_DESC) == 0 && a[SORT_STD_SUBH] == b[SORT_STD_SUBH] &&
           a[SORT_STD_SUBT] == b[SORT_STD_SUBT];
  }
  if (same) return 0;
  // The generated frames go; a table that lost its levels needs no new
  // ones.
  DELETE_GENERATED_FRAMES(pcb);
  return n == 0 ? 0 : 1;
}

int add_browse(PCB* pcb, rpt_blk* rpt) {
  ARB* pcf = pcb->pcf_strm;
  if (rpt->browse == nullptr || pcf == nullptr || pcf->arb_rec == nullptr) return 0;
  uint8_t rec[BROWSE_SIZE];
  std::memset(rec, 0, sizeof rec);
  put_le32(rec + BROWSE_PAGE, rpt->pg_no);
  const int32_t line = int32_t(rpt->page_len) - rpt->rpt_lines_on_pg;
  put_le16(rec + BROWSE_LINE, uint16_t(std::max(line, 0)));
  const uint8_t* fdb_ap = pcb->pcf_fa != nullptr ? pi_file_area(pcb->pcf_fa)->cfi : nullptr;
  std::memset(rec + BROWSE_AP, ' ', 3);
  std::memset(rec + BROWSE_FILE, ' ', 8);
  if (fdb_ap != nullptr) {
    std::memcpy(rec + BROWSE_AP, fdb_ap + CFI_AP, 3);
    std::memcpy(rec + BROWSE_FILE, fdb_ap + CFI_NAME, 8);
  }
  // The key segments of the record, in the order of the file's key 0.
  RptBrowseKey* key = new RptBrowseKey;
  key->bytes.assign(kBrowseKeyLen, ' ');
  const STRM* st = arb_strm(pcf);
  const PFB* pf = st != nullptr && st->strm_lfb != nullptr ? st->strm_lfb->lfb_pfb : nullptr;
  size_t at = 0;
  for (uint16_t k = 0; pf != nullptr && k < pf->pfb_nkey; ++k) {
    const KDB& kd = pf->pfb_kdb[k];
    if (kd.kdb_no != 0) continue;
    for (uint8_t g = 0; g < kd.kdb_nseg; ++g) {
      const SDB& sd = kd.kdb_sdb[g];
      const size_t n = std::min<size_t>(sd.sdb_len, kBrowseKeyLen - at);
      if (size_t(sd.sdb_off) + n <= pcf->arb_rlen) std::memcpy(key->bytes.data() + at, pcf->arb_rec + sd.sdb_off, n);
      at += n;
    }
    break;
  }
  return rpt_browse_put(rpt->browse, rec, key);
}

namespace {

// A STDTSUM record.
void tsum_write(ARB* a, uint16_t col, uint16_t width, const char* text30) {
  uint8_t rec[TSUM_SIZE];
  TsumRec r;
  r.col = col;
  r.width = width;
  std::memcpy(r.text, text30, 30);
  tsum_put(rec, r);
  a->arb_rec = rec;
  a->arb_rlen = a->arb_cur_len = TSUM_SIZE;
  a->arb_mod = 0;
  if (!fm_write(a)) checkstat(a->arb_stat, "fill_osum() - STDTSUM write failed", kModule, __LINE__);
}

// Calls `fn` with each compiled image of the detail frame and of the
// frames chained to it, in order.
template <class Fn>
void for_detail_images(const PCB* pcb, Fn fn) {
  for (uint32_t f = load_frm_no(pcb, 0); f != 0;) {
    const uint8_t* frm = frame_rec(pcb, f);
    if (frm == nullptr) break;
    const uint16_t first = get_le16(frm + CFRM_IMG_FIRST), last = get_le16(frm + CFRM_IMG_LAST);
    for (uint16_t i = first; first != 0 && i <= last && i <= pcb->img_cnt; ++i)
      if (const uint8_t* cimg = pcb->img_tbl[i].cimg) fn(cimg);
    f = get_le32(frm + CFRM_NEXT);
  }
}

// One value record of a level's subtotal: a total item of image `cimg`
// (of process `owner`) that fits the report width, `bucket` edited through
// a copy of the item's conversion into 30 characters.
void osum_one(PCB* pcb, PCB* owner, const uint8_t* cimg, const uint8_t* citm, const uint8_t* bucket, ARB* a) {
  rpt_blk* rpt = report_of(pcb);
  const uint32_t start_col = get_le32(cimg + CIMG_POS + 4);
  const uint32_t col = std::max<uint32_t>(start_col, 1) + get_le32(citm + CITM_COL) - 1;
  uint32_t width = get_le32(citm + CITM_CNV + cnv_off::width);
  if (width == 0) width = get_le16(citm + CITM_CNV + cnv_off::ext_len);
  if (col > rpt->line_width) return;
  width = std::min<uint32_t>(width, rpt->line_width - col + 1);
  FpItemRecord it = fp_item_record(owner, citm);
  const uint32_t h = op_bucket_item(pcb, bucket, it.data());
  if (h == 0) {
    os_fault(kModule, __LINE__, "fill_osum() - can't locate summary reference");
    return;
  }
  char text[31];
  std::memset(text, ' ', sizeof text);
  uint8_t* c = it.data() + CITM_CNV;
  const uint32_t tb = cv_addr_put(text);
  put_le32(c + cnv_off::ext_buf, tb);
  put_le32(c + cnv_off::rows, 1);
  put_le32(c + cnv_off::width, 30);
  put_le32(c + cnv_off::row_stride, 30);
  put_le16(c + cnv_off::ext_len, 30);
  const int ok = cv_itoe(c);
  const uint32_t st = get_le32(c + cnv_off::status);
  cv_addr_release(tb);
  mm_free(cv_addr_get(h));
  cv_addr_release(h);
  if (!ok && st != kCvNumOverflow) {
    os_fault(kModule, __LINE__, "fill_osum() - sum bucket conversion failed");
    return;
  }
  tsum_write(a, uint16_t(col), uint16_t(width), text);
}

// The value records of a level's subtotal: each total item of the detail
// frame (and its chained frames) that the user may read ("itemRead") and
// that fits the report width, then each
// total inherited from an automatic child, with that child's item.
void osum_rec(PCB* pcb, uint16_t level, ARB* a) {
  for_detail_images(pcb, [&](const uint8_t* cimg) {
    const FpItmRange range = fp_img_items(cimg);
    for (uint16_t k = range.first; !range.empty() && k <= range.last && k <= pcb->itm_cnt; ++k) {
      const uint8_t* citm = pcb->itm_tbl[k].itm;
      if (citm == nullptr || get_le32(citm + CITM_TOT_DLN) == 0 || fp_itm_unreadable(pcb, citm)) continue;
      // A total without buckets (its reference's kind not 1) has no value.
      if (const uint8_t* bucket = op_item_bucket(pcb, citm, level)) osum_one(pcb, pcb, cimg, citm, bucket, a);
    }
  });
  for (uint16_t i = 0; pcb->sum_tbl != nullptr && i < pcb->sum_inh; ++i) {
    const uint8_t* e = pcb->sum_tbl + (size_t(pcb->sum_own) + 1 + i) * kSumEntryBytes;
    PCB* owner = pi_pcb_of(get_le32(e + SUME_PCB));
    const uint32_t item = get_le32(e + SUME_ITEM), image = get_le32(e + SUME_IMAGE);
    if (owner == nullptr || item == 0 || item > owner->itm_cnt || image == 0 || image > owner->img_cnt) continue;
    const uint8_t* citm = owner->itm_tbl[item].itm;
    const uint8_t* cimg = owner->img_tbl[image].cimg;
    if (citm != nullptr && cimg != nullptr && !fp_itm_unreadable(owner, citm)) osum_one(pcb, owner, cimg, citm, sum_entry_bucket(e, level), a);
  }
}

// A STDHITM record.
void hitm_write(ARB* a, const HitmRec& r) {
  uint8_t rec[HITM_SIZE];
  hitm_put(rec, r);
  a->arb_rec = rec;
  a->arb_rlen = a->arb_cur_len = HITM_SIZE;
  a->arb_mod = 0;
  if (!fm_write(a)) checkstat(a->arb_stat, "oitm_rec write STDHITM failed", kModule, __LINE__);
}

// An auto-total record of a total item of this process (item number
// `item`, image number `image`) in the starting process's auto-total
// file, with a copy of the item's summary reference in the report's pool.
void atot_write(PCB* pcb, ARB* a, const uint8_t* citm, uint16_t item, uint32_t image) {
  AtotRec r;
  r.depth = uint8_t(pcb->nest);
  r.pcb = pi_pcb_handle(pcb);
  r.ref = op_sum_ref_copy(pcb, citm, report_of(pcb)->pool);
  if (r.ref == 0) checkstat(FI_NOF, "oitm_rec() - summary reference read failed", kModule, __LINE__);
  r.item = item;
  r.image = image;
  uint8_t rec[ATOT_SIZE];
  atot_put(rec, r);
  FmArbKeep keep(a);
  a->arb_rec = rec;
  a->arb_rlen = a->arb_cur_len = ATOT_SIZE;
  a->arb_mod = 0;
  if (!fm_write(a)) checkstat(a->arb_stat, "oitm_rec() - auto total write failed", kModule, __LINE__);
}

// The column heading entry of a detail item, when it has one: its heading
// texts not both blank, its column within the report width, its second
// heading not ending with the hard blank.
void oitm_heading(ARB* a, const rpt_blk* rpt, uint32_t start_col, uint16_t owner, const uint8_t* citm) {
  const uint8_t* texts = citm + CITM_TEXTS;
  if (ut_is_blank(texts, 60)) return;
  if (texts[59] == com->com_hard_blank) return;
  const uint32_t col = std::max<uint32_t>(start_col, 1) + get_le32(citm + CITM_COL) - 1;
  if (col > rpt->line_width) return;
  uint32_t width = get_le32(citm + CITM_CNV + cnv_off::width);
  if (width == 0) width = get_le16(citm + CITM_CNV + cnv_off::ext_len);
  width = std::min<uint32_t>(width, rpt->line_width);
  HitmRec r;
  uint16_t w = 0;
  if (!oitm_just(citm + CITM_CNV, uint16_t(width), &r.just, &w)) {
    os_fault(kModule, __LINE__, "oitm_rec invalid itm cnv_type");
    return;
  }
  r.col = uint16_t(col);
  r.width = w;
  r.owner = owner;
  std::memcpy(r.hdg1, texts, 30);
  std::memcpy(r.hdg2, texts + 30, 30);
  hitm_write(a, r);
}

}  // namespace

void oitm_rec(PCB* pcb) {
  rpt_blk* rpt = report_of(pcb);
  PCB* s = pcb->rpt_start;
  if (rpt == nullptr || rpt->std_rec == nullptr || s == nullptr) return;
  uint8_t* std_rec = rpt->std_rec;
  // 1. The mode and the detail frame.
  const uint8_t mode = std_rec[STD_COLH_MODE];
  const bool headings = mode == STD_COLH_RANGE || module_wants(s, EM_COL_HDG);
  // 2. The detail frame and its chained frames, image by image.
  for_detail_images(pcb, [&](const uint8_t* cimg) {
    const uint16_t owner = std_owner(std_rec);
    const uint32_t start_col = get_le32(cimg + CIMG_POS + 4);
    const uint32_t cols = get_le32(cimg + CIMG_POS + 12);
    // 2.1 The image's columns not owned yet.
    for (uint32_t c = std::max<uint32_t>(start_col, 1); c <= start_col + cols && c <= kStdColumns; ++c)
      if (std_col_owner(std_rec, c) == 0) std_set_col_owner(std_rec, c, owner);
    // 2.2 Its total items registered with the starting process, the
    // column headings of its items.
    const FpItmRange range = fp_img_items(cimg);
    for (uint16_t k = range.first; !range.empty() && k <= range.last && k <= pcb->itm_cnt; ++k) {
      const uint8_t* citm = pcb->itm_tbl[k].itm;
      if (citm == nullptr) continue;
      if (mode != STD_COLH_RANGE && s->atot_arb != nullptr && get_le32(citm + CITM_TOT_DLN) != 0)
        atot_write(pcb, s->atot_arb, citm, k, get_le32(cimg + CIMG_SEQ));
      if (headings && pcb->hitm_arb != nullptr) oitm_heading(pcb->hitm_arb, rpt, start_col, owner, citm);
    }
    // 2.3 The next image's owner number.
    std_set_owner(std_rec, uint16_t(owner + 1));
  });
  // 2.4 The automatic OUTPUT children of the detail frames register
  // theirs (op_auto).
  if (mode == STD_COLH_RANGE) return;
  for (uint32_t f = load_frm_no(pcb, 0); f != 0;) {
    const uint8_t* frm = frame_rec(pcb, f);
    if (frm == nullptr) break;
    const uint16_t first = get_le16(frm + CFRM_CHLD_FIRST), last = get_le16(frm + CFRM_CHLD_LAST);
    for (uint16_t c = first; first != 0 && c <= last && c <= pcb->chld_cnt; ++c) {
      const uint8_t* chld = pcb->chld_tbl != nullptr ? pcb->chld_tbl[c].chld : nullptr;
      if (chld == nullptr || get_le32(chld + CCHLD_IMG_SEQ) != 0) continue;
      uint8_t inv[kInvocSize];
      std::memcpy(inv, chld + CCHLD_INVOC, kInvocSize);
      if (inv[INVOC_TYPE] != PT_OUTPUT || inv[INVOC_KIND] != INVOC_TYPE_SUB) continue;
      inv[INVOC_AUTO] = 1;
      // Registering reads no record: the child's saved query is left for
      // its own run (a query set up here would be spent before it).
      std::memset(inv + INVOC_SQ_AP, ' ', 3 + 30);
      put_le32(inv + INVOC_SRF, pcb->show_srf[0]);
      put_le32(inv + INVOC_WND, pcb->show_srf[1]);
      put_le32(inv + INVOC_PCB, pi_pcb_handle(pcb));
      pi_exec(inv);
      const uint32_t r = invoc_result(inv);
      if (r == INVOC_CANCEL || r == INVOC_FATAL) scope_jump(r);
    }
    f = get_le32(frm + CFRM_NEXT);
  }
}

void fill_osum(PCB* pcb, uint16_t level) {
  PCB* s = pcb->rpt_start;
  if (s == nullptr || report_of(pcb) == nullptr) return;
  // 1. A fresh STDTSUM file, the starting process's.
  close_work(&s->tsum_arb);
  s->tsum_arb = op_report_file(pcb, "STDTSUM", uint16_t(TSUM_SIZE), 0, "runtime STDTSUM file create failed");
  // 2., 3. The level's description and its label.
  char text[30];
  std::memset(text, ' ', sizeof text);
  if (level > 0) {
    if (const uint8_t* e = rng_entry(pcb, level)) {
      // The level's description, else its field's name.
      const uint8_t* d = e + SORT_DESC;
      std::memcpy(text, ut_is_blank(d, 30) ? e + SORT_FIELD : d, ut_is_blank(d, 30) ? 22 : 30);
    }
  }
  tsum_write(s->tsum_arb, 0, 0, text);
  msg_into(text, sizeof text, level > 0 ? kMsgSubtLevel : s == pcb ? kMsgSubtReport : kMsgSubtShared);
  tsum_write(s->tsum_arb, 0, 0, text);
  // 4. The values.
  osum_rec(pcb, level, s->tsum_arb);
}

ARB* op_work_file(const char* name, uint16_t len, KDB* kdb, uint8_t nkey, uint32_t hint, const char* fatal) {
  return work_file(name, len, kdb, nkey, hint, fatal, com->com_proc_scope);
}

ARB* op_report_file(const PCB* pcb, const char* name, uint16_t len, uint32_t hint, const char* fatal) {
  const rpt_blk* rpt = report_of(pcb);
  return work_file(name, len, nullptr, 0, hint, fatal, rpt != nullptr ? rpt->scope : com->com_proc_scope);
}

void op_close_work(ARB** a) { close_work(a); }
