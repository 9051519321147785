// Message files and message display: texts by number in the session's
// language, parameter substitution, severity prefixes, message lists and
// the message window, the common area's language words, and the kept text
// of the last internal system error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/foundation.h"

struct FDB;
struct KDB;
struct SDB;

// ---------------------------------------------------------------- message records

inline constexpr size_t kLaTextMax = 500;  // text of one message record
inline constexpr size_t kLaRecMax = 508;   // whole message record

enum LaSeverity : uint16_t { LA_PLAIN = 0, LA_WARNING = 1, LA_ERROR = 2, LA_SEVERE = 3 };

// One message record as its source delivers it: the text without its
// trailing blanks.
struct LaMsg {
  uint16_t severity;
  uint16_t len;
  char text[kLaTextMax];
};

// Where message records come from: the record `number` of the message file
// of version `ver` (2 characters) delivered in language `lang` (3
// characters, "ENG" the base). 1 found, 0 not in the file, -1 the message
// file of that version cannot be opened.
using LaMsgReader = int (*)(const char* ver, const char* lang, uint32_t number, LaMsg* out);
// Replaces the record source; null restores the default, la_file_reader.
void la_set_msg_reader(LaMsgReader reader);
// The default source: the MESSAGE file of "0LA" version `ver` through the
// file manager, then for a number it does not hold the base file of
// version "00" (language "ENG"). The files stay open for the session.
int la_file_reader(const char* ver, const char* lang, uint32_t number, LaMsg* out);
// A source that reads the message source texts (docs/formats/message-source.md)
// from the directory KIVO_MSG_SOURCE, else the one the build names: the
// session language's text, else the base language's.
int la_source_reader(const char* ver, const char* lang, uint32_t number, LaMsg* out);
// Reads one message source text file, handing each well-formed line to
// sink (number, severity, text without trailing blanks); false when the
// file cannot be read or is longer than kLaSourceMaxBytes.
inline constexpr size_t kLaSourceMaxBytes = 16u << 20;
bool la_parse_source(const char* path, const std::function<void(uint32_t, uint16_t, const std::string&)>& sink);

// MESSAGE record: u32 number, u16 severity, u16 unused, then the text (the
// record's length minus 8, trailing blanks not counting).
enum : size_t { kLaMsgNumber = 0, kLaMsgSeverity = 4, kLaMsgText = 8 };
// Describes the MESSAGE file of a language (version = its first two
// characters): "0LA", file "MESSAGE ", blank database, path type 1, variable
// records of at most 508 bytes, key 0 the binary message number.
void INIT_DMSG_FDB(FDB* fdb, KDB* kdb, SDB* sdb, const char* lang);

// ---------------------------------------------------------------- language and texts

int la_init();
// Makes the message file of `code` (3 characters; a code beginning "MU"
// becomes "00" in place and is never opened) current at scope level
// `level`. 1 when it is current afterwards, 0 when it cannot be opened.
int la_slct(char* code, uint32_t level);

// The text of a message as shown (severity prefix first) into `out`
// (blank-padded to out->size) when given; returns the shown length (at
// most out->size with a buffer). 0 after an internal fault.
size_t la_xlate_at(uint32_t number, UtBuf* out, uint16_t* severity, const char* module, int line);
#define la_xlate(number, out, severity) la_xlate_at((number), (out), (severity), KIVO_MODULE, __LINE__)
// The plain text (no prefix), NUL-terminated, at most size - 1 characters;
// null when the number is not in the file.
char* la_get_str(char* buf, size_t size, uint32_t number);
// The file manager's fatal report's text of a status (fm_on_status_text):
// the message as shown into out (len bytes), false while the message file
// has no text for it.
bool la_status_text(uint32_t stat, char* out, size_t len, const char* module, int line);
// A message as a person reads it: "message N: text" in the session's
// language, "~1" .. "~9" replaced by the parameters (those the text has no
// place for follow it in parentheses); "message N" alone when no message
// file is open or it has no text for N.
std::string la_words(uint32_t number, const std::vector<std::string>& parms = {});
// The same in the base language, read from the message source texts
// (la_source_reader), for tools that run without a session.
std::string la_source_words(uint32_t number, const std::vector<std::string>& parms = {});
// Substitutes "~1" .. "~9" of src by the parameters into target,
// blank-filling it; returns the characters written before the fill.
int sub_parm(UtBuf* target, const UtDesc* src, const UtDesc* parms, int count);
// la_center(count, out, number[, severity, parm...]): count counts the
// arguments after itself; 2 = no severity pointer and no parameters.
void la_center(int count, UtBuf* out, uint32_t number, ...);

// la_sys_err and la_sys_err_text: foundation/internal/syserr.h.

// Refills the language words of the common area from their messages.
void load_com();
// Currency symbol and separators of the common area: the application's
// record, the system parameters, then the built-in defaults.
void la_get_dec_sep_cur();
// Upper-cases a text in place.
void str_upper(char* text, size_t len);

// ---------------------------------------------------------------- message lists

// A message list of one process: records {u32 group, u16 severity, u16
// length, text} read back by group ascending, severity descending, equal
// keys in the order written.
inline constexpr size_t kLaListHead = 8;
// Creates a list for texts of up to text_len characters; its handle, or 0.
uint32_t la_create_fi(uint16_t text_len, uint32_t level);
// The list's record area: a caller that passes message number 0 to
// la_add_msg_at puts {u16 severity at 4, u16 length at 6, text at 8} here.
uint8_t* la_msg_rec(uint32_t list);
int la_add_msg_at(uint32_t list, uint32_t number, const UtDesc* parm, const char* module, int line);
#define la_add_msg(list, number, parm) la_add_msg_at((list), (number), (parm), KIVO_MODULE, __LINE__)
int la_add_msg_ex(uint32_t list, uint16_t severity, uint32_t number, uint32_t group);
int la_write_txt(uint32_t list, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Shows the list in a window until the operator ends it with one of the
// leaving keys, which is stored in *key; 0 for an empty list (nothing
// shown), else the show's result word.
uint32_t la_show_msg(uint32_t list, uint32_t* key);
// The window of la_show_msg, drawn by the window manager, which sets it at
// start-up (screen_install): region holds the list's rows lines of width
// characters each; it returns the show's result word and stores the leaving
// key. Unset, a list is not shown (0).
using LaShowFn = uint32_t (*)(const std::string& region, size_t rows, size_t width, uint32_t* key);
void la_on_show(LaShowFn show);
// Releases a list.
void la_free_fi(uint32_t list);
// Empties a list; 0 when the handle names none.
int la_clear_fi(uint32_t list);
// Record `index` (0 = the first, in key order) of a list in its stored
// form {u32 group, u16 severity, u16 length, text} into out (at most cap
// bytes): the record's length (text length + 8), or 0 when there is none.
size_t la_list_rec(uint32_t list, size_t index, uint8_t* out, size_t cap);
// Removes record `index` (key order) of a list; 0 when there is none.
int la_del_rec(uint32_t list, size_t index);
