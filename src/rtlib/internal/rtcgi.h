// CGI data: the request body a web server hands the session on standard
// input (CONTENT_LENGTH bytes) decoded into name=value pairs and stored
// into the calling process's fields by name; and the texts web
// applications write back, URL-encoded or escaped for HTML.
//
// What holds:
// - The body is read in a loop up to its length, and at most
//   KIVO_CGI_MAX_BODY bytes (1 MiB unless set); a body that is longer or
//   ends early keeps no pair.
// - Outside input writes only fields of the calling process's own
//   application: a pair naming "0LA", another application or a system
//   application is skipped and logged.
// - KIVO_CGIDATA_LOG records names and lengths, never a value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct PCB;

// One name=value pair of decoded CGI data.
struct CgiPair {
  std::string name;   // decoded, capitalised where raw
  std::string value;  // decoded
  std::string ap;     // the 3 bytes before the name's colon, or empty
  uint32_t occ = 0;   // from the name's parentheses, 0 when none
};

// The pairs of a raw body, in order (a pair without "=" is dropped).
std::vector<CgiPair> cgi_decode(const std::string& body);
// "%" and two hexadecimal digits the byte, "+" a blank, the rest as it is.
std::string cgi_url_decode(const std::string& text);
// The URL-encoded form of text in at most `room` bytes; false when an
// escape does not fit (plain characters that do not fit are dropped).
bool cgi_url_encode(const std::string& text, size_t room, std::string* out);
// The HTML-escaped form of text in at most `room` bytes; false when an
// entity reaches the end of the room. end_parag becomes "<P>".
bool cgi_html_escape(const std::string& text, size_t room, uint8_t end_parag, std::string* out);

// A field reference "AP:NAME(OCC)": application (the caller's when none,
// "-" is "0LA"), name (at most 23 characters) and occurrence (1 when none).
struct CgiFieldRef {
  std::string ap;
  std::string name;
  uint32_t occ = 1;
};
CgiFieldRef cgi_split_ref(const std::string& text, const std::string& caller_ap);

// Reads and decodes the body once a session: 1, or 0 when the body is too
// long or ended early (then no pair is kept).
int rt_parse_cgidata();
// The pairs read (empty before the first parse).
const std::vector<CgiPair>& rt_cgi_pairs();
// Forgets the body, so the next parse reads it again (rt_init).
void rt_cgi_clear();

// Stores a text into occurrence `occ` (0 is 1) of field `name` of
// application `ap` of the caller's process, converted by its element: 1,
// or 0 (the field keeps its value). `from_outside`: the text came from a
// request, so only the caller's own application may be named.
int rt_cgi_set_field(PCB* pcb, const std::string& ap, const std::string& name, uint32_t occ,
                     const std::string& text, bool from_outside);
// The field occurrence's display text into `out` (its size the display
// length); 1, or 0 (out unchanged).
int rt_cgi_get_field(PCB* pcb, const std::string& ap, const std::string& name, uint32_t occ, char* out, size_t n);

namespace rtcgi {
int RT_PARSE_CGIDATA(void* const* args, int count);
int RT_IMPORT_CGIDATA(void* const* args, int count);
int RT_PROCESS_CGI_STRING(void* const* args, int count);
int RT_PROCESS_CGI_PAIR(void* const* args, int count);
int RT_SET_FLD_FROM_STR(void* const* args, int count);
int RT_SET_STR_FROM_FLD(void* const* args, int count);
int RT_AP_FLD_OC_FROM_STR(void* const* args, int count);
int RT_CNV_CGI_TO_TXT(void* const* args, int count);
int RT_CNV_TXT_TO_CGI(void* const* args, int count);
int RT_CNV_TXT_TO_HTML(void* const* args, int count);
}  // namespace rtcgi
