// The test seams of netio.cpp that drivers_testseam.h declares, on the state
// its internal header exposes. Built into the test library only
// (kivo_testseams), never into kivo.
#include "drivers/drivers_testseam.h"
#include "drivers/internal/netio_state.h"

#include <cstring>

using namespace netio_state;

void netio_reset_for_tests() {
  for (auto& h : g.hcons)
    if (h->conn != 0 && g_io.end) g_io.end(h->conn);
  if (g.trace != nullptr) std::fclose(g.trace);
  g.ids.clear();
  g.hcons.clear();
  g.strms.clear();
  g.trace = nullptr;
  g.prefix = false;
  std::memset(g.sent, 0, sizeof g.sent);
}

size_t netio_connections_for_tests() { return g.hcons.size(); }

uint32_t netio_sent_for_tests(uint32_t code) { return code < 512 ? g.sent[code] : 0; }

std::string netio_user_for_tests(const PFB* pfb) {
  for (auto& i : g.ids)
    if (i->key == pfb->pfb_id) return i->user;
  return "";
}
