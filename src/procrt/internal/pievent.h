// The file event module: the compiled module of a file run at its events
// (pievent.cpp). It runs compiled code, so it belongs to the layer of the
// process runtime, whose install function sets it in the file manager
// (fm_on_events, filemgr/internal/fmfi.h).
#pragma once

#include "filemgr/filemgr.h"

const FmEventModule& pi_event_module();

// After an event: the messages the event module left in its message file
// `msgs` go to the message file of `owner` (the process, a PCB, that owns
// the handle; none: they are dropped), and `msgs` is emptied for the next
// event. Nothing without a message file, nor when it is the owner's own.
void pi_copy_messages(void* owner, ARB* msgs);
