// The menu executor's services beside its executor triple (piexec.h) and
// start-of-frame hook (fp.h): the status line's key-map item and what the
// status line shows.
#pragma once

struct PCB;

// Refreshes the key-map name in the menu's status line.
void mp_upd_stat(PCB* pcb);
// The status text (screen width) and the key-map item's column.
const char* mp_stat_text();
int mp_key_col();
