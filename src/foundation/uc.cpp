// Module uc: code-page conversion, case mapping, collation, number parsing
// and character names over ICU (see uc.h for the text forms and the rules
// every service keeps).
#include "foundation/internal/uc.h"
#include "foundation/internal/rtargs.h"

#include <unicode/ubrk.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ucol.h>
#include <unicode/uchar.h>
#include <unicode/unum.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include "foundation/internal/uc_state.h"
#include "foundation/internal/syslib.h"

using namespace uc_state;


// Text moves between char16_t buffers and ICU's UChar by reinterpret_cast throughout this module;
// the casts depend on both being two bytes wide.
static_assert(sizeof(char16_t) == sizeof(UChar));
// Raw UErrorCode values go out through the error arguments of the services, so callers that know
// just the kUc constants can compare them only while these pairs stay equal.
static_assert(kUcInvalidChar == U_INVALID_CHAR_FOUND);
static_assert(kUcIllegalChar == U_ILLEGAL_CHAR_FOUND);
static_assert(kUcBufferOverflow == U_BUFFER_OVERFLOW_ERROR);
static_assert(kUcInvalidId == U_INVALID_ID);

namespace uc_state {

// The platform-endian form matches an array of uint32_t as it lies in memory and neither expects
// nor writes a byte order mark, so internal text can be handed to ICU as plain bytes.
constexpr const char* kUtf32 = "UTF32_PlatformEndian";
// In this single-byte page one byte is one character; uc_concatRaw sizes its result by that.
constexpr const char* kRaw = "ISO-8859-15";
constexpr const char* kUtf8 = "UTF-8";
constexpr uint32_t kBlank = 0x20;

// Returned buffers. The caller frees them with uc_free; the pool argument
// is accepted for the callers' sake.
void* uc_alloc(MmPool*, size_t n) { return std::calloc(1, n == 0 ? 1 : n); }

// ICU objects closed when they go out of scope.
template <auto Close>
struct IcuCloser {
  template <class T>
  void operator()(T* p) const {
    // unique_ptr skips its deleter for a null pointer, so Close never sees null here.
    Close(p);
  }
};
using CnvPtr = std::unique_ptr<UConverter, IcuCloser<ucnv_close>>;
using NumPtr = std::unique_ptr<UNumberFormat, IcuCloser<unum_close>>;
using CollPtr = std::unique_ptr<UCollator, IcuCloser<ucol_close>>;
using BrkPtr = std::unique_ptr<UBreakIterator, IcuCloser<ubrk_close>>;

// ICU's converter callback `cb` by the address ICU itself knows (a
// converter compares a callback with its defaults), not the address of the
// stub the executable calls ICU through (syslib_late.cpp).
#define UC_STR(x) #x
// The second macro level lets cb expand before it is quoted. ICU's headers may rename a function
// by macro to one with a version suffix, and the lookup needs that exported name, not the one
// written in the source.
#define UC_XSTR(x) UC_STR(x)
// Falls back to the stub when the lookup finds no address, so a callback is set in either case.
template <class F>
F icu_own(F stub, const char* name) {
  void* own = syslib_late_address(name);
  return own != nullptr ? reinterpret_cast<F>(own) : stub;
}
// The lambda's static keeps the address found, so each place that uses the macro looks the
// callback up once, on its first run.
#define UC_ICU_CB(cb)                                                  \
  ([] {                                                                \
    static const decltype(&cb) own = icu_own(&cb, UC_XSTR(cb));        \
    return own;                                                        \
  }())

// A converter for the code page; null for a null name or any ICU error.
CnvPtr open_cnv(const char* name) {
  // ucnv_open takes a null name as a request for the default converter; refusing it here keeps a
  // missing code page from silently becoming the platform's.
  if (name == nullptr) return nullptr;
  UErrorCode err = U_ZERO_ERROR;
  CnvPtr c(ucnv_open(name, &err));
  if (U_FAILURE(err)) c.reset();
  return c;
}

// One conversion call with reset and flush; returns the bytes written.
int32_t convert(UConverter* to, UConverter* from, char* target, int32_t target_cap, const char* source,
                int32_t source_len, UErrorCode& err) {
  // Sizes reach this point as uint32_t values cast to int32_t, so a huge one arrives negative. The
  // end pointers computed below would then lie before their starts.
  if (target_cap < 0 || source_len < 0) {
    err = U_ILLEGAL_ARGUMENT_ERROR;
    return 0;
  }
  // The text passes from source bytes to UTF-16 in this pivot and on to target bytes. ICU refills
  // the pivot as often as needed, so 1024 units do not limit the text length. Both pivot pointers
  // start at its beginning because each call is a whole conversion with nothing carried over.
  UChar pivot[1024];
  UChar* ps = pivot;
  UChar* pt = pivot;
  char* t = target;
  const char* s = source;
  ucnv_convertEx(to, from, &t, target + target_cap, &s, source + source_len, pivot, &ps, &pt, pivot + 1024, true,
                 true, &err);
  // The count is taken from the advanced pointer even after an error, which lets uc_recode and
  // uc_transcode report the part that was written. ICU's terminating zero, added after a success
  // if there is room, is not counted.
  return int32_t(t - target);
}

// UTF-32 (host order) to UTF-16; false when a character cannot be mapped.
bool to16(const uint32_t* text, int32_t chars, std::u16string& out) {
  out.clear();
  // An empty or negative count is a success with empty output, so text may be null in that case.
  if (chars <= 0) return true;
  UErrorCode err = U_ZERO_ERROR;
  int32_t need = 0;
  auto* src = reinterpret_cast<const UChar32*>(text);
  // The first call has no buffer and just measures; ICU reports the size along with an overflow
  // error, which is therefore expected here. For the two characters U+0041 and U+1F600 need
  // becomes 3, as the second takes a surrogate pair.
  u_strFromUTF32(nullptr, 0, &need, src, chars, &err);
  if (err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(err)) return false;
  out.resize(size_t(need));
  err = U_ZERO_ERROR;
  // The buffer has exactly need units and no room for a terminator. ICU answers with a warning,
  // which U_SUCCESS accepts.
  u_strFromUTF32(reinterpret_cast<UChar*>(out.data()), need, nullptr, src, chars, &err);
  return U_SUCCESS(err);
}

// The reverse of to16, with the same measuring and writing calls. A surrogate pair becomes one
// element, so out can be shorter than units; an unpaired surrogate makes the call fail.
bool to32(const char16_t* text, int32_t units, std::vector<uint32_t>& out) {
  out.clear();
  if (units <= 0) return true;
  UErrorCode err = U_ZERO_ERROR;
  int32_t need = 0;
  auto* src = reinterpret_cast<const UChar*>(text);
  u_strToUTF32(nullptr, 0, &need, src, units, &err);
  if (err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(err)) return false;
  out.resize(size_t(need));
  err = U_ZERO_ERROR;
  u_strToUTF32(reinterpret_cast<UChar32*>(out.data()), need, nullptr, src, units, &err);
  return U_SUCCESS(err);
}

// A fixed-width field without trailing blanks, as a terminated string.
std::string field_text(const char* field, uint32_t size) {
  if (field == nullptr) return {};
  // Blanks and zero bytes are both taken off the end, in any mixture; those inside the field stay.
  // A field of blanks alone gives an empty string.
  size_t n = size;
  while (n > 0 && (field[n - 1] == ' ' || field[n - 1] == '\0')) --n;
  return std::string(field, n);
}

// Characters of a UTF-32 text up to its last non-blank one.
int32_t chars_without_blanks(const uint32_t* text, int32_t chars) {
  // A null text counts as empty. Just U+0020 is trimmed, so a trailing zero or another kind of
  // space still counts as a character.
  if (text == nullptr) return 0;
  while (chars > 0 && text[chars - 1] == kBlank) --chars;
  return chars;
}

// Copies text into a blank-filled field, cut to it.
void put_field(char* out, uint32_t size, const char* text, size_t n) {
  if (out == nullptr) return;
  // Blanks go in first, so a short text leaves a padded field with no terminator. With size 8 and
  // the text "UTF-8" three blanks follow; a text longer than the field loses its end without
  // notice.
  std::memset(out, ' ', size);
  std::memcpy(out, text, std::min<size_t>(n, size));
}

// ---------------------------------------------------------------- mapping through UTF-16

// Bytes of code page `name` to a new UTF-16 buffer (preflighted, exact).
char16_t* to_uchars(const char* name, const char* src, int32_t len, MmPool* pool, int32_t* out_len) {
  // The length is cleared before any check, so each failing return leaves 0 in it. On success it
  // holds UTF-16 units, whereas len counts bytes.
  if (out_len) *out_len = 0;
  // ICU reads a length of -1 as "up to the terminator"; negative lengths are refused so that this
  // meaning can't slip in.
  if (len < 0 || (src == nullptr && len > 0)) return nullptr;
  CnvPtr cnv = open_cnv(name);
  if (cnv.get() == nullptr) return nullptr;
  UErrorCode err = U_ZERO_ERROR;
  int32_t need = ucnv_toUChars(cnv.get(), nullptr, 0, src, len, &err);
  if (U_FAILURE(err) && err != U_BUFFER_OVERFLOW_ERROR && err != U_STRING_NOT_TERMINATED_WARNING) return nullptr;
  // The extra unit holds the terminator ICU writes, so the result can also be used as a terminated
  // string.
  auto* out = static_cast<char16_t*>(uc_alloc(pool, (size_t(need) + 1) * sizeof(char16_t)));
  err = U_ZERO_ERROR;
  int32_t got = ucnv_toUChars(cnv.get(), reinterpret_cast<UChar*>(out), need + 1, src, len, &err);
  // The second call must produce exactly the measured length; otherwise the buffer is released
  // here, as the caller gets no pointer to free.
  if (U_FAILURE(err) || got != need) {
    uc_free(out);
    return nullptr;
  }
  if (out_len) *out_len = got;
  return out;
}

// UTF-16 to a new buffer in code page `name` (preflighted, exact, four
// zero bytes after it). With a substitution text unconvertible characters
// become it; without one the stop callback makes them fail the result.
char* from_uchars(const char* name, const char16_t* src, int32_t units, MmPool* pool, int32_t* out_len,
                  const char16_t* subst) {
  if (out_len) *out_len = 0;
  if (units < 0 || (src == nullptr && units > 0)) return nullptr;
  CnvPtr cnv = open_cnv(name);
  if (cnv.get() == nullptr) return nullptr;
  UErrorCode err = U_ZERO_ERROR;
  // The -1 tells ICU that the substitution text ends with a zero unit. It has to be set before
  // measuring, because its encoded length counts towards need.
  if (subst != nullptr) {
    ucnv_setSubstString(cnv.get(), reinterpret_cast<const UChar*>(subst), -1, &err);
    if (U_FAILURE(err)) return nullptr;
  }
  auto* s = reinterpret_cast<const UChar*>(src);
  int32_t need = ucnv_fromUChars(cnv.get(), nullptr, 0, s, units, &err);
  if (U_FAILURE(err) && err != U_BUFFER_OVERFLOW_ERROR && err != U_STRING_NOT_TERMINATED_WARNING) return nullptr;
  // The stop callback comes after the measuring call, which still ran with ICU's default
  // substitution. An unconvertible character is thus counted above but fails the second call, and
  // the caller gets null instead of altered text.
  if (subst == nullptr) {
    err = U_ZERO_ERROR;
    ucnv_setFromUCallBack(cnv.get(), UC_ICU_CB(UCNV_FROM_U_CALLBACK_STOP), nullptr, nullptr, nullptr, &err);
  }
  // The four spare bytes come zeroed from uc_alloc and form a full terminator even for UTF-32,
  // where the single zero byte ICU writes would not be enough.
  auto* out = static_cast<char*>(uc_alloc(pool, size_t(need) + 4));
  err = U_ZERO_ERROR;
  int32_t got = ucnv_fromUChars(cnv.get(), out, need + 4, s, units, &err);
  if (U_FAILURE(err) || got != need) {
    uc_free(out);
    return nullptr;
  }
  if (out_len) *out_len = got;
  return out;
}

// ---------------------------------------------------------------- error modes

// Escape styles by letter, as ICU's escape callbacks name them.
const void* escape_context(char letter) {
  switch (std::toupper(uint8_t(letter))) {
    case 'C': return UCNV_ESCAPE_C;
    case 'D': return UCNV_ESCAPE_XML_DEC;
    case 'J': return UCNV_ESCAPE_JAVA;
    case 'S': return UCNV_ESCAPE_CSS2;
    case 'U': return UCNV_ESCAPE_UNICODE;
    case 'X': return UCNV_ESCAPE_XML_HEX;
    default: return UCNV_ESCAPE_ICU;
  }
}

// Compares a prefix without regard to case, so word must be given in capitals. "stop" padded with
// blanks matches "STOP", and so does any longer text that begins with it; a field shorter than the
// word does not.
bool mode_is(const char* mode, uint32_t size, const char* word) {
  size_t n = std::strlen(word);
  if (mode == nullptr || size < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::toupper(uint8_t(mode[i])) != word[i]) return false;
  return true;
}

// The direction is seen from Unicode and decides which of the named converter's two callbacks
// set_mode replaces: the encoding one for from_unicode, the decoding one for to_unicode.
enum class Dir { from_unicode, to_unicode };

// Sets the callbacks of an error mode on the named converter. Only ICU's
// own C callbacks are installed.
void set_mode(UConverter* cnv, Dir dir, const char* mode, uint32_t mode_size, const void* extra, uint32_t extra_size,
              UErrorCode& err) {
  // Each branch picks a callback for both directions, and the end of the function installs just
  // the one that dir asks for.
  UConverterFromUCallback from = nullptr;
  UConverterToUCallback to = nullptr;
  const void* ctx = nullptr;
  if (mode_is(mode, mode_size, "STOP")) {
    from = UC_ICU_CB(UCNV_FROM_U_CALLBACK_STOP);
    to = UC_ICU_CB(UCNV_TO_U_CALLBACK_STOP);
  } else if (mode_is(mode, mode_size, "SKIP")) {
    from = UC_ICU_CB(UCNV_FROM_U_CALLBACK_SKIP);
    to = UC_ICU_CB(UCNV_TO_U_CALLBACK_SKIP);
  } else if (mode_is(mode, mode_size, "SUBS")) {
    from = UC_ICU_CB(UCNV_FROM_U_CALLBACK_SUBSTITUTE);
    to = UC_ICU_CB(UCNV_TO_U_CALLBACK_SUBSTITUTE);
    std::u16string sub;
    // Needs at least one whole UTF-32 character. With less, or with text that to16 rejects, the
    // converter keeps its own substitution character and the mode still takes effect.
    if (extra != nullptr && extra_size >= 4 &&
        to16(static_cast<const uint32_t*>(extra), int32_t(extra_size / 4), sub))
      ucnv_setSubstString(cnv, reinterpret_cast<const UChar*>(sub.data()), int32_t(sub.size()), &err);
  } else if (mode_is(mode, mode_size, "ESCAPE")) {
    from = UC_ICU_CB(UCNV_FROM_U_CALLBACK_ESCAPE);
    to = UC_ICU_CB(UCNV_TO_U_CALLBACK_ESCAPE);
    // The first byte is the letter whether the text is raw or UTF-32.
    char letter = extra != nullptr && extra_size > 0 ? *static_cast<const char*>(extra) : 'U';
    // The converter keeps this pointer beyond the call. That works because the escape styles are
    // string constants; a pointer to a local buffer would dangle.
    ctx = escape_context(letter);
  } else {
    // An unknown or blank mode is no error: the converter keeps the callbacks it was opened with,
    // which for a fresh ICU converter substitute.
    return;
  }
  if (U_FAILURE(err)) return;
  if (dir == Dir::from_unicode)
    ucnv_setFromUCallBack(cnv, from, ctx, nullptr, nullptr, &err);
  else
    ucnv_setToUCallBack(cnv, to, ctx, nullptr, nullptr, &err);
}

// Bytes of the named converter into UTF-32, in one pass with reset and
// flush. Decoding to UTF-16 first keeps the characters before a failure
// (a one-call conversion through a pivot loses those still in the pivot).
// Returns the bytes written; err holds the first failure: the decoder's,
// or U_BUFFER_OVERFLOW_ERROR when what was decoded does not fit.
int32_t decode_into_utf32(UConverter* from, uint32_t* target, int32_t target_chars, const char* source,
                          int32_t source_len, UErrorCode& err) {
  // The reset stands outside the loop because later rounds continue the same decoding, with the
  // state and source position the previous round left.
  ucnv_resetToUnicode(from);
  // Two units per source byte make regrowth rare, and the floor of 64 gives short or empty input a
  // real buffer.
  std::u16string mid(std::max<size_t>(64, size_t(std::max(source_len, 0)) * 2), u'\0');
  UChar* t = reinterpret_cast<UChar*>(mid.data());
  const char* s = source;
  for (;;) {
    ucnv_toUnicode(from, &t, reinterpret_cast<UChar*>(mid.data()) + mid.size(), &s, source + source_len, nullptr,
                   true, &err);
    if (err != U_BUFFER_OVERFLOW_ERROR) break;
    // Growing the string may move it, so the write position is saved as an offset and turned back
    // into a pointer afterwards. The overflow is then cleared, since ICU does nothing when called
    // with a failure already set.
    size_t at = size_t(t - reinterpret_cast<UChar*>(mid.data()));
    mid.resize(mid.size() * 2);
    t = reinterpret_cast<UChar*>(mid.data()) + at;
    err = U_ZERO_ERROR;
  }
  std::vector<uint32_t> chars;
  // Whatever was decoded before an error is still converted here, so the caller receives the
  // readable start of a damaged text. A decoder error already in err is not replaced if this step
  // fails too.
  if (!to32(mid.data(), int32_t(t - reinterpret_cast<UChar*>(mid.data())), chars)) {
    if (U_SUCCESS(err)) err = U_ILLEGAL_CHAR_FOUND;
    return 0;
  }
  // Cuts to whole characters. With six decoded and room for four, k is 4, 16 bytes are returned
  // and err becomes the overflow, even if the decoder had stopped with an error of its own.
  int32_t k = std::min(int32_t(chars.size()), std::max(target_chars, 0));
  if (k > 0) std::memcpy(target, chars.data(), size_t(k) * 4);
  if (k < int32_t(chars.size())) err = U_BUFFER_OVERFLOW_ERROR;
  return k * 4;
}

// The shared body of UC_FROM_UCODE and UC_TO_UCODE.
int convert_call(Dir dir, char* target, const char* source, const char* code_page, const char* mode,
                 const void* extra, int32_t* error, int32_t* length) {
  // The index given to ii_get_arg_size is the argument's position in the public subroutine: 0
  // target, 1 source, 2 code page, 3 mode, 4 extra. uc_from_ucode and uc_to_ucode share that
  // order; a change to it must be made here as well.
  const uint32_t target_cap = ii_get_arg_size(0);
  const uint32_t source_len = ii_get_arg_size(1);
  if (length) *length = 0;
  CnvPtr named = open_cnv(field_text(code_page, ii_get_arg_size(2)).c_str());
  if (named.get() == nullptr) {
    // A code page that can't be opened is reported as an invalid id, whatever ICU's own reason
    // was.
    if (error) *error = U_INVALID_ID;
    return 0;
  }
  CnvPtr internal = open_cnv(kUtf32);
  UErrorCode err = U_ZERO_ERROR;
  // The callbacks must be in place before the conversion. An error in setting them skips it and is
  // reported with length 0.
  set_mode(named.get(), dir, mode, ii_get_arg_size(3), extra, ii_get_arg_size(4), err);
  int32_t written = 0;
  if (U_SUCCESS(err)) {
    if (dir == Dir::from_unicode)
      written = convert(named.get(), internal.get(), target, int32_t(target_cap), source, int32_t(source_len), err);
    else
      written = decode_into_utf32(named.get(), reinterpret_cast<uint32_t*>(target), int32_t(target_cap / 4), source,
                                  int32_t(source_len), err);
  }
  if (error) *error = err;
  // An unconvertible character or a full target still leaves a usable beginning, so its length is
  // given although the call returns 0. After other errors the length stays 0.
  if (length && (U_SUCCESS(err) || err == U_INVALID_CHAR_FOUND || err == U_BUFFER_OVERFLOW_ERROR))
    *length = written;
  return U_SUCCESS(err) ? 1 : 0;
}

// Case mapping of UC_UCASE, UC_LCASE and UC_TCASE.
enum class Case { upper, lower, title };

// The source is copied to UTF-16 before anything is written, and the target is filled from a
// separate result, so both may be the same field.
int case_call(Case kind, uint32_t* target, const uint32_t* source, const char* locale_field) {
  const int32_t target_chars = int32_t(ii_get_arg_size(0) / 4);
  const int32_t source_chars = int32_t(ii_get_arg_size(1) / 4);
  const std::string locale = field_text(locale_field, ii_get_arg_size(2));
  std::u16string src;
  if (target == nullptr || !to16(source, source_chars, src)) return 0;
  auto* s = reinterpret_cast<const UChar*>(src.data());
  const int32_t n = int32_t(src.size());

  BrkPtr words;
  UErrorCode err = U_ZERO_ERROR;
  if (kind == Case::title) {
    // Title case needs word boundaries. The iterator refers to the text in src without owning it,
    // so src must stay unchanged while words is in use.
    words.reset(ubrk_open(UBRK_WORD, locale.c_str(), s, n, &err));
    if (U_FAILURE(err)) return 0;
  }
  // One lambda serves the measuring and the writing call, so both run with the same text, locale
  // and iterator.
  auto map = [&](UChar* dest, int32_t cap, UErrorCode* e) {
    switch (kind) {
      case Case::upper: return u_strToUpper(dest, cap, s, n, locale.c_str(), e);
      case Case::lower: return u_strToLower(dest, cap, s, n, locale.c_str(), e);
      case Case::title: return u_strToTitle(dest, cap, s, n, words.get(), locale.c_str(), e);
    }
    return 0;
  };
  // Measuring is needed because case mapping can change the length: a German sharp s becomes two
  // letters in upper case.
  int32_t need = map(nullptr, 0, &err);
  std::u16string mapped;
  if (err == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(err)) {
    mapped.resize(size_t(need));
    err = U_ZERO_ERROR;
    map(reinterpret_cast<UChar*>(mapped.data()), need, &err);
  }
  std::vector<uint32_t> out;
  if ((U_FAILURE(err) && err != U_STRING_NOT_TERMINATED_WARNING) || !to32(mapped.data(), int32_t(mapped.size()), out))
    return 0;
  // A result longer than the target is cut and still counts as success.
  int32_t k = std::min(int32_t(out.size()), target_chars);
  if (k > 0) std::memcpy(target, out.data(), size_t(k) * 4);
  // Just one blank is put after a shorter result; the characters behind it keep their old
  // contents. An empty source thus sets the first character to blank and leaves the rest.
  if (k < target_chars) target[k] = kBlank;
  return 1;
}

// A decimal number format of the default locale, or null.
NumPtr open_decimal_format() {
  // The null locale selects ICU's default one, so the meaning of point and comma in the number
  // services depends on the process's locale: "1.234" can be read as a fraction or as a thousand
  // and more.
  UErrorCode err = U_ZERO_ERROR;
  NumPtr f(unum_open(UNUM_DECIMAL, nullptr, 0, nullptr, nullptr, &err));
  if (U_FAILURE(err)) f.reset();
  return f;
}

// Takes the length in bytes and drops trailing blanks, so a padded number field is parsed like the
// bare number.
bool number_text(const uint32_t* text, int32_t len_bytes, std::u16string& s) {
  return to16(text, chars_without_blanks(text, len_bytes / 4), s);
}

// The previous contents of a recode target, reused from call to call.
std::vector<char> recode_saved;

}  // namespace

