// A process's frames by type and by range level, and the range frames
// generated at run time for levels that ask for a standard subheading or
// subtotal and have no frame of their own (module "PIGEN"). A generated
// frame invokes "STANDARD SUBHEADING" or "STANDARD SUBTOTAL" of "0LA"
// "00" as an OUTPUT sub-process; it and its child take the numbers after
// the module's own frames and children in the PCB's tables.
//
// What holds:
// - frm_cnt and chld_cnt count the module's entries and the generated
//   ones (PCB::gen_frm_cnt, one child each); the frame processor sees a
//   generated frame like any other.
// - The tables as the module gave them are kept (SETUP_INVOC_ARRAYS) and
//   come back whole when the generated entries go (DELETE_GENERATED_FRAMES).
// - Only a report process (OUTPUT, INQUIRY) generates frames; a batch
//   process finds its own only.
#pragma once

#include <cstdint>

struct PCB;

// The number of the module's first frame of that type, 0 when none.
uint32_t load_frm_no(const PCB* pcb, uint8_t type);
// The frame number of level `level`'s range heading (kind 1) or footing
// (kind 2): the module's frame of that kind, range field and occurrence,
// else one generated when the level asks for a standard one; 0 when none.
uint32_t load_rng_frm_no(PCB* pcb, uint16_t level, int kind);

// Keeps a copy of the frame and child tables as the module gave them.
void SETUP_INVOC_ARRAYS(PCB* pcb);
// Replaces both tables by zeroed ones with room for `extra` generated
// entries each beyond the module's.
void ALLOC_NEW_ARRAYS(PCB* pcb, uint16_t extra);
// Copies the saved module entries into the current tables.
void RESTORE_INVOC_ARRAYS(PCB* pcb);
// Frees the generated frame and child records and trims both tables'
// counts to the module's: generated count 0.
void pi_drop_generated(PCB* pcb);
// Frees the generated frame records, then (DELETE_GENERATED_CHILDREN) the
// child records, and gives the tables back as the module gave them;
// CLEAR_PCB.
void DELETE_GENERATED_FRAMES(PCB* pcb);
void DELETE_GENERATED_CHILDREN(PCB* pcb);
// Generated count 0; the per-level buffer numbers and range frames freed.
void CLEAR_PCB(PCB* pcb);
// Everything above freed with the process's tables (pi_free_data).
void pi_free_generated(PCB* pcb);
