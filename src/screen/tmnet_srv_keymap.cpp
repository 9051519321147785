// A compiled keymap goes to the client, which answers its handle for it
// (wm1_front.h).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/coding.h"
#include "foundation/com.h"
#include "foundation/os.h"
#include "screen/screen.h"
#include "screen/tmnet_conn.h"
#include "screen/tmnet_log.h"
#include "screen/tmnet_msg.h"
#include "screen/tmnet_rle.h"
#include "screen/wm1_fmt.h"
#include "screen/wm1_front.h"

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
  if (!tmnet_recv_msg(conn, TMNET_MSG_KEYMAP, 4, &handle)) return 0;
  return handle;
}

}  // namespace wm
