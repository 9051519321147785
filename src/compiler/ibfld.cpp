// Builders of the move, conversion and field instructions (ibfld.h).
#include "compiler/ibfld.h"

#include "interp/inst.h"

// ---------------------------------------------------------------- moves and conversions

// (end of moves and conversions)

// ---------------------------------------------------------------- saved copies, stacks, UNPACK and IF DIFF

// (end of saved copies)
