// The window manager's look-up of the image editor's resources
// (editors.h): the one place the process runtime's type-2 row reaches the
// editing session above it, through the functions the session installs.
#include "editors/editors.h"

namespace {
IeResInfoFn g_info = nullptr;
IeResGetFn g_get = nullptr;
}  // namespace

void ie_on_res(IeResInfoFn info, IeResGetFn get) {
  g_info = info;
  g_get = get;
}

int ie_get_res_info(const TmnetResRef& id, uint8_t* out) { return g_info != nullptr ? g_info(id, out) : 0; }

int ie_get_res(const TmnetResRef& id, uint8_t* buffer, uint32_t capacity) {
  return g_get != nullptr ? g_get(id, buffer, capacity) : 0;
}
