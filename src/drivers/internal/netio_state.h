// The state of netio.cpp that its test seams (netio_testseam.cpp) reset and
// read: only netio.cpp and the seams include this header.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "drivers/drivers.h"
#include "drivers/internal/netio.h"
#include "filemgr/filemgr.h"

namespace netio_state {

constexpr uint32_t kStrmMarker = 0x12340123;
constexpr size_t kKeySize = 320;  // the local path and the host's port: the PFB's key

struct NetHcon;
struct NetStrm;

struct NetId {
  char key[kKeySize] = {};
  uint32_t port = 0;
  std::string host, user;
  const char* clear_pw_in = nullptr;  // where a password was found in clear
  NetHcon* hcon = nullptr;
  uint32_t last_status = 0;
  std::string path;
  std::vector<NetStrm*> streams;
  uint32_t peer = 0;
  uint32_t uses = 0;
  uint32_t pfbs = 0;  // physical file blocks holding it (the file manager may make a second one)
  uint16_t rid_len = 0;
  uint32_t opens = 0;
  bool keep = false;
};

struct NetHcon {
  uint32_t conn = 0;
  uint32_t port = 0;
  std::string host;
  uint32_t state = 0;  // 0 never connected, 1 connected, 2 failed
  bool keep = false;
  uint32_t features = 0;
  std::vector<NetId*> users;
  NetOut out;  // the request being made
};

struct NetStrm {
  uint32_t marker = kStrmMarker;
  uint8_t kind = 0;  // 0 attached, 1 own remote open, 2 closed
  std::vector<NetStrm*> attached;
  NetStrm* owner = nullptr;
  std::vector<uint8_t> rid;
  std::vector<uint8_t> buf;
  uint32_t peer = 0;
  STRM* strm = nullptr;
  NetId* id = nullptr;
};

struct State {
  std::vector<std::unique_ptr<NetId>> ids;
  std::vector<std::unique_ptr<NetHcon>> hcons;
  std::vector<std::unique_ptr<NetStrm>> strms;
  FILE* trace = nullptr;
  uint32_t mask = 0xFFFFFFFF;
  bool prefix = false;  // option bit 0 of the process
  uint32_t sent[512] = {};
};

// The transport every connection speaks through.
#define g_io net_transport()

extern State g;

}  // namespace netio_state
