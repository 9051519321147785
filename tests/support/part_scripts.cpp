// What tests script in the part compilers (part_scripts.h): the hooks of
// pc_fi and the other part compilers log the calls and give the failures
// and CFI records a test asks for.
#include <algorithm>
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
  std::map<std::string, std::vector<uint8_t>> cfi;  // by application and file name (11 characters)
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

bool fi_hook(const uint8_t* cap, const char* name8, uint8_t* cfi, PcBlk* pc, int* rc) {
  if (failing("pc_fi", PCE_PROCESS, pc, rc)) {
    std::memset(cfi, 0, kCfiSize);
    return true;
  }
  g_parts.calls.emplace_back("pc_fi");
  if (cap == nullptr || name8 == nullptr) return false;
  auto it = g_parts.cfi.find(std::string(reinterpret_cast<const char*>(cap + CAP_AP), 3) + std::string(name8, 8));
  if (it == g_parts.cfi.end()) return false;
  std::memcpy(cfi, it->second.data(), kCfiSize);
  *rc = 1;
  return true;
}
bool part_hook(const char* name, int kind, PcBlk* pc, const uint8_t* cfi, int* rc) {
  if (failing(name, kind, pc, rc)) return true;
  g_parts.calls.emplace_back(name);
  for (const auto& [key, rec] : g_parts.cfi) {
    if (cfi != nullptr && std::memcmp(rec.data(), cfi, kCfiSize) == 0) {
      *rc = 1;
      return true;
    }
  }
  return false;
}

// Installed with the first test that links this file.
[[maybe_unused]] const bool g_installed = (pc_on_parts(fi_hook, part_hook), true);

}  // namespace

std::vector<std::string>& pc_standin_calls() { return g_parts.calls; }
void pc_standin_fail(const std::string& name, uint32_t msg) { g_parts.fail[name] = msg; }
void pc_standin_cfi(const std::string& ap_name, const std::vector<uint8_t>& cfi) {
  std::vector<uint8_t> rec(kCfiSize, 0);
  std::memcpy(rec.data(), cfi.data(), std::min<size_t>(cfi.size(), kCfiSize));
  g_parts.cfi[ap_name] = rec;
}
void pc_standin_reset() { g_parts = PartState{}; }
