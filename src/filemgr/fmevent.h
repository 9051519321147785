// The file event module: the compiled module of a file run at its events
// (fmevent.cpp). It runs compiled code, so it belongs to the layer of the
// process runtime, which registers it with the file manager
// (fm_on_events, filemgr/fmint.h).
#pragma once

#include "filemgr/fmint.h"

const FmEventModule& fm_event_module();
