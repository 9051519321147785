// Resource look-ups of the window manager: a widget's resource reference
// (the 8-byte slot of a widget definition: a 32-bit handle, the number and
// the type) becomes its resolved resource record and, on request, its data,
// for the widget tokens, the client's resource requests and the print
// manager.
//
// The references are resolved above this layer: the process runtime knows
// the compiled modules and the session's cached resources (types 1 and 3),
// the image editor the image being edited (type 2). They register their
// look-ups once (wm_on_resources, set by procrt_install); unset, every
// look-up finds nothing.
//
// What holds: a reference of number 0 or of handle 0 finds nothing and
// reaches no look-up; a type other than 1 to 3 is the internal fault
// "Invalid resource ID type(%d)" and finds nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "screen/internal/tmnet_tok.h"

// A resource reference: the slot's handle, number and type.
using WmResId = TmnetResRef;
inline constexpr uint8_t kWmResModule = 1;  // a compiled resource of a module
inline constexpr uint8_t kWmResEdited = 2;  // a resource of the image being edited
inline constexpr uint8_t kWmResRecord = 3;  // the resource record itself
// Bytes of the resolved record that wm_get_res_info copies.
inline constexpr size_t kWmResInfoSize = 68;
// In those bytes: the resource's kind byte and its resolved length (u32,
// little-endian).
inline constexpr size_t kWmResInfoKind = 20;
inline constexpr size_t kWmResInfoLen = 28;

// The reference held in an 8-byte resource slot (wdgtdef.h: u32 handle,
// u16 number, u8 type).
WmResId wm_res_id_at(const uint8_t* slot);

// The look-ups of the layers that own the references, one line a slot.
// Each answers for a reference whose handle and number are not 0.
struct WmResFns {
  // Types 1 and 3: the resolved record's first kWmResInfoSize bytes into
  // out: 1, or 0 when not found.
  int (*info)(const WmResId& id, uint8_t* out);
  // Types 1 and 3: the resolved record itself, or null.
  uint8_t* (*cres_info)(const WmResId& id);
  // Types 1 and 3: the resource's data into buffer, never past its
  // capacity: 1, or 0.
  int (*get)(const WmResId& id, uint8_t* buffer, uint32_t capacity);
  // Type 2, the image editor's (null: no image editor, nothing found).
  int (*edited_info)(const WmResId& id, uint8_t* out);
  int (*edited_get)(const WmResId& id, uint8_t* buffer, uint32_t capacity);
};
void wm_on_resources(const WmResFns* fns);

// 1 with the resolved record's first kWmResInfoSize bytes in out, else 0.
int wm_get_res_info(const WmResId* id, uint8_t* out);
// The resolved record of a type-1 or type-3 reference, or null (type 2:
// null).
uint8_t* wm_get_cres_info(const WmResId* id);
// 1 with the resource's data in buffer (as long as the resolved length the
// record states), else 0. Nothing is written past `capacity` bytes: data
// longer than that, or a resource that grew or shrank since its info was
// taken, give 0 (a new info call tells the length now).
int wm_get_res(const WmResId* id, uint8_t* buffer, uint32_t capacity);
