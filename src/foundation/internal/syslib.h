// System libraries that only some sessions need (the URL client, the XML
// reader, the tar writer), opened on their first use rather than by the
// dynamic loader at every start: a session that never streams a URL or
// reads XML maps none of them, nor what they bring with them.
//
// A user of such a library keeps a struct of its functions, each member
// named and typed after the library's own header (decltype of the
// function), filled from one SysLib on first use:
//
//   struct Xml {
//     SysLib lib{"libxml2.so.2", "libxml2", "reading XML"};
//     decltype(&::xmlTextReaderRead) xmlTextReaderRead = lib.fn<decltype(&::xmlTextReaderRead)>("xmlTextReaderRead");
//   };
//
// (SYSLIB_FN writes that line.) The library stays open for the process;
// its functions are the library's own, so nothing of its header is
// restated here.
//
// Invariants: a SysLib that failed to open, or missed a function, says so
// in error(), in words naming the library, what it is for and the loader's
// reason; its functions are then null and must not be called (ok() first).
#pragma once

#include <string>

class SysLib {
 public:
  // Opens `soname` (the library's run-time name), which the Debian package
  // `package` installs; `use` says what the session needs it for.
  SysLib(const char* soname, const char* package, const char* use);
  ~SysLib();
  SysLib(const SysLib&) = delete;
  SysLib& operator=(const SysLib&) = delete;

  // Whether the library and every function asked of it were found.
  bool ok() const { return error_.empty(); }
  // Empty while ok(); else e.g. "the library libxml2.so.2 (reading XML)
  // cannot be loaded: libxml2.so.2: cannot open shared object file: No
  // such file or directory; the package libxml2 installs it".
  const std::string& error() const { return error_; }

  // The function `name` of the library as type F, or null (error() set).
  template <class F>
  F fn(const char* name) {
    return reinterpret_cast<F>(symbol(name));
  }

 private:
  void* symbol(const char* name);

  void* handle_ = nullptr;
  std::string soname_;
  std::string package_;
  std::string use_;
  std::string error_;
};

// Reports a library that could not be opened, or a function it lacks, as
// an internal fault whose text is lib.error().
void syslib_fault(const SysLib& lib);

// The function struct L of a library (its SysLib member `lib` first, then
// its functions), made at the first call, which opens the library: null
// when the library or a function is missing, each time after reporting it
// (syslib_fault).
template <class L>
L* syslib_load() {
  static L lib;
  if (lib.lib.ok()) return &lib;
  syslib_fault(lib.lib);
  return nullptr;
}

// Whether the library of the struct `lib` points to is open: at the first
// call `lib` is set (syslib_load), and stays null when the library cannot
// be opened.
template <class L>
bool syslib_ready(L*& lib) {
  if (lib == nullptr) lib = syslib_load<L>();
  return lib != nullptr;
}

// The address of a function of a library linked late (syslib_late.cpp)
// as the library itself knows it, not its stub's: for a function the
// library compares with its own (ICU's converter callbacks). `name` is the
// library's exported name; a library that cannot be loaded ends the
// session as its first call would. Null for a name not linked late.
void* syslib_late_address(const char* name);

// A member of a library's function struct: `name` typed as the library's
// header declares it and found in the struct's SysLib `lib`.
#define SYSLIB_FN(name) decltype(&::name) name = lib.fn<decltype(&::name)>(#name)
