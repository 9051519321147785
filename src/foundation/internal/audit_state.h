// The state of audit.cpp that its test seams (foundation_testseam.cpp) reset and
// set: only audit.cpp and the seams include this header.
#pragma once

#include "foundation/audit.h"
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
#include "foundation/com.h"
#include "foundation/daytime.h"
#include "foundation/handle.h"
#include "foundation/os.h"
#include "foundation/ssunix.h"
#include "foundation/ut.h"
#include "foundation/invoc.h"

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
