// The window manager's debug dumps, called from a debugger only: the
// surfaces with their windows, a window's regions, items and attribute
// runs, the windows by scope and those attached to no surface, a surface's
// rectangles and the merged visible rectangles. Records are named by their
// handles.
//
// The dumps of surfaces and windows are appended to a file of the real
// user's: the one `KIVO_WM_DUMP` names, else "twnd.log" in the user's
// private directory "kivo-<uid>" of $TMPDIR (or /tmp), made 0700 and used
// only when it is the user's own, not a link, closed to others. The file
// is created 0600 and never opened through a symbolic link.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace wm {
struct Twnd;
}

// Where dbg_wm and dbg_twnd append; "" (with the reason in *why) when the
// private directory cannot be used.
std::string wm_dump_path(std::string* why);

// Appends every surface and its windows, each window with its regions,
// items and runs: 1, or 0 when the dump file cannot be opened.
int dbg_wm();
// Appends one window (by handle): 1, or 0 when the window or the file is
// not there.
int dbg_twnd(uint32_t window);
// The same into a stream.
void dbg_wm(std::FILE* out);
void dbg_twnd(std::FILE* out, wm::Twnd* w);

// On standard output, or the stream given: the windows of xwm's list with
// their scopes; the windows attached to no surface; a surface (by handle)
// and its rectangles; the merged visible rectangles.
void dbg_scope(std::FILE* out = stdout);
void dbg_limbo(std::FILE* out = stdout);
void dbg_tsrf(uint32_t surface, std::FILE* out = stdout);
void dbg_trect(std::FILE* out = stdout);
