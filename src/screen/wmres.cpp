// Resource look-ups of the window manager (wmres.h): the reference's type
// chooses the owner's look-up.
#include "screen/internal/wmres.h"

#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "screen/internal/wdgtdef.h"

namespace {

const WmResFns* g_fns = nullptr;  // wm_on_resources

enum class Owner { kNone, kCompiled, kEdited };

// Who answers for the reference; kNone for a null reference and, after the
// internal fault, for a type nobody knows.
Owner owner_of(const WmResId* id) {
  if (id == nullptr || id->handle == 0 || id->number == 0) return Owner::kNone;
  switch (id->type) {
    case kWmResModule:
    case kWmResRecord: return g_fns != nullptr ? Owner::kCompiled : Owner::kNone;
    case kWmResEdited: return g_fns != nullptr ? Owner::kEdited : Owner::kNone;
    default:
      os_fault(KIVO_MODULE, __LINE__, "Invalid resource ID type(%d)", int(id->type));
      return Owner::kNone;
  }
}

}  // namespace

void wm_on_resources(const WmResFns* fns) { g_fns = fns; }

WmResId wm_res_id_at(const uint8_t* slot) {
  return WmResId{get_le32(slot + wdef::res_handle), get_le16(slot + wdef::res_number), slot[wdef::res_type]};
}

int wm_get_res_info(const WmResId* id, uint8_t* out) {
  switch (owner_of(id)) {
    case Owner::kCompiled: return g_fns->info != nullptr ? g_fns->info(*id, out) : 0;
    case Owner::kEdited: return g_fns->edited_info != nullptr ? g_fns->edited_info(*id, out) : 0;
    case Owner::kNone: break;
  }
  return 0;
}

uint8_t* wm_get_cres_info(const WmResId* id) {
  if (owner_of(id) != Owner::kCompiled) return nullptr;
  return g_fns->cres_info != nullptr ? g_fns->cres_info(*id) : nullptr;
}

int wm_get_res(const WmResId* id, uint8_t* buffer, uint32_t capacity) {
  switch (owner_of(id)) {
    case Owner::kCompiled: return g_fns->get != nullptr ? g_fns->get(*id, buffer, capacity) : 0;
    case Owner::kEdited: return g_fns->edited_get != nullptr ? g_fns->edited_get(*id, buffer, capacity) : 0;
    case Owner::kNone: break;
  }
  return 0;
}
