// The prototypes of the runtime's predefined files (PDF0 to PDF7, DEFINE,
// the query files, OLDPATH, ENTRY) as an installation holds them in the
// INITIAL file of "0LA" 00: the initial and the null image of each, byte
// for byte as kept in bs_images.golden. Whatever writes the system files of
// an installation, the images the compiled code starts its records from
// stay the same.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bs_fixture.h"
#include "support/child.h"
#include "support/fmdata.h"

namespace {

using Images = std::map<std::pair<std::string, int>, std::vector<uint8_t>>;

// Every prototype of the INITIAL file of "0LA" 00, its pieces joined in key
// order, by file name and kind.
Images installed_images() {
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  INIT_DINIT_FDB(&f, k, s, "0LA", "00");
  Images out;
  for (auto& r : bs_records(f, uint16_t(kDinitSize))) {
    if (r.size() < 13) continue;
    std::string name(reinterpret_cast<const char*>(r.data()), 8);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    auto& image = out[{name, r[8]}];
    image.insert(image.end(), r.begin() + 13, r.end());
  }
  return out;
}

// The golden file: one line per image, "NAME KIND HEX".
Images golden_images() {
  std::istringstream in(read_file(std::string(KIVO_SOURCE_DIR) + "/tests/dictionary/bs_images.golden"));
  Images out;
  std::string name, hex;
  int kind = 0;
  while (in >> name >> kind >> hex) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    out[{name, kind}] = bytes;
  }
  return out;
}

// Where a compiled image differs from the one kept: a text field's null
// value is blank, so the null image of the option record holds a blank
// where INCLUDE CHILDREN starts as "1"; the scan dialogs' two answers in
// ENTRY are one-byte numbers, which start at 0 where the kept image had a
// blank.
struct Difference {
  const char* file;
  int kind;
  size_t at;
  uint8_t was, is;
};
constexpr Difference kDifferences[] = {{"PDF4", 2, 58, '1', ' '}, {"ENTRY", 1, 3, ' ', 0}, {"ENTRY", 2, 3, ' ', 0},
                                       {"ENTRY", 1, 876, ' ', 0}, {"ENTRY", 2, 876, ' ', 0}};

TEST(BsImages, ThePredefinedFilesKeepTheirPrototypesByteForByte) {
  Images golden = golden_images();
  for (const Difference& d : kDifferences) {
    std::vector<uint8_t>& image = golden[{d.file, d.kind}];
    ASSERT_LT(d.at, image.size()) << d.file;
    ASSERT_EQ(image[d.at], d.was) << d.file;
    image[d.at] = d.is;
  }
  ASSERT_EQ(golden.size(), 28u);  // 14 files, two images each
  FmDataDir data;
  ASSERT_TRUE(data.ok());
  const Images have = installed_images();
  for (const auto& [key, image] : golden) {
    auto it = have.find(key);
    ASSERT_NE(it, have.end()) << key.first << " " << key.second;
    EXPECT_EQ(it->second, image) << key.first << " " << key.second;
  }
}

}  // namespace
