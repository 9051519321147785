// Native statuses of the record-file, index and lock layers.
//
// The native layers report these small numbers; the native driver maps them
// to file-manager statuses in one table. Nothing else defines them.
#pragma once

#include <cstdint>

inline constexpr uint16_t kNtvOk = 0;
inline constexpr uint16_t kNtvNotAccess = 1;   // not an index access handle
inline constexpr uint16_t kNtvUnused2 = 2;     // not produced; kept in the status map
inline constexpr uint16_t kNtvNoFile = 3;      // file missing, or header new/unusable
inline constexpr uint16_t kNtvShortWrite = 4;  // a record write fell short
inline constexpr uint16_t kNtvPerm = 5;        // permission denied at open
inline constexpr uint16_t kNtvSeek = 6;        // a seek did not reach its address
inline constexpr uint16_t kNtvOpenLocked = 7;  // open excluded by another session
inline constexpr uint16_t kNtvEof = 8;         // no further entry in that direction
inline constexpr uint16_t kNtvNof = 9;         // no entry found
inline constexpr uint16_t kNtvDupKey = 10;     // duplicate key
inline constexpr uint16_t kNtvNoMem = 11;      // memory exhausted
inline constexpr uint16_t kNtvDamaged = 12;    // index damaged or format refused
inline constexpr uint16_t kNtvUnused13 = 13;   // not produced; kept in the status map
inline constexpr uint16_t kNtvUnused14 = 14;   // not produced; kept in the status map
inline constexpr uint16_t kNtvHeld = 15;       // the access already holds a record lock
inline constexpr uint16_t kNtvDeleted = 16;    // record deleted or reserved
inline constexpr uint16_t kNtvShortRec = 17;   // short record read, change not allowed
inline constexpr uint16_t kNtvKeyCreated = 18; // a key was added as an empty tree
inline constexpr uint16_t kNtvNoKey = 19;      // key not defined, too many keys or segments
inline constexpr uint16_t kNtvLocked = 20;     // a lock was not obtained
inline constexpr uint16_t kNtvUnused21 = 21;   // not produced; reported as unknown
inline constexpr uint16_t kNtvDiskFull = 22;
inline constexpr uint16_t kNtvTooManyFiles = 23;
inline constexpr uint16_t kNtvSysErr = 24;     // system error, its text reported first
inline constexpr uint16_t kNtvTooBig = 25;     // file would pass its largest address
inline constexpr uint16_t kNtvBadFek = 26;     // file key does not match
inline constexpr uint16_t kNtvShortRead = 27;  // a read fell short: a read error, never end of file
inline constexpr uint16_t kNtvRecTooBig = 28;  // stored record longer than the caller's buffer

// Whether a system error number says the disk is full: no space left, or
// the user's quota used up. Both are kNtvDiskFull wherever a native layer
// turns a failed write or create into a status.
bool ntv_disk_full(int err);

// Text of the last system error the native layers reported (the message
// layer's system-error text is not built yet; the driver picks it up here).
void ntv_sys_err(const char* text, int err);
const char* ntv_last_sys_err();
