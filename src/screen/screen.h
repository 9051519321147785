// Services of the screen subsystem that the foundation and the file manager
// call. Served by screen_standin.cpp until the window manager is built: each
// call is recorded so that tests can see what it was given
// (screen_testseam.h).
#pragma once

#include <cstdint>

int wm_init(uint32_t* status);
void wm_finish();
void wm_suspend();
void wm_clr_scope(uint32_t level);
int kivokeys();
int tmnet_srv_kivokeys();
int tmnet_cli_main(int argc, char** argv);
void tmnet_set_role(int role);
// Connection starters: return null on success or an error text.
const char* tmnet_start_pipes(uint32_t* conn, const char* root);
const char* tmnet_start_ssl(uint32_t* conn, int fd, int ssl_type);
const char* tmnet_cli_conn_to_host(uint32_t* conn, const char* host, uint16_t port, int ssl_type);
// The client of the protocol connection: takes in a pending interrupt, and
// answers 1 while the client is still there.
void tmnet_srv_check_interrupt();
int tmnet_srv_ping();

// Window definition block (INIT_WND): position and size in, window out.
struct WmWndDef {
  uint32_t wnd;
  int16_t row, col, rows, cols;
  int16_t vrows, vcols;  // the visible size: the size again
  uint8_t opt;           // window option
};

// Item block: one field on a surface (ALP_PREP, ALPHA_PREP, SET_ITM).
struct WmItem {
  uint16_t len;        // the value's length
  uint16_t disp_len;   // the length shown
  int32_t pos_a;       // position words
  int32_t pos_b;
  uint16_t rows;       // counts: rows, occurrences, columns per row
  uint16_t occurs;
  uint16_t per_row;
  uint8_t visible;     // flags
  uint8_t enabled;
  uint8_t fill;        // fill character
  uint8_t mask[60];    // alphanumeric edit mask (ALPHA_PREP)
  uint16_t width;      // the screen's width (ALPHA_PREP)
};

// Character block: a text to show (CHR_PREP, SET_CHR).
struct WmChr {
  const char* text;    // the text
  const char* shown;   // the text as shown (the same text until edited)
  uint16_t len;
  uint16_t count;      // repetitions
};
// Show block (SHOWINFO): mode 2 shows the screen at once and reads nothing;
// mode 7 waits for the operator under the keymap named by its length byte
// and name. On return: the result kind (1 = a key), the logical key code
// and the result word.
struct WmShowInfo {
  int32_t mode;
  uint32_t srf, wnd;
  int32_t timeout;
  int32_t timeout_opt;
  char keymap[11];
  int32_t word_a, word_b;
  int32_t kind;
  int32_t key;
  uint32_t result;
};
// Surface block: size in (0 = the screen less 3 rows), surface out.
struct WmSrfDef {
  uint32_t srf;
  int16_t rows, cols;
};
int wm_attach(WmWndDef* def, uint32_t surface, uint32_t level);
int wm_detach(uint32_t wnd, int free_it);
int wm_write_reg(uint32_t wnd, const char* text, int a, int b);
int wm_show(WmShowInfo* show, const void* msgs);
int wm_create_srf(WmSrfDef* def, uint32_t level);
int wm_destroy_srf(uint32_t srf);
