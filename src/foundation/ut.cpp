// Utilities: resource groups, scope reset lists, the end of a scope level,
// lists, buffers, fixed-width text and tokenising.
//
// Invariants: the reset list of a scope frame holds, through the frame's
// reset_first/reset_last handles, the entries queued for that level in the
// order they were queued; every entry and its saved copy are blocks of the
// global scope's " RESET POOL" and live until their level ends. The current
// resource group is one of the groups this module made.
#include "foundation/internal/ut.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/coding.h"
#include "foundation/internal/com.h"
#include "foundation/internal/cvalp.h"
#include "foundation/internal/handle.h"
#include "foundation/internal/mm.h"
#include "foundation/internal/os.h"
#include "foundation/internal/scope.h"
#include "foundation/internal/ut_state.h"

using namespace ut_state;

namespace ut_state {
// Supplies the low-level helpers: resource groups, copies and grow-on-demand buffers, blank-padded
// text, tokenising, hex dumps, character grids and the values put back when a scope level ends.
// Text fields here mostly have a width instead of a terminator, so ut_buflen finds where the text
// ends, and the copying functions add a NUL where one is wanted. ut_add_reset queues saved bytes
// on a scope frame, and ut_clr_scope later writes them back, frees the entries and then runs the
// level's clear step. Memory comes from the pool passed in, or from mm_scope_pool() when that pool
// is null. The current group, the hooks and the scratch buffer are shared state without locking.
resgroup* cur_resgroup = nullptr;
UtResgroupHooks resgroup_hooks{};  // ut_on_resgroup
// The vector is built on the first call, so a group can be made even while the global objects of
// another source file are still being set up.
std::vector<resgroup*>& all_groups() {
  static std::vector<resgroup*> groups;
  return groups;
}

HandleTable<UtReset> reset_handles("reset entry");

// Starts at the word-wise version, so lengths can be measured before ut_init has run.
size_t (*buflen_impl)(const void*, size_t) = ut_buflen_words;

// Each ut_make_tmp_str call overwrites this buffer and may move it.
UtBuf tmp_str;  // ut_make_tmp_str's shared buffer

// Case map of the comparisons: A-Z and 0xC1-0xDA to their lower forms.
struct CharMap {
  // Indexed by the unsigned byte, so callers convert char to uint8_t first; a negative char would
  // index before the table. Adding 32 turns 'A' (65) into 'a' (97) and 0xC1 into 0xE1. Bytes
  // outside the two ranges map to themselves.
  uint8_t to[256];
  CharMap() {
    for (int i = 0; i < 256; ++i) to[i] = uint8_t(i);
    for (int c = 'A'; c <= 'Z'; ++c) to[c] = uint8_t(c + 32);
    for (int c = 0xC1; c <= 0xDA; ++c) to[c] = uint8_t(c + 32);
  }
};
const CharMap char_map;

const uint8_t* bytes(const void* p) { return static_cast<const uint8_t*>(p); }

}  // namespace

const char* ut_file_name(const char* path) {
  // A null path gives an empty string, so the result can go straight to a %s. The result points
  // into path and lives as long as it does.
  if (path == nullptr) return "";
  const char* s = std::strrchr(path, '/');
  return s ? s + 1 : path;
}

// ---------------------------------------------------------------- lists

void ut_lst_fault(const char* what, const char* module, int line) {
  os_fault("UT.C", __LINE__, "%s (%s:%d)", what, ut_file_name(module), line);
}

// Walks the list forwards and checks that each back link names the element just visited. This also
// stops the walk on a list that loops: re-entering an earlier element comes from a different
// neighbour than its back link names. The optional check function is asked about each element
// after its link has passed. Returns 1 for a sound list or a null head, 0 after reporting the
// first fault.
int ut_verify_lst(const UtList* head, std::ptrdiff_t link_offset, UtCheckFn check, const char* name) {
  if (head == nullptr) return 1;
  void* prev = nullptr;
  int n = 0;
  for (void* e = head->first; e != nullptr; e = ut_link_at(e, link_offset)->next) {
    ++n;
    if (ut_link_at(e, link_offset)->prev != prev || (check != nullptr && check(e) == 0)) {
      os_fault("UT.C", __LINE__, "link verify - bad element (#%d) of %s", n, name ? name : "");
      return 0;
    }
    prev = e;
  }
  // For an empty list prev is still null, so last must be null as well.
  if (head->last != prev) {
    os_fault("UT.C", __LINE__, "link verify - bad last element of %s", name ? name : "");
    return 0;
  }
  return 1;
}

