// Log channels. Minimal form: no channels yet.
#include "foundation/alog.h"

void alog_module_init() {}
