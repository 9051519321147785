// Byte-order conversion of records and keys (netconv.h).
#include "drivers/netconv.h"

#include <cstring>

#include "drivers/netwire.h"
#include "foundation/coding.h"

namespace {

// Reverses the bytes of binary numbers in records and keys, in place, choosing the numbers by the
// kind of file. Structure records have fixed positions picked by read count, other records follow
// the file's field map, and statement records add operand references picked by opcode. Numbers
// pass through the two swap helpers, or for operand references through conv_ref, and each of these
// compares the end of the number with the length before touching a byte.
void swap2(uint8_t* rec, size_t len, size_t at) {
  if (at + 2 <= len) net_swap16(rec + at);
}
void swap4(uint8_t* rec, size_t len, size_t at) {
  if (at + 4 <= len) net_swap32(rec + at);
}

// Operand references of a statement record by its opcode.
struct OpRefs {
  uint8_t n;
  uint16_t at[4];
};
OpRefs stmt_refs(uint16_t op) {
  switch (op) {
    case 3: case 4: case 5: case 9: case 10: case 11: case 16: case 18: case 20: case 23: case 24:
    case 25: case 27: case 28: case 38: case 41: case 46: case 48: case 49: case 50: case 52:
    case 56: case 66: case 69: case 71: case 72: case 74: case 78: case 81: case 82: case 92:
    case 93: case 94: case 95: case 105: case 106: case 119:
      return {2, {88, 118}};
    case 6: case 30: return {1, {100}};
    case 7: return {4, {88, 92, 96, 100}};
    case 12: case 13: case 31: case 55: case 61: case 62: case 63: case 65: case 70: case 75:
    case 96: case 97: case 108: case 109: case 117: case 118:
      return {1, {88}};
    case 57: return {4, {88, 118, 122, 126}};
    case 73: return {4, {88, 92, 100, 104}};
    case 77: return {1, {118}};
    case 98: case 100: return {1, {116}};
    default: return {0, {}};
  }
}

constexpr size_t kStmtOpcode = 84;

// One operand reference: the second number always, the first only when the
// second is 0 in the server's order.
void conv_ref(uint8_t* rec, size_t len, size_t at, bool to_server) {
  if (at + 4 > len) return;
  if (to_server) {
    // A reference is two 16-bit numbers. Received bytes 00 07 00 00 have a zero second number, so
    // the first is reversed too and becomes 07 00; with 00 07 00 03 only the second changes, to 03
    // 00, and the first stays.
    net_swap16(rec + at + 2);
    if (get_le16(rec + at + 2) == 0) net_swap16(rec + at);
  } else {
    if (get_le16(rec + at + 2) == 0) net_swap16(rec + at);
    net_swap16(rec + at + 2);
  }
}

void conv_struct(uint8_t* rec, size_t len, uint32_t pos) {
  if (pos == 1) {
    swap4(rec, len, 0);
    swap4(rec, len, 4);
  } else if (pos == 2) {
    swap2(rec, len, 98);
    for (size_t i = 0; i < 20; ++i) swap4(rec, len, 100 + 4 * i);
    // The two arrays adjoin: 17 two-byte numbers from 198 end at 232, where 17 four-byte numbers
    // begin and run to 300.
    for (size_t i = 0; i < 17; ++i) {
      swap2(rec, len, 198 + 2 * i);
      swap4(rec, len, 232 + 4 * i);
    }
  } else {
    swap4(rec, len, 0);
    swap2(rec, len, 50);
    swap2(rec, len, 52);
    swap2(rec, len, 54);
    for (size_t i = 0; i < 7; ++i) swap4(rec, len, 64 + 4 * i);
    swap2(rec, len, 300);
    swap2(rec, len, 578);
  }
}

}  // namespace

uint8_t net_conv_kind(const PATH& path) {
  if (path.path_type == PATH_TYPE_STRUCT) return NET_CONV_STRUCT;
  if (std::memcmp(path.path_ap, "0AD", 3) == 0 && std::memcmp(path.path_nam, "STMT    ", 8) == 0)
    return NET_CONV_STMT;
  return NET_CONV_MAP;
}

void net_conv_field(uint8_t* rec, size_t len, const NetField& f) {
  switch (f.type) {
    case 5:
      if (f.len == 1) return;
      if (f.len == 2)
        swap2(rec, len, f.off);
      else
        swap4(rec, len, f.off);
      return;
    case 6:
    case 7:
      swap4(rec, len, f.off);
      if (f.len == 8) swap4(rec, len, size_t(f.off) + 4);
      return;
    default:
      return;
  }
}

void net_conv_record(uint8_t* rec, size_t len, uint8_t kind, const std::vector<NetField>& map, uint32_t pos,
                     bool to_server) {
  if (kind == NET_CONV_STRUCT) {
    conv_struct(rec, len, pos);
    return;
  }
  // The opcode is read as little-endian, so a record being sent must be examined before the map
  // loop can reverse it, and a received one only afterwards. A record shorter than 86 bytes has no
  // complete opcode and gets the map alone.
  if (kind == NET_CONV_STMT && !to_server && kStmtOpcode + 2 <= len) {
    OpRefs r = stmt_refs(get_le16(rec + kStmtOpcode));
    for (uint8_t i = 0; i < r.n; ++i) conv_ref(rec, len, r.at[i], false);
  }
  for (const NetField& f : map) net_conv_field(rec, len, f);
  if (kind == NET_CONV_STMT && to_server && kStmtOpcode + 2 <= len) {
    OpRefs r = stmt_refs(get_le16(rec + kStmtOpcode));
    for (uint8_t i = 0; i < r.n; ++i) conv_ref(rec, len, r.at[i], true);
  }
}

void net_conv_key(uint8_t* key, size_t key_len, const KDB& kdb, const std::vector<NetField>& map) {
  size_t at = 0;
  for (int s = 0; s < kdb.kdb_nseg; ++s) {
    const SDB& sdb = kdb.kdb_sdb[s];
    if (at + sdb.sdb_len > key_len) return;
    for (const NetField& f : map) {
      if (f.off != sdb.sdb_off) continue;
      NetField in_key = f;
      // The field is moved from its record offset to its place in the key. With segments of 3 and
      // 2 bytes, a field matching the second segment gets offset 3 and limit 5, so a number longer
      // than its segment is left alone.
      in_key.off = uint16_t(at);
      net_conv_field(key, at + sdb.sdb_len, in_key);
      break;
    }
    at += sdb.sdb_len;
  }
}
