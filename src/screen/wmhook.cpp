// The points where a test library linked in takes over (wm3_show.h,
// wmfe_replies.h, wmfe_log.h). The definitions are weak: the product links nothing
// that replaces them, so the show calls of screen.h go on at once and the
// replies that answer shows are the reply script's, and no call logged is
// kept in memory.

#include "screen/internal/wm3_show.h"
#include "screen/internal/wmfe_replies.h"
#include "screen/internal/wmfe_log.h"

[[gnu::weak]] void wm_hook_show_call() {}
[[gnu::weak]] bool wm_hook_reply(WmShowReply*) { return false; }
[[gnu::weak]] void wm_hook_log(const std::string&) {}
[[gnu::weak]] bool wm_hook_log_on() { return false; }
