// The terminal network as the services, the program and the tools see it:
// the client (tmnet_cli.h), the connection (tmnet_conn.h), the login
// (tmnet_login.h), the server (tmnet_srv.h), its answers and images
// (tmnet_answer.h, tmnet_img.h), the pipes (tmnet_pipes.h) and TLS
// (tmnet_ssl.h); all of them in screen/internal/. The light wire
// messages: screen/tmnet_wire.h; the terminal I/O and key definitions the
// tools use: screen/tmnet_tools.h.
#pragma once

#include "screen/tmnet_wire.h"
#include "screen/internal/tmnet_answer.h"
#include "screen/internal/tmnet_cli.h"
#include "screen/internal/tmnet_conn.h"
#include "screen/internal/tmnet_img.h"
#include "screen/internal/tmnet_login.h"
#include "screen/internal/tmnet_pipes.h"
#include "screen/internal/tmnet_srv.h"
#include "screen/internal/tmnet_ssl.h"
