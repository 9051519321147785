// The window manager's small front-end services (wmclip.h, and
// wm_suspend/wm_resume of screen.h): each is the front end's own operation,
// the suspension and the resumption also written to the call log, where the
// tests of the interpreter's shell commands find them.
#include "screen/internal/wmclip.h"

#include "screen/internal/scrsvc.h"
#include "screen/internal/wm1_front.h"
#include "screen/internal/wmfe_log.h"

void wm_suspend() {
  wm_log("wm_suspend");
  wm::fe_suspend();
}

void wm_resume() {
  wm_log("wm_resume");
  wm::fe_resume();
}

void wm_trm_attach(uint8_t* trm) { wm::fe_trm_attach(trm); }

int wm_write_to_clipboard(const char* text, size_t len) { return wm::fe_write_to_clipboard(text, len); }

int wm_read_from_clipboard(char* buf, size_t size, size_t* len) {
  *len = 0;
  return wm::fe_read_from_clipboard(buf, size, len);
}
