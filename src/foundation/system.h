// The Unix layer of the foundation: Unix services of the session
// (ssunix.h), temporary, print and resource files (ssfile.h), system
// libraries opened on first use (syslib.h), the interval timer
// (waittimer.h), time values and dates (daytime.h); all of them in
// foundation/internal/. The heaviest theme but pacdec.h (ssunix.h's
// standard headers): what needs no more than logs, the audit trail,
// ciphers, Unicode or dynamic libraries takes foundation/services.h.
#pragma once

#include "foundation/internal/daytime.h"
#include "foundation/internal/ssfile.h"
#include "foundation/internal/ssunix.h"
#include "foundation/internal/syslib.h"
#include "foundation/internal/waittimer.h"
