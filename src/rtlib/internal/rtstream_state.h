// The state of rtstream.cpp that its test seams (rtlib_testseam.cpp) reset and
// set: only rtstream.cpp and the seams include this header.
#pragma once

#include "rtlib/internal/rtstream.h"
#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "foundation/system.h"
#include "rtlib/internal/rtpass.h"
#include "screen/tmnet.h"
#include "screen/tmnet_tools.h"

namespace rtstream_state {

struct RtStream {
  RtStreamKind kind = kStreamFile;
  bool binary = false;
  FILE* fp = nullptr;  // files, pipes, standard streams; a data channel's side used last
  FILE* rd = nullptr;  // data channel, reading side
  FILE* wr = nullptr;  // data channel, writing side
  // URL streams.
  CURL* easy = nullptr;
  char* buf = nullptr;
  size_t cap = 0;
  size_t off = 0;  // first unread byte
  size_t end = 0;  // one past the last received byte
  bool done = false;
  bool paused = false;

  size_t held() const { return end - off; }
};
// The URL client, opened when the session first opens a URL stream.
struct Curl {
  SysLib lib{"libcurl.so.4", "libcurl4", "URL streams"};
  SYSLIB_FN(curl_global_init);
  SYSLIB_FN(curl_multi_init);
  SYSLIB_FN(curl_multi_cleanup);
  SYSLIB_FN(curl_multi_add_handle);
  SYSLIB_FN(curl_multi_remove_handle);
  SYSLIB_FN(curl_multi_perform);
  SYSLIB_FN(curl_multi_poll);
  SYSLIB_FN(curl_multi_info_read);
  SYSLIB_FN(curl_easy_init);
  SYSLIB_FN(curl_easy_cleanup);
  SYSLIB_FN(curl_easy_setopt);
  SYSLIB_FN(curl_easy_getinfo);
  SYSLIB_FN(curl_easy_pause);
};

extern HandleTable<RtStream> g_streams;
extern std::vector<uint32_t> g_open;
extern CURLM* g_multi;
extern Curl* g_curl;

}  // namespace rtstream_state
