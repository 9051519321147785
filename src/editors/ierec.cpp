// The image design records' builders (editors/ierec.h): the keys the
// editor and the compiler look records up by, and the DROW record's
// stored length.
#include "editors/ierec.h"

#include <algorithm>
#include <cstring>

#include "foundation/coding.h"
#include "formats/design.h"

// Fills record buffers the caller owns at the byte offsets of ierec.h and keeps no state. The prep
// functions zero the record first, so whatever they don't set stays zero. For row text,
// ie_put_drow pads the record and returns the trimmed length from ie_drow_len, and ie_fill_drow
// puts the blanks back after a read.
static_assert(mwdgt::img + 1 == mwdgt::slot && mwdgt::ptype == 4);

void prep_mwdgt_key(uint8_t* mwdgt, const uint8_t* img_key, const uint32_t* row, const uint32_t* col,
                    const char* ap) {
  std::memset(mwdgt, 0, kMwdgtKeySize);
  put_le32(mwdgt + mwdgt::kind, 6);
  std::memcpy(mwdgt + mwdgt::ptype, img_key, kImgKeyLen);
  std::memset(mwdgt + mwdgt::key42, ' ', 2);
  put_le32(mwdgt + mwdgt::row, row != nullptr ? *row : kIeUnset);
  put_le32(mwdgt + mwdgt::col, col != nullptr ? *col : kIeUnset);
  if (ap != nullptr) std::memcpy(mwdgt + mwdgt::key57, ap, 3);
  else std::memset(mwdgt + mwdgt::key57, ' ', 3);
}

void prep_dchr_key(uint8_t* dchr, const uint8_t* img_key, const uint32_t* row, const uint32_t* col) {
  std::memset(dchr, 0, kDchrSize);
  std::memcpy(dchr, img_key, kImgKeyLen);
  std::memset(dchr + dchr::blank37, ' ', 3);
  // A null row or column stays 0 from the clearing, unlike the 32767 of prep_mwdgt_key.
  if (row != nullptr) put_le32(dchr + dchr::row, *row);
  if (col != nullptr) put_le32(dchr + dchr::col, *col);
  std::memset(dchr + dchr::flags, ' ', 4);
  dchr[dchr::box] = ' ';
}

void prep_dxcept(uint8_t* dxcept, const uint8_t* img_key, const uint32_t* row, const uint32_t* col,
                 const char* lang) {
  std::memset(dxcept, 0, kDxceptSize);
  put_text(dxcept + dxcept::kind, 8, "ROW");
  put_text(dxcept + dxcept::name, 22, "ROW TXT");
  std::memset(dxcept + dxcept::blank30, ' ', 2);
  std::memset(dxcept + dxcept::owner, ' ', dxcept::kOwnerLen);
  if (img_key != nullptr) std::memcpy(dxcept + dxcept::owner, img_key, kImgKeyLen);
  // The row lies inside the owner field, so it must follow the blank fill; a null row leaves four
  // blanks there, not zero.
  if (row != nullptr) put_le32(dxcept + dxcept::row, *row);
  if (lang != nullptr) std::memcpy(dxcept + dxcept::lang, lang, 3);
  else std::memset(dxcept + dxcept::lang, ' ', 3);
  dxcept[dxcept::blank115] = ' ';
  if (col != nullptr) put_le16(dxcept + dxcept::col, uint16_t(*col));
  std::memset(dxcept + dxcept::blank118, ' ', 2);
}

// Text "AB" gives 46; an all-blank row gives 44, the key alone. Only blanks are trimmed: a zero
// byte counts as text.
uint32_t ie_drow_len(const uint8_t* drow) {
  uint32_t n = drow::kTextLen;
  while (n > 0 && drow[drow::text + n - 1] == ' ') --n;
  return uint32_t(drow::text) + n;
}

uint32_t ie_put_drow(uint8_t* drow, const uint8_t* img_key, uint32_t row, const char* text, size_t n) {
  std::memcpy(drow, img_key, kImgKeyLen);
  std::memset(drow + drow::blank37, ' ', 3);
  put_le32(drow + drow::row, row);
  put_text(drow + drow::text, drow::kTextLen, text, std::min<size_t>(n, drow::kTextLen));
  std::memset(drow + drow::tail, ' ', 2);
  return ie_drow_len(drow);
}

// With len 46, bytes 46 to 295 become blank. In a full record the loop walks back over zeros from
// byte 295 and stops at 44, so zero bytes of the row number survive.
void ie_fill_drow(uint8_t* drow, uint32_t len) {
  if (len < uint32_t(kDrowSize)) std::memset(drow + len, ' ', kDrowSize - len);
  // A tail the file manager gave back as zeros (the unstored part of a
  // variable-length record) is blank text too.
  for (int i = kDrowSize - 1; i >= drow::text && drow[i] == 0; --i) drow[i] = ' ';
}
