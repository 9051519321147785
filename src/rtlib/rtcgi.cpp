// CGI data and text conversion (rtcgi.h).
#include "rtlib/internal/rtcgi.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "foundation/system.h"
#include "interp/dbg.h"
#include "interp/interp.h"
#include "procrt/procrt.h"
#include "rtlib/internal/rtpass.h"
#include "session/la.h"

namespace {

// The cap on a request body, 1,048,576 bytes, which holds unless KIVO_CGI_MAX_BODY gives a plain
// decimal number.
constexpr size_t kDefaultMaxBody = size_t(1) << 20;
constexpr uint32_t kMsgDateMask = 760;  // the language's default date mask

// What the session keeps of its one request body. The input can be consumed only once, so the
// pairs and the answer stay here for later calls until rt_cgi_clear.
struct CgiState {
  bool read = false;  // the body was read (or refused) this session
  int result = 1;
  std::vector<CgiPair> pairs;
};
CgiState g_cgi;

// The byte of "%XY" at text[i], or -1 when two hexadecimal digits do not
// follow inside the text.
int escaped(const std::string& text, size_t i) {
  // Both digits must lie inside the text: in "%41" the last index 2 is below the size 3, giving 4
  // * 16 + 1 = 65, while "%4" gives -1 and its "%" is left to the caller as an ordinary character.
  if (text[i] != '%' || i + 2 >= text.size()) return -1;
  const int hi = ut_hex_digit(text[i + 1]), lo = ut_hex_digit(text[i + 2]);
  return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

// A plain decimal setting ("" or anything else counts as absent).
bool plain_decimal(const char* s, size_t* out) {
  // Eighteen digits stay below 2^64, so the conversion cannot overflow. On false *out is left
  // alone, which lets a caller preset its default.
  if (s == nullptr || *s == '\0' || std::strlen(s) > 18) return false;
  // strtoull would itself accept leading blanks and a sign, so each character is checked first.
  for (const char* p = s; *p != '\0'; ++p)
    if (*p < '0' || *p > '9') return false;
  *out = size_t(std::strtoull(s, nullptr, 10));
  return true;
}

// ------------------------------------------------------------------ the log

// The trace of KIVO_CGIDATA_LOG, appended as the real user, 0600, never
// through a link: names and lengths, never a value.
class CgiLog {
 public:
  // Without the variable f_ stays null and the writing methods do nothing, so callers log without
  // asking whether a log is on.
  CgiLog() {
    const char* path = std::getenv("KIVO_CGIDATA_LOG");
    if (path != nullptr && *path != '\0') f_ = ss_fopen_private_as_user(path, true);
  }
  ~CgiLog() {
    if (f_ != nullptr) std::fclose(f_);
  }
  // A copy would close the same FILE a second time.
  CgiLog(const CgiLog&) = delete;
  CgiLog& operator=(const CgiLog&) = delete;
  void line(const std::string& text) {
    if (f_ != nullptr) std::fputs(text.c_str(), f_);
  }
  void header(const char* routine) { line(std::string("\n") + routine + "\n"); }
  // "AP :NAME...(OCC)=(LEN)" with the name blank-filled to 22.
  void pair(const std::string& ap, const std::string& name, uint32_t occ, size_t len) {
    // The application is cut or filled to 3 characters, but a name over 22 is written whole.
    // Application "ABC", occurrence 2 and a 5-byte value end in "(002)=(   5)".
    if (f_ == nullptr) return;
    std::string a = ap.substr(0, 3);
    a.resize(3, ' ');
    std::string n = name;
    if (n.size() < 22) n.resize(22, ' ');
    std::fprintf(f_, "%s:%s(%03u)=(%4zu)\n", a.c_str(), n.c_str(), unsigned(occ), len);
  }

 private:
  FILE* f_ = nullptr;
};

// Reads exactly n bytes from standard input; false when it ends early.
bool read_body(size_t n, std::string* body) {
  body->assign(n, '\0');
  size_t got = 0;
  while (got < n) {
    const ssize_t r = read(0, body->data() + got, n - got);
    // A signal may interrupt the read before any byte arrives; that is no end of input, so the
    // read is repeated.
    if (r < 0 && errno == EINTR) continue;
    // End of input before n bytes counts as failure, like a read error: a shortened body is not
    // decoded.
    if (r <= 0) return false;
    got += size_t(r);
  }
  return true;
}

// ----------------------------------------------------------- named fields

std::string caller_ap(const PCB* pcb) { return std::string(reinterpret_cast<const char*>(pcb->invoc + INVOC_AP), 3); }
// The application and version are fixed-width bytes of the invocation record, so their lengths are
// given rather than looking for a terminator.
std::string caller_ver(const PCB* pcb) {
  return std::string(reinterpret_cast<const char*>(pcb->invoc + INVOC_VER), 2);
}

// The conversion of a field for text in and out: a date with the
// language's default mask, its parts outside the element's range "--";
// tokens through their group; alphanumerics without editing.
bool field_cnv(uint8_t* cnv, const uint8_t* delem, const std::string& ap, const std::string& ver) {
  cv_elem e;
  cv_bld_sitm(&e, delem, nullptr, ap.c_str(), ver.c_str());
  if (is_elem_date(e.type)) {
    char mask[delem_off::kTextLen + 1] = {};
    if (la_get_str(mask, sizeof mask, kMsgDateMask) != nullptr && mask[0] != '\0') {
      // The element's bounds may come in either order. Pair i of the mask stands for part 8 - i:
      // with bounds 4 and 6, pairs 2 to 4 keep their mask characters and the other pairs become
      // "--". The length test keeps both writes inside the mask.
      const int lo = std::min(e.lo, e.hi), hi = std::max(e.lo, e.hi);
      const size_t len = std::strlen(mask);
      for (int i = 0; i < 8 && size_t(2 * i + 1) < len; ++i) {
        const int part = 8 - i;
        if (part < lo || part > hi) mask[2 * i] = mask[2 * i + 1] = '-';
      }
      put_text(e.ds_mask, sizeof e.ds_mask, mask);
    }
  } else if (is_elem_alp(e.type)) {
    std::memset(e.st_mask, ' ', sizeof e.st_mask);
  }
  const uint32_t area[2] = {100, 250};
  return cv_get_cnv_elem(cnv, &e, ver.c_str(), area) != 0;
}

// The address of a field occurrence of the caller's process, its ELEMENT
// record and its offset in its area; null (logged) when it has none.
uint8_t* field_addr(PCB* pcb, CgiLog& log, const std::string& ap, const std::string& name, uint32_t occ,
                    uint8_t* delem, uint32_t* off) {
  // Application "0LA" is looked up under version "00", the others under the caller's version. The
  // callers make the same choice for field_cnv, and the two must agree.
  const std::string ver = ap == "0LA" ? "00" : caller_ver(pcb);
  ARB* a = ii_open_delem_fi(ap.c_str(), ver.c_str());
  if (a == nullptr) {
    log.line("*** Failed to open ELEMENT file for Application\n");
    return nullptr;
  }
  // The record serves as both search key and result: it is cleared, given the name (at most 22
  // characters), then passed to the exact read.
  std::memset(delem, 0, kDelemSize);
  put_text(delem + delem_off::name, delem_off::kNameLen, name.c_str(), std::min<size_t>(name.size(), 22));
  const int found = fm_read_exact(a, delem, kDelemSize);
  // Closed before the result is tested, so that the not-found path does not leave the file open.
  fm_close(a);
  if (found != 1) {
    log.line("*** Failed to read ELEMENT record for this field\n");
    return nullptr;
  }
  if (!dbg_fld_offset(delem, occ, off)) return nullptr;
  uint8_t* addr = pi_find_addr(pcb, ap.c_str(), get_le32(delem + delem_off::area), 0, *off, nullptr);
  if (addr == nullptr) log.line("** Field not updated, Field is not in scope\n");
  return addr;
}

// True when a request may write application ap of the caller.
bool allowed(const PCB* pcb, const std::string& ap) {
  // Only the caller's own application passes, and not even that when it is "0LA" or one that
  // IS_ZUV_AP accepts. The name must already be resolved, since "" and "-" fail here.
  return ap.size() == 3 && ap == caller_ap(pcb) && ap != "0LA" && !IS_ZUV_AP(ap.c_str());
}

// Resolves the reference, finds the field, converts the text and stores it: 1, or 0 with the field
// unchanged. An empty application means the caller's, "-" means "0LA", and occurrence 0 means 1.
// from_outside marks data of a request, which is held to the applications allowed accepts.
int set_field(PCB* pcb, CgiLog& log, std::string ap, const std::string& name, uint32_t occ, const std::string& text,
              bool from_outside) {
  if (pcb == nullptr) return 0;
  if (ap.empty()) ap = caller_ap(pcb);
  if (ap == "-") ap = "0LA";
  if (occ == 0) occ = 1;
  // Tested after the defaults are filled in, so that "-" is judged as the "0LA" it stands for.
  if (from_outside && !allowed(pcb, ap)) {
    log.line("** Field not updated, application not allowed\n");
    return 0;
  }
  uint8_t delem[kDelemSize];
  uint32_t off = 0;
  uint8_t* addr = field_addr(pcb, log, ap, name, occ, delem, &off);
  if (addr == nullptr) return 0;
  uint8_t cnv[kCnvSize] = {};
  if (!field_cnv(cnv, delem, ap, ap == "0LA" ? "00" : caller_ver(pcb))) return 0;
  // A blank text stores the field's null value, as data entry does.
  DbgNullBinding null(cnv, dbg_fld_null_value(pcb, ap.c_str(), delem, off));
  // The text is converted into a copy: the field changes only when all of
  // it converts.
  const uint32_t len = get_le16(delem + delem_off::length);
  // The copy starts from the field's present bytes, so bytes the conversion does not write keep
  // their value.
  std::vector<uint8_t> value(addr, addr + len);
  if (!cv_etoi_text(cnv, text, value.data())) return 0;
  std::memcpy(addr, value.data(), len);
  return 1;
}

// Stores one URL-encoded "name=value" pair of a request.
int store_pair(PCB* pcb, CgiLog& log, const std::string& pair) {
  // The split comes before the decoding, so an escaped "=" is data: "AB%3DC=1=2" gives the name
  // "AB=C" and the value "1=2". Unlike cgi_decode, this path neither raises names to upper case
  // nor turns "_" into a blank.
  const size_t eq = pair.find('=');
  if (eq == std::string::npos) return 0;
  const CgiFieldRef ref = cgi_split_ref(cgi_url_decode(pair.substr(0, eq)), caller_ap(pcb));
  const std::string value = cgi_url_decode(pair.substr(eq + 1));
  log.pair(ref.ap, ref.name, ref.occ, value.size());
  return set_field(pcb, log, ref.ap, ref.name, ref.occ, value, true);
}

}  // namespace

// -------------------------------------------------------------- decoding

std::vector<CgiPair> cgi_decode(const std::string& body) {
  // One pass with one buffer: out collects the name and then the value, and name_len marks where
  // they meet. "abc:my_fld(02)=a+b" sets the application to "ABC", collects "MY FLD02", cuts it
  // back to "MY FLD" with occurrence 2 at the ")", and ends with the value "a b".
  std::vector<CgiPair> pairs;
  std::string out;  // the decoded bytes of the pair being read
  CgiPair cur;
  size_t name_len = 0;
  bool in_value = false;
  size_t paren = std::string::npos;  // where "(" was met in the name
  auto begin_pair = [&] {
    cur = CgiPair{};
    out.clear();
    name_len = 0;
    in_value = false;
    paren = std::string::npos;
  };
  // A piece without "=" never sets in_value and is dropped, so "&&" or an empty body adds no pair.
  auto end_pair = [&] {
    if (in_value) {
      cur.name = out.substr(0, name_len);
      cur.value = out.substr(name_len);
      pairs.push_back(cur);
    }
    begin_pair();
  };
  // Decoding stops at the first zero byte, even when the body is longer.
  const size_t n = strnlen(body.data(), body.size());
  for (size_t i = 0; i < n; ++i) {
    char c = body[i];
    bool decoded = false;
    if (const int b = escaped(body, i); b >= 0 && i + 2 < n) {
      c = char(b);
      // Remembers that the byte came from an escape: "%26", "%3D" and "%2B" are then data, not a
      // separator or a blank. The tests for ":", "(" and ")" come before this flag is asked, so
      // those work in a name escaped or not.
      decoded = true;
      i += 2;
    }
    // Taken after an escape has been skipped, so it is the raw byte that follows it.
    const char next = i + 1 < n ? body[i + 1] : '\0';
    if (!in_value) {
      // A colon ends an application only after exactly three characters; otherwise it stays part
      // of the name.
      if (c == ':' && out.size() == 3) {
        cur.ap = out;
        out.clear();
        paren = std::string::npos;
        continue;
      }
      // Only the position is kept, not the bracket, so the occurrence digits follow the name
      // directly in out and can be cut off again.
      if (c == '(') {
        paren = out.size();
        continue;
      }
      // At most three characters may stand between the brackets, and a raw "=" must follow. Text
      // that is no number gives 0, which RT_IMPORT_CGIDATA takes as occurrence 1.
      if (c == ')' && paren != std::string::npos && out.size() - paren <= 3 && next == '=') {
        cur.occ = uint32_t(std::atoi(out.substr(paren).c_str()));
        out.resize(paren);
        paren = std::string::npos;
        continue;
      }
    }
    if (decoded) {
      out += c;
      continue;
    }
    switch (c) {
      case '+':
        out += ' ';
        break;
      case '_':
        out += in_value ? '_' : ' ';
        break;
      // "a=b=c" first has the name "A"; the second "=" moves the boundary behind "Ab", leaving the
      // value "c".
      case '=':
        // A later "=" starts the value again and stretches the name to it.
        name_len = out.size();
        in_value = true;
        break;
      case '&':
        end_pair();
        break;
      default:
        // Only unescaped letters of a name are raised to upper case; values keep theirs.
        out += !in_value && c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    }
  }
  // The last pair has no "&" behind it to end it.
  end_pair();
  return pairs;
}

// A "%" without two hexadecimal digits is copied as it is. The result is never longer than the
// text, which lets RT_CNV_CGI_TO_TXT put it back into the same field.
std::string cgi_url_decode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (const int b = escaped(text, i); b >= 0) {
      out += char(b);
      i += 2;
    } else {
      out += text[i] == '+' ? ' ' : text[i];
    }
  }
  return out;
}

