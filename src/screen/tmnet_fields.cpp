// Field descriptions of a show (tmnet_fields.h).
#include "screen/internal/tmnet_fields.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/codes.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "screen/internal/wdgtdef.h"
#include "screen/internal/wm1.h"
#include "screen/internal/wmdate.h"

// Indexed by a 4-bit colour number. The bytes go into a widget record, the text into tokens.
// describe takes number 0 as "no colour set", so it does not use the first row.
const TmnetColour kTmnetColours[16] = {
    {{0, 0, 0, 255}, "#000000"},       {{0, 0, 0, 255}, "#000000"},       {{0, 0, 255, 255}, "#0000FF"},
    {{0, 255, 255, 255}, "#00FFFF"},   {{0, 255, 0, 255}, "#00FF00"},     {{255, 0, 255, 255}, "#FF00FF"},
    {{255, 0, 0, 255}, "#FF0000"},     {{255, 255, 0, 255}, "#FFFF00"},   {{255, 255, 255, 255}, "#FFFFFF"},
    {{0, 0, 160, 255}, "#0000A0"},     {{0, 160, 160, 255}, "#00A0A0"},   {{0, 160, 0, 255}, "#00A000"},
    {{160, 0, 160, 255}, "#A000A0"},   {{160, 0, 0, 255}, "#A00000"},     {{160, 160, 160, 255}, "#A0A0A0"},
    {{192, 192, 192, 255}, "#C0C0C0"},
};

namespace {

using wm::Pos;

// Attribute bits of a cell as the field descriptions read them.
constexpr uint32_t kAttrEditable = 0x3;
// Either bit is enough to pass over a cell, but only if its field kind is 0.
constexpr uint32_t kAttrNoField = 0x30;
constexpr uint32_t kAttrA02 = 0x400;
constexpr uint32_t kAttrA08 = 0x80000;
constexpr uint32_t kAttrB01 = 0x100000;
// A cell with this bit is described even if it is not editable, and clients without UTF-8 then get
// the whole value of an alpha field.
constexpr uint32_t kAttrLong = 0x400000;
// Bits 24 to 26: 0x05000000 gives 5. The result cannot exceed 7, so it can index an 8-entry table.
int field_kind(uint32_t attr) { return int((attr >> 24) & 7); }
// Both bits must be set; one alone does not make a cell editable.
bool editable(uint32_t attr) { return (attr & kAttrEditable) == kAttrEditable; }

// For these types the record carries the length of the value where other types carry two of their
// type bytes.
bool alpha_type(uint8_t t) { return t == 1 || t == 2 || t == 13; }
bool date_type(uint8_t t) { return t == 3 || t == 4 || t == 6 || t == 7 || t == 9 || t == 10 || t == 15; }
bool numeric_type(uint8_t t) { return t == 5 || t == 8 || t == 12; }
constexpr uint8_t kTypeLogic = 11;

std::string rtrim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}
// "%-*.*s": cut or blank-padded to `width`.
std::string fit(const std::string& s, int32_t width) {
  // Counts bytes and takes a negative width as 0. "abc" at width 5 gets two blanks, "abcdef" at
  // width 4 becomes "abcd".
  std::string r = s.substr(0, size_t(std::max(width, 0)));
  r.resize(size_t(std::max(width, 0)), ' ');
  return r;
}

struct Node {
  TmnetFieldItem item;
  uint32_t attr = 0;  // of the cell where the item was first met
};

// Works in two passes: run collects each item once from the screen cells, then describe sends them
// one by one. It keeps references only, so the output, environment and function table must outlive
// it.
class Fields {
 public:
  Fields(TmnetOut& out, const TmnetShowEnv& env, const TmnetFieldFns& fns) : out_(out), env_(env), fns_(fns) {}
  void run();

 private:
  // Rows and columns count from 1: with 80 columns, row 2 column 3 is cell 82. Check the position
  // with in_image first.
  size_t index(int32_t row, int32_t col) const { return size_t(row - 1) * size_t(env_.cols) + size_t(col - 1); }
  bool in_image(int32_t row, int32_t col) const {
    return row >= 1 && col >= 1 && row <= env_.rows && col <= env_.cols;
  }
  // A position outside the image reads as 0, so it is not editable. This lets picture run past the
  // right edge.
  uint32_t attr(int32_t row, int32_t col) const { return in_image(row, col) ? env_.scr->attr[index(row, col)] : 0; }
  // The start counts as well as the value, so one value shown at two places makes two fields.
  bool same_item(const TmnetFieldItem& a, const TmnetFieldItem& b) const {
    return a.info.value == b.info.value && a.info.scr == b.info.scr;
  }
  std::string picture(const Node& n) const;
  bool row_editable(const Node& n) const;
  void describe(Node& n);

