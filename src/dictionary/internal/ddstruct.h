// The structure date of a compiled file: fixed for the system's own
// files, renewed only when the compiled layout differs from the one
// compiled before.
#pragma once

#include <cstddef>
#include <cstdint>

struct DdCtx;

namespace dfile_struct {
inline constexpr size_t date = 132;  // u32 x 2: the structure date, 0 or all ones in the first word: none
}

// 1 when the layout compiled into `fi` and MELEM equals the FILE and
// ELEMENT records of the dictionary, else 0.
int comp_struct(DdCtx* ctx, const uint8_t* fi);
// The fixed structure date of a system file, false for any other.
bool dd_fixed_struct_date(const char* ap, const char* file, uint32_t* day, uint32_t* time);
// Gives the compiled FILE record `fi` its structure date.
void dd_struct_date(DdCtx* ctx, uint8_t* fi);
