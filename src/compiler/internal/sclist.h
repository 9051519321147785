// The statement list of one owner's event point as display lines, for the
// runtime subroutine "SC_STMT_LIST".
#pragma once

#include <cstddef>
#include <cstdint>

struct ARB;

// The request block: application 3 at 0, version 2 at 3, then the first 48
// bytes of the statements asked for (owner kind, owner name, qualifiers
// and event-point code, laid out as in the STMT record) at 5; the result
// byte at 53 (1 when the STMT file opened, else 0).
enum ScListBlk : int {
  SCL_AP = 0,
  SCL_VER = 3,
  SCL_OWNER = 5,
  SCL_RESULT = 53,
  kScListBlkLen = 54,
};
inline constexpr size_t kScListOwnerLen = 48;
inline constexpr size_t kScListLineLen = 80;

// Writes one 80-character line per statement of the owner and event point
// (a leading statement of opcode 86 passed over; the coded operands of IF,
// AND, OR and SET shown as text) into the open file `out`. The result byte
// is set and returned.
int sc_stmt_list(uint8_t* blk, ARB* out);
// The runtime subroutine: (request block, open handle of the line file).
int SC_STMT_LIST(void* const* args, int count);
