// The loader's front door: pl_get (procrt.h) hands a PCB its module from
// the session's EM cache, else from its EM file, else from a fresh compile;
// pl_init starts the loader. What it reads first is the process record.
#pragma once

#include <cstdint>

struct PCB;

// The result pl_get leaves in the PCB when the module came from the cache.
inline constexpr uint32_t kPlCacheHit = 202;

// The PROCESS record (440 bytes) of the module the PCB names into dproc:
// 1, or 0 when it is missing. read_dproc reads it by (application, version,
// type, name) from the PROCESS file, opened at the frame scope and closed
// again; get_dproc reads it for the PCB's identity and leaves 200140 in the
// PCB's result when it is missing.
int read_dproc(uint8_t* dproc, const char* ap, const char* ver, uint8_t type, const uint8_t* name);
int get_dproc(PCB* pcb, uint8_t* dproc, int report);

void plget_reset_for_tests();
