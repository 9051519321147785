// Memory of the foundation: pools (mm.h), scope levels with MARK and
// scope_jump (scope.h), 32-bit handles for pointers kept in fixed layouts
// (handle.h), the text-keyed hash table and vector kept in a pool (cl.h);
// all of them in foundation/internal/.
#pragma once

#include "foundation/internal/cl.h"
#include "foundation/internal/handle.h"
#include "foundation/internal/mm.h"
#include "foundation/internal/scope.h"
