// Compile errors of a process compile: one CMPLERR record per error.
#pragma once

#include <cstdint>

struct PcBlk;

// Appends one compile error record of `kind` for the design record `stmt`
// with message number `msg`; a and b: the name given by the caller and its
// length (0, 0 for statements).
int pc_add_cmpl_err(PcBlk* pc, int kind, const uint8_t* stmt, uint32_t msg, uint32_t a, uint32_t b);
