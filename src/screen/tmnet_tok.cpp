// Widget tokens and the property decoder (tmnet_tok.h). The widget
// definition's layout: screen/internal/wdgtdef.h, docs/formats/widget-record.md.
#include "screen/internal/tmnet_tok.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/coding.h"
#include "screen/internal/wdgtdef.h"
#include "screen/internal/wmres.h"

namespace {

// ---------------------------------------------------------------- the session's resource table

struct RefHash {
  size_t operator()(const TmnetResRef& r) const {
    // Shifts the fields apart so that they overlap little: handle 1, number 2 and type 3 give
    // 0x1000203. A collision costs only time, as the map still compares whole references.
    return std::hash<uint64_t>()((uint64_t(r.handle) << 24) ^ (uint64_t(r.number) << 8) ^ r.type);
  }
};
// The vector maps an id to its reference and the map does the reverse. Both must change together,
// or an id would name the wrong resource.
std::vector<TmnetResRef> g_res;  // id - 1 -> reference
std::unordered_map<TmnetResRef, uint32_t, RefHash> g_res_ids;

// ---------------------------------------------------------------- the text being built

// Appends whole tokens to a zero-ended text of kTokCap bytes.
class TokOut {
 public:
  // Starts behind text already in the buffer, so out must be zero-ended on entry; an empty buffer
  // needs a zero in its first byte.
  explicit TokOut(char* out) : out_(out), len_(std::strlen(out)) {}
  void put(const std::string& token) {
    // The 1 is for the closing zero: with five bytes left a token of four fits and one of five is
    // dropped. Later, shorter tokens may still go in.
    if (len_ + token.size() + 1 > kTokCap) return;  // left out whole
    std::memcpy(out_ + len_, token.data(), token.size());
    len_ += token.size();
    out_[len_] = '\0';
  }

 private:
  char* out_;
  size_t len_;
};

std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* f, ...) {
  // Results are cut at 127 bytes, so texts of open length are joined as strings instead of passing
  // through here.
  char buf[128];
  va_list ap;
  va_start(ap, f);
  const int n = std::vsnprintf(buf, sizeof buf, f, ap);
  va_end(ap);
  return std::string(buf, n > 0 ? std::min(size_t(n), sizeof buf - 1) : 0);
}

