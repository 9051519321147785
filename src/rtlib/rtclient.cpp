// The graphical client's services as ILF routines (rtclient.h): each turns
// its PASS entries into a request of the server's client protocol.
#include "rtlib/internal/rtclient.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "filemgr/descriptors.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "foundation/system.h"
#include "rtlib/internal/rtdsgn.h"
#include "rtlib/internal/rtpass.h"
#include "screen/screen.h"
#include "screen/tmnet.h"

namespace {

// The longest URL the client is given.
inline constexpr size_t kUrlMax = 4095;

bool connected() { return com->com_conn != 0; }

// Stores a binary value into entry i by its size (1, 2 or 4 bytes).
void put_value(const RtArgs& a, int i, uint32_t v) {
  // An entry without data is skipped, so a caller may leave out an optional output. The value is
  // cut to the entry's width: 300 stored in a one-byte entry becomes 44. An entry of another size
  // is left as it was.
  uint8_t* p = a.data(i);
  if (p == nullptr) return;
  switch (a.size(i)) {
    case 1: p[0] = uint8_t(v); break;
    case 2: put_le16(p, uint16_t(v)); break;
    case 4: put_le32(p, v); break;
    default: break;
  }
}

// How many bytes of entry `text` a routine uses: the length entry `len`
// when given and not negative, never more than the entry's size.
size_t bounded_len(const RtArgs& a, int text, int len) {
  // With an 80-byte text, a length of 200 gives 80, a length of 0 gives 0, and a negative or
  // missing length gives the full 80.
  const int32_t asked = a.value(len);
  return a.at(len) != nullptr && asked >= 0 ? std::min(size_t(asked), size_t(a.size(text))) : a.size(text);
}

// The arguments of an object request: every entry from `first` on, in order.
std::vector<TmnetObjArg> obj_args(const RtArgs& a, int first) {
  std::vector<TmnetObjArg> args;
  for (int i = first; i < a.n(); ++i)
    args.push_back({is_elem_alp(a.at(i)->elem_type()), a.chars(i), a.size(i)});
  return args;
}

// The local name of a transfer: a file argument's data file, else the text.
std::string local_name(const RtArgs& a, int i) {
  // A file argument whose name can't be found gives an empty string, which both transfer routines
  // turn into a result of 0.
  if (a.at(i) != nullptr && a.at(i)->area_type() == 2) {
    ARB* arb = a.file_arb(i);
    FmName name{};
    if (arb == nullptr || !fm_nam(arb, &name) || name.text == nullptr) return {};
    return std::string(name.text, name.len) + ".dat";
  }
  std::string text;
  a.null_terminate_arg(i, &text);
  return text;
}

// Runs a transfer with the client path of entry `path` in a buffer of its
// size plus one, copying the buffer back as the transfer left it.
template <typename Fn>
int with_client_path(const RtArgs& a, int path, Fn fn) {
  const size_t size = a.size(path);
  // The extra zero byte ends the path even when it fills the whole entry. Only `size` bytes go
  // back, so that terminator never lands beyond the entry. The copy back happens whatever the
  // transfer returns.
  std::vector<char> buf(size + 1, '\0');
  std::memcpy(buf.data(), a.chars(path), size);
  const int r = fn(buf.data(), size);
  std::memcpy(a.chars(path), buf.data(), size);
  return r;
}

}  // namespace

