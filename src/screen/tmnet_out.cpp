// A show's pieces before they are sent (tmnet_out.h).
#include "screen/internal/tmnet_out.h"

#include "foundation/coding.h"
#include "foundation/services.h"
#include "screen/internal/tmnet_msg.h"
#include "screen/internal/tmnet_utf8.h"

// Collects a show's output in memory as typed byte pieces and then writes them to the connection
// in the order they were added. Numbers and lengths go out big-endian. The counted strings are
// converted for a UTF-8 client first and then become two pieces, length and bytes, so the length
// counts converted bytes. Each piece owns a copy of its data, so a caller may reuse its buffer at
// once.
void TmnetOut::msg(uint16_t type, const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  pieces_.push_back({type, std::vector<uint8_t>(b, b + n)});
}

void TmnetOut::words(uint16_t type, std::initializer_list<uint32_t> v) {
  std::vector<uint8_t> b(4 * v.size());
  size_t at = 0;
  for (uint32_t x : v) put_be32(b.data() + 4 * at++, x);
  pieces_.push_back({type, std::move(b)});
}

std::string TmnetOut::client_text(const char* p, size_t n) const {
  if (!utf8_ || n == 0) return std::string(p, n);
  // Keeps 4 * n within the 32-bit lengths passed to the transcoder; input beyond 536870911 bytes
  // is dropped.
  if (n > size_t(INT32_MAX) / 4) n = size_t(INT32_MAX) / 4;
  std::string out(4 * n, '\0');
  UConverter* src = uc_get_converter(tmnet_raw_encoding().c_str());
  UConverter* dst = uc_get_converter("UTF-8");
  const int32_t len = uc_transcode(out.data(), int32_t(out.size()), dst, p, int32_t(n), src);
  uc_free_converter(src);
  uc_free_converter(dst);
  out.resize(size_t(len > 0 ? len : 0));
  return out;
}

void TmnetOut::text(uint16_t type, const std::string& client) {
  if (!client.empty()) msg(type, client.data(), client.size());
}

void TmnetOut::str_u16(uint16_t type, const char* p, size_t n) {
  std::string t = client_text(p, n);
  if (t.size() > 0xFFFF) {
    // In UTF-8 the cut backs up to the start of a character: with a three-byte one starting at
    // 65534, byte 65535 is a continuation byte and the text ends at 65534.
    size_t cut = 0xFFFF;
    while (cut > 0 && (uint8_t(t[cut]) & 0xC0) == 0x80) --cut;
    t.resize(cut);
  }
  uint8_t len[2];
  put_be16(len, uint16_t(t.size()));
  msg(type, len, 2);
  msg(type, t.data(), t.size());
}

void TmnetOut::str_u32(uint16_t type, const char* p, size_t n) {
  const std::string t = client_text(p, n);
  uint8_t len[4];
  put_be32(len, uint32_t(t.size()));
  msg(type, len, 4);
  msg(type, t.data(), t.size());
}

// Stops at the first piece that fails, with the earlier ones already sent.
int TmnetOut::send(tmnet_conn* conn) const {
  for (const TmnetPiece& p : pieces_)
    if (!tmnet_send_msg(conn, p.type, uint32_t(p.bytes.size()), p.bytes.data())) return 0;
  return 1;
}
