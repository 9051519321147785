// IE1.C: the image editor's module state (internal/ie.h) and the window
// manager's look-up of the resources of the image being edited.
#include "designer/internal/ie.h"

#include <cstring>

#include "foundation/coding.h"
#include "foundation/handle.h"
#include "foundation/os.h"
#include "screen/tmnet_tok.h"

namespace {

constexpr const char* kModule = "IE1.C";
constexpr uint8_t kResTypeEdited = 2;

struct IeState {
  int recurs_lvl = 0;
  char* line[kIeMaxLevels][kIeMaxRows] = {};
  uint32_t last_ie = 0;
  IeBlk* open[kIeMaxLevels] = {};  // the live editor of each level
};
IeState g_ie;
HandleTable<IeBlk> g_editors("image editors");

// The last editor's resolved resource of a type-2 reference: its head
// (68 bytes) into out, or its data into a buffer. No widget of this
// session's editors resolves resources yet, so an editor holds no
// resolved-resource file and none is found: 0.
bool has_cres(const TmnetResRef& id) {
  IeBlk* ie = g_editors.find(g_ie.last_ie);
  if (ie == nullptr || ie->cres == nullptr) return false;
  if (id.type != kResTypeEdited) os_fault(kModule, __LINE__, "IE got bad res_id(%d)", int(id.type));
  return false;
}

}  // namespace

IeBlk* ie_blk_of(const uint8_t* ctl) {
  return ctl != nullptr ? g_editors.find(get_le32(ctl + ie_ctl::handle)) : nullptr;
}

IeBlk* ie_open_blk() {
  if (g_ie.recurs_lvl >= kIeMaxLevels) return nullptr;
  IeBlk* ie = new IeBlk;
  ie->handle = g_editors.put(ie);
  ie->level = ++g_ie.recurs_lvl;
  g_ie.open[ie->level - 1] = ie;
  return ie;
}

void ie_close_blk(IeBlk* ie) {
  if (ie == nullptr) return;
  for (char*& text : g_ie.line[ie->level - 1]) {
    delete[] text;
    text = nullptr;
  }
  if (g_ie.last_ie == ie->handle) g_ie.last_ie = 0;
  g_editors.release(ie->handle);
  g_ie.open[ie->level - 1] = nullptr;
  --g_ie.recurs_lvl;
  delete ie;
}

char*& ie_line(int level, int row) { return g_ie.line[level - 1][row - 1]; }
int ie_recurs_lvl() { return g_ie.recurs_lvl; }
uint32_t ie_last() { return g_ie.last_ie; }
void ie_set_last(uint32_t handle) { g_ie.last_ie = handle; }

int ie_res_info(const TmnetResRef& id, uint8_t*) { return has_cres(id) ? 1 : 0; }
int ie_res_get(const TmnetResRef& id, uint8_t*, uint32_t) { return has_cres(id) ? 1 : 0; }

void ie_reset_for_tests() {
  for (int level = kIeMaxLevels; level >= 1; --level) ie_close_blk(g_ie.open[level - 1]);
  g_editors.reset();
  g_ie = IeState{};
}
