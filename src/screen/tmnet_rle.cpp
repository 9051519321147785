// The run-length coders (tmnet_rle.h).
#include "screen/internal/tmnet_rle.h"

#include <cstring>

#include "foundation/coding.h"
#include "screen/internal/tmnet_pool.h"

namespace {

// Packs arrays of 8, 16 or 32-bit elements into blocks and unpacks them again. Each block starts
// with a header as wide as an element: 0 to 127 means header + 1 literal elements follow, 128 to
// 255 means the next element repeats header - 127 times. Packing builds its result in a pool
// buffer and copies it back over the input, returning bytes; unpacking returns elements, or -1 for
// malformed input or too little room.
constexpr size_t kMaxBlock = 128;

template <typename T>
void put_elem(uint8_t* p, T v) {
  if constexpr (sizeof(T) == 1) p[0] = v;
  else if constexpr (sizeof(T) == 2) put_be16(p, v);
  else put_be32(p, v);
}

template <typename T>
T get_elem(const uint8_t* p) {
  if constexpr (sizeof(T) == 1) return p[0];
  else if constexpr (sizeof(T) == 2) return get_be16(p);
  else return get_be32(p);
}

// Writes blocks of big-endian elements into `out`.
template <typename T>
struct Writer {
  uint8_t* out;
  size_t pos = 0;  // bytes written
  void elem(T v) {
    put_elem<T>(out + pos, v);
    pos += sizeof(T);
  }
  void literals(const T* from, size_t count) {
    while (count > 0) {
      const size_t k = count < kMaxBlock ? count : kMaxBlock;
      elem(T(k - 1));
      if constexpr (sizeof(T) == 1) {
        std::memcpy(out + pos, from, k);
        pos += k;
      } else {
        for (size_t j = 0; j < k; ++j) elem(from[j]);
      }
      from += k;
      count -= k;
    }
  }
};

// How many elements from `at` (up to `limit`, at least 1) equal the first.
// Byte planes compare eight bytes a step: a screen's differences are
// mostly long runs of one byte.
template <typename T>
size_t run_length(const T* at, size_t limit) {
  size_t run = 1;
  if constexpr (sizeof(T) == 1) {
    // The multiplication copies the byte into all eight places: 0x41 gives 0x4141414141414141. A
    // word that differs leaves the exact end to the byte loop below.
    const uint64_t pattern = 0x0101010101010101ull * at[0];
    for (uint64_t word; run + 8 <= limit; run += 8) {
      std::memcpy(&word, at + run, 8);
      if (word != pattern) break;
    }
  }
  while (run < limit && at[run] == at[0]) ++run;
  return run;
}

// The bytes 7 7 7 7 9 become 131 7 0 9: a run of four, then one literal. Data without runs grows
// by its headers, so rec needs room for the worst case, not just n elements.
template <typename T>
size_t compress(T* rec, size_t n) {
  if (n == 0) return 0;
  uint8_t* scratch = tmnet_alloc_buffer(tmnet_rle_worst(n) * sizeof(T));
  Writer<T> w{scratch};
  size_t i = 0, pending = 0;
  if (n > 2) {
    // The bound keeps rec[i + 2] inside the array, and the test for n > 2 keeps the unsigned n - 2
    // from wrapping.
    while (i < n - 2) {
      if (rec[i] == rec[i + 1] && rec[i] == rec[i + 2]) {
        w.literals(rec + i - pending, pending);
        pending = 0;
        const size_t limit = n - i < kMaxBlock ? n - i : kMaxBlock;
        size_t run = run_length(rec + i, limit);
        w.elem(T(127 + run));
        w.elem(rec[i]);
        i += run;
      } else if (pending == kMaxBlock) {
        w.literals(rec + i - pending, pending);
        pending = 0;
      } else {
        ++pending;
        ++i;
      }
    }
  }
  // Up to 128 pending elements and the last two may be left; literals() splits such 130 into
  // blocks of 128 and 2.
  w.literals(rec + i - pending, pending + (n - i));
  std::memcpy(rec, scratch, w.pos);
  tmnet_free_buffer(scratch);
  return w.pos;
}

// len counts bytes but cap counts elements. On -1 the blocks before the bad one have already been
// written to out.
template <typename T>
int64_t expand(const uint8_t* in, T* out, size_t len, size_t cap) {
  const size_t elems = len / sizeof(T);
  size_t i = 0, o = 0;
  while (i < elems) {
    const uint32_t h = get_elem<T>(in + i * sizeof(T));
    ++i;
    if (h > 255) return -1;  // not a header
    if (h < 128) {
      const size_t k = h + 1;
      // Compares with what is left instead of adding to i or o, so a header cannot push a read or
      // write past either end.
      if (k > elems - i || k > cap - o) return -1;
      for (size_t j = 0; j < k; ++j) out[o++] = get_elem<T>(in + (i++) * sizeof(T));
    } else {
      const size_t k = h - 127;
      if (i >= elems || k > cap - o) return -1;
      const T v = get_elem<T>(in + (i++) * sizeof(T));
      for (size_t j = 0; j < k; ++j) out[o++] = v;
    }
  }
  return int64_t(o);
}

}  // namespace

size_t tmnet_compress_record(uint8_t* rec, size_t n) { return compress(rec, n); }
size_t tmnet_compress_u16_record(uint16_t* rec, size_t n) { return compress(rec, n); }
size_t tmnet_compress_u32_record(uint32_t* rec, size_t n) { return compress(rec, n); }

int64_t tmnet_expand_record(const uint8_t* in, uint8_t* out, size_t len, size_t cap) {
  return expand(in, out, len, cap);
}
int64_t tmnet_expand_u16_record(const uint8_t* in, uint16_t* out, size_t len, size_t cap) {
  return expand(in, out, len, cap);
}
int64_t tmnet_expand_u32_record(const uint8_t* in, uint32_t* out, size_t len, size_t cap) {
  return expand(in, out, len, cap);
}
