// The front end's call log and what a person would see, as the window
// manager and the front ends write them (wmfe_log.cpp): the file
// KIVO_WM_LOG when named, and the latest calls in memory, which tests
// read (tests/support/screen_record.h).
#pragma once

#include <string>
#include <vector>

// Appends one line to the call log.
void wm_log(std::string line);
// Appends one line of what a person would see (the screens shown and the
// message line) to the call log, or, in a session without one, to the
// standard error; never to the recorded calls.
void wm_log_view(const std::string& line);
// Whether a session without a call log shows those lines on the standard
// error: never while the local terminal owns the screen.
void wm_log_view_to_stderr(bool on);

// The calls kept in memory, oldest first: the latest 10,000 to 20,000.
std::vector<std::string>& wm_log_calls();
// Closes the log file and forgets the calls kept; the next line opens the
// file KIVO_WM_LOG names then.
void wm_log_reset_for_tests();
