// Stand-in for the report manager: nothing to start.
#include "report/report.h"

int rm_init() { return 1; }
