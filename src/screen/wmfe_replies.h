// The operator's replies a front end without an operator answers shows
// with, for the show of screen.h and the real show alike: the replies in-process
// tests queue, first in first out, and after them the reply script
// (KIVO_WM_SCRIPT). Only tests queue replies; no product path calls the
// queueing functions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "screen/screen.h"

// The next reply: the first one queued, else the reply script's next one.
// False when none comes (nothing queued and the script missing, ended or
// holding a line it cannot read: told once, in words).
bool wm_front_reply(WmShowReply* reply);
// The reply script's next reply.
bool wm_script_reply(WmShowReply* reply);

// Queues a reply; a key alone is a reply with only the end code.
void screen_standin_push_reply(const WmShowReply& reply);
void screen_standin_push_key(int32_t key);
// The replies still queued.
size_t screen_standin_replies_left();
// Forgets the queued replies.
void wm_replies_reset_for_tests();
// Closes the reply script and forgets how far it was read; the next reply
// opens the file KIVO_WM_SCRIPT names then.
void wm_script_reset_for_tests();
