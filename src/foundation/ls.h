// Session monitor.
#pragma once

#include <cstdint>

// Declares the session monitor calls, whose definitions have empty bodies.
void ls_monitorSetup();
void ls_monitorUID(const uint8_t* dusr);
void ls_monitor(int kind, int state, const char* a, const char* b, int c, const char* text);
