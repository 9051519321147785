// Another process for a test: a forked child running a function, and a
// one-way signal between the two.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

// Runs fn in a forked child; the child's exit status is fn's result.
inline pid_t fork_run(const std::function<int()>& fn) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) _exit(fn());
  return pid;
}

// Waits for a child: its exit status, or 128 + the signal that ended it.
inline int fork_reap(pid_t pid) {
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// A one-way signal between processes (made before the fork).
struct ForkSignal {
  int fd[2];
  ForkSignal() { EXPECT_EQ(pipe(fd), 0); }
  ~ForkSignal() {
    close(fd[0]);
    close(fd[1]);
  }
  ForkSignal(const ForkSignal&) = delete;
  ForkSignal& operator=(const ForkSignal&) = delete;
  void post() { EXPECT_EQ(write(fd[1], "x", 1), 1); }
  bool wait() {
    char c;
    return read(fd[0], &c, 1) == 1;
  }
};
