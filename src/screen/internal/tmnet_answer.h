// The client's answer to a show, read piece by piece: the typed text, the
// display block's answer and result byte, long field values and the
// selected keys. Byte layouts: docs/formats/protocol-show.md, "Answer".
//
// What holds: every count and length the client sends is checked before
// use; nothing is allocated from a count (entries are read one by one, the
// key list grows as entries arrive up to a named cap); nothing is read
// into a buffer too small for it. A broken limit is a protocol error: a
// line under mask 2 and kAnswerBroken, on which the session ends as on a
// broken link.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "screen/internal/tmnet_img.h"
#include "screen/internal/wm1_fmt.h"

struct tmnet_conn;

enum TmnetAnswer : int {
  kAnswerBroken = -1,  // the client broke a limit
  kAnswerLost = 0,     // the link failed
  kAnswerOk = 1,
};

// What a byte client typed into a cell: the show stores it in the item
// under the cell (the window manager's wm_get_ed), with its modified flag.
using TmnetTypedFn = void (*)(wm::Pos cell, uint8_t ch);
// A long value for the item under a cell (`len` bytes in the stored code
// page); the show converts it into the item. Returns nothing: an entry
// without an item is consumed and dropped.
using TmnetLongFn = void (*)(wm::Pos cell, const char* text, size_t len);

// The typed text: a header of type 12 with the 2-byte compressed length,
// the bytes raw, expanded into `scr_tmp`'s text plane (one byte per cell,
// 0 unchanged); for a byte client each changed cell goes to `typed` and
// into `scr`. The first header is where a lost link shows (kAnswerLost);
// `reconnect` (null: none) is called with true before it and false after
// it, so that the link may be taken over by a reconnection only there.
using TmnetReconnectFn = void (*)(tmnet_conn* conn, bool allowed);
int tmnet_recv_text_answer(tmnet_conn* conn, TmnetImages& img, bool utf8, TmnetTypedFn typed,
                           TmnetReconnectFn reconnect = nullptr);

// The display block's answer (56 bytes with `long_block`, else 44) into
// the request's cursor, timeout, key and result type (and second cursor
// and key), and the result byte. The answer's box count goes to
// *answer_boxes, never into the request, whose box count sizes its array.
int tmnet_recv_block_answer(tmnet_conn* conn, wm::ShowRequest* req, bool long_block, int8_t* result,
                            uint32_t* answer_boxes);

// Long values (type 86): the count, then entry by entry; a count above the
// screen's cells is a protocol error.
int tmnet_recv_long_data(tmnet_conn* conn, uint32_t cells, TmnetLongFn apply);

// Selected keys (type 90) as kWmSlctKeyLen-byte entries ended by one of
// kind -1, into `out` (empty for a count of 0).
inline constexpr uint32_t kSlctKeysCap = 10000;
int tmnet_recv_slctkeys(tmnet_conn* conn, std::vector<uint8_t>* out);

// One drop entry of the answer, and the properties of the entry.
struct TmnetDrop {
  uint32_t a = 0, b = 0, c = 0, d = 0;
  uint32_t seq = 0;  // 1, 2, ... within the answer
  char text512[512], text256[256], text16[16], text64[64];
};
struct TmnetDropProp {
  char name[32], value[256];
};
// Writers of the drop records (null: read and dropped): 1, or 0 when the
// write failed.
struct TmnetDropFns {
  int (*info)(const TmnetDrop& drop);
  int (*prop)(const TmnetDrop& drop, const TmnetDropProp& prop);
};
// Drop information (type 92): the count, then each entry with its
// properties; texts blank-filled, longer ones cut and the rest drained.
inline constexpr uint32_t kDropsCap = 10000;
int tmnet_recv_drops(tmnet_conn* conn, const TmnetDropFns& fns);