namespace rtclient {

int RT_LOAD_URL(void* const* args, int count) {
  RtArgs a(args, count);
  if (a.data(0) == nullptr || !connected()) return 0;
  // The limit applies before trimming: a 5000-byte entry with no length given is cut to its first
  // 4095 bytes.
  const std::string url = rt_trimmed(a.chars(0), std::min(bounded_len(a, 0, 1), kUrlMax));
  return tmnet_srv_load_url(url.c_str(), url.size());
}

int RT_CLI_CREATE_OBJECT(void* const* args, int count) {
  RtArgs a(args, count);
  // Results 1 and 2 name the missing argument, prototype or handle, and are given even when no
  // client is connected. Only after that does a missing connection give 0.
  if (a.at(0) == nullptr) return 1;
  if (a.at(1) == nullptr) return 2;
  if (!connected()) return 0;
  const std::string proto = rt_trimmed(a.chars(0), a.size(0));
  TmnetObjRequest req;
  // The request points into `proto`, so the string must stay alive and unchanged until the call
  // returns.
  req.text = proto.data();
  req.text_len = proto.size();
  req.args = obj_args(a, 2);
  uint32_t handle = 0;
  const int32_t r = tmnet_srv_create_object(req, &handle);
  // On -1 the caller's handle entry keeps its old value.
  if (r != -1) put_value(a, 1, handle);
  return r;
}

int RT_CLI_INVOKE_METHOD(void* const* args, int count) {
  RtArgs a(args, count);
  if (a.at(0) == nullptr) return 1;
  if (a.at(1) == nullptr) return 2;
  const std::string proto = rt_trimmed(a.chars(0), a.size(0));
  TmnetObjRequest req;
  req.text = proto.data();
  req.text_len = proto.size();
  // Only the low eight bits of the handle are sent, so 259 is sent as 3.
  req.handle = uint32_t(a.value(1)) & 0xFF;
  int next = 2;
  // A prototype beginning with exactly "void ", in lower case and with the blank, has no result,
  // so its arguments start at entry 2. For any other, entry 2 receives the result and the
  // arguments start at entry 3. A missing result entry gives 2, the same code as a missing handle.
  if (proto.compare(0, 5, "void ") != 0) {
    if (a.at(2) == nullptr) return 2;
    req.result = a.chars(2);
    req.result_len = a.size(2);
    next = 3;
  }
  if (!connected()) return 0;
  req.args = obj_args(a, next);
  return tmnet_srv_invoke_method(&req);
}

int RT_CLI_DESTROY_OBJECT(void* const* args, int count) {
  RtArgs a(args, count);
  if (a.at(0) == nullptr || !connected()) return 0;
  return tmnet_srv_destroy_object(uint32_t(a.value(0)));
}

int RT_CLI_WAIT_FOR_EVENT(void* const* args, int count) {
  RtArgs a(args, count);
  if (a.at(0) == nullptr || !connected()) return 0;
  uint32_t handle = 0;
  const int32_t event = tmnet_srv_wait_for_event(&handle);
  // On -1 the handle entry is not written.
  if (event != -1) put_value(a, 0, handle);
  return event;
}

int RT_CHECK_CLI_FEATURE(void* const* args, int count) {
  RtArgs a(args, count);
  if (a.at(0) == nullptr || !connected()) return 0;
  // Any answer other than 1 counts as the feature being absent.
  return tmnet_srv_check_feature(uint32_t(a.value(0))) == 1 ? 1 : 0;
}

int RT_SEND_FILE(void* const* args, int count) {
  RtArgs a(args, count);
  if (a.at(0) == nullptr || a.at(1) == nullptr) return 0;
  const std::string local = local_name(a, 0);
  // The comma expression reports the fault and then returns 0. It comes before the test for an
  // empty name, so a lost connection is reported even when the local name is unusable.
  if (!connected()) return os_fault(kRtModule, __LINE__, "RT_SEND_FILE: Client not connected"), 0;
  if (local.empty()) return 0;
  return with_client_path(a, 1, [&](char* path, size_t size) { return tmnet_srv_send_file(local.c_str(), path, size); });
}

int RT_RECV_FILE(void* const* args, int count) {
  RtArgs a(args, count);
  if (a.at(0) == nullptr || a.at(1) == nullptr) return 0;
  const std::string local = local_name(a, 1);
  if (!connected()) return os_fault(kRtModule, __LINE__, "RT_RECV_FILE: Client not connected"), 0;
  // The entries are the reverse of RT_SEND_FILE: 0 is the client path and 1 the local file.
  // ss_make_path must succeed on the local name before any transfer starts.
  if (local.empty() || !ss_make_path(local.c_str())) return 0;
  return with_client_path(a, 0, [&](char* path, size_t size) { return tmnet_srv_recv_file(path, local.c_str(), size); });
}

int RT_READ_CLIPBOARD(void* const* args, int count) {
  RtArgs a(args, count);
  if (a.data(0) == nullptr || !connected()) return 0;
  size_t len = 0;
  const int r = tmnet_srv_read_from_clipboard(a.chars(0), bounded_len(a, 0, 1), &len);
  // The length is stored whatever the result is; it is 0 if the read never set it.
  put_value(a, 2, uint32_t(len));
  return r;
}

int RT_WRITE_CLIPBOARD(void* const* args, int count) {
  RtArgs a(args, count);
  if (a.data(0) == nullptr || !connected()) return 0;
  // The text is sent untrimmed, so trailing blanks within the length are part of it.
  return tmnet_srv_write_to_clipboard(a.chars(0), bounded_len(a, 0, 1));
}

int RT_GET_CLIENT_CONSTANT(void* const* args, int count) {
  RtArgs a(args, count);
  if (a.at(0) == nullptr || a.at(1) == nullptr || !connected()) return 0;
  std::string name;
  a.null_terminate_arg(0, &name);
  const char* value = tmnet_srv_get_constant(name.c_str());
  if (value == nullptr) return 0;
  const size_t len = std::strlen(value);
  // The full length is stored even when the value doesn't fit. A 12-character value for an 8-byte
  // entry stores 12, copies 8 bytes and returns 0. A shorter value is neither blank-filled nor
  // terminated, so the caller needs this length to find its end.
  if (a.at(2) != nullptr) put_value(a, 2, uint32_t(len));
  const size_t room = a.size(1);
  std::memcpy(a.chars(1), value, std::min(len, room));
  return len <= room ? 1 : 0;
}

int rt_resolve_url(void* const* args, int count) {
  // The arguments are used here as plain pointers, not through RtArgs, so no entry sizes are
  // known.
  if (count < 4 || args[0] == nullptr) return 0;
  return ss_resolve_url(kResourceUrl, static_cast<const char*>(args[0]), static_cast<uint8_t*>(args[1]),
                        static_cast<uint32_t*>(args[2]), static_cast<uint8_t*>(args[3]));
}

}  // namespace rtclient
