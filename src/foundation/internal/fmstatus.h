// Statuses of the file manager and the conversion layer (200xxx).
//
// The one home of these numbers: every module names them from here, and
// `scripts/check-statuses` (a test of `make test`) fails on a raw 200xxx
// status anywhere else in src/ or tools/. A status is also the number of
// the message that explains it (src/session/messages); code that means
// a message number names it in foundation/internal/msgno.h instead.
//
// The header lives in the foundation's base layer because the conversion
// layer, the lowest module that leaves such a status, sits there; the file
// manager, the drivers and the session layer all include it.
#pragma once

#include <cstdint>

// Left in a conversion block (cnv.h) by the conversion layer.
inline constexpr uint32_t kCvNoAddr = 200030;        // no internal address
inline constexpr uint32_t kCvNumOverflow = 200050;   // value does not fit the mask
inline constexpr uint32_t kCvNoConversion = 200070;  // type has no conversion
inline constexpr uint32_t kCvBadLogic = 200080;      // not a logic value
inline constexpr uint32_t kCvNumTooLarge = 200120;   // too large or not a number
inline constexpr uint32_t kCvNotNumber = 200840;

// Left by the runtime library's rights check (RT_CHK_SECR) for a request it
// cannot answer; each is the number of the message shown for it.
inline constexpr uint32_t kSecrNoClass = 200060;  // blank security class
inline constexpr uint32_t kSeNoVerb = 200060;     // a typed verb that matches no spelling
inline constexpr uint32_t kSecrNoUser = 200020;   // user is not known
inline constexpr uint32_t kSecrNoAppl = 200190;   // application has no record

// Left in a file descriptor, logical file or access handle by the file
// manager and its drivers.
enum : uint32_t {
  FI_FILE_EXISTS = 200160,       // file to create already exists
  FI_DUP_KEY = 200170,           // duplicate key on write or rewrite
  FI_NO_APPL_REC = 200180,       // application of the file has no APPL record
  FI_NO_DATABASE_REC = 200190,   // database of the file has no DATABASE record
  FI_ALT_DB_REFUSED = 200200,    // alternate database missing or refused
  FI_NOT_IN_DICT = 200210,       // file is not in the dictionary
  FI_DRIVER_REFUSED = 200220,    // driver refused the file
  FI_BAD_KEY_NO = 200230,        // key number is not a key of the open file
  FI_KEY_ORDER_DIFF = 200240,    // key order differs from the open file
  FI_PROTO_ERR = 200250,         // initial values could not be built
  FI_RLEN_DIFF = 200260,         // record length differs from the open file
  FI_CANT_OPEN = 200270,         // file cannot be opened
  FI_NO_FILE_REC = 200280,       // FILE record of the structure file unreadable
  FI_ELEM_DATE = 200300,         // element date unknown or elements out of step
  FI_ATTR_DIFF = 200310,         // file attributes differ from the open file
  FI_RENAME_FAILED = 200330,     // rename of a file failed
  FI_FILE_NOT_FOUND = 200340,
  FI_LEVEL_REC = 200350,         // browse stream: a detail record (the level in arb_lvl)
  FI_EOF = 200360,
  FI_LEVEL_END = 200370,         // browse stream: a range level ends
  FI_WRITE_FAILED = 200380,      // disk full or write failed
  FI_FILE_LOCKED = 200390,       // file is locked by another user
  FI_NKEY_DIFF = 200400,         // number of keys differs from the open file
  FI_BAD_KEY_LEN = 200410,
  FI_NO_DETACH = 200420,         // handle cannot be detached
  FI_NO_DESIGN = 200430,         // design file of the application cannot be opened
  FI_KEYS_UNDESCRIBED = 200440,  // not every key of the open file is described
  FI_NOF = 200450,               // record not found
  FI_NOT_INDEXED = 200460,
  FI_FILE_OPEN = 200470,         // file is open and cannot be scratched
  FI_NOT_ACTIVE = 200480,        // no current stream
  FI_NO_SYSDIR = 200490,         // SYSDIR record of the database is missing
  FI_ORG_DIFF = 200510,          // organisation differs from the open file
  FI_SAME_USR_HOLD = 200520,
  FI_OTHER_USR_HOLD = 200530,
  FI_NO_POSITION = 200540,
  FI_PERMISSION = 200560,        // permission denied by the operating system
  FI_HOLD_CHANGED = 200570,
  FI_NOT_HELD = 200580,
  FI_REC_TOO_BIG = 200590,
  FI_NSEG_DIFF = 200600,         // segment count of a key differs from the open file
  FI_SEG_DIFF = 200610,          // key segment differs from the open file
  FI_LEVEL_BEG = 200620,         // browse stream: a range level begins
  FI_STRUCT_CHANGED = 200630,
  FI_NO_STRUCT_FILE = 200640,    // structure file does not exist
  FI_SYS_ERR = 200650,
  FI_LOCK_ERR = 200660,
  FI_VAR_DIFF = 200690,          // variable-length flag differs from the open file
  FI_XDEV = 200700,              // a driver's rename across devices
  FI_READ_ONLY_FS = 200710,      // read-only file system
  FI_REC_TOO_LARGE = 200290,     // record is too large for the file
  FI_WRITE_SHORT = 200320,       // a write was not made whole
  FI_KEY_SEGS = 200670,          // a key of more than 8 segments
  FI_KEY_FLAGS = 200850,         // key flags the driver cannot keep
  FI_CHILD_FATAL = 200860,       // a cascaded child process ended fatally
  FI_BAD_FEK = 200880,           // encryption key of the file does not match
  FI_EVENT_ERR = 200890,
  FI_EVENT_CANCEL = 200900,
};

// Left in a window's status by the window manager's region operations.
inline constexpr uint32_t kWmNoItem = 200730;    // the item is not in the current region
inline constexpr uint32_t kWmNoRegion = 200780;  // the selected region does not exist
// The window manager's start reports the same number when the client front
// end could not be started.
inline constexpr uint32_t kWmFrontEndFailed = kWmNoRegion;
