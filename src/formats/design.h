// The design side of the formats, for the compiler, the editors, the
// designer and the tools: the statement verbs (scverb.h), the statement
// vocabulary and parser (se_parse.h), the statement editor's 64-byte request
// (editreq.h) and the master widget record (mwdgt.h); all of them in
// formats/internal/.
#pragma once

#include "formats/internal/editreq.h"
#include "formats/internal/mwdgt.h"
#include "formats/internal/scverb.h"
#include "formats/internal/se_parse.h"
