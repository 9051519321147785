// The session's audit stream (sesaudit.h): its logging profile read through
// the session's record readers, its "sessionStart" and "sessionEnd".
#include "session/sesaudit.h"

#include <cstdlib>

#include "foundation/services.h"
#include "foundation/foundation.h"
#include "session/sesrec.h"

void audit_sessionStart() {
  ComArea& c = *com;
  c.com_audit = 0;
  if (std::getenv("KIVO_DATA_SERVER")) return;
  uint8_t prof[kLogProfSize];
  if (!audit_pick_profile(ses_dsysparm(), os_user_record(), ses_dlogprof, prof)) return;
  AuditStream* s = auditOpen(prof);
  if (s == nullptr) return;
  audit_set_session(s);
  auditStartEvent(s, "sessionStart");
  auditWriteSessionID(s);
  auditWriteWorkstationID(s);
  auditEndEvent(s);
}

void audit_sessionEnd() {
  AuditStream* s = audit_session();
  if (s == nullptr) return;
  auditStartEvent(s, "sessionEnd");
  auditWriteSessionID(s);
  auditWriteWorkstationID(s);
  auditEndEvent(s);
  auditClose(s);
  audit_set_session(nullptr);
}
