// Dictionary numbers of compiled elements, least form (ddano.h).
#include "dictionary/ddano.h"

#include <algorithm>

#include "dictionary/dd1.h"
#include "dictionary/ddio.h"
#include "foundation/coding.h"
#include "foundation/delem.h"

int proc_ano(DdCtx* ctx, int, uint8_t, uint8_t, const uint8_t*, uint32_t* number) {
  if (*number != 0) return 1;
  uint32_t high = 0;
  auto take = [&](const uint8_t* r) {
    high = std::max(high, get_le32(r + delem_off::area));
    return true;
  };
  dd_each(ctx->elem, 0, nullptr, 0, kDelemSize, take);
  dd_each(ctx->melem, 0, nullptr, 0, kDdMelemSize, take);
  if (high == 0xFFFFFFFFu) return 0;
  *number = high + 1;
  return 1;
}
