// Field references behind handles (rtaddr.h). A reference records the
// scope level it was made at and a pool of that level named with a serial
// number of its own; the level's end releases the pool (mm_clr_scope), so
// a reference whose pool can no longer be found by its name is dead, even
// when a later process has entered the same level since.
#include "rtlib/internal/rtaddr.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "rtlib/internal/rtpass.h"
#include "rtlib/internal/rtaddr_state.h"

using namespace rtaddr_state;

namespace rtaddr_state {


AddrState& state() {
  static AddrState s;
  return s;
}

void pool_name(uint32_t serial, char (&name)[kMmNameLen + 1]) { std::snprintf(name, sizeof name, "RA%08X", serial); }

bool level_alive(uint32_t level, uint32_t serial) {
  char name[kMmNameLen + 1] = {};
  pool_name(serial, name);
  return mm_find_pool(name, level) != nullptr;
}

// The serial of the current level's marker pool, made when the level has
// none alive.
uint32_t level_serial(uint32_t level) {
  AddrState& s = state();
  for (const LevelPool& p : s.pools)
    if (p.level == level && level_alive(level, p.serial)) return p.serial;
  std::erase_if(s.pools, [level](const LevelPool& p) { return p.level >= level; });
  const uint32_t serial = ++s.next_serial;
  char name[kMmNameLen + 1] = {};
  pool_name(serial, name);
  if (mm_create_pool(name, level, 0) == nullptr) return 0;
  s.pools.push_back({level, serial});
  return serial;
}

// Releases the references whose level has ended.
void sweep() {
  AddrState& s = state();
  for (size_t i = s.refs.size(); i-- > 0;) {
    if (level_alive(s.refs[i]->level, s.refs[i]->serial)) continue;
    s.table.release(s.handles[i]);
    s.refs.erase(s.refs.begin() + ptrdiff_t(i));
    s.handles.erase(s.handles.begin() + ptrdiff_t(i));
  }
  std::erase_if(s.pools, [](const LevelPool& p) { return !level_alive(p.level, p.serial); });
}

uint32_t current_level() { return com != nullptr ? com->com_scope_lvl : 0; }

// The handle of entry 0 stored in entry 1; 0 when nothing was stored.
uint32_t store_handle(void* const* args, int count) {
  RtArgs a(args, count);
  uint8_t* target = a.data(1);
  if (a.data(0) == nullptr || a.size(0) == 0 || target == nullptr || a.size(1) < 4) return 0;
  const uint32_t h = rt_addr_put(a.data(0), a.size(0));
  if (h != 0) put_le32(target, h);
  return h;
}

}  // namespace

uint32_t rt_addr_put(uint8_t* field, uint32_t size) {
  if (field == nullptr || size == 0) return 0;
  sweep();
  AddrState& s = state();
  const uint32_t level = current_level();
  const uint32_t serial = level_serial(level);
  if (serial == 0) return 0;
  // A field asked for again at its level keeps its handle: a loop that
  // asks each time does not fill the table.
  for (size_t i = 0; i < s.refs.size(); ++i) {
    const FieldRef& r = *s.refs[i];
    if (r.data == field && r.size == size && r.level == level && r.serial == serial) return s.handles[i];
  }
  auto ref = std::make_unique<FieldRef>(FieldRef{field, size, level, serial});
  const uint32_t h = s.table.put(ref.get());
  if (h == 0) return 0;
  s.refs.push_back(std::move(ref));
  s.handles.push_back(h);
  return h;
}

uint8_t* rt_addr_field(uint32_t h, uint32_t offset, uint32_t n) {
  AddrState& s = state();
  if (h == 0 || !s.table.valid(h)) return nullptr;
  const FieldRef* r = s.table.get(h);
  if (r == nullptr || !level_alive(r->level, r->serial)) return nullptr;
  if (offset > r->size || n > r->size - offset) return nullptr;
  return r->data + offset;
}

size_t rt_addr_count() { return state().refs.size(); }

namespace rtaddr {

int rt_get_addr(void* const* args, int count) { return int(store_handle(args, count)); }

int get_addr(void* const* args, int count) { return store_handle(args, count) != 0 ? 1 : 0; }

}  // namespace rtaddr
