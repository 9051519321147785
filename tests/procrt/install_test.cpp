// What the install functions of the runtime's folders and of the executors
// above it wire into the process runtime: every process type that runs has
// its executor, and the system processes of every folder are registered
// and stay so when the registry goes back to its built-ins.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "foundation/codes.h"
#include "procrt/internal/piexec.h"
#include "procrt/internal/pisys.h"

namespace {

TEST(RuntimeInstall, EveryProcessTypeThatRunsHasItsExecutor) {
  struct Case {
    uint8_t type;
    bool runs;
  };
  const Case cases[] = {
      {0, false},         {PT_MENU, true},   {PT_INPUT, true}, {PT_OUTPUT, true}, {PT_ACTION, true},
      {PT_QUERY, true},   {PT_SUBR, true},   {PT_UPDATE, true}, {PT_JOB, true},   {PT_INQ, true},
      {PT_STATUS, true},  {11, false},       {PT_FILE, false}, {17, false},       {PT_TBLSRC, true},
  };
  for (const Case& c : cases) {
    const ProcType* t = proc_type(c.type);
    EXPECT_EQ(t != nullptr, c.runs) << "type " << int(c.type);
    if (t != nullptr) {
      EXPECT_NE(t->exec_auto, nullptr) << "type " << int(c.type);
    }
  }
  // Those with a set-up and a clean-up of their own.
  for (uint8_t type : {PT_MENU, PT_INPUT, PT_QUERY}) {
    ASSERT_NE(proc_type(type), nullptr);
    EXPECT_NE(proc_type(type)->setup, nullptr) << "type " << int(type);
    EXPECT_NE(proc_type(type)->cleanup, nullptr) << "type " << int(type);
  }
}

TEST(RuntimeInstall, SystemProcessesOfEveryFolderSurviveAReset) {
  pi_sys_reset();
  std::set<std::string> names;
  pi_sys_each([&names](const char* ap, const char* name) {
    std::string n(name, 30);
    n.erase(n.find_last_not_of(' ') + 1);
    names.insert(std::string(ap, 3) + " " + n);
  });
  // One of procrt's own, of the frame processor, the interpreter, the
  // debugger and the executors.
  for (const char* want : {"0LA SHOW CASSERT", "0LA HELP", "0AD KEATERM (AFTER CHILD)", "0LA ERROR MESSAGE",
                           "0LA WATCH TRIGGER", "0LA STACK (EDIT)", "0LA STANDARD MOD LOG", "0LA QSORT EDIT",
                           "0LA CONSTRAIN ALOG ID"})
    EXPECT_EQ(names.count(want), 1u) << want;
}

}  // namespace
