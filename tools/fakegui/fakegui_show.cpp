// The fake client's side of a show (fakegui.h): what the server sends is
// read piece by piece, every length checked against what the client holds,
// the differences applied to the client's own planes, the rest written to
// the transcript; then the scripted answer.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fakegui.h"
#include "foundation/coding.h"
#include "screen/tmnet_tools.h"
#include "screen/tmnet_wire.h"

namespace {

// Bits of the agreed first mask. They decide which pieces a show may hold and which extra bytes
// sit inside a piece. Nothing on the link marks these extras, so testing a wrong bit shifts every
// later read.
constexpr uint32_t kFields = 0x80, kMenus = 0x8000, kWidgets = 0x200, kTokens = 0x10000;
constexpr uint32_t kLongData = 0x40000, kLongText = 0x40000000;
// A bit of the second mask, unlike those above. It selects the 56-byte display block, the screen
// text sent as text, and the answers to images and tokens that come behind a header.
constexpr uint32_t kUtf8 = 0x40;
// The longest text piece the client takes; a longer one ends the show.
constexpr uint32_t kTextMax = 1u << 20;
// The most boxes or widgets one show may announce.
constexpr uint32_t kCountMax = 100000;

// What the show's tokens named, each once, in the order met: the image
// references ("...,CONTEXT.NUMBER.TYPE" behind an image token) and the
// token groups of the field references. The client's requests ask for
// these.
struct ImageRef {
  uint32_t context = 0;
  uint16_t number = 0;
  uint8_t type = 0;
  std::string ap, ver;
};
// Filled while a show is read and used only afterwards by ask(), so a request can name only what
// this show carried.
struct Met {
  std::vector<ImageRef> refs;
  std::vector<uint32_t> groups;
  // Takes each reference from behind "I=#" up to the next '@', or to the end of the text.
  // "I=#ABC,70,0000001A.0002.03@" gives context 0x1A, number 2, type 3, ap "ABC" and ver "70"; the
  // three numbers are hexadecimal and follow the last comma.
  void tokens(const std::string& t) {
    for (size_t at = t.find("I=#"); at != std::string::npos; at = t.find("I=#", at + 1)) {
      const size_t end = t.find('@', at + 3);
      const std::string r = t.substr(at + 3, end == std::string::npos ? std::string::npos : end - at - 3);
      const size_t comma = r.rfind(',');
      ImageRef ref;
      unsigned ctx = 0, number = 0, type = 0;
      // The size test keeps the substr calls below within the text. A reference that does not
      // parse is skipped and the search goes on. The widths in the format keep the numbers within
      // the 16 and 8 bits they are cast to.
      if (r.size() < 7 || comma == std::string::npos ||
          std::sscanf(r.c_str() + comma + 1, "%8X.%4X.%2X", &ctx, &number, &type) != 3)
        continue;
      ref.context = ctx, ref.number = uint16_t(number), ref.type = uint8_t(type);
      ref.ap = r.substr(0, 3), ref.ver = r.substr(4, 2);
      // The context alone identifies a reference: a second one with the same context is dropped
      // even if its other parts differ.
      if (std::none_of(refs.begin(), refs.end(), [&](const ImageRef& o) { return o.context == ref.context; }))
        refs.push_back(ref);
    }
  }
  void group(uint32_t g) {
    if (std::find(groups.begin(), groups.end(), g) == groups.end()) groups.push_back(g);
  }
};

// Typed reads from the link. Every method returns false on a fault and leaves the reason in
// `error`, so calls chain with && and the caller returns `error` once. Numbers are big-endian.
class Reader {
 public:
  Reader(tmnet_conn* conn, std::string* t) : conn_(conn), t_(t) {}
  // Zero bytes succeed without touching the link; a read that brings fewer than `n` bytes is a
  // fault.
  bool bytes(void* p, uint32_t n) { return n == 0 || readn(conn_, int(n), p, -1) == int(n) || fail("link"); }
  bool u8(uint8_t* v) { return bytes(v, 1); }
  // Widened to 32 bits so the result can go straight to text() or apply() as a length.
  bool u16(uint32_t* v) {
    uint8_t b[2];
    if (!bytes(b, 2)) return false;
    *v = get_be16(b);
    return true;
  }
  bool u32(uint32_t* v) {
    uint8_t b[4];
    if (!bytes(b, 4)) return false;
    *v = get_be32(b);
    return true;
  }
  // The limit is tested before the string grows, so a wild length costs no memory. Exactly
  // kTextMax bytes are still taken.
  bool text(uint32_t n, std::string* s) {
    if (n > kTextMax) return fail("a text of " + std::to_string(n) + " bytes");
    s->assign(n, '\0');
    return bytes(s->data(), n);
  }
  bool header(tmnet_msg_hdr* h) {
    uint8_t b[kTmnetHdrSize];
    if (!bytes(b, sizeof b)) return false;
    *h = tmnet_hdr_get(b);
    return true;
  }
  // Keeps the first reason only: a caller that fails again on the way out does not hide the cause.
  // Returning false lets it stand in a return statement.
  bool fail(const std::string& why) {
    if (error.empty()) error = why;
    return false;
  }
  void line(const std::string& s) { *t_ += "< " + s + "\n"; }
  std::string error;
  Met met;