void uc_free(void* buffer) { std::free(buffer); }

// ---------------------------------------------------------------- converters

UConverter* uc_get_converter(const char* name) { return open_cnv(name).release(); }

void uc_free_converter(UConverter* cnv) { ucnv_close(cnv); }

// The stop callback is set on the caller's converter and remains there after the call. A full
// target returns the bytes that fitted; other errors return 0, which an empty source gives as
// well.
int32_t uc_transcode(char* target, int32_t target_cap, UConverter* target_cnv, const char* source,
                     int32_t source_len, UConverter* source_cnv) {
  if (target_cnv == nullptr || source_cnv == nullptr) return 0;
  UErrorCode err = U_ZERO_ERROR;
  ucnv_setFromUCallBack(target_cnv, UC_ICU_CB(UCNV_FROM_U_CALLBACK_STOP), nullptr, nullptr, nullptr, &err);
  if (U_FAILURE(err)) return 0;
  int32_t written = convert(target_cnv, source_cnv, target, target_cap, source, source_len, err);
  if (U_FAILURE(err) && err != U_BUFFER_OVERFLOW_ERROR) return 0;
  return written;
}

int uc_recode(UcRecode* r) {
  if (r == nullptr) return 0;
  r->converted = 0;
  r->fail_pos = 0;
  CnvPtr source = open_cnv(r->source_cp);
  CnvPtr target = open_cnv(r->target_cp);
  if (source.get() == nullptr || target.get() == nullptr || r->target_cap < 0) return 0;
  // The whole target is saved before the conversion, because the amount to be restored is known
  // just afterwards.
  recode_saved.assign(r->target, r->target + r->target_cap);

  UErrorCode err = U_ZERO_ERROR;
  // Without a substitution text a character missing from the target page ends the conversion. With
  // one, the default substituting callback stays active and writes that text.
  if (r->subst == nullptr) {
    ucnv_setFromUCallBack(target.get(), UC_ICU_CB(UCNV_FROM_U_CALLBACK_STOP), nullptr, nullptr, nullptr, &err);
    ucnv_setToUCallBack(target.get(), UC_ICU_CB(UCNV_TO_U_CALLBACK_STOP), nullptr, nullptr, nullptr, &err);
  } else {
    ucnv_setSubstString(target.get(), reinterpret_cast<const UChar*>(r->subst), -1, &err);
  }
  int32_t written = 0;
  if (U_SUCCESS(err)) written = convert(target.get(), source.get(), r->target, r->target_cap, r->source, r->source_len, err);
  if (U_SUCCESS(err)) {
    r->converted = written;
    // ICU puts a zero byte after its output if there is room, so the bytes behind the result are
    // copied back. With a target of 10 bytes and 6 written, bytes 6 to 9 regain their old values.
    // uc_concatRaw, which recodes into the rest of a larger buffer, gets that rest back unchanged.
    std::memcpy(r->target + written, recode_saved.data() + written, size_t(r->target_cap - written));
    return 1;
  }
  r->converted = written;
  // The position counts bytes written to the target, not bytes read from the source. msg is set
  // for an unconvertible character alone; after other failures it keeps the caller's value.
  r->fail_pos = written;
  if (err == U_INVALID_CHAR_FOUND) r->msg = kUcMsgUnconvertible;
  return 0;
}

