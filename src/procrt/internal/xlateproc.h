// The process "TRANSLATE FIELD" that translates fields for the file manager
// (filemgr/internal/fmxlate.h, fm_on_xlate_proc): loaded once for the session, run
// through the interpreter.
#pragma once

#include "filemgr/filemgr.h"

const FmXlateProc& pi_xlate_proc();
