// Properties: named values of up to 256 characters attached to any object,
// which an object kind (8 characters: the object file's name, or "USER    ",
// "SYSPARM ", "DATABASE", "DBXAP   " for the language defaults) and an
// object name (up to 128 characters, blank-filled) identify. They live in
// an application's property file "ATRIBUTE"; the process runtime keeps the
// handles of the property files it opened in a cache (PI/PR).
//
// A blank value means no property: writing one deletes the record.
#pragma once

#include <cstddef>
#include <cstdint>

struct ARB;

// The property record (file "ATRIBUTE", one key: kind, name, property).
inline constexpr int kPropSize = 406;
enum PropOffset : int {
  PROP_KIND = 0,     // object kind (8)
  PROP_NAME = 8,     // object name (128, blank-filled)
  PROP_PROP = 136,   // property name (14)
  PROP_VALUE = 150,  // value (256)
};
inline constexpr size_t kPropKindLen = 8;
inline constexpr size_t kPropNameLen = 128;
inline constexpr size_t kPropPropLen = 14;
inline constexpr size_t kPropValueLen = 256;
static_assert(PROP_NAME == PROP_KIND + int(kPropKindLen) && PROP_PROP == PROP_NAME + int(kPropNameLen) &&
              PROP_VALUE == PROP_PROP + int(kPropPropLen) && kPropSize == PROP_VALUE + int(kPropValueLen));

// The property cache's record (memory file PI/PR): application 3, version
// 2, database 3, the handle (u32, fm_arb_handles; key 1), then the source
// application 3 and version 2 the file was taken from (key 0: application,
// version, database, source application and version).
inline constexpr int kPropCacheSize = 20;
enum PropCacheOffset : int {
  PROP_CACHE_AP = 0,
  PROP_CACHE_VER = 3,
  PROP_CACHE_DB = 5,
  PROP_CACHE_HANDLE = 8,
  PROP_CACHE_SRC_AP = 12,
  PROP_CACHE_SRC_VER = 15,
};

// The property file of an application: "0SA"'s own (source "0SA" "00"); else, when a
// database is named (not blank) and the application is not a system
// application, the database's copy; else the file of the source
// application and version. Opened with every access, once a session (the
// cache keeps the handle; files the cache keeps are opened at the
// session's level so that no cached handle outlives its file, whatever
// `scope` the caller names). Null when it cannot be opened.
ARB* pi_get_prop_arb(const char* ap, const char* ver, const char* db, uint32_t scope, const char* src_ap,
                     const char* src_ver);

// Kind and property name are taken up to a NUL or their width (8 and 14)
// and blank-filled; a null name or a length of 0 is a blank name, a name
// is at most 128 characters.

// The value of a property (256 bytes, blank-filled first); 1 when found,
// 0 when not or without a handle.
int pi_get_prop(ARB* h, const char* kind, const uint8_t* name, size_t name_len, const char* prop, uint8_t* value);
// Writes a property: a blank value deletes it (pi_del_prop); otherwise the
// record is rewritten when it exists, else written. The file operation's
// success (its status stays in the handle); 0 without a handle.
int pi_put_prop(ARB* h, const char* kind, const uint8_t* name, size_t name_len, const char* prop,
                const uint8_t* value);
// Deletes a property; a missing one counts as done.
int pi_del_prop(ARB* h, const char* kind, const uint8_t* name, size_t name_len, const char* prop);
// Every property of the object (kind, old name), from the property named
// on in key order, moves to the new name. 1 when done, 0 when a rewrite
// failed (its status stays in the handle) or without a handle.
int pi_move_prop(ARB* h, const char* kind, const uint8_t* new_name, size_t name_len, const char* prop,
                 const uint8_t* old_name);
// A property of the system application ("0SA" "00"), read through a
// handle opened for the one read: the value, cut or blank-filled to
// out_len (blanks when missing); 1 when found.
int pi_get_sa_prop(const char* kind, const uint8_t* key, size_t key_len, const char* prop, uint8_t* out,
                   size_t out_len);

// A new session: the cache is made again on its next use.
void piprop_session_start();
