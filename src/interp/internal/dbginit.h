// The debugger's start for a process, its custom stop and its end
// (declared with the debugger block in interp/dbg.h), and the rule that
// lets a run-time error open it.
#pragma once

#include <string>

#include "interp/dbg.h"

// Whether a run-time error may open the debugger: never in a detached
// session; else with database traps on, or for an administrator.
bool dbg_error_allowed();

// The statement window's height on a screen of `scr_rows` rows: 9 rows
// short of it, two more for a graphical client unless KIVO_OLD_DBG is set.
int dbg_stmt_rows(int scr_rows);

// The status line from the block's status items, one screen width: T/F
// mask at column 1, process name at 7, frame number at 38, image number at
// 46, item number at 50, the type's name 22 and the event point's name 18
// columns before the end.
std::string dbg_status_line(const DbgBlk* d);
// Writes the status line into the status window; 0 when that fails.
int dbg_show_status(DbgBlk* d);
// Writes one of the debugger's windows (a window manager's handle): the
// text row after row, cut or blank-padded to the window's rows x columns;
// 0 for no window or a failed write.
int dbg_write_wnd(uint32_t wnd, std::string text, ARB* items, ARB* chrs);
