// Scripted endings of processes, for tests that run a whole session: a
// named process ends at once with a code instead of running its executor,
// and a built-in system process of that name does its work and then ends
// with the code. The script is "NAME=code,NAME=code" (names with "_" for
// blanks). The code "fault" makes the process fault inside a level of its
// own (result 37); "fault2" faults once more after that without re-arming,
// which aborts the session; "syserr" reports a system error and then ends
// normally (result 2). For "SHOW CASSERT" the code is written into
// the error block as the operator's answer, and for "DEBUG" it is the
// operator's command at a show. A name listed more than once is a
// sequence for a process that runs many times ("DEBUG" takes one entry
// per show, the last one answering every show after it); any other
// process ends with its first entry.
//
// The executable kivo_scripted (kivo_scripted_bin) is kivo with the script
// of its variable KIVO_STANDIN_RESULTS installed before the session starts.
#pragma once

#include <string>

// Installs a script in place of the one before ("" removes it). Built-in
// system processes registered later (pi_sys_register) are not scripted.
void script_results(const std::string& spec);

// Path of the kivo_scripted executable (support/child.cpp, beside
// kivo_bin).
const char* kivo_scripted_bin();
