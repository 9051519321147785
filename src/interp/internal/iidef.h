// Dynamic items: DEFINE adds an item to the current image at run time,
// UNDEFINE removes it (interp/iidef.cpp). The items live in a list on the
// PCB beside the module's compiled items; POSITION finds them, and the end
// of a frame (event point 25) removes them all.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/formats.h"

struct PCB;

// The record of the work file "DEFINE" of "0LA" as DEFINE reads it (the
// dictionary defines the rest of the record).
enum DefRecOff : int {
  DEFREC_ROW = 0,        // i32 top row (0 or more)
  DEFREC_COL = 4,        // i32 left column
  DEFREC_HEIGHT = 8,     // i32 rows (1 to the screen's rows)
  DEFREC_WIDTH = 12,     // i32 columns (1 to the screen's columns)
  DEFREC_ELEM_AP = 16,   // 3 display element: application
  DEFREC_ELEM_NAME = 19, // 22   and name (blank: the field's own element)
  DEFREC_MASK = 41,      // 60 edit mask (used when not all zero bytes)
  DEFREC_USE_MASK = 101, // '1': a number takes the mask at DEFREC_MASK
  DEFREC_INPUT = 102,    // option characters '0', '1' or ' ' (102 to 107)
  DEFREC_OPT103 = 103,
  DEFREC_OPT104 = 104,
  DEFREC_OPT105 = 105,
  DEFREC_OPT106 = 106,
  DEFREC_OPT107 = 107,
  DEFREC_OPT109 = 109,
  DEFREC_NUM_OPT = 112,  // u8 0 to 4 (above 4 counts as 0)
  DEFREC_OPT113 = 113,
  kDefRecMaskLen = 60,
  kDefRecUsed = 114,     // the bytes DEFINE reads
};

// One dynamic item (in memory only, in the interpreter's pool): its item
// record in the CITM layout (the field's application, name, occurrence,
// area and offset, so that the item code of the frame processor serves it),
// the display element it is shown by and the version under which the
// process sees that element's application, the item number and the
// attribute bits given to the window.
struct IiDynItm {
  uint8_t citm[kCitmSize];
  char ver[2];
  uint8_t elem_ap[3];
  uint8_t elem_name[22];
  uint32_t no;
  uint32_t bits;
  IiDynItm* next;
};

// Registers the handlers of DEFINE and UNDEFINE (called by ii_img_init).
void ii_def_init();
// Removes one dynamic item from the PCB's list and from the current region
// and frees it.
void undef_itm(PCB* pcb, IiDynItm* item);
// Removes every dynamic item of the process (the end of a frame).
void ii_undef_all(PCB* pcb);
// The item record of the dynamic item of (application, field name, first
// occurrence) whose count among those items in key order (row, then
// column) is `occ2`; null when there is none.
const uint8_t* ii_dyn_find(const PCB* pcb, const uint8_t* ap, const uint8_t* name, uint32_t occ1, uint32_t occ2);
