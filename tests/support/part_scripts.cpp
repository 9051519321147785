// What tests script in the part compilers (part_scripts.h): the hooks of
// pc_fi and the other part compilers log the calls and give the failures
// a test asks for.
#include <cstring>
#include <map>

#include "compiler/compiler.h"
#include "compiler/pcblk.h"
#include "compiler/pcerr.h"
#include "compiler/pcparts.h"
#include "foundation/coding.h"
#include "support/part_scripts.h"

namespace {

struct PartState {
  std::vector<std::string> calls;
  std::map<std::string, uint32_t> fail;
};
PartState g_parts;

// One call of a part compiler: logged; 1, or 0 after its compile error.
int part(const char* name, int kind, PcBlk* pc) {
  g_parts.calls.emplace_back(name);
  auto it = g_parts.fail.find(name);
  if (it == g_parts.fail.end() || it->second == 0) return 1;
  uint8_t rec[976] = {};
  std::memcpy(rec, pc->dproc, 31);
  pc_add_cmpl_err(pc, kind, rec, it->second, 0, 0);
  put_le32(pc->em + EM_ERRNO, it->second);
  return 0;
}

// A built part compiler that a test made fail: its failing call, logged,
// with the result in *rc.
bool failing(const char* name, int kind, PcBlk* pc, int* rc) {
  auto f = g_parts.fail.find(name);
  if (f == g_parts.fail.end() || f->second == 0) return false;
  *rc = part(name, kind, pc);
  return true;
}

bool fi_hook(const uint8_t*, const char*, uint8_t* cfi, PcBlk* pc, int* rc) {
  if (failing("pc_fi", PCE_PROCESS, pc, rc)) {
    std::memset(cfi, 0, kCfiSize);
    return true;
  }
  g_parts.calls.emplace_back("pc_fi");
  return false;
}
bool part_hook(const char* name, int kind, PcBlk* pc, const uint8_t*, int* rc) {
  if (failing(name, kind, pc, rc)) return true;
  g_parts.calls.emplace_back(name);
  return false;
}

// Installed with the first test that links this file.
[[maybe_unused]] const bool g_installed = (pc_on_parts(fi_hook, part_hook), true);

}  // namespace

std::vector<std::string>& pc_standin_calls() { return g_parts.calls; }
void pc_standin_fail(const std::string& name, uint32_t msg) { g_parts.fail[name] = msg; }
void pc_standin_reset() { g_parts = PartState{}; }
