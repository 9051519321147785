// System libraries opened on first use (syslib.h).
#include "foundation/internal/syslib.h"

#include <dlfcn.h>

#include "foundation/internal/os.h"
#include "foundation/internal/ut.h"

SysLib::SysLib(const char* soname, const char* package, const char* use)
    : soname_(soname), package_(package), use_(use) {
  dlerror();
  // Kept mapped when closed: a library may leave handlers of its own (at
  // exit, in other threads) that must find its code.
  handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle_ == nullptr) {
    const char* why = dlerror();
    error_ = "the library " + soname_ + " (" + use_ + ") cannot be loaded: " + (why ? why : "no reason given") +
             "; the package " + package_ + " installs it";
  }
}

SysLib::~SysLib() {
  if (handle_ != nullptr) dlclose(handle_);
}

void* SysLib::symbol(const char* name) {
  if (handle_ == nullptr) return nullptr;
  dlerror();
  void* a = dlsym(handle_, name);
  if (a == nullptr && error_.empty()) {
    const char* why = dlerror();
    error_ = "the library " + soname_ + " (" + use_ + ") has no function " + name + ": " +
             (why ? why : "no reason given");
  }
  return a;
}

void syslib_fault(const SysLib& lib) { os_fault(KIVO_MODULE, __LINE__, "%s", lib.error().c_str()); }
