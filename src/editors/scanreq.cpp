// The statement editor's scan request (scanreq.h).
#include "editors/scanreq.h"

#include "formats/design.h"

namespace {
// Keeps the active scan request by pointer, uncopied, so the caller must clear it before the
// request's storage ends.
SeScanReq* g_req = nullptr;
}  // namespace

SeScanReq* se_scan() { return g_req; }

void se_scan_set(SeScanReq* req) { g_req = req; }

const char* se_get_verb_spell(uint16_t opcode) {
  static const char kBlank[9] = "        ";
  return opcode < kScVerbCount ? verb_spell_tbl[opcode] : kBlank;
}
