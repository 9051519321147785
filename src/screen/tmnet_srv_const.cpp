// The constants a client publishes at the session's start (tmnet_srv.h):
// read within their limits, kept in the order received and set in the
// environment as "client.NAME", in place of the previous client's.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "foundation/foundation.h"
#include "screen/internal/scrsvc.h"
#include "screen/internal/tmnet_conn.h"
#include "screen/internal/tmnet_log.h"
#include "screen/internal/tmnet_msg.h"
#include "screen/internal/tmnet_srv.h"

extern char** environ;

namespace {

using Pair = std::pair<std::string, std::string>;
std::vector<Pair> g_constants;

constexpr char kPrefix[] = "client.";

bool name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

// A 4-byte length and that many bytes, at most `max`; false past the limit
// or when the link failed.
bool recv_text(tmnet_conn* conn, uint32_t max, std::string* out) {
  uint32_t len = 0;
  if (!tmnet_srv_recv_u32(conn, TMNET_MSG_CONSTANTS, &len)) return false;
  if (len > max) {
    tmnet_dbg_log(2, "srv_constans_exch: a text of %u bytes is above %u", len, max);
    return false;
  }
  out->assign(len, '\0');
  return len == 0 || tmnet_recv_msg(conn, TMNET_MSG_CONSTANTS, len, out->data());
}

bool valid(const Pair& p) {
  for (char c : p.first)
    if (!name_char(c)) return false;
  return p.second.find('\0') == std::string::npos;
}

// Removes every "client." entry of the environment.
void forget_client_entries() {
  std::vector<std::string> names;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (std::strncmp(*e, kPrefix, sizeof kPrefix - 1) != 0) continue;
    const char* eq = std::strchr(*e, '=');
    names.emplace_back(*e, eq != nullptr ? size_t(eq - *e) : std::strlen(*e));
  }
  for (const std::string& n : names) unsetenv(n.c_str());
}

// The client's pairs, all read and checked before any is kept.
bool receive_pairs(tmnet_conn* conn, std::vector<Pair>* pairs) {
  uint32_t count = 0;
  if (!tmnet_send_msg(conn, TMNET_MSG_CONSTANTS | TMNET_MSG_HEADER, 0, nullptr) ||
      !tmnet_srv_send_u32(conn, TMNET_MSG_CONSTANTS, 0) || !tmnet_srv_recv_u32(conn, TMNET_MSG_CONSTANTS, &count))
    return false;
  if (count > kTmnetConstantsMax) {
    tmnet_dbg_log(2, "srv_constans_exch: %u constants are above %u", count, kTmnetConstantsMax);
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    Pair p;
    if (!recv_text(conn, kTmnetConstantNameMax, &p.first) || !recv_text(conn, kTmnetConstantValueMax, &p.second))
      return false;
    if (!valid(p)) {
      tmnet_dbg_log(2, "srv_constans_exch: constant %u has a name or value the environment cannot hold", i + 1);
      return false;
    }
    pairs->push_back(std::move(p));
  }
  return true;
}

}  // namespace

int tmnet_srv_constants_exch() {
  tmnet_dbg_log(1, "srv_constans_exch: Exchange Constants function called");
  // The previous client's constants never speak for this one.
  g_constants.clear();
  forget_client_entries();
  const bool utf8 = tmnet_srv_check_feature2(TMNET_FEATURE2_UTF8) != 0;
  const char* kind = utf8 ? "HTML" : "CHAR";
  if (tmnet_srv_check_feature(kTmnetFeatureConstants)) {
    tmnet_conn* conn = tmnet_conn_of(com->com_conn);
    std::vector<Pair> pairs;
    if (conn == nullptr || !receive_pairs(conn, &pairs)) return 0;
    for (const Pair& p : pairs) setenv((kPrefix + p.first).c_str(), p.second.c_str(), 1);
    g_constants = std::move(pairs);
    if (!utf8) kind = "JAVA";
  }
  setenv("client.interface", kind, 1);
  return 1;
}

const char* tmnet_srv_get_constant(const char* name) {
  if (name == nullptr) return nullptr;
  for (const Pair& p : g_constants)
    if (p.first == name) return p.second.c_str();
  return nullptr;
}
