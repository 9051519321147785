// Access rights: every right the runtime checks (invoking a process, the
// mode rights of an input process, item rights, record reads) goes through
// pi_chk_priv. Two mechanisms stand behind it: the security classes granted
// by the user's profile, and, when access control is on for the session,
// the answers of the "0SA" process "ACL APPLY SECURITY", cached in the PCB
// and in item records.
#pragma once

#include <cstdint>

struct PCB;

// The check record exchanged with the access-control process.
inline constexpr int kAclChkSize = 133;
enum AclChkOffset : int {
  ACLCHK_TIMEOUT = 0,       // u32: in, the session's time-out; out, the new one
  ACLCHK_FLAGS = 4,         // the three access-control flag bytes of the common area
  ACLCHK_DB = 7,            // database (3)
  ACLCHK_VER = 10,          // process version (2)
  ACLCHK_REQ = 12,          // request: 1 process rights, 2 item rights
  ACLCHK_ORIGIN = 13,       // origin letter of the invocation
  ACLCHK_INV_AP = 14,       // invoker's application (3)
  ACLCHK_INV_TYPE = 17,     // invoker's type (255 without one)
  ACLCHK_INV_NAME = 18,     // invoker's name (30)
  ACLCHK_INV_RIGHTS = 48,   // invoker's four mode rights
  ACLCHK_AP = 52,           // process application (3)
  ACLCHK_TYPE = 55,         // process type
  ACLCHK_NAME = 56,         // process name (30)
  ACLCHK_RIGHTS = 86,       // invoke, add, delete, change
  ACLCHK_ITEM1 = 90,        // item request: first item argument (3)
  ACLCHK_ITEM3 = 93,        // third item argument (8)
  ACLCHK_ITEM2 = 101,       // second item argument (22)
  ACLCHK_ITEM_RIGHTS = 123, // read, modify and a third
  ACLCHK_ABORT = 126,       // 255 before the call; 1 ends the session
  ACLCHK_ABORT_BYTE = 132,  // exchanged with the common area
};

// The profile's rights bitmap starts here: class c is bit c mod 8 (from the
// least significant) of byte kProfRights + c / 8.
inline constexpr int kProfRights = 64;

// The item arguments of an item right (kind 2): the first extra byte ('0'
// grants at once), the item record's cached rights (3 bytes: read, modify,
// a third; blank: not asked yet) and the three arguments the
// access-control process receives.
struct PiItemRight {
  uint8_t first;
  uint8_t* cached;
  const uint8_t* arg1;  // 3
  const uint8_t* arg2;  // 22
  const uint8_t* arg3;  // 8
};

// 1 when the right is granted. kind 0 process rights, 1 record rights,
// 2 item rights (item gives the item); cls: the security class of the
// process, record or item the right is on (-1: none, granted by the
// profile). db: the database the access-control process is asked about
// (null: the PCB's or the session's).
int pi_chk_priv(PCB* pcb, const uint8_t* profile, int32_t cls, int kind, const char* right, const char* db = nullptr,
                PiItemRight* item = nullptr);
// The class the PCB's module gives a mode right ("invokeProcess",
// "addMode", "deleteMode", "changeMode"); -1 for none or another right.
int32_t pi_mode_class(const PCB* pcb, const char* right);
// The security class of a record of the file `cfi` describes, read at the
// class field's offset the compiled file record names: -1 when it names
// none (or there is no record); a field that does not lie inside the
// record's length gives a class no profile grants.
int32_t pi_rec_class(const uint8_t* cfi, const uint8_t* record);
// Whether the user has an item right on a compiled item record: "itemRead"
// on the item's read class, "itemModify" on its modify class.
bool pi_item_granted(PCB* pcb, const uint8_t* citm, const char* right);
// Whether the profile grants class cls: no profile or class -1 grants; a
// class whose byte lies past the profile record denies.
bool pi_prof_grants(const uint8_t* profile, int32_t cls);
// The security class stored at `offset` of a record (-1 when offset is -1).
int32_t pi_get_secr_class(const uint8_t* record, int32_t offset);

// Loads the access-control process into a block of its own for the
// session and returns the address of its check record (the field of the
// element "ACLCHK RECORD" of "0SA" in its data); null when it cannot be
// loaded or holds no check record.
uint8_t* load_acl_proc();
// Forgets the loaded access-control process (tests, a new session).
void pipriv_session_start();
