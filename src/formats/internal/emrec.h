// Record I/O of a compiled module's sub-files: the handle of a sub-file as
// the module header names it, keyed reads, writes and reads by record id,
// and the text of each image of a module in memory. The compiler writes
// modules with these; the dictionary readers and the runtime read them.
#pragma once

#include <cstdint>

#include "filemgr/descriptors.h"

struct ARB;

// The handle of a sub-file as the header names it (ARB of fm_arb_handles).
ARB* emrec_arb(const uint8_t* em, int header_off);

// A keyed exact read of a sub-file into buf (the key taken from buf), held
// for a rewrite when asked: 1 found.
int emrec_read_key(ARB* arb, uint8_t key_no, uint8_t* buf, uint16_t len, uint32_t hold = 0);
// A record of a sub-file read in place by its record id (valid until the
// file changes), or null.
const uint8_t* emrec_by_id(ARB* arb, uint32_t id);
// Writes (fm_write) or rewrites (fm_rewrite) the record in buf.
int emrec_put(ARB* arb, uint8_t* buf, uint16_t len, int (*op)(ARB*) = fm_write);

// The text of a CIMG record's image (lines x line length bytes), or null.
uint8_t* emrec_img_text(const uint8_t* cimg);
// Gives a CIMG record (in its sub-file, read without copy) its text.
void emrec_set_img_text(uint8_t* cimg, uint8_t* text);
// Lets go of a CIMG record's text handle (the text itself is in the
// module's pool).
void emrec_release_img_text(const uint8_t* cimg);
