// Message files and message display.
//
// Owns the stack of selected languages (one record per scope level that
// selected one), the kept text of the last system error, the message lists
// of processes and the record source of message texts. Records come from
// one seam (la_set_msg_reader); the default reads the MESSAGE files of
// application "0LA" through the file manager: the file of the selected
// version first, then the base file of version "00" (language "ENG"). The
// files are written from the message source texts
// (docs/formats/message-source.md), which la_source_reader can also serve
// directly.
//
// Invariants: the language stack's scope levels never decrease from the
// bottom up; a text written into a caller's buffer never passes its
// capacity and is blank-filled to it; internal faults go through os_fault
// as "LA.C"; an unknown message number is not a fault but a text saying so.
#include "session/la.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "session/sesrec.h"
#include "foundation/system.h"
#include "session/internal/la_state.h"

using namespace la_state;

#ifndef KIVO_MSG_SOURCE_DIR
// The fallback is a relative path, so it resolves against the working directory of the process.
#define KIVO_MSG_SOURCE_DIR "src/session/messages"
#endif


namespace la_state {

constexpr const char* kModule = "LA.C";

// ------------------------------------------------------------ the message source

Source g_src;

// An environment variable that is set but empty counts as unset.
std::string source_dir() {
  const char* d = std::getenv("KIVO_MSG_SOURCE");
  return d && *d ? d : KIVO_MSG_SOURCE_DIR;
}

// Keyed by number, so when a source repeats a number the later line replaces the earlier one.
bool parse_source(const std::string& path, SourceFile* out) {
  return la_parse_source(path.c_str(), [out](uint32_t number, uint16_t severity, const std::string& text) {
    (*out)[number] = {severity, text};
  });
}

// Returns the parsed texts of a language, or null when its file cannot be read. Both outcomes are
// cached, so a file that appears after a failed read is not noticed until the directory changes.
// The pointer stays good while other languages are added, since map nodes do not move, but not
// across a change of directory.
const SourceFile* source_file(const std::string& lang) {
  std::string dir = source_dir();
  if (dir != g_src.dir) {
    // Texts cached from another directory must not answer for this one, so the whole cache is
    // dropped.
    g_src = Source{};
    g_src.dir = dir;
  }
  auto p = g_src.present.find(lang);
  if (p == g_src.present.end()) {
    SourceFile f;
    bool ok = parse_source(dir + "/" + lang + ".txt", &f);
    g_src.present[lang] = ok;
    if (ok) g_src.files[lang] = std::move(f);
    p = g_src.present.find(lang);
  }
  return p->second ? &g_src.files[lang] : nullptr;
}

LaMsgReader g_reader = la_file_reader;

// ------------------------------------------------------------ module state

std::vector<LangRec> g_langs;  // back() is current

// The message lists.
struct MsgRecord {
  uint32_t group;
  uint16_t severity;
  std::string text;
};
// One message list. Its records stay sorted by write_record, and text_len caps the length of a
// stored text.
struct MsgList {
  uint16_t text_len;
  uint32_t level;
  std::vector<MsgRecord> records;  // kept in key order
  // Holds kLaListHead bytes of head and then text_len bytes of text. The caller fills it through
  // la_msg_rec, and la_add_msg_at reads it back when the message number is 0.
  std::vector<uint8_t> area;       // the caller's record area
};
HandleTable<MsgList> g_lists("message list");
uint32_t g_list_count;
// Every live list: those a process still holds when the program ends go
// with the program's statics.
struct LiveLists {
  std::set<MsgList*> all;
  // la_free_fi takes a list out of the set before deleting it, so nothing is deleted twice here.
  ~LiveLists() {
    for (MsgList* l : all) delete l;
  }
} g_live_lists;

// The built-in defaults of currency and separators.
struct LastChance {
  char cur_sym[3] = {'$', ' ', ' '};
  uint8_t cur_opt = 0;
  char dec_sep = '.';
  char thou_sep = ',';
} const last_chance;

// Length without trailing blanks; the text itself is not changed. All blanks give 0.
size_t trimmed(const char* p, size_t n) {
  while (n > 0 && p[n - 1] == ' ') --n;
  return n;
}

// Reads a record of the current language; 1 found, 0 not found, -1 no file.
int read_msg(uint32_t number, LaMsg* m) {
  if (g_langs.empty()) return -1;
  const LangRec& l = g_langs.back();
  char lang[3];
  // The file version comes from the top of the language stack, but the language of delivery comes
  // from the common area.
  std::memcpy(lang, com->com_lang, 3);
  int r = g_reader(l.ver, lang, number, m);
  // The reader's length is capped at the text field before trimming, so the scan from the end
  // stays inside it.
  if (r == 1) m->len = uint16_t(trimmed(m->text, std::min<size_t>(m->len, kLaTextMax)));
  return r;
}

// The word that prefixes a severity, and its length as the common area keeps it.
const uint8_t* prefix_word(uint16_t severity, size_t* len) {
  // Warnings have a word of their own, and all severities from LA_ERROR up share the error word.
  // Lower ones get null and length 0, which callers take as no prefix.
  if (severity == LA_WARNING) {
    *len = com->com_len_warning;
    return com->com_wrd_warning;
  }
  if (severity >= LA_ERROR) {
    *len = com->com_len_error;
    return com->com_wrd_error;
  }
  *len = 0;
  return nullptr;
}

// Fills a fixed-width field of the common area: the text is cut or blank-padded to the width, with
// no terminating zero.
void fill_field(uint8_t* field, size_t width, uint32_t number) {
  UtBuf b{uint16_t(width), reinterpret_cast<char*>(field)};
  la_xlate_at(number, &b, nullptr, kModule, __LINE__);
}

void upper(uint8_t* field, size_t width) { str_upper(reinterpret_cast<char*>(field), width); }

// Lengths of n fixed-width names without their trailing blanks.
void name_lengths(const uint8_t* names, size_t width, int n, uint16_t* lens) {
  // With a width of 10, "MAY" followed by seven blanks gives 3.
  for (int i = 0; i < n; ++i) lens[i] = uint16_t(trimmed(reinterpret_cast<const char*>(names) + i * width, width));
}

// Reports a bad handle as a fault, for the calls that add to a list. The other list calls look the
// handle up themselves.
MsgList* list_of(uint32_t h) {
  MsgList* l = g_lists.get(h);
  if (l == nullptr) os_fault(kModule, __LINE__, "la_add_msg() - invalid message list");
  return l;
}

// Cuts the text to the list's limit and inserts it in key order. With severities 3 and 1 already
// in group 0, a new severity 2 of that group goes between them, and another 3 goes right after the
// first 3.
int write_record(MsgList* l, uint32_t group, uint16_t severity, const char* text, size_t len) {
  if (len > l->text_len) len = l->text_len;
  MsgRecord r{group, severity, std::string(text, len)};
  // After the last record of an equal or higher key: group ascending,
  // severity descending, equal keys in the order written.
  auto at = std::upper_bound(l->records.begin(), l->records.end(), r, [](const MsgRecord& a, const MsgRecord& b) {
    if (a.group != b.group) return a.group < b.group;
    return a.severity > b.severity;
  });
  l->records.insert(at, std::move(r));
  return 1;
}

}  // namespace

