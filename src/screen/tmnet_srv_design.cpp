// The designer's requests while the server waits (tmnet_srv.h): the edits
// of the image being painted go to the image editor, the lists of
// applications, files and fields come from it. Without an editor the
// requests are read whole and have no effect; the lists get no answer.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "foundation/coding.h"
#include "screen/internal/tmnet_log.h"
#include "screen/internal/tmnet_msg.h"
#include "screen/internal/tmnet_srv.h"

namespace {

TmnetImageEditor g_editor;

// The editor's handle into the block (zeroed first); false without an
// editor.
bool editor_handle(uint8_t* block) {
  std::memset(block, 0, kIeInfoSize);
  if (g_editor.info == nullptr) return false;
  put_le32(block + ie_info::code, kIeEditor);
  return g_editor.info(block) == 1;
}

// An edit with the editor's handle in place of what the request gave.
void edit(TmnetIeEdit e) {
  uint8_t block[kIeInfoSize];
  if (!editor_handle(block) || g_editor.edit == nullptr) return;
  e.handle = get_le32(block + ie_info::handle);
  g_editor.edit(e);
}

// The first `n` bytes of a request of `code` into b (at most 32).
bool read_request(tmnet_conn* conn, uint16_t code, uint32_t n, uint8_t* b) {
  return n == 0 || tmnet_recv_msg(conn, code, n, b) != 0;
}

// An edit of `code` from a request of `n` bytes (at most 6): its bytes are
// the positions from pos[first] on, the last one the mode when `mode` is set.
int edit_request(tmnet_conn* conn, uint16_t msg, uint32_t code, uint32_t n, int first, bool mode) {
  uint8_t b[6];
  if (!read_request(conn, msg, n, b)) return 0;
  TmnetIeEdit e;
  e.code = code;
  const uint32_t positions = mode ? n - 1 : n;
  for (uint32_t i = 0; i < positions; ++i) e.pos[first + int(i)] = b[i];
  if (mode) e.mode = b[n - 1];
  edit(e);
  return 1;
}

// A zero-ended text of the block, at most `width` bytes, blank-padded.
void padded(uint8_t* out, const uint8_t* text, size_t width) {
  size_t n = 0;
  while (n < width && text[n] != 0) ++n;
  std::memset(out, ' ', width);
  std::memcpy(out, text, n);
}

// One list: the header, a record of `size` bytes of `entry` type for each
// answer of the editor to `code`, and an all-zero end record.
int send_list(tmnet_conn* conn, uint16_t list, uint16_t entry, uint32_t code, size_t size, uint8_t* block,
              void (*fill)(uint8_t* rec, const uint8_t* block)) {
  if (!tmnet_send_msg(conn, list | TMNET_MSG_HEADER, 0, nullptr)) return 0;
  uint8_t rec[64];
  put_le32(block + ie_info::code, code);
  while (g_editor.info(block) == 1) {
    std::memset(rec, 0, sizeof rec);
    fill(rec, block);
    if (!tmnet_send_msg(conn, entry, uint32_t(size), rec)) return 0;
    put_le32(block + ie_info::code, code);
  }
  std::memset(rec, 0, sizeof rec);
  return tmnet_send_msg(conn, entry, uint32_t(size), rec);
}

}  // namespace

void tmnet_srv_set_image_editor(const TmnetImageEditor* editor) {
  g_editor = editor != nullptr ? *editor : TmnetImageEditor{};
}

TmnetIeInfoFn tmnet_srv_image_editor_info() { return g_editor.info; }

int tmnet_srv_add_item(tmnet_conn* conn, uint32_t) {
  uint8_t b[27];
  if (!read_request(conn, TMNET_MSG_ADD_ITEM, sizeof b, b)) return 0;
  TmnetIeEdit e;
  e.code = kIePaste;
  std::memcpy(e.ap, b, 3);
  std::memcpy(e.name, b + 3, 22);
  e.pos[2] = b[25], e.pos[3] = b[26];
  edit(e);
  return 1;
}

int tmnet_srv_move_item(tmnet_conn* conn, uint32_t) {
  return edit_request(conn, TMNET_MSG_MOVE_ITEM, kIeMove, 4, 0, false);
}

int tmnet_srv_resize_item(tmnet_conn* conn, uint32_t) {
  return edit_request(conn, TMNET_MSG_RESIZE_ITEM, kIeResize, 6, 0, false);
}

int tmnet_srv_defer_edit(tmnet_conn* conn, uint32_t) {
  return edit_request(conn, TMNET_MSG_DEFER_EDIT, kIeDeferred, 5, 2, true);
}

