// The keyboard definition of a client session (tmnet_keydef.h), and the
// server's operation that stores what the client defined.
#include "screen/internal/tmnet_keydef.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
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

namespace {

using wm::KeyCombination;
using wm::kKeydefWords;

// First byte of each two-byte status, in either direction. The code here tests only the second
// byte.
constexpr uint8_t kStatusFirst = 2;
// Closes the code list on the wire and also fills the sequence buffer, so the last entry's words
// are all 0xFFFF as well.
constexpr uint16_t kEndMark = 0xFFFF;

bool send(tmnet_conn* conn, uint16_t type, uint32_t n, const void* p) { return tmnet_send_msg(conn, type, n, p) != 0; }
bool recv(tmnet_conn* conn, uint16_t type, uint32_t n, void* p) { return tmnet_recv_msg(conn, type, n, p) != 0; }

// Logs the value beside its limit and yields -1, so a failed check can log and return in one
// statement.
int refused(const char* what, uint64_t value, uint64_t limit) {
  tmnet_dbg_log(2, "kivokeys: %s %llu, limit %llu", what, (unsigned long long)value, (unsigned long long)limit);
  return -1;
}

}  // namespace

// Returns 1 when a definition was sent, 0 when the server has no keymap file or the dialogue ended
// without a result, and -1 when the link fails or conn is null. term10 and user3 receive 10 and 3
// raw bytes with no NUL added.
int tmnet_keydef_client(tmnet_conn* conn, wm::KeydefIo& io, uint8_t* term10, uint8_t* user3) {
  uint8_t status[2] = {};
  if (conn == nullptr || !recv(conn, TMNET_MSG_REMAP, 2, status)) return -1;
  if (status[1] == 0) {
    io.put("\n\nUnable to Create a KeyMap File\n\n");
    return 0;
  }
  if (!recv(conn, TMNET_MSG_REMAP, 10, term10) || !recv(conn, TMNET_MSG_REMAP, 3, user3)) return -1;
  char line[64];
  // The precision bounds the read because the received field need not hold a NUL.
  std::snprintf(line, sizeof line, "Terminal Type: %.*s\n", 10, reinterpret_cast<const char*>(term10));
  io.put(line);
  std::snprintf(line, sizeof line, "KIVO User ID : %.*s\n", 3, reinterpret_cast<const char*>(user3));
  io.put(line);
  // The server has nothing to ask about the keymaps it holds: they are
  // replaced only when the definition ends with a result.
  const wm::KeydefOutcome out = wm::keydef_dialogue(io, false);
  status[0] = kStatusFirst;
  // A dialogue without a result still sends a status, because tmnet_keydef_serve is waiting for
  // those two bytes.
  if (!out.done) {
    status[1] = 0;
    return send(conn, TMNET_MSG_REMAP, 2, status) ? 0 : -1;
  }
  io.put("\nDeleting existing keyboard layout for this terminal ...\n");
  status[1] = 1;
  // Two combinations give n = 3, so 6 code bytes and 3 * kKeydefWords sequence words.
  const size_t n = out.combos.size() + 1;  // the end mark's entry last
  std::vector<uint8_t> codes(2 * n);
  // The compression works in this same buffer and its output can be longer than its input, hence
  // the worst-case size. The loop below leaves the last entry alone, so that one keeps the fill
  // value.
  std::vector<uint16_t> seqs(tmnet_rle_worst(n * kKeydefWords), kEndMark);
  for (size_t i = 0; i < out.combos.size(); ++i) {
    put_be16(&codes[2 * i], out.combos[i].code);
    std::memcpy(&seqs[i * kKeydefWords], out.combos[i].seq.data(), kKeydefWords * 2);
  }
  put_be16(&codes[2 * (n - 1)], kEndMark);
  const size_t len = tmnet_compress_u16_record(seqs.data(), n * kKeydefWords);
  uint8_t count[2], length[4];
  put_be16(count, uint16_t(n));
  put_be32(length, uint32_t(len));
  // The server reads in exactly this order: status, count, codes, compressed length, compressed
  // words. The chain stops at the first send that fails.
  const bool sent = send(conn, TMNET_MSG_REMAP, 2, status) && send(conn, TMNET_MSG_REMAP, 2, count) &&
                    send(conn, TMNET_MSG_REMAP, uint32_t(codes.size()), codes.data()) &&
                    send(conn, TMNET_MSG_REMAP, 4, length) && send(conn, TMNET_MSG_REMAP, uint32_t(len), seqs.data());
  return sent ? 1 : -1;
}

