// RTXML_*: libxml2's text reader behind session handles (rtxml.h).
#include "rtlib/rtxml.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dictionary/mucsv.h"
#include "foundation/alog.h"
#include "foundation/com.h"
#include "foundation/handle.h"
#include "foundation/uc.h"
#include "rtlib/rtpass.h"

namespace {

HandleTable<xmlTextReader>& readers() {
  static HandleTable<xmlTextReader> table("RTXML reader");
  return table;
}
// The handles of the readers open now.
std::vector<uint32_t> g_open;

// Every external resource a document names (entity, DTD) is refused; the
// document itself is opened by the reader, not through the loader.
xmlParserInputPtr refuse_external(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }

// Reader operations run under the refusing loader; the previous one comes
// back afterwards so other users of libxml2 keep theirs.
class NoExternal {
 public:
  NoExternal() : saved_(xmlGetExternalEntityLoader()) { xmlSetExternalEntityLoader(refuse_external); }
  ~NoExternal() { xmlSetExternalEntityLoader(saved_); }
  NoExternal(const NoExternal&) = delete;
  NoExternal& operator=(const NoExternal&) = delete;

 private:
  xmlExternalEntityLoader saved_;
};

void silent_errors(void*, const char*, ...) {}

// Each message of libxml2 a line of the usage log, as text.
void usage_log_errors(void*, const char* fmt, ...) {
  char line[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  size_t n = std::strlen(line);
  while (n > 0 && line[n - 1] == '\n') line[--n] = '\0';
  if (n > 0 && com->com_usage_log != 0) alog_log(alog_channel(com->com_usage_log), 4, "xml: %s\n", line);
}

xmlTextReaderPtr reader_of(uint32_t h) { return rtxml_live(h) ? readers().get(h) : nullptr; }

// An integer query by the convention: the answer into the first argument
// (a 4-byte field), 1 when it is 0 or more, 0 for libxml2's -1. A word
// naming no reader, or a field too short, gives 0 with nothing written.
int integer_query(void* const* args, int count, int (*query)(xmlTextReaderPtr)) {
  RtArgs a(args, count);
  xmlTextReaderPtr r = reader_of(uint32_t(a.value(1)));
  if (a.int32(0) == nullptr || r == nullptr) return 0;
  NoExternal guard;
  const int v = query(r);
  put_le32(a.data(0), uint32_t(v));
  return v >= 0 ? 1 : 0;
}

int text_query(void* const* args, int count, bool value) {
  RtArgs a(args, count);
  if (a.int32(0) == nullptr || a.data(1) == nullptr) return 0;
  const uint32_t h = uint32_t(a.value(2));
  if (!rtxml_live(h)) return 0;
  int32_t len = 0;
  const int rc = rtxml_text(h, value, a.chars(1), a.size(1), &len);
  put_le32(a.data(0), uint32_t(len));
  return rc;
}

}  // namespace

int32_t rtxml_safe_options(int32_t options) { return (options | XML_PARSE_NONET) & ~XML_PARSE_HUGE; }

uint32_t rtxml_open(const char* path, const char* encoding, int32_t options) {
  if (path == nullptr || *path == '\0') return 0;
  NoExternal guard;
  xmlTextReaderPtr r = xmlReaderForFile(path, encoding != nullptr && *encoding != '\0' ? encoding : nullptr,
                                        rtxml_safe_options(options));
  if (r == nullptr) return 0;
  const uint32_t h = readers().put(r);
  if (h == 0) {
    xmlFreeTextReader(r);
    return 0;
  }
  g_open.push_back(h);
  return h;
}

bool rtxml_live(uint32_t h) { return h != 0 && readers().valid(h) && readers().get(h) != nullptr; }

bool rtxml_free(uint32_t h) {
  xmlTextReaderPtr r = reader_of(h);
  if (r == nullptr) return false;
  readers().release(h);
  std::erase(g_open, h);
  xmlFreeTextReader(r);
  return true;
}

size_t rtxml_open_count() { return g_open.size(); }

int rtxml_text(uint32_t h, bool value, char* field, size_t size, int32_t* len) {
  xmlTextReaderPtr r = reader_of(h);
  if (field == nullptr || r == nullptr) return 0;
  std::memset(field, ' ', size);
  *len = 0;
  NoExternal guard;
  const xmlChar* text = value ? xmlTextReaderConstValue(r) : xmlTextReaderConstName(r);
  if (text == nullptr) return 0;
  const int32_t n = int32_t(std::strlen(reinterpret_cast<const char*>(text)));
  // One byte per character at most: the converted text fits the UTF-8 size.
  std::vector<char> single(size_t(n) + 1);
  UcRecode rc{};
  rc.subst = u"?";
  // The code page of the session's single-byte fields.
  const std::string code_page = mu_raw_encoding();
  rc.target_cp = code_page.c_str();
  rc.source_cp = "UTF-8";
  rc.target = single.data();
  rc.source = reinterpret_cast<const char*>(text);
  rc.target_cap = n;
  rc.source_len = n;
  const size_t converted = uc_recode(&rc) == 1 ? size_t(rc.converted) : 0;
  const size_t room = size >= 2 ? size - 2 : 0;
  const size_t copied = converted < room ? converted : room;
  std::memcpy(field, single.data(), copied);
  *len = int32_t(copied);
  return 1;
}

void rtxml_reset_for_tests() {
  for (uint32_t h : std::vector<uint32_t>(g_open)) rtxml_free(h);
  readers().reset();
  xmlSetGenericErrorFunc(nullptr, nullptr);
}

namespace rtxml {

// (reader by reference, path, encoding, options by value).
int RTXML_READER_FOR_FILE(void* const* args, int count) {
  RtArgs a(args, count);
  if (a.int32(0) == nullptr) return 0;
  std::string path, encoding;
  a.null_terminate_arg(1, &path);
  if (a.chars(2) != nullptr && a.size(2) > 0 && a.chars(2)[0] != ' ') a.null_terminate_arg(2, &encoding);
  const uint32_t h = rtxml_open(path.c_str(), encoding.c_str(), a.value(3));
  put_le32(a.data(0), h);
  return h != 0 ? 1 : 0;
}

// (result by reference, reader): 1 a node, 0 the end, -1 an error; always 1
// for a live reader.
int RTXML_READ(void* const* args, int count) {
  RtArgs a(args, count);
  xmlTextReaderPtr r = reader_of(uint32_t(a.value(1)));
  if (a.int32(0) == nullptr || r == nullptr) return 0;
  NoExternal guard;
  put_le32(a.data(0), uint32_t(xmlTextReaderRead(r)));
  return 1;
}

// Releases libxml2's global state, but never under a reader still open.
int RTXML_CLEANUP_PARSER(void* const*, int) {
  if (g_open.empty()) xmlCleanupParser();
  return 1;
}

// (reader): a second free of the same word gives 0.
int RTXML_FREE_READER(void* const* args, int count) {
  RtArgs a(args, count);
  return rtxml_free(uint32_t(a.value(0))) ? 1 : 0;
}

int RTXML_GET_ATTR_COUNT(void* const* args, int count) {
  return integer_query(args, count, xmlTextReaderAttributeCount);
}
int RTXML_GET_NAME(void* const* args, int count) { return text_query(args, count, false); }
int RTXML_GET_VALUE(void* const* args, int count) { return text_query(args, count, true); }
int RTXML_GET_DEPTH(void* const* args, int count) { return integer_query(args, count, xmlTextReaderDepth); }
int RTXML_HAS_ATTRIBUTES(void* const* args, int count) {
  return integer_query(args, count, xmlTextReaderHasAttributes);
}
int RTXML_HAS_VALUE(void* const* args, int count) { return integer_query(args, count, xmlTextReaderHasValue); }
int RTXML_EMPTY_ELEMENT(void* const* args, int count) {
  return integer_query(args, count, xmlTextReaderIsEmptyElement);
}
int RTXML_IS_VALID(void* const* args, int count) { return integer_query(args, count, xmlTextReaderIsValid); }
int RTXML_GET_NODE_TYPE(void* const* args, int count) { return integer_query(args, count, xmlTextReaderNodeType); }

// (result by reference, reader, attribute number by value).
int RTXML_MOVE_TO_ATTR_NO(void* const* args, int count) {
  RtArgs a(args, count);
  xmlTextReaderPtr r = reader_of(uint32_t(a.value(1)));
  if (a.int32(0) == nullptr || r == nullptr) return 0;
  NoExternal guard;
  const int v = xmlTextReaderMoveToAttributeNo(r, a.value(2));
  put_le32(a.data(0), uint32_t(v));
  return v >= 0 ? 1 : 0;
}

// (block: u32 context, u32 handler id). The context is kept as an opaque
// number; an id not registered gives 0 and leaves the handler as it was.
int RTXML_SET_GEN_ERR_FUN(void* const* args, int count) {
  RtArgs a(args, count);
  if (a.data(0) == nullptr || a.size(0) < 8) return 0;
  void* context = reinterpret_cast<void*>(uintptr_t(get_le32(a.data(0))));
  switch (int32_t(get_le32(a.data(0) + 4))) {
    case kRtXmlErrDefault: xmlSetGenericErrorFunc(nullptr, nullptr); return 1;
    case kRtXmlErrSilent: xmlSetGenericErrorFunc(context, silent_errors); return 1;
    case kRtXmlErrUsageLog: xmlSetGenericErrorFunc(context, usage_log_errors); return 1;
    default: return 0;
  }
}

}  // namespace rtxml
