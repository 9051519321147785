// Key descriptions and key values of the D-ISAM layer (docs/formats/disam.md).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "disam/disam.h"

// 1 when every part lies inside a record of reclen bytes, has a known type
// of its size, and the key is 1 to kIsMaxParts parts of at most
// kIsMaxKeyLen bytes in all.
bool disam_key_valid(const IsKeyDesc& key, int reclen);
// Total length of the key's value.
int disam_key_len(const IsKeyDesc& key);
// The key's value from a record of len bytes (bytes past len count as 0):
// character parts as they stand, integer parts big-endian with the sign bit
// flipped, so that the values order as signed numbers under memcmp.
std::vector<uint8_t> disam_key_value(const IsKeyDesc& key, const uint8_t* rec, size_t len);
// The parts as stored (six bytes a part: start, length, type, little-endian).
std::vector<uint8_t> disam_key_encode(const IsKeyDesc& key);
// The stored parts read back and checked against the record length.
bool disam_key_decode(const uint8_t* p, size_t n, int reclen, IsKeyDesc* key);
// The smallest value above every value that begins with *v: false when
// there is none (v all 0xFF bytes).
bool disam_key_successor(std::vector<uint8_t>* v);
