// The main of every test executable: the hooks are set as start-up sets
// them (program_install), the report layer's calls recorded over them
// (report_record_install), then the cases run.
//
// ctest runs a group of cases in one process (cmake/kivo-test-groups.cmake),
// so what a case changes of the process and does not put back is put back
// after it here, for the next case to start as it would in a process of its
// own: the environment, the working directory, the file mode mask, the
// signal handlers and the blocked signals, then every module's state (the
// one list of resets, support/reset_list.h).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <string>

#include "program/bi.h"
#include "screen/screen_testseam.h"
#include "screen/screen.h"
#include "support/report_record.h"
#include "support/reset_list.h"

extern char** environ;

namespace {

class ProcessStateKeeper : public testing::EmptyTestEventListener {
 public:
  void OnTestStart(const testing::TestInfo&) override {
    env_ = environment();
    char buf[PATH_MAX];
    cwd_ = getcwd(buf, sizeof buf) ? buf : "";
    mask_ = umask(022);
    umask(mask_);
    for (int s = 1; s < NSIG; ++s) have_[s] = sigaction(s, nullptr, &actions_[s]) == 0;
    sigprocmask(SIG_BLOCK, nullptr, &blocked_);
  }

  void OnTestEnd(const testing::TestInfo&) override {
    std::map<std::string, std::string> now = environment();
    for (const auto& [name, value] : now)
      if (!env_.count(name)) unsetenv(name.c_str());
    for (const auto& [name, value] : env_) {
      auto it = now.find(name);
      if (it == now.end() || it->second != value) setenv(name.c_str(), value.c_str(), 1);
    }
    char buf[PATH_MAX];
    if (!cwd_.empty() && (!getcwd(buf, sizeof buf) || cwd_ != buf)) (void)!chdir(cwd_.c_str());
    umask(mask_);
    for (int s = 1; s < NSIG; ++s) {
      struct sigaction now_action {};
      if (!have_[s] || sigaction(s, nullptr, &now_action) != 0) continue;
      if (now_action.sa_handler != actions_[s].sa_handler || now_action.sa_flags != actions_[s].sa_flags)
        sigaction(s, &actions_[s], nullptr);
    }
    sigprocmask(SIG_SETMASK, &blocked_, nullptr);
    reset_every_module();
  }

 private:
  static std::map<std::string, std::string> environment() {
    std::map<std::string, std::string> out;
    for (char** e = environ; e && *e; ++e) {
      std::string entry = *e;
      size_t eq = entry.find('=');
      if (eq != std::string::npos) out[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    return out;
  }

  std::map<std::string, std::string> env_;
  std::string cwd_;
  mode_t mask_ = 022;
  struct sigaction actions_[NSIG] {};
  bool have_[NSIG] = {};
  sigset_t blocked_{};
};

}  // namespace

int main(int argc, char** argv) {
  program_install();
  report_record_install();
  // Cases that start a window manager in this process use the scripted
  // front end even when the tests run on a terminal.
  wm::fe_choose_for_tests(false);
  // The sessions the cases start take the keymaps of an xterm, whatever
  // terminal the tests run on, or none; a case that needs another sets it.
  setenv("TERM", "xterm", 1);
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new ProcessStateKeeper);
  return RUN_ALL_TESTS();
}