  TmnetOut& out_;
  const TmnetShowEnv& env_;
  const TmnetFieldFns& fns_;
};

// "_" for each editable cell of the field's first row, "X" for the others.
std::string Fields::picture(const Node& n) const {
  // A field of five cells whose third is protected gives "__X__".
  std::string p;
  for (int32_t k = 0; k < n.item.info.disp.col; ++k)
    p += editable(attr(n.item.info.scr.row, n.item.info.scr.col + k)) ? '_' : 'X';
  return p;
}

// A one-row field is editable when a cell of its row from its start is,
// while the same item lies under it.
bool Fields::row_editable(const Node& n) const {
  const Pos s = n.item.info.scr;
  for (int32_t col = s.col; in_image(s.row, col); ++col) {
    TmnetFieldItem other;
    // Stops at the first cell that belongs to no item or to another one, so a neighbour's editable
    // cell does not count.
    if (!fns_.item_at({s.row, col}, &other) || !same_item(other, n.item)) break;
    if (editable(attr(s.row, col))) return true;
  }
  return false;
}

// The message is a header, the descriptions from the last item met to the first, and an all-zero
// record as the end. Without a screen or a lookup function the header and the end are still sent.
void Fields::run() {
  std::vector<Node> nodes;  // in the order met; described from the back
  if (env_.scr != nullptr && fns_.item_at != nullptr) {
    const uint32_t cells = uint32_t(env_.rows) * uint32_t(env_.cols);
    for (uint32_t cell = 0; cell < cells; ++cell) {
      const int32_t row = int32_t(cell / uint32_t(env_.cols)) % env_.rows + 1;
      const int32_t col = int32_t(cell % uint32_t(env_.cols)) + 1;
      TmnetFieldItem item;
      if (!fns_.item_at({row, col}, &item) || item.info.disp.row < 1) continue;
      const uint32_t a = env_.scr->attr[cell];
      const int kind = field_kind(a);
      // Kind 0 with one of these bits is passed over even if the item would qualify below.
      if (kind == 0 && (a & kAttrNoField)) continue;
      const bool start = item.info.scr == Pos{row, col};
      // One reason is enough: the logic type, an editable cell, one of two attribute bits, or a
      // widget with a type. UTF-8 clients also get items whose cell has a field kind, and any item
      // at its start cell. The widget's size is tested before its type byte is read.
      const bool qualifies = item.info.type == kTypeLogic || editable(a) || (a & (kAttrB01 | kAttrLong)) ||
                             (kind != 0 && env_.utf8()) ||
                             (item.widget.size() > size_t(wdef::wtype) && item.widget[wdef::wtype] != 0) || (env_.utf8() && start);
      if (!qualifies) continue;
      // An item covers many cells but is described once, with the attribute of its first
      // qualifying cell.
      if (std::any_of(nodes.begin(), nodes.end(), [&](const Node& n) { return same_item(n.item, item); })) continue;
      nodes.push_back({std::move(item), a});
    }
  }
  out_.msg(TMNET_MSG_HEADER | TMNET_MSG_FIELDS, nullptr, 0);
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) describe(*it);
  out_.msg(TMNET_MSG_FIELDS, std::vector<uint8_t>(kFieldRecSize, 0).data(), kFieldRecSize);
  // The end record carries the same trailing parts as a full one, here an empty token text and
  // below an empty long text, so the client can read it the same way.
  if (env_.feat & TMNET_FEATURE_FIELD_WIDGETS) out_.msg(TMNET_MSG_FIELDS, "\0\0", 2);
  if (env_.feat & TMNET_FEATURE_LONG_TEXT) out_.words(TMNET_MSG_FIELDS, {0});
}