 private:
  tmnet_conn* conn_;
  std::string* t_;
};

std::string num(int64_t v) { return std::to_string(v); }
std::string hex8(uint32_t v) {
  char b[12];
  std::snprintf(b, sizeof b, "%08X", v);
  return b;
}

// A compressed plane of `cells` elements applied where it holds something
// other than `unchanged`.
template <typename T>
bool apply(Reader& rd, uint32_t len, uint32_t cells, T unchanged, std::vector<T>* plane, uint32_t* changed) {
  // Holds the compressed bytes, which are read whole before any expanding, so the link stands at
  // the next message even when the plane proves bad.
  std::vector<uint8_t> z;
  z.resize(len);
  if (!rd.bytes(z.data(), len)) return false;
  std::vector<T> out(tmnet_rle_worst(cells));
  int64_t got;
  if constexpr (sizeof(T) == 1) got = tmnet_expand_record(z.data(), out.data(), len, cells);
  else if constexpr (sizeof(T) == 2) got = tmnet_expand_u16_record(z.data(), out.data(), len, cells);
  else got = tmnet_expand_u32_record(z.data(), out.data(), len, cells);
  // Tested before the plane is written: a difference that does not cover exactly the whole screen
  // leaves the client's copy as it was.
  if (got != int64_t(cells)) return rd.fail("a plane expanding to " + num(got) + " of " + num(cells) + " cells");
  *changed = 0;
  // Each cell equal to `unchanged` keeps its old value. With 0 as that mark, {0, 'A', 0} over
  // "xyz" gives "xAz" and a count of 1. A cell sent again with the value it already had counts as
  // changed too.
  for (uint32_t i = 0; i < cells; ++i)
    if (out[i] != unchanged) (*plane)[i] = out[i], ++*changed;
  return true;
}

bool counted16(Reader& rd, std::string* s) {
  uint32_t n = 0;
  return rd.u16(&n) && rd.text(n, s);
}
// A 32-bit counted long text: "-" for one not loaded.
bool long_text(Reader& rd, std::string* s) {
  uint32_t n = 0;
  if (!rd.u32(&n)) return false;
  // The mark for a text not loaded must be caught before text(), which would refuse it as a length
  // above the limit.
  if (n == 0xFFFFFFFFu) {
    *s = "-";
    return true;
  }
  return rd.text(n, s);
}

// Reads 12-byte records, each followed by its variable parts, until a record of zeros. The parts
// have no tags: value, reference, tokens and long text must be read in this order.
bool fields(Reader& rd, uint32_t mask) {
  for (uint32_t count = 0;; ++count) {
    uint8_t r[12];
    if (!rd.bytes(r, sizeof r)) return false;
    static const uint8_t zero[12] = {};
    if (std::memcmp(r, zero, sizeof r) == 0) break;
    // Bounds the loop when the zero record never comes.
    if (count > 1000000) return rd.fail("fields without end");
    std::string value, tokens, longt;
    if (!rd.text(get_be16(r + 10), &value)) return false;
    std::string line = "field " + num(r[0]) + "," + num(r[1]) + " " + num(r[2]) + "x" + num(r[3]) + " type=" +
                       num(r[8]) + " flags=" + num(r[7]) + "," + num(r[9]) + " \"" + value + "\"";
    // This flag puts a 24-byte reference between the value and the tokens. Its first 8 bytes are
    // shown, and the two bytes at offset 16 are the token group that a later kTokens request asks
    // for.
    if (r[9] & 0x02) {
      std::string ref;
      if (!rd.text(24, &ref)) return false;
      const uint8_t* group = reinterpret_cast<const uint8_t*>(ref.data()) + 16;
      line += " ref=" + ref.substr(0, 8) + " group=" + num(get_be16(group));
      rd.met.group(get_be16(group));
    }
    if ((mask & kTokens) && !counted16(rd, &tokens)) return false;
    if ((mask & kLongText) && !long_text(rd, &longt)) return false;
    rd.met.tokens(tokens);
    if (!tokens.empty()) line += " tokens=" + tokens;
    if (!longt.empty()) line += " long=" + longt;
    rd.line(line);
  }
  // The closing record also carries the token count and long-text length that every record has
  // under these masks. They are read and dropped; otherwise the next header would be read 2, 4 or
  // 6 bytes too early.
  std::string end;
  if ((mask & kTokens) && !rd.text(2, &end)) return false;
  if ((mask & kLongText) && !rd.text(4, &end)) return false;
  return true;
}

// The header covers only the 6 fixed bytes: the entry count is at offset 2 and the title's length
// at offset 4. The title and the entries follow uncounted. The entry count has 16 bits, so it
// needs no cap of its own.
bool menu(Reader& rd, const tmnet_msg_hdr& h, uint32_t mask) {
  if (h.len != 6) return rd.fail("a menu header of " + num(h.len) + " bytes");
  uint8_t b[6];
  std::string title;
  if (!rd.bytes(b, 6) || !rd.text(get_be16(b + 4), &title)) return false;
  const uint32_t n = get_be16(b + 2);
  rd.met.tokens(title);
  rd.line("menu " + num(b[0]) + " entries=" + num(n) + " " + title);
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t e[4];
    std::string tokens, pad;
    if (!rd.bytes(e, 4) || !rd.text(get_be16(e + 2), &tokens)) return false;
    // Under the long-text mask, each entry has four more bytes, which are read only to keep the
    // place in the stream.
    if ((mask & kLongText) && !rd.text(4, &pad)) return false;
    rd.met.tokens(tokens);
    rd.line("menu entry " + std::string(1, char(e[0])) + " " + tokens);
  }
  return true;
}

