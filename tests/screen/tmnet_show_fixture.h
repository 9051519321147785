// What the show's tests share: byte strings of the client's side and
// screen images of the test's own (all four alike: blank text, words 0).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "filemgr/filemgr_testseam.h"
#include "filemgr/filemgr.h"
#include "foundation/foundation.h"
#include "screen/screen_testseam.h"
#include "screen/internal/tmnet_conn.h"
#include "screen/internal/tmnet_img.h"
#include "screen/internal/tmnet_msg.h"
#include "screen/internal/tmnet_rle.h"
#include "screen/internal/tmnet_show.h"
#include "screen/internal/tmnet_srv.h"
#include "screen/internal/wm1_front.h"

using ShowBytes = std::vector<uint8_t>;

inline ShowBytes show_header(uint8_t type, uint32_t len) {
  ShowBytes b(kTmnetHdrSize);
  tmnet_hdr_put(b.data(), {len, type});
  return b;
}
inline ShowBytes show_be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
inline ShowBytes show_be16(uint16_t v) { return {uint8_t(v >> 8), uint8_t(v)}; }
inline ShowBytes operator+(ShowBytes a, const ShowBytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
inline ShowBytes show_str(const std::string& s) { return ShowBytes(s.begin(), s.end()); }

struct OwnImages {
  TmnetImages img;
  std::vector<uint8_t> text[4];
  std::vector<uint32_t> attr[4], attx[4];
  std::vector<uint16_t> layer;
  OwnImages(int16_t rows, int16_t cols) {
    img.rows = rows, img.cols = cols;
    img.cells = uint32_t(rows) * uint32_t(cols);
    TmnetPlanes* p[4] = {&img.scr, &img.scr_old, &img.scr_sav, &img.scr_tmp};
    for (int i = 0; i < 4; ++i) {
      text[i].assign(tmnet_rle_worst(img.cells), ' ');
      attr[i].assign(tmnet_rle_worst(img.cells), 0);
      attx[i].assign(tmnet_rle_worst(img.cells), 0);
      *p[i] = {text[i].data(), attr[i].data(), attx[i].data()};
    }
    layer.assign(size_t(rows + 2) * size_t(cols + 2), 0);
  }
};

// A text answer of `cells` cells with nothing typed, compressed.
inline ShowBytes show_nothing_typed(uint32_t cells) {
  std::vector<uint8_t> plane(tmnet_rle_worst(cells), 0);
  const size_t z = tmnet_compress_record(plane.data(), cells);
  return ShowBytes(plane.begin(), plane.begin() + long(z));
}

// What the engine sent that the client's end `fd` holds now.
inline ShowBytes show_recv_now(int fd) {
  ShowBytes out(65536);
  const ssize_t n = recv(fd, out.data(), out.size(), MSG_DONTWAIT);
  out.resize(size_t(n < 0 ? 0 : n));
  return out;
}

// A session whose client is the other end `client_fd` of the engine's
// `engine_fd`: the screen images attached through the front end at rows x
// cols (the attach's header read off the client's end), the language
// "ENG" with "Y" and "N". The connection's handle.
inline uint32_t show_session_start(int engine_fd, int client_fd, int16_t rows, int16_t cols) {
  com_fill();
  if (fms_table(FMS_TYPE_MM) == nullptr) fms_init();
  mmfile_reset_for_tests();
  tmnet_set_role(TMNET_ROLE_ENGINE);
  tmnet_img_reset_for_tests();
  tmnet_show_reset_for_tests();
  uint32_t handle = 0;
  tmnet_conn_new(&handle)->sock = engine_fd;
  com->com_conn = handle;
  ShowBytes sizes;
  for (int i = 0; i < 3; ++i) sizes = sizes + show_be32(uint32_t(rows)) + show_be32(uint32_t(cols));
  if (write(client_fd, sizes.data(), sizes.size()) != ssize_t(sizes.size())) return 0;
  wm::fe_trm_attach(com->com_trm);
  uint8_t attach[kTmnetHdrSize];
  if (read(client_fd, attach, sizeof attach) != ssize_t(sizeof attach)) return 0;
  std::memcpy(com->com_lang, "ENG", 3);
  std::memcpy(com->com_yes_no, "YN", 2);
  return handle;
}
inline void show_session_end(uint32_t handle) {
  com->com_conn = 0;
  tmnet_conn_free(handle);
  tmnet_img_reset_for_tests();
  tmnet_handshake_reset();
}
