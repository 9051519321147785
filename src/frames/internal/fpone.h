// The one record of a ONE RECORD memory file, a module apart from the image
// loop (fpimg.h, which brings it) so that its callers beside the runtime
// (the interpreter's error display and debugger, the runtime library)
// reach no more of the frame processor than it.
#pragma once

#include <cstdint>

// The one record of a ONE RECORD memory file (ENTRY, HELP): read into
// rec with a hold (the file's first record: a read by record id would
// depend on the id the handle saw last), and written back: rewritten when
// the read found it (`had`), else added; a failure goes to the status check
// with the text given.
struct ARB;
bool fp_one_read(ARB* arb, uint8_t* rec, uint16_t len);
void fp_one_put(ARB* arb, uint8_t* rec, uint16_t len, bool had, const char* upd_text, const char* add_text);
