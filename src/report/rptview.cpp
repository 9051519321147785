// The report viewer (rptview.h).
#include "report/internal/rptview.h"

#include <cstring>

#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "procrt/procrt.h"

// Runs the on-screen print dialog as a sub-process: rpt_view decides whether it is wanted, and
// rpt_run_dialog starts it from a copy of the current invocation and returns its result.
uint32_t rpt_run_dialog(PCB* pcb, const char* name) {
  uint8_t run[kInvocSize];
  std::memcpy(run, pi_invoc, kInvocSize);
  invoc_name(run, "0LA", "00", PT_INPUT, name, 'k');
  run[INVOC_KIND] = INVOC_TYPE_SUB;
  put_le32(run + INVOC_SRF, pcb->show_srf[0]);
  put_le32(run + INVOC_WND, pcb->show_srf[1]);
  put_le32(run + INVOC_PCB, pi_pcb_handle(pcb));
  pi_exec(run);
  return invoc_result(run);
}

uint32_t rpt_view(PCB* pcb, const RptViewSettings& settings) {
  if (pcb == nullptr || settings.on_screen != '1' || com->com_detached != 0) return INVOC_OK;
  if (settings.format != nullptr && std::memcmp(settings.format, "PDF", 3) == 0) return INVOC_OK;
  const uint32_t r = rpt_run_dialog(pcb, "PRINT ON SCREEN");
  // Cancelling also turns printing off in the caller's setting. Only cancel and fatal are passed
  // on; other results count as INVOC_OK.
  if (r == INVOC_CANCEL && settings.print != nullptr) *settings.print = '0';
  return r == INVOC_CANCEL || r == INVOC_FATAL ? r : uint32_t(INVOC_OK);
}
