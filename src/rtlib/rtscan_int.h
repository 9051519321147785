// What the scan's own files share and its callers do not see.
#pragma once

#include <cstdint>

struct PCB;

// The source module the scan's internal errors name.
inline constexpr const char* kScanModule = "RT";

// Runs a scan dialog of "0LA" (type 2, INPUT) for the scanned process, on
// its window surfaces, as its subprocess; `first_exit` sets the flag that
// lets the dialog's first frame leave it. Its result; 37 leaves by a jump
// to the current scope level.
uint32_t scan_dialog(PCB* pcb, const char* name, bool first_exit);
