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

// The verbs as the portable converter spells them (ilf_tbl): the editor's
// spelling but for opcode 109, "SAVE PNT".
extern const char (&ilf_tbl)[kScVerbCount][9];
// The opcode of a verb of ilf_tbl, compared as sc_verb_opcode does; -1
// when none is equal.
int ilf_verb_opcode(const char* verb, size_t len);
