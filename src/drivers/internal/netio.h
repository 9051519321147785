// What the remote file driver and the file server share inside the folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drivers/drivers.h"

// The transport both sides speak through (netio_on_transport).
const NetTransport& net_transport();

// The password of a credentials file for host and port, or of the prompt;
// "" with *why when none (the file's refusal, or no line and no terminal).
std::string net_password(const std::string& host, uint32_t port, const std::string& user, std::string* why);

// The messages a request (client) or a reply (server) sends, held until
// the side reads again or the request ends, then written in one batch
// (NetTransport::send_batch): the bytes on the wire are the same, the
// writes and TLS records fewer.
class NetOut {
 public:
  // Queues a copy of the message: where its bytes wait (to be converted in
  // place before they go).
  uint8_t* queue(uint16_t type, uint32_t len, const void* buf);
  // Writes what waits, if anything: false when the transport failed.
  bool flush(uint32_t conn);

 private:
  struct At {
    uint16_t type;
    uint32_t off, len;
  };
  std::vector<uint8_t> bytes_;
  std::vector<At> pieces_;
};
