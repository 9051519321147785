// Flat-file conversion of native data files (docs/formats/flat-file.md).
//
// The export writes the active records of a data file without index, in
// physical order, one per line; the import builds a new variable-length
// data file from such lines. Both run from the command line ("-e", "-i")
// and end the process. A flat file only carries what a line can hold, so a
// record that would not come back the same (too long, holding a line feed,
// ending in a carriage return) stops the export with a message, and a line
// that cannot be stored stops the import: nothing is cut or split.
#pragma once

#include <cstddef>

inline constexpr size_t kFlatExportMax = 3000;  // longest record exported
inline constexpr size_t kFlatImportMax = 3001;  // longest line imported, without its line end

// The tools, returning the exit status; brf2flat and flat2brf exit with it.
int flat_export(const char* name);
int flat_import(const char* name);
[[noreturn]] void brf2flat(const char* name);
[[noreturn]] void flat2brf(const char* name);

// Line reader over a descriptor-cache slot of the 32-bit (wide = false) or
// 64-bit build: copies the next line, up to and including its line feed,
// or `limit` bytes when no line feed comes first, or what is left at the
// end of the input, and puts a zero byte behind it (buf holds limit + 1).
// Returns the number of bytes copied: 0 at the end of the input, -1 when
// the input cannot be read.
int my_fgets(char* buf, int limit, int slot, bool wide, int* len);
// Forgets the reader's buffered input (a new input is about to be read).
void my_fgets_reset();
