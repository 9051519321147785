// The dictionary compiler and what stands beside it, for the services and
// the tools: its driver DD_CMPL (dd1.h), the record layout compile
// (ddcmpl.h), dictionary numbers and the BITMAP (ddano.h), its record
// operations (ddio.h), structure dates (ddstruct.h), the SUMMARY
// description (ddsum.h), the bootstrap of the system dictionaries (bs.h)
// and the restructure of stored data (db.h, dbrest.h); all of them in
// dictionary/internal/.
#pragma once

#include "dictionary/internal/bs.h"
#include "dictionary/internal/db.h"
#include "dictionary/internal/dbrest.h"
#include "dictionary/internal/dd1.h"
#include "dictionary/internal/ddano.h"
#include "dictionary/internal/ddcmpl.h"
#include "dictionary/internal/ddio.h"
#include "dictionary/internal/ddstruct.h"
#include "dictionary/internal/ddsum.h"
