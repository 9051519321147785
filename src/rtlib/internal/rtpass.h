// The one reader of a runtime subroutine's arguments: the PASS entries of
// the call now running (interp/internal/iicall.h), with the words CALL built for
// them. Every routine of the library that reads its arguments from the
// entries goes through it, so that an entry's declared size bounds every
// read and every write: a value is read over the entry's size at most, a
// result is blank-filled to the entry's size and never written past it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "interp/interp.h"

struct PCB;

// The first n bytes of a text without its trailing blanks (and zero bytes).
inline std::string rt_trimmed(const char* text, size_t n) {
  while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\0')) --n;
  return std::string(text, n);
}

class RtArgs {
 public:
  RtArgs(void* const* args, int count) : args_(args) {
    for (Pif* e = ii_pif_first_arg(); e != nullptr; e = ii_pif_next_arg(e)) pifs_.push_back(e);
    skip_ = count > int(pifs_.size()) ? count - int(pifs_.size()) : 0;
  }
  int n() const { return int(pifs_.size()); }
  // The caller's PCB when the name began with ",", else null.
  void* pcb() const { return skip_ > 0 ? args_[0] : nullptr; }
  PCB* caller() const { return static_cast<PCB*>(pcb()); }
  const Pif* at(int i) const { return i >= 0 && i < n() ? pifs_[size_t(i)] : nullptr; }
  uint8_t* data(int i) const { return at(i) != nullptr ? at(i)->data() : nullptr; }
  uint32_t size(int i) const { return at(i) != nullptr ? at(i)->size : 0; }
  char* chars(int i) const { return reinterpret_cast<char*>(data(i)); }
  int32_t* int32(int i) const { return size(i) >= 4 ? reinterpret_cast<int32_t*>(data(i)) : nullptr; }
  uint32_t* ucs(int i) const { return reinterpret_cast<uint32_t*>(data(i)); }
  // A binary argument's value (1, 2 or 4 bytes, signed).
  int32_t value(int i) const {
    const uint8_t* p = data(i);
    if (p == nullptr) return 0;
    switch (size(i)) {
      case 1: return int8_t(p[0]);
      case 2: return int16_t(get_le16(p));
      case 4: return int32_t(get_le32(p));
      default: return 0;
    }
  }
  // A text argument as a NUL-terminated copy of its whole size.
  const char* text(int i) {
    texts_.emplace_back(chars(i) != nullptr ? std::string(chars(i), size(i)) : std::string());
    return texts_.back().c_str();
  }
  // The value of entry i without its trailing blanks (null_terminate_arg);
  // false when the call has no such entry.
  bool null_terminate_arg(int i, std::string* out) const {
    if (data(i) == nullptr) return false;
    *out = rt_trimmed(chars(i), size(i));
    return true;
  }
  // Writes a result into entry i: blank-filled to the entry's size, then as
  // much of `text` as fits (ut_cpy_fill).
  void fill(int i, const std::string& text) const { fill(i, text.data(), text.size()); }
  void fill(int i, const void* from, size_t n) const {
    char* field = chars(i);
    if (field == nullptr) return;
    std::memset(field, ' ', size(i));
    std::memcpy(field, from, n < size(i) ? n : size(i));
  }
  // The handle CALL gave a file argument.
  uint32_t file(int i) const {
    return at(i) != nullptr && at(i)->area_type() == 2 ? uint32_t(reinterpret_cast<uintptr_t>(args_[skip_ + i])) : 0;
  }
  // The open file a file argument names; null when it names none.
  ARB* file_arb(int i) const { return fm_arb_handles.find(file(i)); }
  bool is_text(int i) const {
    if (at(i) == nullptr) return false;
    uint8_t t = at(i)->elem_type();
    return t == 1 || t == 2 || t == 13 || t == 14;
  }
  bool is_bin(int i) const { return at(i) != nullptr && at(i)->elem_type() == 5; }
  // A count argument (a binary value) that may not pass `limit`: false
  // for a negative count or one past the limit.
  bool count(int i, size_t limit, size_t* out) const {
    const int32_t v = value(i);
    if (v < 0 || size_t(v) > limit) return false;
    *out = size_t(v);
    return true;
  }
  // The length of input argument `in`: argument `len` when it is given and
  // not 0, else the input's size.
  bool input_len(int len, int in, size_t* out) const {
    *out = size(in);
    return n() <= len || value(len) == 0 || count(len, size(in), out);
  }

 private:
  void* const* args_;
  std::vector<Pif*> pifs_;
  int skip_ = 0;
  std::vector<std::string> texts_;
};