// ---------------------------------------------------------------- buffers and copies

char* ut_chk_buf(UtBuf* buf, size_t n) {
  // The size field has 16 bits; a larger request would be stored cut off and the buffer taken for
  // smaller than it is. ut_chk_buf32 covers larger needs.
  if (n > 0xFFFF) {
    os_fault("UT.C", __LINE__, "ut_chk_buf - %zu bytes asked, at most 65535", n);
    return nullptr;
  }
  // Growing frees the old block before the new one is allocated, so the contents are lost and
  // earlier pointers into the buffer are dead. A request that fits gives the same block back with
  // its contents.
  if (buf->ptr == nullptr || buf->size < n) {
    mm_free(buf->ptr);
    buf->ptr = static_cast<char*>(mm_alloc(mm_scope_pool(), n));
    buf->size = uint16_t(n);
  }
  return buf->ptr;
}

char* ut_chk_buf32(UtBuf32* buf, size_t n) {
  // Works as ut_chk_buf does, old contents lost on growth, but with a 32-bit size and no upper
  // check.
  if (buf->ptr == nullptr || buf->size < n) {
    mm_free(buf->ptr);
    buf->ptr = static_cast<char*>(mm_alloc(mm_scope_pool(), n));
    buf->size = uint32_t(n);
  }
  return buf->ptr;
}

char* ut_strdup(const char* text) {
  if (text == nullptr) return nullptr;
  return ut_make_copy(text, std::strlen(text), nullptr, 1);
}

void ut_strfree(char* text) { mm_free(text); }

char* ut_make_copy(const void* data, size_t n, MmPool* pool, int terminate) {
  // The extra byte for the terminator is not part of n. The caller owns the block and gives it
  // back with mm_free, or leaves it to its pool.
  auto* out = static_cast<char*>(mm_alloc(pool ? pool : mm_scope_pool(), n + (terminate ? 1 : 0)));
  // With n at 0 data may be null, which memcpy does not allow.
  if (n != 0) std::memcpy(out, data, n);
  if (terminate) out[n] = '\0';
  return out;
}

char* ut_make_nts(const void* field, size_t width, MmPool* pool) {
  return ut_make_copy(field, ut_buflen(field, width), pool, 1);
}

char* ut_make_tmp_str(const void* field, size_t width) {
  // The result holds until the next call, so two results cannot be used in one expression. One
  // byte is kept for the terminator: a text of 65535 characters after trimming already asks for
  // 65536 and yields null.
  size_t n = ut_buflen(field, width);
  char* out = ut_chk_buf(&tmp_str, n + 1);
  if (out == nullptr) return nullptr;
  if (n != 0) std::memcpy(out, field, n);
  out[n] = '\0';
  return out;
}

char* ut_vformat_string(MmPool* pool, const char* format, va_list ap) {
  va_list again;
  // The measuring pass uses up ap, so the writing pass needs its own copy, taken beforehand. The
  // caller must not read ap again after this call except to end it.
  va_copy(again, ap);
  int n = std::vsnprintf(nullptr, 0, format, ap);
  // A format error is treated as length 0, so a one-byte block is still allocated.
  if (n < 0) n = 0;
  auto* out = static_cast<char*>(mm_alloc(pool ? pool : mm_scope_pool(), size_t(n) + 1));
  std::vsnprintf(out, size_t(n) + 1, format, again);
  va_end(again);
  return out;
}

char* ut_format_string(MmPool* pool, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  char* out = ut_vformat_string(pool, format, ap);
  va_end(ap);
  return out;
}

void* ut_memcpy(void* to, const void* from, size_t n) {
  auto* d = static_cast<uint8_t*>(to);
  const uint8_t* s = bytes(from);
  // Copies strictly upwards, one byte at a time, so overlapping areas have a defined result that
  // std::memcpy does not promise: with to one byte behind from, the first byte spreads over the
  // whole target.
  for (size_t i = 0; i < n; ++i) d[i] = s[i];
  return to;
}

