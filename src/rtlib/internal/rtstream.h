// Byte streams of ILF code behind one 32-bit handle: files, command pipes,
// URLs (http and https through libcurl), the engine's standard streams and
// a graphical client's data channel. The kind is chosen by the name: "|"
// first is a pipe; a scheme and "://" a URL; the prefixes "sock:",
// "datain:", "dataout:", "data:", "stdin:", "stdout:", "stderr:" (any case)
// their kinds; anything else a file.
//
// What holds:
// - A handle word naming no live stream gives 0, never an internal error.
// - A read or write never passes the field its PASS entry sizes.
// - A URL stream holds at most kUrlHold bytes unread before its transfer
//   pauses, so a read on another stream never pulls a whole download into
//   memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

enum RtStreamKind : uint8_t {
  kStreamFile = 0,
  kStreamPipe = 1,
  kStreamUrl = 2,
  kStreamStd = 3,
  kStreamData = 4,
  kStreamSocket = 5,
};

// Unread bytes of one URL stream at which its transfer pauses.
constexpr size_t kUrlHold = size_t(64) << 20;

// The kind a name opens, and for a prefixed name the prefix's word in
// lower case ("sock", "datain", "dataout", "data", "stdin", "stdout",
// "stderr"); for other kinds `prefix` is left empty.
RtStreamKind rt_stream_classify(const std::string& name, std::string* prefix);

// Opens `name` in `mode` and stores its handle: 1, or 0 when it cannot be
// opened (the handle is left, except that a failed URL sets it 0).
int rt_stream_open(const std::string& name, const std::string& mode, uint32_t* handle);
// Writes text up to its first zero (at most n bytes) and flushes; 1 or 0.
int rt_stream_write(uint32_t handle, const char* text, size_t n);
// Binary stream: writes n bytes unflushed, *len the number written, 0 when
// none. Text stream: as rt_stream_write, *len the bytes written.
int rt_stream_write2(uint32_t handle, const char* buf, size_t n, int32_t* len);
// Reads a line (text: at most cap - 1 bytes and a zero) or a block (binary:
// at most cap bytes) into buf; 1 with *len the bytes read, 0 at the end of
// the data or on an error.
int rt_stream_read(uint32_t handle, char* buf, size_t cap, int32_t* len);
// Closes the stream by its kind and ends the handle; 1, or 0 when the close
// fails or the handle names no stream.
int rt_stream_close(uint32_t handle);
// The standard I/O stream behind a handle (a data channel's side used
// last); null for a URL stream or a handle naming no stream.
FILE* rt_get_stream_file(uint32_t handle);
// Live streams (tests).
size_t rt_stream_live();
// Bytes of memory a URL stream's received data takes (its block), 0 for
// other streams (tests).
size_t rt_stream_block(uint32_t handle);

namespace rtstream {
// (PCB, name, mode, handle u32 by reference).
int RT_OPEN_STREAM(void* const* args, int count);
// (PCB, text, handle by reference).
int RT_WRITE_STREAM(void* const* args, int count);
// (PCB, buffer, length u32 by reference, handle by reference).
int RT_WRITE_STREAM2(void* const* args, int count);
// (PCB, buffer by reference, length u32 by reference, handle by reference).
int RT_READ_STREAM(void* const* args, int count);
// (PCB, handle by reference).
int RT_CLOSE_STREAM(void* const* args, int count);
}  // namespace rtstream
