// Dynamic libraries: shared objects loaded by library and function name,
// calls with an argument vector, and the table of engine entry points a
// user library receives (OS_GET_FUNCS).
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>

struct DynFn {
  std::string name;
  void* address;
};

struct DynLib {
  std::string path;  // as it was asked for; "@" is the engine itself
  void* handle;      // of the dynamic loader; null for the engine
  std::list<DynFn> fns;
};

// The library entry of directory (or null) + "/" + name, loading it when it
// is not yet loaded; null when it cannot be loaded. The name "@" (without
// a directory) is the engine itself, whose functions are the entry points
// registered with os_set_user_fn, by their names (ii_get_first_arg ...
// fm_set_rec_len): no other symbol of the process is reached through it.
DynLib* ss_load_lib(const char* dir, const char* name);
// The address of a function of the library, looked up once; null when the
// library has no such symbol.
void* ss_load_fn(DynLib* lib, const char* name);
// Closes the library and forgets it and its functions.
void ss_unload_lib(DynLib* lib);

// Calls fn with sixteen pointer-wide argument words: the given words in
// order, the missing ones 0; of more than sixteen the last sixteen. A word
// carries an address or an integer (a C function's int or pointer
// parameter reads it whole). The function's result word.
inline constexpr size_t kCallWords = 16;
uintptr_t ss_call(const uintptr_t* words, size_t count, void* fn);
inline uintptr_t os_call(const uintptr_t* words, size_t count, void* fn) { return ss_call(words, count, fn); }

// How a runtime subroutine takes the caller's PCB: CALL passes it as the
// first word when the routine's name begins with ",", and not when it
// begins with ".".
enum CallPcb : uint8_t {
  kCallPcbNone,    // no PCB: a "," would shift its arguments
  kCallPcbFirst,   // the PCB is its first word: without it the routine reads an argument as a PCB
  kCallPcbEither,  // either prefix: it finds its arguments after the PCB, or takes the words as given
};
// Whether a name with that prefix (',' passes the PCB, anything else not)
// may call a routine of that kind.
constexpr bool call_prefix_fits(char prefix, CallPcb kind) {
  return kind == kCallPcbEither || (prefix == ',') == (kind == kCallPcbFirst);
}

// The user-library function table: u32 size 36, then eight 32-bit handles
// of entry points in this order.
inline constexpr int kUserFuncsSize = 36;
enum UserFn : int {
  UFN_II_GET_FIRST_ARG,
  UFN_II_GET_NEXT_ARG,
  UFN_FM_WRITE,
  UFN_FM_RDNXT,
  UFN_FM_REWIND,
  UFN_FM_GET_REC_PTR,
  UFN_FM_GET_REC_LEN,
  UFN_FM_SET_REC_LEN,
  UFN_COUNT,
};
// The modules that own the entry points register them here at start-up.
void os_set_user_fn(UserFn slot, void* fn);
// The entry point behind a handle of the table; null for an unknown handle.
void* os_user_fn(uint32_t handle);
// OS_GET_FUNCS: writes the table into the caller's 36-byte area; 0.
int os_get_funcs(uint8_t* area);

// Number of loaded libraries (tests).
size_t ss_loaded_libs();