bool widgets(Reader& rd, const tmnet_msg_hdr& h, uint32_t mask) {
  uint32_t n = 0;
  if (h.len != 4) return rd.fail("a widgets header of " + num(h.len) + " bytes");
  if (!rd.u32(&n)) return false;
  // The count has 32 bits here, so it is bounded before the loop, unlike a menu's.
  if (n > kCountMax) return rd.fail("a widgets count of " + num(n));
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t w[24];
    std::string tokens, longt;
    // A widget's token length is 32 bits wide, at offset 20, where fields and boxes use 16 bits.
    // text() bounds it.
    if (!rd.bytes(w, sizeof w) || !rd.text(get_be32(w + 20), &tokens)) return false;
    if ((mask & kLongText) && !long_text(rd, &longt)) return false;
    rd.met.tokens(tokens);
    // The positions are signed: the bytes FF FF FF FF show as -1.
    rd.line("widget box=" + num(get_be16(w + 2)) + " " + num(int32_t(get_be32(w + 4))) + "," +
            num(int32_t(get_be32(w + 8))) + " " + tokens + (longt.empty() ? "" : " long=" + longt));
  }
  return true;
}

// Reads 8-byte records with a text behind each. There is no count: a record of zeros ends the
// list, and no text follows it.
bool messages(Reader& rd) {
  for (uint32_t count = 0;; ++count) {
    uint8_t r[8];
    if (!rd.bytes(r, sizeof r)) return false;
    static const uint8_t zero[8] = {};
    if (std::memcmp(r, zero, sizeof r) == 0) return true;
    std::string text;
    // When the text could not be read, the earlier reason stays, because fail() keeps the first;
    // "messages without end" appears only for too many records.
    if (count > kCountMax || !rd.text(get_be16(r + 6), &text)) return rd.fail("messages without end");
    rd.line("message " + num(get_be32(r)) + " severity=" + num(get_be16(r + 4)) + " " + text);
  }
}

// The display block and the boxes behind it; false on a fault.
bool block(Reader& rd, const tmnet_msg_hdr& h, uint32_t mask, uint32_t mask2, FakeGuiShown* shown) {
  // The incoming size depends on the UTF-8 bit of the second mask, while the block sent back is
  // sized by the long-text bit of the first. This test also keeps the read within `b`.
  if (h.len != ((mask2 & kUtf8) ? 56u : 44u)) return rd.fail("a display block of " + num(h.len) + " bytes");
  uint8_t b[56];
  if (!rd.bytes(b, h.len)) return false;
  // The terminal and the keymap are read little-endian, unlike the other numbers of the block.
  shown->terminal = get_le32(b);
  shown->keymap = get_le32(b + 8);
  shown->key = int32_t(get_be32(b + 28));
  const uint32_t boxes = get_be32(b + 36);
  rd.line("block mode=" + num(b[4]) + " cursor=" + num(int32_t(get_be32(b + 12))) + "," +
          num(int32_t(get_be32(b + 16))) + " key=" + num(shown->key) + " terminal=" + num(shown->terminal) +
          " keymap=" + hex8(shown->keymap) + " boxes=" + num(boxes));
  // Tested after the block's line is written, so the transcript shows the count that was refused.
  if (boxes > kCountMax) return rd.fail("a block of " + num(boxes) + " boxes");
  for (uint32_t i = 0; i < boxes; ++i) {
    // Of a box's 20 bytes, the last four are read but not reported.
    uint8_t x[20];
    std::string tokens, pad;
    if (!rd.bytes(x, sizeof x)) return false;
    if ((mask & kTokens) && !counted16(rd, &tokens)) return false;
    if ((mask & kLongText) && !rd.text(4, &pad)) return false;
    rd.met.tokens(tokens);
    rd.line("box " + num(int32_t(get_be32(x))) + "," + num(int32_t(get_be32(x + 4))) + " " +
            num(int32_t(get_be32(x + 8))) + "," + num(int32_t(get_be32(x + 12))) + " " + tokens);
  }
  return true;
}

