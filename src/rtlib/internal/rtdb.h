// The runtime subroutines of the restructure, ",DB_RESTRUCT" and
// ",DB_VFY" (dictionary/internal/dbrest.h), and what the restructure asks of the
// process runtime.
#pragma once

namespace rtdb {
// (PCB, PATH, MESSAGE1, MESSAGE2, change file): the outcome's message number.
int DB_RESTRUCT(void* const* args, int count);
// (PCB, PATH, look-up flag, blank-value flag): the verify status.
int DB_VFY(void* const* args, int count);
}  // namespace rtdb

struct DbRuntime;
// What the restructure asks of the runtime (db_on_runtime).
DbRuntime rtdb_runtime();
