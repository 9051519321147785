// RT_GETENV and RT_GETPARAM: a name in a text field replaced by the value
// of an environment variable or a command-line parameter.
//
// What holds:
// - Every write stays inside the text field's PASSed size, whatever the
//   length argument says.
// - The secret settings and every variable the environment listings leave
//   out (foundation/internal/secret_settings.h, alog_secret_variable) read as unset:
//   their values never reach application code.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/services.h"
#include "foundation/foundation.h"
#include "rtlib/internal/rtdsgn.h"
#include "rtlib/internal/rtpass.h"

namespace {

// Blank-fills text over min(len, cap) bytes and copies as much of value
// as fits there; the bytes copied.
size_t put_value(char* text, size_t cap, int32_t len, const std::string& value) {
  const size_t room = len < 0 ? 0 : std::min(size_t(len), cap);
  std::memset(text, ' ', room);
  const size_t n = std::min(room, value.size());
  std::memcpy(text, value.data(), n);
  return n;
}

// (text by reference, length u32 by reference) of the call: the length
// word is read and written whole, wherever the field lies.
template <class Fn>
int with_length(void* const* args, int count, Fn fn) {
  RtArgs a(args, count);
  if (a.n() < 2 || a.size(1) < 4 || a.data(1) == nullptr || a.data(0) == nullptr) return 0;
  int32_t len = int32_t(get_le32(a.data(1)));
  const int r = fn(a, &len);
  put_le32(a.data(1), uint32_t(len));
  return r;
}

}  // namespace

int rt_getenv(char* text, size_t cap, int32_t* len) {
  if (text == nullptr || len == nullptr || *len < 0) return 0;
  const std::string name = rt_trimmed(text, std::min(size_t(*len), cap));
  if (name.empty() || secret_setting(name) || alog_secret_variable((name + "=").c_str())) return 0;
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return 0;
  const std::string v(value);
  put_value(text, cap, *len, v);
  *len = int32_t(std::min<size_t>(v.size(), INT32_MAX));
  return 1;
}

int rt_getparam(std::string name, char* text, size_t cap, int32_t* len) {
  if (text == nullptr || len == nullptr) return 0;
  if (name.size() > 22) name.resize(22);
  for (int i = 1; const char* arg = com_arg(i); ++i) {
    const char* eq = std::strchr(arg, '=');
    const size_t key = eq != nullptr ? size_t(eq - arg) : std::strlen(arg);
    // An argument without a key ("=x" or empty) names nothing.
    if (key == 0 || key > name.size() || std::memcmp(arg, name.data(), key) != 0) continue;
    if (eq == nullptr) {
      put_value(text, cap, *len, "");
      return 1;
    }
    *len = int32_t(put_value(text, cap, *len, eq + 1));
    return 1;
  }
  return 0;
}

namespace rtdsgn {

// (PCB, text by reference, length u32 by reference).
int RT_GETENV(void* const* args, int count) {
  return with_length(args, count, [](const RtArgs& a, int32_t* len) { return rt_getenv(a.chars(0), a.size(0), len); });
}
int RT_GETPARAM(void* const* args, int count) {
  return with_length(args, count, [](const RtArgs& a, int32_t* len) {
    std::string name;
    a.null_terminate_arg(0, &name);
    return rt_getparam(name, a.chars(0), a.size(0), len);
  });
}

}  // namespace rtdsgn
