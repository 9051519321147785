// The state of tmkeys.cpp that its test seams (screen_testseam.cpp) reset and
// set: only tmkeys.cpp and the seams include this header.
#pragma once

#include "screen/internal/tmkeys.h"
#include "screen/internal/tmscript.h"
#include <cwchar>
#include <memory>
#include <new>
#include "foundation/memory.h"

namespace wm {
namespace tmkeys_state {

struct Keymap {
  Keymap() = default;
  Keymap(const Keymap&) = delete;
  Keymap& operator=(const Keymap&) = delete;
  ~Keymap() { free_trie(root); }  // the process's end frees the tries too
  std::string name;  // 10 characters
  KeyNode* root = nullptr;
  uint32_t handle = 0;
};

struct KeysState {
  std::vector<std::unique_ptr<Keymap>> maps;  // every entry ever built
};

extern KeysState g;
HandleTable<Keymap>& keymaps();

}  // namespace tmkeys_state
}  // namespace wm