void ut_cpy_fill(void* to, const void* from, size_t n) {
  auto* d = static_cast<uint8_t*>(to);
  const uint8_t* s = bytes(from);
  size_t i = 0;
  // Reading stops at the first NUL, so from may be a terminated string shorter than n. The rest
  // becomes blanks and no terminator is written: "AB" with n = 5 gives "AB" and three blanks.
  for (; i < n && s[i] != 0; ++i) d[i] = s[i];
  for (; i < n; ++i) d[i] = ' ';
}

size_t ut_cpy_case(char mode, void* to, size_t to_len, const void* from, size_t from_len) {
  // The shorter length wins; the rest of a longer target is left as it was, and the return value
  // tells how much was written.
  size_t n = to_len < from_len ? to_len : from_len;
  auto* d = static_cast<uint8_t*>(to);
  const uint8_t* s = bytes(from);
  switch (mode) {
    case 'U':
      // Mode 'U' takes the bytes unchanged, and memmove lets the two areas overlap.
      std::memmove(d, s, n);
      break;
    case 'L':
      for (size_t i = 0; i < n; ++i) d[i] = char_map.to[s[i]];
      break;
    case 'C':
      // Mode 'C' keeps the first byte as given and lowers the others: "SMITH" becomes "Smith".
      for (size_t i = 0; i < n; ++i) d[i] = i == 0 ? s[i] : char_map.to[s[i]];
      break;
    default:
      os_fault("UT.C", __LINE__, "cpy_case() - bad cnv type");
      return 0;
  }
  return n;
}

// ---------------------------------------------------------------- fixed-width text

size_t ut_buflen_bytes(const void* field, size_t width) {
  if (field == nullptr) return 0;
  const uint8_t* p = bytes(field);
  while (width > 0 && p[width - 1] == ' ') --width;
  return width;
}

size_t ut_buflen_words(const void* field, size_t width) {
  if (field == nullptr || width == 0) return 0;
  // Short fields gain nothing from the aligned word steps. Both versions give the same length for
  // the same field.
  if (width < 64) return ut_buflen_bytes(field, width);
  const uint8_t* p = bytes(field);
  const uint8_t* end = p + width;
  // Bytes behind the last 8-aligned address one at a time, then whole
  // aligned groups of eight blanks, then the group that is not all blank.
  while ((reinterpret_cast<uintptr_t>(end) & 7) != 0) {
    if (end[-1] != ' ') return size_t(end - p);
    --end;
  }
  constexpr uint64_t kBlanks = 0x2020202020202020ull;
  while (end - p >= 8) {
    uint64_t w;
    // memcpy reads the word without breaking the aliasing rules. The 8-byte test in the loop keeps
    // the read from starting before the field, whose start need not be aligned.
    std::memcpy(&w, end - 8, 8);
    if (w != kBlanks) break;
    end -= 8;
  }
  while (end > p && end[-1] == ' ') --end;
  // The last byte loop removes at most seven blanks: either fewer than eight bytes remained, or
  // the last group held a non-blank.
  return size_t(end - p);
}

size_t ut_buflen(const void* field, size_t width) { return buflen_impl(field, width); }

size_t ut_buflen32(const void* text, size_t bytes_) {
  if (text == nullptr || bytes_ < 4) return 0;
  const uint8_t* p = bytes(text);
  // Counts 4-byte characters, not bytes, and ignores an incomplete one at the end: 14 bytes are 3
  // characters. The result is a character count too.
  size_t n = bytes_ / 4;
  while (n > 0) {
    uint32_t c;
    std::memcpy(&c, p + 4 * (n - 1), 4);
    if (c != 32) break;
    --n;
  }
  return n;
}

void ut_center(void* to, size_t width, const void* text, size_t text_width) {
  size_t n = ut_buflen(text, text_width);
  if (n > width) n = width;
  // Writes the text alone, so the caller blanks the target first. An odd gap puts the extra blank
  // on the right: width 10 with 3 characters starts at offset 3, leaving 4 behind.
  std::memcpy(static_cast<uint8_t*>(to) + (width - n) / 2, text, n);
}