int uc_to_internal(uint32_t* target, int32_t target_chars, const char* source, int32_t source_len,
                   UConverter* source_cnv) {
  if (source_cnv == nullptr || target == nullptr || target_chars < 0) return 0;
  CnvPtr internal = open_cnv(kUtf32);
  UErrorCode err = U_ZERO_ERROR;
  int32_t written = convert(internal.get(), source_cnv, reinterpret_cast<char*>(target), target_chars * 4, source,
                            source_len, err);
  // A target too small is a failure here, unlike in uc_transcode, although the part that fitted
  // has already been written.
  if (U_FAILURE(err)) return 0;
  // The blank replaces the zero ICU may have left behind the text. Five characters in a target of
  // eight set element 5 to blank and leave 6 and 7 as they were.
  if (written / 4 < target_chars) target[written / 4] = kBlank;
  return 1;
}

int uc_to_external(char* target, int32_t target_cap, const uint32_t* source, int32_t source_chars,
                   UConverter* target_cnv) {
  if (target_cnv == nullptr || source_chars < 0) return 0;
  CnvPtr internal = open_cnv(kUtf32);
  UErrorCode err = U_ZERO_ERROR;
  // The written length is dropped: the caller learns just whether the whole text fitted and could
  // be converted. No blanks are added behind it.
  convert(target_cnv, internal.get(), target, target_cap, reinterpret_cast<const char*>(source), source_chars * 4,
          err);
  return U_SUCCESS(err) ? 1 : 0;
}

