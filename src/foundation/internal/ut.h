// Utilities: resource groups, scope reset lists and the end of a scope
// level's resources; intrusive lists, growable buffers, text descriptors,
// fixed-width blank-padded text and tokenising.
//
// Invariants kept by the list functions: a head's first element has no
// predecessor and its last element no successor; every element between
// names its neighbours through the same link. Links point at elements, not
// at links; the link's place inside an element is derived from the
// difference between the element's address and its link's address, so one
// element may sit on several lists through several links.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

struct ScopeFrame;
struct MmPool;
struct MmPoolTable;
struct FmGroupLists;

// Module name and line that every allocating or list-changing call passes
// along; the macros below supply them.
#if defined(__FILE_NAME__)
#define KIVO_MODULE __FILE_NAME__
#else
#define KIVO_MODULE __FILE__
#endif
// The file name of a source path: what follows its last slash ("" for null).
const char* ut_file_name(const char* path);

// ---------------------------------------------------------------- lists

// Link inside an element: previous and next element.
struct UtLink {
  void* prev;
  void* next;
};

// List head: first and last element.
struct UtList {
  void* first;
  void* last;
};

// The link at byte offset `off` of `elem`.
inline UtLink* ut_link_at(void* elem, std::ptrdiff_t off) {
  return reinterpret_cast<UtLink*>(static_cast<char*>(elem) + off);
}

// Reports a null element or link of a list call (cold path).
void ut_lst_fault(const char* what, const char* module, int line);

// With a head: appends elem at the end. Without a head the caller has
// preset the link: a set previous element puts elem right after it, else a
// set next element puts it right before that one.
inline void ut_add_to_lst_ex(void* elem, UtLink* link, UtList* head, const char* module, int line) {
  if (elem == nullptr) return ut_lst_fault("ut_add_to_lst - elem is NULL", module, line);
  if (link == nullptr) return ut_lst_fault("ut_add_to_lst - elem_link NULL", module, line);
  std::ptrdiff_t off = reinterpret_cast<char*>(link) - static_cast<char*>(elem);
  if (head != nullptr) {
    link->next = nullptr;
    link->prev = head->last;
    if (head->last != nullptr)
      ut_link_at(head->last, off)->next = elem;
    else
      head->first = elem;
    head->last = elem;
  } else if (link->prev != nullptr) {
    UtLink* p = ut_link_at(link->prev, off);
    link->next = p->next;
    if (p->next != nullptr) ut_link_at(p->next, off)->prev = elem;
    p->next = elem;
  } else if (link->next != nullptr) {
    UtLink* n = ut_link_at(link->next, off);
    link->prev = n->prev;
    if (n->prev != nullptr) ut_link_at(n->prev, off)->next = elem;
    n->prev = elem;
  }
}

// Unlinks elem. With a head the head follows (first, last or empty);
// without one only the neighbours are joined. The element's link is cleared.
inline void ut_remove_from_lst_ex(void* elem, UtLink* link, UtList* head, const char* module, int line) {
  if (elem == nullptr) return ut_lst_fault("ut_remove_from_lst - elem is NULL", module, line);
  if (link == nullptr) return ut_lst_fault("ut_remove_from_lst - elem_link NULL", module, line);
  std::ptrdiff_t off = reinterpret_cast<char*>(link) - static_cast<char*>(elem);
  if (link->prev != nullptr)
    ut_link_at(link->prev, off)->next = link->next;
  else if (head != nullptr && head->first == elem)
    head->first = link->next;
  if (link->next != nullptr)
    ut_link_at(link->next, off)->prev = link->prev;
  else if (head != nullptr && head->last == elem)
    head->last = link->prev;
  link->prev = link->next = nullptr;
}

#define ut_add_to_lst(elem, link, head) ut_add_to_lst_ex((elem), (link), (head), KIVO_MODULE, __LINE__)
#define ut_remove_from_lst(elem, link, head) ut_remove_from_lst_ex((elem), (link), (head), KIVO_MODULE, __LINE__)

// Doubly linked lists whose heads are {first, last} and whose nodes carry
// a {previous, next} link array named by a member pointer.
template <class Node>
void ut_list_append(Node* (&head)[2], Node* n, Node* (Node::*link)[2]) {
  (n->*link)[0] = head[1];
  (n->*link)[1] = nullptr;
  if (head[1] != nullptr) (head[1]->*link)[1] = n;
  else head[0] = n;
  head[1] = n;
}
template <class Node>
void ut_list_remove(Node* (&head)[2], Node* n, Node* (Node::*link)[2]) {
  Node* prev = (n->*link)[0];
  Node* next = (n->*link)[1];
  if (prev != nullptr) (prev->*link)[1] = next;
  else if (head[0] == n) head[0] = next;
  if (next != nullptr) (next->*link)[0] = prev;
  else if (head[1] == n) head[1] = prev;
  (n->*link)[0] = (n->*link)[1] = nullptr;
}

