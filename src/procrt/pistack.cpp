// The process stack of a show's memory dump (pistack.h).
#include "procrt/internal/pistack.h"

#include "foundation/coding.h"
#include "foundation/codes.h"
#include "formats/formats.h"
#include "procrt/procrt.h"

std::vector<wm::ProcStackLine> pi_proc_stack(uint32_t pcb) {
  std::vector<wm::ProcStackLine> stack;
  // An invoker chain is short; the bound only stops a damaged chain that
  // would name itself.
  constexpr size_t kMaxDepth = 1000;
  for (PCB* p = pi_pcb_of(pcb); p != nullptr && stack.size() < kMaxDepth; p = pi_invoker(p)) {
    wm::ProcStackLine l;
    l.id = p->handle;
    l.invoc_kind = p->invoc[INVOC_KIND];
    l.scope = p->data_pool_scope;
    l.app.assign(reinterpret_cast<const char*>(p->invoc + INVOC_AP), 3);
    l.ver.assign(reinterpret_cast<const char*>(p->invoc + INVOC_VER), 2);
    l.type = p->invoc[INVOC_TYPE];
    l.name.assign(reinterpret_cast<const char*>(p->invoc + INVOC_NAME), 30);
    if (p->cur_frm != nullptr) {
      l.has_frame = true;
      l.frame_no = int32_t(get_le32(p->cur_frm + CFRM_SEQ));
      l.frame_class = p->cur_frm[CFRM_TYPE];
    }
    if (p->cur_img != nullptr) {
      l.has_image = true;
      l.image_no = p->cur_img[CIMG_NO];
    }
    stack.push_back(std::move(l));
  }
  return stack;
}
