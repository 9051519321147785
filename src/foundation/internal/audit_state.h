// The state of audit.cpp that its test seams (foundation_testseam.cpp) reset and
// set: only audit.cpp and the seams include this header.
#pragma once

#include "foundation/internal/audit.h"
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <vector>
#include "foundation/internal/com.h"
#include "foundation/internal/daytime.h"
#include "foundation/internal/handle.h"
#include "foundation/internal/os.h"
#include "foundation/internal/ssunix.h"
#include "foundation/internal/ut.h"
#include "foundation/internal/invoc.h"

namespace audit_state {

extern std::map<std::string, std::unique_ptr<AuditStream>> loggerHash;
extern std::set<std::string> unreachable;
extern HandleTable<AuditStream> stream_handles;
extern HandleTable<AuditProc> proc_handles;
extern std::map<uint32_t, std::unique_ptr<AuditProc>> proc_records;
extern std::string user_id;
extern bool user_id_known;
extern std::string user_name;

}  // namespace audit_state
