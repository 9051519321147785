// Conversions of the foundation: the conversion layer (cv.h, which brings
// its block, internal/cnv.h of foundation/codes.h), alphanumeric, date and numeric conversion (cvalp.h,
// cvdat.h, cvnum.h), display texts through compiled conversion blocks
// (cvtext.h), packed values to and from other number forms and as scaled
// binary integers (pd.h, pd_scaled.h), binary arithmetic with scales
// (binc.h); all of them in foundation/internal/. The packed kernel is
// apart, in foundation/pacdec.h, because of its weight.
#pragma once

#include "foundation/internal/binc.h"
#include "foundation/internal/cv.h"
#include "foundation/internal/cvalp.h"
#include "foundation/internal/cvdat.h"
#include "foundation/internal/cvnum.h"
#include "foundation/internal/cvtext.h"
#include "foundation/internal/pd.h"
#include "foundation/internal/pd_scaled.h"
