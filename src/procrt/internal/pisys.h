// The registry of system processes that run as built-in stand-ins: a
// process of a system application that the dictionary does not hold yet
// (no PROCESS record) but that the runtime invokes by name is registered
// here by (application, process name). pi_exec runs the registered
// function in the process's place, at the scope kind the invocation asks
// for, and puts its result into the invocation record.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "procrt/procrt.h"

// The stand-in registered for the invocation's application and name, or
// null.
const PiSysFn* pi_sys_find(const uint8_t* invoc);
// Runs a stand-in as the body of a scope level: the result of the level
// is the function's (1 when it returns 0).
uint32_t pi_sys_run(uint8_t kind, const PiSysFn& fn, uint8_t* invoc);

// Registers (or, with a null function, removes) a process that runs in
// place of the executor of every process named `name` (up to 30, blank
// padded), of any application and type: the type's set-up, event points
// and clean-up run around it as around the executor, and an automatic run
// is replaced only where the type has no automatic executor of its own.
// The product registers none; tests script whole sessions with it.
void pi_sys_register_exec(const char* name, PiSysFn fn);
// The process registered in place of the invocation's executor, or null.
const PiSysFn* pi_sys_find_exec(const uint8_t* invoc);
// Calls `fn` with the application (3 characters) and the name (30, blank
// padded) of every registered system process.
void pi_sys_each(const std::function<void(const char* ap, const char* name)>& fn);

