// The input process's hooks that the frame processor and the child
// invocation call (procrt/fp.h), in their least form: the image window of
// an INPUT or TBLSRC process is a plain window on the process's logical
// surface, a frame starts and ends with nothing of the input processor's
// own, and every child may be invoked.
#include <cstdint>

#include "compiler/emfmt.h"
#include "foundation/coding.h"
#include "foundation/com.h"
#include "procrt/fp.h"
#include "procrt/procrt.h"
#include "screen/screen.h"

void ip_sof(PCB*) {}
void ip_eof(PCB*) {}
void ip_clr_frm(PCB*) {}

int ip_attach(PCB* pcb, uint32_t* region, const uint8_t* cimg) {
  WmWndDef def{};
  def.row = int16_t(get_le32(cimg + CIMG_POS));
  def.col = int16_t(get_le32(cimg + CIMG_POS + 4));
  def.rows = int16_t(get_le32(cimg + CIMG_POS + 8));
  def.cols = int16_t(get_le32(cimg + CIMG_POS + 12));
  if (!wm_attach(&def, pcb->show_srf[1], com->com_proc_scope)) return 0;
  *region = def.wnd;
  return 1;
}

int ip_pre_invoc(PCB*, const uint8_t*) { return 1; }
void ip_post_invoc(PCB*, const uint8_t*) {}
