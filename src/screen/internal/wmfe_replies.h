// The operator's replies a front end without an operator answers shows
// with, for the show of screen.h and the real show alike: the reply
// script (KIVO_WM_SCRIPT), after the replies a test library linked in
// gives at the weak point wm_hook_reply (the product links none).
#pragma once

#include <cstddef>
#include <cstdint>

#include "screen/internal/scrsvc.h"

// The next reply: the test library's, else the reply script's next one.
// False when none comes (nothing queued and the script missing, ended or
// holding a line it cannot read: told once, in words).
bool wm_front_reply(WmShowReply* reply);
// The reply script's next reply.
bool wm_script_reply(WmShowReply* reply);

// The point where a test library linked in answers a show first
// (wmhook.cpp): false, no reply, in the product.
bool wm_hook_reply(WmShowReply* reply);
