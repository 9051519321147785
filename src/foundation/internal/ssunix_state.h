// The state of ssunix.cpp that its test seams (foundation_testseam.cpp) reset and
// set: only ssunix.cpp and the seams include this header.
#pragma once

#include "foundation/internal/ssunix.h"
#include <execinfo.h>
#include <openssl/crypto.h>
#include <pwd.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include "foundation/coding.h"
#include "foundation/internal/syserr.h"
#include "foundation/internal/ut_crypt.h"
#include "foundation/internal/os.h"
#include "foundation/internal/scope.h"
#include "foundation/internal/secret_settings.h"
#include "foundation/internal/invoc.h"

namespace ssunix_state {

extern std::string g_sa_root;
extern bool g_short_tmp;
extern FILE* g_ss_log;
extern uint32_t g_ss_mask;
extern EnvTable g_ss_env;
extern bool g_pwd_taken;
extern bool g_pwd_set;
extern std::string g_pwd;
extern EnvTable g_path_table;
extern bool g_path_table_ready;

}  // namespace ssunix_state
