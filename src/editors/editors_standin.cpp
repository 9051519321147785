// Stand-in for the statement and image editors: nothing to start; the
// editor's blocks come from the session's pool.
#include "editors/editors.h"

int se_init() { return 1; }
MmPool* se_pool() { return nullptr; }
