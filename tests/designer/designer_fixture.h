// What the designer's tests share: a statement line built from its parts,
// and a designer's session run in a tmux pane.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "formats/design.h"
#include "support/tmux.h"

// A statement line: T/F text, verb, and operand texts at their operand
// columns (line column 16 + col).
std::string line_of(const std::string& tf, const std::string& verb, const std::vector<std::pair<int, std::string>>& ops);

// The names a dictionary gives the operands that name something.
struct SampleNames {
  const char* ap;
  const char* field;
  const char* tempname;
};

// A typical text for an operand of each kind, names taken from names.
std::string operand_sample(uint16_t kind, const SampleNames& names);

// Runs the process proc of application "0XY" (a SUBR unless type names
// another process type) with kivo_scripted in the pane, in dir, lets
// operate work the screen, and waits for the session's end (dir/status.txt
// holds its exit status, dir/err.txt its standard error). env: more
// NAME='value' words of the session's environment.
void run_in_pane(TmuxPane* pane, const std::string& dir, const std::string& proc,
                 const std::function<void(TmuxPane*)>& operate, const std::string& type = "subr",
                 const std::string& env = "");

// Row r (from 1) of a pane's capture.
std::string shown_row(const std::string& shown, int r);
// OPTION n at the terminal: Ctrl-O and the digit, Ctrl-O twice and the
// digits from 10 on.
void send_option(TmuxPane* p, int n);
// The statement records of "0XY" owned by SE TARGET, in key order.
std::vector<std::string> se_target_set(const std::string& dir);
