// The services a graphical client offers beyond its screens, as ILF calls
// them: open a URL, create client objects, call their methods and wait for
// their events, move files between server and client, use the client's
// clipboard, read the constants it announced and test its features.
//
// What holds:
// - Every length and buffer comes from the PASS entries: a text is read
//   over its entry's size at most, an answer is written within its field.
// - Without a connected client the file transfers raise their internal
//   error ("RT_SEND_FILE: Client not connected"); every other routine
//   answers 0 and sends nothing.
// - Each routine takes the caller's PCB first and reads its arguments from
//   the entries after it.
#pragma once

namespace rtclient {
// (text, length): the text's first `length` bytes (bounded by its size and
// 4095), trailing blanks cut, opened on the client; 1 when it went.
int RT_LOAD_URL(void* const* args, int count);
// (class prototype, handle by reference, the constructor's arguments...):
// 1 without a prototype, 2 without a handle, else the client's status with
// the object's handle stored in the second entry.
int RT_CLI_CREATE_OBJECT(void* const* args, int count);
// (method prototype, handle, return field unless the prototype begins with
// "void ", the method's arguments...): the client's result code; 1 without
// a prototype, 2 without a handle or a return field.
int RT_CLI_INVOKE_METHOD(void* const* args, int count);
// (handle by reference): the client's answer.
int RT_CLI_DESTROY_OBJECT(void* const* args, int count);
// (handle by reference): the event; the sending object's handle stored.
int RT_CLI_WAIT_FOR_EVENT(void* const* args, int count);
// (feature bits, u32): 1 when the client agreed every bit asked.
int RT_CHECK_CLI_FEATURE(void* const* args, int count);
// (local file or path text, client path by reference) and (client path by
// reference, local file or path text): the transfer's result, the client
// path as the client left it copied back. A file argument names its data
// file: the file manager's name plus ".dat".
int RT_SEND_FILE(void* const* args, int count);
int RT_RECV_FILE(void* const* args, int count);
// (buffer, size u32, length u32 by reference): at most the smaller of the
// size and the buffer's own size read in; the whole length stored.
int RT_READ_CLIPBOARD(void* const* args, int count);
// (text, length u32): the text's first `length` bytes, within its size.
int RT_WRITE_CLIPBOARD(void* const* args, int count);
// (name, value by reference, optional length u32 by reference): as much of
// the constant as fits the value (no blank fill), its full length stored;
// 1 only when it all fitted, 0 for an unknown name.
int RT_GET_CLIENT_CONSTANT(void* const* args, int count);
// The system library's "rt_resolve_url": its four words to the resource
// resolver as a URL reference.
int rt_resolve_url(void* const* args, int count);
}  // namespace rtclient
