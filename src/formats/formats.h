// The compiled-code formats as other folders see them, the folder's door:
// the interpreter's instructions (inst.h), the compiled module (emfmt.h)
// and its sub-files' record I/O (emrec.h), the predefined records (pdf.h),
// the query files (pbfmt.h) and the selection statements of a query with
// its read path (pbutil.h), the compile error record (cmplerr.h), a
// report's control block with its print image (rptblk.h), the report's
// standard record (stdrec.h) and the FORM and PRINTER records (formrec.h);
// all of them in formats/internal/. The design side: formats/design.h; the
// report widget record: formats/rptwdgt.h.
#pragma once

#include "formats/internal/cmplerr.h"
#include "formats/internal/emfmt.h"
#include "formats/internal/emrec.h"
#include "formats/internal/formrec.h"
#include "formats/internal/inst.h"
#include "formats/internal/opfmt.h"
#include "formats/internal/pbfmt.h"
#include "formats/internal/pbutil.h"
#include "formats/internal/pdf.h"
#include "formats/internal/rptblk.h"
#include "formats/internal/stdrec.h"
