// The keyboard definition: the operator presses the terminal's 37 keys,
// the logical keys are built from them by fixed combinations, checked,
// sorted, and stored as KEYMAP records ("MENU ENTRY" and "DATA ENTRY") for
// the terminal type and user.
//
// The dialogue talks through KeydefIo, so that it runs the same on the
// local terminal (kivokeys) and in a client that sends the result to its
// server. Nothing is deleted or written until the dialogue has ended with
// a result: a cancellation at any question, end of input included,
// changes nothing.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace wm {

inline constexpr size_t kKeydefWords = 25;
using KeySeq = std::array<uint16_t, kKeydefWords>;  // bytes, 0xFFFF after the last

// The dialogue's input and output.
class KeydefIo {
 public:
  virtual ~KeydefIo() = default;
  virtual void put(const std::string& text) = 0;
  // One byte typed; -1 at end of input or on a read failure.
  virtual int get_byte() = 0;
  // Forgets what was typed and not yet read.
  virtual void discard_pending() = 0;
};

struct KeyCombination {
  uint16_t code = 0;
  std::string name;
  KeySeq seq{};
};

// What the dialogue decided.
struct KeydefOutcome {
  bool done = false;             // false: cancelled (the message shown)
  bool delete_existing = false;  // the operator asked to delete the old keymaps
  std::vector<KeyCombination> combos;  // sorted
};

// A yes/no question: pending input is discarded, the question shown,
// then bytes are read until one is y or n: 'Y', 'N', or 0 at end of input.
char keydef_yes_no(KeydefIo& io, const char* question);

// Runs the dialogue from the introduction to the sorted combinations;
// `existing` asks first about the keymaps already stored.
KeydefOutcome keydef_dialogue(KeydefIo& io, bool existing);

// The combinations of 37 physical keys, in the table's order (the checks
// and sort not applied); a combination longer than 25 words is left out
// and its index reported in *too_long.
std::vector<KeyCombination> keydef_combinations(const std::vector<KeySeq>& keys, std::vector<size_t>* too_long);
// Sorts by the sequences compared word by word as signed 16-bit numbers.
void keydef_sort(std::vector<KeyCombination>* combos);

// The KEYMAP records of sorted combinations (548 bytes each): groups of
// ten up to and including the index equal to `last` (the count of the
// combinations when not given; the remote definition gives the count it
// received, the end mark included), each group as "MENU ENTRY" and then
// "DATA ENTRY", sequence numbers from 1; slots past the combinations hold
// the end code.
std::vector<std::vector<uint8_t>> keydef_records(const uint8_t* terminal10, const uint8_t* user3,
                                                 const std::vector<KeyCombination>& combos);
std::vector<std::vector<uint8_t>> keydef_records(const uint8_t* terminal10, const uint8_t* user3,
                                                 const std::vector<KeyCombination>& combos, size_t last);

// The session's terminal type (com_keymap, blank-padded) and user
// (com_keymap_user in upper case; "---" gives a blank user).
void keydef_terminal_and_user(uint8_t* term10, uint8_t* user3);

// The KEYMAP file of the system administration application.
class KeymapFile {
 public:
  KeymapFile();
  ~KeymapFile();
  KeymapFile(const KeymapFile&) = delete;
  KeymapFile& operator=(const KeymapFile&) = delete;
  // Opens it, creating it when it cannot be opened: 0, or the file
  // manager's status.
  int open();
  // Whether a record of either keymap name exists for the terminal and user.
  bool any(const uint8_t* term10, const uint8_t* user3);
  // Deletes every record of both keymap names; false on a failure.
  bool remove(const uint8_t* term10, const uint8_t* user3);
  bool write(const std::vector<uint8_t>& rec);
  int status() const;
  void close();

 private:
  struct Impl;
  std::unique_ptr<Impl> p_;
};

}  // namespace wm
