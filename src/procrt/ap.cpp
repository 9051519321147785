// The batch executor's hook after a child of an ACTION, UPDATE, JOB or
// STATUS process (procrt/fp.h). The action log that it feeds is not kept
// yet, so a child leaves nothing behind here.
#include "procrt/fp.h"

void ap_post_invoc(PCB*, const uint8_t*) {}
