// The part compilers' hooks that only tests install (pcparts.h).
#include "compiler/pcparts.h"

namespace {
PcFiHook g_fi = nullptr;
PcPartHook g_part = nullptr;
}  // namespace

void pc_on_parts(PcFiHook fi, PcPartHook part) {
  g_fi = fi;
  g_part = part;
}

bool pc_hook_fi(const uint8_t* cap, const char* name8, uint8_t* cfi, PcBlk* pc, int* rc) {
  return g_fi != nullptr && g_fi(cap, name8, cfi, pc, rc);
}

bool pc_hook_part(const char* name, int kind, PcBlk* pc, const uint8_t* cfi, int* rc) {
  return g_part != nullptr && g_part(name, kind, pc, cfi, rc);
}
