// A compiled keymap goes to the client, which answers its handle for it
// (wm1_front.h).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "screen/internal/scrsvc.h"
#include "screen/internal/tmnet_conn.h"
#include "screen/internal/tmnet_log.h"
#include "screen/internal/tmnet_msg.h"
#include "screen/internal/tmnet_rle.h"
#include "screen/internal/wm1_fmt.h"
#include "screen/internal/wm1_front.h"

namespace {

// The agreed feature of a client that takes a keymap's rows.
constexpr uint32_t kFeatureKeymapRows = 0x4;
// The wire's count and compressed length are 16-bit.
constexpr size_t kField16 = 0xFFFF;

bool send_u16(tmnet_conn* conn, size_t v) {
  uint8_t b[2];
  put_be16(b, uint16_t(v));
  return tmnet_send_msg(conn, TMNET_MSG_KEYMAP, 2, b) != 0;
}

// The rows with every word big-endian, compressed with the byte run-length
// format into *rec (its compressed length); false, an internal fault, when
// the count or the compressed length would not fit its 16-bit field.
bool compress_rows(const std::vector<wm::KeymapRow>& rows, std::vector<uint8_t>* rec) {
  if (rows.size() > kField16) {
    os_fault("TMNETSRV", __LINE__, "a keymap of %zu rows exceeds its 2-byte count", rows.size());
    return false;
  }
  const size_t n = rows.size() * wm::kKeymapRowSize;
  rec->assign(tmnet_rle_worst(n), 0);
  uint8_t* p = rec->data();
  for (const wm::KeymapRow& k : rows) {
    put_be16(p, k.code);
    for (size_t i = 0; i < 25; ++i) put_be16(p + 2 + 2 * i, k.seq[i]);
    p += wm::kKeymapRowSize;
  }
  rec->resize(tmnet_compress_record(rec->data(), n));
  if (rec->size() > kField16) {
    os_fault("TMNETSRV", __LINE__, "a keymap compressed to %zu bytes exceeds its 2-byte length", rec->size());
    return false;
  }
  return true;
}

// The client's handle for a keymap: its 4 raw bytes. An interrupt the
// client sent meanwhile (a header of length 0 and type 95) comes first: its
// first 4 bytes are zero, as a zero handle is, so 4 zero bytes are an
// interrupt when the header's other 4 bytes are already waiting (a header
// goes in one write). Each interrupt met is handed back to the connection
// behind the handle, so the next receive serves it; a look past a zero
// handle that met no interrupt is handed back too. 0 when the link failed.
bool recv_handle(tmnet_conn* conn, uint32_t* handle) {
  const uint8_t interrupt[kTmnetHdrSize] = {0, 0, 0, 0, uint8_t(TMNET_MSG_INTERRUPT), 0, 0, 0};
  int interrupts = 0;
  std::vector<uint8_t> ahead;
  uint8_t b[4];
  for (;;) {
    if (!tmnet_recv_msg(conn, TMNET_MSG_KEYMAP, sizeof b, b)) return false;
    if (tmnet_packet_headers() || std::memcmp(b, interrupt, sizeof b) != 0) break;
    uint8_t rest[4];
    tmnet_set_recv_timeout(0);
    if (!tmnet_recv_msg(conn, TMNET_MSG_KEYMAP, sizeof rest, rest)) break;  // nothing waits: a zero handle
    if (std::memcmp(rest, interrupt + sizeof b, sizeof rest) != 0) {
      ahead.assign(rest, rest + sizeof rest);
      break;
    }
    tmnet_dbg_log(1, "srv_keymap: an interrupt before the handle, served after it");
    ++interrupts;
  }
  std::vector<uint8_t> later;
  for (int i = 0; i < interrupts; ++i) later.insert(later.end(), interrupt, interrupt + sizeof interrupt);
  later.insert(later.end(), ahead.begin(), ahead.end());
  if (!later.empty()) tmnet_unread(conn, later.data(), uint32_t(later.size()));
  std::memcpy(handle, b, sizeof b);
  return true;
}

}  // namespace

namespace wm {

// The handle's four bytes are the client's, kept in the order they came:
// they go back unchanged in every display block.
uint32_t tmnet_srv_keymap(const std::string& name10, const std::vector<uint8_t>& rows) {
  tmnet_conn* conn = tmnet_conn_of(com->com_conn);
  if (conn == nullptr) return 0;
  char name[10];
  std::memset(name, ' ', sizeof name);
  std::memcpy(name, name10.data(), std::min(name10.size(), sizeof name));
  tmnet_dbg_log(1, "srv_keymap: %-10.10s", name);
  // The rows are ready before anything goes, so a keymap too large for
  // its fields sends nothing.
  std::vector<KeymapRow> list;
  keymap_rows_get(rows.data(), rows.size(), &list);
  const bool with_rows = !list.empty() && tmnet_srv_check_feature(kFeatureKeymapRows);
  std::vector<uint8_t> rec;
  if (with_rows && !compress_rows(list, &rec)) return 0;
  if (!tmnet_send_msg(conn, TMNET_MSG_KEYMAP | TMNET_MSG_HEADER, 0, nullptr) ||
      !tmnet_send_msg(conn, TMNET_MSG_KEYMAP, sizeof name, name) || !send_u16(conn, with_rows ? list.size() : 0))
    return 0;
  if (with_rows && (!send_u16(conn, rec.size()) ||
                    !tmnet_send_msg(conn, TMNET_MSG_KEYMAP, uint32_t(rec.size()), rec.data())))
    return 0;
  uint32_t handle = 0;
  if (!recv_handle(conn, &handle)) return 0;
  return handle;
}

}  // namespace wm
