// Logic conversion.
//
// MINIMAL FORM until the logic conversion is built: the logic area is
// filled; values are not converted yet (status 200070).
#include "foundation/cvlog.h"

#include <cstring>

#include "foundation/com.h"
#include "foundation/cv.h"

int set_cnv_log(uint8_t* cnv) {
  using namespace cnv_off;
  std::memcpy(cnv + log_lang, com->com_lang, 3);
  // com_yes_no holds each letter lower case first ("yYnN").
  cnv[log_yes_up] = com->com_yes_no[1];
  cnv[log_yes_lo] = com->com_yes_no[0];
  cnv[log_no_up] = com->com_yes_no[3];
  cnv[log_no_lo] = com->com_yes_no[2];
  return 1;
}

int log_itoe(uint8_t* cnv) { return cv_not_converted(cnv, true); }

int log_etoi(uint8_t* cnv) { return cv_not_converted(cnv, false); }
