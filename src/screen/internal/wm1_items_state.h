// The state of wm1_items.cpp that its test seams (screen_testseam.cpp) reset and
// set: only wm1_items.cpp and the seams include this header.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <utility>
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "screen/internal/wm1.h"
#include "screen/internal/wm1_files.h"

namespace wm {
namespace wm1_items_state {

constexpr size_t kItemKeySize = 12;  // region, row, column

struct ItemRef {
  Twnd* w = nullptr;
  uint8_t key[kItemKeySize] = {};
};
using ItemKey = std::pair<Twnd*, std::array<uint8_t, kItemKeySize>>;

HandleTable<ItemRef>& itm_handles();
std::map<ItemKey, uint32_t>& itm_index();

}  // namespace wm1_items_state
}  // namespace wm
