// The broker as a command in a child process, as its tests start it.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "fakegui.h"
#include "support/tempdir.h"

// Starts kivod (KIVOD_PATH) with its standard error in `log`, its port
// written to `port_file`, its sessions under `run`, `engine` started for
// each with `session_args`, and `env` added to its environment. The
// broker's process id.
inline pid_t start_kivod_command(const std::string& log, const std::string& port_file, const std::string& run,
                                 const std::string& engine, const std::vector<std::string>& session_args,
                                 const std::map<std::string, std::string>& env = {}) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(fd, 2);
  for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
  std::vector<std::string> args = {KIVOD_PATH, "-portfile=" + port_file, "-rundir=" + run, "-engine=" + engine,
                                   "--"};
  args.insert(args.end(), session_args.begin(), session_args.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(KIVOD_PATH, argv.data());
  _exit(127);
}

// The fake client's options for the broker whose port is in `port_file`:
// "localhost" verified, the user and password given.
inline FakeGuiOptions kivod_client(const std::string& port_file, const std::string& user,
                                   const std::string& password) {
  FakeGuiOptions o;
  o.host = "localhost";
  o.port = uint16_t(std::atoi(read_file(port_file).c_str()));
  o.user = user;
  o.password = password;
  return o;
}
