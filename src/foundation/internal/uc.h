// Module uc: the system's only door to ICU. Converts text between the
// three text forms and any code page ICU knows by name, maps case, compares
// and collates, parses numbers, names characters, and serves the UC_
// runtime subroutines.
//
// Text forms:
// - internal Unicode text: UTF-32 in the host's byte order, 4 bytes per
//   character, fixed-width fields padded with U+0020 (ICU converter
//   "UTF32_PlatformEndian"); the interpreter gives field sizes in bytes;
// - raw text: ISO-8859-15, the 8-bit set the raw services assume;
// - UTF-16: ICU's own form, only inside this module (every ICU call on text
//   goes through a UTF-16 copy made for the call and freed after it).
//
// Invariants: no C++ exception crosses an ICU call or callback (only ICU's
// own C callbacks are installed; errors come back as ICU codes or 0
// results and nothing is logged). Converters are opened per call and
// closed at once, except those a caller keeps from uc_get_converter.
// Every buffer a service returns is freed by the caller with uc_free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct MmPool;
struct UConverter;
struct UCollator;

// ICU error codes the callers test (ICU passes its codes through unchanged).
inline constexpr int32_t kUcInvalidChar = 10;      // U_INVALID_CHAR_FOUND
inline constexpr int32_t kUcIllegalChar = 12;      // U_ILLEGAL_CHAR_FOUND
inline constexpr int32_t kUcBufferOverflow = 15;   // U_BUFFER_OVERFLOW_ERROR
inline constexpr int32_t kUcInvalidId = 65569;     // U_INVALID_ID: unknown code page
inline constexpr int32_t kUcMsgUnconvertible = 104270;

// Frees a buffer that a uc service returned (null does nothing).
void uc_free(void* buffer);

// ---------------------------------------------------------------- converters

// A converter for the code page, or null for a null or unknown name or any
// ICU error. The caller closes it with uc_free_converter.
UConverter* uc_get_converter(const char* name);
void uc_free_converter(UConverter* cnv);

// Converts source bytes into target bytes; an unconvertible character
// stops the conversion (the target converter gets ICU's stop callback).
// Returns the bytes written; a full target is not an error (the conversion
// stops there); 0 on any other error or a null converter.
int32_t uc_transcode(char* target, int32_t target_cap, UConverter* target_cnv, const char* source,
                     int32_t source_len, UConverter* source_cnv);

// Request of uc_recode, filled by the export and import layer.
struct UcRecode {
  const char16_t* subst;  // substitution text (NUL-terminated), or null: stop at an unconvertible character
  const char* target_cp;  // target code-page name
  const char* source_cp;  // source code-page name
  char* target;
  const char* source;
  int32_t target_cap;     // bytes
  int32_t source_len;     // bytes
  int32_t converted;      // out: bytes written
  int32_t msg;            // out: 104270 for an unconvertible character
  int32_t fail_pos;       // out: byte position of the failure in the target
};
// Converts a whole record; the target bytes after the converted part keep
// their earlier contents. 1 with `converted` set; 0 on failure with
// `converted` and `fail_pos` = bytes written and, for an unconvertible
// character, msg = 104270; 0 when a converter cannot be opened.
int uc_recode(UcRecode* r);

// Into UTF-32 (capacity in characters): when the text does not fill the
// target, one blank follows it. 1 on success.
int uc_to_internal(uint32_t* target, int32_t target_chars, const char* source, int32_t source_len,
                   UConverter* source_cnv);
// From UTF-32 (length in characters) into target bytes. 1 on success; 0 on
// an error, a full target included.
int uc_to_external(char* target, int32_t target_cap, const uint32_t* source, int32_t source_chars,
                   UConverter* target_cnv);

// Fills the target with repetitions of the converted pattern; returns the
// capacity, or 0 on an error (a last repetition that does not fit, an
// empty pattern).
int32_t uc_fill(char* target, int32_t target_cap, UConverter* target_cnv, const char* pattern,
                UConverter* pattern_cnv);
uint32_t* uc_fillChar(uint32_t* buffer, uint32_t ch, int32_t count);

// Resolves ICU backslash escapes in raw text; returns UTF-32 and its byte
// length; an all-blank text gives one UTF-32 blank (4 bytes); null when the
// escapes are invalid.
uint32_t* uc_unescape(const char* raw, int32_t len, MmPool* pool, int32_t* out_len);
// Converts UTF-32 into ASCII, characters outside it escaped in the style of
// the first letter (C, D, J, S, X; anything else U). 1 on success or a full
// target.
int uc_escape_utf32(char* target, const uint32_t* source, int32_t target_cap, int32_t source_bytes,
                    const char* style);