// A text field as a token value: up to its first zero byte, "@" turned to
// "_", trailing blanks removed.
std::string text_value(const uint8_t* p, size_t width) {
  std::string s;
  for (size_t i = 0; i < width && p[i] != 0; ++i) s += p[i] == '@' ? '_' : char(p[i]);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
bool flag(const uint8_t* w, int at) { return w[at] == '1'; }
// A flag byte has three states: a blank is unset and writes no token, '1' is true, and anything
// else, a zero byte included, is false.
bool flag_set(const uint8_t* w, int at) { return w[at] != ' '; }
int32_t i32(const uint8_t* w, int at) { return get_le32s(w + at); }
int16_t i16(const uint8_t* w, int at) { return get_le16s(w + at); }
uint8_t wtype(const uint8_t* w) { return w[wdef::wtype]; }
bool has_type(const uint8_t* w) { return wtype(w) != wdef::kTypeNone && wtype(w) != 0; }

// A flag as "@NAME=T" or "@NAME=F", when set.
void put_tf(TokOut& o, const uint8_t* w, int at, const char* name) {
  if (flag_set(w, at)) o.put(fmt("@%s=%c", name, flag(w, at) ? 'T' : 'F'));
}
// A text field's token, when its value is not empty.
void put_text(TokOut& o, const char* name, const uint8_t* p, size_t width) {
  const std::string v = text_value(p, width);
  if (v.empty()) return;
  // Appended, not "@" + string: GCC 12 warns falsely on a literal plus a
  // temporary string (-Wrestrict, its bug 105329).
  std::string token = "@";
  token.append(name).append("=").append(v);
  o.put(token);
}
// One of `names` by a value from 1, when there is one.
void put_named(TokOut& o, const char* prefix, unsigned v, std::initializer_list<const char*> names) {
  // Values count from 1, so 2 in {"CENTER", "LEFT"} picks "LEFT"; 0 and values past the list write
  // nothing.
  if (v >= 1 && v <= names.size()) o.put(std::string(prefix) + names.begin()[v - 1]);
}

const char* code_suffix(uint8_t lang) {
  static const char* const k[] = {"",       "-cpp", "-csharp", "-css", "-delphi", "-htm", "", "-js",
                                  "-php",   "-py",  "-ruby",   "-sql", "-vb",     "-xml"};
  // A language number past the table, like the empty entries 0 and 6, gives plain "code".
  return lang < sizeof k / sizeof k[0] ? k[lang] : "";
}

// Types 62 to 66 all go out as type 60, with the SHTM value telling them apart: type 63 with mode
// '0' becomes "@SWT=60@SHTM=inline". Other types keep their number.
void put_type(TokOut& o, const uint8_t* w) {
  const uint8_t t = wtype(w);
  const uint8_t mode = w[wdef::html_mode];
  const char* html = nullptr;
  switch (t) {
    case 62:
      o.put(fmt("@SWT=%d@SHTM=code%s", 60, code_suffix(w[wdef::code_lang])));
      return;
    case 63: html = mode == '1' ? "edit" : mode == '0' ? "inline" : "autoedit"; break;
    case 64: html = "flash"; break;
    case 65: html = "media"; break;
    case 66: html = mode == '1' ? "browse" : "view"; break;
    default: o.put(fmt("@SWT=%d", t)); return;
  }
  o.put(fmt("@SWT=%d@SHTM=%s", 60, html));
}

void put_colours(TokOut& o, const uint8_t* w, bool alpha_colours) {
  static const char* const names[wdef::kColours] = {"SEFC", "SEBC", "SDFC", "SDBC", "SRFC", "SRBC", "SWBC"};
  for (int i = 0; i < wdef::kColours; ++i) {
    const uint8_t* c = w + wdef::colours + 4 * i;
    // The fourth byte decides: 0 means no colour, and 1 writes three bytes only. Bytes FF 00 80 01
    // give "#FF0080"; with 80 as the last byte and alpha_colours on, the result is "#FF008080".
    if (c[3] == 0) continue;
    if (c[3] == 1 || !alpha_colours) o.put(fmt("@%s=#%2.2X%2.2X%2.2X", names[i], c[0], c[1], c[2]));
    else o.put(fmt("@%s=#%2.2X%2.2X%2.2X%2.2X", names[i], c[0], c[1], c[2], c[3]));
  }
}

void put_font(TokOut& o, const uint8_t* w) {
  const uint8_t fam = w[wdef::font_family], size = w[wdef::font_size];
  const uint8_t b = w[wdef::bold], it = w[wdef::italic];
  // Writes nothing only if family and size are both outside 1 to 254 and both style bytes are
  // blank. One set field is enough for a full token, with "helvetica," for a family outside 1 to
  // 9.
  if (!(fam >= 1 && fam <= 254) && !(size >= 1 && size <= 254) && b == ' ' && it == ' ') return;
  static const char* const fams[] = {"Courier,", "Helvetica,",    "TimesRoman,", "Dialog,", "DialogInput,",
                                     "ZapfDingbats,", "ZapfDingbats,", "SansSerif,", "Serif,"};
  std::string s = "@SF=";
  s += fam >= 1 && fam <= 9 ? fams[fam - 1] : "helvetica,";
  if (b == '1') s += "BOLD";
  if (it == '1') s += b == '1' ? " + ITALIC" : "ITALIC";
  if (b != '1' && it != '1') s += "PLAIN";
  // The style bytes are written as numbers: family 2, size 12 and both styles '1' give
  // "@SF=Helvetica,BOLD + ITALIC,12,49,49".
  s += fmt(",%d,%d,%d", size, b, it);
  o.put(s);
}

// A reference text: "@", "=" and "," would end the token or split the
// reference, so they become "_" like the separators of a file name.
std::string ref_text(const char* text, size_t len) {
  std::string s(text, len);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  for (char& c : s)
    if (c == '.' || c == '/' || c == ' ' || c == '\\' || c == '=' || c == ',' || c == '@' || c == '\0') c = '_';
  return s;
}
// Unlike ref_text, this keeps the full width, trailing blanks included, and replaces only the
// characters that would break the token or end the string.
std::string id_text(const char* p, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += p[i] == '@' || p[i] == '=' || p[i] == ',' || p[i] == '\0' ? '_' : p[i];
  return s;
}

// The token prefix of a reference by image kind; null: nothing.
const char* ref_token(uint8_t kind, bool type3) {
  static const char* const t3[] = {"@SWI=", "@SDI=", nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, "@SRF=", "@SRB=", "@SREC="};
  static const char* const other[] = {nullptr,  "@SI=",   "@SDI=", "@SSI=", "@SRE=T@SRI=", "@SRSI=",
                                      "@SPI=",  "@SWI=",  "@SRF=", "@SRB=", "@SREC="};
  if (kind > 10) return nullptr;
  return type3 ? t3[kind] : other[kind];
}

void put_images(TokOut& o, const uint8_t* w, const char* text, size_t text_len, const TokEnv& env) {
  if (env.res == nullptr) return;
  size_t tlen = text != nullptr ? text_len : 0;
  while (tlen > 0 && text[tlen - 1] == ' ') --tlen;
  for (int i = 0; i < wdef::kResSlots; ++i) {
    const uint8_t* slot = w + wdef::res + wdef::kResSlotSize * i;
    const TmnetResRef ref = wm_res_id_at(slot);
    if (ref.number == 0) continue;
    // A reference that takes its name from the field's text is skipped while that text is blank.
    if (env.res->take_field_text != nullptr && env.res->take_field_text(ref, text, tlen) && tlen == 0) continue;
    TmnetResInfo info;
    if (env.res->info == nullptr || !env.res->info(ref, &info)) continue;
    const char* token = ref_token(info.kind, wtype(w) == 3);
    if (token == nullptr) continue;
    // The id is drawn only once a token is known, so references that write nothing use up none of
    // the limited ids.
    const uint32_t id = tmnet_res_id(ref);
    if (id == 0) continue;
    const std::string ap = id_text(info.ap, 3), ver = id_text(info.ver, 2);
    std::string r;
    if (info.kind == 0) {
      const std::string t = ref_text(text != nullptr ? text : "", tlen);
      // With ap "ABC", ver "00", text "logo.png", numbers 1 and 2, id 1, number 0x10 and type
      // 0x49, r is "#ABC.00.logo_png.00,logo_png.1.2,00000001.0010.49".
      r = "#" + ap + "." + ver + "." + t + fmt(".%2.2X,", info.kind) + t +
          fmt(".%d.%d,%8.8X.%4.4X.%2.2X", info.no1, info.no2, id, ref.number, ref.type);
    } else {
      r = "#" + ap + "." + ver + "." + id_text(info.name1, 8) + fmt(".%2.2X,", info.kind) + id_text(info.name2, 8) +
          fmt(",%8.8X.%4.4X.%2.2X", id, ref.number, ref.type);
    }
    if (r.size() + 1 > kTokCap) continue;  // a reference that would not fit its buffer
    o.put(token + r);
  }
}

// Each ie_info call takes its question from the code field and answers into the same buffer, so
// code is set anew before every call. Nothing is written unless the first answer reports
// kIeEditor.
void put_designer_form(TokOut& o, const TokEnv& env) {
  if (env.ie_info == nullptr) return;
  uint8_t b[kIeInfoSize] = {};
  put_le32(b + ie_info::code, kIeEditor);
  if (!env.ie_info(b) || get_le32(b + ie_info::kind) != kIeEditor) return;
  put_le32(b + ie_info::code, kIeFrame);
  if (env.ie_info(b)) {
    const uint32_t n = get_le32(b + ie_info::owner);
    if (n >= 1 && n <= 18) o.put(fmt("@SPRT=%u", n));
    if (b[ie_info::type] <= 14) o.put(fmt("@SFRC=%d", b[ie_info::type]));
  }
  // The buffer still holds the earlier answers, so the description is cleared first; leftovers
  // would otherwise end up in the form's name.
  std::memset(b + ie_info::desc, 0, 31);
  put_le32(b + ie_info::code, kIeForm);
  if (env.ie_info(b)) {
    const std::string t = text_value(b + ie_info::desc, 30);
    if (!t.empty()) o.put("@SFS=" + t);
  }
}

}  // namespace

