// Stand-in for the statement and image editors: nothing to start.
#include "editors/editors.h"

int se_init() { return 1; }
