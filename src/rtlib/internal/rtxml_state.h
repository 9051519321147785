// The state of rtxml.cpp that its test seams (rtlib_testseam.cpp) reset and
// set: only rtxml.cpp and the seams include this header.
#pragma once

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

namespace rtxml_state {

// libxml2, opened when the session first opens an XML reader or sets its
// error handler.
struct Xml {
  SysLib lib{"libxml2.so.2", "libxml2", "reading XML"};
  SYSLIB_FN(xmlGetDocEntity);
  SYSLIB_FN(xmlReaderForFile);
  SYSLIB_FN(xmlTextReaderSetErrorHandler);
  SYSLIB_FN(xmlTextReaderRead);
  SYSLIB_FN(xmlTextReaderCurrentNode);
  SYSLIB_FN(xmlFreeTextReader);
  SYSLIB_FN(xmlGetExternalEntityLoader);
  SYSLIB_FN(xmlSetExternalEntityLoader);
  SYSLIB_FN(xmlTextReaderConstValue);
  SYSLIB_FN(xmlTextReaderConstName);
  SYSLIB_FN(xmlSetGenericErrorFunc);
  SYSLIB_FN(xmlCleanupParser);
  SYSLIB_FN(xmlTextReaderMoveToAttributeNo);
  SYSLIB_FN(xmlTextReaderAttributeCount);
  SYSLIB_FN(xmlTextReaderDepth);
  SYSLIB_FN(xmlTextReaderHasAttributes);
  SYSLIB_FN(xmlTextReaderHasValue);
  SYSLIB_FN(xmlTextReaderIsEmptyElement);
  SYSLIB_FN(xmlTextReaderIsValid);
  SYSLIB_FN(xmlTextReaderNodeType);
  SYSLIB_FN(__xmlGenericError);
  SYSLIB_FN(__xmlGenericErrorContext);
};

extern Xml* g_xml;
HandleTable<xmlTextReader>& readers();
extern std::vector<uint32_t> g_open;

}  // namespace rtxml_state
