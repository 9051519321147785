// The comparison statements IF, AND and OR: the two operands into
// registers 1 and 2, then the comparison (compiler/ibtst.h) writing the
// statement's T/F level.
#pragma once

#include <cstdint>

#include "compiler/internal/scinst.h"

// Statement opcodes of the comparisons.
enum : uint16_t { kStmtAnd = 3, kStmtIf = 38, kStmtOr = 52 };

// IF (error number 101370), AND (100960) and OR (101510): left operand at
// byte 88 of the statement, right operand at 118 (prepared as a copy of
// the left one's element), relation code at 148. A field of an unknown
// application (101910) compiles into its ABORT and the statement succeeds
// without the comparison. 1, or 0 after reporting.
int cmpl_if_and_or(ScBlk* sc, uint8_t* stmt);
