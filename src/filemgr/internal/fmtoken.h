// The token lists of coded elements read from the dictionary of an
// application: the source the conversion layer's token caches load through
// (foundation/internal/cvalp.h, cv_set_token_source).
#pragma once

#include <cstdint>
#include <vector>

#include "filemgr/internal/dtokfmt.h"
#include "foundation/conversions.h"

// Reads every TOKEN record of the list (kind and 22-character name) of the
// application and version in key order, and the two identity stamps of the
// list's ELEMENT (kind 1) or DOMAIN (kind 0) record. The files stay open at
// the session scope for the next list of the same application; another
// application closes them first. A file that cannot be opened or a damaged
// record is reported and leaves the list without (those) tokens; 1, or 0
// when the TOKEN file cannot be opened.
int fm_token_source(const uint8_t* ap3, const uint8_t* ver2, uint8_t kind, const uint8_t* name22,
                    std::vector<CvTokenItem>* tokens, uint8_t* stamps16);
// Makes fm_token_source the conversion layer's token source (session
// start-up).
void fm_token_install();
// Closes the dictionary files and forgets their application.
void fm_token_close();
// Forgets the files without closing them (tests, after the file manager
// was started again).
void fm_token_reset();
