// Names from stamps (stampname.h): the conversions' stamp name (cvalp.h).
#include "dictionary/internal/stampname.h"

#include "foundation/conversions.h"

int pl_gen_nam(const void*, const uint8_t* stamp8, char* name8) {
  cv_stamp_name(stamp8, reinterpret_cast<uint8_t*>(name8));
  return 1;
}
