// Resource resolution: a widget's or image's resource reference becomes
// the resolved resource record and, on request, its data. The record is
// the RES record's layout (formats/internal/emfmt.h): the data held inline (kinds
// 1 to 3), a URL (4), a file (5) or a file of the application's resource
// directory (6).
//
// What holds: a stated length never reads past the record it comes from;
// a kind-6 name never leaves the resource directory (a name starting with
// "/" or holding ".." resolves to nothing).
#pragma once

#include <cstdint>

#include "procrt/procrt.h"

// How a reference names its record.
inline constexpr uint16_t kResRefModule = 1;  // the RES record of a module by its number
inline constexpr uint16_t kResRefRecord = 3;  // the record itself

// Kinds of a resolved record (its byte RES_TYPE).
inline constexpr uint8_t kResInline1 = 1;
inline constexpr uint8_t kResInline3 = 3;
inline constexpr uint8_t kResUrl = 4;
inline constexpr uint8_t kResFile = 5;
inline constexpr uint8_t kResDirFile = 6;

// The resolved length (u32) a resolve leaves in the record.
inline constexpr int kResResolvedLen = 28;

// A resource reference: the module header (kResRefModule) or the record
// (kResRefRecord), the resource number and the type.
struct PiResRef {
  const uint8_t* ptr;
  uint32_t no;
  uint16_t type;
};

// The RES record `no` of a module header (its length in *len), or null
// when the module has no RES sub-file or no such record.
uint8_t* pi_module_res(const uint8_t* em, uint32_t no, uint32_t* len);
// Resolves the referenced record without data and copies its first
// kResInfoSize bytes to out: 1, or 0 when not found. A bad type is a system
// error ("pi_get_res_info(%d) got bad type") and 0.
int pi_get_res_info(const PiResRef* ref, uint8_t* out);
// The referenced record itself, resolved without data, or null.
uint8_t* pi_get_cres_info(const PiResRef* ref);
// Resolves the referenced record into the buffer of `capacity` bytes (as
// pi_resolve_res: its resolved length, never past the capacity): 1, or 0.
// A bad type is a system error ("pi_get_res(%d) got bad type").
int pi_get_res(const PiResRef* ref, uint8_t* buffer, uint32_t capacity);

// The handle a module's own resource slots (state 1) hold: it names the
// module's header in a table of the session, so that the reference alone
// finds the module's RES record. One handle a header, the same however
// often it is asked for, until pi_module_res_release; 0 for null.
uint32_t pi_module_res_handle(const uint8_t* em);
// Ends the header's handle (the module goes): references still holding it
// find nothing.
void pi_module_res_release(const uint8_t* em);

// The window manager's look-ups of types 1 and 3 (screen/internal/wmres.h), which
// procrt_install registers: a type-1 reference's handle names a module's
// header (pi_module_res_handle), its number the module's RES record; a
// type-3 reference's handle names a cached resource body (pl_res_body). A
// handle that no longer names anything finds nothing. A type-2 reference
// goes to the image editor (editors.h: ie_get_res_info, ie_get_res).
struct WmResFns;
const WmResFns* pi_wm_res_fns();
