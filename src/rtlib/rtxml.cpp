// RTXML_*: libxml2's text reader behind session handles (rtxml.h); the
// library is opened on the session's first use of it (syslib.h).
#include "rtlib/internal/rtxml.h"

#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dictionary/transfer.h"
#include "foundation/services.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "foundation/system.h"
#include "rtlib/internal/rtpass.h"
#include "rtlib/internal/rtxml_state.h"

using namespace rtxml_state;

namespace rtxml_state {

// Set once the library is open (syslib_ready); every call below goes
// through it (a reader handle exists only then).
Xml* g_xml = nullptr;

HandleTable<xmlTextReader>& readers() {
  static HandleTable<xmlTextReader> table("RTXML reader");
  return table;
}
// The handles of the readers open now.
std::vector<uint32_t> g_open;
// The readers whose documents are refused for what their entities expand
// to: their reads end with an error.
std::vector<uint32_t> g_refused;

// Entity references of a document may expand to at most this many bytes,
// or this many times the document's size when that is more: libxml2's own
// bounds of entity amplification, which this library's version does not
// keep for entities nested in entities.
constexpr uint64_t kExpansionFloor = 1000000;
constexpr uint64_t kExpansionFactor = 10;
constexpr uint64_t kExpansionMany = uint64_t(1) << 62;  // an entity that refers to itself

// What every reference to an entity expands to, in bytes, were all
// references substituted: its replacement text with the entities it names
// expanded in turn, counted once per entity.
class EntitySizes {
 public:
  uint64_t of(xmlDocPtr doc, xmlEntityPtr ent) {
    if (ent == nullptr || ent->content == nullptr) return 0;
    if (ent->etype == XML_EXTERNAL_GENERAL_PARSED_ENTITY || ent->etype == XML_EXTERNAL_GENERAL_UNPARSED_ENTITY)
      return 0;  // never loaded
    const auto [it, fresh] = sizes_.try_emplace(ent, kExpansionMany);
    if (!fresh) return it->second;  // known, or being counted (a loop)
    const std::string text(reinterpret_cast<const char*>(ent->content));
    uint64_t n = 0;
    for (size_t i = 0; i < text.size() && n < kExpansionMany; ++i) {
      const size_t semi = text[i] == '&' ? text.find(';', i) : std::string::npos;
      if (semi == std::string::npos) {
        ++n;
        continue;
      }
      const std::string name = text.substr(i + 1, semi - i - 1);
      xmlEntityPtr inner = !name.empty() && name[0] != '#'
                               ? g_xml->xmlGetDocEntity(doc, reinterpret_cast<const xmlChar*>(name.c_str()))
                               : nullptr;
      n += inner != nullptr && inner->etype != XML_INTERNAL_PREDEFINED_ENTITY ? of(doc, inner) : semi - i + 1;
      i = semi;
    }
    sizes_[ent] = std::min(n, kExpansionMany);
    return sizes_[ent];
  }

