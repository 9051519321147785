// The point where a test library linked in takes over (wm3_show.h). The
// definition is weak: the product links nothing that replaces it, so the
// show calls of screen.h go on at once.

#include "screen/wm3_show.h"

[[gnu::weak]] void wm_hook_show_call() {}
