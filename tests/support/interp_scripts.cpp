// What tests script in the interpreter (interp_scripts.h).
#include "support/interp_scripts.h"

#include "foundation/coding.h"
#include "foundation/codes.h"
#include "interp/interp.h"

namespace {
// The frame the arguments were pushed in on the PASS stack (0: none).
uint32_t g_args_frame = 0;
}  // namespace

// The arguments are a call's frame on the PASS stack: a marker, one entry
// per size, the call's own marker.
void ii_script_args(const uint32_t* sizes, size_t count) {
  ii_script_clear_args();
  g_args_frame = ii_push_marker(0);
  uint8_t image[kPifSize] = {};
  for (size_t i = 0; i < count; ++i) {
    put_le32(image + PIF_SIZE, sizes[i]);
    ii_push_arg(image);
  }
  ii_push_marker(0);
}

void ii_script_field_arg(void* field, uint32_t size, uint8_t type) {
  uint8_t image[kPifSize] = {};
  put_le32(image + PIF_SIZE, size);
  image[PIF_AREA] = 1;
  image[PIF_BYREF] = 1;
  put_le16(image + PIF_DESC + delem_off::length, uint16_t(size));
  image[PIF_DESC + delem_off::type] = type;
  ii_push_arg(image)->caller = static_cast<uint8_t*>(field);
}

void ii_script_clear_args() {
  if (g_args_frame != 0) ii_pop_stack_frame(g_args_frame);
  g_args_frame = 0;
}