// An empty range counts as all equal, so for n = 0 ut_is_blank is true and ut_not_all and
// ut_not_blank are false.
bool ut_is_all(const void* field, uint8_t byte, size_t n) {
  const uint8_t* p = bytes(field);
  for (size_t i = 0; i < n; ++i)
    if (p[i] != byte) return false;
  return true;
}
bool ut_not_all(const void* field, uint8_t byte, size_t n) { return !ut_is_all(field, byte, n); }
bool ut_is_blank(const void* field, size_t n) { return ut_is_all(field, ' ', n); }
bool ut_not_blank(const void* field, size_t n) { return !ut_is_blank(field, n); }
bool ut_is_blank_or_nul(const void* field, size_t n) {
  const auto* p = static_cast<const uint8_t*>(field);
  for (size_t i = 0; i < n; ++i)
    if (p[i] != ' ' && p[i] != 0) return false;
  return true;
}
// Strips blanks and NULs in any mixture from the end; a NUL inside the text stays in the string.
std::string ut_trimmed(const void* field, size_t n) {
  const char* p = static_cast<const char*>(field);
  while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\0')) --n;
  return std::string(p, n);
}
bool ut_equal(const void* a, const void* b, size_t n) { return n == 0 || std::memcmp(a, b, n) == 0; }
bool ut_differ(const void* a, const void* b, size_t n) { return !ut_equal(a, b, n); }

bool ut_ap_equal(const void* ap1, const void* ver1, const void* ap2, const void* ver2) {
  if (!ut_equal(ap1, ap2, 3)) return false;
  // A null version on either side matches any version; otherwise its 2 bytes must agree as well as
  // the 3 bytes before.
  return ver1 == nullptr || ver2 == nullptr || ut_equal(ver1, ver2, 2);
}

const void* ut_memchr(const void* data, uint8_t byte, size_t n) { return n ? std::memchr(data, byte, n) : nullptr; }

const void* ut_find_chr(uint8_t byte, const void* data, size_t n) { return ut_memchr(data, byte, n); }

int ut_strncasecmp(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    int ca = char_map.to[uint8_t(a[i])], cb = char_map.to[uint8_t(b[i])];
    if (ca != cb) return ca - cb;
    // Both strings end here together. If one ends earlier, its 0 differs from the other's byte and
    // the line above has returned, so neither is read past its terminator.
    if (ca == 0) return 0;
  }
  return 0;
}

int ut_strcasecmp(const char* a, const char* b) { return ut_strncasecmp(a, b, SIZE_MAX); }

void ut_itoa(int, char* to, size_t width, uint32_t value) {
  // Writes exactly width digits with leading zeros and no terminator, from the right: 42 in width
  // 5 gives 00042. Higher digits that do not fit are dropped, so 1234 in width 3 gives 234. A
  // width of 11 or more writes nothing.
  if (width >= 11) return;
  for (size_t i = width; i > 0; --i) {
    to[i - 1] = char('0' + value % 10);
    value /= 10;
  }
}

int32_t ut_xlate_secr(const void* level) {
  const uint8_t* p = bytes(level);
  // Must come before the digit loop, which would turn a field without digits into 0 and lose the
  // difference between "not given" and level 0. Other characters are skipped: "1 2 " gives 12.
  if (std::memcmp(p, com->com_blanks, 4) == 0) return -1;
  int32_t v = 0;
  for (int i = 0; i < 4; ++i)
    if (p[i] >= '0' && p[i] <= '9') v = v * 10 + (p[i] - '0');
  return v;
}