// Lays the typed bytes on a plane of zeros from cell `at` and compresses it. Text longer than its
// row runs on into the next one, and what passes the last cell is dropped.
std::string typed_plane(uint32_t cells, uint32_t at, const std::string& typed) {
  // Sized for the worst compressed result and not for the cells alone, since the record is
  // compressed in place.
  std::vector<uint8_t> plane(tmnet_rle_worst(cells), 0);
  for (size_t i = 0; i < typed.size() && at + i < cells; ++i) plane[at + i] = uint8_t(typed[i]);
  const size_t z = tmnet_compress_record(plane.data(), cells);
  return std::string(plane.begin(), plane.begin() + long(z));
}

bool send_raw(tmnet_conn* conn, const std::string& s) {
  return s.empty() || writen(conn, int(s.size()), s.data()) == int(s.size());
}
// The low `n` bytes of `v`, highest first: be(300, 2) gives 01 2C. Higher bytes are lost without
// notice, so `n` must fit the value.
std::string be(uint32_t v, int n) {
  std::string s;
  for (int i = n - 1; i >= 0; --i) s.push_back(char(uint8_t(v >> (8 * i))));
  return s;
}
// `len` is what the header announces, which for many pieces is only the fixed part and not the
// text or plane sent behind it.
std::string hdr(uint16_t type, uint32_t len) {
  uint8_t b[kTmnetHdrSize];
  tmnet_hdr_put(b, {len, uint8_t(type)});
  return std::string(reinterpret_cast<char*>(b), sizeof b);
}

// A line break or other control byte in an image would split its transcript line, so all but plain
// ASCII becomes a dot.
std::string printable(const std::string& s) {
  std::string out;
  for (char c : s) out += c >= ' ' && c < 0x7F ? c : '.';
  return out;
}

// A text cut or blank-padded to `width`.
std::string padded(const std::string& s, size_t width) {
  // padded("AB", 3) gives "AB " and padded("ABCD", 3) gives "ABC", so fixed-width request fields
  // keep their offsets.
  std::string out = s.substr(0, width);
  out.resize(width, ' ');
  return out;
}
// The designer's numbers: pos[i] (0 when not given), "R,C" of a pair, and
// `n` of them from `first` on as one byte each.
int32_t pos_of(const FakeGuiAsk& a, size_t i) { return i < a.pos.size() ? a.pos[i] : 0; }
std::string pair_of(const FakeGuiAsk& a, size_t i) { return num(pos_of(a, i)) + "," + num(pos_of(a, i + 1)); }
// Each number goes as its low byte, so 256 is sent as 0, and a position not given is also sent as
// 0.
std::string pos_bytes(const FakeGuiAsk& a, size_t first, size_t n) {
  std::string out;
  for (size_t i = first; i < first + n; ++i) out += char(uint8_t(pos_of(a, i)));
  return out;
}
// The text of a fixed-width field, trailing blanks and zeros cut.
std::string field_text(const uint8_t* p, size_t width) {
  std::string s(reinterpret_cast<const char*>(p), width);
  // The set is built with its length because a plain literal would end at the zero byte. For a
  // field of blanks only, the search returns npos, and npos + 1 is 0, so the whole text is erased.
  s.erase(s.find_last_not_of(std::string(" \0", 2)) + 1);
  return s;
}

// A designer's list (applications, files or fields): the request with
// `req`, the answer's header, then entries up to the all-zero one, each a
// "= " line.
std::string designer_list(tmnet_conn* conn, uint16_t type, const std::string& req, std::string* t) {
  if (std::string e = fakegui_request(conn, type, req, true, 0, nullptr, t); !e.empty()) return e;
  const uint16_t entry = type == TMNET_MSG_GET_APPS    ? TMNET_MSG_APP_ENTRY
                         : type == TMNET_MSG_GET_FILES ? TMNET_MSG_FILE_ENTRY
                                                       : TMNET_MSG_FIELD_ENTRY;
  // The sizes are the sums of the parts cut out below: 3+30, 8+30+1 and 22+30+1. `rec` must hold
  // the largest, 53.
  const uint32_t size = type == TMNET_MSG_GET_APPS ? 33 : type == TMNET_MSG_GET_FILES ? 39 : 53;
  const char* what = type == TMNET_MSG_GET_APPS ? "apps" : type == TMNET_MSG_GET_FILES ? "files" : "fields";
  for (uint32_t n = 0;; ++n) {
    if (n > kCountMax) return std::string("a list of ") + what + " without end";
    uint8_t rec[53];
    if (!tmnet_recv_msg(conn, entry, size, rec)) return std::string("a list of ") + what + ": an entry missing";
    if (std::all_of(rec, rec + size, [](uint8_t b) { return b == 0; })) break;
    if (type == TMNET_MSG_GET_APPS)
      *t += "= app " + field_text(rec, 3) + " \"" + field_text(rec + 3, 30) + "\"\n";
    else if (type == TMNET_MSG_GET_FILES)
      *t += "= file " + field_text(rec, 8) + " type=" + num(rec[38]) + " \"" + field_text(rec + 8, 30) + "\"\n";
    else
      *t += "= field " + field_text(rec, 22) + " type=" + num(rec[52]) + " \"" + field_text(rec + 22, 30) + "\"\n";
  }
  *t += std::string("= end ") + what + "\n";
  return "";
}

