// Typed wrappers of the runtime subroutines of the lower layers, and the
// bounded system-library routines (rtwrap.h).
//
// A wrapper reads its arguments from the PASS entries of the call now
// running (interp/internal/iicall.h): an entry's own address and size, whatever
// word CALL built for it, so a buffer is never longer than what was
// PASSed; file arguments come as the handles CALL gave the call. The
// PRINTF family checks every conversion against the PASSed argument's kind
// and refuses "%n": a mismatch fails the call.
#include "rtlib/internal/rtwrap.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "session/ls.h"
#include "foundation/memory.h"
#include "foundation/foundation.h"
#include "session/sesproc.h"
#include "foundation/services.h"
#include "interp/interp.h"
#include "rtlib/internal/rtpass.h"
#include "nativefs/nativefs.h"
#include "procrt/procrt.h"

int rt_not_built(void* const*, int) { return 0; }

namespace {

// ---------------------------------------------------------------- the PRINTF family

// Formats `fmt` with the arguments from `first` on. False when a
// conversion is refused ("%n", a kind or count that does not match).
bool format(const RtArgs& a, const std::string& fmt, int first, std::string* out) {
  int next = first;
  for (size_t i = 0; i < fmt.size(); ++i) {
    if (fmt[i] != '%') {
      *out += fmt[i];
      continue;
    }
    size_t j = i + 1;
    std::string spec = "%";
    while (j < fmt.size() && std::strchr("-+ #0", fmt[j]) != nullptr) spec += fmt[j++];
    while (j < fmt.size() && std::isdigit(static_cast<unsigned char>(fmt[j]))) spec += fmt[j++];
    std::string precision;
    if (j < fmt.size() && fmt[j] == '.') {
      precision = ".";
      ++j;
      while (j < fmt.size() && std::isdigit(static_cast<unsigned char>(fmt[j]))) precision += fmt[j++];
    }
    while (j < fmt.size() && std::strchr("hlqjzt", fmt[j]) != nullptr) ++j;  // lengths: the kind decides
    if (j >= fmt.size()) return false;
    const char conv = fmt[j];
    char buf[128];
    if (conv == '%') {
      *out += '%';
    } else if (std::strchr("diouxXc", conv) != nullptr) {
      if (next >= a.n() || !a.is_bin(next)) return false;
      std::string f = spec + precision + (conv == 'c' ? "c" : std::string("l") + conv);
      if (conv == 'c')
        std::snprintf(buf, sizeof buf, f.c_str(), int(a.value(next)));
      else
        std::snprintf(buf, sizeof buf, f.c_str(), long(a.value(next)));
      *out += buf;
      ++next;
    } else if (conv == 's') {
      if (next >= a.n() || !a.is_text(next)) return false;
      // Never past the PASSed size, whatever the precision asked.
      std::string v(a.chars(next), a.size(next));
      if (size_t nul = v.find('\0'); nul != std::string::npos) v.resize(nul);
      if (precision.size() > 1) v.resize(std::min(v.size(), size_t(std::atoi(precision.c_str() + 1))));
      std::string f = spec + "s";
      size_t width = spec.size() > 1 ? size_t(std::atoi(spec.c_str() + 1 + (spec[1] == '-' ? 1 : 0))) : 0;
      if (width > 1000) return false;
      std::string piece(std::max(width, v.size()) + 1, '\0');
      std::snprintf(piece.data(), piece.size(), f.c_str(), v.c_str());
      *out += piece.c_str();
      ++next;
    } else {
      return false;  // "%n", floating point and anything else
    }
    i = j;
  }
  return next == a.n();  // every argument used
}

// Scans `src` by `fmt` into the arguments from `first` on: binary fields
// by their size, text fields blank-filled to theirs. The number of
// arguments set, or -1 when a conversion is refused.
int scan(const RtArgs& a, const std::string& src, const std::string& fmt, int first) {
  size_t s = 0;
  int next = first, set = 0;
  for (size_t i = 0; i < fmt.size(); ++i) {
    const char c = fmt[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      while (s < src.size() && std::isspace(static_cast<unsigned char>(src[s]))) ++s;
      continue;
    }
    if (c != '%' || (i + 1 < fmt.size() && fmt[i + 1] == '%')) {
      if (c == '%') ++i;
      if (s >= src.size() || src[s] != fmt[i]) return set;
      ++s;
      continue;
    }
    size_t j = i + 1;
    size_t width = 0;
    while (j < fmt.size() && std::isdigit(static_cast<unsigned char>(fmt[j]))) width = width * 10 + size_t(fmt[j++] - '0');
    while (j < fmt.size() && std::strchr("hlqjzt", fmt[j]) != nullptr) ++j;
    if (j >= fmt.size()) return -1;
    const char conv = fmt[j];
    i = j;
    if (std::strchr("diuxo", conv) != nullptr) {
      if (next >= a.n() || !a.is_bin(next)) return -1;
      while (s < src.size() && std::isspace(static_cast<unsigned char>(src[s]))) ++s;
      std::string piece = src.substr(s, width > 0 ? width : std::string::npos);
      const int base = conv == 'x' ? 16 : conv == 'o' ? 8 : conv == 'i' ? 0 : 10;
      char* end = nullptr;
      errno = 0;
      long v = std::strtol(piece.c_str(), &end, base);
      if (end == piece.c_str()) return set;
      s += size_t(end - piece.c_str());
      uint8_t* p = a.data(next);
      const uint32_t size = a.size(next);
      const bool fits = errno == 0 && (size == 4 ? v >= INT32_MIN && v <= INT32_MAX
                                                 : size == 2 ? v >= INT16_MIN && v <= INT16_MAX
                                                             : size == 1 ? v >= INT8_MIN && v <= INT8_MAX : false);
      if (!fits) return -1;
      if (size == 4) put_le32(p, uint32_t(int32_t(v)));
      if (size == 2) put_le16(p, uint16_t(int16_t(v)));
      if (size == 1) p[0] = uint8_t(int8_t(v));
    } else if (conv == 's' || conv == 'c') {
      if (next >= a.n() || !a.is_text(next)) return -1;
      if (conv == 's')
        while (s < src.size() && std::isspace(static_cast<unsigned char>(src[s]))) ++s;
      const size_t limit = std::min<size_t>(width > 0 ? width : (conv == 'c' ? 1 : a.size(next)), a.size(next));
      size_t e = s;
      while (e < src.size() && e - s < limit && (conv == 'c' || !std::isspace(static_cast<unsigned char>(src[e])))) ++e;
      if (e == s) return set;
      a.fill(next, src.substr(s, e - s));
      s = e;
    } else {
      return -1;  // "%n", "%[", floating point and anything else
    }
    ++next;
    ++set;
  }
  return set;
}

// A line of standard input, bounded, without its newline.
bool read_line(std::string* line, size_t limit) {
  std::string buf(limit + 2, '\0');
  if (std::fgets(buf.data(), int(buf.size()), stdin) == nullptr) return false;
  buf.resize(std::strlen(buf.c_str()));
  if (!buf.empty() && buf.back() == '\n') buf.pop_back();
  *line = buf;
  return true;
}

// ---------------------------------------------------------------- mask translations

// The mask translations (pcb, mask): the mask entry holds the 60-character
// mask, and the u32 state word after it when the entry is 64 bytes or
// more. The mask is translated in place; the state word is written only
// where the entry holds it. A shorter entry than the mask is refused.
constexpr size_t kMaskArea = kCnvMaskLen + 4;

template <class Translate>
int translate_mask(void* const* args, int count, Translate translate) {
  RtArgs a(args, count);
  if (a.data(0) == nullptr || a.size(0) < kCnvMaskLen) return 0;
  const bool has_state = a.size(0) >= kMaskArea;
  uint8_t area[kMaskArea] = {};
  std::memcpy(area, a.data(0), has_state ? kMaskArea : kCnvMaskLen);
  const int r = translate(a.pcb(), area);
  std::memcpy(a.data(0), area, has_state ? kMaskArea : kCnvMaskLen);
  return r;
}

// A date mask's translation leaves its state word after the mask too.
template <int (*kFn)(uint8_t*, uint32_t*)>
int date_mask(void*, uint8_t* area) {
  uint32_t state = 0;
  const int r = kFn(area, &state);
  put_le32(area + kCnvMaskLen, state);
  return r;
}

}  // namespace