int ut_tokenize(char*** array, const char* text, char delim, MmPool* pool) {
  if (array == nullptr || text == nullptr) return 0;
  if (delim == ' ') {
    os_fault("UT.C", __LINE__, "ut_tokenize - a blank cannot be the delimiter");
    *array = nullptr;
    return 0;
  }
  if (pool == nullptr) pool = mm_scope_pool();
  // One piece more than there are delimiters, so empty pieces count: "a, b,,c" with a comma gives
  // "a", "b", "" and "c", and an empty text gives one empty piece.
  int count = 1;
  for (const char* p = text; *p; ++p)
    if (*p == delim) ++count;
  auto** out = static_cast<char**>(mm_alloc(pool, sizeof(char*) * size_t(count + 1)));
  const char* piece = text;
  for (int i = 0; i < count; ++i) {
    const char* end = std::strchr(piece, delim);
    if (end == nullptr) end = piece + std::strlen(piece);
    const char* start = piece;
    while (start < end && *start == ' ') ++start;
    // Leading blanks are gone by now, trailing ones stay. Each piece is a block of its own, which
    // ut_token_free frees one by one.
    out[i] = ut_make_copy(start, size_t(end - start), pool, 1);
    piece = *end ? end + 1 : end;
  }
  // ut_token_free finds the end of the array by this null, so a caller must not overwrite it or
  // any entry before it with null.
  out[count] = nullptr;
  *array = out;
  return count;
}

void ut_token_free(char** array) {
  if (array == nullptr) return;
  for (char** p = array; *p != nullptr; ++p) mm_free(*p);
  mm_free(array);
}

const char* ut_getProcTypeStr(int code) {
  static const char* const names[] = {"MENU",   "INPUT", "OUTPUT", "ACTION", "QUERY",    "SUBR",
                                      "UPDATE", "JOB",   "INQUIRY", "STATUS", "DISP",    "FILE",
                                      "WRKFLD", "APPARM", "RESOURCE", "PROCESS", "DOMAIN", "TABLESRC"};
  if (code == -1) return "";
  return code >= 1 && code <= 18 ? names[code - 1] : "???";
}

namespace ut_state {
// The token group of the option names, loaded once per session.
uint16_t opt_group() {
  uint8_t name[22];
  put_text(name, sizeof name, "OPT");
  return cv_load_token("0LA", "00", 0, name);
}
}  // namespace

int32_t ut_get_opt(const char* name, size_t len, int32_t) {
  // The name is cut to kTokTextLen characters, and a name without a record gives 278.
  const uint8_t* rec =
      cv_get_token(opt_group(), reinterpret_cast<const uint8_t*>(name), int32_t(std::min(len, kTokTextLen)), 1);
  return rec != nullptr ? int32_t(get_le32(rec + tok_off::value)) : 278;
}

const char* ut_get_opt(std::nullptr_t, size_t, int32_t code) {
  // The text lies in a static buffer that the next call may overwrite. This overload is chosen by
  // passing nullptr as the name.
  static char text[kTokTextLen + 1];
  if (const uint8_t* rec = cv_get_token(opt_group(), nullptr, code, 0)) {
    size_t n = ut_buflen(rec + tok_off::text, kTokTextLen);
    std::memcpy(text, rec + tok_off::text, n);
    text[n] = '\0';
  }
  return text;
}

std::string ut_hex_text(const void* data, size_t n) {
  const uint8_t* p = bytes(data);
  // Eight blanks and the two before each column digit put that digit over the second hex digit of
  // its byte, as a row starts with 9 characters of offset.
  std::string out = "        ";
  out += "  0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F\n";
  char piece[16];
  for (size_t off = 0; off < n; off += 16) {
    std::snprintf(piece, sizeof piece, "%6X   ", unsigned(off));
    out += piece;
    size_t k = n - off < 16 ? n - off : 16;
    for (size_t i = 0; i < k; ++i) {
      std::snprintf(piece, sizeof piece, "%02x ", p[off + i]);
      out += piece;
    }
    // Three blanks stand for each absent byte, so the text column of a short last row lines up.
    // With 18 bytes the second row holds 2 bytes and 14 such gaps.
    for (size_t i = k; i < 16; ++i) out += "   ";
    for (size_t i = 0; i < 16; ++i) {
      int c = i < k ? p[off + i] : ' ';
      out += char(c >= 32 && c <= 126 ? c : '.');
    }
    out += '\n';
  }
  return out;
}

void ut_hex_dump(std::FILE* stream, const void* data, size_t n) {
  std::fputs(ut_hex_text(data, n).c_str(), stream ? stream : stdout);
}

// ---------------------------------------------------------------- grid and rectangles

