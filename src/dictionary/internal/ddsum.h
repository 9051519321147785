// The SUMMARY description of compiled files that the bootstrap of the
// system dictionaries reads: a file line, its keys and their segments,
// its fields and its two prototype records in hexadecimal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct DdCtx;

// The description of one compiled file: `fi` its FILE record, `elements`
// its ELEMENT records in sequence order, `init` and `null` its two images
// of the record length. Empty after an internal error report (a key
// segment of no known type, a group without its last field).
std::string dd_summary_text(const uint8_t* fi, const std::vector<std::vector<uint8_t>>& elements,
                            const uint8_t* init, const uint8_t* null);
// Appends a prototype record as the description holds it: "%02X" a byte,
// at most 40 bytes a line.
void dd_summary_hex(std::string* out, const uint8_t* img, size_t len);
// Appends the description of the file just written back to the SUMMARY
// file of the application version when DD_SUMMARY_FILE is set; a file that
// cannot be opened is passed over.
void bld_sum_fi(DdCtx* ctx, const uint8_t* fi);