// Sends one item in a fixed order: record, value text, token reference, widget tokens, long text.
// The last two depend on the client's features, and each is sent even when empty so that the
// client stays in step.
void Fields::describe(Node& n) {
  // The item as it stands at its start.
  TmnetFieldItem fresh;
  // The item may have been met in the middle, so it is read again at its first cell. If another
  // item lies there now, the first reading stays. The attribute remains that of the cell where it
  // was met.
  if (fns_.item_at(n.item.info.scr, &fresh) && same_item(fresh, n.item)) n.item = std::move(fresh);
  const TmnetFieldItem& item = n.item;
  const wm::ItemInfo& info = item.info;
  const bool utf8 = env_.utf8();
  const uint32_t a = n.attr;
  // A block or widget that is too short becomes null, so the reads at fixed offsets below stay
  // within their data.
  const uint8_t* cnv = item.cnv.size() >= kCnvSize ? item.cnv.data() : nullptr;
  const uint8_t* widget = item.widget.size() >= size_t(wdef::kSize) ? item.widget.data() : nullptr;
  uint8_t rec[kFieldRecSize] = {};
  uint8_t flags_a = info.typed[3], flags_b = 0;
  // Indexed by field kind: kind 5 gives 0x50. Kind 6 breaks the row with 0x80, so the value cannot
  // be had by shifting the kind.
  static const uint8_t kKindBits[8] = {0, 0x10, 0x20, 0x30, 0x40, 0x50, 0x80, 0x70};
  if (a & kAttrA02) flags_a |= 0x02;
  if (a & kAttrA08) flags_a |= 0x08;
  if (a & kAttrLong) flags_a |= 0x70;
  flags_a |= kKindBits[field_kind(a)];
  // For a one-row field any editable cell of the item counts, since the cell where it was met may
  // be a protected one.
  if (editable(a) || (info.disp.row == 1 && row_editable(n))) flags_b |= 0x80;
  if (info.last == 1) flags_b |= 0x40;
  if (a & kAttrB01) flags_b |= 0x01;
  if ((a & kAttrLong) && !utf8) flags_b |= 0x08;
  if (utf8 && (info.typed[0] & 0x80)) flags_b |= 0x04;

  // The value text.
  std::string text;
  if (utf8) {
    text = item.value;
  } else {
    // Clients without UTF-8 get what the screen shows in the field's first row, cut at the edge of
    // the image.
    for (int32_t k = 0; k < info.disp.col && in_image(info.scr.row, info.scr.col + k); ++k)
      text += char(env_.scr->text[index(info.scr.row, info.scr.col + k)]);
    text = rtrim(text);
  }
  uint8_t token_ref[kTokenRefSize] = {};
  bool send_ref = false;
  if (alpha_type(info.type)) {
    text = rtrim(item.value);
    // The length is that of the full value, high byte first, even if the text itself is dropped
    // below: 300 gives 1 and 44.
    rec[5] = uint8_t(text.size() >> 8);
    rec[6] = uint8_t(text.size());
    const uint16_t group = cnv != nullptr ? uint16_t(get_le32(cnv + cnv_off::alp_tok_grp)) : 0;
    // The token data fills the reference around bytes 16 and 17, which take the group number. A
    // group above 1 also proves that cnv is not null, as the reads below rely on.
    if ((env_.feat & TMNET_FEATURE_TOKEN_REF) && group > 1 &&
        cv_get_token_info(group, token_ref, token_ref + 8, token_ref + 18, token_ref + 21)) {
      put_be16(token_ref + 16, group);
      send_ref = true;
      flags_b |= (cnv[cnv_off::tok_by_text] != 0 && !utf8) ? 0x06 : 0x02;
    }
    if (!utf8) {
      // Clients without UTF-8 already have the screen text, so the value is sent only if the field
      // cannot show it all or a flag asks for it. In a field of 1 by 20, a value of 25 bytes is
      // sent and one of 12 is not.
      const bool whole = (info.typed[0] & 0x80) || text.size() > size_t(std::max(info.disp.row, 0)) *
                                                                     size_t(std::max(info.disp.col, 0)) ||
                         (a & kAttrLong);
      if (!whole) text.clear();
    } else if (cnv != nullptr && cnv[cnv_off::alp_mask] != ' ' && cnv[cnv_off::alp_mask] != 0) {
      const std::string pic = picture(n);
      // Only a mix of editable and protected cells needs the picture. The value "ab-cd" with its
      // third cell protected is sent as "ab-cd", a \x01 byte and "__X__".
      if (pic.find('_') != std::string::npos && pic.find('X') != std::string::npos) {
        text = fit(item.value, info.disp.col) + '\x01' + fit(pic, info.disp.col);
        flags_a |= 0x04;
      }
    } else if (group > 1 && cnv[cnv_off::alp_tok_text] == 0 && fns_.external != nullptr) {
      std::string shown;
      if (fns_.external(item, 32, &shown)) text = rtrim(shown.substr(0, 32));
    }
  } else if (date_type(info.type)) {
    char date[16];
    // Sixteen blanks stand for a date that could not be had.
    std::memset(date, ' ', sizeof date);
    char got[16];
    if (fns_.universal_date != nullptr && fns_.universal_date(item, got)) std::memcpy(date, got, sizeof date);
    if (!utf8) {
      text.assign(date, sizeof date);
    } else {
      // Parts are two-byte pairs counted from the end: part 1 is bytes 14 and 15, part 8 is bytes
      // 0 and 1. Blank pairs outside typed[2] to typed[1] become "--", while blank pairs inside
      // stay blank. With typed[1] 8 and typed[2] 6, bytes 6 to 15 are dashed if blank.
      for (int part = 1; part <= 8; ++part) {
        char* pair = date + 16 - 2 * part;
        if ((part < info.typed[2] || part > info.typed[1]) && pair[0] == ' ') pair[0] = pair[1] = '-';
      }
      std::string ext;
      if (fns_.external == nullptr || !fns_.external(item, 64, &ext)) ext.clear();
      // Three parts with \x01 between them: the external form and the picture, both at the field's
      // width, then the 16-byte date.
      text = fit(ext.substr(0, 64), info.disp.col) + '\x01' + fit(picture(n), info.disp.col) + '\x01' +
             std::string(date, sizeof date);
    }
  } else if (utf8 && numeric_type(info.type)) {
    std::string ext;
    if (fns_.external != nullptr && fns_.external(item, 64, &ext)) text = rtrim(ext.substr(0, 64));
    else text.clear();
  }
  // Conversion for the client can change the length, so the record's length field is taken from
  // the converted text.
  const std::string sent = out_.client_text(text.data(), text.size());
  rec[0] = uint8_t(info.scr.row);
  rec[1] = uint8_t(info.scr.col);
  rec[2] = uint8_t(info.disp.row);
  rec[3] = uint8_t(info.disp.col);
  rec[4] = info.typed[0];
  // Alpha types have their value's length in these two bytes already.
  if (!alpha_type(info.type)) rec[5] = info.typed[1], rec[6] = info.typed[2];
  rec[7] = flags_a;
  rec[8] = info.type;
  rec[9] = flags_b;
  put_be16(rec + 10, uint16_t(std::min<size_t>(sent.size(), 0xFFFF)));
  out_.msg(TMNET_MSG_FIELDS, rec, sizeof rec);
  // The same limit of 65535 bytes as in the record's length field, so the announced and the sent
  // length agree.
  if (!text.empty()) out_.msg(TMNET_MSG_FIELDS, sent.data(), std::min<size_t>(sent.size(), 0xFFFF));
  if (send_ref) out_.msg(TMNET_MSG_TOKEN_REF, token_ref, sizeof token_ref);

  if (env_.feat & TMNET_FEATURE_FIELD_WIDGETS) {
    uint8_t fg = 0, bg = 0;
    if (utf8 && in_image(info.scr.row, info.scr.col)) {
      // The low byte holds two colour numbers: 0x47 gives foreground 4 and background 7, which the
      // table turns into #00FF00 and #FFFF00.
      const uint32_t x = env_.scr->attx[index(info.scr.row, info.scr.col)];
      fg = uint8_t((x >> 4) & 0xF), bg = uint8_t(x & 0xF);
    }
    std::string tokens;
    if (widget != nullptr) {
      // The screen's colours go into a copy, so the item's own widget record stays unchanged.
      uint8_t copy[wdef::kSize];
      std::memcpy(copy, widget, sizeof copy);
      if (fg != 0) std::memcpy(copy + wdef::colours, kTmnetColours[fg].rgba, 4);
      if (bg != 0) std::memcpy(copy + wdef::colours + 4, kTmnetColours[bg].rgba, 4);
      char buf[kTokCap] = {};
      const int32_t loc[2] = {info.scr.row, info.scr.col};
      tokenize_widget(buf, copy, kTokField, item.value.data(), item.value.size(), loc, env_.tok);
      tokens = buf;
    } else {
      // Without a widget the colours still reach the client as plain tokens, for example
      // "@SEFC=#00FF00" for foreground 4.
      if (fg != 0) tokens += std::string("@SEFC=") + kTmnetColours[fg].text;
      if (bg != 0) tokens += std::string("@SEBC=") + kTmnetColours[bg].text;
    }
    out_.str_u16(TMNET_MSG_FIELDS, tokens.data(), tokens.size());
  }
  if (env_.feat & TMNET_FEATURE_LONG_TEXT) {
    const uint8_t* w = widget;
    // Only a table widget has a long text. The handle 0 means none, and the not-loaded mark is
    // sent on as it is; only other values are looked up.
    const uint32_t h = w != nullptr && w[wdef::wtype] == wdef::kTypeTable ? get_le32(w + wdef::long_text) : 0;
    const char* long_text = h != 0 && h != wdef::kLongTextNotLoaded && env_.table_text != nullptr
                                ? env_.table_text(h)
                                : nullptr;
    if (h == wdef::kLongTextNotLoaded) out_.words(TMNET_MSG_WIDGETS, {wdef::kLongTextNotLoaded});
    else if (long_text != nullptr) out_.str_u32(TMNET_MSG_WIDGETS, long_text, std::strlen(long_text));
    else out_.words(TMNET_MSG_WIDGETS, {0});
  }
}

}  // namespace

