// The menu process's hooks that the frame processor calls (procrt/fp.h).
// The menu executor builds on them; until it exists a menu frame starts
// with nothing of its own.
#include "procrt/fp.h"

void mp_sof(PCB*) {}
