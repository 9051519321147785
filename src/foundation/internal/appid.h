// Tests on application ids: the applications of the system itself. Every
// layer asks them (the conversions, the file manager, the drivers), so they
// live in the foundation's base layer; filemgr/internal/rtmacros.h offers them with
// the other runtime helpers.
#pragma once

#include <cstdint>

// One of the twelve applications of the system itself.
uint8_t IS_ZUV_AP(const char* ap3);
// A system-administration application: "0SA", "0AI" or "0CD".
uint8_t IS_SYS_AP(const char* ap3);
