// What the image editor's in-process tests share: the caller's row and
// item work files, and the IMAGE record and control block of the
// designer's fixture image (tests/data/ie-edit-run.txt: "0XY" 01, image 1
// of frame 1 of the INPUT process ORDER ENTRY) in change mode.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "editors/ierec.h"
#include "formats/design.h"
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
// The widget work file (master widget records), keyed by kind, owner
// and position with duplicates.
inline ARB* ie_fixture_wdgts(MemFiles& files, const char* name) {
  constexpr uint8_t kText = SDB_TEXT, kBin = SDB_BINARY | SDB_UNSIGNED;
  return files.create(name, kMwdgtSize,
                      {{0, 4, kBin}, {4, 1, kBin}, {5, 30, kText}, {35, 1, kBin}, {36, 4, kBin}, {40, 1, kBin},
                       {48, 4, kBin}, {52, 4, kBin}},
                      KDB_DUP);
}
// A master widget of `kind` of the image `img` at (row, col), one row of
// `ncols`, of widget type `wtype`, written to the widget work file.
inline void ie_fixture_add_wdgt(ARB* wdgts, const std::vector<uint8_t>& img, uint32_t kind, uint32_t row,
                                uint32_t col, uint32_t ncols, uint8_t wtype = 1) {
  std::string r(kMwdgtSize, '\0');
  auto* p = reinterpret_cast<uint8_t*>(r.data());
  pi_init_mwdgt(p);
  put_le32(p + mwdgt::kind, kind);
  std::memcpy(p + mwdgt::ptype, img.data(), kImgKeyLen);
  put_le32(p + mwdgt::row, row);
  put_le32(p + mwdgt::col, col);
  put_le32(p + mwdgt::rows, 1);
  put_le32(p + mwdgt::cols, ncols);
  p[mwdgt::wtype] = wtype;
  p[mwdgt::res_kind] = 1;
  MemFiles::add(wdgts, r);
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
