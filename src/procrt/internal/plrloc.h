// Relocation of a loaded module: once, after it was compiled or read from
// its EM file and before it is used, the references of its records
// become what the run time works on. As for instructions
// (docs/ARCHITECTURE.md, "Compiled code in memory"), a relocated 4-byte
// field holds a handle of the module's relocation table (PlModule::rloc,
// pl_rloc_table) whose slot holds the native address; data-layout numbers
// keep their number and name a slot of the module's IRA table.
#pragma once

#include <cstdint>

#include "procrt/procrt.h"

struct PCB;
struct PlModule;

// A module object for a module header (formats/internal/emfmt.h): its event-point
// code addresses, instruction and constant tables and report process; it
// names the header (PlModule::em).
void pl_module_of(PlModule* m, uint8_t* em);

// Relocates the module of the PCB (pcb->module, whose em names the header)
// in this order: header (the IRA table of n + 1 slots, none for n = 0),
// tokens (their group ids), items (widget), frames (text constant,
// widget), children, images (widget, child table), widgets (resources held
// in the module), files (the key and segment descriptors of keyed files).
// Failures are system errors ("pl_rloc() - got a NULL em pointer", "pl_rloc
// - too few cchld records(1)" and "(2)", "bad kdb read", "bad sdb read"):
// 0 and the module is not to be used; 1 when relocated.
int pl_rloc(PCB* pcb);

// The address of widget record `ref` (the WDGT sub-file's record number,
// 65535 none) of a module header: null for none or a record that cannot
// be read.
uint8_t* rloc_cwdgt(const uint8_t* em, uint16_t ref);

// pl_cache_rloc (procrt.h) for the loader: when the buffer cannot be had,
// `failed` gets the file's FDB with the file manager's status.
struct FDB;
uint8_t* pl_cache_proto(PCB* pcb, uint16_t cfi_key, int kind, FDB* failed);

// Frees what relocation made for a module: its IRA table, child tables and
// relocation handles.
void pl_rloc_free(PlModule* m);
