// What tests read and script of the screen subsystem (screen_record.h):
// the call log kept in memory, the window manager's model by its handles,
// the operator's replies tests queue, and a fresh start of the front
// end's state. The strong definitions of wm_hook_log, wm_hook_log_on and
// wm_hook_reply here take over the weak points of screen/wmfe_log.h and
// screen/wmfe_replies.h in every binary that reads the log or queues
// replies.
#include "support/screen_record.h"

#include <deque>
#include <utility>

#include "screen/screen_testseam.h"
#include "screen/tmnet.h"

namespace {

std::deque<WmShowReply>& queued_replies() {
  static std::deque<WmShowReply> replies;
  return replies;
}

// The calls kept: a test that runs a long session logs many, so only the
// latest stay.
constexpr size_t kCallsKept = 20000;

}  // namespace

std::vector<std::string>& screen_standin_calls() {
  static std::vector<std::string> calls;
  return calls;
}

void wm_hook_log(const std::string& line) {
  std::vector<std::string>& calls = screen_standin_calls();
  if (calls.size() >= kCallsKept) calls.erase(calls.begin(), calls.begin() + kCallsKept / 2);
  calls.push_back(line);
}
bool wm_hook_log_on() { return true; }
const wm::Twnd* screen_standin_window(uint32_t wnd) { return wnd != 0 ? wm::wnd_handles().find(wnd) : nullptr; }
const wm::Tsrf* screen_standin_surface(uint32_t srf) { return srf != 0 ? wm::srf_handles().find(srf) : nullptr; }
size_t screen_standin_window_count() { return wm::wnd_handles().live(); }
size_t screen_standin_surface_count() { return wm::srf_handles().live(); }

void screen_standin_push_reply(const WmShowReply& reply) { queued_replies().push_back(reply); }
void screen_standin_push_key(int32_t key) {
  WmShowReply reply;
  reply.key = key;
  queued_replies().push_back(reply);
}
size_t screen_standin_replies_left() { return queued_replies().size(); }

bool wm_hook_reply(WmShowReply* reply) {
  std::deque<WmShowReply>& q = queued_replies();
  if (q.empty()) return false;
  *reply = std::move(q.front());
  q.pop_front();
  return true;
}

void screen_standin_reset() {
  queued_replies().clear();
  tmnet_handshake_reset();
  wm_log_reset_for_tests();
  screen_standin_calls().clear();
  wm_script_reset_for_tests();
}
