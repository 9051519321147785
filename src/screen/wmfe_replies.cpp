// The replies queued for shows, then the reply script's (wmfe_replies.h).
#include "screen/wmfe_replies.h"

#include <deque>
#include <utility>

namespace {

std::deque<WmShowReply>& queued_replies() {
  static std::deque<WmShowReply> replies;
  return replies;
}

}  // namespace

bool wm_front_reply(WmShowReply* reply) {
  std::deque<WmShowReply>& q = queued_replies();
  if (q.empty()) return wm_script_reply(reply);
  *reply = std::move(q.front());
  q.pop_front();
  return true;
}

void screen_standin_push_reply(const WmShowReply& reply) { queued_replies().push_back(reply); }
void screen_standin_push_key(int32_t key) {
  WmShowReply reply;
  reply.key = key;
  queued_replies().push_back(reply);
}
size_t screen_standin_replies_left() { return queued_replies().size(); }
void wm_replies_reset_for_tests() { queued_replies().clear(); }
