// Dates of items in their universal form (wmdate.h): the internal value
// goes through the standard date parts, as every date conversion does
// (foundation/internal/cvdat.h).
#include "screen/internal/wmdate.h"

#include <cstring>
#include <vector>

#include "foundation/codes.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "screen/internal/wm1.h"
#include "screen/internal/wm1_fmt.h"
#include "screen/internal/wm2_reg.h"
#include "screen/internal/wm3_pos.h"
#include "screen/internal/wm3_show.h"

namespace {

// The item's record when it is a date item, else empty.
std::vector<uint8_t> date_item(const wm::ItemInfo* info, bool hold) {
  if (info == nullptr || info->item == 0 || !wm::wm_itm_live(info->item)) return {};
  std::vector<uint8_t> rec = wm::wm_read_itm(info->item, hold);
  if (rec.size() < wm::kTitmFixed || !is_elem_date(rec[wm::item_off::cnv + cnv_off::type])) return {};
  return rec;
}

}  // namespace

int wm_get_date(const wm::ItemInfo* info, char* out16, const uint8_t* value) {
  std::vector<uint8_t> rec = date_item(info, false);
  if (rec.empty()) return 0;
  uint8_t* cnv = rec.data() + wm::item_off::cnv;
  date_desc d;
  INT_DATE(&d, cnv, 0);
  if (value != nullptr) d.val = const_cast<uint8_t*>(value);  // read only: cv_ntos_date
  return cv_date_to_universal(&d, reinterpret_cast<uint8_t*>(out16));
}

int wm_set_date(const wm::ItemInfo* info, const char* date16) {
  if (date16 == nullptr) return 0;
  std::vector<uint8_t> rec = date_item(info, true);
  if (rec.empty()) return 0;
  wm::Treg* g = wm::reg_handles().get(get_le32(rec.data() + wm::item_off::region));
  if (g == nullptr) return 0;
  uint8_t* cnv = rec.data() + wm::item_off::cnv;
  // The value input goes to (never the null value a null item shows).
  date_desc d;
  INT_DATE(&d, cnv, 1);
  if (!cv_date_from_universal(&d, reinterpret_cast<const uint8_t*>(date16))) return 0;
  {
    wm::DispBind bind(g, rec.data());
    cv_itoe(cnv);
  }
  wm::update_titm_snap(&rec, wm::item_shown_text(g, rec.data()).c_str());
  wm::wm_rewrite_itm(info->item, rec, true);
  return 1;
}

std::string wm_item_shown(const wm::ItemInfo* info) {
  if (info == nullptr || info->item == 0 || !wm::wm_itm_live(info->item)) return {};
  const std::vector<uint8_t> rec = wm::wm_read_itm(info->item);
  if (rec.size() < wm::kTitmFixed) return {};
  const wm::Treg* g = wm::reg_handles().get(get_le32(rec.data() + wm::item_off::region));
  return g != nullptr ? wm::item_shown_text(g, rec.data()) : std::string();
}
