// What the region, item and menu calls of screen.h (wmhead.cpp) need
// beyond screen.h: the front end's call log.
#pragma once

#include "screen/wmfe_log.h"