// ------------------------------------------------------------ record source

bool la_parse_source(const char* path, const std::function<void(uint32_t, uint16_t, const std::string&)>& sink) {
  // Takes lines of the form number, blank, severity, blank, text: "12 1 Low stock" gives number
  // 12, severity 1 and "Low stock". Lines that do not fit are skipped without failing the call;
  // false means the file itself could not be read within the size limit.
  std::string whole;
  if (ss_read_bounded(path, kLaSourceMaxBytes, &whole) != 1) return false;
  std::istringstream in(whole);
  std::string line;
  while (std::getline(in, line)) {
    // A file with CR LF line ends keeps the CR after getline, and it would otherwise become part
    // of the text.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    char* end = nullptr;
    unsigned long number = std::strtoul(line.c_str(), &end, 10);
    // No digits at all, or anything but a blank right after the number, disqualifies the line.
    if (end == line.c_str() || *end != ' ') continue;
    char* sev_end = nullptr;
    unsigned long sev = std::strtoul(end + 1, &sev_end, 10);
    // The severity must be 0 to 3 and end at a blank or at the end of the line. The latter gives
    // an empty text.
    if (sev_end == end + 1 || sev > 3 || (*sev_end != ' ' && *sev_end != '\0')) continue;
    std::string text = *sev_end ? std::string(sev_end + 1) : std::string();
    while (!text.empty() && text.back() == ' ') text.pop_back();
    // la_source_reader copies the text into a field of this size without a further check, so the
    // cut here is what keeps that copy in bounds.
    if (text.size() > kLaTextMax) text.resize(kLaTextMax);
    sink(uint32_t(number), uint16_t(sev), text);
  }
  return true;
}

