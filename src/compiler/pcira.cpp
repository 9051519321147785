// Data-layout references of the operand compilers (scref.h): the entry of
// an area at a kind and offset, made through add_dlf. The process
// compiler's own reference service, which also copies the owner and share
// bits of the area's first entry, replaces it when the fields of a module
// are resolved by the process compiler.
#include <cstring>

#include "compiler/emfmt.h"
#include "compiler/pcblk.h"
#include "compiler/pcem.h"
#include "compiler/scref.h"
#include "foundation/coding.h"
#include "foundation/os.h"
#include "foundation/scope.h"

namespace {
constexpr const char* kModule = "PCIRA.C";
constexpr uint32_t kAreaTypeDiv = 1000000;  // area code = type x 1,000,000 + area number
constexpr uint8_t kKindPosition = 5;        // a 16-byte position area
constexpr uint8_t kKindLoop = 6;            // a 28-byte loop-control area
constexpr uint32_t kPositionLen = 16;
constexpr uint32_t kLoopLen = 28;

[[noreturn]] void ira_fault(int line, const char* text) {
  os_fault(kModule, line, "%s", text);
  scope_jump(INVOC_FATAL);
}
}  // namespace

uint32_t pc_get_ira(PcBlk* pc, const char* ap, uint32_t area, uint8_t kind, uint32_t offset) {
  if (area % kAreaTypeDiv == 0) ira_fault(__LINE__, "pc_get_ira() - zero ano found");
  if (kind > kKindLoop) ira_fault(__LINE__, "bad dlf type");
  uint8_t dlf[kDlfSize] = {};
  dlf[DLF_TYPE] = uint8_t(area / kAreaTypeDiv);
  std::memcpy(dlf + DLF_AP, ap, 3);
  put_le32(dlf + DLF_ANO, area % kAreaTypeDiv);
  put_le32(dlf + DLF_OFF, offset);
  put_le32(dlf + DLF_LEN, kind == kKindPosition ? kPositionLen : kind == kKindLoop ? kLoopLen : 0);
  dlf[DLF_KIND] = kind;
  return add_dlf(pc, dlf);
}
