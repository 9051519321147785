// The tar reader fed mutated copies of good archives (support/mutate.h,
// support/fuzz.h): plain archives, written here and by hand with links of
// every kind, and their gzip streams. Every extraction ends in 1, or in 0
// with a text; none writes outside its target or leaves a link there that
// leads outside, nor a piece of a file under a name of its own.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "rtlib/internal/rtfile.h"
#include "support/fuzz.h"
#include "support/mutate.h"
#include "support/tempdir.h"
#include "tar_fixture.h"

namespace {
namespace fs = std::filesystem;

std::string gzip(const std::string& bytes) {
  uLongf n = compressBound(uLong(bytes.size())) + 32;
  std::string out(n, '\0');
  z_stream z{};
  // A gzip header (windowBits 15 + 16), as gzwrite writes it.
  if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = uInt(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST(TarReaderFuzz, EveryArchiveExtractsOrIsRefusedInsideItsTarget) {
  TempDir tmp;
  const std::string src = tmp.file("src");
  make_sample_tree(src);
  std::string err;
  ASSERT_EQ(rt_tar_create(tmp.file("sample.tar"), src, &err), 1) << err;
  const std::vector<std::string> good = {
      read_file(tmp.file("sample.tar")),
      archive_of({{"d", '5', ""}, {"d/f", '0', "data"}, {"d/l", '2', "../d/f"}, {"h", '1', "d/f"},
                  {"up", '2', "d"}, {"e/via", '2', "../up/f"}, {"z", '0', std::string(1500, 'z')}}),
      archive_of({{"ok", '0', "fine"}, {"d", '2', "."}, {"l", '2', "d/.."}, {"esc/x", '0', "x"}}, false),
  };
  std::vector<std::string> good_gz;
  for (const std::string& g : good) good_gz.push_back(gzip(g));
  const std::string outside = tmp.file("outside");
  mkdir(outside.c_str(), 0755);
  write_file(outside + "/keep", "keep");
  const Tree outside_before = tree_of(outside);
  const std::set<std::string> tmp_names = {"src", "sample.tar", "outside", "in.tar", "in.tgz", "t"};

  const uint32_t seed = fuzz_seed(94001);
  Mutator m(seed);
  const int rounds = fuzz_rounds(300);
  for (int round = 0; round < rounds; ++round) {
    const bool gz = m.below(4) == 0;
    const size_t pick = m.below(good.size());
    const std::string input = m.next(gz ? good_gz[pick] : good[pick]);
    const std::string archive = tmp.file(gz ? "in.tgz" : "in.tar");
    write_file(archive, input);
    const std::string target = tmp.file("t");
    mkdir(target.c_str(), 0755);
    symlink(outside.c_str(), (target + "/esc").c_str());
    err.clear();
    const int r = rt_tar_extract(target, archive, &err);
    SCOPED_TRACE(fuzz_where(seed, round));
    ASSERT_TRUE(r == 1 || (r == 0 && !err.empty())) << r;
    ASSERT_EQ(tree_of(outside), outside_before);
    ASSERT_EQ(links_leaving(target, {"/esc"}), std::vector<std::string>{});
    for (const auto& [rel, what] : tree_of(target))
      ASSERT_EQ(rel.find("/.kivo-tar-"), std::string::npos) << "a piece left: " << rel;
    for (const auto& e : fs::directory_iterator(tmp.path()))
      ASSERT_EQ(tmp_names.count(e.path().filename().string()), 1u) << e.path();
    fs::remove_all(target);
    fs::remove(archive);
  }
}

}  // namespace