// A plain character beyond room is dropped and the call still succeeds, but an escape that does
// not fit whole fails it with *out untouched. "ab=c" with room 5 gives "ab%3D" without the "c";
// with room 4 it fails.
bool cgi_url_encode(const std::string& text, size_t room, std::string* out) {
  static const char kPlain[] = "@#$*()-_,.?/;:";
  static const char kHex[] = "0123456789ABCDEF";
  std::string r;
  for (unsigned char c : text) {
    // strchr also finds the string's terminator, so without the test for 0 a zero byte would pass
    // as plain.
    const bool plain = std::isalnum(c) != 0 || (c != 0 && std::strchr(kPlain, c) != nullptr) || c == ' ';
    if (plain) {
      if (r.size() < room) r += c == ' ' ? '+' : char(c);
      continue;
    }
    if (room - std::min(room, r.size()) < 3) return false;
    r += '%';
    r += kHex[c >> 4];
    r += kHex[c & 15];
  }
  *out = r;
  return true;
}

// Follows the room rule of cgi_url_encode, so an entity is never cut: "a<b" with room 5 gives
// "a&lt;" and with room 4 fails.
bool cgi_html_escape(const std::string& text, size_t room, uint8_t end_parag, std::string* out) {
  std::string r;
  for (unsigned char c : text) {
    // The four markup characters are tested first, so an end_parag equal to one of them still
    // gives its entity.
    const char* entity = c == '&' ? "&amp;" : c == '"' ? "&quot;" : c == '<' ? "&lt;" : c == '>' ? "&gt;"
                         : c == end_parag ? "<P>" : nullptr;
    if (entity == nullptr) {
      if (r.size() < room) r += char(c);
      continue;
    }
    if (r.size() + std::strlen(entity) > room) return false;
    r += entity;
  }
  *out = r;
  return true;
}

