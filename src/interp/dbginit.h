// The debugger's start for a process, its custom stop and its end
// (declared with the debugger block in interp/dbg.h), and the rule that
// lets a run-time error open it.
#pragma once

#include "interp/dbg.h"

// Whether a run-time error may open the debugger: never in a detached
// session; else with database traps on, or for an administrator.
bool dbg_error_allowed();
