// The D-ISAM layer: the project's own keyed record files with the C-ISAM
// call semantics the record service (drivers/cisamio) relies on, kept in
// SQLite (docs/formats/disam.md).
//
// A file "NAME" is two files: "NAME.dat", one SQLite database (records with
// their record number as rowid, one memcmp-ordered BLOB column per key),
// and "NAME.lck", the lock file whose bytes the opens lock with
// open-file-description fcntl locks. Every call is one SQLite transaction,
// so a process killed inside a call leaves the file as before or after it.
//
// Calls return a descriptor or 0 on success and -1 on failure with the
// reason in iserrno (an errno value or one of the IS_E* numbers below).
// Nothing here jumps: every failure comes back through iserrno.
#pragma once

#include <cstdint>

// Key part types.
enum : int16_t {
  IS_CHAR = 0,  // bytes compared as they stand
  IS_INT = 1,   // two-byte signed integer in host order
  IS_LONG = 2,  // four-byte signed integer in host order
};
// Key flags.
enum : int16_t { IS_NODUPS = 0, IS_DUPS = 1 };

inline constexpr int kIsMaxParts = 8;
inline constexpr int kIsMaxKeyLen = 255;

struct IsKeyPart {
  int16_t start;  // offset in the record
  int16_t len;    // bytes
  int16_t type;   // IS_CHAR, IS_INT, IS_LONG
};
struct IsKeyDesc {
  int16_t flags;   // IS_DUPS when equal keys are allowed
  int16_t nparts;  // 1 to kIsMaxParts
  IsKeyPart parts[kIsMaxParts];
};

// Open modes: the access (input-output) with the locking and the
// variable-length bit.
enum : int {
  IS_INPUT = 0,
  IS_OUTPUT = 1,
  IS_INOUT = 2,
  IS_VARLEN = 0x10,
  IS_MANULOCK = 0x400,  // records locked by reads with IS_LOCK
  IS_EXCLLOCK = 0x800,  // no other open of the file
};
// Read and start modes.
enum : int {
  IS_FIRST = 0,
  IS_NEXT = 2,
  IS_CURR = 4,
  IS_EQUAL = 5,
  IS_GREAT = 6,
  IS_GTEQ = 7,
  IS_LOCK = 0x100,  // read flag: lock the record read
  IS_WAIT = 0x400,  // read flag: wait while another open holds it
};
// Error numbers beside the errno values (2 missing, 13 no permission, 16
// file busy, 17 exists, 18 rename across file systems).
enum : int {
  IS_EDUPL = 100,     // a unique key already holds the value
  IS_ENOTOPEN = 101,  // no such descriptor
  IS_EBADARG = 102,   // a bad mode, length or record length
  IS_EBADKEY = 103,   // a bad key description, or no index of it
  IS_ETOOMANY = 104,  // more keys than the file may have
  IS_EBADFILE = 105,  // the data file is damaged or not ours
  IS_ELOCKED = 107,   // a record or the file is locked by another open
  IS_EKEXISTS = 108,  // the index exists already
  IS_EENDFILE = 110,  // no record after the position
  IS_ENOREC = 111,    // no record of the key
  IS_ENOCURR = 112,   // no current record
  IS_EFLOCKED = 113,  // the file is open exclusively elsewhere
};

// Error of the last call.
extern int iserrno;
// Record length: of the last record read, or the length of the record to
// write in a variable-length file (at isbuild: its smallest length).
extern int isreclen;
// The layer's version text: "C-ISAM Version 1.0 (Kivo's own D-ISAM layer
// over SQLite <its version>)".
const char* isversnumber();

// Makes a new file (never over an existing one: 17) with its primary key
// and opens it in mode; reclen is the largest record. The descriptor.
int isbuild(const char* name, int reclen, const IsKeyDesc* key, int mode);
// Adds an index of another key (the open must be exclusive).
int isaddindex(int fd, const IsKeyDesc* key);
int isopen(const char* name, int mode);
// Closes the open: its record locks and its file lock end with it.
int isclose(int fd);
// Positions on the index of key (a description given at build or
// isaddindex) at the record the key value in rec gives, its first len
// bytes when len is not 0: IS_EQUAL, IS_GREAT or IS_GTEQ (or IS_FIRST).
int isstart(int fd, const IsKeyDesc* key, int len, const uint8_t* rec, int mode);
// Reads the record the mode names into rec (IS_NEXT, IS_CURR, or IS_EQUAL,
// IS_GREAT, IS_GTEQ with the full key from rec), with IS_LOCK and IS_WAIT.
int isread(int fd, uint8_t* rec, int mode);
int iswrite(int fd, const uint8_t* rec);
// Rewrites and deletes the record of rec's primary key.
int isrewrite(int fd, const uint8_t* rec);
int isdelete(int fd, const uint8_t* rec);
// The whole-file lock (other opens may read, none write) until isclose.
int islock(int fd);
// Both release every record lock of the open.
int isunlock(int fd);
int isrelease(int fd);
int iserase(const char* name);
int isrename(const char* old_name, const char* new_name);
// A number unique in the file, rising across every open and process.
int isuniqueid(int fd, int64_t* id);
