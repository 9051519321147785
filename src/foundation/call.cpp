// Dynamic libraries: the list of loaded libraries and their functions,
// calls with sixteen pointer-wide argument words, the user-library function table.
//
// Invariants: a library path appears at most once in the list, a function
// name at most once per library; an entry lives until ss_unload_lib. The
// engine's own entry ("@") is never a handle of the dynamic loader: its
// functions are only the entry points registered by name here, never a
// symbol of the process (the C library's included).
#include "foundation/internal/call.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/coding.h"
#include "foundation/internal/handle.h"
#include "foundation/internal/ssunix.h"
#include "foundation/internal/call_state.h"

using namespace call_state;

namespace call_state {

std::list<DynLib> libs;

constexpr uint32_t kTraceSs = 2;  // system-service trace bit of loads

UserFnSlot user_fns[UFN_COUNT];
HandleTable<UserFnSlot> user_fn_handles("user-library function");
uint32_t user_fn_handle[UFN_COUNT];
// The names the engine's entry points are found by through "@".
constexpr const char* kUserFnNames[UFN_COUNT] = {"ii_get_first_arg", "ii_get_next_arg", "fm_write",       "fm_rdnxt",
                                                 "fm_rewind",        "fm_get_rec_ptr",  "fm_get_rec_len", "fm_set_rec_len"};

constexpr const char* kEngine = "@";

// A registered entry point of the engine by name, or null.
void* engine_fn(const char* name) {
  for (int i = 0; i < UFN_COUNT; ++i)
    if (std::strcmp(name, kUserFnNames[i]) == 0) return user_fns[i].fn;
  return nullptr;
}

using Fn16 = uintptr_t (*)(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                           uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t);

}  // namespace

DynLib* ss_load_lib(const char* dir, const char* name) {
  std::string path;
  if (dir != nullptr) {
    path = dir;
    if (path.empty() || path.back() != '/') path += '/';
  }
  path += name;
  for (DynLib& l : libs)
    if (l.path == path) return &l;
  void* h = nullptr;
  if (path != kEngine) {
    dlerror();
    h = dlopen(path.c_str(), RTLD_LAZY | RTLD_GLOBAL);
  }
  if (h == nullptr && path != kEngine) {
    int err = errno;
    const char* why = dlerror();
    dbg_log(kTraceSs, "dynamic load of %s failed with errno = %d\n", path.c_str(), err);
    dbg_log(kTraceSs, "dynamic load of %s failed with dlerror() returning %s\n", path.c_str(), why ? why : "");
    return nullptr;
  }
  // The entry's place in the list stands for the platform's handle.
  dbg_log(kTraceSs, "dynamic load of %s ok (handle = %d)\n", path.c_str(), int(libs.size() + 1));
  libs.push_back({path, h, {}});
  return &libs.back();
}

void* ss_load_fn(DynLib* lib, const char* name) {
  if (lib == nullptr || name == nullptr) return nullptr;
  for (const DynFn& f : lib->fns)
    if (f.name == name) return f.address;
  void* a = nullptr;
  if (lib->handle != nullptr) {
    dlerror();
    a = dlsym(lib->handle, name);
  } else {
    a = engine_fn(name);
  }
  if (a == nullptr) {
    int err = errno;
    const char* why = dlerror();
    dbg_log(kTraceSs, "load of function %p failed with errno = %d\n", static_cast<const void*>(name), err);
    dbg_log(kTraceSs, "load of function %p failed with dlerror() returning %s\n", static_cast<const void*>(name),
            why ? why : "");
    return nullptr;
  }
  dbg_log(kTraceSs, "load of function %s (in %s) ok\n", name, lib->path.c_str());
  lib->fns.push_back({name, a});
  return a;
}

void ss_unload_lib(DynLib* lib) {
  if (lib == nullptr) return;
  for (auto it = libs.begin(); it != libs.end(); ++it) {
    if (&*it != lib) continue;
    if (it->handle != nullptr) dlclose(it->handle);
    libs.erase(it);
    return;
  }
}

uintptr_t ss_call(const uintptr_t* words, size_t count, void* fn) {
  uintptr_t w[kCallWords] = {};
  size_t first = count > kCallWords ? count - kCallWords : 0;
  for (size_t i = first; i < count; ++i) w[i - first] = words[i];
  auto f = reinterpret_cast<Fn16>(fn);
  return f(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10], w[11], w[12], w[13], w[14], w[15]);
}

void os_set_user_fn(UserFn slot, void* fn) {
  if (slot < 0 || slot >= UFN_COUNT) return;
  user_fns[slot].fn = fn;
  if (user_fn_handle[slot] == 0) user_fn_handle[slot] = user_fn_handles.put(&user_fns[slot]);
}

void* os_user_fn(uint32_t handle) {
  if (handle == 0 || !user_fn_handles.valid(handle)) return nullptr;
  return user_fn_handles.get(handle)->fn;
}

int os_get_funcs(uint8_t* area) {
  put_le32(area, kUserFuncsSize);
  for (int i = 0; i < UFN_COUNT; ++i) put_le32(area + 4 + 4 * i, user_fn_handle[i]);
  return 0;
}

size_t ss_loaded_libs() { return libs.size(); }
