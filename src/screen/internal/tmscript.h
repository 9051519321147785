// Keystroke scripts, recordings, keyboard macros and screen snapshots of
// the local terminal. The key decoder asks the player first (get_script);
// the input loop passes every decoded key to the recorder (record) and
// writes a snapshot before it returns a logical key.
//
// A script is compiled in one pass into growable arrays: entries and one
// table of literal texts, with no limit on either but memory. A macro is
// an array of entries of its own (keys and characters).
//
// What was typed into a hidden field (a cell with 0x0010 or 0x0020) never
// reaches a recording, a log, a snapshot or a macro: the recording holds
// the comment "! hidden input, N characters" in its place, and snapshots
// and the pattern search show hidden cells as blanks.
#pragma once

#include <cstdint>
#include <string>

#include "screen/internal/tmterm.h"

namespace wm {

// The set-up of the terminal's start, in this order; each runs once per
// process (a terminal started a second time keeps what the first made).
// A playback script is read whole, a regular file of at most 16 MB;
// init_script is false, told on the standard error, when the script named
// is another kind of file or longer (one that cannot be opened is skipped).
// A PAUSE sleeps at most an hour.
bool init_script();
void init_log();

// The next key of the playing script or macro: 1 with *key and *logical
// set, 0 when nothing plays (or playback just ended or paused).
int get_script(int32_t* key, bool* logical);

// Every decoded key, also those from a script or macro; `hidden` for a
// character typed into a hidden field.
void record(int32_t key, bool logical, bool hidden);

// A snapshot of the screen for a logical key the input loop returns
// (cursor 0-based).
void snapshot(Terminal& t, int32_t key, int row, int col);

// The macro being defined: kind 5 starts it (the code set by
// macro_define), kinds 1 (a logical key) and 4 (a character) append,
// kind 0 ends it (a macro without keys stays undefined).
void add_macro(int kind, int32_t value);

// Shows `text` on the bottom row, centred, with `number` put in for its
// "%d" when `number` is 0 or more (a script's texts pass -1 and show as
// they stand); a null text redraws the row from the model.
void set_macro_line(const char* text, int number, bool refresh);

// Rewrites ".kivo_mac" when a macro exists, and closes what the recorder
// holds open for the terminal's end.
void save_macros();

// 1 when a row of the screen holds `pattern`.
int find_pattern(Terminal& t, const char* pattern);

// The MACRO key in the input loop: resumes a paused script, ends an open
// definition, or asks for the key whose macro is defined next (`next_key`
// decodes it: -1 for none).
void macro_key(Terminal& t, int32_t (*next_key)(void* ctx, bool* logical), void* ctx);
// A logical key that starts its macro: true when it did (the key is used).
bool macro_play(int32_t key);
// The code of the playing macro, -1 when none plays.
int macro_playing();

}  // namespace wm
