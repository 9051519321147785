// A runtime subroutine called with PASS entries: each entry is a caller's
// field passed by reference (area 1) or a file (area 2, its handle in the
// argument words).
#pragma once

#include <cstdint>
#include <vector>

#include "formats/formats.h"
#include "foundation/conversions.h"
#include "interp/interp.h"
#include "interp/interp_testseam.h"
#include "support/interp_scripts.h"

struct PCB;

struct PassCall {
  PassCall() {
    ii_pif_reset_for_tests();
    ii_push_marker(0);
  }
  ~PassCall() { ii_pif_reset_for_tests(); }
  PassCall(const PassCall&) = delete;
  PassCall& operator=(const PassCall&) = delete;
  void field(void* data, uint32_t size, uint8_t type = kElemAlpha) {
    ii_script_field_arg(data, size, type);
    words.push_back(data);
  }
  void file(uint32_t handle) {
    uint8_t image[kPifSize] = {};
    image[PIF_AREA] = 2;
    ii_push_arg(image);
    words.push_back(reinterpret_cast<void*>(uintptr_t(handle)));
  }
  // Calls `fn` in the form that passes the caller's PCB first.
  int call(int (*fn)(void* const*, int), PCB* pcb = nullptr) {
    ii_push_marker(0);
    words.insert(words.begin(), pcb);
    return fn(words.data(), int(words.size()));
  }
  std::vector<void*> words;
};
