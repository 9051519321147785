// What the image editor's in-process tests share: the caller's row and
// item work files, and the IMAGE record and control block of the
// designer's fixture image (tests/data/ie-edit-run.txt: "0XY" 01, image 1
// of frame 1 of the INPUT process ORDER ENTRY) in change mode.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "editors/ierec.h"
#include "foundation/coding.h"
#include "rtlib/memfile.h"

// The row work file (DROW records) and the item work file (ie_itm
// records), keyed as the designer application keys them.
inline ARB* ie_fixture_rows(MemFiles& files, const char* name) {
  constexpr uint8_t kText = SDB_TEXT, kBin = SDB_BINARY | SDB_UNSIGNED;
  return files.create(name, kDrowSize,
                      {{0, 1, kBin}, {1, 30, kText}, {31, 1, kBin}, {32, 4, kBin}, {36, 1, kBin}, {37, 3, kText},
                       {40, 4, kBin}});
}
inline ARB* ie_fixture_items(MemFiles& files, const char* name) {
  constexpr uint8_t kText = SDB_TEXT, kBin = SDB_BINARY | SDB_UNSIGNED;
  return files.create(name, kIeItmSize,
                      {{0, 1, kBin}, {1, 30, kText}, {31, 1, kBin}, {32, 4, kBin}, {36, 1, kBin}, {37, 3, kText},
                       {40, 4, kBin}, {44, 4, kBin}});
}
// The IMAGE record of the fixture image, `rows` by `cols`.
inline std::vector<uint8_t> ie_fixture_img(uint32_t rows, uint32_t cols) {
  std::vector<uint8_t> img(kDimgSize, ' ');
  img[0] = 2;
  std::memcpy(img.data() + 1, "ORDER ENTRY", 11);
  img[31] = 1;
  put_le32(img.data() + 32, 1);
  img[36] = 1;
  put_le32(img.data() + dimg::rows, rows);
  put_le32(img.data() + dimg::cols, cols);
  return img;
}
// The control block of "0XY" 01 in change mode.
inline std::vector<uint8_t> ie_fixture_ctl() {
  std::vector<uint8_t> ctl(kIeCtlSize, 0);
  std::memcpy(ctl.data() + ie_ctl::ap, "0XY01   ", 8);
  ctl[ie_ctl::mode] = '1';
  ctl[18] = ctl[19] = ' ';
  return ctl;
}
