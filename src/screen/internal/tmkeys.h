// Key maps of the local terminal: one key trie per keymap name, and the
// decoder that turns the bytes typed into characters and logical keys.
//
// A keymap entry lives for the whole process; building a name again
// rebuilds its trie in place, so the handle the window manager holds stays
// valid. The decoder keeps no state between keys: a sequence is complete
// as soon as its end node is reached, with no time limit between bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "screen/internal/wm1_fmt.h"

namespace wm {

// One node of a key trie: the nodes of one level are siblings in
// ascending order of their byte.
struct KeyNode {
  KeyNode* child = nullptr;
  KeyNode* next = nullptr;
  uint8_t end = 0;    // a sequence ends here
  int16_t byte = 0;
  int16_t code = 0;   // the logical key, when `end` is set
};

// Inserts a sequence (words up to 0xFFFF) below `link`: the node where it
// ends, or null when exactly that sequence is there already. A sequence
// that is a prefix of another is accepted.
KeyNode* add_trie(KeyNode** link, const uint16_t* seq);
// Frees a node, its children and the siblings after it.
void free_trie(KeyNode* node);

// Builds the trie of `name10` from compiled keymap rows (the block of
// keymap_rows_put): the entry's handle, the same for a name built again.
// A sequence given twice keeps its first row's code.
uint32_t tm_keymap_build(const std::string& name10, const std::vector<KeymapRow>& rows);
// The root of a keymap's trie; null for handle 0 or an empty keymap.
const KeyNode* keymap_root(uint32_t handle);
// Whether the keymap is the one of menus ("MENU ENTRY"), where an option
// is picked by its number.
bool keymap_is_menu(uint32_t handle);

// Logical key codes the terminal itself knows.
enum : int32_t {
  kKeyTab = 20000, kKeyBackTab, kKeyUp, kKeyDown, kKeyLeft, kKeyRight, kKeyInsert, kKeyBackspace,
  kKeyDelToBeg, kKeyDelEndItem, kKeyMoveToBeg, kKeyMoveToEnd, kKeyRedraw = 20013, kKeyDeleteChar,
  kKeyCut, kKeyPaste, kKeyMacro = 20020, kKeyHome = 20025, kKeyTabDown,
  kKeyLocalFirst = 20000,
  kKeyMessageArrived = 272,
  kKeyEnter = 304,
  kKeyOptionLast = 255,  // OPTION 0 to OPTION 255 are the codes 0 to 255
};
// The decoder's result for a typed character the code page lacks.
inline constexpr int32_t kKeyNotInCodePage = -2;

// Where the decoder's bytes come from.
struct KeySource {
  // The next byte typed, or -1 (a signal is pending, end of input, a read
  // failure).
  std::function<int()> read_byte;
  // The signal that interrupted the wait: 12 SIGUSR2, 14 SIGALRM, else 0.
  std::function<int()> pending;
  // The code-page byte of a wide character, or -1 when the page lacks it;
  // empty: no multibyte input.
  std::function<int(wchar_t)> to_code_page;
};

// Decodes one key with the keymap `handle`: *logical is set for a logical
// key. An unmatched first byte is a character (a multibyte character read
// whole and converted); bytes that began a sequence and then matched
// nothing give 0. A pending SIGUSR2 gives the message key (272), a pending
// SIGALRM `timeout_key`, both logical; end of input or a failed read -1.
int32_t get_a_c(const KeySource& in, uint32_t handle, bool* logical, int32_t timeout_key);

}  // namespace wm
