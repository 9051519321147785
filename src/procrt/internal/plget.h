// The loader's front door: pl_get (procrt.h) hands a PCB its module from
// the session's EM cache, else from its EM file, else from a fresh compile;
// pl_init starts the loader. What it reads first is the process record.
#pragma once

#include <cstdint>

struct PCB;

// The result pl_get leaves in the PCB when the module came from the cache.
inline constexpr uint32_t kPlCacheHit = 202;

// With pl_get's (procrt.h) `mode` 1: a missing process record (of a
// process other than a file's) and a compiled file whose initial or null
// values cannot be had (200130) are raised as the PCB's file error
// (pi_fi_err: shown through the invoker, the current level ended with 4)
// instead of returned.
inline constexpr int kPlRaise = 2;

// The PROCESS record (440 bytes) of the module the PCB names into dproc:
// 1, or 0 when it is missing. read_dproc reads it by (application, version,
// type, name) from the PROCESS file, opened at the frame scope and closed
// again; get_dproc reads it for the PCB's identity and leaves 200140 in the
// PCB's result when it is missing (`report` with kPlRaise raises the miss
// as the PCB's file error, procrt.h, unless the process is a file's).
int read_dproc(uint8_t* dproc, const char* ap, const char* ver, uint8_t type, const uint8_t* name);
int get_dproc(PCB* pcb, uint8_t* dproc, int report);
