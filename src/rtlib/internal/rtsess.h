// Session, security and recovery routines (rows of int_fns_tbl): check a
// user's password and right, step out of the engine's identity around
// outside work and back, copy message queues into files, read and replace
// the internal-error record, unwind to a labelled ancestor, stop another
// process, and have the memory manager verify its pools.
//
// What holds:
// - A password is handed to the check directly: never put into the
//   environment, never logged, its copies cleansed. The pre-authentication
//   marker is not honoured here and an unknown user is refused.
// - A refused identity switch gives 0; a second RT_SET_UID keeps the id
//   saved first; RT_SET_KIVO with none saved does nothing.
// - RT_KILL_PID signals one process only: a pid below 0 (a process group,
//   or every process the user may signal) is refused.
// - A routine that stores a fixed block into a shorter field gives 0 and
//   writes nothing.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/codes.h"

struct ARB;
struct PCB;

namespace rtsess {
#define KIVO_RTSESS_ROUTINES(X)                                                                             \
  X(RT_AUTHENTICATE) X(RT_CHK_SECR) X(RT_SET_UID) X(RT_SET_KIVO) X(RT_GET_MESSAGES) X(RT_GET_PRNT_MESSAGES) \
  X(RT_GET_SYSERR) X(RT_PUT_SYSERR) X(RT_SET_UNWIND_LABEL) X(RT_UNWIND_TO_LABEL) X(RT_KILL_PID) X(RT_DBG_MEM)
#define KIVO_RTSESS_DECLARE(name) int name(void* const* args, int count);
KIVO_RTSESS_ROUTINES(KIVO_RTSESS_DECLARE)
#undef KIVO_RTSESS_DECLARE
}  // namespace rtsess

// RT_AUTHENTICATE: 1 when either text is empty (nothing checked); 0 when
// the user (a login name) is known and the password is the stored one,
// after which the session's user is that user and the caller's predefined
// user id (area 16) holds its id; else 2, the session's user unchanged.
int rt_authenticate(PCB* pcb, const std::string& user, std::string& password);

// RT_CHK_SECR's statuses of a bad request.
inline constexpr uint32_t kChkSecrBadArg = kSecrNoClass;
inline constexpr uint32_t kChkSecrNoUser = kSecrNoUser;
inline constexpr uint32_t kChkSecrNoAppl = kSecrNoAppl;
// 1 allowed, 0 denied, -1 a bad request with *status set (else 0).
int rt_chk_secr(uint32_t* status, const char* cls4, const char* user3, const char* ap3, const uint8_t* mode);

// RT_SET_UID and RT_SET_KIVO: 1 or 0 (see above).
int rt_set_uid();
int rt_set_kivo();
// True while an id is saved (the session runs as the real user).
bool rt_uid_switched();

// The message-copy record: u32 sequence, u32 message number, level byte,
// text blank-filled to 200.
inline constexpr size_t kRtMsgText = 200;
inline constexpr size_t kRtMsgRec = 9 + kRtMsgText;
// Empties `target` and copies the message list `list` (0: none) into it.
void rt_copy_messages(uint32_t list, ARB* target);

// RT_KILL_PID: 1 or 0 with the message text.
int rt_kill_pid(int32_t pid, std::string* message);
