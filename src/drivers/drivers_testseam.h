// What only the tests of the drivers call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct PFB;

// The record service's tables, buffer and debug mode back to their start.
void cisam_reset_for_tests();
// The C-ISAM driver's id blocks and settings back to their start.
void vrms_reset_for_tests();

// Forgets the ODBC build's files, command buffer and ready flag, and the
// adaptor's driver manager, data sources and connections.
void odio_reset_for_tests();
// The bytes a result-set cache segment holds at most (a real session's
// limit is 0x40000000); odio_reset_for_tests puts it back.
void odio_cache_seg_limit_for_tests(uint64_t bytes);
// In a forked child: the SQL files, connections and data sources of the
// parent are forgotten, nothing of them closed or told to a server (they
// are the parent's), so that the child connects as a session of its own.
void odio_forget_for_tests();

// Forgets the Oracle adaptor's logon, connect blocks, settings and bound
// entry points (the client library stays loaded), and its command buffer
// and log channel. Runs before odio_reset_for_tests (they may share the
// SQL log's channel, which that one closes).
void rsor_reset_for_tests();

// Forgets every id block, host connection and stream block of the remote
// file driver and closes its trace.
void netio_reset_for_tests();
// The host connections the session holds, and the requests the driver sent
// of a request code (MSG_OPEN with 0x400 counts under 4 | 0x100).
size_t netio_connections_for_tests();
uint32_t netio_sent_for_tests(uint32_t code);
// The user id the id block of a physical file will log in with ("" when
// the file has no id block).
std::string netio_user_for_tests(const PFB* pfb);