// Describes a MESSAGE file with one key, the 4-byte binary message number. The first two
// characters of lang name the version in the path; the third is not read.
void INIT_DMSG_FDB(FDB* fdb, KDB* kdb, SDB* sdb, const char* lang) {
  init_sdb_func(sdb, 0, kLaMsgNumber, 4, SDB_BINARY | SDB_UNSIGNED, ' ');
  INIT_KDB(kdb, 0, '+', 0, sdb, 1);
  INIT_FDB(fdb, FI_KIND_DISK, uint16_t(kLaRecMax), 1, kdb, 1);
  char ver[3] = {lang[0], lang[1], '\0'};
  INIT_LA_PATH(fdb, ver, "MESSAGE", PATH_TYPE_DATA);
  std::memset(fdb->fdb_path.path_db, ' ', 3);
}

namespace la_state {
// The MESSAGE files opened so far, by version; each stays open for the
// session (global scope).
std::vector<MsgFile> g_msg_files;

// Returns the open file of a version, opening it on first use. Later calls share the same ARB, so
// a reader has to set its language and request fields anew before reading.
ARB* msg_file(const char* ver) {
  for (const MsgFile& f : g_msg_files)
    if (std::memcmp(f.ver, ver, 2) == 0) return f.arb;
  FDB fdb;
  KDB kdb;
  SDB sdb;
  char code[3] = {ver[0], ver[1], ' '};
  INIT_DMSG_FDB(&fdb, &kdb, &sdb, code);
  fdb.fdb_opt = FI_OPT_NO_SYSDIR;
  fdb.fdb_acc = 1;
  fdb.fdb_shr = 15;
  if (!fm_open(&fdb, com->com_gbl_scope)) return nullptr;  // may exist later: not remembered
  g_msg_files.push_back({{ver[0], ver[1]}, fdb.fdb_arb});
  return fdb.fdb_arb;
}

// 1 found, 0 not in the file.
int read_msg_rec(ARB* arb, uint32_t number, LaMsg* out) {
  uint8_t rec[kLaRecMax];
  std::memset(rec, ' ', sizeof rec);
  // The number is stored at the offset and in the binary form that INIT_DMSG_FDB declares for the
  // key segment.
  put_le32(rec + kLaMsgNumber, number);
  arb->arb_rec = rec;
  arb->arb_rlen = uint16_t(sizeof rec);
  arb->arb_key_no = 0;
  arb->arb_mod = ARB_EXACT;
  if (!fm_read(arb)) return 0;
  // A record that ends before its text begins would make the unsigned subtraction wrap, so it
  // counts as having an empty text.
  size_t len = arb->arb_cur_len > kLaMsgText ? std::min<size_t>(arb->arb_cur_len - kLaMsgText, kLaTextMax) : 0;
  out->severity = get_le16(rec + kLaMsgSeverity);
  std::memset(out->text, ' ', kLaTextMax);
  std::memcpy(out->text, rec + kLaMsgText, len);
  out->len = uint16_t(trimmed(out->text, len));
  return 1;
}
}  // namespace

bool la_status_text(uint32_t stat, char* out, size_t len, const char* module, int line) {
  char probe[2];
  // The probe tells whether the number exists, as la_xlate_at would answer an unknown one with a
  // substitute text. Its two bytes suffice because the probed text is thrown away. When it fails,
  // out is left untouched.
  if (la_get_str(probe, sizeof probe, stat) == nullptr) return false;
  UtBuf b{uint16_t(len), out};
  la_xlate_at(stat, &b, nullptr, module, line);
  return true;
}

// Returns -1 when the version's own file cannot be opened, which la_slct takes as a refusal. A
// missing base file merely means that the number was not found.
int la_file_reader(const char* ver, const char* lang, uint32_t number, LaMsg* out) {
  ARB* own = msg_file(ver);
  if (own == nullptr) return -1;
  // Stored in the base language, delivered in the session's.
  fm_set_lang(own, "ENG", lang);
  if (read_msg_rec(own, number, out)) return 1;
  // The file just searched was already the base file, so there is nothing to fall back to.
  if (std::memcmp(ver, "00", 2) == 0) return 0;
  ARB* base = msg_file("00");
  if (base == nullptr) return 0;
  fm_set_lang(base, "ENG", lang);
  return read_msg_rec(base, number, out);
}

