// The front end's call log and what a person would see, as the window
// manager and the front ends write them (wmfe_log.cpp): the file
// KIVO_WM_LOG when named, and each call handed to the weak point
// wm_hook_log, where a test library linked in keeps them
// (tests/support/screen_record.h); the product keeps none in memory.
#pragma once

#include <string>
#include <vector>

// Appends one line to the call log.
void wm_log(std::string line);
// Whether a line logged now reaches anyone: the call log is open, or a
// test library linked in records the calls. A caller that builds a line
// only to log it asks first.
bool wm_log_wanted();
// Whether the lines of what a person would see reach anyone (a call log,
// or the standard error of a session without one).
bool wm_log_view_wanted();
// Appends one line of what a person would see (the screens shown and the
// message line) to the call log, or, in a session without one, to the
// standard error; never to the recorded calls.
void wm_log_view(const std::string& line);
// Whether a session without a call log shows those lines on the standard
// error: never while the local terminal owns the screen.
void wm_log_view_to_stderr(bool on);

// The point where a test library linked in records each call logged
// (wmhook.cpp): nothing in the product.
void wm_hook_log(const std::string& line);
// Whether a test library linked in records the calls (wmhook.cpp): false in
// the product.
bool wm_hook_log_on();
