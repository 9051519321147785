// What the widget tokens read of a resource for their image references
// (tmnet_tok.h), from the resolved resource record the window manager
// gives (the RES record of docs/formats/em-module.md):
// - the image kind is the record's 16-bit resource slot (offset 2): slot 0
//   is the image named by the field's value, and its data area is the
//   value buffer the field's text goes into;
// - the two numbers of a kind-0 reference are the first two 32-bit words
//   (offsets 4 and 8), which are also the first stamp {day, hundredths};
//   the second stamp is the words at 12 and 16 (the change stamp); each
//   stamp gives one of the two eight-character names;
// - application id and version at 62 and 65.
#include <algorithm>
#include <cstring>

#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "screen/internal/tmnet_srv.h"
#include "screen/internal/wmres.h"

namespace {

constexpr size_t kSlot = 2, kStamp1 = 4, kStamp2 = 12, kDataLen = 24, kAp = 62, kVer = 65, kData = 67;

// A kind-0 resource takes the field's text (trailing blanks dropped) as its
// value, in place of what it held, never past its value buffer (the
// record's data length + 1 bytes, one kept for the zero byte).
int take_field_text(const TmnetResRef& ref, const char* text, size_t len) {
  uint8_t* rec = wm_get_cres_info(&ref);
  if (rec == nullptr || get_le16(rec + kSlot) != 0) return 0;
  const uint32_t room = get_le32(rec + kDataLen);
  if (room == 0) return 1;
  std::memset(rec + kData, 0, room);
  if (text != nullptr) std::memcpy(rec + kData, text, std::min<size_t>(len, room - 1));
  return 1;
}

int info(const TmnetResRef& ref, TmnetResInfo* out) {
  uint8_t rec[kWmResInfoSize];
  if (wm_get_res_info(&ref, rec) != 1 || get_le32(rec + kWmResInfoLen) == 0) return 0;
  const uint16_t slot = get_le16(rec + kSlot);
  out->kind = uint8_t(std::min<uint16_t>(slot, 0xFF));
  std::memcpy(out->ap, rec + kAp, sizeof out->ap);
  std::memcpy(out->ver, rec + kVer, sizeof out->ver);
  out->no1 = int32_t(get_le32(rec + kStamp1));
  out->no2 = int32_t(get_le32(rec + kStamp1 + 4));
  cv_stamp_name(rec + kStamp1, reinterpret_cast<uint8_t*>(out->name1));
  cv_stamp_name(rec + kStamp2, reinterpret_cast<uint8_t*>(out->name2));
  return 1;
}

const TmnetResFns kFns{take_field_text, info};

}  // namespace

const TmnetResFns* tmnet_srv_res_fns() { return &kFns; }
