// 32-bit handles for pointers kept in fixed layouts.
//
// The common area, invocation records, records of compiled modules and wire
// blocks hold pointers in 4 bytes. In a 64-bit build those 4 bytes hold a
// handle into a typed session table instead: index in the low 20 bits,
// generation in the high 12. Handle 0 is null. A handle whose generation no
// longer matches its slot (stale) or whose index is out of range (forged) is
// an internal fault reported through os_fault, and the lookup yields null.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

void handle_fault(const char* table, uint32_t h);  // reports through os_fault

template <class T>
class HandleTable {
 public:
  static constexpr uint32_t kIndexBits = 20;
  static constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
  static constexpr uint32_t kGenMask = 0xFFFu;

  explicit HandleTable(const char* name) : name_(name) { reset(); }

  // Registers p and returns its handle; null gives handle 0.
  uint32_t put(T* p) {
    if (p == nullptr) return 0;
    uint32_t idx;
    if (!free_.empty()) {
      idx = free_.back();
      free_.pop_back();
    } else {
      idx = uint32_t(slots_.size());
      if (idx > kIndexMask) {
        handle_fault(name_, 0);
        return 0;
      }
      slots_.push_back({nullptr, 1});
    }
    slots_[idx].ptr = p;
    return (uint32_t(slots_[idx].gen) << kIndexBits) | idx;
  }

  // The pointer behind h; null for handle 0. A stale or forged handle is an
  // internal fault and yields null.
  T* get(uint32_t h) const {
    if (h == 0) return nullptr;
    const Slot* s = slot(h);
    if (s == nullptr) {
      handle_fault(name_, h);
      return nullptr;
    }
    return s->ptr;
  }

  // The pointer behind a live handle; null for 0, a stale or a forged
  // handle, without a report (for a fast path that hands those to get).
  T* find(uint32_t h) const {
    const Slot* s = slot(h);
    return s != nullptr ? s->ptr : nullptr;
  }

  // True when h is 0 or names a live slot; never reports.
  bool valid(uint32_t h) const { return h == 0 || slot(h) != nullptr; }

  // Ends h: later lookups of it are faults. Releasing 0 does nothing.
  void release(uint32_t h) {
    if (h == 0) return;
    Slot* s = const_cast<Slot*>(slot(h));
    if (s == nullptr) {
      handle_fault(name_, h);
      return;
    }
    s->ptr = nullptr;
    s->gen = uint16_t((s->gen % kGenMask) + 1);  // 1..4095, never 0
    free_.push_back(h & kIndexMask);
  }

  size_t live() const { return slots_.size() - 1 - free_.size(); }

  void reset() {
    slots_.clear();
    free_.clear();
    slots_.push_back({nullptr, 0});  // index 0: handle 0 is null
  }

 private:
  struct Slot {
    T* ptr;
    uint16_t gen;
  };
  const Slot* slot(uint32_t h) const {
    uint32_t idx = h & kIndexMask;
    uint32_t gen = h >> kIndexBits;
    if (idx == 0 || idx >= slots_.size()) return nullptr;
    const Slot& s = slots_[idx];
    if (s.ptr == nullptr || s.gen != gen) return nullptr;
    return &s;
  }

  const char* name_;
  std::vector<Slot> slots_;
  std::vector<uint32_t> free_;
};
