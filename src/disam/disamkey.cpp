// Key descriptions and memcmp-ordered key values (disamkey.h).
#include "disam/internal/disamkey.h"

#include <cstring>

#include "foundation/coding.h"

namespace {
// Three 16-bit fields a part; encode and decode both step by this size, so it must match their
// offsets 0, 2 and 4.
constexpr size_t kPartBytes = 6;

int part_size(int16_t type) { return type == IS_INT ? 2 : type == IS_LONG ? 4 : 0; }
}  // namespace

bool disam_key_valid(const IsKeyDesc& key, int reclen) {
  if (key.nparts < 1 || key.nparts > kIsMaxParts) return false;
  int total = 0;
  for (int i = 0; i < key.nparts; ++i) {
    const IsKeyPart& p = key.parts[i];
    // The end may equal reclen: start 10 with length 4 needs a record of at least 14 bytes.
    if (p.start < 0 || p.len < 1 || int(p.start) + p.len > reclen) return false;
    if (p.type != IS_CHAR && p.type != IS_INT && p.type != IS_LONG) return false;
    if (p.type != IS_CHAR && p.len != part_size(p.type)) return false;
    total += p.len;
  }
  return total <= kIsMaxKeyLen;
}

int disam_key_len(const IsKeyDesc& key) {
  int total = 0;
  for (int i = 0; i < key.nparts; ++i) total += key.parts[i].len;
  return total;
}

std::vector<uint8_t> disam_key_value(const IsKeyDesc& key, const uint8_t* rec, size_t len) {
  std::vector<uint8_t> v;
  v.reserve(size_t(disam_key_len(key)));
  for (int i = 0; i < key.nparts; ++i) {
    const IsKeyPart& p = key.parts[i];
    uint8_t field[4] = {};
    uint8_t* out;
    size_t at = v.size();
    v.resize(at + size_t(p.len));
    out = v.data() + at;
    size_t start = size_t(p.start), n = size_t(p.len);
    // Testing start first keeps the unsigned subtraction from wrapping. With start 8, n 4 and len
    // 10, two bytes are copied and two stay 0.
    size_t have = start < len ? std::min(n, len - start) : 0;
    if (p.type == IS_CHAR) {
      if (have > 0) std::memcpy(out, rec + start, have);
      std::memset(out + have, 0, n - have);
      continue;
    }
    if (have > 0) std::memcpy(field, rec + start, have);
    // Flipping the sign bit puts negatives first: -1, 0 and 1 become 7FFF, 8000 and 8001.
    if (p.type == IS_INT) put_be16(out, uint16_t(get_le16(field) ^ 0x8000u));
    else put_be32(out, get_le32(field) ^ 0x80000000u);
  }
  return v;
}

std::vector<uint8_t> disam_key_encode(const IsKeyDesc& key) {
  std::vector<uint8_t> out(size_t(key.nparts) * kPartBytes);
  for (int i = 0; i < key.nparts; ++i) {
    uint8_t* p = out.data() + size_t(i) * kPartBytes;
    put_le16(p, uint16_t(key.parts[i].start));
    put_le16(p + 2, uint16_t(key.parts[i].len));
    put_le16(p + 4, uint16_t(key.parts[i].type));
  }
  return out;
}

bool disam_key_decode(const uint8_t* p, size_t n, int reclen, IsKeyDesc* key) {
  // Bounding the count here keeps the loop inside parts: 18 bytes give 3 parts, 20 are refused.
  if (p == nullptr || n == 0 || n % kPartBytes != 0 || n / kPartBytes > size_t(kIsMaxParts)) return false;
  // The flags are not among the stored parts, so key->flags keeps whatever the caller put there.
  key->nparts = int16_t(n / kPartBytes);
  for (int i = 0; i < key->nparts; ++i, p += kPartBytes) {
    key->parts[i].start = int16_t(get_le16(p));
    key->parts[i].len = int16_t(get_le16(p + 2));
    key->parts[i].type = int16_t(get_le16(p + 4));
  }
  return disam_key_valid(*key, reclen);
}

// Works in place: 41 FF FF loses its trailing FF bytes and becomes 42. When it returns false, *v
// has been emptied.
bool disam_key_successor(std::vector<uint8_t>* v) {
  while (!v->empty() && v->back() == 0xFF) v->pop_back();
  if (v->empty()) return false;
  ++v->back();
  return true;
}