void tmnet_srv_edit_from_properties(char* text, TmnetIeEdit* e) {
  uint32_t* words[16] = {&e->first, &e->handle, &e->code, &e->mode};
  for (int i = 0; i < 6; ++i) words[4 + i] = &e->pos[i];
  for (int i = 0; i < 4; ++i) words[12 + i] = &e->more[i];
  TmnetPropCursor c;
  c.cursor = text;
  while (tmnet_com_decode_next_property(&c)) {
    if (c.name == nullptr || c.value == nullptr) continue;
    char* end = nullptr;
    const long number = std::strtol(c.name, &end, 10);
    if (end == c.name || *end != '\0' || number < 1 || number > 16) continue;
    if (number == 11 || number == 12) {
      char* field = number == 11 ? e->ap : e->name;
      const size_t width = number == 11 ? sizeof e->ap : sizeof e->name;
      std::memset(field, ' ', width);
      std::memcpy(field, c.value, std::min(std::strlen(c.value), width));
    } else {
      *words[number - 1] = uint32_t(std::strtoul(c.value, nullptr, 10));
    }
  }
}

int tmnet_srv_gui_edit_cmd(tmnet_conn* conn, uint32_t) {
  uint8_t n[4];
  if (!tmnet_recv_msg(conn, TMNET_MSG_GUI_EDIT_CMD, sizeof n, n)) return 0;
  const uint32_t len = get_be32(n);
  // The whole length is read; what is beyond the kept part is dropped.
  char text[kTmnetEditCmdKept + 1];
  const uint32_t kept = std::min(len, kTmnetEditCmdKept);
  if ((kept > 0 && !tmnet_recv_msg(conn, TMNET_MSG_GUI_EDIT_CMD, kept, text)) ||
      !tmnet_srv_drop(conn, TMNET_MSG_GUI_EDIT_CMD, len - kept))
    return 0;
  text[kept] = '\0';
  tmnet_dbg_log(1, "srv_gui_edit_cmd: len=%u, cmd=%s", len, text);
  TmnetIeEdit e;
  tmnet_srv_edit_from_properties(text, &e);
  edit(e);
  return 1;
}

int tmnet_srv_get_apps(tmnet_conn* conn, uint32_t) {
  uint8_t block[kIeInfoSize];
  if (!editor_handle(block)) return 1;
  return send_list(conn, TMNET_MSG_GET_APPS, TMNET_MSG_APP_ENTRY, kIeNextApp, 33, block,
                   [](uint8_t* rec, const uint8_t* b) {
                     padded(rec, b + ie_info::ap, 3);
                     padded(rec + 3, b + ie_info::desc, 30);
                   });
}

int tmnet_srv_get_files(tmnet_conn* conn, uint32_t) {
  uint8_t ap[3];
  if (!read_request(conn, TMNET_MSG_GET_FILES, sizeof ap, ap)) return 0;
  uint8_t block[kIeInfoSize];
  if (!editor_handle(block)) return 1;
  std::memcpy(block + ie_info::ap, ap, sizeof ap);
  return send_list(conn, TMNET_MSG_GET_FILES, TMNET_MSG_FILE_ENTRY, kIeNextFile, 39, block,
                   [](uint8_t* rec, const uint8_t* b) {
                     padded(rec, b + ie_info::name, 8);
                     padded(rec + 8, b + ie_info::desc, 30);
                     rec[38] = b[ie_info::type];
                   });
}

int tmnet_srv_get_fields(tmnet_conn* conn, uint32_t) {
  uint8_t req[11];
  if (!read_request(conn, TMNET_MSG_GET_FIELDS, sizeof req, req)) return 0;
  uint8_t block[kIeInfoSize];
  if (!editor_handle(block)) return 1;
  std::memcpy(block + ie_info::ap, req, 3);
  // The file name as a zero-ended text of up to 8 characters.
  size_t n = 8;
  while (n > 0 && (req[3 + n - 1] == ' ' || req[3 + n - 1] == 0)) --n;
  std::memcpy(block + ie_info::name, req + 3, n);
  return send_list(conn, TMNET_MSG_GET_FIELDS, TMNET_MSG_FIELD_ENTRY, kIeNextField, 53, block,
                   [](uint8_t* rec, const uint8_t* b) {
                     padded(rec, b + ie_info::name, 22);
                     padded(rec + 22, b + ie_info::desc, 30);
                     rec[52] = b[ie_info::type];
                   });
}