// Splits "AP:NAME(OCC)" at the first colon and the first bracket after it: "-:TOTAL(12)" gives
// "0LA", "TOTAL" and 12. Unlike cgi_decode, it takes an application of other lengths too.
CgiFieldRef cgi_split_ref(const std::string& text, const std::string& caller_ap) {
  CgiFieldRef ref;
  std::string rest = text;
  const size_t colon = text.find(':');
  if (colon != std::string::npos) {
    ref.ap = text.substr(0, colon);
    rest = text.substr(colon + 1);
  } else {
    ref.ap = caller_ap;
  }
  if (ref.ap == "-") ref.ap = "0LA";
  const size_t open = rest.find('(');
  if (open != std::string::npos) {
    // The number ends at the first non-digit, so the closing bracket is not required; zero, a
    // negative number or no number gives 1.
    const int occ = std::atoi(rest.c_str() + open + 1);
    ref.occ = occ > 0 ? uint32_t(occ) : 1;
  }
  // Without a bracket, open is npos, the largest size_t, and the minimum becomes 23.
  ref.name = rest.substr(0, std::min<size_t>(open, 23));
  while (!ref.name.empty() && ref.name.back() == ' ') ref.name.pop_back();
  return ref;
}

// ------------------------------------------------------------ the body

int rt_parse_cgidata() {
  if (g_cgi.read) return g_cgi.result;
  // Set before the work, so that a refused body is not tried again: the input may be partly
  // consumed, and later calls repeat the first answer.
  g_cgi.read = true;
  CgiLog log;
  log.header("rt_parse_cgidata()");
  size_t len = 0;
  // A request without a usable length has no body; that is success with no pairs.
  if (!plain_decimal(std::getenv("CONTENT_LENGTH"), &len) || len == 0) return g_cgi.result = 1;
  size_t cap = kDefaultMaxBody;
  plain_decimal(std::getenv("KIVO_CGI_MAX_BODY"), &cap);
  log.line("Content-Length: " + std::to_string(len) + "\n");
  std::string body;
  // The length is tested first, so a body over the cap is neither allocated nor read; one of
  // exactly the cap is accepted.
  if (len > cap || !read_body(len, &body)) {
    log.line("*** Body refused: longer than allowed or ended early\n");
    return g_cgi.result = 0;
  }
  log.line("Query-String: (" + std::to_string(len) + " bytes)\n");
  g_cgi.pairs = cgi_decode(body);
  return g_cgi.result = 1;
}