int32_t uc_fill(char* target, int32_t target_cap, UConverter* target_cnv, const char* pattern,
                UConverter* pattern_cnv) {
  if (target_cnv == nullptr || pattern_cnv == nullptr || pattern == nullptr || target_cap <= 0) return 0;
  // The pattern is converted once into a scratch buffer as large as the target; a pattern that
  // doesn't fit fails before the target is touched.
  std::vector<char> unit(static_cast<size_t>(target_cap));
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = convert(target_cnv, pattern_cnv, unit.data(), target_cap, pattern, int32_t(std::strlen(pattern)), err);
  if (U_FAILURE(err) || n == 0) return 0;
  int32_t at = 0;
  // Copies whole patterns only, so that no multibyte character is split. A 2-byte pattern fills 6
  // bytes in three copies and returns 6; with 7 bytes the three copies are made as well, but the
  // result is 0.
  for (; at + n <= target_cap; at += n) std::memcpy(target + at, unit.data(), size_t(n));
  return at == target_cap ? target_cap : 0;
}

uint32_t* uc_fillChar(uint32_t* buffer, uint32_t ch, int32_t count) {
  for (int32_t i = 0; i < count; ++i) buffer[i] = ch;
  return buffer;
}

uint32_t* uc_unescape(const char* raw, int32_t len, MmPool* pool, int32_t* out_len) {
  if (out_len) *out_len = 0;
  std::string text = field_text(raw, len > 0 ? uint32_t(len) : 0);
  // A literal of blanks alone still means one blank, reported as 4 bytes. The second element
  // allocated stays zero as a terminator.
  if (text.empty()) {
    auto* one = static_cast<uint32_t*>(uc_alloc(pool, 8));
    one[0] = kBlank;
    if (out_len) *out_len = 4;
    return one;
  }
  // u_unescape reads invariant characters up to a NUL.
  if (text.find('\0') != std::string::npos) return nullptr;
  int32_t need = u_unescape(text.c_str(), nullptr, 0);
  if (need == 0) return nullptr;
  std::u16string u(size_t(need) + 1, u'\0');
  u_unescape(text.c_str(), reinterpret_cast<UChar*>(u.data()), need + 1);
  std::vector<uint32_t> chars;
  if (!to32(u.data(), need, chars)) return nullptr;
  auto* out = static_cast<uint32_t*>(uc_alloc(pool, (chars.size() + 1) * 4));
  std::memcpy(out, chars.data(), chars.size() * 4);
  if (out_len) *out_len = int32_t(chars.size() * 4);
  return out;
}

