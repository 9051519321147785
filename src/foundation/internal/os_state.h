// The state of os.cpp that its test seams (foundation_testseam.cpp) reset and
// set: only os.cpp and the seams include this header.
#pragma once

#include "foundation/internal/os.h"
#include <pwd.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>
#include <cctype>
#include <cstdarg>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>
#include "foundation/internal/alog.h"
#include "foundation/coding.h"
#include "foundation/internal/com.h"
#include "foundation/internal/handle.h"
#include "foundation/internal/recout.h"
#include "foundation/internal/scope.h"
#include "foundation/internal/secret_settings.h"
#include "foundation/internal/ssfile.h"
#include "foundation/internal/ssunix.h"
#include "foundation/internal/invoc.h"
#include "foundation/internal/ut.h"

namespace os_state {

extern char ss_session[8];
extern uint8_t os_invoc_copy[kInvocSize];
extern uint8_t os_syserr[kSysErrSize];
extern bool os_err_guard;
extern const uint8_t* os_dusr;
extern std::string os_first_fault;
extern EnvTable g_str_table;
extern bool g_str_table_ready;

}  // namespace os_state
