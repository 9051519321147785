// Messages moved from one message-list file to another: the utilities'
// part that works through the file manager (msgmove.cpp).
//
// A message-list record: u32 group at 0, u16 type word at 4 (1 a warning,
// 2 an error), u16 text length at 6, the text from 8.
#pragma once

#include <cstddef>
#include <cstdint>

struct ARB;

inline constexpr size_t kMsgRecType = 4;  // u16 type word
inline constexpr uint16_t kMsgTypeWarning = 1;
inline constexpr uint16_t kMsgTypeError = 2;

// What a copy of messages counts.
struct UtMsgCounts {
  uint32_t errors = 0;
  uint32_t warnings = 0;
};

// Copies every record of the message-list file open on `source`, from its
// first record in the handle's key order, into `target` at its own length,
// and stops at the first write that fails. With `counts`, each record of
// type 2 adds one to its errors and each of type 1 to its warnings. Without
// both handles, or with one handle twice, nothing is copied. The handles' record fields and mode are
// kept. 1, or 0 when a write failed (its status in `target`). A source that
// cannot be positioned is a system error ("can't start msg_src").
int ut_copy_messages(UtMsgCounts* counts, ARB* target, ARB* source);