// One request of the client while the show waits; "" or what went wrong.
std::string ask(tmnet_conn* conn, const FakeGuiAsk& a, bool utf8, const Met& met, std::string* t) {
  std::string got;
  switch (a.kind) {
    case FakeGuiAsk::kOptionName: {
      // The request is 4 + 4 + 124 = 132 bytes, and the answer is a raw record of the same size
      // with the name from offset 8.
      std::string req = be(uint32_t(a.number), 4) + be(0, 4) + std::string(124, '\0');
      if (std::string e = fakegui_request(conn, TMNET_MSG_GET_OPT, req, false, req.size(), &got, t); !e.empty())
        return e;
      // The name ends at the first zero or at the record's end: a zero at offset 13 gives 5
      // characters. min() covers a name without a zero, where find() returns npos.
      const std::string name = got.substr(8, std::min(got.find('\0', 8), got.size()) - 8);
      *t += "= option " + num(a.number) + " \"" + name + "\"\n";
      return "";
    }
    case FakeGuiAsk::kDate: {
      std::string date = a.date.substr(0, 16);
      // The date must fill its 16 characters, so the request always has 18 bytes.
      date.resize(16, ' ');
      const std::string req = std::string(1, char(a.row)) + std::string(1, char(a.col)) + date;
      if (std::string e = fakegui_request(conn, TMNET_MSG_FORMAT_DATE, req, false, 0, nullptr, t); !e.empty())
        return e;
      uint8_t h[4];
      uint32_t full = 0;
      // The four bytes are the row, the column and a 16-bit text length; the text itself lies
      // behind what the header counts.
      if (!tmnet_recv_msg(conn, TMNET_MSG_DATE_TEXT | TMNET_MSG_HEADER, 4, h, &full) || full != 4)
        return "DATE_TEXT: no answer";
      Reader rd(conn, t);
      if (!rd.text(get_be16(h + 2), &got)) return rd.error;
      *t += "= date " + num(h[0]) + "," + num(h[1]) + " \"" + got + "\"\n";
      return "";
    }
    case FakeGuiAsk::kImages:
      for (const ImageRef& r : met.refs) {
        // A 24-byte record: 3 + 2 + 8 + 1 + 2 + 4 + 1 + 3. The first two parts have their full
        // width because Met::tokens() refuses shorter references.
        std::string req = r.ap + r.ver + std::string(8, ' ') + std::string(1, '\0') + be(r.number, 2) +
                          be(r.context, 4) + std::string(1, char(r.type)) + std::string(3, '\0');
        if (std::string e = fakegui_request(conn, TMNET_MSG_GET_RESOURCE, req, false, 0, nullptr, t); !e.empty())
          return e;
        uint8_t h[20];
        // Preset to the expected size because the call without a header does not set it; one test
        // then serves both cases.
        uint32_t full = 20;
        const bool ok = utf8 ? tmnet_recv_msg(conn, TMNET_MSG_GET_RESOURCE | TMNET_MSG_HEADER, 20, h, &full)
                             : tmnet_recv_msg(conn, TMNET_MSG_GET_RESOURCE, 20, h);
        if (!ok || full != 20) return "GET_RESOURCE: no answer";
        Reader rd(conn, t);
        if (!rd.text(get_be32(h + 16), &got)) return rd.error;
        *t += "= image " + hex8(r.context) + " kind=" + num(h[14]) + " size=" + num(got.size()) + " \"" +
              printable(got) + "\"\n";
      }
      return "";
    case FakeGuiAsk::kTokens:
      for (const uint32_t group : met.groups) {
        const std::string req = be(group, 4) + be(0, 4) + be(0, 4);
        if (std::string e = fakegui_request(conn, TMNET_MSG_GET_TOKENS, req, false, 0, nullptr, t); !e.empty())
          return e;
        // The answer first repeats the 12 request bytes, then gives two numbers: the group's total
        // and how many entries follow.
        uint8_t echo[12], n[8];
        uint32_t full = 12;
        const bool ok = utf8 ? tmnet_recv_msg(conn, TMNET_MSG_GET_TOKENS | TMNET_MSG_HEADER, 12, echo, &full)
                             : tmnet_recv_msg(conn, TMNET_MSG_GET_TOKENS, 12, echo);
        if (!ok || full != 12 || !tmnet_recv_msg(conn, TMNET_MSG_RAW, 8, n)) return "GET_TOKENS: no answer";
        const uint32_t count = get_be32(n + 4);
        // The number sent may be below the total but not above it.
        if (count > kCountMax || count > get_be32(n)) return "GET_TOKENS: a count of " + num(count);
        std::string list;
        Reader rd(conn, t);
        for (uint32_t i = 0; i < count; ++i) {
          uint8_t e[8];
          // An entry is a signed 32-bit value, two bytes not reported and a 16-bit text length,
          // with the text behind it.
          if (!tmnet_recv_msg(conn, TMNET_MSG_GET_TOKENS, 8, e)) return "GET_TOKENS: an entry missing";
          if (!rd.text(get_be16(e + 6), &got)) return rd.error;
          list += " " + num(int32_t(get_be32(e))) + "=" + got;
        }
        *t += "= tokens " + num(get_be32(echo)) + " total=" + num(get_be32(n)) + list + "\n";
      }
      return "";
    case FakeGuiAsk::kInterrupt:
      *t += "= interrupt\n";
      return fakegui_send_interrupt(conn, t);
    case FakeGuiAsk::kApps:
      return designer_list(conn, TMNET_MSG_GET_APPS, "", t);
    case FakeGuiAsk::kFiles:
      return designer_list(conn, TMNET_MSG_GET_FILES, padded(a.ap, 3), t);
    case FakeGuiAsk::kFields:
      // The fields are cut or padded to 3 and 8 characters, so this request has 11 bytes, the one
      // for files 3 and the one for applications none.
      return designer_list(conn, TMNET_MSG_GET_FIELDS, padded(a.ap, 3) + padded(a.name, 8), t);
    case FakeGuiAsk::kAddItem:
      *t += "= add " + a.ap + " " + a.name + " " + num(pos_of(a, 0)) + "," + num(pos_of(a, 1)) + "\n";
      // Sends 3 + 22 + 2 bytes. Like the edits below, it reads no answer, so the next request or
      // the show's answer follows at once.
      return fakegui_request(conn, TMNET_MSG_ADD_ITEM, padded(a.ap, 3) + padded(a.name, 22) + pos_bytes(a, 0, 2), false,
                             0, nullptr, t);
    case FakeGuiAsk::kMoveItem:
      *t += "= move " + pair_of(a, 0) + " " + pair_of(a, 2) + "\n";
      return fakegui_request(conn, TMNET_MSG_MOVE_ITEM, pos_bytes(a, 0, 4), false, 0, nullptr, t);
    case FakeGuiAsk::kResizeItem:
      *t += "= resize " + pair_of(a, 0) + " " + pair_of(a, 2) + " " + pair_of(a, 4) + "\n";
      return fakegui_request(conn, TMNET_MSG_RESIZE_ITEM, pos_bytes(a, 0, 6), false, 0, nullptr, t);
    case FakeGuiAsk::kDeferEdit:
      *t += "= defer " + pair_of(a, 0) + " " + num(pos_of(a, 2)) + "x" + num(pos_of(a, 3)) + " command=" +
            num(a.number) + "\n";
      return fakegui_request(conn, TMNET_MSG_DEFER_EDIT, pos_bytes(a, 0, 4) + std::string(1, char(a.number)), false,
                             0, nullptr, t);
    case FakeGuiAsk::kEditCmd:
      *t += "= edit " + a.text + "\n";
      // The one edit of variable length: a 32-bit byte count goes ahead of the text.
      return fakegui_request(conn, TMNET_MSG_GUI_EDIT_CMD, be(uint32_t(a.text.size()), 4) + a.text, false, 0, nullptr,
                             t);
  }
  return "";
}

}  // namespace

