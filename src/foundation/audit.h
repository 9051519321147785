// Audit trail of the session.
#pragma once

void audit_sessionStart();
void audit_sessionEnd();
