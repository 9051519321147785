// Calls from compiled code: the session's PASS stack (pi_pif_list) and its
// operations, and the helpers of the call family (PASS, CALL, RECEIVE,
// INVOKE, RUN; interp/iicall.cpp) that tests and the runtime subroutines
// reach.
//
// Invariants of the PASS stack: the bottom entry is a frame marker and is
// never removed; entries are pushed and removed at the top (or, for a
// received argument, from the middle of the current call's frame); the
// arguments of the current call are the entries between the second
// topmost marker and the topmost one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/codes.h"
#include "formats/formats.h"

// One PASS entry or frame marker. It begins with the argument's size, so
// the runtime subroutines' argument walk (foundation/internal/rtargs.h) reads it.
struct Pif : IiArgEntry {
  uint8_t* value = nullptr;   // the value copy (copy.data()), null in a marker
  uint8_t* caller = nullptr;  // the caller's own field when passed by reference
  Pif* down = nullptr;        // towards the bottom
  Pif* up = nullptr;          // towards the top
  uint32_t word = 0;          // a marker's word
  uint32_t id = 0;            // a marker's number (ii_push_marker)
  bool marker = false;
  std::vector<uint8_t> copy;
  uint8_t image[kPifSize] = {};  // the entry as the compiler filled it

  uint8_t area_type() const { return image[PIF_AREA]; }
  bool by_ref() const { return image[PIF_BYREF] != 0; }
  // The field description: the element's ELEMENT record (CELEM bytes 0 to
  // 591) of a data-field argument.
  const uint8_t* delem() const { return image + PIF_DESC; }
  uint8_t elem_type() const;
  // The value as the routine sees it: the caller's field when passed by
  // reference, else the copy.
  uint8_t* data() const { return caller != nullptr ? caller : value; }
};

// Pushes a copy of a 632-byte image at the top; its value copy and caller
// are the caller's to set. The entry.
Pif* ii_push_arg(const uint8_t* image);
// The current call's first argument (null when it has none), or the next
// one after `entry` (null at the call's marker). A stack without the two
// markers is a system error.
Pif* ii_pif_first_arg();
Pif* ii_pif_next_arg(Pif* entry);
// Argument n (from 1) of the current call, or null.
Pif* ii_get_arg(int n);
// Unlinks and frees an entry; the bottom entry is refused (system error).
void ii_remove_pif(Pif* entry);
// Removes the entries above the topmost marker (pushed, never received).
void ii_clear_arg_list();
// The entries from the bottom up (tests); the bottom marker first.
std::vector<const Pif*> ii_pif_entries();

// A packed value of `len` bytes as decimal text with `scale` decimals
// (negative: that many zeros appended): leading zeros dropped ("." starts a
// value below 1; zeros only give "0"), "-" before a negative value.
std::string ptos(const uint8_t* pd, size_t len, int scale);

// The library directories CALL resolves library names against: the
// directories of KIVO_CALL_LIBS (separated by ":"), read when first
// needed; tests set them here.
void ii_call_set_lib_dirs(std::vector<std::string> dirs);
// The libraries CALL loaded, in order, as full paths (tests; the load log).
const std::vector<std::string>& ii_call_loads();
// The command RUN built last (tests and the trace).
const std::string& ii_run_last_command();
// Forgets the conversions RECEIVE compiled into a module (it is unloaded).
struct PlModule;
void ii_call_forget(const PlModule* module);
