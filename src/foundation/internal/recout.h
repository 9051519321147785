// Record output of runtime subroutines.
//
// Runtime subroutines that list something (printers, users, the session
// monitor) write one record per item into a file the caller has opened.
// They reach the file manager only through this table, so that they can be
// built and tested before the file manager's record operations exist: the
// file manager fills the slots when it starts (fm_write and a delete of
// every record); tests put their own.
#pragma once

#include <cstdint>

#include "foundation/internal/fmstatus.h"

struct RecordOutput {
  // Writes one record to the open file `arb`; 1 on success, else 0 with the
  // file manager's status in *status.
  int (*write)(uint32_t arb, const uint8_t* rec, uint32_t len, uint32_t* status);
  // Deletes every record of the open file `arb`; 1 on success.
  int (*clear)(uint32_t arb);
};

// The slots in use. Until the file manager attaches, every write fails.
extern RecordOutput rec_output;
// Puts the slots back as they are before the file manager attaches.
void rec_output_reset();
