// The menu executor: its set-up, executor and clean-up (pi_on_executor),
// its start of a frame (frames/fp.h FpExecutors), the status line's
// key-map item and what the status line shows.
#pragma once

#include <cstdint>

struct PCB;

uint32_t mp_setup(PCB* pcb);
uint32_t mp_exec(PCB* pcb);
uint32_t mp_cleanup(PCB* pcb);
void mp_sof(PCB* pcb);

// Refreshes the key-map name in the menu's status line.
void mp_upd_stat(PCB* pcb);
// The status text (screen width) and the key-map item's column.
const char* mp_stat_text();
int mp_key_col();
