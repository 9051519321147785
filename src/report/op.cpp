// Printing a process's report page by page (report.h): rm_print with the
// page heading and footing frames of the process that started the report.
//
// What holds:
// - Heading pending set means no page is open: the first output refused
//   with RPT_NEED_HEADING starts one (form feed, page number, heading
//   frames); prt_pg_end closes it (footing) and sets it again.
// - While the page buffer is current no keep-together break applies.
// - A block that fits on no page cancels the process with message 103320.
#include <cstring>

#include "filemgr/descriptors.h"
#include "formats/formats.h"
#include "foundation/coding.h"
#include "foundation/os.h"
#include "foundation/scope.h"
#include "frames/frames.h"
#include "procrt/procrt.h"
#include "procrt/procrt.h"
#include "report/internal/rmbuf.h"
#include "report/report.h"
#include "report/rm.h"
#include "session/la.h"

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

void set_colh_mode(rpt_blk* rpt, uint8_t mode) {
  if (rpt->std_rec != nullptr) rpt->std_rec[STD_COLH_MODE] = mode;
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
  const bool std_pgh = module_wants(s, EM_PAGE_HDG);
  const uint8_t colh_mode = module_wants(s, EM_COL_HDG) ? STD_COLH_STANDARD : STD_COLH_NONE;
  if (s->pg_hdg_frm == 0) {
    set_colh_mode(rpt, colh_mode);
    if (s->std_pgh_frm != 0 && std_pgh) {
      fp_exec(s, s->std_pgh_frm);
    } else if (s->std_colh_frm != 0) {
      fp_exec(s, s->std_colh_frm);
    }
  } else {
    if (s->std_pgh_frm != 0 && std_pgh) {
      set_colh_mode(rpt, STD_COLH_BEFORE_PGH);
      fp_exec(s, s->std_pgh_frm);
    }
    fp_exec(s, s->pg_hdg_frm);
    if (s->std_colh_frm != 0) {
      set_colh_mode(rpt, colh_mode);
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
