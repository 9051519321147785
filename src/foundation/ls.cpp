// Session monitor. Minimal form: no monitor is kept yet.
#include "foundation/ls.h"

void ls_monitorSetup() {}
void ls_monitorUID(const uint8_t*) {}
void ls_monitor(int, int, const char*, const char*, int, const char*) {}
