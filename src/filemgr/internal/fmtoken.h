// The token lists of coded elements read from the dictionary of an
// application: the source the conversion layer's token caches load through
// (foundation/cvalp.h, cv_set_token_source).
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/cvalp.h"

// TOKEN design record (60 bytes): source kind (1 element, 0 domain), list
// name (22), a byte, the value (u32), the text (30). Key 0: kind, name, the
// byte, value; key 1: kind, name, text.
namespace dtok_off {
inline constexpr size_t kind = 0;
inline constexpr size_t name = 1;
inline constexpr size_t value = 24;
inline constexpr size_t text = 28;
}  // namespace dtok_off
inline constexpr uint16_t kDtokenSize = 60;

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
