// The export and import of one file between its native form and a PORT
// file (the driver behind ",MU_XLATE").
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct ARB;

// The request record of an export or import.
inline constexpr size_t kMuRequestLen = 41;
namespace mureq_off {
inline constexpr size_t identity = 0;  // 26: the file's PATH
inline constexpr size_t direction = 26;  // 1 imports, anything else exports
inline constexpr size_t mode = 27;       // 0 add only, 1 add or replace, 2 a new file
inline constexpr size_t structure = 28;  // "1" a structure section, "0" none
inline constexpr size_t stream = 36;     // u32 stream handle of the CSV form
inline constexpr size_t form = 40;       // 1 PORT, 2 CSV
}  // namespace mureq_off

// MESSAGE1 words the driver fills at the end of a completed run.
inline constexpr size_t kMuMsgRead = 24, kMuMsgWritten = 28, kMuMsgFailed = 32;

struct MuCounts {
  uint32_t read = 0, written = 0, failed = 0;
};

// The commit interval of an import from its text (KIVO_IMPORT_COMMIT):
// decimal, hexadecimal after "0x", octal after a leading "0"; 0 (no
// commits) for no text or text that is not a number.
uint32_t mu_commit_interval(const char* text);

// Exports or imports the file the request names, in the PORT form or, as
// CSV, on `csv` (the request's stream; null for a stream without a file,
// which is refused). 1 when the run
// completed (also when the file to read does not exist: the reason is
// then a message in MESSAGE1/MESSAGE2), 0 when it failed. The counts go to
// *counts and, on a completed run, to the MESSAGE1 result record.
//
// An import in mode 2 builds the new data beside the old and puts it in
// place only when every record was read and stored: a failed run leaves
// the old file as it was. A record that cannot be stored is recorded with
// its text and counted failed; an import in mode 1 goes on, an add-only
// PORT import stops there with 0, an add-only CSV import and any import
// anew record every refused record and end with 0 (anew: the old file
// stays).
int mu_xlate(uint8_t* request, size_t len, ARB* msg1, ARB* msg2, FILE* csv, MuCounts* counts);

// The "0DN" files of the same name as this process's own file `own` (its
// path without the ending) whose names begin with the number of a process
// that no longer lives: left by a killed import anew or restructure, they
// go. A live process's file stays, whoever it is.
void mu_remove_dead_leftovers(ARB* own);
