// Message files. Minimal form: no message file is needed yet.
#include "foundation/la.h"

int la_init() { return 1; }
int la_slct() { return 1; }