// Without the feature nothing is sent, not even the header.
void send_fields_and_pictures(TmnetOut& out, const TmnetShowEnv& env, const TmnetFieldFns& fns) {
  if ((env.feat & TMNET_FEATURE_FIELDS) == 0) return;
  Fields(out, env, fns).run();
}

namespace {

// Fills the item for one cell: the value is all that follows the snapshot offset in the item's
// record. Callers pass a fresh item, because a record that is too short leaves value and cnv as
// they were.
int wm_item_at(Pos cell, TmnetFieldItem* out) {
  wm::ItemInfo info;
  if (!wm::wm_get_itm(cell, &info, true)) return 0;
  out->info = info;
  const std::vector<uint8_t> rec = wm::wm_read_itm(info.item);
  if (rec.size() >= wm::titm_off::snapshot) {
    out->value.assign(reinterpret_cast<const char*>(rec.data()) + wm::titm_off::snapshot,
                      rec.size() - wm::titm_off::snapshot);
    out->cnv.assign(rec.begin() + wm::item_off::cnv, rec.begin() + wm::item_off::cnv + kCnvSize);
  }
  out->widget.clear();
  if (info.widget != 0) {
    out->widget.resize(wdef::kSize);
    // A widget that cannot be read is treated as none; an empty vector is what describe tests for.
    if (!wm::wm_get_wdgt(info.scr, out->widget.data())) out->widget.clear();
  }
  return 1;
}

// The external form through a copy of the item's block, one row of
// `width` characters, bound to the item's internal value.
int wm_external(const TmnetFieldItem& item, int32_t width, std::string* out) {
  if (item.cnv.size() < kCnvSize || width < 1) return 0;
  wm::ItemInfo direct;
  if (!wm::wm_get_itm(item.info.scr, &direct, false) || direct.value == 0) return 0;
  uint8_t* value = cv_addr_get(direct.value);
  if (value == nullptr) return 0;
  // The layout is changed in a copy, so the item's own block keeps its rows and width. The width
  // goes into three fields that must agree, because a single row is exactly one stride long.
  std::vector<uint8_t> copy = item.cnv;
  put_le32(copy.data() + cnv_off::rows, 1);
  put_le32(copy.data() + cnv_off::width, uint32_t(width));
  put_le16(copy.data() + cnv_off::ext_len, uint16_t(width));
  put_le32(copy.data() + cnv_off::row_stride, uint32_t(width));
  return cv_itoe_text(copy.data(), value, out);
}

int wm_universal_date(const TmnetFieldItem& item, char* out16) { return wm_get_date(&item.info, out16, nullptr); }

}  // namespace

// One table for the whole run, so the reference that Fields keeps stays valid.
const TmnetFieldFns& tmnet_wm_field_fns() {
  static const TmnetFieldFns fns{wm_item_at, wm_external, wm_universal_date};
  return fns;
}