int uc_escape_utf32(char* target, const uint32_t* source, int32_t target_cap, int32_t source_bytes,
                    const char* style) {
  CnvPtr ascii = open_cnv("ASCII");
  CnvPtr internal = open_cnv(kUtf32);
  if (ascii.get() == nullptr || internal.get() == nullptr) return 0;
  char letter = style != nullptr ? char(std::toupper(uint8_t(style[0]))) : 'U';
  // strchr also finds the terminating zero of its list, so an empty style needs the second test.
  // Unknown letters become U here and don't reach ICU's percent style.
  if (std::strchr("CDJSX", letter) == nullptr || letter == '\0') letter = 'U';
  UErrorCode err = U_ZERO_ERROR;
  ucnv_setFromUCallBack(ascii.get(), UC_ICU_CB(UCNV_FROM_U_CALLBACK_ESCAPE), escape_context(letter), nullptr, nullptr, &err);
  if (U_FAILURE(err)) return 0;
  convert(ascii.get(), internal.get(), target, target_cap, reinterpret_cast<const char*>(source), source_bytes, err);
  // An escaped text cut at the end of the target counts as success. The source needs no stop
  // callback for missing ASCII characters, since the escape callback writes them out.
  return U_SUCCESS(err) || err == U_BUFFER_OVERFLOW_ERROR ? 1 : 0;
}

