// The fault of a ready session shown by the process "SHOW CASSERT"
// (foundation/internal/os.h, os_on_fault_show).
#pragma once

// Runs "SHOW CASSERT" of "0LA" as a subprocess of the current level.
void pi_show_fault();
