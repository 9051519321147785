// The XML reader routines (RTXML_* rows of int_fns_tbl): ILF code reads a
// document node by node through libxml2's text reader. The reader lives
// behind a 32-bit handle that the ILF code keeps in a 4-byte field; a word
// that names no live reader gives 0.
//
// What holds:
// - The parser never reaches the network and never reads an external
//   resource other than the document itself (entities, DTDs): the option
//   XML_PARSE_NONET is always added, XML_PARSE_HUGE always removed, and
//   every reader operation runs under an entity loader that refuses.
// - Names and values are copied, converted from UTF-8 into the session's
//   single-byte code page ("?" for a character it lacks), never used as a
//   format; at most the field's size less two bytes are written.
// - A document whose entity references would expand to more than a bound
//   (libxml2's bounds of amplification) is not read: its first read is an
//   error.
// - The error handler is chosen by a registered callback id, never by a
//   word taken as a function.
// - No C++ exception crosses a libxml2 frame.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rtxml {
#define KIVO_RTXML_ROUTINES(X)                                                                       \
  X(RTXML_READER_FOR_FILE) X(RTXML_READ) X(RTXML_CLEANUP_PARSER) X(RTXML_FREE_READER)                 \
  X(RTXML_GET_ATTR_COUNT) X(RTXML_GET_NAME) X(RTXML_GET_VALUE) X(RTXML_GET_DEPTH)                     \
  X(RTXML_HAS_ATTRIBUTES) X(RTXML_HAS_VALUE) X(RTXML_EMPTY_ELEMENT) X(RTXML_IS_VALID)                 \
  X(RTXML_MOVE_TO_ATTR_NO) X(RTXML_GET_NODE_TYPE) X(RTXML_SET_GEN_ERR_FUN)
#define KIVO_RTXML_DECLARE(name) int name(void* const* args, int count);
KIVO_RTXML_ROUTINES(KIVO_RTXML_DECLARE)
#undef KIVO_RTXML_DECLARE
}  // namespace rtxml

// The error-handler ids RTXML_SET_GEN_ERR_FUN accepts.
enum RtXmlErrFun : int32_t {
  kRtXmlErrDefault = 0,  // libxml2's own handler (standard error)
  kRtXmlErrSilent = 1,   // messages dropped
  kRtXmlErrUsageLog = 2, // each message a line of the usage log
};

// The typed forms (the routines and tests call them).
// A reader on the file, or 0; `encoding` null or empty lets the document
// decide.
uint32_t rtxml_open(const char* path, const char* encoding, int32_t options);
// The options a reader is opened with.
int32_t rtxml_safe_options(int32_t options);
// True when h names a live reader.
bool rtxml_live(uint32_t h);
// True when the document of the reader h is refused: its entity references
// would expand, all substituted, to more than 1,000,000 bytes and ten times
// the document's size. Its first read ends with an error (-1), told
// through the error handler.
bool rtxml_refused(uint32_t h);
// Frees the reader; false when h names none.
bool rtxml_free(uint32_t h);
// Readers open now.
size_t rtxml_open_count();
// The node's name (value) converted and copied as RTXML_GET_NAME does:
// field blank-filled to `size`, at most size - 2 bytes, *len the bytes
// copied; 0 when the node has none; 0 with nothing written when h names
// no reader.
int rtxml_text(uint32_t h, bool value, char* field, size_t size, int32_t* len);