// ---------------------------------------------------------------- mappings between the forms

char16_t* uc_map16From32(const uint32_t* text, int32_t len, MmPool* pool, int32_t* out_len) {
  // len is in bytes and out_len in UTF-16 units: two basic characters go in as 8 and come out as
  // 2.
  return to_uchars(kUtf32, reinterpret_cast<const char*>(text), len, pool, out_len);
}

// Here the units are the other way round: len counts UTF-16 units and out_len bytes. With no
// substitution text, an unpaired surrogate gives null.
uint32_t* uc_map32From16(const char16_t* text, int32_t len, MmPool* pool, int32_t* out_len) {
  return reinterpret_cast<uint32_t*>(from_uchars(kUtf32, text, len, pool, out_len, nullptr));
}

// Goes through UTF-16 in two steps and, unlike the sibling mappings, reports characters instead of
// bytes. The intermediate buffer is freed before the result is tested, so neither outcome leaks
// it.
uint32_t* uc_map32FromRaw(const char* text, int32_t len, MmPool* pool, int32_t* out_chars) {
  int32_t units = 0;
  char16_t* u = to_uchars(kRaw, text, len, nullptr, &units);
  if (out_chars) *out_chars = 0;
  if (u == nullptr) return nullptr;
  int32_t bytes = 0;
  auto* out = reinterpret_cast<uint32_t*>(from_uchars(kUtf32, u, units, pool, &bytes, nullptr));
  uc_free(u);
  if (out && out_chars) *out_chars = bytes / 4;
  return out;
}

char* uc_mapRawFrom32(const uint32_t* text, int32_t len, MmPool* pool, int32_t* out_len, const char16_t* subst) {
  int32_t units = 0;
  char16_t* u = uc_map16From32(text, len, nullptr, &units);
  if (out_len) *out_len = 0;
  if (u == nullptr) return nullptr;
  // Without subst one character missing from the raw page makes the whole result null; with it the
  // text goes on with the replacement.
  char* out = from_uchars(kRaw, u, units, pool, out_len, subst);
  uc_free(u);
  return out;
}

char* uc_mapUTF8From32(const uint32_t* text, int32_t len, MmPool* pool, int32_t* out_len) {
  int32_t units = 0;
  char16_t* u = uc_map16From32(text, len, nullptr, &units);
  if (out_len) *out_len = 0;
  if (u == nullptr) return nullptr;
  char* out = from_uchars(kUtf8, u, units, pool, out_len, nullptr);
  uc_free(u);
  return out;
}

// The result can be longer than the source: the euro sign is the single byte A4 in the raw page
// and the three bytes E2 82 AC in UTF-8.
char* uc_mapUTF8FromRaw(const char* text, int32_t len, MmPool* pool, int32_t* out_len) {
  int32_t units = 0;
  char16_t* u = to_uchars(kRaw, text, len, nullptr, &units);
  if (out_len) *out_len = 0;
  if (u == nullptr) return nullptr;
  char* out = from_uchars(kUtf8, u, units, pool, out_len, nullptr);
  uc_free(u);
  return out;
}

