// The session's readers of application and administration records (sesrec.h).
#include "session/sesrec.h"

namespace {
SesRecords g_readers{};  // ses_on_records
}  // namespace

void ses_on_records(const SesRecords& readers) { g_readers = readers; }

const uint8_t* ses_dap(const char* ap, const char* ver) { return g_readers.dap ? g_readers.dap(ap, ver) : nullptr; }
const uint8_t* ses_dsysparm() { return g_readers.dsysparm ? g_readers.dsysparm() : nullptr; }
int ses_dlogprof(uint8_t* buf, const uint8_t* name) { return g_readers.dlogprof ? g_readers.dlogprof(buf, name) : 0; }
