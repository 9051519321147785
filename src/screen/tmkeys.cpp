// Key maps and the key decoder of the local terminal.
#include "screen/internal/tmkeys.h"
#include "screen/internal/tmscript.h"

#include <cwchar>
#include <memory>
#include <new>

#include "foundation/memory.h"
#include "screen/internal/tmkeys_state.h"

using namespace wm::tmkeys_state;

namespace wm {

namespace tmkeys_state {

// As an int16_t this is -1. tm_keymap_build stops copying at the first negative word, so the mark
// cannot occur inside a sequence.
constexpr uint16_t kSeqEnd = 0xFFFF;
constexpr size_t kSeqWords = 25;

KeysState g;

HandleTable<Keymap>& keymaps() {
  static HandleTable<Keymap> t("keymapsP");
  return t;
}

// The bytes of a UTF-8 character that `lead` begins, 0 when it begins none.
int utf8_length(int lead) {
  // C0 and C1 could only begin overlong forms and bytes from F5 up would pass U+10FFFF, so neither
  // begins a character.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Reads the rest of the multibyte character that `lead` begins and gives
// its code-page byte.
int32_t multibyte_char(const KeySource& in, int lead) {
  const int n = utf8_length(lead);
  if (n == 0) return kKeyNotInCodePage;
  char mb[4] = {char(lead)};
  for (int i = 1; i < n; ++i) {
    const int b = in.read_byte();
    if (b < 0) return -1;
    if ((b & 0xC0) != 0x80) return kKeyNotInCodePage;
    mb[i] = char(b);
  }
  wchar_t wc = 0;
  std::mbstate_t st{};
  // mbrtowc decodes by the process's locale; anything but exactly n bytes taken counts as a
  // character without a code-page byte.
  if (std::mbrtowc(&wc, mb, size_t(n), &st) != size_t(n)) return kKeyNotInCodePage;
  const int byte = in.to_code_page(wc);
  return byte < 0 ? kKeyNotInCodePage : byte;
}

// A typed byte that begins no key sequence.
int32_t character(const KeySource& in, int byte) {
  if (byte >= 0x80 && in.to_code_page) return multibyte_char(in, byte);
  return byte;
}

// The result of an interrupted read.
int32_t interrupted(const KeySource& in, bool* logical, int32_t timeout_key) {
  switch (in.pending ? in.pending() : 0) {
    case 12: *logical = true; return kKeyMessageArrived;
    case 14: *logical = true; return timeout_key;
    default: return -1;
  }
}

}  // namespace

// Siblings are kept in ascending byte order and `child` leads to the next byte, so sequences with
// a common start share nodes: 1 2 3 and 1 2 4 differ only in the last one. Gives the node that
// ends the sequence, or null when the sequence is already there or is empty.
KeyNode* add_trie(KeyNode** link, const uint16_t* seq) {
  size_t i = 0;
  for (;;) {
    KeyNode* n = *link;
    while (n != nullptr && n->byte < int16_t(seq[i])) link = &n->next, n = *link;
    if (n == nullptr || n->byte != int16_t(seq[i])) break;
    ++i;
    // The whole sequence lies on existing nodes, as the start of a longer one or as a duplicate.
    // get_a_c stops at the first end node, so the shorter sequence wins.
    if (seq[i] == kSeqEnd) {
      if (n->end) return nullptr;
      n->end = 1;
      return n;
    }
    link = &n->child;
  }
  KeyNode* last = nullptr;
  for (; seq[i] != kSeqEnd; ++i) {
    KeyNode* n = new KeyNode;
    n->byte = int16_t(seq[i]);
    // The first new node goes in at the place the search stopped at, which keeps the siblings
    // sorted.
    n->next = *link;
    *link = n;
    link = &n->child;
    last = n;
  }
  if (last != nullptr) last->end = 1;
  return last;
}

// Siblings are freed by the loop and children by recursion, so the depth is bounded by the length
// of a sequence, not by the number of keys.
void free_trie(KeyNode* node) {
  while (node != nullptr) {
    KeyNode* next = node->next;
    free_trie(node->child);
    delete node;
    node = next;
  }
}

uint32_t tm_keymap_build(const std::string& name10, const std::vector<KeymapRow>& rows) {
  Keymap* map = nullptr;
  for (const auto& m : g.maps) {
    if (m->name == name10) map = m.get();
  }
  // A known name keeps its Keymap and handle and only its trie is replaced, so handles given out
  // earlier reach the new keys.
  if (map != nullptr) {
    free_trie(map->root);
    map->root = nullptr;
  } else {
    auto fresh = std::unique_ptr<Keymap>(new (std::nothrow) Keymap);
    if (!fresh) return 0;
    fresh->name = name10;
    map = fresh.get();
    map->handle = keymaps().put(map);
    g.maps.push_back(std::move(fresh));
  }
  for (const KeymapRow& row : rows) {
    // A negative code ends the list; a row with an empty sequence is only skipped.
    if (int16_t(row.code) < 0) break;
    uint16_t seq[kSeqWords + 1];
    size_t n = 0;
    while (n < kSeqWords && int16_t(row.seq[n]) >= 0) seq[n] = row.seq[n], ++n;
    if (n == 0) continue;
    seq[n] = kSeqEnd;
    // A repeated sequence gives null here, so the first row's code stands.
    if (KeyNode* end = add_trie(&map->root, seq)) end->code = int16_t(row.code);
  }
  return map->handle;
}

const KeyNode* keymap_root(uint32_t handle) {
  if (handle == 0 || !keymaps().valid(handle)) return nullptr;
  const Keymap* m = keymaps().get(handle);
  return m != nullptr ? m->root : nullptr;
}

bool keymap_is_menu(uint32_t handle) {
  if (handle == 0 || !keymaps().valid(handle)) return false;
  const Keymap* m = keymaps().get(handle);
  return m != nullptr && m->name == "MENU ENTRY";
}

// Script input comes before the terminal's. A key sequence gives its code with *logical true, a
// plain character its byte with *logical false.
int32_t get_a_c(const KeySource& in, uint32_t handle, bool* logical, int32_t timeout_key) {
  *logical = false;
  if (int32_t played = 0; get_script(&played, logical) == 1) return played;
  const KeyNode* level = keymap_root(handle);
  int b = in.read_byte();
  if (b < 0) return interrupted(in, logical, timeout_key);
  if (level == nullptr) return character(in, b);
  for (bool first = true;; first = false) {
    const KeyNode* n = level;
    while (n != nullptr && n->byte < b) n = n->next;
    // Only a first byte can be a typed character. With 1 2 3 as the one sequence, 7 is typed as
    // itself, while 1 2 9 gives 0 and its three bytes are used up.
    if (n == nullptr || n->byte != b) return first ? character(in, b) : 0;
    if (n->end) {
      *logical = true;
      return n->code;
    }
    level = n->child;
    b = in.read_byte();
    if (b < 0) return interrupted(in, logical, timeout_key);
  }
}

}  // namespace wm
