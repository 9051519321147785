// The file manager's calls into the file event module (fmint.h,
// fm_on_events): the module runs compiled code and is registered from above.
#include "filemgr/internal/fmint.h"
#include "filemgr/internal/fmrec.h"

namespace {
FmEventModule g_events{};  // fm_on_events
}  // namespace

void fm_on_events(const FmEventModule& module) { g_events = module; }

void start_proc(void* arb) {
  if (g_events.start) g_events.start(arb);
}
void end_proc(void* arb) {
  if (g_events.end) g_events.end(arb);
}
void fm_free_em(PFB* pfb) {
  if (g_events.free) g_events.free(pfb);
}
int post_read(ARB* arb) { return g_events.post_read ? g_events.post_read(arb) : 1; }
int pre_upd(ARB* arb, uint8_t op) { return g_events.pre_upd ? g_events.pre_upd(arb, op) : 1; }
void post_upd(ARB* arb, uint8_t op) {
  if (g_events.post_upd) g_events.post_upd(arb, op);
}
int fm_get_orig_rec(ARB* arb, uint16_t* len, uint8_t** rec) {
  return g_events.orig_rec ? g_events.orig_rec(arb, len, rec) : 0;
}