namespace rtwrap {

// os_get_funcs answers 0 whatever it did: the table filled is success.
int OS_GET_FUNCS(void* const* args, int count) {
  RtArgs a(args, count);
  if (a.size(0) < size_t(kUserFuncsSize)) return 0;
  os_get_funcs(a.data(0));
  return 1;
}
int OS_GET_ENV_VARS(void* const* args, int count) { return os_get_env_vars(RtArgs(args, count).file(0)); }
int SS_GET_PRINTERS(void* const* args, int count) { return ss_get_printers(RtArgs(args, count).file(0)); }
int SS_GET_USERS(void* const* args, int count) { return ss_get_users(RtArgs(args, count).file(0)); }
int SS_GET_DATA_SOURCES(void* const*, int) { return ss_get_data_sources(); }
int MM_ALLOC_INFO(void* const* args, int count) {
  RtArgs a(args, count);
  if (a.int32(0) == nullptr || a.int32(1) == nullptr) return 0;
  return mm_alloc_info(a.pcb(), a.int32(0), a.int32(1), a.n() > 2 ? a.text(2) : "");
}
int DBG_FIND_NOTE(void* const* args, int count) {
  RtArgs a(args, count);
  return int(dbg_find_note(a.pcb(), uint32_t(a.value(0)), uint32_t(a.value(1))));
}
int DBG_MM(void* const*, int) { return dbg_mm(); }
int DBG_FM_LST(void* const*, int) { return dbg_fm_lst(); }

int UT_SET_PASS(void* const* args, int count) {
  RtArgs a(args, count);
  if (a.n() < 8 || a.int32(1) == nullptr || a.int32(3) == nullptr || a.int32(7) == nullptr) return 0;
  return ut_set_pass(a.chars(0), a.int32(1), a.chars(2), a.int32(3), a.chars(4), a.data(5), a.data(6), a.int32(7));
}
int UT_GET_PASS(void* const* args, int count) {
  RtArgs a(args, count);
  if (a.n() < 5 || a.int32(1) == nullptr || a.int32(4) == nullptr) return 0;
  return ut_get_pass(a.chars(0), a.int32(1), a.chars(2), a.chars(3), a.int32(4));
}
int UT_TEST_CRYPT(void* const* args, int count) { return ut_test_crypt(RtArgs(args, count).value(0)); }
// (buffer, n): n bytes, never more than the buffer PASSed (its size when
// no n is given).
int UT_GEN_RANDOM_KEY(void* const* args, int count) {
  RtArgs a(args, count);
  size_t n = a.size(0);
  if (a.data(0) == nullptr || (a.n() > 1 && !a.count(1, a.size(0), &n))) return 0;
  return ut_gen_random_key(a.data(0), n);
}
// (out, in, n, material, material length): n within both buffers, the
// material's length within the material.
int UT_ENCIPHER_KEY(void* const* args, int count) {
  RtArgs a(args, count);
  size_t n = 0, m = 0;
  if (a.n() < 5 || !a.count(2, std::min(a.size(0), a.size(1)), &n) || !a.count(4, a.size(3), &m)) return 0;
  return ut_encipher_key(a.data(0), a.data(1), n, a.data(3), m);
}
int UT_DECIPHER_KEY(void* const* args, int count) {
  RtArgs a(args, count);
  size_t n = 0, m = 0;
  if (a.n() < 5 || !a.count(2, std::min(a.size(0), a.size(1)), &n) || !a.count(4, a.size(3), &m)) return 0;
  return ut_decipher_key(a.data(0), a.data(1), n, a.data(3), m);
}
// (out, out length, phrase, phrase length): the phrase no longer than the
// output.
int UT_ENCODE_PASSPHRASE(void* const* args, int count) {
  RtArgs a(args, count);
  size_t out_len = 0, phrase_len = 0;
  if (a.n() < 4 || !a.count(1, a.size(0), &out_len) || !a.count(3, a.size(2), &phrase_len) || phrase_len > out_len)
    return 0;
  return ut_encipher_passphrase(a.data(0), out_len, a.data(2), phrase_len);
}
// (out, phrase length, block, block length): the phrase no longer than the
// block.
int UT_DECODE_PASSPHRASE(void* const* args, int count) {
  RtArgs a(args, count);
  size_t phrase_len = 0, block_len = 0;
  if (a.n() < 4 || !a.count(1, a.size(0), &phrase_len) || !a.count(3, a.size(2), &block_len) ||
      phrase_len > block_len)
    return 0;
  return ut_decipher_passphrase(a.data(0), phrase_len, a.data(2), block_len);
}
// (output, input, length): the input's length is `length` when it is
// given and not 0, else the input's size; never past the input.
int UT_BASE64_ENCODE(void* const* args, int count) {
  RtArgs a(args, count);
  size_t n = 0;
  if (a.n() < 2 || !a.input_len(2, 1, &n)) return 0;
  return int(ut_base64_encode(a.chars(0), a.data(1), a.size(0), n));
}
int UT_BASE64_DECODE(void* const* args, int count) {
  RtArgs a(args, count);
  size_t n = 0;
  if (a.n() < 2 || !a.input_len(2, 1, &n)) return 0;
  return int(ut_base64_decode(a.data(0), a.chars(1), a.size(0), n));
}
int UT_SET_FEK_PHRASE(void* const* args, int count) {
  RtArgs a(args, count);
  ut_set_fek_phrase(a.data(0));
  return 1;
}

// (text out, UTF-32 text).
int UC_DEBUGSTRING(void* const* args, int count) {
  RtArgs a(args, count);
  return a.n() < 2 || a.chars(0) == nullptr || a.ucs(1) == nullptr ? 0 : uc_get_debug(a.chars(0), a.ucs(1));
}
int UC_STRCASECMP(void* const* args, int count) {
  RtArgs a(args, count);
  return a.n() < 4 ? 0 : uc_strcasecmp(a.int32(0), a.ucs(1), a.ucs(2), a.int32(3));
}
int UC_ERRORCODE(void* const* args, int count) {
  RtArgs a(args, count);
  return uc_errorCode(a.chars(0), a.value(1));
}
int UC_LEN(void* const* args, int count) { return int(uc_len(RtArgs(args, count).ucs(0))); }
int UC_UCASE(void* const* args, int count) {
  RtArgs a(args, count);
  return uc_ucase(a.ucs(0), a.ucs(1), a.n() > 2 ? a.text(2) : "");
}
int UC_LCASE(void* const* args, int count) {
  RtArgs a(args, count);
  return uc_lcase(a.ucs(0), a.ucs(1), a.n() > 2 ? a.text(2) : "");
}
int UC_TCASE(void* const* args, int count) {
  RtArgs a(args, count);
  return uc_tcase(a.ucs(0), a.ucs(1), a.n() > 2 ? a.text(2) : "");
}
int UC_FROM_UCODE(void* const* args, int count) {
  RtArgs a(args, count);
  if (a.n() < 7) return 0;
  return uc_from_ucode(a.chars(0), a.ucs(1), a.text(2), a.text(3), a.data(4), a.int32(5), a.int32(6));
}
int UC_TO_UCODE(void* const* args, int count) {
  RtArgs a(args, count);
  if (a.n() < 7) return 0;
  return uc_to_ucode(a.ucs(0), a.chars(1), a.text(2), a.text(3), a.data(4), a.int32(5), a.int32(6));
}
int UC_ENUMERATE_CNV(void* const* args, int count) {
  RtArgs a(args, count);
  return uc_enumerate_converter(a.chars(0), a.value(1));
}
int UC_CHAR_BY_NAME(void* const* args, int count) {
  RtArgs a(args, count);
  return a.n() < 3 ? 0 : uc_charByName(a.ucs(0), a.chars(1), a.int32(2));
}
int UC_CHAR_NAME(void* const* args, int count) {
  RtArgs a(args, count);
  return a.n() < 3 ? 0 : uc_charName(a.chars(0), a.ucs(1), a.int32(2));
}

int LS_GET_MONITOR(void* const* args, int count) { return ls_get_monitor(RtArgs(args, count).file(0)); }
int FM_COMMIT(void* const* args, int count) {
  RtArgs a(args, count);
  return fm_commit(a.value(0), uint8_t(a.value(1)), intptr_t(a.value(2)));
}
// The session's process hooks into the file passed, and back.
int RT_GET_HOOKS(void* const* args, int count) {
  ARB* arb = fm_arb_handles.get(RtArgs(args, count).file(0));
  return arb != nullptr ? pi_get_hooks(arb) : 0;
}
int RT_PUT_HOOKS(void* const* args, int count) {
  ARB* arb = fm_arb_handles.get(RtArgs(args, count).file(0));
  return arb != nullptr ? pi_put_hooks(arb) : 0;
}
int FM_GET_LOCKS(void* const* args, int count) {
  ARB* arb = fm_arb_handles.get(RtArgs(args, count).file(0));
  return arb != nullptr ? fm_get_locks(arb) : 0;
}
// (file name, interactive flag, an unused word, record count out): 1 when
// the file passed. Asked for a count and not interactive, the report is
// discarded.
int BRFANAL(void* const* args, int count) {
  RtArgs a(args, count);
  if (a.n() < 1 || !a.is_text(0)) return 0;
  uint8_t* out = a.n() > 3 && a.size(3) == 4 ? a.data(3) : nullptr;
  int records = 0;
  const int passed = brfanal(a.text(0), a.n() > 1 ? a.value(1) : 0, 0, out != nullptr ? &records : nullptr);
  if (out != nullptr) put_le32(out, uint32_t(records));
  return passed;
}
int RU_RECOVER_API(void* const* args, int count) {
  RtArgs a(args, count);
  if (a.n() < 5) return 0;
  return ::RU_RECOVER_API(a.file(0), a.text(1), a.text(2), a.text(3), a.text(4));
}

int PRINTF(void* const* args, int count) {
  RtArgs a(args, count);
  std::string out;
  if (a.n() < 1 || !a.is_text(0) || !format(a, a.text(0), 1, &out)) return 0;
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  return int(out.size());
}
int SPRINTF(void* const* args, int count) {
  RtArgs a(args, count);
  std::string out;
  if (a.n() < 2 || a.chars(0) == nullptr || !a.is_text(1) || !format(a, a.text(1), 2, &out)) return 0;
  if (out.size() > a.size(0)) out.resize(a.size(0));  // bounded by the destination's size
  a.fill(0, out);
  return int(out.size());
}
int SSCANF(void* const* args, int count) {
  RtArgs a(args, count);
  if (a.n() < 2 || !a.is_text(0) || !a.is_text(1)) return 0;
  std::string src = a.text(0);
  int n = scan(a, src.c_str(), a.text(1), 2);
  return n < 0 ? 0 : n;
}
int SCANF(void* const* args, int count) {
  RtArgs a(args, count);
  std::string line;
  if (a.n() < 1 || !a.is_text(0) || !read_line(&line, 4096)) return 0;
  int n = scan(a, line, a.text(0), 1);
  return n < 0 ? 0 : n;
}
int GETS(void* const* args, int count) {
  RtArgs a(args, count);
  std::string line;
  if (a.n() < 1 || !a.is_text(0) || !read_line(&line, a.size(0))) return 0;
  if (line.size() > a.size(0)) line.resize(a.size(0));
  a.fill(0, line);
  return 1;
}
int STRTOL(void* const* args, int count) {
  RtArgs a(args, count);
  if (a.n() < 1 || !a.is_text(0)) return 0;
  const int base = a.n() > 1 && a.is_bin(a.n() - 1) ? a.value(a.n() - 1) : 10;
  return int(std::strtol(a.text(0), nullptr, base));
}
int STRTOUL(void* const* args, int count) {
  RtArgs a(args, count);
  if (a.n() < 1 || !a.is_text(0)) return 0;
  const int base = a.n() > 1 && a.is_bin(a.n() - 1) ? a.value(a.n() - 1) : 10;
  return int(uint32_t(std::strtoul(a.text(0), nullptr, base)));
}

int CV_XLATE_DAT_MSK(void* const* args, int count) {
  return translate_mask(args, count, date_mask<cv_xlate_dat_msk>);
}
int CV_UNXLATE_DAT_MSK(void* const* args, int count) {
  return translate_mask(args, count, date_mask<cv_unxlate_dat_msk>);
}
int CV_XLATE_NUM_MSK(void* const* args, int count) { return translate_mask(args, count, cv_xlate_num_msk); }
int CV_UNXLATE_NUM_MSK(void* const* args, int count) { return translate_mask(args, count, cv_unxlate_num_msk); }

}  // namespace rtwrap
