// What the scan's own files share and its callers do not see.
#pragma once

#include <cstddef>
#include <cstdint>

struct PCB;

// The source module the scan's internal errors name.
inline constexpr const char* kScanModule = "RT";

// Runs a scan dialog of "0LA" (type 2, INPUT) for the scanned process, on
// its window surfaces, as its subprocess; `first_exit` sets the flag that
// lets the dialog's first frame leave it. Its result; 37 leaves by a jump
// to the current scope level.
uint32_t scan_dialog(PCB* pcb, const char* name, bool first_exit);

struct ARB;
struct ScanCand;

// The file choice over candidates already collected (slct_scan_fi's steps
// 3 and 4): none gives kind 0, one is taken, several are asked through
// "SCAN SELECT FILE" unless the item's track remembers an answer.
int scan_choose_file(PCB* pcb, uint8_t* scan_rec, ARB* entry, const ScanCand* cands, size_t count);
// The path choice over the listed paths (`count` names of 30 characters
// and their key numbers, both changed by the swap of kind 18): one path is
// key 0; several are asked through "SELECT ACCESS PATH" with "Query" after
// them when the process carries a query reference. `ver` is the version
// the dialog shows.
int scan_choose_path(PCB* pcb, const uint8_t* scan_rec, ARB* entry, char* names, uint8_t* keys, size_t count,
                     const char* ver, uint8_t* key_no);