int la_source_reader(const char* ver, const char* lang, uint32_t number, LaMsg* out) {
  // Version "00" serves every language; another version is the message
  // file of the languages whose code begins with it.
  std::string l(lang, 3);
  // Version "FR" with language "FRA" passes; version "FR" with language "ENG" is answered as a
  // missing file.
  if (std::memcmp(ver, "00", 2) != 0 && std::memcmp(ver, lang, 2) != 0) return -1;
  const SourceFile* base = source_file("ENG");
  if (base == nullptr) return -1;
  const SourceFile* own = l == "ENG" ? nullptr : source_file(l);
  // A version other than "00" stands for a file of its own, so the base texts alone do not make it
  // exist.
  if (std::memcmp(ver, "00", 2) != 0 && own == nullptr) return -1;
  const SourceText* t = nullptr;
  if (own) {
    auto it = own->find(number);
    if (it != own->end()) t = &it->second;
  }
  // Numbers the language's own file lacks are answered from the English base.
  if (t == nullptr) {
    auto it = base->find(number);
    if (it != base->end()) t = &it->second;
  }
  if (t == nullptr) return 0;
  out->severity = t->severity;
  out->len = uint16_t(t->text.size());
  std::memset(out->text, ' ', kLaTextMax);
  std::memcpy(out->text, t->text.data(), t->text.size());
  return 1;
}

// A null reader brings back the default file reader.
void la_set_msg_reader(LaMsgReader reader) { g_reader = reader ? reader : la_file_reader; }

// ------------------------------------------------------------ language and texts

int la_init() {
  la_sys_err_open_log();
  return 1;
}

// Selects a language for a scope level and reloads the words of the common area. The code is three
// characters and may be rewritten in place. Returns 1 when the language is in force and 0 when it
// is refused.
int la_slct(char* code, uint32_t level) {
  // Refusing a level below the top one keeps the stack's levels from decreasing.
  if (!g_langs.empty() && g_langs.back().level > level) {
    os_fault(kModule, __LINE__, "la_slct() - invalid scope");
    return 0;
  }
  bool no_open = false;
  // "MU" is turned into version "00" in the caller's own buffer. It succeeds when that code is
  // already current at this level or lies just beneath, but never opens a file or adds a record.
  if (code[0] == 'M' && code[1] == 'U') {
    code[0] = code[1] = '0';
    no_open = true;
  }
  if (!g_langs.empty() && g_langs.back().level == level) {
    if (std::memcmp(g_langs.back().code, code, 3) == 0) return 1;
    // Going back to the language of the record beneath needs no new entry: this level's record is
    // dropped and the one below becomes current again. With ENG at level 1 and FRA at level 2,
    // selecting ENG at level 2 leaves the ENG record alone on the stack.
    if (g_langs.size() > 1 && std::memcmp(g_langs[g_langs.size() - 2].code, code, 3) == 0) {
      g_langs.pop_back();
      load_com();
      return 1;
    }
  }
  if (no_open) return 0;
  LaMsg probe;
  char lang[3];
  std::memcpy(lang, com->com_lang, 3);
  // Message 0 is asked for just to learn whether the reader can serve the version. Not found (0)
  // is good enough; a negative answer refuses the language before the stack is touched.
  if (g_reader(code, lang, 0, &probe) < 0) return 0;
  // A level owns one record: a second language on the same level overwrites it, and a higher level
  // gets a new one.
  if (g_langs.empty() || g_langs.back().level != level) g_langs.push_back({});
  LangRec& r = g_langs.back();
  std::memcpy(r.code, code, 3);
  std::memcpy(r.ver, code, 2);
  r.level = level;
  // The words, names and separators in the common area belong to the language selected before, so
  // they are fetched again once the stack is updated.
  load_com();
  return 1;
}

// Builds the severity word, " - " and the message text in out, and returns the length used,
// without the blank fill. With a null out it returns the full length instead, so a caller can
// measure first. Having no language selected, no message file or no buffer is a fault and gives 0.
size_t la_xlate_at(uint32_t number, UtBuf* out, uint16_t* severity, const char* module, int line) {
  if (out && out->ptr == nullptr) {
    os_fault(kModule, __LINE__, "la_xlate() - no msg_txt buffer");
    return 0;
  }
  if (g_langs.empty()) {
    os_fault(kModule, __LINE__, "Message text not accessed - error '%d'", int(number));
    return 0;
  }
  LaMsg m;
  // A kept system error text takes the place of the stored message for this number; while none is
  // kept, the message file answers.
  if (const char* sys_err = la_sys_err_text(); number == kMsgSysErr && *sys_err != '\0') {
    m.severity = LA_SEVERE;
    m.len = uint16_t(std::min(std::strlen(sys_err), kLaTextMax));
    std::memcpy(m.text, sys_err, m.len);
  } else {
    int r = read_msg(number, &m);
    if (r < 0) {
      os_fault(kModule, __LINE__, "la_xlate() - invalid com_dmsg_arb");
      return 0;
    }
    if (r == 0) {
      m.severity = LA_SEVERE;
      int n = std::snprintf(m.text, sizeof m.text, "Unknown error code: %u (%s:%d)", number, module ? module : "",
                            line);
      // snprintf returns the length it wanted, or a negative value on error, so the result is
      // clamped from both sides.
      m.len = uint16_t(std::min<size_t>(size_t(std::max(n, 0)), kLaTextMax - 1));
    }
  }
  if (severity) *severity = m.severity;
  size_t word_len = 0;
  const uint8_t* word = prefix_word(m.severity, &word_len);
  // The 3 is the length of " - ". A word of 5 and a text of 12 give 20; a buffer of 16 then
  // receives, and reports, 16.
  size_t shown = m.len + (word ? word_len + 3 : 0);
  if (out == nullptr) return shown;

  size_t cap = out->size, at = 0;
  // Copies no more than the space left, so a text too long is cut at the buffer's end.
  auto put = [&](const void* p, size_t n) {
    n = std::min(n, cap - at);
    std::memcpy(out->ptr + at, p, n);
    at += n;
  };
  if (word) {
    put(word, word_len);
    put(" - ", 3);
  }
  put(m.text, m.len);
  std::memset(out->ptr + at, ' ', cap - at);
  return std::min(cap, shown);
}