// Refers to the module's own list, so its pairs must not be held across rt_cgi_clear.
const std::vector<CgiPair>& rt_cgi_pairs() { return g_cgi.pairs; }

// Also forgets that the body was read, so the next rt_parse_cgidata reads standard input again.
void rt_cgi_clear() { g_cgi = CgiState{}; }
int rt_cgi_set_field(PCB* pcb, const std::string& ap, const std::string& name, uint32_t occ, const std::string& text,
                     bool from_outside) {
  CgiLog log;
  log.header("rt_import_cgidata()");
  log.pair(ap, name, occ, text.size());
  return set_field(pcb, log, ap, name, occ, text, from_outside);
}

// The reverse of set_field, with the same defaults for application and occurrence. On success out
// is blank-filled to n without a terminator, and longer text is cut; on 0 it is not written.
int rt_cgi_get_field(PCB* pcb, const std::string& ap_in, const std::string& name, uint32_t occ, char* out, size_t n) {
  if (pcb == nullptr || out == nullptr) return 0;
  CgiLog log;
  std::string ap = ap_in.empty() ? caller_ap(pcb) : ap_in == "-" ? "0LA" : ap_in;
  uint8_t delem[kDelemSize];
  uint32_t off = 0;
  uint8_t* addr = field_addr(pcb, log, ap, name, occ == 0 ? 1 : occ, delem, &off);
  if (addr == nullptr) return 0;
  uint8_t cnv[kCnvSize] = {};
  if (!field_cnv(cnv, delem, ap, ap == "0LA" ? "00" : caller_ver(pcb))) return 0;
  // A field holding its null value reads as blanks, as on a screen.
  DbgNullBinding null(cnv, dbg_fld_null_value(pcb, ap.c_str(), delem, off));
  std::string text;
  if (!cv_itoe_text(cnv, addr, &text)) return 0;
  std::memset(out, ' ', n);
  std::memcpy(out, text.data(), std::min(n, text.size()));
  return 1;
}

