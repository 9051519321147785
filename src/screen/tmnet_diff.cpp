// Screen differences and the display block of a show (tmnet_diff.h).
#include "screen/internal/tmnet_diff.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "screen/internal/tmnet_msg.h"
#include "screen/internal/tmnet_rle.h"

namespace {

// Marks an unchanged word. Cut to 16 bits it becomes 0xFFFF, which marks the same in the records
// for old clients.
constexpr uint32_t kNoChange = 0xFFFFFFFFu;
constexpr size_t kLenField = 0xFFFF;

// A header of `code` with the compressed length, then the bytes raw; an
// internal fault when the length does not fit its field.
bool put_compressed(TmnetOut& out, uint16_t code, const void* data, size_t len, const char* plane) {
  // Checked before anything is sent, so a record that is too long leaves no header without its
  // data.
  if (len > kLenField) {
    os_fault("TMNETSRV", __LINE__, "compressed %s differences of %zu bytes exceed their 2-byte length", plane, len);
    return false;
  }
  uint8_t n[2];
  put_be16(n, uint16_t(len));
  out.msg(TMNET_MSG_HEADER | code, n, 2);
  out.msg(code, data, len);
  return true;
}

// The words of a plane that differ, the others kNoChange, into `tmp`;
// false when none differs.
bool word_diff(const uint32_t* now, const uint32_t* old, uint32_t* tmp, size_t cells) {
  // A plane without changes is caught by one comparison, and the caller then sends no message for
  // it.
  if (std::memcmp(now, old, cells * sizeof(uint32_t)) == 0) return false;
  for (size_t i = 0; i < cells; ++i) tmp[i] = now[i] != old[i] ? now[i] : kNoChange;
  return true;
}

std::vector<uint16_t>& attr16() {
  static std::vector<uint16_t> buf;  // grown once, at the first old client's show
  return buf;
}

}  // namespace

// Sends text, then attributes, then extended attributes, and leaves out unchanged planes. Returns
// 0 as soon as a record does not fit its length field. Only the text part brings scr_old up to
// date; the attribute planes wait for sync_save_buffer.
int tmnet_put_differences(TmnetOut& out, TmnetImages& img, int version, uint32_t feat2) {
  const size_t cells = img.cells;
  if (feat2 & TMNET_FEATURE2_UTF8) {
    // A UTF-8 client gets a single blank in place of the text differences; {0, 1} is its length,
    // high byte first.
    const uint8_t one[2] = {0, 1};
    out.msg(TMNET_MSG_HEADER | TMNET_MSG_UPDATE_SCREEN, one, 2);
    out.msg(TMNET_MSG_UPDATE_SCREEN, " ", 1);
  } else if (std::memcmp(img.scr.text, img.scr_old.text, cells) != 0) {
    uint8_t* tmp = img.scr_tmp.text;
    for (size_t i = 0; i < cells; ++i) {
      // Zero means unchanged: old "abc" and new "abd" give 0, 0, 'd'. scr_old takes over only the
      // cells that are really sent.
      tmp[i] = img.scr.text[i] != img.scr_old.text[i] ? img.scr.text[i] : 0;
      if (tmp[i] != 0) img.scr_old.text[i] = img.scr.text[i];
    }
    if (!put_compressed(out, TMNET_MSG_UPDATE_SCREEN, tmp, tmnet_compress_record(tmp, cells), "text")) return 0;
  }
  if (feat2 & TMNET_FEATURE2_OWN_ATTRS) return 1;
  uint32_t* tmp = img.scr_tmp.attr;
  if (word_diff(img.scr.attr, img.scr_old.attr, tmp, cells)) {
    if (version < kTmnetVersionAttr32) {
      std::vector<uint16_t>& b = attr16();
      // The record is compressed in place, so the buffer needs room for the worst case, not just
      // for the cells.
      if (b.size() < tmnet_rle_worst(cells)) b.resize(tmnet_rle_worst(cells));
      // Old clients know only the low 16 bits: 0x00400003 is sent as 0x0003.
      for (size_t i = 0; i < cells; ++i) b[i] = uint16_t(tmp[i]);
      if (!put_compressed(out, TMNET_MSG_UPDATE_ATTRIBUTE, b.data(), tmnet_compress_u16_record(b.data(), cells),
                          "attribute"))
        return 0;
    } else if (!put_compressed(out, TMNET_MSG_UPDATE_ATTRIBUTE, tmp, tmnet_compress_u32_record(tmp, cells),
                               "attribute")) {
      return 0;
    }
  }
  if (version < kTmnetVersionAttr32) return 1;
  tmp = img.scr_tmp.attx;
  if (word_diff(img.scr.attx, img.scr_old.attx, tmp, cells) &&
      !put_compressed(out, TMNET_MSG_UPDATE_X_ATTRIBUTE, tmp, tmnet_compress_u32_record(tmp, cells),
                      "extended attribute"))
    return 0;
  return 1;
}

// Writes the terminal word as zero and the others high byte first, each at its offset in the
// show's head.
void tmnet_put_display_words(uint8_t* b, const wm::ShowRequest& req, uint32_t boxes) {
  using namespace wm::show_off;
  put_le32(b + terminal, 0);
  put_be32(b + cur_row, uint32_t(req.cur_row));
  put_be32(b + cur_col, uint32_t(req.cur_col));
  put_be32(b + timeout, uint32_t(req.timeout));
  put_be32(b + key, uint32_t(req.key));
  put_be32(b + result_type, uint32_t(req.result_type));
  put_be32(b + box_count, boxes);
}

void tmnet_put_display_block(TmnetOut& out, const wm::ShowRequest& req, uint32_t visible_boxes, bool utf8) {
  uint8_t b[wm::kShowHeadSize];
  // The order matters: the words below overwrite part of the head with the client's byte order and
  // the count of visible boxes.
  wm::show_head_put(b, req);
  tmnet_put_display_words(b, req, visible_boxes);
  out.msg(TMNET_MSG_HEADER | TMNET_MSG_SHOW, b, utf8 ? kDisplayBlockUtf8 : kDisplayBlock);
}

// Keeps the text of all but the last three screen rows: 24 rows save 21, and 3 or fewer save none.
// tmnet_compare_changed must use the same row count, or it would compare rows that were not saved.
void save_screen(TmnetImages& img, int32_t scr_rows) {
  const int32_t rows = std::min<int32_t>(std::max(scr_rows - 3, 0), img.rows);
  std::memcpy(img.scr_sav.text, img.scr.text, size_t(rows) * size_t(img.cols));
}

// Makes all three planes the base for the next differences, including the attributes that
// tmnet_put_differences leaves alone.
void sync_save_buffer(TmnetImages& img) {
  std::memcpy(img.scr_old.text, img.scr.text, img.cells);
  std::memcpy(img.scr_old.attr, img.scr.attr, img.cells * sizeof(uint32_t));
  std::memcpy(img.scr_old.attx, img.scr.attx, img.cells * sizeof(uint32_t));
}

// True when the text of the rows save_screen covers has changed since it last ran. Attributes do
// not count.
bool tmnet_compare_changed(const TmnetImages& img, int32_t scr_rows) {
  const int32_t rows = std::min<int32_t>(std::max(scr_rows - 3, 0), img.rows);
  return std::memcmp(img.scr.text, img.scr_sav.text, size_t(rows) * size_t(img.cols)) != 0;
}
