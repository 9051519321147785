// The state of alog.cpp that its test seams (foundation_testseam.cpp) reset and
// set: only alog.cpp and the seams include this header.
#pragma once

#include "foundation/internal/alog.h"
#include <fcntl.h>
#include <pwd.h>
#include <sys/time.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <string>
#include <vector>
#include "foundation/internal/com.h"
#include "foundation/internal/handle.h"
#include "foundation/internal/os.h"
#include "foundation/internal/secret_settings.h"
#include "foundation/internal/ssunix.h"
#include "foundation/internal/ut.h"

struct AlogChannel {
  uint32_t kind = ALOG_FILE;
  std::string name;  // target after classification
  uint32_t mask = 0;
  uint32_t owns = 1;  // 1 when the channel opened its target
  FILE* stream = nullptr;
  pid_t pid = 0;        // pipe: the command's process
  uint32_t arb = 0;     // indexed log: the file's handle
  uint32_t handle = 0;  // this channel's own 32-bit handle, once asked for
  bool open = false;    // in the open list
};
namespace alog_state {

extern std::deque<std::unique_ptr<AlogChannel>> g_records;
extern std::vector<AlogChannel*> g_open;
extern HandleTable<AlogChannel> g_handles;
extern HandleTable<const char> g_warnings;
extern std::deque<std::string> g_warning_texts;
extern bool g_kivoio;
extern uint32_t g_seq;
extern AlogCreateFn g_create;
extern AlogWriteFn g_write;
extern AlogCloseFn g_close;

}  // namespace alog_state
