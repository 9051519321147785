// Robustness of the line reader of flat-file import: it is fed a bounded
// run of mutated copies of a good sample (tests/support/mutate.h, fixed
// seed) and must hand back every byte once.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nativefs/internal/fdcache.h"
#include "nativefs/internal/flat.h"
#include "support/mutate.h"
#include "support/tempdir.h"

namespace {

// The import's line reader hands back every byte once, in order, in lines
// that end with a line feed, fill the limit or end the input.
TEST(RobustFlatLine, ReaderLosesAndAddsNothing) {
  TempDir dir;
  std::string good;
  for (int i = 0; i < 40; ++i) good += "record " + std::to_string(i) + std::string(size_t(i * 7), 'x') + "\n";
  good += std::string(2990, 'L') + "\r\n" + "last line without an end";
  constexpr int kLimit = int(kFlatImportMax) + 2;
  std::vector<char> buf(kLimit + 1);
  Mutator m(3001);
  for (int i = 0; i < 300; ++i) {
    std::string input = m.next(good);
    write_file(dir.file("flat"), input);
    int slot = FdCache<Addr64>::open(dir.file("flat").c_str(), 0, O_RDONLY, 0);
    ASSERT_GE(slot, 0);
    my_fgets_reset();
    std::string back;
    for (;;) {
      int len = -7;
      int n = my_fgets(buf.data(), kLimit, slot, true, &len);
      ASSERT_GE(n, 0) << "input " << i;
      ASSERT_LE(n, kLimit);
      ASSERT_EQ(len, n);
      ASSERT_EQ(buf[size_t(n)], '\0');
      if (n == 0) break;
      bool full = buf[size_t(n) - 1] == '\n' || n == kLimit;
      back.append(buf.data(), size_t(n));
      if (!full) {
        EXPECT_EQ(back.size(), input.size()) << "input " << i << ": a short line before the end";
      }
    }
    FdCache<Addr64>::close(slot);
    EXPECT_EQ(back, input) << "input " << i;
  }
}

}  // namespace
