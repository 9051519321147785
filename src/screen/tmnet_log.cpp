// The protocol debug log (tmnet_log.h).
#include "screen/internal/tmnet_log.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "foundation/system.h"
#include "screen/internal/tmnet_conn.h"
#include "screen/internal/tmnet_log_state.h"

using namespace tmnet_log_state;

namespace tmnet_log_state {

FILE* debug = nullptr;                      // the open log, null when off
uint32_t debug_msk = kTmnetLogDefaultMask;  // what it writes
uint32_t msg_cnt = 0;                       // lines written
bool packet_headers = false;
int g_pid = 0;  // 0: getpid()

int log_pid() { return g_pid != 0 ? g_pid : int(getpid()); }

// Bit 0x20 of the mask puts the process id before the text. The log must be open, which callers
// make sure of through tmnet_dbg_log_on.
void prefix() {
  if (debug_msk & 0x20) std::fprintf(debug, "%010d - ", log_pid());
}

// Base 0 lets "48", "0x30" and "060" all mean the same mask. Text without a leading number gives
// the default.
uint32_t mask_of(const char* text) {
  char* end = nullptr;
  unsigned long v = std::strtoul(text, &end, 0);
  return end == text ? kTmnetLogDefaultMask : uint32_t(v);
}

}  // namespace

// The header switch is read on every call, even with logging off; the log itself is opened only
// once.
void tmnet_dbg_log_init() {
  packet_headers = std::getenv("KIVO_NET_HEADERS") != nullptr;
  const char* name = std::getenv("KIVO_NET_LOG");
  if (name == nullptr || debug != nullptr) return;
  const char* m = std::getenv("KIVO_NET_LOG_MASK");
  debug_msk = m != nullptr ? mask_of(m) : kTmnetLogDefaultMask;
  char pid[16];
  // Process id 4660 gives "-00001234", so each process writes its own log.
  std::snprintf(pid, sizeof pid, "-%08x", unsigned(log_pid()));
  std::string path = std::string(name) + pid + tmnet_role_suffix(tmnet_role());
  debug = ss_fopen_private_as_user(path.c_str(), true);
  if (debug == nullptr) {
    std::fprintf(stderr, "Could not open logfile %s\n", name);
    std::exit(1);
  }
  // Unbuffered, so that text from tmnet_dbg_log_no_eol, which does not flush, reaches the file at
  // once.
  std::setvbuf(debug, nullptr, _IONBF, 0);
  msg_cnt = 0;
  tmnet_dbg_log(1, "*** KIVO NET logging Started: mask = %8X, process id = %d ( 0x%08x ) ***", debug_msk, log_pid(),
                unsigned(log_pid()));
}

// One shared bit is enough: mask 3 passes when debug_msk is 2.
bool tmnet_dbg_log_on(uint32_t mask) { return debug != nullptr && (mask & debug_msk) != 0; }

void tmnet_dbg_log(uint32_t mask, const char* fmt, ...) {
  if (!tmnet_dbg_log_on(mask)) return;
  // The count stands first so that it advances for each line. The first line gets a time stamp,
  // and bit 0x10 stamps them all; ctime_r supplies the newline that ends the stamp.
  if (msg_cnt++ == 0 || (debug_msk & 0x10)) {
    std::time_t now = std::time(nullptr);
    char when[32];
    prefix();
    std::fputs(ctime_r(&now, when), debug);
  }
  prefix();
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(debug, fmt, ap);
  va_end(ap);
  std::fputc('\n', debug);
  std::fflush(debug);
}

void tmnet_dbg_log_no_eol(uint32_t mask, const char* fmt, ...) {
  if (!tmnet_dbg_log_on(mask)) return;
  prefix();
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(debug, fmt, ap);
  va_end(ap);
}

void tmnet_dbg_log_hexdump(uint32_t mask, const void* data, size_t len, const char* label) {
  if (!tmnet_dbg_log_on(mask)) return;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  prefix();
  std::fprintf(debug, "*** %d Bytes %s ***\n", int(len), label);
  // Sixteen bytes a row: 20 bytes give rows at 00000000 and 00000010, the second padded with
  // twelve ".. ". Unprintable and missing bytes both show as '~' on the right.
  for (size_t off = 0; off < len; off += 16) {
    prefix();
    std::fprintf(debug, "%-8.8X: ", unsigned(off));
    char chars[17];
    for (size_t i = 0; i < 16; ++i) {
      if (off + i < len) {
        uint8_t b = p[off + i];
        std::fprintf(debug, "%-2.2X ", b);
        chars[i] = b >= 32 && b <= 126 ? char(b) : '~';
      } else {
        std::fputs(".. ", debug);
        chars[i] = '~';
      }
    }
    chars[16] = '\0';
    std::fprintf(debug, "|%-16.16s|\n", chars);
  }
  std::fflush(debug);
}

bool tmnet_packet_headers() { return packet_headers; }

// Affects the log's file name only when set before tmnet_dbg_log_init; 0 goes back to getpid().
void tmnet_log_set_pid(int pid) { g_pid = pid; }