// Gives the bare text without a severity word, zero-terminated and cut to size - 1. Unlike
// la_xlate_at it raises no fault of its own: an unknown number, a missing file or a size of 0
// gives null.
char* la_get_str(char* buf, size_t size, uint32_t number) {
  LaMsg m;
  if (size == 0 || read_msg(number, &m) != 1) return nullptr;
  std::memset(buf, 0, size);
  std::memcpy(buf, m.text, std::min<size_t>(m.len, size - 1));
  return buf;
}

namespace la_state {
// "message N: text" of a record read (found = 1), parameters put in.
std::string words_of(uint32_t number, int found, const LaMsg& m, const std::vector<std::string>& parms) {
  std::string out = "message " + std::to_string(number);
  const size_t len = found == 1 ? trimmed(m.text, std::min<size_t>(m.len, kLaTextMax)) : 0;
  // Without a text there is nothing to put parameters into, so just the number is returned.
  if (len == 0) return out;
  out += ": ";
  // The marks run from ~1 to ~9, so parameters past the ninth are ignored.
  const size_t count = std::min<size_t>(parms.size(), 9);
  bool used[9] = {};
  for (size_t i = 0; i < len; ++i) {
    const char ch = m.text[i];
    // "File ~1 locked" with the parameter STOCK becomes "File STOCK locked". A mark without a
    // matching parameter is copied as it stands.
    if (ch == '~' && i + 1 < len && m.text[i + 1] >= '1' && size_t(m.text[i + 1] - '0') <= count) {
      const size_t k = size_t(m.text[i + 1] - '1');
      out += parms[k];
      used[k] = true;
      // Steps over the digit; the loop's own increment then leaves the mark behind.
      ++i;
      continue;
    }
    out += ch;
  }
  // Parameters the text has no place for follow it.
  std::string rest;
  for (size_t k = 0; k < count; ++k)
    if (!used[k] && !parms[k].empty()) rest += (rest.empty() ? "" : ", ") + parms[k];
  if (!rest.empty()) out += " (" + rest + ")";
  return out;
}
}  // namespace

std::string la_words(uint32_t number, const std::vector<std::string>& parms) {
  LaMsg m;
  int found = read_msg(number, &m);
  return words_of(number, found, m, parms);
}

// Reads the English source text directly, so it works before a language is selected or a message
// file is open.
std::string la_source_words(uint32_t number, const std::vector<std::string>& parms) {
  LaMsg m;
  int found = la_source_reader("00", "ENG", number, &m);
  return words_of(number, found, m, parms);
}

// Copies src with ~1 to ~9 replaced by the parameters, cut to the target and blank-filled. The
// return value is the length before the fill, which la_center needs in order to centre the text
// and not the padding. Inserted text is not searched for marks again.
int sub_parm(UtBuf* target, const UtDesc* src, const UtDesc* parms, int count) {
  if (target->size == 0) return 0;
  if (src == nullptr || src->len == 0) {
    std::memset(target->ptr, ' ', target->size);
    return 0;
  }
  size_t cap = target->size, at = 0;
  for (size_t i = 0; i < src->len && at < cap; ++i) {
    char ch = src->text[i];
    if (ch == '~' && i + 1 < src->len && src->text[i + 1] >= '1' && src->text[i + 1] <= '9' &&
        src->text[i + 1] - '0' <= count) {
      const UtDesc& p = parms[src->text[i + 1] - '1'];
      size_t n = trimmed(p.text, p.len);
      // A parameter made of blanks alone still puts in one blank, while one of length 0 puts in
      // nothing.
      if (n == 0 && p.len > 0) n = 1;
      n = std::min(n, cap - at);
      std::memcpy(target->ptr + at, p.text, n);
      at += n;
      ++i;
      continue;
    }
    target->ptr[at++] = ch;
  }
  std::memset(target->ptr + at, ' ', cap - at);
  return int(at);
}