UtGrid* ut_alloc_bg(MmPool* pool, uint32_t rows, uint32_t cols) {
  if (pool == nullptr) pool = mm_scope_pool();
  auto* g = static_cast<UtGrid*>(mm_alloc(pool, sizeof(UtGrid)));
  // Widened before multiplying, so the product is not cut to 32 bits where size_t is wider. Cells
  // lie row after row without terminators.
  size_t n = size_t(rows) * cols;
  g->cells = static_cast<char*>(mm_alloc(pool, n));
  std::memset(g->cells, ' ', n);
  g->rows = rows;
  g->cols = cols;
  return g;
}

int ut_free_bg(UtGrid* grid) {
  if (grid != nullptr) {
    mm_free(grid->cells);
    mm_free(grid);
  }
  return 0;
}

void ut_bg_ncpy(UtGrid* grid, const char* text, uint32_t row, uint32_t col, uint32_t max) {
  if (grid == nullptr || text == nullptr || max == 0) return;
  // Rows and columns count from 1. This test must come before room is computed, as a col beyond
  // cols would wrap the unsigned difference to a huge value.
  if (row < 1 || row > grid->rows || col < 1 || col > grid->cols) return;
  size_t room = grid->cols - col + 1;
  size_t n = std::strlen(text);
  if (n > room) n = room;
  if (n > max) n = max;
  // Text is cut at the end of its row and never runs into the next. With 80 columns, row 2 and
  // column 5 start at offset 84, and column 78 leaves room for 3 characters.
  std::memcpy(grid->cells + size_t(row - 1) * grid->cols + (col - 1), text, n);
}

void ut_bg_cpy(UtGrid* grid, const char* text, uint32_t row, uint32_t col) {
  ut_bg_ncpy(grid, text, row, col, UINT32_MAX);
}

void ut_bg_center(UtGrid* grid, const char* text, uint32_t row) {
  if (grid == nullptr || text == nullptr || grid->cols == 0) return;
  size_t n = std::strlen(text);
  if (n > grid->cols) n = grid->cols;
  // The extra blank of an odd gap goes right: 5 characters in 80 columns start at column 38.
  // ut_bg_ncpy checks the row.
  ut_bg_ncpy(grid, text, row, uint32_t((grid->cols - n) / 2 + 1), uint32_t(n));
}

int ut_subdiv(const UtPoint* a_tl, const UtPoint* a_br, const UtPoint* b_tl, const UtPoint* b_br, UtSubdiv* out) {
  // Corners are inclusive, so rectangles that share a single cell overlap. Without an overlap out
  // is left untouched.
  if (a_tl->row > b_br->row || a_br->row < b_tl->row || a_tl->col > b_br->col || a_br->col < b_tl->col) return 0;
  UtPoint ov_tl{std::max(a_tl->row, b_tl->row), std::max(a_tl->col, b_tl->col)};
  UtPoint ov_br{std::min(a_br->row, b_br->row), std::min(a_br->col, b_br->col)};
  // Entry 0 holds the overlap and is not counted; entries 1 to count hold the parts of b outside
  // a, at most four.
  out->count = 0;
  out->top_left[0] = ov_tl;
  out->bottom_right[0] = ov_br;
  auto piece = [out](UtPoint tl, UtPoint br) {
    ++out->count;
    out->top_left[out->count] = tl;
    out->bottom_right[out->count] = br;
  };
  // The pieces above and below take b's full width, those at the sides just the overlap's rows, so
  // none overlap. With a = (2,2)-(3,3) and b = (1,1)-(4,4) the four are (1,1)-(1,4), (4,1)-(4,4),
  // (2,1)-(3,1) and (2,4)-(3,4).
  if (b_tl->row < a_tl->row) piece(*b_tl, {a_tl->row - 1, b_br->col});
  if (b_br->row > a_br->row) piece({a_br->row + 1, b_tl->col}, *b_br);
  if (b_tl->col < a_tl->col) piece({ov_tl.row, b_tl->col}, {ov_br.row, a_tl->col - 1});
  if (b_br->col > a_br->col) piece({ov_tl.row, a_br->col + 1}, {ov_br.row, b_br->col});
  return 1;
}

