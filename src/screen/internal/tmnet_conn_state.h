// The state of tmnet_conn.cpp that its test seams (screen_testseam.cpp) reset and
// set: only tmnet_conn.cpp and the seams include this header.
#pragma once

#include "screen/internal/tmnet_conn.h"
#include <arpa/inet.h>
#include <openssl/ssl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "screen/internal/tmnet_log.h"
#include "screen/internal/tmnet_pipes.h"
#include "screen/internal/tmnet_ssl.h"

namespace tmnet_conn_state {

HandleTable<tmnet_conn>& conns();
std::vector<tmnet_conn*>& live();
extern int g_role;
std::string system_reverse(uint32_t addr_be);
bool system_forward(const std::string& name, uint32_t addr_be);
extern TmnetLookup g_lookup;

}  // namespace tmnet_conn_state
