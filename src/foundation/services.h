// Services of the foundation that need no Unix layer: log channels
// (alog.h), the audit trail (audit.h), dynamic libraries loaded and called
// by name (call.h), Unicode and code pages (uc.h), passwords and ciphers
// (ut_crypt.h); all of them in foundation/internal/.
#pragma once

#include "foundation/internal/alog.h"
#include "foundation/internal/audit.h"
#include "foundation/internal/call.h"
#include "foundation/internal/uc.h"
#include "foundation/internal/ut_crypt.h"