// count is the number of arguments after it, out and number included. So 2 means no more follow, 3
// adds the severity pointer, and 5 adds two UtDesc pointers after that. A wrong count makes va_arg
// read arguments that were not passed.
void la_center(int count, UtBuf* out, uint32_t number, ...) {
  uint16_t* severity = nullptr;
  UtDesc parms[9];
  int nparms = 0;
  va_list ap;
  va_start(ap, number);
  if (count > 2) {
    severity = va_arg(ap, uint16_t*);
    nparms = count - 3;
    // Checked before parms is filled, since the array holds nine. On this path out is left as it
    // was.
    if (nparms > 9) {
      va_end(ap);
      os_fault(kModule, __LINE__, "LA_FMT() - too many parameters");
      return;
    }
    for (int i = 0; i < nparms; ++i) parms[i] = *va_arg(ap, const UtDesc*);
  }
  va_end(ap);

  char text[kLaRecMax];
  UtBuf tb{uint16_t(sizeof text), text};
  size_t len = la_xlate_at(number, &tb, severity, kModule, __LINE__);
  // Blanked before the result is checked, so a failed translation leaves an empty line and no old
  // text.
  std::memset(out->ptr, ' ', out->size);
  if (len == 0) {
    os_fault(kModule, __LINE__, "la_center() - la_xlate failed");
    return;
  }
  if (nparms == 0) {
    ut_center(out->ptr, out->size, text, len);
    return;
  }
  // Substitution goes through a buffer of the output's size, so an expanded text is cut to the
  // line before it is centred.
  std::vector<char> sub(out->size);
  UtBuf sb{out->size, sub.data()};
  UtDesc src{uint16_t(len), text};
  int n = sub_parm(&sb, &src, parms, nparms);
  ut_center(out->ptr, out->size, sub.data(), size_t(n));
}

void str_upper(char* text, size_t len) {
  // The cast matters because toupper is undefined for negative values, which a plain char above
  // 127 can have.
  for (size_t i = 0; i < len; ++i) text[i] = char(std::toupper(static_cast<unsigned char>(text[i])));
}

// Refreshes the language-dependent words of the common area from the selected language. It runs
// whenever la_slct changes the stack, and needs a record on the stack, as each lookup faults
// without one.
void load_com() {
  ComArea& c = *com;
  static const uint32_t word_msgs[11] = {790, 780, 770, 920, 910, 800, 810, 820, 900, 880, 890};
  // Writes eleven adjacent 30-byte fields starting at com_wrd_user, 330 bytes in all. The order of
  // word_msgs must therefore follow the order of those fields in ComArea.
  for (int i = 0; i < 11; ++i) fill_field(c.com_wrd_user + 30 * i, 30, word_msgs[i]);
  fill_field(c.com_yes_no, 4, 670);
  fill_field(c.com_cmp_ops, 20, 680);
  fill_field(c.com_wrd_and, 3, 580);
  fill_field(c.com_wrd_or, 3, 590);
  fill_field(c.com_wrd_dr, 2, 630);
  fill_field(c.com_wrd_cr, 2, 640);
  fill_field(c.com_date_parts, 16, 690);
  fill_field(c.com_wrd_ddd, 3, 700);
  fill_field(c.com_ampm, 4, 710);
  upper(c.com_ampm, 4);
  fill_field(&c.com_day_abbr[0][0], 24, 720);
  upper(&c.com_day_abbr[0][0], 24);
  // One message fills the whole table, 8 names of 10 characters, so its text must keep the names
  // in fixed columns. The month names work the same way with 13 of 10.
  fill_field(&c.com_day_nam[0][0], 80, 730);
  upper(&c.com_day_nam[0][0], 80);
  // The lengths are measured after the table is filled, from the same fixed columns.
  name_lengths(&c.com_day_nam[0][0], 10, 8, c.com_day_len);
  fill_field(&c.com_mon_abbr[0][0], 39, 740);
  upper(&c.com_mon_abbr[0][0], 39);
  fill_field(&c.com_mon_nam[0][0], 130, 750);
  upper(&c.com_mon_nam[0][0], 130);
  name_lengths(&c.com_mon_nam[0][0], 10, 13, c.com_mon_len);

  la_get_dec_sep_cur();

  static const uint32_t type_msgs[kProcTypes] = {0,    930,  940,  950,  960,  970,  980,  1310, 1320, 1330,
                                                 1340, 0,    1350, 1360, 1370, 1380, 1390, 1400, 1410};
  for (int t = 0; t < kProcTypes; ++t) {
    char* buf = reinterpret_cast<char*>(c.com_proc_type_buf[t]);
    com_text_set(c.com_proc_type_nam[t], buf, 30);
    // A 0 in type_msgs marks a process type without a message; its buffer is not written here.
    if (type_msgs[t] != 0) fill_field(c.com_proc_type_buf[t], 30, type_msgs[t]);
  }

}

