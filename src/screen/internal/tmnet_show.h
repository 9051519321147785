// One show on a graphical client's link: everything the client needs to
// draw the screen, in the exchange's order, then its answer. The parts
// live beside it (tmnet_diff, tmnet_fields, tmnet_menus, tmnet_answer);
// this module orders them and keeps what a session carries from show to
// show.
//
// What holds:
// - os_ready is 0 during the exchange and 1 again on every way out.
// - The language goes at the first show and after a change, never again
//   for a reconnection: its cache is never cleared.
// - The answer's box count never reaches the request, whose box count
//   sizes the window manager's box array.
// - Selected keys are handed back in the result, never kept here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "screen/internal/tmnet_answer.h"
#include "screen/internal/tmnet_fields.h"
#include "screen/internal/tmnet_menus.h"

struct tmnet_conn;

// Bits of the first mask the exchange tests.
inline constexpr uint32_t TMNET_FEATURE_LANGUAGE = 0x100;
inline constexpr uint32_t TMNET_FEATURE_LONG_DATA = 0x40000;
inline constexpr uint32_t TMNET_FEATURE_UTF8_MESSAGES = 0x100000;
// Show request modes the exchange reads.
inline constexpr uint8_t kShowCompare = 0x20;
inline constexpr uint8_t kShowSave = 0x40;
// The key of a lost link.
inline constexpr int32_t kKeyLinkLost = 355;

// What a session carries from show to show.
struct TmnetShowState {
  uint8_t lang[7] = {};                      // the language last sent
  uint32_t menu_cksum[kTmnetMenus] = {};     // forgotten at a reconnection
};

// One message of the list shown with the screen.
struct TmnetListMsg {
  uint32_t key = 0;
  uint16_t severity = 0;
  std::string text;
};

// What one exchange needs besides the request.
struct TmnetShowInput {
  tmnet_conn* conn = nullptr;
  int version = 4;                          // the client's protocol version
  bool send_stack_list = false;
  TmnetShowEnv env;                         // masks, sizes, images, tokens
  TmnetFieldFns fields{};                   // the items under cells
  std::vector<uint32_t> stack;              // process identities, the current one first
  const std::vector<TmnetMenuEntry>* menus = nullptr;  // three lists, or none
  const std::vector<TmnetListMsg>* messages = nullptr;  // the message list, or none
  TmnetTypedFn typed = nullptr;             // a byte client's typed characters
  TmnetLongFn long_value = nullptr;         // long values into items
  void (*empty_drops)() = nullptr;          // empties both drop files
  TmnetDropFns drops{};                     // writes drop records
  TmnetReconnectFn reconnect = nullptr;     // allows reconnection around the answer's first header
};

struct TmnetShowResult {
  int status = kAnswerOk;         // kAnswerLost: key 355; kAnswerBroken: the client broke a limit
  int8_t result = 0;              // the client's result byte
  uint32_t answer_boxes = 0;      // the answer's box count, logged only
  std::vector<uint8_t> slctkeys;  // the selected keys, or none
};

// One exchange; the images are the session's (tmnet_img.h).
TmnetShowResult tmnet_show_exchange(wm::ShowRequest* req, const TmnetShowInput& in, TmnetImages& img,
                                    TmnetShowState& state);

// The records of a message list (la.h) in its key order; none for 0 or an
// unknown list.
std::vector<TmnetListMsg> tmnet_list_messages(uint32_t list);
