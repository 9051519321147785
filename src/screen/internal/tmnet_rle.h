// The protocol's run-length coders, in element widths of 1, 2 and 4 bytes
// (docs/formats/protocol-rle.md). A block begins with a header one element
// wide: 0 to 127 for a literal block of h + 1 elements, 128 to 255 for one
// element standing for h - 127 equal ones. In the 2- and 4-byte forms every
// header and element is big-endian.
//
// Compression works in place: the record's storage must hold
// tmnet_rle_worst(n) elements, not only n, and the record's elements are in
// host order. Expansion is bounded by the output's capacity.
#pragma once

#include <cstddef>
#include <cstdint>

// The largest compressed size, in elements, of n elements.
inline constexpr size_t tmnet_rle_worst(size_t n) { return n + n / 128 + 1; }

// Compress n elements in place; the compressed length in bytes.
size_t tmnet_compress_record(uint8_t* rec, size_t n);
size_t tmnet_compress_u16_record(uint16_t* rec, size_t n);
size_t tmnet_compress_u32_record(uint32_t* rec, size_t n);

// Expand `len` bytes of compressed data into out (host-order elements, at
// most `cap` of them): the number of elements written, or -1 when the data
// would write past `cap` or ends inside a block. The callers treat -1 as a
// protocol error. A trailing part of an element (2- and 4-byte forms) is
// ignored.
int64_t tmnet_expand_record(const uint8_t* in, uint8_t* out, size_t len, size_t cap);
int64_t tmnet_expand_u16_record(const uint8_t* in, uint16_t* out, size_t len, size_t cap);
int64_t tmnet_expand_u32_record(const uint8_t* in, uint32_t* out, size_t len, size_t cap);
