// The date of an item exchanged in its universal form: 16 characters
// CCYYMMDDHHMNSSTH (element type 15), "--" for a part outside the item's
// parts, all blanks for the null date (foundation/internal/cvdat.h).
//
// What holds: the item's record and conversion block are read, never
// changed, by wm_get_date; wm_set_date changes only the item's internal
// value, its display text in the region and its snapshot.
#pragma once

#include <cstdint>
#include <string>

namespace wm {
struct ItemInfo;
}

// The item's date as a universal date into out16 (16 bytes, no zero byte):
// 1, or 0 for no item, an item that is not a date, or a value that does
// not read as a date. With `value` given, the date is read there instead of
// at the item's internal value.
int wm_get_date(const wm::ItemInfo* info, char* out16, const uint8_t* value);
// Stores the universal date (16 characters) as the item's internal value
// and shows it anew: 1, or 0 for no item, an item that is not a date, or a
// text that is no date or does not fit the item's parts (nothing changed).
int wm_set_date(const wm::ItemInfo* info, const char* date16);
// The item's text as its region shows it; empty for no item.
std::string wm_item_shown(const wm::ItemInfo* info);
