/*
 * Starts a program with pipes on its standard input, output and error, collects what it prints and
 * returns that with its exit status. run_kivo puts the path of kivo before the arguments and
 * leaves the forking, reading and waiting to run_child. The path functions share one lookup, in
 * which a path fixed by the build wins over the environment.
 */
#include "support/child.h"
#include "support/scripted.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#ifndef KIVO_BIN_PATH
#define KIVO_BIN_PATH nullptr
#endif
#ifndef KIVO_SCRIPTED_PATH
#define KIVO_SCRIPTED_PATH nullptr
#endif

namespace {
// A built program: the path the build gives, else the variable's, else
// the bare name.
const char* program_path(const char* built, const char* var, const char* name) {
  if (built != nullptr) return built;
  const char* p = std::getenv(var);
  return p ? p : name;
}
}  // namespace

const char* kivo_bin() { return program_path(KIVO_BIN_PATH, "KIVO_BIN", "kivo"); }

// Declared with the scripts it runs (support/scripted.h).
const char* kivo_scripted_bin() { return program_path(KIVO_SCRIPTED_PATH, "KIVO_SCRIPTED_BIN", "kivo_scripted"); }

ChildResult run_child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                      const std::string& input) {
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // Without this the child would hold its own copy of in[1], and its standard input would never
    // reach end of file.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    for (const auto& [k, v] : env) {
      if (v.empty())
        unsetenv(k.c_str());
      else
        setenv(k.c_str(), v.c_str(), 1);
    }
    std::vector<char*> av;
    for (const auto& a : argv) av.push_back(const_cast<char*>(a.c_str()));
    av.push_back(nullptr);
    execv(av[0], av.data());
    _exit(126);
  }
  // The parent gives up its copies of the write ends, so that read returns 0 once the child's side
  // is closed.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (!input.empty() && write(in[1], input.data(), input.size()) < 0) {
  }
  close(in[1]);
  ChildResult r;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open_fds = 2;
  char buf[4096];
  while (open_fds > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[i].fd);
        // poll ignores a negative descriptor, so the other pipe is drained alone.
        fds[i].fd = -1;
        --open_fds;
      } else {
        (i == 0 ? r.out : r.err).append(buf, size_t(n));
      }
    }
  }
  int st = 0;
  waitpid(pid, &st, 0);
  // A child killed by signal 9 gives 137; one that execv could not start gives 126.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return r;
}

ChildResult run_kivo(std::vector<std::string> args, const std::map<std::string, std::string>& env,
                     const std::string& input) {
  args.insert(args.begin(), kivo_bin());
  return run_child(args, env, input);
}