// Walks the list from its first element checking the back links, the
// optional check of each element and the head's last element; each fault
// is reported with `name`. Returns 1 when the list is sound, else 0.
using UtCheckFn = int (*)(void* elem);
int ut_verify_lst(const UtList* head, std::ptrdiff_t link_offset, UtCheckFn check, const char* name);

// ---------------------------------------------------------------- descriptors and buffers

// Text descriptor: length and text, not terminated.
struct UtDesc {
  uint16_t len;
  const char* text;
};
// The 32-bit-length form for large buffers.
struct UtDesc32 {
  uint32_t len;
  const char* text;
};

// Growable scratch buffers; their blocks come from the scope pool.
struct UtBuf {
  uint16_t size;
  char* ptr;
};
struct UtBuf32 {
  uint32_t size;
  char* ptr;
};

// Ensures at least n bytes (contents are not kept when it grows); returns
// the buffer's block. ut_chk_buf serves up to 65,535 bytes: a larger n is
// an internal fault and gives null.
char* ut_chk_buf(UtBuf* buf, size_t n);
char* ut_chk_buf32(UtBuf32* buf, size_t n);

// Copies into new blocks. A null pool means the scope pool.
char* ut_strdup(const char* text);
void ut_strfree(char* text);
char* ut_make_copy(const void* data, size_t n, MmPool* pool, int terminate);
char* ut_make_nts(const void* field, size_t width, MmPool* pool);
// The field without trailing blanks, terminated, in one shared buffer valid
// until the next call.
char* ut_make_tmp_str(const void* field, size_t width);
char* ut_format_string(MmPool* pool, const char* format, ...) __attribute__((format(printf, 2, 3)));
char* ut_vformat_string(MmPool* pool, const char* format, va_list ap) __attribute__((format(printf, 2, 0)));

void* ut_memcpy(void* to, const void* from, size_t n);
// Copies up to n bytes, stopping at a zero byte, and blank-fills the rest.
void ut_cpy_fill(void* to, const void* from, size_t n);
// Copies min(lengths) bytes: 'U' unchanged, 'L' lower case, 'C' first byte
// unchanged and the rest lower case. Returns the count.
size_t ut_cpy_case(char mode, void* to, size_t to_len, const void* from, size_t from_len);

// ---------------------------------------------------------------- fixed-width text

// Length of a blank-padded field without its trailing blanks.
size_t ut_buflen(const void* field, size_t width);
// The two scans ut_buflen chooses between (KIVO_OLD_BUFLEN picks the
// first): byte by byte from the end, and aligned groups of eight blanks.
size_t ut_buflen_bytes(const void* field, size_t width);
size_t ut_buflen_words(const void* field, size_t width);
// Characters of a UTF-32 text up to its last non-blank one.
size_t ut_buflen32(const void* text, size_t bytes);

void ut_center(void* to, size_t width, const void* text, size_t text_width);
bool ut_is_all(const void* field, uint8_t byte, size_t n);
bool ut_not_all(const void* field, uint8_t byte, size_t n);
bool ut_is_blank(const void* field, size_t n);
bool ut_not_blank(const void* field, size_t n);
// Whether a field holds only blanks and NULs (a field never filled in).
bool ut_is_blank_or_nul(const void* field, size_t n);
// The text of a fixed-width field without its trailing blanks and NULs.
std::string ut_trimmed(const void* field, size_t n);
bool ut_equal(const void* a, const void* b, size_t n);
bool ut_differ(const void* a, const void* b, size_t n);
bool ut_ap_equal(const void* ap1, const void* ver1, const void* ap2, const void* ver2);
const void* ut_memchr(const void* data, uint8_t byte, size_t n);
const void* ut_find_chr(uint8_t byte, const void* data, size_t n);
int ut_strcasecmp(const char* a, const char* b);
int ut_strncasecmp(const char* a, const char* b, size_t n);
// Writes value as exactly `width` digits with leading zeros; widths of 11
// and more write nothing.
void ut_itoa(int ignored, char* to, size_t width, uint32_t value);
// A 4-character security level: -1 for four blanks, else its digits.
int32_t ut_xlate_secr(const void* level);