// ----------------------------------------------------------- the CALL forms

namespace {

// The value of entry i without trailing blanks, "" when missing.
std::string arg_text(const RtArgs& a, int i) {
  // The text also ends at its first zero byte.
  std::string s;
  a.null_terminate_arg(i, &s);
  return s.substr(0, strnlen(s.data(), s.size()));
}

}  // namespace

namespace rtcgi {

int RT_PARSE_CGIDATA(void* const*, int) { return rt_parse_cgidata(); }

int RT_IMPORT_CGIDATA(void* const* args, int count) {
  RtArgs a(args, count);
  PCB* pcb = a.caller();
  // Comes before the test of the caller, so the body is consumed even when there is no process to
  // store into.
  if (rt_parse_cgidata() == 0) return 0;
  if (pcb == nullptr) return 0;
  CgiLog log;
  log.header("rt_import_cgidata()");
  for (const CgiPair& p : rt_cgi_pairs()) {
    std::string ap = p.ap.empty() ? caller_ap(pcb) : p.ap;
    if (ap == "-") ap = "0LA";
    const uint32_t occ = p.occ == 0 ? 1 : p.occ;
    log.pair(ap, p.name, occ, p.value.size());
    // The result is ignored on purpose of the loop: one field that cannot be stored does not keep
    // the later pairs from being stored, and the routine still answers 1.
    set_field(pcb, log, ap, p.name, occ, p.value, true);
  }
  return 1;
}

int RT_PROCESS_CGI_STRING(void* const* args, int count) {
  RtArgs a(args, count);
  if (a.caller() == nullptr || a.n() < 1) return 0;
  const std::string text = arg_text(a, 0);
  CgiLog log;
  log.header("rt_import_cgidata()");
  size_t at = 0;
  // Stops at the first pair that fails, and pairs stored before it stay stored. The loop also runs
  // for an empty piece, which has no "=" and so gives 0, as an empty text does.
  while (at <= text.size()) {
    // For the last piece npos becomes the text's size, so at moves one past it and the loop ends.
    const size_t amp = std::min(text.find('&', at), text.size());
    if (store_pair(a.caller(), log, text.substr(at, amp - at)) == 0) return 0;
    at = amp + 1;
  }
  return 1;
}

// The text is one pair, so an "&" in it belongs to the value.
int RT_PROCESS_CGI_PAIR(void* const* args, int count) {
  RtArgs a(args, count);
  if (a.caller() == nullptr || a.n() < 1) return 0;
  CgiLog log;
  log.header("rt_import_cgidata()");
  return store_pair(a.caller(), log, arg_text(a, 0));
}

// (PCB, application, field name, occurrence u32 by reference, text).
int RT_SET_FLD_FROM_STR(void* const* args, int count) {
  // Entries count from the argument after the PCB, so the application is entry 0. An occurrence
  // entry shorter than 4 bytes is read as 1.
  RtArgs a(args, count);
  if (a.caller() == nullptr || a.n() < 4) return 0;
  const uint32_t occ = a.size(2) >= 4 ? get_le32(a.data(2)) : 1;
  std::string name = arg_text(a, 1);
  // The call comes from ILF code and not from a request, so the limit on applications does not
  // apply.
  return rt_cgi_set_field(a.caller(), arg_text(a, 0), name, occ, arg_text(a, 3), false);
}

// (PCB, application, field name, occurrence u32 by reference, text by
// reference).
int RT_SET_STR_FROM_FLD(void* const* args, int count) {
  RtArgs a(args, count);
  if (a.caller() == nullptr || a.n() < 4) return 0;
  const uint32_t occ = a.size(2) >= 4 ? get_le32(a.data(2)) : 1;
  return rt_cgi_get_field(a.caller(), arg_text(a, 0), arg_text(a, 1), occ, a.chars(3), a.size(3));
}

// (PCB, application by reference, field name by reference, occurrence u32
// by reference, text).
int RT_AP_FLD_OC_FROM_STR(void* const* args, int count) {
  RtArgs a(args, count);
  if (a.caller() == nullptr || a.n() < 4) return 0;
  // The reference is read from the last entry and its parts go back into the first three; the
  // occurrence is written only when its entry has 4 bytes.
  const CgiFieldRef ref = cgi_split_ref(arg_text(a, 3), caller_ap(a.caller()));
  a.fill(0, ref.ap);
  a.fill(1, ref.name);
  if (a.size(2) >= 4) put_le32(a.data(2), ref.occ);
  return 1;
}

int RT_CNV_CGI_TO_TXT(void* const* args, int count) {
  RtArgs a(args, count);
  if (a.n() < 1) return 0;
  a.fill(0, cgi_url_decode(arg_text(a, 0)));
  return 1;
}

int RT_CNV_TXT_TO_CGI(void* const* args, int count) {
  RtArgs a(args, count);
  std::string out;
  // The field is both source and target, so its size is the room. The result is built apart, and a
  // text that does not fit leaves the field as it was.
  if (a.n() < 1 || !cgi_url_encode(arg_text(a, 0), a.size(0), &out)) return 0;
  a.fill(0, out);
  return 1;
}

int RT_CNV_TXT_TO_HTML(void* const* args, int count) {
  RtArgs a(args, count);
  std::string out;
  if (a.n() < 1 || !cgi_html_escape(arg_text(a, 0), a.size(0), com->com_end_parag, &out)) return 0;
  a.fill(0, out);
  return 1;
}

}  // namespace rtcgi