// ---------------------------------------------------------------- mappings between the forms

// Each returns a new buffer (one terminating zero unit after it, not
// counted), or null when the conversion failed or did not give the size it
// preflighted. Input lengths are in bytes, for UTF-16 in code units. Result
// lengths are in bytes, except UTF-16 (code units) and uc_map32FromRaw
// (characters).
char16_t* uc_map16From32(const uint32_t* text, int32_t len, MmPool* pool, int32_t* out_len);
uint32_t* uc_map32From16(const char16_t* text, int32_t len, MmPool* pool, int32_t* out_len);
uint32_t* uc_map32FromRaw(const char* text, int32_t len, MmPool* pool, int32_t* out_chars);
// Characters outside ISO-8859-15 become the substitution text when one is
// given (NUL-terminated UTF-16), else make the result null.
char* uc_mapRawFrom32(const uint32_t* text, int32_t len, MmPool* pool, int32_t* out_len, const char16_t* subst);
char* uc_mapUTF8From32(const uint32_t* text, int32_t len, MmPool* pool, int32_t* out_len);
char* uc_mapUTF8FromRaw(const char* text, int32_t len, MmPool* pool, int32_t* out_len);

// Raw texts converted one after the other into one UTF-32 buffer of 4
// bytes per input byte.
struct UcRawText {
  const char* text;
  int32_t len;
};
uint32_t* uc_concatRaw(const UcRawText* texts, size_t count);

// ---------------------------------------------------------------- numbers, collation, names

// Parses with a decimal number format of the default locale (trailing
// blanks of the field ignored); 0 when the format cannot be opened or the
// text is no number.
double uc_ucode_to_double(const uint32_t* text, int32_t len_bytes);
int64_t uc_ucode_to_int64(const uint32_t* text, int32_t len_bytes);
// The parsed decimal number as a new NUL-terminated digit string (empty
// when the text is no number); null when the format cannot be opened.
char* uc_parse_num(const uint32_t* text, int32_t len_bytes);

// -1, 0 or 1 by the locale's collation; 0 for length 0; -3 when no
// collator can be opened.
int uc_collate(const char* locale, const uint32_t* a, const uint32_t* b, int32_t len_bytes);
// A collator of primary strength, or null; closed by uc_freeCollator.
UCollator* uc_getCollator(const char* locale);
void uc_freeCollator(UCollator* coll);
// Sizes the buffer for the text's sort key and writes the key into it
// (bytes compare in collation order). Returns 0.
int uc_getSortKey(UCollator* coll, MmPool* pool, std::vector<uint8_t>& buffer, const uint32_t* text,
                  int32_t len_bytes);

// Readable form: tab "\t", line feed "\n", blank "\ ", printable ASCII as
// itself, anything else "[" its extended character name "]". New and
// NUL-terminated.
char* uc_debugstring(const uint32_t* text, int32_t chars);

// ---------------------------------------------------------------- runtime subroutines
//
// Arguments as the CALL statement passes them; the size of every text
// argument comes from ii_get_arg_size (argument 0 is the first).

int uc_get_debug(char* out, const uint32_t* text);
int uc_strcasecmp(int32_t* result, const uint32_t* a, const uint32_t* b, int32_t* error);
int uc_errorCode(char* out, int32_t code);
int32_t uc_len(const uint32_t* text);
int uc_ucase(uint32_t* target, const uint32_t* source, const char* locale);
int uc_lcase(uint32_t* target, const uint32_t* source, const char* locale);
int uc_tcase(uint32_t* target, const uint32_t* source, const char* locale);
// Error modes (first letters, any case): "STOP", "SKIP", "SUBS" (the fifth
// argument, UTF-32, is the substitution), "ESCAPE" (the first letter of the
// fifth argument picks the style C, D, J, S, U or X; none means U). Any
// other mode keeps ICU's substitution character.
int uc_from_ucode(char* target, const uint32_t* source, const char* code_page, const char* mode, const void* extra,
                  int32_t* error, int32_t* length);
int uc_to_ucode(uint32_t* target, const char* source, const char* code_page, const char* mode, const void* extra,
                int32_t* error, int32_t* length);
int uc_enumerate_converter(char* out, int32_t index);
int uc_charName(char* out, const uint32_t* field, int32_t* error);
int uc_charByName(uint32_t* field, const char* name, int32_t* error);
