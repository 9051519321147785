// Stand-ins of the part compilers not built yet: each succeeds and writes
// nothing, unless a test made it fail (compiler_testseam.h); and the test
// seam of the file declarations (pc_fi_seam).
#include <algorithm>
#include <cstring>
#include <map>

#include "compiler/compiler.h"
#include "compiler/compiler_testseam.h"
#include "compiler/pcblk.h"
#include "compiler/pcerr.h"
#include "compiler/pcparts.h"
#include "foundation/coding.h"

namespace {

// State shared by the part functions and the pc_standin_ functions: a test sets failures and file
// records here, the part functions look them up by name, and each call is logged in order.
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
  // A message number of 0 counts as no failure, so pc_standin_fail(name, 0) turns an earlier one
  // off.
  if (it == g_parts.fail.end() || it->second == 0) return 1;
  uint8_t rec[976] = {};
  std::memcpy(rec, pc->dproc, 31);
  pc_add_cmpl_err(pc, kind, rec, it->second, 0, 0);
  put_le32(pc->em + EM_ERRNO, it->second);
  return 0;
}

}  // namespace

// True means the call was settled here, with *rc set; false leaves cfi and *rc untouched, though
// the call is still logged.
bool pc_fi_seam(const uint8_t* cap, const char* name8, uint8_t* cfi, PcBlk* pc, int* rc) {
  g_parts.calls.emplace_back("pc_fi");
  auto f = g_parts.fail.find("pc_fi");
  if (f != g_parts.fail.end() && f->second != 0) {
    std::memset(cfi, 0, kCfiSize);
    // part() logs the name again, so this entry goes first to keep one call at one entry.
    g_parts.calls.pop_back();
    *rc = part("pc_fi", PCE_PROCESS, pc);
    return true;
  }
  if (cap == nullptr || name8 == nullptr) return false;
  // The key is 3 application characters plus exactly 8 of the name, so a shorter name must be
  // padded to 8 when registered or it is not found.
  auto it = g_parts.cfi.find(std::string(reinterpret_cast<const char*>(cap + CAP_AP), 3) + std::string(name8, 8));
  if (it == g_parts.cfi.end()) return false;
  std::memcpy(cfi, it->second.data(), kCfiSize);
  *rc = 1;
  return true;
}
int pc_pcf(const uint8_t*, uint8_t*, PcBlk* pc) { return part("pc_pcf", PCE_PROCESS, pc); }
int bld_seg_fi(PcBlk* pc, const uint8_t*) { return part("bld_seg_fi", PCE_PROCESS, pc); }
int pc_frm(PcBlk* pc) { return part("pc_frm", PCE_FRAME, pc); }
int pc_img(PcBlk* pc) { return part("pc_img", PCE_IMAGE, pc); }
int pc_chld(PcBlk* pc) { return part("pc_chld", PCE_CHILD, pc); }
int pc_slct(PcBlk* pc) { return part("pc_slct", PCE_SELECT, pc); }
int pc_qry(PcBlk* pc) { return part("pc_qry", PCE_SORT, pc); }
int pc_wdgt(PcBlk* pc) { return part("pc_wdgt", PCE_PROCESS, pc); }

std::vector<std::string>& pc_standin_calls() { return g_parts.calls; }
void pc_standin_fail(const std::string& name, uint32_t msg) { g_parts.fail[name] = msg; }
void pc_standin_cfi(const std::string& ap_name, const std::vector<uint8_t>& cfi) {
  // Zero-filled to kCfiSize, so a short record is padded and a long one cut; pc_fi_seam relies on
  // this when it copies kCfiSize bytes.
  std::vector<uint8_t> rec(kCfiSize, 0);
  std::memcpy(rec.data(), cfi.data(), std::min<size_t>(cfi.size(), kCfiSize));
  g_parts.cfi[ap_name] = rec;
}
// The log vector is assigned in place: a reference from pc_standin_calls stays valid and sees it
// empty.
void pc_standin_reset() { g_parts = PartState{}; }