uint32_t* uc_concatRaw(const UcRawText* texts, size_t count) {
  size_t total = 0;
  for (size_t i = 0; i < count; ++i) total += size_t(std::max(texts[i].len, 0));
  // The byte count total * 4 is later held in an int32_t, so the number of characters is limited
  // to a quarter of that range.
  if (total > size_t(INT32_MAX / 4)) return nullptr;
  auto* out = static_cast<uint32_t*>(uc_alloc(nullptr, total * 4 + 4));
  int32_t at = 0;
  for (size_t i = 0; i < count; ++i) {
    if (texts[i].text == nullptr || texts[i].len <= 0) continue;
    UcRecode r{};
    r.target_cp = kUtf32;
    r.source_cp = kRaw;
    r.target = reinterpret_cast<char*>(out) + at;
    r.source = texts[i].text;
    // The remaining room shrinks as at grows. For "AB" and "C" total is 3 and 16 bytes are
    // allocated; at goes from 0 to 8 to 12, and the last 4 bytes stay zero as the terminator.
    r.target_cap = int32_t(total * 4) - at;
    r.source_len = texts[i].len;
    if (!uc_recode(&r)) {
      uc_free(out);
      return nullptr;
    }
    at += r.converted;
  }
  return out;
}

// ---------------------------------------------------------------- numbers, collation, names

double uc_ucode_to_double(const uint32_t* text, int32_t len_bytes) {
  NumPtr f = open_decimal_format();
  std::u16string s;
  if (f.get() == nullptr || !number_text(text, len_bytes, s)) return 0;
  UErrorCode err = U_ZERO_ERROR;
  // A null position makes ICU parse from the start. The result 0 stands for a failed parse as well
  // as for a real zero, so the caller can't tell them apart.
  double v = unum_parseDouble(f.get(), reinterpret_cast<const UChar*>(s.data()), int32_t(s.size()), nullptr, &err);
  return U_SUCCESS(err) ? v : 0;
}

int64_t uc_ucode_to_int64(const uint32_t* text, int32_t len_bytes) {
  NumPtr f = open_decimal_format();
  std::u16string s;
  if (f.get() == nullptr || !number_text(text, len_bytes, s)) return 0;
  UErrorCode err = U_ZERO_ERROR;
  // Parsing straight to an integer keeps digits a double would lose: 9007199254740993 lies just
  // above the range in which a double holds each whole number.
  int64_t v = unum_parseInt64(f.get(), reinterpret_cast<const UChar*>(s.data()), int32_t(s.size()), nullptr, &err);
  return U_SUCCESS(err) ? v : 0;
}

char* uc_parse_num(const uint32_t* text, int32_t len_bytes) {
  NumPtr f = open_decimal_format();
  if (f.get() == nullptr) return nullptr;
  std::u16string s;
  std::string digits;
  if (number_text(text, len_bytes, s)) {
    UErrorCode err = U_ZERO_ERROR;
    auto* u = reinterpret_cast<const UChar*>(s.data());
    // The result is decimal text, so its precision isn't bound to a machine type. This call
    // measures it without the terminator.
    int32_t need = unum_parseDecimal(f.get(), u, int32_t(s.size()), nullptr, nullptr, 0, &err);
    if (err == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(err)) {
      digits.resize(size_t(need) + 1);
      err = U_ZERO_ERROR;
      unum_parseDecimal(f.get(), u, int32_t(s.size()), nullptr, digits.data(), need + 1, &err);
      // The extra byte made room for ICU's terminator and is removed again; a failed parse leaves
      // the string empty. The caller therefore gets an empty string for unreadable text and null
      // just when the format can't be opened.
      digits.resize(U_SUCCESS(err) ? size_t(need) : 0);
    }
  }
  auto* out = static_cast<char*>(uc_alloc(nullptr, digits.size() + 1));
  std::memcpy(out, digits.data(), digits.size());
  return out;
}

int uc_collate(const char* locale, const uint32_t* a, const uint32_t* b, int32_t len_bytes) {
  if (len_bytes <= 0) return 0;
  UErrorCode err = U_ZERO_ERROR;
  CollPtr coll(ucol_open(locale, &err));
  // -3 lies outside the -1, 0 and 1 of a comparison, so an error can't be mistaken for an order.
  if (U_FAILURE(err)) return -3;
  std::u16string sa, sb;
  // One length serves both texts, and trailing blanks are compared along with the rest.
  if (!to16(a, len_bytes / 4, sa) || !to16(b, len_bytes / 4, sb)) return -3;
  return ucol_strcoll(coll.get(), reinterpret_cast<const UChar*>(sa.data()), int32_t(sa.size()),
                      reinterpret_cast<const UChar*>(sb.data()), int32_t(sb.size()));
}

UCollator* uc_getCollator(const char* locale) {
  UErrorCode err = U_ZERO_ERROR;
  CollPtr coll(ucol_open(locale, &err));
  if (U_FAILURE(err)) return nullptr;
  // Primary strength looks at base letters alone, so "a" and "A" get the same sort key. uc_collate
  // leaves the strength of its locale unchanged and can order such texts differently. The caller
  // owns the collator and returns it through uc_freeCollator.
  ucol_setStrength(coll.get(), UCOL_PRIMARY);
  return coll.release();
}

void uc_freeCollator(UCollator* coll) { ucol_close(coll); }

int uc_getSortKey(UCollator* coll, MmPool*, std::vector<uint8_t>& buffer, const uint32_t* text, int32_t len_bytes) {
  // The return value is 0 on both paths, so the buffer carries the outcome: it stays empty when
  // there is no collator or the text can't be converted.
  buffer.clear();
  std::u16string s;
  if (coll == nullptr || !to16(text, len_bytes / 4, s)) return 0;
  auto* u = reinterpret_cast<const UChar*>(s.data());
  // The length includes the zero byte that ends a sort key, so that byte is part of the buffer as
  // well.
  int32_t need = ucol_getSortKey(coll, u, int32_t(s.size()), nullptr, 0);
  buffer.resize(size_t(need));
  if (need > 0) ucol_getSortKey(coll, u, int32_t(s.size()), buffer.data(), need);
  return 0;
}