// Splits text at every `delim` into terminated pieces with their leading
// blanks skipped, in a null-ended array; all from `pool` (scope pool when
// null). Returns the number of pieces.
int ut_tokenize(char*** array, const char* text, char delim, MmPool* pool);
void ut_token_free(char** array);

// ---------------------------------------------------------------- grid and rectangles

// A character grid of rows x columns blank-filled bytes; rows and columns
// count from 1.
struct UtGrid {
  char* cells;
  uint32_t rows;
  uint32_t cols;
};
// The grid from `pool` (scope pool when null).
UtGrid* ut_alloc_bg(MmPool* pool, uint32_t rows, uint32_t cols);
int ut_free_bg(UtGrid* grid);
// Copy a terminated text into a row from a column, cut at the row's end
// (ut_bg_ncpy: at most max bytes), or centre it in the row. Nothing happens
// for a null pointer, a zero count or a place outside the grid.
void ut_bg_cpy(UtGrid* grid, const char* text, uint32_t row, uint32_t col);
void ut_bg_ncpy(UtGrid* grid, const char* text, uint32_t row, uint32_t col, uint32_t max);
void ut_bg_center(UtGrid* grid, const char* text, uint32_t row);

struct UtPoint {
  int32_t row;
  int32_t col;
};
// The overlap (slot 0) and the pieces of B outside A (slots 1 to count):
// above A, below A, left of A and right of A, each only when it exists.
struct UtSubdiv {
  uint32_t count;
  UtPoint top_left[5];
  UtPoint bottom_right[5];
};
// 1 when rectangle B overlaps rectangle A, with the result filled; else 0.
int ut_subdiv(const UtPoint* a_tl, const UtPoint* a_br, const UtPoint* b_tl, const UtPoint* b_br, UtSubdiv* out);

// Stores value where result points and returns 1 (offered to CALL as
// "get_addr", so that a CALL can obtain the address of an argument).
int get_addr(void* value, void** result);
int ut_dummy();

// Process type names for codes 1 to 18 ("???" otherwise, "" for -1).
const char* ut_getProcTypeStr(int code);
// Option codes by name, from the token group "OPT" of the runtime
// application's TOKEN file (through the token caches of cvalp.h). With a
// name of len characters: its option code, 278 when there is none. With a
// null name: the name of option `code` without trailing blanks, in a
// buffer shared by the calls, which keeps its text when the code has none.
int32_t ut_get_opt(const char* name, size_t len, int32_t code);
const char* ut_get_opt(std::nullptr_t name, size_t len, int32_t code);
// The value of one hexadecimal digit (either case), or -1 for any other
// character.
inline int ut_hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
// Writes a hex dump of n bytes to the stream (standard output when null):
// a heading of column numbers, then per 16 bytes the offset, the bytes in
// hex and the printable characters. ut_hex_text gives the same text.
void ut_hex_dump(std::FILE* stream, const void* data, size_t n);
std::string ut_hex_text(const void* data, size_t n);

// ---------------------------------------------------------------- resource groups

// The tables through which the memory manager and the file manager find
// what the session allocated and opened.
struct resgroup {
  char* name;           // heap copy, or null
  FmGroupLists* fm;     // the file manager's lists (fm_new_resgroup)
  MmPoolTable* pools;   // the pool table (mm_new_resgroup)
};

void ut_init();
resgroup* ut_new_resgroup(const char* name);
resgroup* ut_set_resgroup(resgroup* group);
resgroup* ut_get_resgroup();

// What the file manager does when a group is made and when one becomes
// current; it sets these at start-up (filemgr_install), so that this layer
// never names it. Either may be null.
struct UtResgroupHooks {
  void (*on_new)(resgroup* group);
  void (*on_set)(resgroup* group);
};
void ut_on_resgroup(const UtResgroupHooks& hooks);

// ---------------------------------------------------------------- scope levels

// Queues `length` bytes (1..255) of `value` to be written back to `target`
// when scope level `level` ends.
void ut_add_reset(uint32_t level, void* target, const void* value, uint8_t length);

// Ends the resources of a scope level: its reset list, then windows, query
// streams, files and pools, in this order. A null frame does nothing.
void ut_clr_scope(ScopeFrame* frame, uint32_t level);

// Sets *slot to `given` unless that is null: a hook table filled from a
// caller's table keeps its defaults where the caller gave none.
template <typename Fn>
void ut_keep_set(Fn* slot, Fn given) {
  if (given != nullptr) *slot = given;
}
