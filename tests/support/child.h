// Runs the kivo executable (or another program) as a child process, for
// tests that need a whole session.
#pragma once

#include <map>
#include <string>
#include <vector>

struct ChildResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs `argv` (argv[0] is the program path) with the current environment
// plus `env` (an empty value removes the variable), standard input from
// `input`, and waits for it.
ChildResult run_child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
                      const std::string& input = "");

// Path of the kivo executable under test.
const char* kivo_bin();

// Runs the kivo under test with the arguments `args`, as run_child does.
ChildResult run_kivo(std::vector<std::string> args, const std::map<std::string, std::string>& env = {},
                     const std::string& input = "");
