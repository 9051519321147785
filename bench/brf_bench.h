// A new native indexed file for the benchmarks: one key of `key_len`
// bytes of text at the start of records of `rec_len` bytes.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/coding.h"
#include "nativefs/nativefs_testseam.h"

struct BrfBench {
  BrfOpen<Addr32>* f = nullptr;
  Brf<Addr32>* h = nullptr;
};

// Creates the file at `base` (its .dat and .key); a failed step calls
// `fail` with its name, which does not return.
inline BrfBench brf_bench_create(const std::string& base, int rec_len, int key_len, void (*fail)(const char*)) {
  BrfBench b;
  brfinit<Addr32>();
  uint16_t st = 0;
  b.f = brfopen<Addr32>(&st, base.c_str(), kBrfOptCreate, size_t(rec_len), false, nullptr, nullptr, 0);
  if (!b.f) fail("kivo open");
  b.h = brfaccess<Addr32>(&st, b.f, 0, false);
  if (b.f->hdr.version != kBrfVersion && !brf_upd_ver(b.h)) fail("kivo header");
  if (get_le16(b.f->index->hdr) != 1) {
    bhdrinit(b.h->index);
    bhdrwrite(b.h->index);
  }
  BKeyDesc kd;
  kd.nseg = 1;
  kd.keylen = uint16_t(key_len);
  kd.seg[0] = BSeg{kSegText, uint8_t(key_len), 0};
  if (brfsetkey(b.h, &kd, true, false, nullptr) != kNtvOk) fail("kivo key");
  return b;
}
