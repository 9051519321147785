// Text on the protocol's server side: a client that agreed on UTF-8 text
// (TMNET_FEATURE2_UTF8 in its second mask) gets and sends UTF-8, every
// other client the session's stored code page, raw_encoding
// (KIVO_RAW_ENCODING, default "ISO-8859-15"). Lengths are 32-bit; a text
// longer than its wire field is cut at a character boundary, so a length
// sent always counts the bytes that follow it. Conversion stops at the
// first character that cannot be converted.
//
// The log lines (mask 1) show the texts only when the raw-data bit (4) is
// set.
#pragma once

#include <cstdint>
#include <string>

struct tmnet_conn;

// The length the client gets for `len` bytes of stored text (at most
// 65535).
int32_t tmnet_get_utf8_len(const char* data, int32_t len);
// The text as one message of `type`: tmnet_send_msg's result.
int tmnet_send_utf8_msg(tmnet_conn* conn, uint16_t type, int32_t len, const char* data);
// A length (one byte, 2 or 4 bytes big-endian) and the text, both of
// `type`: 1 or 0. The text is cut to 255 bytes for _u8 and 65535 for _u16.
int tmnet_send_utf8_str_u8(tmnet_conn* conn, uint16_t type, int32_t len, const char* data);
int tmnet_send_utf8_str_u16(tmnet_conn* conn, uint16_t type, int32_t len, const char* data);
int tmnet_send_utf8_str_u32(tmnet_conn* conn, uint16_t type, int32_t len, const char* data);
// Receives `len` bytes of `type` and stores them into out (capacity `len`)
// in the stored code page: the bytes stored, or -1 when the receive failed.
int32_t tmnet_recv_utf8_msg(tmnet_conn* conn, uint16_t type, int32_t len, char* out);

// The handshake's start: raw_encoding from KIVO_RAW_ENCODING, the
// conversion buffer emptied.
void tmnet_utf8_reset();
const std::string& tmnet_raw_encoding();