void FakeGuiPlanes::size(uint32_t rows_, uint32_t cols_) {
  rows = rows_, cols = cols_;
  text.assign(size_t(rows) * cols, ' ');
  attr.assign(size_t(rows) * cols, 0x20202020u);
  attx.assign(size_t(rows) * cols, 0x20202020u);
}

// `r` must be below `rows`: a row further down makes substr throw.
std::string FakeGuiPlanes::row(uint32_t r) const { return text.substr(size_t(r) * cols, cols); }

// Must name the same types as the switch in fakegui_show(). A keymap is left out on purpose, since
// callers that stop at a show answer keymaps themselves.
bool fakegui_starts_show(uint8_t type) {
  switch (type) {
    case TMNET_MSG_LANGUAGE:
    case TMNET_MSG_UPDATE_SCREEN:
    case TMNET_MSG_UPDATE_ATTRIBUTE:
    case TMNET_MSG_UPDATE_X_ATTRIBUTE:
    case TMNET_MSG_PROC_STACK:
    case TMNET_MSG_FIELDS:
    case TMNET_MSG_MENUS:
    case TMNET_MSG_WIDGETS:
    case TMNET_MSG_MESSAGES:
    case TMNET_MSG_SHOW:
      return true;
    default:
      return false;
  }
}

