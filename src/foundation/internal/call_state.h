// The state of call.cpp that its test seams (foundation_testseam.cpp) reset and
// set: only call.cpp and the seams include this header.
#pragma once

#include "foundation/internal/call.h"
#include <dlfcn.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include "foundation/coding.h"
#include "foundation/internal/handle.h"
#include "foundation/internal/ssunix.h"

namespace call_state {

struct UserFnSlot {
  void* fn;
};

extern std::list<DynLib> libs;
extern UserFnSlot user_fns[UFN_COUNT];
extern HandleTable<UserFnSlot> user_fn_handles;
extern uint32_t user_fn_handle[UFN_COUNT];

}  // namespace call_state
