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

// The stand-in of one system process: gets the invocation being run (its
// invoker's PCB handle at INVOC_PCB) and returns the process's result.
using PiSysFn = std::function<uint32_t(uint8_t* invoc)>;

// Registers (or replaces) the stand-in of application `ap` (3 characters)
// and process `name` (up to 30, blank padded when shorter); a null
// function removes it.
void pi_sys_register(const char* ap, const char* name, PiSysFn fn);
// The stand-in registered for the invocation's application and name, or
// null.
const PiSysFn* pi_sys_find(const uint8_t* invoc);
// Runs a stand-in as the body of a scope level: the result of the level
// is the function's (1 when it returns 0).
uint32_t pi_sys_run(uint8_t kind, const PiSysFn& fn, uint8_t* invoc);
// Back to the built-in registrations only (and no executor replaced).
void pi_sys_reset();
// Registers a built-in stand-in, set by an install function: the image
// loop's (frames_install), the debugger's and the error display's
// (interp_install), the executors' (executors_install), "SHOW MORE
// MESSAGES" (procrt_install). pi_sys_reset keeps it.
void pi_on_sys_builtin(const char* ap, const char* name, PiSysFn fn);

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

// Reports the lines of a system process's stand-in: in a message box
// (la_show_msg) while the local terminal owns the screen, where nothing
// may write to descriptors 1 and 2; otherwise one line each on the
// standard error.
void pi_sys_tell(const std::vector<std::string>& lines);