// Settles each value separately from the first source that has it: the ses_dap record, then the
// ses_dsysparm record, then the built-in defaults. If the first has a decimal separator but a
// blank symbol, the symbol comes from the next.
void la_get_dec_sep_cur() {
  ComArea& c = *com;
  struct Src {
    const uint8_t* sym;
    uint8_t opt, dec, thou;
  } srcs[3];
  int n = 0;
  if (const uint8_t* ap = ses_dap(reinterpret_cast<const char*>(c.com_ap), reinterpret_cast<const char*>(c.com_ver)))
    srcs[n++] = {ap + 248, ap[251], ap[252], ap[253]};
  if (const uint8_t* sp = ses_dsysparm()) srcs[n++] = {sp + 308, sp[311], sp[312], sp[313]};
  // Goes last and has no blank symbol or separator, so those three values are settled whatever the
  // records hold.
  srcs[n++] = {reinterpret_cast<const uint8_t*>(last_chance.cur_sym), last_chance.cur_opt,
               uint8_t(last_chance.dec_sep), uint8_t(last_chance.thou_sep)};
  bool sym = false, dec = false, thou = false, opt = false;
  for (int i = 0; i < n; ++i) {
    const Src& s = srcs[i];
    if (!sym && !ut_is_blank(s.sym, 3)) {
      std::memcpy(c.com_cur_sym, s.sym, 3);
      sym = true;
    }
    if (!dec && s.dec != ' ') {
      c.com_dec_sep = s.dec;
      dec = true;
    }
    if (!thou && s.thou != ' ') {
      c.com_thou_sep = s.thou;
      thou = true;
    }
    if (!opt && s.opt != 0) {
      c.com_cur_opt = s.opt;
      opt = true;
    }
  }
  c.com_cur_sym_len = uint16_t(trimmed(reinterpret_cast<const char*>(c.com_cur_sym), 3));
}

// ------------------------------------------------------------ message lists

uint32_t la_create_fi(uint16_t text_len, uint32_t level) {
  auto* l = new MsgList{text_len, level, {}, std::vector<uint8_t>(kLaListHead + text_len, 0)};
  uint32_t h = g_lists.put(l);
  if (h == 0) {
    delete l;
    os_fault(kModule, __LINE__, "la_create_fi() - create failed");
    return 0;
  }
  ++g_list_count;
  g_live_lists.all.insert(l);
  return h;
}

// The pointer leads into the list itself and ends with la_free_fi; clearing the list does not
// disturb it.
uint8_t* la_msg_rec(uint32_t list) {
  MsgList* l = g_lists.get(list);
  return l ? l->area.data() : nullptr;
}

// Adds message number to the list, or, for number 0, the record the caller prepared in the list's
// area. One parameter at most can replace ~1. The record goes in under group 0.
int la_add_msg_at(uint32_t list, uint32_t number, const UtDesc* parm, const char* module, int line) {
  MsgList* l = list_of(list);
  if (l == nullptr) return 0;
  // At least one byte, because an empty vector may have a null data pointer, which la_xlate_at
  // treats as a missing buffer.
  std::vector<char> text(std::max<size_t>(l->text_len, 1));
  UtBuf tb{uint16_t(text.size()), text.data()};
  uint16_t severity = 0;
  size_t len;
  if (number != 0) {
    len = la_xlate_at(number, &tb, &severity, module, line);
    if (len == 0) {
      os_fault(kModule, __LINE__, "la_add_msg() - xlate failed");
      return 0;
    }
  } else {
    const uint8_t* a = l->area.data();
    severity = get_le16(a + 4);
    len = get_le16(a + 6);
    // The length was written by the caller, so it is checked before the copy, which would
    // otherwise run past both the area and the text buffer.
    if (len > l->text_len) {
      os_fault(kModule, __LINE__, "la_add_msg() - message length invalid");
      return 0;
    }
    std::memcpy(text.data(), a + kLaListHead, len);
  }
  // For a numbered message an empty parameter still removes the ~1 mark. For a prepared text it
  // counts as no parameter, and the text stays as written.
  if (parm && (number != 0 || parm->len > 0)) {
    std::vector<char> sub(text.size());
    UtBuf sb{uint16_t(sub.size()), sub.data()};
    UtDesc src{uint16_t(len), text.data()};
    len = size_t(sub_parm(&sb, &src, parm, 1));
    text.swap(sub);
  }
  return write_record(l, 0, severity, text.data(), len);
}

