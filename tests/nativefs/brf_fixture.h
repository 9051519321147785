// A data file opened through the record-file layer for a test, in either
// build, with the helpers the record and free-space tests share.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "nativefs/internal/brf.h"
#include "nativefs/nativefs_testseam.h"
#include "nativefs/internal/osio.h"
#include "nativefs_fixture.h"
#include "support/tempdir.h"

template <class A>
class DatFile {
 public:
  // Creates (or opens) `name` in dir; reclen 0 = variable length.
  DatFile(const TempDir& dir, const std::string& name, uint32_t reclen, bool indexed) {
    base_ = dir.file(name);
    unsigned opts = kBrfOptCreate | (indexed ? 0 : kBrfOptNoIndex);
    uint16_t st = 0;
    f = brfopen<A>(&st, base_.c_str(), opts, reclen, false, nullptr, nullptr, 0);
    open_status = st;
    if (!f) return;
    h = brfaccess<A>(&st, f, 0, false);
    if (h && f->hdr.version != kBrfVersion) upgraded = brf_upd_ver(h);
    if (h && h->index && get_le16(f->index->hdr) != 1) {
      // A new index: its header is written as the driver's format check does.
      bhdrinit(h->index);
      bhdrwrite(h->index);
    }
  }
  ~DatFile() { close(); }
  DatFile(const DatFile&) = delete;
  DatFile& operator=(const DatFile&) = delete;

  void close() {
    if (h) brfdeaccess(h);
    if (f) brfclose(f);
    h = nullptr;
    f = nullptr;
  }
  std::string dat() const { return base_ + ".dat"; }
  const std::string& base() const { return base_; }

  uint16_t put(const std::string& s) { return brfput(h, reinterpret_cast<const uint8_t*>(s.data()), s.size()); }
  uint16_t rewrite(const std::string& s) { return brfrewrite(h, reinterpret_cast<const uint8_t*>(s.data()), s.size()); }
  // Reads with one of the walking calls into a string.
  template <class Fn>
  uint16_t read(Fn fn, std::string* out, size_t cap = 70000) {
    std::vector<uint8_t> buf(cap);
    size_t len = 0;
    uint16_t st = fn(h, buf.data(), cap, &len);
    out->assign(reinterpret_cast<const char*>(buf.data()), st == 0 ? len : 0);
    return st;
  }

  BrfOpen<A>* f = nullptr;
  Brf<A>* h = nullptr;
  uint16_t open_status = 0;
  int upgraded = -1;

 private:
  std::string base_;
};

// Reads the record header stored at addr straight from the file bytes.
template <class A>
BrfRecHdr rechdr_at(const std::string& bytes, uint64_t addr) {
  return brf_decode_rechdr<A>(reinterpret_cast<const uint8_t*>(bytes.data()) + addr);
}

inline const uint8_t* bytes_at(const std::string& s, uint64_t off) {
  return reinterpret_cast<const uint8_t*>(s.data()) + off;
}

// Every file of a test is closed and the OS seam is whole again after it.
class NativeTest : public ::testing::Test {
 protected:
  void TearDown() override {
    ntv_os_reset();
    fdcache_reset_for_tests<Addr32>();
    fdcache_reset_for_tests<Addr64>();
    brf_reset_for_tests();
  }
  TempDir dir;
};
