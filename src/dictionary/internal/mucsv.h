// CSV text of an export and import: the raw code page and UTF-8, and the
// reader of a CSV stream (libcsv in strict mode).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The raw code page of the native data: KIVO_RAW_ENCODING, else
// "ISO-8859-15".
std::string mu_raw_encoding();

// Text of the raw code page in UTF-8, and back. Text of 7-bit characters
// only is the same in both and is not recoded. false with the message
// number in *msg (104270: a character the target code page lacks, never
// substituted) when the text cannot be converted.
bool mu_raw_to_utf8(const std::string& raw, const std::string& raw_cp, std::string* out, int32_t* msg);
bool mu_utf8_to_raw(const std::string& utf8, const std::string& raw_cp, std::string* out, int32_t* msg);

// Reads CSV records from `read` (which fills at most `cap` bytes and
// returns how many, 0 at the end) in pieces of 4096 bytes; each record's
// fields go to `record`, which returns false to stop the reading. A UTF-8
// byte-order mark at the start is skipped. false with the reason in *why
// when the text is not CSV (a stray quote, an unterminated quoted value):
// *offset is then the failing byte's offset in the stream, from 1.
bool mu_csv_read(const std::function<size_t(char* buf, size_t cap)>& read,
                 const std::function<bool(std::vector<std::string>& fields)>& record, std::string* why,
                 size_t* offset);
