// The registry of system processes that run as built-in stand-ins: a
// process of a system application that the dictionary does not hold yet
// (no PROCESS record) but that the runtime invokes by name is registered
// here by (application, process name). pi_exec runs the registered
// function in the process's place, at the scope kind the invocation asks
// for, and puts its result into the invocation record.
#pragma once

#include <cstdint>
#include <functional>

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
// Back to the built-in registrations only.
void pi_sys_reset();

// How a stand-in (registered here, or a process type's executor stand-in)
// ends: the result scripted for the invocation's process name through
// KIVO_STANDIN_RESULTS (procrt_testseam.h), else `dflt`. A scripted
// "fault" faults inside a level of its own first (result 37).
uint32_t pi_standin_end(const uint8_t* invoc, uint32_t dflt);
// The scripted result of a process name, when there is one. A name listed
// more than once scripts a sequence: `nth` (from 0) picks its entry, the
// last one standing for any later turn.
bool pi_standin_scripted(const uint8_t* invoc, uint32_t* result, uint32_t nth = 0);
