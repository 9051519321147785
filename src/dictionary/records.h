// The layouts of the design records, one header each in
// dictionary/internal/: FIELD (dfield.h), DOMAIN (ddomain.h), RECORD
// (drecord.h), TOKEN (dtoken.h), MESSAGE1 and MESSAGE2 (dmsg1.h, dmsg2.h).
#pragma once

#include "dictionary/internal/ddomain.h"
#include "dictionary/internal/dfield.h"
#include "dictionary/internal/dmsg1.h"
#include "dictionary/internal/dmsg2.h"
#include "dictionary/internal/drecord.h"
#include "dictionary/internal/dtoken.h"
