// Data files laid out byte by byte for the tests of the native-file tools
// (flat files, analyser, recover), and the kivo child that runs them.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "brf_fixture.h"
#include "nativefs/internal/brfanal.h"
#include "support/child.h"
#include "support/datadir.h"
#include "support/tempdir.h"

// One record of a built file: its data and flags (0 active, 1 deleted,
// 2 reserved).
struct BuiltRec {
  std::string data;
  uint8_t flags = 0;
};

// A wrapped variable-length data file of the build A holding `recs` in
// order from offset 512, with a header whose end of file follows them.
template <class A>
std::string build_dat(const std::vector<BuiltRec>& recs, uint32_t reclen = 0) {
  std::string out(kBrfHdrSize, '\0');
  uint32_t number = 0;
  for (const auto& r : recs) {
    std::string rec(DatLayout<A>::kRecHdr, '\0');
    BrfRecHdr h;
    h.flags = r.flags;
    h.len = uint16_t(r.data.size());
    h.link = r.flags == kRecDeleted ? 0 : out.size();
    h.number = number++;
    brf_encode_rechdr<A>(h, reinterpret_cast<uint8_t*>(rec.data()));
    out += rec + r.data;
    uint8_t t[4];
    put_le32(t, h.len);
    out.append(reinterpret_cast<const char*>(t), 4);
  }
  BrfHeader h;
  brfinithdr<A>(&h, reclen, nullptr);
  h.eof = out.size();
  brf_encode_hdr<A>(h, reinterpret_cast<uint8_t*>(out.data()));
  return out;
}

// A text key over the first 8 bytes of a record.
inline BKeyDesc text_key8() {
  BKeyDesc kd;
  kd.nseg = 1;
  kd.keylen = 8;
  kd.seg[0] = BSeg{kSegText, 8, 0};
  return kd;
}

// An indexed variable-length file `name` in dir of n records
// "key%05d payload ..." with text_key8; every `every`th record of the first
// `deletes` is deleted. Returns the file's base name.
template <class A>
std::string make_keyed_file(const TempDir& dir, const std::string& name, int n, int deletes = 0, int every = 3) {
  DatFile<A> d(dir, name, 0, true);
  EXPECT_TRUE(d.h);
  BKeyDesc kd = text_key8();
  EXPECT_EQ(brfsetkey(d.h, &kd, true, false, nullptr), kNtvOk);
  for (int i = 0; i < n; ++i) {
    char rec[96];
    std::snprintf(rec, sizeof rec, "key%05d payload %d", i, i * 7);
    EXPECT_EQ(d.put(rec), kNtvOk);
  }
  for (int i = 0; i < deletes; i += every) {
    char key[16];
    std::snprintf(key, sizeof key, "key%05d", i);
    std::vector<uint8_t> buf(100);
    size_t len = 0;
    EXPECT_EQ(brfseek(d.h, kSeekEqual, reinterpret_cast<const uint8_t*>(key), 8, buf.data(), buf.size(), &len),
              kNtvOk);
    EXPECT_EQ(brfdelete(d.h), kNtvOk);
  }
  return d.base();
}

inline std::vector<BuiltRec> active_recs(const std::vector<std::string>& data) {
  std::vector<BuiltRec> v;
  for (const auto& d : data) v.push_back({d, 0});
  return v;
}

// The tools run in a session's start-up, which needs an installation's
// data directory: one per test program serves them all.
inline const std::string& tools_data_dir() {
  static TempDir data;
  static bool prepared = (prepare_data_dir(data.path()), true);
  (void)prepared;
  return data.path();
}

inline ChildResult kivo_opt(const std::string& opt, const std::string& file,
                            std::map<std::string, std::string> env = {}, const std::string& input = "") {
  env.emplace("ZIVUVARO", tools_data_dir());
  return run_kivo({"-" + opt + "=" + file}, env, input);
}

// The analyser's verification of a file in this process: its result, the
// count of active records and the report.
template <class A>
int analyse_file(const std::string& base, int* count, std::string* report) {
  char* text = nullptr;
  size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  *count = 0;
  int r = analyze<A>(base.c_str(), 0, count, out);
  std::fclose(out);
  report->assign(text, size);
  std::free(text);
  return r;
}