// Here the caller's severity chooses the prefix and the sort position. The text is therefore
// fetched bare through la_get_str, as la_xlate_at would put the stored severity's word in front.
int la_add_msg_ex(uint32_t list, uint16_t severity, uint32_t number, uint32_t group) {
  MsgList* l = list_of(list);
  if (l == nullptr) return 0;
  char plain[kLaRecMax];
  if (la_get_str(plain, sizeof plain, number) == nullptr) {
    // A number the file does not hold still leaves a line the operator can
    // act on.
    std::snprintf(plain, sizeof plain, "Unknown error code: %u", number);
  }
  char text[kLaRecMax + 40];
  size_t word_len = 0;
  const uint8_t* word = prefix_word(severity, &word_len);
  // Width and precision are both the word's length, because the word is a fixed field without a
  // terminating zero.
  int n = word ? std::snprintf(text, sizeof text, "%*.*s - %s", int(word_len), int(word_len),
                               reinterpret_cast<const char*>(word), plain)
               : std::snprintf(text, sizeof text, "%s", plain);
  return write_record(l, group, severity, text, std::min(size_t(std::max(n, 0)), sizeof text - 1));
}

// Adds a formatted line with group 0 and severity 0, so it sorts behind the group's more severe
// messages and after earlier lines like it. The text is cut to 1024 characters, then to the list's
// limit.
int la_write_txt(uint32_t list, const char* fmt, ...) {
  MsgList* l = list_of(list);
  if (l == nullptr) return 0;
  char text[1025];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  return write_record(l, 0, 0, text, std::min(size_t(std::max(n, 0)), sizeof text - 1));
}

namespace la_state {
LaShowFn g_show = nullptr;  // la_on_show
}  // namespace

void la_on_show(LaShowFn show) { g_show = show; }

// Lays the records out as one block of rows times width characters and passes it to the function
// set by la_on_show. Returns 0 without touching key when the list is empty or no such function is
// set.
uint32_t la_show_msg(uint32_t list, uint32_t* key) {
  MsgList* l = g_lists.get(list);
  if (l == nullptr) {
    os_fault(kModule, __LINE__, "la_show_msg - fm_start");
    return 0;
  }
  size_t rows = l->records.size(), width = 0;
  for (const MsgRecord& r : l->records) width = std::max(width, r.text.size());
  if (rows == 0) return 0;

  std::string region;
  for (const MsgRecord& r : l->records) {
    // Rows are padded to the longest text, so texts of 5 and 8 characters make a region of 16 with
    // the second row starting at offset 8.
    region += r.text;
    region.append(width - r.text.size(), ' ');
  }
  if (g_show == nullptr) return 0;
  return g_show(region, rows, width, key);
}

// The handle and the live-list entry go before the memory, so neither refers to a deleted list. An
// unknown handle is ignored.
void la_free_fi(uint32_t list) {
  MsgList* l = g_lists.get(list);
  if (l == nullptr) return;
  g_lists.release(list);
  g_live_lists.all.erase(l);
  delete l;
}

// Drops the records but keeps the handle and the record area usable.
int la_clear_fi(uint32_t list) {
  MsgList* l = g_lists.get(list);
  if (l == nullptr) return 0;
  l->records.clear();
  return 1;
}

// Writes the record at index, counted in sort order, as group at 0, severity at 4, text length at
// 6 and the text from kLaListHead. A buffer too small gets nothing and the result is 0, the same
// as for a bad handle or index.
size_t la_list_rec(uint32_t list, size_t index, uint8_t* out, size_t cap) {
  MsgList* l = g_lists.get(list);
  if (l == nullptr || index >= l->records.size()) return 0;
  const MsgRecord& r = l->records[index];
  size_t n = kLaListHead + r.text.size();
  if (n > cap) return 0;
  put_le32(out, r.group);
  put_le16(out + 4, r.severity);
  put_le16(out + 6, uint16_t(r.text.size()));
  std::memcpy(out + kLaListHead, r.text.data(), r.text.size());
  return n;
}

// Later records move down by one, so a loop that deletes must look at the same index again.
int la_del_rec(uint32_t list, size_t index) {
  MsgList* l = g_lists.get(list);
  if (l == nullptr || index >= l->records.size()) return 0;
  l->records.erase(l->records.begin() + std::ptrdiff_t(index));
  return 1;
}
