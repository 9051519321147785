// The register loads' shared pieces: the named PUSH/POP stacks and the
// summary entries INST_IRA_BUCKET reads. Handlers: interp/iireg.cpp;
// instruction layouts: formats/internal/inst.h.
#pragma once

#include <cstddef>
#include <cstdint>

struct MmPool;
struct PCB;

// One pushed value (its bytes follow the node).
struct IiStackVal {
  IiStackVal* prev;
  IiStackVal* next;
  uint16_t len;
};

// A named stack: one per application id and name in its list.
struct IiStack {
  IiStack* next;
  char ap[3];
  char name[22];
  MmPool* pool;       // the pool of the list's owner: nodes and values come from it
  IiStackVal* first;  // values, oldest first
  IiStackVal* last;
};

// A list of named stacks. Zero-filled is an empty list, so a list may live
// in a data area (the shared form, addressed by register 3).
struct IiStackList {
  IiStack* first;
  IiStack* last;
};

// The stack of (ap, name) in a list, or null; with a pool, a missing stack
// is created at the end of the list from that pool.
IiStack* ii_find_stack(IiStackList* list, const char* ap, const char* name, MmPool* pool);
// The process's own list, made on first use from its pool.
IiStackList* ii_proc_stacks(PCB* pcb);

// Registers the register loads in the handler table (from ii_util_init).
void ii_reg_init();
