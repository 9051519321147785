// The compile of a process as the query executors and the interpreter's
// compiled-on-demand statements drive it: the process compile block
// (pcblk.h), files, fields and data areas (pcfld.h), a query's selection
// compiled (pcselcode.h), the statement compile driver (sccmpl.h), its
// context and instruction-block allocator (scinst.h), statement operands
// (scref.h) and the field statements (scfld.h); all of them in
// compiler/internal/. The tables of a compiled module: compiler/pcem.h.
#pragma once

#include "compiler/internal/pcblk.h"
#include "compiler/internal/pcfld.h"
#include "compiler/internal/pcselcode.h"
#include "compiler/internal/sccmpl.h"
#include "compiler/internal/scfld.h"
#include "compiler/internal/scinst.h"
#include "compiler/internal/scref.h"
