// Audit trail. Minimal form: no audit service is connected yet.
#include "foundation/audit.h"

void audit_sessionStart() {}
void audit_sessionEnd() {}