// Returns 1 with the combinations, 0 when there is no file or the client defined nothing, and -1
// on a broken link or a refused value. The list is filled only after every check has passed, so
// any other result leaves it empty.
int tmnet_keydef_serve(tmnet_conn* conn, bool file_ready, const uint8_t* term10, const uint8_t* user3,
                       std::vector<KeyCombination>* combos) {
  combos->clear();
  const uint8_t status[2] = {kStatusFirst, uint8_t(file_ready ? 1 : 0)};
  // The empty header message announces the exchange; tmnet_keydef_client begins reading at the
  // status that follows it.
  if (!send(conn, TMNET_MSG_HEADER | TMNET_MSG_REMAP, 0, nullptr) || !send(conn, TMNET_MSG_REMAP, 2, status))
    return -1;
  if (!file_ready) return 0;
  uint8_t answer[2];
  if (!send(conn, TMNET_MSG_REMAP, 10, term10) || !send(conn, TMNET_MSG_REMAP, 3, user3) ||
      !recv(conn, TMNET_MSG_REMAP, 2, answer))
    return -1;
  if (answer[1] == 0) return 0;
  uint8_t count[2];
  if (!recv(conn, TMNET_MSG_REMAP, 2, count)) return -1;
  const uint32_t n = get_be16(count);
  // Checked before any buffer is sized from it. The end mark is counted too, so 0 cannot be a
  // valid count.
  if (n < 1 || n > kTmnetKeydefMaxKeys) return refused("key count", n, kTmnetKeydefMaxKeys);
  std::vector<uint8_t> codes(2 * size_t(n));
  uint8_t length[4];
  if (!recv(conn, TMNET_MSG_REMAP, uint32_t(codes.size()), codes.data()) || !recv(conn, TMNET_MSG_REMAP, 4, length))
    return -1;
  const size_t words = size_t(n) * kKeydefWords;
  const uint32_t len = get_be32(length);
  // The worst case is counted in 16-bit words and the received length in bytes, hence the factor
  // 2. The limit has to hold before len bytes are allocated.
  const size_t most = 2 * tmnet_rle_worst(words);
  if (len > most) return refused("compressed length", len, most);
  std::vector<uint8_t> packed(len);
  if (len > 0 && !recv(conn, TMNET_MSG_REMAP, len, packed.data())) return -1;
  std::vector<uint16_t> seqs(words);
  const int64_t got = tmnet_expand_u16_record(packed.data(), seqs.data(), len, words);
  // The expansion must give exactly n full sequences. A negative result is logged as words + 1,
  // since the log takes an unsigned value.
  if (got != int64_t(words)) return refused("expanded words", got < 0 ? words + 1 : uint64_t(got), words);
  if (get_be16(&codes[2 * (n - 1)]) != kEndMark) return refused("last key code", get_be16(&codes[2 * (n - 1)]), kEndMark);
  // Stops before the end mark's entry: n = 3 yields two combinations, and n = 1 yields an empty
  // list with result 1.
  for (uint32_t i = 0; i + 1 < n; ++i) {
    KeyCombination c;
    c.code = get_be16(&codes[2 * i]);
    std::memcpy(c.seq.data(), &seqs[size_t(i) * kKeydefWords], kKeydefWords * 2);
    combos->push_back(c);
  }
  return 1;
}

int tmnet_srv_kivokeys() {
  // No handshake ran: the message layer starts here. A link that breaks
  // comes back as a failed receive, so the process ends with 0 and the
  // terminal's keymaps stay as they were.
  tmnet_set_role(TMNET_ROLE_ENGINE);
  // The role has to be set before this call, because the log opened here takes its name suffix
  // from it.
  tmnet_init();
  TmnetFailuresReturn failures_return;
  tmnet_conn* conn = tmnet_conn_of(com->com_conn);
  wm::KeymapFile file;
  const bool ready = file.open() == 0;
  if (!ready) tmnet_dbg_log(2, "kivokeys: Can't create keymap file");
  uint8_t term[10], user[3];
  wm::keydef_terminal_and_user(term, user);
  if (std::memcmp(com->com_keymap_user, "---", 3) == 0) std::memset(com->com_keymap_user, 0, 3);
  std::vector<KeyCombination> combos;
  const int r = conn != nullptr ? tmnet_keydef_serve(conn, ready, term, user, &combos) : -1;
  if (r != 1) {
    // std::exit runs no destructors of local objects, so each way out closes the file itself. Exit
    // code 0 means no new definition, 2 that the old keymaps could not be deleted, and 1 that the
    // write loop was reached.
    file.close();
    std::exit(0);
  }
  // The old keymaps go right before the new ones are written.
  if (!file.remove(term, user)) {
    tmnet_dbg_log(2, "kivokeys: existing keymaps not deleted (%d)", file.status());
    file.close();
    std::exit(2);
  }
  // The groups go up to the count received, the end mark included.
  for (const std::vector<uint8_t>& rec : wm::keydef_records(term, user, combos, combos.size() + 1))
    if (!file.write(rec))
      tmnet_dbg_log(2, "%s", std::memcmp(rec.data() + 13, "MENU", 4) == 0 ? "Menu Keymap not written"
                                                                           : "Entry Keymap not written");
  file.close();
  std::exit(1);
}
