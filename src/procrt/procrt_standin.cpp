// Stand-ins for the parts of the process runtime that are not built.
#include <cstdint>
#include <cstring>
#include <utility>

#include "procrt/fmevent.h"
#include "filemgr/fmfi.h"
#include "filemgr/fmrec.h"
#include "filemgr/fms.h"
#include "foundation/coding.h"
#include "foundation/os.h"
#include "foundation/scope.h"
#include "procrt/pb.h"
#include "procrt/pbqry.h"
#include "procrt/pbsort.h"
#include "procrt/ip.h"
#include "procrt/procrt.h"
#include "procrt/procrt_testseam.h"
#include "procrt/showfault.h"
#include "procrt/xlateproc.h"


// The frames of an input process's pass: a test's script, when set.
namespace {
IpFramesScript g_ip_frames;
}  // namespace
void ip_standin_set_frames(IpFramesScript script) { g_ip_frames = std::move(script); }
bool ip_standin_frames(PCB* pcb, uint32_t* status) {
  if (!g_ip_frames) return false;
  *status = g_ip_frames(pcb);
  return true;
}

// Record areas of a process's data: the stand-in has none of its own; the
// test seam names them.
namespace {
PiRecScript g_records;
}  // namespace
void pi_standin_set_rec_areas(PiRecScript script) { g_records = std::move(script); }
uint8_t* pi_standin_rec(PCB* pcb, const char* ap, const char* name) {
  return g_records ? g_records(pcb, ap, name) : nullptr;
}

// Modules without a header (made by hand in tests) have no compiled files:
// the test seam answers for their cached value buffers (pl_cache_rloc asks
// it).
namespace {
PlCacheScript g_cache;
}  // namespace

void pl_standin_set_cache(PlCacheScript script) { g_cache = std::move(script); }

uint8_t* pl_standin_cache(PCB* pcb, uint16_t cfi_key, int kind) { return g_cache ? g_cache(pcb, cfi_key, kind) : nullptr; }

// Rights scripted by a test in place of the profile and access control.
namespace {
PiPrivScript g_priv;
}  // namespace
void pi_standin_set_priv(PiPrivScript script) { g_priv = std::move(script); }
bool pi_standin_priv(PCB* pcb, const char* right, int* answer) {
  if (!g_priv) return false;
  *answer = g_priv(pcb, right);
  return true;
}
