// The session's audit stream (com_audit, foundation/internal/audit.h).
#pragma once

// Session start and end: open the session's stream and send "sessionStart";
// send "sessionEnd" and close it.
void audit_sessionStart();
void audit_sessionEnd();
