// The state of se_parse_spell.cpp that its test seams
// (se_parse_spell_testseam.cpp) reset: only se_parse_spell.cpp and the seams
// include this header.
#pragma once

#include <cstdint>

namespace se_parse_spell_state {

// The language the tables hold (blank: built-in, never loaded).
extern char g_lang[3];
extern bool g_loaded;
// The session asked for its language's tables (se_spellings_due).
extern bool g_due;

// Fills every table: from the messages of the session's language, or
// (use_msgs false) with the built-in texts.
void load_all(bool use_msgs);

}  // namespace se_parse_spell_state
