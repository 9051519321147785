// Arguments of the runtime subroutine now running (see rtargs.h): the
// reader the interpreter registered, or no call.
#include "foundation/internal/rtargs.h"

namespace {
RtArgReader g_reader{};  // rt_on_args
}  // namespace

void rt_on_args(const RtArgReader& reader) { g_reader = reader; }

uint32_t ii_get_arg_size(int n) { return g_reader.size != nullptr ? g_reader.size(n) : 0; }

IiArgEntry* ii_get_first_arg() { return g_reader.first != nullptr ? g_reader.first() : nullptr; }

IiArgEntry* ii_get_next_arg(IiArgEntry* entry) {
  return g_reader.next != nullptr && entry != nullptr ? g_reader.next(entry) : nullptr;
}
