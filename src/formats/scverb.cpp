// The statement verbs (scverb.h).
#include "formats/internal/scverb.h"

#include <cstring>

// The op argument goes unused here, so an entry's place in STMT_LIST alone decides its index, and
// thus the opcode the searches below return.
#define STMT_VERB_ROW(name, op, verb, layout, compiler, flags) verb,
const char verb_spell_tbl[kScVerbCount][9] = {STMT_LIST(STMT_VERB_ROW)};
#undef STMT_VERB_ROW

int sc_verb_opcode(const char* verb, size_t len) {
  // Tested before the copy, since padded has room for eight bytes.
  if (len > 8) return -1;
  char padded[8];
  std::memset(padded, ' ', sizeof padded);
  std::memcpy(padded, verb, len);
  for (int op = 0; op < kScVerbCount; ++op)
    if (std::memcmp(verb_spell_tbl[op], padded, 8) == 0) return op;
  return -1;
}

namespace {
struct IlfTable {
  char v[kScVerbCount][9];
};
IlfTable make_ilf_tbl() {
  IlfTable t;
  std::memcpy(t.v, verb_spell_tbl, sizeof t.v);
  // Replaces the eight characters and leaves the ninth byte, the NUL copied from verb_spell_tbl,
  // in place.
  std::memcpy(t.v[STMT_SAVEPNT], "SAVE PNT", 8);
  return t;
}
const IlfTable g_ilf = make_ilf_tbl();
}  // namespace

const char (&ilf_tbl)[kScVerbCount][9] = g_ilf.v;

int ilf_verb_opcode(const char* verb, size_t len) {
  if (len > 8) return -1;
  char padded[8];
  std::memset(padded, ' ', sizeof padded);
  std::memcpy(padded, verb, len);
  for (int op = 0; op < kScVerbCount; ++op)
    if (std::memcmp(ilf_tbl[op], padded, 8) == 0) return op;
  return -1;
}
