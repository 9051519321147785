// The test seams of rtcgi.cpp that rtlib_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "rtlib/rtlib_testseam.h"
#include "rtlib/internal/rtcgi.h"

void rtcgi_reset_for_tests() { rt_cgi_clear(); }
