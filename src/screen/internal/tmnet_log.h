// The protocol debug log: one file per process, named by KIVO_NET_LOG, the
// process id and the role ("%s-%08x" and ".server", ".client" ...), private
// to the real user (0600, never through a link). The mask KIVO_NET_LOG_MASK
// selects what is written:
//   0x01 message traffic, handshake and screen functions
//   0x02 errors of the message layer and its buffers
//   0x04 raw reads and writes with hex dumps (off by default)
//   0x10 a time line before every line (else before the first only)
//   0x20 the process id in front of every line
//   0x80 reconnection steps
// The format of the file is docs/formats/protocol-log.md.
#pragma once

#include <cstddef>
#include <cstdint>

// The mask when KIVO_NET_LOG_MASK is unset: everything but the raw dumps
// (0x04), the time line before every line (0x10) and the prefix (0x20).
inline constexpr uint32_t kTmnetLogDefaultMask = 0xFFFFFFCB;

// Opens the log when KIVO_NET_LOG is set; a file that cannot be opened
// ends the process with exit status 1 ("Could not open logfile %s").
// Also takes KIVO_NET_HEADERS into tmnet_packet_headers.
void tmnet_dbg_log_init();
// True when the log is open and `mask` shares a bit with its mask.
bool tmnet_dbg_log_on(uint32_t mask);
void tmnet_dbg_log(uint32_t mask, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void tmnet_dbg_log_no_eol(uint32_t mask, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void tmnet_dbg_log_hexdump(uint32_t mask, const void* data, size_t len, const char* label);

// Set by KIVO_NET_HEADERS: every piece of a message carries its header.
bool tmnet_packet_headers();

// The process id the log names and prints (tests set another).
void tmnet_log_set_pid(int pid);
