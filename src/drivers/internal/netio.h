// What the remote file driver and the file server share inside the folder.
#pragma once

#include <cstdint>
#include <string>

#include "drivers/drivers.h"

// The transport both sides speak through (netio_on_transport).
const NetTransport& net_transport();

// The password of a credentials file for host and port, or of the prompt;
// "" with *why when none (the file's refusal, or no line and no terminal).
std::string net_password(const std::string& host, uint32_t port, const std::string& user, std::string* why);
