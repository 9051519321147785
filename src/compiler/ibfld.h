// Builders of the move, conversion and field instructions the field
// statements emit (layouts: interp/inst.h). Each takes room from the
// context's allocator; the operands are in registers 1 (destination) and
// 2 (source) unless a builder says otherwise.
#pragma once

#include <cstdint>

#include "compiler/scinst.h"

// ---------------------------------------------------------------- moves and conversions

// (end of moves and conversions)

// ---------------------------------------------------------------- saved copies, stacks, UNPACK and IF DIFF

// (end of saved copies)
