// A window's items in its item work file (wm1.h), and the handles by which
// attribute runs name them. A handle keeps the item's key (region, row,
// column), never the record's address: the memory file moves records as it
// grows, the key finds the item wherever it lies.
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
#include "screen/internal/wm1_items_state.h"

using namespace wm::wm1_items_state;

namespace wm {

namespace wm1_items_state {


HandleTable<ItemRef>& itm_handles() {
  static HandleTable<ItemRef> t("TITM");
  return t;
}

// The handle of each live item by its window and key.
std::map<ItemKey, uint32_t>& itm_index() {
  static std::map<ItemKey, uint32_t> m;
  return m;
}
ItemKey key_of(Twnd* w, const uint8_t* key) {
  ItemKey k{w, {}};
  std::memcpy(k.second.data(), key, kItemKeySize);
  return k;
}

ARB* item_file(Twnd* w) {
  if (w->items == nullptr) w->items = wm_create_work(INIT_TITM_FDB, w->scope, "wm_insert_itm() - create failed");
  return w->items;
}

void release(uint32_t h) {
  const ItemRef* ref = itm_handles().get(h);
  if (ref != nullptr) itm_index().erase(key_of(ref->w, ref->key));
  delete ref;
  itm_handles().release(h);
}

}  // namespace

uint32_t wm_write_itm(Twnd* w, Treg* reg, const uint8_t* item, int32_t end_row, int32_t end_col,
                      const std::string& snap) {
  std::vector<uint8_t> rec = titm_build(item, end_row, end_col, snap);
  if (rec.empty()) {
    os_fault(KIVO_MODULE, __LINE__, "wm_insert_itm() - item too long");
    return 0;
  }
  put_le32(rec.data() + item_off::region, reg->handle);
  ARB* a = item_file(w);
  if (!wm_rec_op(fm_write, a, rec.data(), uint16_t(rec.size()), 0, 0)) {
    checkstat(a->arb_stat, "wm_insert_itm() - write failed", KIVO_MODULE);
    return 0;
  }
  auto* ref = new ItemRef;
  ref->w = w;
  std::memcpy(ref->key, rec.data(), kItemKeySize);
  const uint32_t h = itm_handles().put(ref);
  w->item_handles.push_back(h);
  itm_index()[key_of(w, ref->key)] = h;
  return h;
}

namespace wm1_items_state {

// Reads the item `ref` names without copying it (with hold when asked):
// the record's address in the file's buffer and its length, or null.
const uint8_t* read_itm(ARB* a, const ItemRef* ref, uint32_t mod, uint16_t* len) {
  uint8_t key[kItemKeySize];
  std::memcpy(key, ref->key, kItemKeySize);
  PROTO_FULL(a, 0, key);
  a->arb_rlen = uint16_t(kTitmMax);
  a->arb_key = nullptr;
  a->arb_key_len = 0;
  const uint8_t* rec = fm_read_fast(a, ARB_EXACT | mod);
  a->arb_mod = 0;
  a->arb_rec = nullptr;
  *len = a->arb_cur_len;
  return rec;
}

}  // namespace

std::vector<uint8_t> wm_read_itm(uint32_t h, bool hold) {
  const ItemRef* ref = itm_handles().get(h);
  if (ref == nullptr || ref->w->items == nullptr) return {};
  ARB* a = ref->w->items;
  uint16_t len = 0;
  const uint8_t* rec = read_itm(a, ref, hold ? uint32_t(ARB_HOLD) : 0u, &len);
  if (rec == nullptr) {
    checkstat(a->arb_stat, "wm_read_itm() - read failed", KIVO_MODULE);
    return {};
  }
  return std::vector<uint8_t>(rec, rec + len);
}

void release_items(Twnd* w, uint32_t region) {
  std::vector<uint32_t> kept;
  std::vector<uint8_t> rec;  // the record area of every item deleted, made at the first
  for (uint32_t h : w->item_handles) {
    const ItemRef* ref = itm_handles().get(h);
    if (ref == nullptr) continue;
    if (region != 0 && get_le32(ref->key + item_off::region) != region) {
      kept.push_back(h);
      continue;
    }
    if (region != 0) {
      if (rec.empty()) rec.resize(kTitmMax, 0);
      std::memcpy(rec.data(), ref->key, kItemKeySize);
      if (!wm_rec_op(fm_read, w->items, rec.data(), uint16_t(rec.size()), 0, ARB_EXACT | ARB_HOLD) ||
          !wm_rec_op(fm_del, w->items, rec.data(), uint16_t(rec.size()), 0, 0))
        checkstat(w->items->arb_stat, "wm_del_reg() - bad item delete", KIVO_MODULE);
    }
    release(h);
  }
  w->item_handles = kept;
  if (region == 0 && w->items != nullptr) {
    FM_CLOSE(w->items, ARB_CLOSE_SCRATCH);
    w->items = nullptr;
  }
}

bool wm_itm_live(uint32_t h) { return itm_handles().valid(h); }

uint32_t wm_find_itm(Twnd* w, uint32_t region, int32_t row, int32_t col) {
  uint8_t key[kItemKeySize];
  put_le32(key + item_off::region, region);
  put_le32(key + item_off::row, uint32_t(row));
  put_le32(key + item_off::col, uint32_t(col));
  const auto it = itm_index().find(key_of(w, key));
  return it != itm_index().end() ? it->second : 0;
}

namespace wm1_items_state {

// Holds the item h names; false when it is gone.
bool hold_itm(ARB* a, const ItemRef* ref) {
  uint16_t len = 0;
  return read_itm(a, ref, ARB_HOLD, &len) != nullptr;
}

}  // namespace

void wm_rewrite_itm(uint32_t h, std::vector<uint8_t>& rec, bool held) {
  const ItemRef* ref = itm_handles().get(h);
  if (ref == nullptr || ref->w->items == nullptr || rec.size() < kTitmFixed ||
      std::memcmp(rec.data(), ref->key, kItemKeySize) != 0) {
    os_fault(KIVO_MODULE, __LINE__, "upd_titm() - bad item");
    return;
  }
  ARB* a = ref->w->items;
  if ((!held && !hold_itm(a, ref)) || !wm_rec_op(fm_rewrite, a, rec.data(), uint16_t(rec.size()), 0, 0))
    checkstat(a->arb_stat, "upd_titm() - rewrite failed", KIVO_MODULE);
}

void wm_delete_itm(uint32_t h) {
  const ItemRef* ref = itm_handles().get(h);
  if (ref == nullptr || ref->w->items == nullptr) return;
  Twnd* w = ref->w;
  uint8_t key[kItemKeySize];
  std::memcpy(key, ref->key, kItemKeySize);
  if (!hold_itm(w->items, ref) || !wm_rec_op(fm_del, w->items, key, kItemKeySize, 0, 0))
    checkstat(w->items->arb_stat, "wm_remove_itm() - delete", KIVO_MODULE);
  w->item_handles.erase(std::remove(w->item_handles.begin(), w->item_handles.end(), h), w->item_handles.end());
  release(h);
}

}  // namespace wm
