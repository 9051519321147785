// Scope levels.
//
// Every process run, event point, compile and parse that may fail deep
// inside runs one level deeper through MARK. Work inside a level leaves it
// by returning, or by a non-local exit with a result code to the innermost
// level (scope_jump). Either way the level's clean-up runs and MARK returns
// the code. The non-local exit is a C++ exception (ScopeJump) caught only by
// MARK; it must never cross a C library's callback.
#pragma once

#include <cstdint>

// Result codes left in com_mark_stat and in the result word of an invocation.
enum : uint32_t {
  INVOC_OK = 1,
  INVOC_END = 2,
  INVOC_EXIT = 3,
  INVOC_CANCEL = 4,
  INVOC_USER_END = 5,
  INVOC_CHAIN = 19,
  INVOC_NOT_FOUND = 20,
  INVOC_END_SESSION = 24,
  INVOC_LOGOUT = 25,
  INVOC_DENIED = 34,
  INVOC_FATAL = 37,
  INVOC_UNWIND = 41,
  INVOC_RUN_ERROR = 300540,
};

// Kinds of level (first argument of MARK).
enum : uint8_t {
  MARK_PROC = 1,     // start process, hooks, related process
  MARK_SUB = 4,      // subprocess
  MARK_PLAIN = 5,    // parses, compiles, scans, steps
  MARK_EVENT = 6,    // event-point process
  MARK_FAMILY = 7,   // detached process
};

using MarkFn = void (*)(void* arg);
using CleanupFn = void (*)(uint32_t level);

// The exception that carries a non-local exit to the innermost level.
struct ScopeJump {
  uint32_t level;
  uint32_t code;
};

// Runs fn(arg) one level deeper and returns the level's result code.
uint32_t MARK(uint8_t kind, MarkFn fn, void* arg, CleanupFn cleanup);

// Leaves the current level with a nonzero code; does not return.
[[noreturn]] void scope_jump(uint32_t code);

// The fatal-signal path only: ends the current level with `code` by a long
// jump to the entry MARK took for it (the frames in between are abandoned
// without their destructors). Aborts when no level exists.
[[noreturn]] void scope_signal_jump(uint32_t code);
// True when the current level was entered through MARK and can be ended so.
bool scope_signal_target();

// The empty clean-up callback many callers pass to MARK.
void ut_cleanup(uint32_t level);

// ---------------------------------------------------------------- clean-up hooks
//
// The layers above the foundation end their share of a level (windows,
// query streams, files, the widgets' table texts) through hooks they
// register here, so that this layer never names them. The ranks fix the
// order every level's end keeps: the editing sessions opened in the level
// (which close their own windows and files), windows, then query streams,
// then files, then table texts; the level's pools go last (mm_clr_scope,
// this layer's own).
enum ScopeClearRank : uint8_t {
  SCOPE_CLEAR_EDITORS = 0,  // the designer's image editors (ie_clr_scope)
  SCOPE_CLEAR_WINDOWS = 1,  // the window manager (wm_clr_scope)
  SCOPE_CLEAR_QUERIES = 2,  // the query streams (pb_clr_scope)
  SCOPE_CLEAR_FILES = 3,    // the file manager (fm_clr_scope)
  SCOPE_CLEAR_TABLES = 4,   // the table texts of widgets, held in pools (fp_tbl_clr_scope)
  kScopeClearRanks = 5,
};
// Sets the clean-up of one rank; registering a rank again replaces its
// function, null removes it. The install functions set each rank once.
void scope_on_clear(ScopeClearRank rank, CleanupFn fn);
// The clean-up registered at `rank`, or null.
CleanupFn scope_clear_hook(ScopeClearRank rank);
// Ends `level`'s windows, query streams, files, table texts and pools, in
// that order.
void scope_run_clear(uint32_t level);
