// Process hooks: a hook replaces one process by another at invocation
// time, for a database and user or for all of them. The HOOK file of "0SA"
// holds them; the session keeps the hooks that concern its user in an
// in-memory table (MHOOK, same layout), which every invocation consults and
// which ILF code reads and replaces through RT_GET_HOOKS and RT_PUT_HOOKS.
#pragma once

#include <cstddef>
#include <cstdint>

#include "procrt/procrt.h"

struct ARB;
struct PCB;

// The 82-byte hook record.
inline constexpr int kHookSize = 82;
enum HookOffset : int {
  HOOK_AP = 0,        // application of the hooked process (3)
  HOOK_VER = 3,       // its version (2)
  HOOK_TYPE = 5,      // its process type (1, binary)
  HOOK_NAME = 6,      // its name (30)
  HOOK_DB = 36,       // database (3, blank: any)
  HOOK_USER = 39,     // user id (3, blank: any)
  HOOK_NEW_AP = 42,   // the replacement's application (3)
  HOOK_NEW_VER = 45,  // its version (2)
  HOOK_NEW_TYPE = 47, // its type (1)
  HOOK_NEW_NAME = 48, // its name (30)
  HOOK_NEW_DB = 78,   // database to switch to (3, blank: keep)
  HOOK_ACTIVE = 81,   // '1': the hook applies
};

// Copies the HOOK records of the session user and those for every user
// into the session's table; nothing when the HOOK file cannot be opened.
// The table is made this way on its first use in a session.
void fill_mhook();
// The number of hooks in the session's table.
size_t pi_hook_count();
// pi_hook_proc (procrt/procrt.h) looks up a hook for the process of a key
// PCB, a database and the session user.
// Moves the replacement of `hook` into the key PCB; the hook's database
// goes to `db` when both name one.
void use_hook(PCB* key, const uint8_t* hook, uint8_t* db);

// A new session: the table is made again on its next use.
void pihook_session_start();