int get_addr(void* value, void** result) {
  if (result != nullptr) *result = value;
  return 1;
}

int ut_dummy() { return 0; }

// ---------------------------------------------------------------- resource groups

void ut_on_resgroup(const UtResgroupHooks& hooks) { resgroup_hooks = hooks; }

// The presence of the variable decides, whatever its value, even an empty one.
void ut_init() { buflen_impl = std::getenv("KIVO_OLD_BUFLEN") ? ut_buflen_bytes : ut_buflen_words; }

resgroup* ut_new_resgroup(const char* name) {
  auto* g = static_cast<resgroup*>(std::calloc(1, sizeof(resgroup)));
  if (g == nullptr) mm_out_of_memory(sizeof(resgroup), KIVO_MODULE, __LINE__);
  // The group keeps its own copy of the name; calloc has left the field null for a group without
  // one. The new group does not become the current one here.
  if (name != nullptr) g->name = strdup(name);
  all_groups().push_back(g);
  if (resgroup_hooks.on_new != nullptr) resgroup_hooks.on_new(g);
  mm_new_resgroup(g);
  return g;
}

resgroup* ut_set_resgroup(resgroup* group) {
  // The memory manager and the hook run before cur_resgroup changes, so a hook that calls
  // ut_get_resgroup still sees the old group. The old group is returned for the caller to set
  // again later.
  mm_set_resgroup(group);
  if (resgroup_hooks.on_set != nullptr) resgroup_hooks.on_set(group);
  resgroup* prev = cur_resgroup;
  cur_resgroup = group;
  return prev;
}

resgroup* ut_get_resgroup() { return cur_resgroup; }

// ---------------------------------------------------------------- scope levels

void ut_add_reset(uint32_t level, void* target, const void* value, uint8_t length) {
  if (level == 0 || level >= uint32_t(kScopeFrames) || target == nullptr || value == nullptr || length == 0) {
    os_fault("UT.C", __LINE__, "ut_add_reset - bad reset (level %u, %u bytes)", unsigned(level), unsigned(length));
    return;
  }
  MmPool* pool = mm_create_pool(kMmResetPool, com->com_gbl_scope, 0);
  auto* r = static_cast<UtReset*>(mm_alloc(pool, sizeof(UtReset)));
  r->target = target;
  // Both the entry and the bytes of value are copies, so the caller may reuse value at once.
  // target is kept as a bare pointer and must stay writable until the level ends.
  r->saved = static_cast<uint8_t*>(mm_alloc(pool, length));
  std::memcpy(r->saved, value, length);
  r->len = length;
  r->link = {};
  r->handle = reset_handles.put(r);

  ScopeFrame& f = com->com_scope_stk[level];
  // The frame stores handles, the list functions need pointers: the two ends are fetched into a
  // local head and written back after the insertion. For the first entry both handles end up the
  // same.
  UtList head{reset_handles.get(f.reset_first), reset_handles.get(f.reset_last)};
  ut_add_to_lst(r, &r->link, &head);
  f.reset_first = static_cast<UtReset*>(head.first)->handle;
  f.reset_last = r->handle;
}

void ut_clr_scope(ScopeFrame* frame, uint32_t level) {
  if (frame == nullptr) return;
  UtList head{reset_handles.get(frame->reset_first), reset_handles.get(frame->reset_last)};
  // The frame is emptied before any value is written back, so it no longer refers to entries that
  // are about to be freed.
  frame->reset_first = frame->reset_last = 0;
  // Latest first, so that of several entries for one target the earliest
  // value is the one left.
  for (auto* r = static_cast<UtReset*>(head.last); r != nullptr; r = static_cast<UtReset*>(r->link.prev))
    std::memcpy(r->target, r->saved, r->len);
  // Freeing needs a second pass, since the walk above still reads the prev links. The handle goes
  // before the block it refers to.
  while (head.first != nullptr) {
    auto* r = static_cast<UtReset*>(head.first);
    ut_remove_from_lst(r, &r->link, &head);
    reset_handles.release(r->handle);
    mm_free(r->saved);
    mm_free(r);
  }
  // Runs after the old values are back in place, so the clear step sees them.
  scope_run_clear(level);
}
