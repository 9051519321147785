// Audit trail: XML event records sent to an audit logging service.
//
// Wire format and event shape: docs/formats/audit.md. A stream belongs to
// one logger address and is shared by every profile that names it; the
// session's stream is com_audit. Each event is built completely in memory
// and sent as one framed message, so events never interleave.
#pragma once

#include <cstdint>
#include <string>

#include <openssl/bio.h>

// Log profile record (LOGPROF of "0SA"): the fields the audit trail reads.
inline constexpr int kLogProfSize = 348;
enum LogProfOffset : int {
  LOGPROF_NAME = 0,     // 30 characters
  LOGPROF_ADDR = 30,    // "host:port", 30 characters, blank-filled
  LOGPROF_TEXT = 60,    // 256 characters sent when the connection opens
  LOGPROF_INDENT = 317, // u8, blanks per nesting level
  LOGPROF_SW1 = 318,    // switch character, kept
  LOGPROF_SW2 = 322,    // switch character, kept
};

// Event kinds of the event switches (LOGPROF2 records).
enum AuditKind : int {
  AUDIT_READ = 1,
  AUDIT_INSERT = 2,
  AUDIT_UPDATE = 3,
  AUDIT_DELETE = 4,
  AUDIT_FILE_CREATE = 5,
  AUDIT_RESTRUCTURE = 6,
  AUDIT_PRIV_GRANTED = 7,
  AUDIT_PRIV_REFUSED = 8,
};

// Process audit record, one per frame scope level.
struct AuditProc {
  uint8_t start[8];   // time value of the process start
  uint8_t stamp[8];   // compile stamp of its executable module (time value)
  uint8_t type;       // process type
  char ap[3];
  char ver[2];
  char db[3];
  char name[30];
};

struct AuditStream {
  std::string address;     // logger address without trailing blanks
  BIO* chain = nullptr;    // counted-string filter pushed on the socket
  std::string event;       // the event being built
  uint32_t indent = 0;
  uint32_t step = 0;
  uint8_t prof_sw[2] = {0, 0};
  uint8_t user_name_sw = 0;
  uint8_t sw[9] = {};      // event switches by AuditKind (index 0 unused)
};

// Seconds a connection attempt and a blocked send may take.
inline constexpr int kAuditTimeoutSeconds = 5;

// The counted-string filter: every write reaches the next BIO preceded by
// its length as a 4-byte big-endian number.
const BIO_METHOD* BIO_f_cntstr();

// The stream of the profile's logger address: the one already made for it,
// or a new connection that has sent its four opening messages. Null when no
// record is given or the logger cannot be reached; an address that could
// not be reached is not tried again in this session.
AuditStream* auditOpen(const uint8_t* logprof);
// Closes the stream's connection; the stream stays and later events go
// nowhere.
void auditClose(AuditStream* s);

void auditStartEvent(AuditStream* s, const char* type);
void auditEndEvent(AuditStream* s);
void auditStartTag(AuditStream* s, const char* tag);
void auditEndTag(AuditStream* s, const char* tag);
void auditAddElement(AuditStream* s, const char* name, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void auditAddElementNoEncode(AuditStream* s, const char* name, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

void auditWriteSessionID(AuditStream* s);
void auditWriteWorkstationID(AuditStream* s);
void auditWriteProcessID(AuditStream* s);
// "fileID" of a 28-byte PATH block. With a structure date (a time value),
// files of database applications also carry "structureDate".
void auditWriteFileID(AuditStream* s, const uint8_t* path, const uint8_t* struct_date = nullptr);
void auditWriteItemID(AuditStream* s, const char* ap, const char* field_name);
void auditWritePrivilege(AuditStream* s, const char* context, const char* profile, uint32_t cls, uint8_t granted);

// A "privilegeUse" event. Kind 1: `object` is the file's 28-byte PATH block
// (the caller passes fm_path of its handle); kind 2: `object` points at two
// pointers, an application id (3) and a field name (22).
void auditPrivilegeUse(AuditStream* s, const char* profile, uint32_t cls, uint8_t granted, int kind,
                       const char* context, const void* object);

// Records the process starting at the current frame scope: its invocation
// record (148 bytes), the compile stamp of its module (time value) and its
// database id (3). Writes "processStart" to the session's stream.
void auditPushProc(const uint8_t* invoc, const uint8_t* compile_stamp, const char* db);
// Writes "processEnd" and frees the frame scope's record.
void auditPopProc();
// The process record of a scope level; null when there is none.
const AuditProc* auditProcOf(uint32_t level);

const std::string& auditGetUserID();
const std::string& auditGetUserName();
// 16 digits CCYYMMDDhhmmssth of a time value; the text stays until the
// next call.
const char* auditFormatTimeStamp(const uint8_t* time);
const char* auditGetTimeStamp();

// Escapes a value for an element: the XML specials, tab, line feed,
// carriage return and the end-of-paragraph character as character
// references, "$" as "&#x24;"; other control characters become "?".
void audit_escape(std::string& out, const char* text, size_t n);

// The session's stream (com_audit); null when the session is not audited.
AuditStream* audit_session();
void audit_set_session(AuditStream* s);

// Chooses the session's log profile: the system parameters' (offset 475)
// when named, then the USER record's (offset 236) when named, the later
// lookup replacing the earlier. 1 when the last lookup found a record.
using LogProfLookup = int (*)(uint8_t* buf, const uint8_t* name);
int audit_pick_profile(const uint8_t* sysparm, const uint8_t* dusr, LogProfLookup lookup, uint8_t* buf);

// Sets the event switches of a log profile into a new stream: the process
// runtime reads them (LOGPROF2 records); dictionary_install sets the
// reader. Unset, a stream has only the privilege events on.
void audit_on_log_events(int (*log_events)(AuditStream* s, const uint8_t* logprof));
