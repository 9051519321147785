// Text in the client's encoding (tmnet_utf8.h).
#include "screen/internal/tmnet_utf8.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/coding.h"
#include "foundation/services.h"
#include "screen/internal/scrsvc.h"
#include "screen/internal/tmnet_log.h"
#include "screen/internal/tmnet_msg.h"

namespace {

// Converts text between the program's raw encoding and UTF-8 on its way to and from the client,
// and passes it through unconverted when the client lacks the UTF-8 feature. The senders go
// through for_client(), which converts and cuts the text, and then send it with or without a byte
// count in front. One conversion buffer is shared by sending, measuring and receiving, so a
// converted text lasts only until the next of these calls. tmnet_utf8_reset() takes the raw
// encoding from the environment.
constexpr const char* kDefaultRawEncoding = "ISO-8859-15";
constexpr int32_t kU8Field = 255;
constexpr int32_t kU16Field = 65535;
constexpr int32_t kNoField = INT32_MAX;

std::string g_raw_encoding = kDefaultRawEncoding;
std::vector<char> g_transcode;  // the conversion buffer, kept between calls

bool utf8_client() { return tmnet_srv_check_feature2(TMNET_FEATURE2_UTF8) != 0; }

// Converts `len` bytes from one code page into the conversion buffer, grown
// first to `per_byte` bytes per input byte: the bytes written.
int32_t transcode(const char* data, int32_t len, const char* from, const char* to, int32_t per_byte) {
  if (len <= 0) return 0;
  // The product is taken in size_t because it can pass the int32_t range: 400,000,000 bytes at 6
  // each need 2,400,000,000. Such a text is refused and counts as empty.
  const size_t need = size_t(len) * size_t(per_byte);
  if (need > size_t(INT32_MAX)) return 0;
  if (g_transcode.size() < need) g_transcode.resize(need);
  UConverter* src = uc_get_converter(from);
  UConverter* dst = uc_get_converter(to);
  const int32_t n = uc_transcode(g_transcode.data(), int32_t(need), dst, data, len, src);
  uc_free_converter(src);
  uc_free_converter(dst);
  return n;
}

// The text as the client gets it, cut to `field` bytes at a character
// boundary.
struct Out {
  // Points either at the caller's own bytes or into g_transcode, so it must be used before the
  // next conversion.
  const char* p;
  int32_t len;
};
Out for_client(const char* data, int32_t len, int32_t field) {
  if (len < 0) len = 0;
  if (!utf8_client()) return {data, len < field ? len : field};
  int32_t n = transcode(data, len, g_raw_encoding.c_str(), "UTF-8", 6);
  // Byte n is the first one cut off. While it is a continuation byte (10xxxxxx) the cut would
  // split a character, so it moves back to that character's lead byte, which is dropped too.
  if (n > field) {
    n = field;
    while (n > 0 && (uint8_t(g_transcode[size_t(n)]) & 0xC0) == 0x80) --n;
  }
  return {g_transcode.data(), n};
}

void log_texts(const char* name, int32_t len, const char* data, const Out& o) {
  if (tmnet_dbg_log_on(4))
    tmnet_dbg_log(1, "%s: data_len=%d, utf8len=%d data=[%-*.*s], utf8data=[%-*.*s]", name, len, o.len, len, len,
                  data, o.len, o.len, o.p);
  else
    tmnet_dbg_log(1, "%s: data_len=%d, utf8len=%d", name, len, o.len);
}

int send_counted(tmnet_conn* conn, uint16_t type, int32_t len, const char* data, int width, int32_t field,
                 const char* name) {
  const Out o = for_client(data, len, field);
  log_texts(name, len, data, o);
  uint8_t n[4];
  if (width == 1) n[0] = uint8_t(o.len);
  else if (width == 2) put_be16(n, uint16_t(o.len));
  else put_be32(n, uint32_t(o.len));
  // The count goes as a message of its own before the text. It counts converted bytes, not the
  // caller's len, and a failure here leaves the text unsent.
  if (!tmnet_send_msg(conn, type, uint32_t(width), n)) return 0;
  return tmnet_send_msg(conn, type, uint32_t(o.len), o.p);
}

}  // namespace

int32_t tmnet_get_utf8_len(const char* data, int32_t len) {
  const Out o = for_client(data, len, kU16Field);
  if (tmnet_dbg_log_on(4))
    tmnet_dbg_log(1, "tmnet_get_utf8_len: len=%d, result=%d data=[%-*.*s]", len, o.len, len, len, data);
  else
    tmnet_dbg_log(1, "tmnet_get_utf8_len: len=%d, result=%d", len, o.len);
  return o.len;
}

int tmnet_send_utf8_msg(tmnet_conn* conn, uint16_t type, int32_t len, const char* data) {
  const Out o = for_client(data, len, kNoField);
  log_texts("tmnet_send_utf8_msg", len, data, o);
  return tmnet_send_msg(conn, type, uint32_t(o.len), o.p);
}

int tmnet_send_utf8_str_u8(tmnet_conn* conn, uint16_t type, int32_t len, const char* data) {
  return send_counted(conn, type, len, data, 1, kU8Field, "tmnet_send_utf8_str_u8");
}
int tmnet_send_utf8_str_u16(tmnet_conn* conn, uint16_t type, int32_t len, const char* data) {
  return send_counted(conn, type, len, data, 2, kU16Field, "tmnet_send_utf8_str_u16");
}
int tmnet_send_utf8_str_u32(tmnet_conn* conn, uint16_t type, int32_t len, const char* data) {
  return send_counted(conn, type, len, data, 4, kNoField, "tmnet_send_utf8_str_u32");
}

int32_t tmnet_recv_utf8_msg(tmnet_conn* conn, uint16_t type, int32_t len, char* out) {
  if (len <= 0) return 0;
  if (g_transcode.size() < size_t(len)) g_transcode.resize(size_t(len));
  if (!tmnet_recv_msg(conn, type, uint32_t(len), g_transcode.data())) return -1;
  if (!utf8_client()) {
    std::memcpy(out, g_transcode.data(), size_t(len));
    return len;
  }
  UConverter* src = uc_get_converter("UTF-8");
  UConverter* dst = uc_get_converter(g_raw_encoding.c_str());
  // Converts straight from the shared buffer into out, as transcode() would write over its own
  // input. The result is limited to len bytes, the room the caller must provide.
  const int32_t n = uc_transcode(out, len, dst, g_transcode.data(), len, src);
  uc_free_converter(src);
  uc_free_converter(dst);
  return n;
}

void tmnet_utf8_reset() {
  const char* e = std::getenv("KIVO_RAW_ENCODING");
  g_raw_encoding = e != nullptr && *e != '\0' ? e : kDefaultRawEncoding;
  // clear() alone would keep the capacity.
  g_transcode.clear();
  g_transcode.shrink_to_fit();
}

const std::string& tmnet_raw_encoding() { return g_raw_encoding; }
