// The state of tmnet_ssl.cpp that its test seams (screen_testseam.cpp) reset and
// set: only tmnet_ssl.cpp and the seams include this header.
#pragma once

#include "screen/internal/tmnet_ssl.h"
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <arpa/inet.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include "foundation/services.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/system.h"
#include "screen/internal/tmnet_conn.h"
#include "screen/internal/tmnet_io.h"
#include "screen/internal/tmnet_log.h"

namespace tmnet_ssl_state {

struct Context {
  bool done = false;
  SSL_CTX* ctx = nullptr;
  std::string error;  // the kept failure of the set-up
};

extern Context g_server, g_client;
extern AlogChannel* g_log;
extern bool g_log_opened;
extern std::string g_result;

}  // namespace tmnet_ssl_state
