// The records of the application and of the system administration that the
// session's modules read (messages, the session's audit): the dictionary's
// readers, which dictionary_install sets, so that the session layer never
// names them. Unset, a reader finds nothing (null, 0).
#pragma once

#include <cstdint>

struct SesRecords {
  // The APPL record (324 bytes) of an application id and version, or null.
  const uint8_t* (*dap)(const char* ap, const char* ver);
  // The system parameter record, or null while there is none.
  const uint8_t* (*dsysparm)();
  // A log profile by its 30-character name into a 348-byte buffer: 1 found.
  int (*dlogprof)(uint8_t* buf, const uint8_t* name);
};
void ses_on_records(const SesRecords& readers);

const uint8_t* ses_dap(const char* ap, const char* ver);
const uint8_t* ses_dsysparm();
int ses_dlogprof(uint8_t* buf, const uint8_t* name);
