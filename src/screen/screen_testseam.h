// Test seams of the screen stand-in (screen_standin.cpp): the calls it
// recorded and the answers tests give it. Included only by tests and the
// stand-in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "screen/screen.h"

// What the stand-in was asked, one line per call ("wm_init", "wm_finish"...).
std::vector<std::string>& screen_standin_calls();
// The stand-in's protocol client stops answering pings.
void screen_standin_set_client_gone(bool gone);
// Keys the stand-in's waiting shows return, first in first out; when none
// is queued a waiting show ends with the cancel key (278).
void screen_standin_push_key(int32_t key);
