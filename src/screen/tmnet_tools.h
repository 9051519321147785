// What the terminal tools and the services' terminal I/O use beyond
// screen/tmnet.h: the terminal I/O (tmnet_io.h) and the key definitions
// (tmnet_keydef.h); both in screen/internal/.
#pragma once

#include "screen/internal/tmnet_io.h"
#include "screen/internal/tmnet_keydef.h"
