// The end of a PDF report (internal/pmpdf.h): the document closed with its
// diagnostic pages, shown on the graphical client or through the display
// script, its job file written, and the report handed to the print script
// or to the client. Scripts run without a shell, as the real user; the
// display script in the background, reaped by the session at once.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "foundation/services.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "foundation/system.h"
#include "procrt/procrt.h"
#include "report/internal/pmpdf.h"
#include "report/internal/rptview.h"
#include "report/pmunix.h"
#include "screen/tmnet.h"

namespace {

constexpr uint32_t kLogSteps = 1;
constexpr char kPrintOn = '1';

PmPdfBlk* priv_of(pm_blk* pm) { return static_cast<PmPdfBlk*>(pm->priv); }

// The predefined print field of the process ending the report; null
// without a process.
uint8_t* print_field(PCB* pcb) {
  if (pcb == nullptr) return nullptr;
  uint8_t* set = pi_pdf_rec(pcb, 1, kPdf1Size);
  return set != nullptr ? set + kPdf1Print : nullptr;
}

}  // namespace

std::string pdf_job_path(const std::string& pdf_path) {
  const size_t slash = pdf_path.rfind('/');
  const size_t dot = pdf_path.rfind('.');
  const bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (has_ext ? pdf_path.substr(0, dot) : pdf_path) + ".cfg";
}

void run_display_script(const std::string& pdf_path, bool delete_after) {
  const char* name = std::getenv("KIVO_DISPLAY_SCRIPT");
  const std::string script =
      std::string(com_text_view(com->com_data_path)) + "/" + (name != nullptr && *name ? name : "kivo_display");
  std::vector<std::string> argv{script};
  if (delete_after) argv.push_back("-delete");
  argv.push_back(pdf_path);
  const SsChildExec prog(argv);
  // The script runs in the background: an intermediate child starts it
  // and ends at once, so the script is never the session's child and
  // leaves no zombie behind.
  SsAsRealUser as_user;
  const pid_t mid = fork();
  if (mid < 0) return;
  if (mid == 0) {
    pid_t pid = -1;
    _exit(prog.spawn(&pid) == 0 ? 0 : 1);
  }
  int status = 0;
  while (waitpid(mid, &status, 0) < 0 && errno == EINTR) {
  }
}

uint32_t pdf_pos_dialog(PCB* pcb, pm_blk* pm) {
  uint32_t result = 1;
  uint8_t* field = print_field(pcb);
  if (pcb != nullptr) {
    const uint32_t r = rpt_run_dialog(pcb, "PRINT ON SCREEN (PDF)");
    if (r == INVOC_CANCEL || r == INVOC_FATAL) result = r;
    if (r == INVOC_CANCEL && field != nullptr) *field = '0';
  }
  if (field != nullptr) pm->print = *field == kPrintOn;
  return result;
}

uint32_t print_on_screen(PCB* pcb, pm_blk* pm, PmPdfBlk* blk) {
  if (com->com_conn != 0) {
    tmnet_srv_view_report_on_client(blk->pdf_path.c_str());
    const uint32_t r = pdf_pos_dialog(pcb, pm);
    if (r == INVOC_CANCEL) return r;
    if (!pm->print) scratch_print_file(blk);
    return 1;
  }
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr) return 1;
  alog_log(blk->log, kLogSteps, "print_on_screen: %s\n", blk->pdf_path.c_str());
  run_display_script(blk->pdf_path, !pm->print);
  return 1;
}

void print_hard_copy(pm_blk* pm, PmPdfBlk* blk) {
  if (const int err = pm_create_job_file(pm, blk->job_path, PmJobModes::kAsGiven); err != 0)
    pm->status = kPmStatusJobFile | uint32_t(err);
  if (pm->mode == PM_MODE_KEEP) return;
  if (pm->client_prt == '1' && com->com_conn != 0) {
    tmnet_srv_spool_report_to_client(blk->pdf_path.c_str(), blk->job_path.c_str());
    if (pm->disp == PM_DISP_SCRATCH) scratch_print_file(blk);
    return;
  }
  pm_run_print_script(blk->pdf_path, blk->job_path);
}

int finish_report(pm_blk* pm, PmPdfBlk* blk, int* err) {
  bool set_up = true;
  if (pm->pg_no == 0) {
    set_up = ensure_setup(pm, blk) == 1;
    if (set_up) {
      blk->document->show(" ");
      catch_errors(blk);
    }
  }
  if (set_up) {
    end_page(blk);
    if (blk->grid_style != 0) draw_rulers(blk);
  }
  const int finished = pmpdf_finish(blk, err);
  if (set_up) return finished;
  // A document whose set-up failed holds no page: it is not handed on.
  scratch_print_file(blk);
  *err = EINVAL;
  return 0;
}

void scratch_print_file(const PmPdfBlk* blk) {
  SsAsRealUser as_user;
  if (!blk->pdf_path.empty()) ::unlink(blk->pdf_path.c_str());
  if (!blk->job_path.empty()) ::unlink(blk->job_path.c_str());
}

int pdf_cleanup(PCB* pcb, pm_blk* pm) {
  PmPdfBlk* blk = priv_of(pm);
  if (blk == nullptr) {
    pm->status = kPmStatusNoPrintFile;
    return 0;
  }
  // The block is released once, here, whatever the steps give.
  std::unique_ptr<PmPdfBlk> owned(blk);
  pm->priv = nullptr;
  blk->job_path = pdf_job_path(blk->pdf_path);
  // 1. The document closed; one that was not written whole is not handed
  // on.
  int err = 0;
  if (!finish_report(pm, blk, &err)) {
    pm->status = kPmStatusWrite | uint32_t(err);
    return 0;
  }
  // 2. On the screen.
  if (pm->print_on_scr && com->com_detached == 0) {
    const uint32_t shown = print_on_screen(pcb, pm, blk);
    if (shown == INVOC_CANCEL) return int(INVOC_CANCEL);
  }
  // 3. Printed.
  if (pm->print) print_hard_copy(pm, blk);
  return 1;
}