namespace uc_state {

// The readable form of one character, appended to out.
void debug_char(uint32_t c, std::string& out) {
  if (c == '\t') {
    out += "\\t";
  } else if (c == '\n') {
    out += "\\n";
  } else if (c == ' ') {
    out += "\\ ";
  } else if (c >= 33 && c <= 126) {
    // Visible ASCII stands for itself; the blank was handled above so that it can be seen in the
    // output.
    out += char(c);
  } else {
    char name[128];
    UErrorCode err = U_ZERO_ERROR;
    // The extended form also yields a label for code points without a proper name, such as control
    // characters. U+00E9 appears as [LATIN SMALL LETTER E WITH ACUTE]; if the lookup fails, the
    // brackets remain empty and still mark a character.
    int32_t n = u_charName(UChar32(c), U_EXTENDED_CHAR_NAME, name, sizeof name, &err);
    out += '[';
    // ICU returns the full length even if the name was cut, so the copy is limited to what the
    // buffer can hold.
    if (U_SUCCESS(err) && n > 0) out.append(name, size_t(std::min<int32_t>(n, sizeof name - 1)));
    out += ']';
  }
}

}  // namespace

char* uc_debugstring(const uint32_t* text, int32_t chars) {
  std::string s;
  // A null text gives an empty string, not null, so uc_get_debug can take its length without a
  // check.
  for (int32_t i = 0; text != nullptr && i < chars; ++i) debug_char(text[i], s);
  auto* out = static_cast<char*>(uc_alloc(nullptr, s.size() + 1));
  std::memcpy(out, s.data(), s.size());
  return out;
}

// ---------------------------------------------------------------- runtime subroutines

int uc_get_debug(char* out, const uint32_t* text) {
  char* s = uc_debugstring(text, int32_t(ii_get_arg_size(1) / 4));
  put_field(out, ii_get_arg_size(0), s, std::strlen(s));
  uc_free(s);
  return 1;
}

int uc_strcasecmp(int32_t* result, const uint32_t* a, const uint32_t* b, int32_t* error) {
  std::u16string sa, sb;
  // Sizes 1 and 2 belong to the texts, as position 0 is the result. Trailing blanks aren't
  // removed, so fields padded to different lengths compare as different.
  if (!to16(a, int32_t(ii_get_arg_size(1) / 4), sa) || !to16(b, int32_t(ii_get_arg_size(2) / 4), sb)) {
    if (error) *error = U_ILLEGAL_CHAR_FOUND;
    return 0;
  }
  UErrorCode err = U_ZERO_ERROR;
  // Full case folding can match texts of different length, such as a sharp s and "ss". The sign of
  // the value tells the order.
  int32_t r = u_strCaseCompare(reinterpret_cast<const UChar*>(sa.data()), int32_t(sa.size()),
                               reinterpret_cast<const UChar*>(sb.data()), int32_t(sb.size()), U_FOLD_CASE_DEFAULT,
                               &err);
  if (error) *error = err;
  if (U_FAILURE(err)) return 0;
  // Set after a successful comparison alone; on failure the caller's old value remains.
  if (result) *result = r;
  return 1;
}

int uc_errorCode(char* out, int32_t code) {
  const char* name = u_errorName(UErrorCode(code));
  put_field(out, ii_get_arg_size(0), name, std::strlen(name));
  return 1;
}

int32_t uc_len(const uint32_t* text) { return chars_without_blanks(text, int32_t(ii_get_arg_size(0) / 4)); }

int uc_ucase(uint32_t* target, const uint32_t* source, const char* locale) {
  return case_call(Case::upper, target, source, locale);
}
int uc_lcase(uint32_t* target, const uint32_t* source, const char* locale) {
  return case_call(Case::lower, target, source, locale);
}
int uc_tcase(uint32_t* target, const uint32_t* source, const char* locale) {
  return case_call(Case::title, target, source, locale);
}

int uc_from_ucode(char* target, const uint32_t* source, const char* code_page, const char* mode, const void* extra,
                  int32_t* error, int32_t* length) {
  return convert_call(Dir::from_unicode, target, reinterpret_cast<const char*>(source), code_page, mode, extra,
                      error, length);
}

int uc_to_ucode(uint32_t* target, const char* source, const char* code_page, const char* mode, const void* extra,
                int32_t* error, int32_t* length) {
  return convert_call(Dir::to_unicode, reinterpret_cast<char*>(target), source, code_page, mode, extra, error,
                      length);
}

int uc_enumerate_converter(char* out, int32_t index) {
  // The field is blanked before the index is checked, so a caller counting up from 0 finds an
  // empty field along with the 0 that ends the list.
  put_field(out, ii_get_arg_size(0), "", 0);
  if (index < 0 || index >= ucnv_countAvailable()) return 0;
  const char* name = ucnv_getAvailableName(index);
  if (name == nullptr) return 0;
  put_field(out, ii_get_arg_size(0), name, std::strlen(name));
  return 1;
}

int uc_charName(char* out, const uint32_t* field, int32_t* error) {
  if (field == nullptr || ii_get_arg_size(1) < 4) {
    if (error) *error = U_ILLEGAL_ARGUMENT_ERROR;
    return 0;
  }
  char name[128];
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = u_charName(UChar32(field[0]), U_UNICODE_CHAR_NAME, name, sizeof name - 1, &err);
  if (error) *error = err;
  if (U_FAILURE(err)) return 0;
  // Leaves room in the array for the blank added next, even if ICU reports a longer name.
  n = std::min<int32_t>(n, sizeof name - 2);
  name[n++] = ' ';
  // Writes the name and one blank, cut to the field, and doesn't pad the rest. U+0041 gives the 22
  // characters LATIN CAPITAL LETTER A and thus 23 bytes; what follows in the field stays.
  if (out != nullptr) std::memcpy(out, name, std::min<size_t>(size_t(n), ii_get_arg_size(0)));
  return 1;
}

int uc_charByName(uint32_t* field, const char* name, int32_t* error) {
  std::string text = field_text(name, ii_get_arg_size(1));
  UErrorCode err = U_ZERO_ERROR;
  UChar32 c = u_charFromName(U_UNICODE_CHAR_NAME, text.c_str(), &err);
  // The target is checked after the lookup, so an unknown name is reported in preference to a
  // missing or too small field. Both cases end before the write below.
  if (U_SUCCESS(err) && (field == nullptr || ii_get_arg_size(0) < 4)) err = U_ILLEGAL_ARGUMENT_ERROR;
  if (error) *error = err;
  if (U_FAILURE(err)) return 0;
  field[0] = uint32_t(c);
  return 1;
}
