// The pieces of one part of a show, written before they are sent: each a
// message type (TMNET_MSG_HEADER asks for a header, as tmnet_send_msg
// takes it) and its bytes, numbers big-endian. Texts go in the client's
// encoding: UTF-8 for a client that agreed on it, else the stored code page
// as it stands. Writing first lets a show's structure be built and checked
// apart from the link, and sent in one pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct tmnet_conn;

struct TmnetPiece {
  uint16_t type = 0;
  std::vector<uint8_t> bytes;
};

class TmnetOut {
 public:
  explicit TmnetOut(bool utf8) : utf8_(utf8) {}
  bool utf8() const { return utf8_; }
  // One piece of `n` bytes.
  void msg(uint16_t type, const void* p, size_t n);
  // One piece of big-endian 32-bit numbers.
  void words(uint16_t type, std::initializer_list<uint32_t> v);
  // A stored text as the client gets it.
  std::string client_text(const char* p, size_t n) const;
  // A text as one piece, when it is not empty.
  void text(uint16_t type, const std::string& client);
  // A length (2 or 4 bytes) and the text, both of `type`; a text longer than
  // the 16-bit field is cut at a character boundary.
  void str_u16(uint16_t type, const char* p, size_t n);
  void str_u32(uint16_t type, const char* p, size_t n);
  const std::vector<TmnetPiece>& pieces() const { return pieces_; }
  // Every piece in order: 1, or 0 when a send failed.
  int send(tmnet_conn* conn) const;

 private:
  bool utf8_;
  std::vector<TmnetPiece> pieces_;
};
