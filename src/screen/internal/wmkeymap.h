// Key maps compiled at the window manager's start from the keyboard
// definition records of DFLTMAP (the terminal types' defaults) and KEYMAP
// (the keyboard utility's own, for a terminal type and for a user).
//
// A record of 548 bytes holds up to ten keys of one keymap: terminal type
// (10) at 0, user (3) at 10, keymap name (10) at 13, a flag at 23, the
// sequence number (u16) at 24, ten logical codes (16 bits each; the first
// negative one ends them) at 26, ten sequences of 25 words at 46.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "screen/internal/wm1_fmt.h"

struct ARB;

namespace wm {

inline constexpr size_t kKeyDefRecSize = 548;
namespace keydef_off {
inline constexpr size_t terminal = 0, user = 10, name = 13, flag = 23, seq_no = 24, codes = 26, seqs = 46;
}
inline constexpr size_t kKeyDefKeys = 10;
inline constexpr size_t kKeyDefPrefix = 13;  // terminal and user

// The keys of one keymap name met in a run of records.
struct KeymapGroup {
  std::string name;  // 10 characters
  std::vector<KeymapRow> rows;
};

// Appends the keys of one record to `groups`: a new group when the
// record's name differs from the last group's.
void keymap_add_record(std::vector<KeymapGroup>* groups, const uint8_t* rec);

// Hands one keymap to the front end (wm_add_keymap); "DATA ENTRY" becomes
// the current and default keymap when the front end made it, or, for the
// last keymap of a run, also when it did not.
void keymap_hand_over(const KeymapGroup& g, bool last);

// Hands every keymap of the open keyboard definition file `file` whose
// records start with `prefix` (terminal and user, 13 bytes) to the front
// end (wm_add_keymap); "DATA ENTRY" becomes the current and default
// keymap. false when the file could not be read.
bool cmpl_keymap(ARB* file, const uint8_t* prefix);

// The keymaps of the session's terminal type (com_keymap): DFLTMAP's,
// then KEYMAP's for the terminal type alone and for com_keymap_user. 1,
// or 0 with *status: the open's status when DFLTMAP cannot be opened,
// 300530 when a session served by a terminal (`terminal`: a person types
// its keys) has no "DATA ENTRY" keymap.
int wm_compile_keymaps(uint32_t* status, bool terminal);

inline constexpr uint32_t kNoDataEntryKeymap = 300530;

// Why a session that reads keys has no "DATA ENTRY" keymap, in words: the
// keymap (terminal type and user) the keyboard definition files DFLTMAP
// and KEYMAP lack, and how to choose another.
std::string wm_keymap_missing_why();

}  // namespace wm
