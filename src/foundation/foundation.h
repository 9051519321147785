// The foundation as other folders see it, the folder's door, and its common
// part: the common area (com.h), utilities (ut.h), the operating-system
// layer with os_fault (os.h) and the secret settings (secret_settings.h),
// all of them in foundation/internal/, with the codes and fixed layouts
// of foundation/codes.h. The others: foundation/memory.h, conversions.h,
// system.h, services.h, coding.h and pacdec.h, in foundation/ beside it
// (the folder's README says which header holds what).
#pragma once

#include "foundation/codes.h"
#include "foundation/internal/com.h"
#include "foundation/internal/os.h"
#include "foundation/internal/secret_settings.h"
#include "foundation/internal/ut.h"
