// Export and import of an application's data ("MU"): the export and
// import (mu.h), their CSV text (mucsv.h), the portable text of one field
// (muport.h) and one file's move between its native form and a PORT file
// (muxlate.h); all of them in dictionary/internal/.
#pragma once

#include "dictionary/internal/mu.h"
#include "dictionary/internal/mucsv.h"
#include "dictionary/internal/muport.h"
#include "dictionary/internal/muxlate.h"
