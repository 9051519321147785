// Temporary, print and resource files of the Unix layer: names of
// temporary native files, private temporary paths, uniquely named print
// files, resource references resolved to a file's size, time or bytes, and
// text files read whole up to a bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The first name to try for a temporary native file whose built path is
// `name`: with short names (KIVO_426_TMP_NAMES) the name without the 8
// characters before its last 4, else the name itself. dest may be name.
void ss_tmp_1st(char* dest, const char* name);
// The next name to try: with short names the name counted up, else
// unchanged.
void ss_tmp_nxt(char* name);
// Counts a NUL-terminated name up from its end: trailing "9"s become "0"
// and carry; the character reached becomes the next digit, or "1" when it
// is not a digit.
void increment_name(char* name);
// "<data>/Tmpdata/<prefix>.<pid>_<a>_<b>", its directories created.
std::string ss_bld_tmp(const char* prefix, int a, int b);

// Creates or opens a print file, in KIVO_PRT_FI_DIR or the user's folder
// of the data directory's PRINT (0700, the user's; made when missing), as
// the real user unless KIVO_SUPPRESS_UID_SWITCH is set: name (8
// characters, blank = "PRTFI") is padded with "0" to 8 and, when `unique`,
// counted up until a new file can be made (0600, exclusively); otherwise
// the existing file is opened for reading and writing, never made. Never
// through a symbolic link. The descriptor (0 is a descriptor like any
// other) with `name` and `path` set to what was used, or -1 with `name`
// unchanged.
int os_get_print_file(char* name, const char* suffix, std::string* path, bool unique);

// Resource kinds.
inline constexpr int kResourceUrl = 4;
// Resolves a resource reference: a URL (kind 4) is not resolved (0); any
// other kind is a file path given to resolve_fi.
int ss_resolve_url(int kind, const char* ref, uint8_t* time, uint32_t* size, uint8_t* buffer);
int resolve_url(const char* ref, uint8_t* time, uint32_t* size, uint8_t* buffer);
// With a buffer: reads the first *size bytes of the file into it; 1 only
// when exactly that many were read. Without: *size = the file's size and,
// when time is given, *time = its modification time (time value); 1, or 0
// for a missing file (time then day -1, hundredths -1).
int resolve_fi(const char* path, uint8_t* time, uint32_t* size, uint8_t* buffer);

// Reads the regular file `path` into *out, at most `limit` bytes of it.
// kSsReadWhole when the whole file was read, kSsReadTooLong when it holds
// more than `limit` bytes (*out then holds the first `limit`),
// kSsReadNotRegular when it is no regular file (a device, a FIFO, a
// directory: nothing is read, and opening it never waits for a writer),
// kSsReadFailed when it cannot be opened or read (errno tells why).
enum : int { kSsReadNotRegular = -2, kSsReadTooLong = -1, kSsReadFailed = 0, kSsReadWhole = 1 };
int ss_read_bounded(const char* path, size_t limit, std::string* out);
// The same from a descriptor its caller opened (O_NONBLOCK for a path that
// may name a FIFO) and checked; the descriptor is closed.
int ss_read_bounded_fd(int fd, size_t limit, std::string* out);
// What a result of ss_read_bounded other than kSsReadWhole says of the
// file, as words that follow its name: "is no regular file", "is longer
// than N bytes", "cannot be read: <the system's text>" (errno as the read
// left it).
std::string ss_read_refusal(int result, size_t limit);