std::string fakegui_show(tmnet_conn* conn, const FakeGuiLink& link, const FakeGuiAnswer& ans,
                         FakeGuiPlanes* planes, FakeGuiShown* shown, std::string* transcript,
                         const tmnet_msg_hdr* first) {
  // Holds the first fault of the whole show and, in `met`, the references that the requests sent
  // before the answer need.
  Reader rd(conn, transcript);
  const uint32_t mask = link.mask, mask2 = link.mask2;
  const uint32_t cells = planes->rows * planes->cols;
  uint32_t keymaps = 0;
  bool started = false;
  for (bool done = false; !done;) {
    tmnet_msg_hdr h;
    // A header the caller has already taken off the link is used once; later rounds read their
    // own.
    if (first != nullptr) {
      h = *first;
      first = nullptr;
    } else if (!rd.header(&h)) {
      return rd.error;
    }
    // Keymaps are taken only ahead of the show's first piece. A later one falls to the default
    // case and ends the show with an error.
    if (h.type == TMNET_MSG_KEYMAP && !started) {
      if (h.len != 0) return "a keymap header of " + num(h.len) + " bytes";
      std::string e = link.interrupt_before_keymap ? fakegui_send_interrupt(conn, transcript) : "";
      // The server's second keymap in this show is answered with link.keymap_handle + 1. The count
      // starts again with each call.
      if (e.empty()) e = fakegui_keymap_after_header(conn, link.keymap_handle + keymaps++, transcript);
      if (!e.empty()) return e;
      continue;
    }
    if (!started) rd.line("show");
    started = true;
    uint32_t n = 0, changed = 0;
    std::string s;
    switch (h.type) {
      case TMNET_MSG_LANGUAGE:
        if (h.len != 7) return "a language of " + num(h.len) + " bytes";
        if (!rd.text(7, &s)) return rd.error;
        rd.line("language " + s);
        break;
      case TMNET_MSG_UPDATE_SCREEN:
      case TMNET_MSG_UPDATE_ATTRIBUTE:
      case TMNET_MSG_UPDATE_X_ATTRIBUTE: {
        // The header counts only the two bytes of the length; the compressed plane follows outside
        // it.
        if (h.len != 2) return "a difference header of " + num(h.len) + " bytes";
        if (!rd.u16(&n)) return rd.error;
        bool ok;
        const char* plane = "text";
        // With UTF-8 agreed, the text is read to keep the place but not applied: the line says
        // changed=0, and the client's rows stay as they were.
        if (h.type == TMNET_MSG_UPDATE_SCREEN && (mask2 & kUtf8)) {
          ok = rd.text(n, &s);
        } else if (h.type == TMNET_MSG_UPDATE_SCREEN) {
          std::vector<uint8_t> t(planes->text.begin(), planes->text.end());
          ok = apply<uint8_t>(rd, n, cells, 0, &t, &changed);
          planes->text.assign(t.begin(), t.end());
        } else if (h.type == TMNET_MSG_UPDATE_ATTRIBUTE && link.version < 3) {
          plane = "attributes16";
          // Below version 3 the attributes travel as 16 bits. The low halves are updated, then
          // every cell is stored back from 16 bits, so a blank 0x20202020 becomes 0x00002020 even
          // where nothing changed.
          std::vector<uint16_t> a(cells);
          for (uint32_t i = 0; i < cells; ++i) a[i] = uint16_t(planes->attr[i]);
          ok = apply<uint16_t>(rd, n, cells, 0xFFFF, &a, &changed);
          for (uint32_t i = 0; i < cells; ++i) planes->attr[i] = a[i];
        } else {
          plane = h.type == TMNET_MSG_UPDATE_ATTRIBUTE ? "attributes" : "extended";
          ok = apply<uint32_t>(rd, n, cells, 0xFFFFFFFFu,
                               h.type == TMNET_MSG_UPDATE_ATTRIBUTE ? &planes->attr : &planes->attx, &changed);
        }
        if (!ok) return rd.error;
        rd.line(std::string(plane) + " changed=" + num(changed));
        break;
      }
      case TMNET_MSG_PROC_STACK:
        // The message has no count: process numbers come one after another until a zero.
        for (int i = 0;; ++i) {
          if (i > int(kCountMax)) return "a process stack without end";
          if (!rd.u32(&n)) return rd.error;
          if (n == 0) break;
          rd.line("process " + num(n));
        }
        break;
      case TMNET_MSG_FIELDS:
        // Without the agreed bit, the piece is a fault in the server's output, reported as such
        // before its bytes are read.
        if (!(mask & kFields)) return "fields the agreed masks do not carry";
        if (!fields(rd, mask)) return rd.error;
        break;
      case TMNET_MSG_MENUS:
        if (!(mask & kMenus)) return "a menu the agreed masks do not carry";
        if (!menu(rd, h, mask)) return rd.error;
        break;
      case TMNET_MSG_WIDGETS:
        if (!(mask & kWidgets)) return "widgets the agreed masks do not carry";
        if (!widgets(rd, h, mask)) return rd.error;
        break;
      case TMNET_MSG_MESSAGES:
        if (!messages(rd)) return rd.error;
        break;
      case TMNET_MSG_SHOW:
        // The display block is the last piece of a show, whatever came before it, and ends the
        // loop.
        if (!block(rd, h, mask, mask2, shown)) return rd.error;
        done = true;
        break;
      default:
        return "a message of type " + num(h.type) + " in a show";
    }
  }
  for (uint32_t r = 0; r < planes->rows; ++r) {
    std::string row = planes->row(r);
    // A blank row gives npos, and npos + 1 is 0, so it becomes empty and gets no line.
    row.erase(row.find_last_not_of(' ') + 1);
    if (!row.empty()) rd.line("| " + num(r + 1) + " " + row);
  }

  // Only the transcript line is written here: the connection stays open, and ending it is left to
  // the caller.
  if (ans.drop) {
    *transcript += "> link cut\n";
    return "";
  }
  if (ans.hold) {
    *transcript += "> no answer\n";
    return "";
  }
  // The server is still waiting for this show's answer, so the requests must be finished before
  // any byte of it goes.
  for (const FakeGuiAsk& a : ans.asks)
    if (std::string e = ask(conn, a, (mask2 & kUtf8) != 0, rd.met, transcript); !e.empty()) return e;
  // The answer: the typed text (a byte client's in its plane, a UTF-8
  // client's as long data), the block, the result byte and the rest.
  const bool utf8 = (mask2 & kUtf8) != 0, long_block = (mask & kLongText) != 0;
  // Turns the 1-based position into a cell index: row 2, column 5 on 80 columns is 1 * 80 + 4 =
  // 84. If either is not positive, the text starts at cell 0.
  const uint32_t at = ans.typed_row > 0 && ans.typed_col > 0 ? (ans.typed_row - 1) * planes->cols + ans.typed_col - 1 : 0;
  // A UTF-8 client's plane holds no typed text, but is still sent, as the message's layout needs
  // it.
  const std::string z = typed_plane(cells, at, utf8 ? "" : ans.typed);
  std::string a = hdr(TMNET_MSG_SHOW, 2) + be(uint32_t(z.size()), 2) + z;
  // Starts as zeros, so whatever is not set below goes as zero. The second key and its position
  // fit only in the 56-byte form.
  std::string blk(long_block ? 56 : 44, '\0');
  blk.replace(12, 4, be(uint32_t(ans.row), 4));
  blk.replace(16, 4, be(uint32_t(ans.col), 4));
  blk.replace(28, 4, be(uint32_t(ans.key), 4));
  blk.replace(32, 4, be(1, 4));
  if (long_block) {
    blk.replace(44, 4, be(uint32_t(ans.row2), 4));
    blk.replace(48, 4, be(uint32_t(ans.col2), 4));
    blk.replace(52, 4, be(uint32_t(ans.key2), 4));
  }
  a += blk + std::string(1, char(ans.result));
  // Once agreed, this part goes with each answer, with a count of 0 when there is no long text. A
  // byte client with typed_as_long sends the text twice: in the plane and here.
  if (mask & kLongData) {
    const bool as_long = (utf8 || ans.typed_as_long) && !ans.typed.empty();
    a += hdr(TMNET_MSG_LONG_DATA, 4) + be(as_long ? 1 : 0, 4);
    if (as_long)
      a += std::string(1, char(ans.typed_row)) + std::string(1, char(ans.typed_col)) +
           be(uint32_t(ans.typed.size()), 2) + ans.typed;
  }
  if (long_block) {
    a += hdr(TMNET_MSG_SLCTKEYS, 4) + be(uint32_t(ans.slct.size()), 4);
    for (const FakeGuiSlct& k : ans.slct) {
      // The length goes in a single byte, so the text is cut to 255 to match it.
      const std::string text = k.text.substr(0, 255);
      a += be(uint32_t(k.first), 4) + be(uint32_t(k.second), 4) + be(uint32_t(k.third), 4) +
           std::string(1, char(k.kind)) + std::string(1, char(text.size())) + text;
    }
    // Follows the selected keys whenever the long block is agreed, here with nothing to report.
    a += hdr(TMNET_MSG_DROPINFO, 4) + be(0, 4);
  }
  *transcript += "> answer key=" + num(ans.key) + " typed=\"" + ans.typed + "\"\n";
  if (ans.interrupt_after) {
    a += hdr(TMNET_MSG_INTERRUPT, 0);
    *transcript += "> 95 INTERRUPT H len=0\n";
  }
  // The answer is gathered into one string, so it goes in one write with its parts in order.
  return send_raw(conn, a) ? "" : "the answer was not sent";
}