// Gives the same id for the same reference until tmnet_res_reset. Ids start at 1, and 0 says that
// the table is full; references already known are still found then.
uint32_t tmnet_res_id(const TmnetResRef& ref) {
  auto it = g_res_ids.find(ref);
  if (it != g_res_ids.end()) return it->second;
  if (g_res.size() >= kTmnetResIds) return 0;
  g_res.push_back(ref);
  const uint32_t id = uint32_t(g_res.size());
  g_res_ids.emplace(ref, id);
  return id;
}

// The reverse of tmnet_res_id. For an id that was not handed out it returns false and leaves *out
// alone.
bool tmnet_res_lookup(uint32_t id, TmnetResRef* out) {
  if (id == 0 || id > g_res.size()) return false;
  *out = g_res[id - 1];
  return true;
}

// Numbering starts again at 1 afterwards, so an id kept from before may name another resource.
void tmnet_res_reset() {
  g_res.clear();
  g_res_ids.clear();
}

// Appends the widget's tokens to out in a fixed order. When the buffer runs short, tokens that no
// longer fit are left out whole. Fields holding their unset mark, which differs by field (blank,
// 0, 0xFF or -1), write nothing.
void tokenize_widget(char* out, const uint8_t* w, int kind, const char* text, size_t text_len,
                     const int32_t* location, const TokEnv& env) {
  TokOut o(out);
  if (kind == kTokMenuTitle) {
    put_text(o, "ST", w + wdef::group, wdef::kGroupLen);
    return;
  }
  if (kind < kTokWidget || kind > kTokField) return;
  if (kind == kTokMenuEntry) {
    // Three flags form a bit mask: first and third set give 1 + 4, "@SWU=5". With none set the
    // token is left out.
    const int swu = (flag(w, wdef::swu) ? 1 : 0) + (flag(w, wdef::swu + 1) ? 2 : 0) + (flag(w, wdef::swu + 2) ? 4 : 0);
    if (swu != 0) o.put(fmt("@SWU=%d", swu));
  }
  if (const uint32_t spcb = get_le32(w + wdef::spcb); spcb != 0)
    o.put(fmt("@SPCB=%u@SFIK=%u:%u@SHS=%u", spcb, get_le32(w + wdef::sfik1), w[wdef::sfik2], get_le32(w + wdef::shs)));
  if (has_type(w)) put_type(o, w);
  if (const int ssu = (flag(w, wdef::ssu) ? 1 : 0) + (flag(w, wdef::ssu + 1) ? 2 : 0); ssu != 0)
    o.put(fmt("@SSU=%d", ssu));
  const uint8_t dnd = w[wdef::dnd];
  const bool dnd_set = dnd != 0xFF && dnd != ' ';
  if (dnd_set) o.put(dnd == 0 ? "@SDND=file" : dnd == 1 ? "@SDND=dir" : dnd == 2 ? "@SDND=both" : "@SDND=tree");
  if (i16(w, wdef::events) != -1) o.put(fmt("@SAC=%d", i16(w, wdef::events)));
  if (i16(w, wdef::action2) != -1) o.put(fmt("@SAC2=%d", i16(w, wdef::action2)));
  static const char* const focus[] = {"SGFC", "SLFC", "SVAC"};
  for (int i = 0; i < 3; ++i) {
    // The three codes follow the first one in events, two bytes apart. Where a code is -1, a set
    // default flag supplies 331, 332 or 333; an explicit code wins.
    const int16_t code = i16(w, wdef::events + 2 * (i + 1));
    if (code != -1) o.put(fmt("@%s=%d", focus[i], code));
    else if (flag(w, wdef::event_dflt + i)) o.put(fmt("@%s=%d", focus[i], 331 + i));
  }
  if (const uint8_t m = w[wdef::mnemonic]; m != ' ' && m != 0) o.put(fmt("@SMN=%c", m == '@' ? '_' : m));
  put_text(o, "ST", w + wdef::label, wdef::kLabelLen);
  put_text(o, "STTT", w + wdef::tooltip, wdef::kTooltipLen);
  if (flag_set(w, wdef::enabled)) o.put(w[wdef::enabled] == '0' ? "@SE=F" : "@SE=T");
  put_colours(o, w, env.alpha_colours);
  // 32 is left out although it is in range, because a blank byte means unset here.
  if (const uint8_t sis = w[wdef::sis]; sis >= 1 && sis <= 254 && sis != ' ') o.put(fmt("@SIS=%d", sis));
  put_font(o, w);
  const bool ranged = wtype(w) == 31 || wtype(w) == 33;
  if (ranged) {
    const int16_t orient = i16(w, wdef::orientation);
    if (orient == 0) o.put("@SO=VERTICAL");
    else if (orient == 90) o.put("@SO=HORIZONTAL");
  }
  // A caller's location, row first, replaces the stored position. The token has the column first:
  // row 5 and column 10 give "@SL=10,5". Only the row is checked against the screen.
  const int32_t row = location != nullptr ? location[0] : i32(w, wdef::row);
  const int32_t col = location != nullptr ? location[1] : i32(w, wdef::col);
  if (row >= 1 && row <= env.scr_rows) o.put(fmt("@SL=%d,%d", col, row));
  if (const int32_t rows = i32(w, wdef::rows); rows >= 1 && rows <= env.scr_rows)
    o.put(fmt("@SSZ=%d,%d", i32(w, wdef::cols), rows));
  if (ranged) {
    if (i32(w, wdef::min) != -1) o.put(fmt("@SMIN=%d", i32(w, wdef::min)));
    if (i32(w, wdef::max) != -1) o.put(fmt("@SMAX=%d", i32(w, wdef::max)));
  }
  if (const uint8_t v = w[wdef::sinv]; v != 0 && v != ' ') o.put(v == '1' ? "@SINV=T" : "@SINV=F");
  if (w[wdef::smats] != 0) o.put(fmt("@SMATS=%d", w[wdef::smats]));
  if (w[wdef::smits] != 0) o.put(fmt("@SMITS=%d", w[wdef::smits]));
  if (w[wdef::stg] != 0) o.put(fmt("@STG=%d", w[wdef::stg]));
  if (w[wdef::stsg] != 0) put_text(o, "STSG", w + wdef::stsg, 4);
  // SPT, SPTL, SSTT, SHHL, SHCL, SHOK, SHMI, SHMA, SMV, SRS, SDK, SDB.
  const struct {
    int at;
    const char* name;
  } flags[] = {{wdef::flags10, "SPT"},     {wdef::flags10 + 1, "SPTL"}, {wdef::sstt, "SSTT"},
               {wdef::flags10 + 6, "SHHL"}, {wdef::flags10 + 2, "SHCL"}, {wdef::flags10 + 3, "SHOK"},
               {wdef::flags10 + 5, "SHMI"}, {wdef::flags10 + 4, "SHMA"}, {wdef::flags10 + 7, "SMV"},
               {wdef::flags10 + 8, "SRS"},  {wdef::sdk, "SDK"},         {wdef::sdb, "SDB"}};
  for (const auto& f : flags) put_tf(o, w, f.at, f.name);
  // The sense is turned round: the field says hidden and the token visible, so '1' becomes
  // "@SV=F".
  if (flag_set(w, wdef::hidden)) o.put(flag(w, wdef::hidden) ? "@SV=F" : "@SV=T");
  put_tf(o, w, wdef::srqs, "SRQS");
  put_tf(o, w, wdef::ss, "SS");
  put_tf(o, w, wdef::sfp, "SFP");
  put_text(o, "SGN", w + wdef::group, wdef::kGroupLen);
  if (w[wdef::halign] != 0xFF) put_named(o, "@SHA=", w[wdef::halign], {"CENTER", "LEFT", "RIGHT", "LEADING", "TRAILING"});
  if (const uint8_t sct = w[wdef::sct]; sct != 0xFF && sct != ' ' && sct <= 2) o.put(fmt("@SCT=%d", sct));
  if (dnd_set && dnd <= 2) o.put(fmt("@SFCM=%d", dnd));
  if (w[wdef::line_width] != 0) o.put(fmt("@SLW=%d", w[wdef::line_width]));
  if (w[wdef::valign] != 0xFF) put_named(o, "@SVA=", w[wdef::valign], {"CENTER", "TOP", "BOTTOM"});
  if (w[wdef::htext_pos] != 0xFF)
    put_named(o, "@SHTP=", w[wdef::htext_pos], {"CENTER", "LEFT", "RIGHT", "LEADING", "TRAILING"});
  if (w[wdef::vtext_pos] != 0xFF) put_named(o, "@SVTP=", w[wdef::vtext_pos], {"CENTER", "TOP", "BOTTOM"});
  put_images(o, w, text, text_len, env);
  // Menu entries end here; margins, offsets, border and the rest are written for the other kinds
  // only.
  if (kind == kTokMenuEntry) return;
  const uint8_t* m = w + wdef::margins;
  // The middle two bytes change places: stored 1, 2, 3, 4 give "@SM=1,3,2,4".
  if (m[0] | m[1] | m[2] | m[3]) o.put(fmt("@SM=%d,%d,%d,%d", m[0], m[2], m[1], m[3]));
  // Read as signed, so 0xFE is -2. Here the last two change places: 1, -2, 3, 4 give
  // "@SOFF=1,-2,4,3".
  const int8_t* f = reinterpret_cast<const int8_t*>(w + wdef::offsets);
  if (f[0] | f[1] | f[2] | f[3]) o.put(fmt("@SOFF=%d,%d,%d,%d", f[0], f[1], f[3], f[2]));
  const uint8_t border = w[wdef::border];
  if (border == 5) o.put("@SBP=F");
  else if (border >= 6 && border <= 90) o.put(fmt("@SB=%d", border));
  if (const uint8_t stm = w[wdef::stm]; stm >= 1 && stm <= 11) o.put(fmt("@STM=%d", stm));
  if (w[wdef::scaf] == '1') o.put("@SCAF=T");
  else if (w[wdef::scaf] == '0') o.put("@SCAF=F");
  if (kind == kTokBox && wtype(w) == 200) put_designer_form(o, env);
}

// Splits the text in place by writing zeros over "=" and "@", so it must be writable and outlive
// name and value, which point into it. "@ST=OK@SE=T" gives ST with OK, then SE with T, then 0.
int tmnet_com_decode_next_property(TmnetPropCursor* ctx) {
  if (ctx == nullptr || ctx->cursor == nullptr || *ctx->cursor == '\0') return 0;
  char* p = ctx->cursor;
  // Optional, because the previous call has already stepped over the "@" that ended its value.
  if (*p == '@') ++p;
  ctx->name = p;
  char* eq = std::strchr(p, '=');
  if (eq == nullptr) {
    ctx->value = nullptr;
    // A name without "=" ends the walk: the cursor moves to the end, so further calls return 0
    // too.
    ctx->cursor = p + std::strlen(p);
    return 0;
  }
  *eq = '\0';
  ctx->value = eq + 1;
  char* at = std::strchr(ctx->value, '@');
  if (at == nullptr) {
    ctx->cursor = ctx->value + std::strlen(ctx->value);
  } else {
    *at = '\0';
    ctx->cursor = at + 1;
  }
  return 1;
}
