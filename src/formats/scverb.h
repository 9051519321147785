// The statement verbs: the 16-bit opcode of a statement record indexes
// verb_spell_tbl (the verbs as the statement editor spells them, 8
// characters, blank-padded). The lower-case entries are the older forms of
// the file statements, kept with opcodes of their own.
#pragma once

#include <cstddef>

inline constexpr int kScVerbCount = 124;

// One entry an opcode, 8 characters and a NUL.
extern const char verb_spell_tbl[kScVerbCount][9];

// The opcode of a verb, compared exactly (case included) with the table's
// entries after blank-padding the text to 8 characters; -1 when none is
// equal or the text is longer than 8 characters.
int sc_verb_opcode(const char* verb, size_t len);