 private:
  std::map<const xmlEntity*, uint64_t> sizes_;
};

// The entity a reference node names, or null.
xmlEntityPtr entity_of(xmlNodePtr ref) {
  if (ref == nullptr || ref->type != XML_ENTITY_REF_NODE) return nullptr;
  if (ref->children != nullptr && ref->children->type == XML_ENTITY_DECL)
    return reinterpret_cast<xmlEntityPtr>(ref->children);
  return g_xml->xmlGetDocEntity(ref->doc, ref->name);
}

void quiet_reader(void*, const char*, xmlParserSeverities, xmlTextReaderLocatorPtr) {}

// Whether the entity references of the document expand, all substituted
// (in its text and in its attribute values), to more than its bound. The
// document is read once without substituting anything; one that declares
// no entity is read no further than its first element. Parse errors are
// left to the reader that reads it for the caller.
bool expansion_over_bound(const char* path, const char* encoding, int32_t options, uint64_t* bound) {
  struct stat st {};
  const uint64_t size = ::stat(path, &st) == 0 ? uint64_t(st.st_size) : 0;
  *bound = std::max(kExpansionFloor, kExpansionFactor * size);
  const int plain = rtxml_safe_options(options) & ~(XML_PARSE_NOENT | XML_PARSE_DTDVALID | XML_PARSE_DTDATTR);
  xmlTextReaderPtr r = g_xml->xmlReaderForFile(path, encoding, plain);
  if (r == nullptr) return false;
  g_xml->xmlTextReaderSetErrorHandler(r, quiet_reader, nullptr);
  EntitySizes sizes;
  uint64_t total = 0;
  while (total <= *bound && g_xml->xmlTextReaderRead(r) == 1) {
    xmlNodePtr n = g_xml->xmlTextReaderCurrentNode(r);
    if (n == nullptr) continue;
    if (n->type == XML_ENTITY_REF_NODE) total += sizes.of(n->doc, entity_of(n));
    if (n->type != XML_ELEMENT_NODE) continue;
    if (n->doc == nullptr || n->doc->intSubset == nullptr || n->doc->intSubset->entities == nullptr) break;
    for (xmlAttrPtr a = n->properties; a != nullptr; a = a->next)
      for (xmlNodePtr c = a->children; c != nullptr; c = c->next) total += sizes.of(n->doc, entity_of(c));
  }
  g_xml->xmlFreeTextReader(r);
  return total > *bound;
}

// Every external resource a document names (entity, DTD) is refused; the
// document itself is opened by the reader, not through the loader.
xmlParserInputPtr refuse_external(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }

// Reader operations run under the refusing loader; the previous one comes
// back afterwards so other users of libxml2 keep theirs.
class NoExternal {
 public:
  NoExternal() : saved_(g_xml->xmlGetExternalEntityLoader()) { g_xml->xmlSetExternalEntityLoader(refuse_external); }
  ~NoExternal() { g_xml->xmlSetExternalEntityLoader(saved_); }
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
int integer_query(void* const* args, int count, int (*Xml::*query)(xmlTextReaderPtr)) {
  RtArgs a(args, count);
  xmlTextReaderPtr r = reader_of(uint32_t(a.value(1)));
  if (a.int32(0) == nullptr || r == nullptr) return 0;
  NoExternal guard;
  const int v = (g_xml->*query)(r);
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
  if (path == nullptr || *path == '\0' || !syslib_ready(g_xml)) return 0;
  NoExternal guard;
  const char* enc = encoding != nullptr && *encoding != '\0' ? encoding : nullptr;
  xmlTextReaderPtr r = g_xml->xmlReaderForFile(path, enc, rtxml_safe_options(options));
  if (r == nullptr) return 0;
  const uint32_t h = readers().put(r);
  if (h == 0) {
    g_xml->xmlFreeTextReader(r);
    return 0;
  }
  g_open.push_back(h);
  if (uint64_t bound = 0; expansion_over_bound(path, enc, options, &bound)) {
    g_refused.push_back(h);
    (*g_xml->__xmlGenericError())(*g_xml->__xmlGenericErrorContext(), "%s: its entity references expand to more than %llu bytes: not read\n",
                    path, static_cast<unsigned long long>(bound));
  }
  return h;
}

bool rtxml_refused(uint32_t h) { return std::find(g_refused.begin(), g_refused.end(), h) != g_refused.end(); }

bool rtxml_live(uint32_t h) { return h != 0 && readers().valid(h) && readers().get(h) != nullptr; }

bool rtxml_free(uint32_t h) {
  xmlTextReaderPtr r = reader_of(h);
  if (r == nullptr) return false;
  readers().release(h);
  std::erase(g_open, h);
  std::erase(g_refused, h);
  g_xml->xmlFreeTextReader(r);
  return true;
}

size_t rtxml_open_count() { return g_open.size(); }

int rtxml_text(uint32_t h, bool value, char* field, size_t size, int32_t* len) {
  xmlTextReaderPtr r = reader_of(h);
  if (field == nullptr || r == nullptr) return 0;
  std::memset(field, ' ', size);
  *len = 0;
  NoExternal guard;
  const xmlChar* text = value ? g_xml->xmlTextReaderConstValue(r) : g_xml->xmlTextReaderConstName(r);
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
  // A refused document ends with an error before its first node.
  put_le32(a.data(0), uint32_t(rtxml_refused(uint32_t(a.value(1))) ? -1 : g_xml->xmlTextReaderRead(r)));
  return 1;
}

// Releases libxml2's global state, but never under a reader still open.
int RTXML_CLEANUP_PARSER(void* const*, int) {
  if (g_open.empty() && g_xml != nullptr) g_xml->xmlCleanupParser();
  return 1;
}

// (reader): a second free of the same word gives 0.
int RTXML_FREE_READER(void* const* args, int count) {
  RtArgs a(args, count);
  return rtxml_free(uint32_t(a.value(0))) ? 1 : 0;
}

int RTXML_GET_ATTR_COUNT(void* const* args, int count) {
  return integer_query(args, count, &Xml::xmlTextReaderAttributeCount);
}
int RTXML_GET_NAME(void* const* args, int count) { return text_query(args, count, false); }
int RTXML_GET_VALUE(void* const* args, int count) { return text_query(args, count, true); }
int RTXML_GET_DEPTH(void* const* args, int count) { return integer_query(args, count, &Xml::xmlTextReaderDepth); }
int RTXML_HAS_ATTRIBUTES(void* const* args, int count) {
  return integer_query(args, count, &Xml::xmlTextReaderHasAttributes);
}
int RTXML_HAS_VALUE(void* const* args, int count) { return integer_query(args, count, &Xml::xmlTextReaderHasValue); }
int RTXML_EMPTY_ELEMENT(void* const* args, int count) {
  return integer_query(args, count, &Xml::xmlTextReaderIsEmptyElement);
}
int RTXML_IS_VALID(void* const* args, int count) { return integer_query(args, count, &Xml::xmlTextReaderIsValid); }
int RTXML_GET_NODE_TYPE(void* const* args, int count) { return integer_query(args, count, &Xml::xmlTextReaderNodeType); }

// (result by reference, reader, attribute number by value).
int RTXML_MOVE_TO_ATTR_NO(void* const* args, int count) {
  RtArgs a(args, count);
  xmlTextReaderPtr r = reader_of(uint32_t(a.value(1)));
  if (a.int32(0) == nullptr || r == nullptr) return 0;
  NoExternal guard;
  const int v = g_xml->xmlTextReaderMoveToAttributeNo(r, a.value(2));
  put_le32(a.data(0), uint32_t(v));
  return v >= 0 ? 1 : 0;
}

// (block: u32 context, u32 handler id). The context is kept as an opaque
// number; an id not registered gives 0 and leaves the handler as it was.
int RTXML_SET_GEN_ERR_FUN(void* const* args, int count) {
  RtArgs a(args, count);
  if (a.data(0) == nullptr || a.size(0) < 8 || !syslib_ready(g_xml)) return 0;
  void* context = reinterpret_cast<void*>(uintptr_t(get_le32(a.data(0))));
  switch (int32_t(get_le32(a.data(0) + 4))) {
    case kRtXmlErrDefault: g_xml->xmlSetGenericErrorFunc(nullptr, nullptr); return 1;
    case kRtXmlErrSilent: g_xml->xmlSetGenericErrorFunc(context, silent_errors); return 1;
    case kRtXmlErrUsageLog: g_xml->xmlSetGenericErrorFunc(context, usage_log_errors); return 1;
    default: return 0;
  }
}

}  // namespace rtxml
