// Resource resolution (pires.h).
#include "procrt/internal/pires.h"

#include <cstring>
#include <string>
#include <unordered_map>

#include "formats/formats.h"
#include "compiler/pcem.h"
#include "editors/editors.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/memory.h"
#include "foundation/foundation.h"
#include "foundation/system.h"
#include "procrt/internal/plem.h"
#include "procrt/internal/plres.h"
#include "screen/widgets.h"

namespace {

constexpr const char* kModule = KIVO_MODULE;

// The text a record holds from RES_DATA (its stored length, up to a NUL),
// without trailing blanks.
std::string res_text(const uint8_t* rec, uint32_t stored) {
  const char* p = reinterpret_cast<const char*>(rec + RES_DATA);
  size_t n = 0;
  while (n < stored && p[n] != '\0') ++n;
  while (n > 0 && p[n - 1] == ' ') --n;
  return std::string(p, n);
}

// A file of the resource directory may be named only inside it.
bool safe_name(const std::string& name) {
  return !name.empty() && name[0] != '/' && name.find("..") == std::string::npos;
}

// Fetches a URL (kind 4) or a file (other kinds) through the resource
// fetcher: without a buffer its length goes to the record's resolved
// length. With one, the length is found again first: one other than the
// record's resolved length (the resource changed since its length was
// told) or more than the capacity reads nothing and gives 0, the record
// then holding the new length; else that many bytes are read.
int fetch(int kind, const std::string& ref, uint8_t* rec, uint8_t* buffer, uint32_t capacity) {
  uint32_t size = 0;
  if (!ss_resolve_url(kind, ref.c_str(), rec + RES_W4, &size, nullptr)) return 0;
  const uint32_t told = get_le32(rec + kResResolvedLen);
  put_le32(rec + kResResolvedLen, size);
  if (buffer == nullptr) return 1;
  if ((told != 0 && told != size) || size > capacity) return 0;
  return ss_resolve_url(kind, ref.c_str(), rec + RES_W4, &size, buffer);
}

// The referenced record and its length; null when not found. A bad type
// is the system error `what`.
uint8_t* ref_record(const PiResRef* ref, uint32_t* len, const char* what) {
  if (ref == nullptr) return nullptr;
  switch (ref->type) {
    case kResRefModule: return pi_module_res(ref->ptr, ref->no, len);
    case kResRefRecord: {
      if (ref->ptr == nullptr) return nullptr;
      uint8_t* rec = const_cast<uint8_t*>(ref->ptr);
      // A record given by itself holds its stated length, never more than
      // the largest RES record.
      uint64_t want = uint64_t(kResHdrSize) + get_le32(rec + RES_DLEN);
      *len = uint32_t(want < uint64_t(kResMaxSize) ? want : uint64_t(kResMaxSize));
      return rec;
    }
    default:
      os_fault(kModule, __LINE__, what, int(ref->type));
      return nullptr;
  }
}

// The headers of the modules whose own slots name their resources, and
// the handle each was given.
HandleTable<uint8_t>& module_headers() {
  static HandleTable<uint8_t> t("module resources");
  return t;
}
std::unordered_map<const uint8_t*, uint32_t>& module_handles() {
  static std::unordered_map<const uint8_t*, uint32_t> m;
  return m;
}

}  // namespace

uint32_t pi_module_res_handle(const uint8_t* em) {
  if (em == nullptr) return 0;
  auto [it, fresh] = module_handles().try_emplace(em, 0);
  if (fresh) it->second = module_headers().put(const_cast<uint8_t*>(em));
  return it->second;
}

void pi_module_res_release(const uint8_t* em) {
  auto it = module_handles().find(em);
  if (it == module_handles().end()) return;
  module_headers().release(it->second);
  module_handles().erase(it);
}

uint8_t* pi_module_res(const uint8_t* em, uint32_t no, uint32_t* len) {
  if (em == nullptr) return nullptr;
  ARB* res = emrec_arb(em, em_handle_off(EMS_RES));
  if (res == nullptr) return nullptr;
  for (const PlRec& r : pl_sub_records(res))
    if (r.len >= kResHdrSize && get_le16(r.p + RES_NO) == no) {
      *len = r.len;
      return r.p;
    }
  return nullptr;
}

int pi_resolve_res(uint8_t* rec, uint32_t len, uint8_t* buffer, uint32_t capacity) {
  if (rec == nullptr || len < uint32_t(kResHdrSize)) return 0;
  uint32_t stored = get_le32(rec + RES_DLEN);
  if (stored > len - uint32_t(kResHdrSize)) {
    os_fault(kModule, __LINE__, "pi_resolve_res() - length %u beyond the record (%u)", stored, len);
    return 0;
  }
  uint8_t kind = rec[RES_TYPE];
  switch (kind) {
    case 1:
    case 2:
    case 3:
      put_le32(rec + kResResolvedLen, stored);
      if (buffer == nullptr) return 1;
      if (stored > capacity) return 0;
      std::memcpy(buffer, rec + RES_DATA, stored);
      return 1;
    case kResUrl:
    case kResFile: return fetch(kind, res_text(rec, stored), rec, buffer, capacity);
    case kResDirFile: {
      std::string name = res_text(rec, stored);
      if (!safe_name(name)) return 0;
      char ap[4] = {}, ver[3] = {};
      std::memcpy(ap, rec + RES_AP, 3);
      std::memcpy(ver, IS_ZUV_AP(ap) ? reinterpret_cast<const uint8_t*>("00") : rec + RES_VER, 2);
      std::string dir = fm_src_path(ap, ver, PATH_TYPE_RESOURCE);
      if (dir.empty()) return 0;
      return fetch(kResFile, dir + "/" + name, rec, buffer, capacity);
    }
    default: return 0;
  }
}

uint8_t* pi_get_cres_info(const PiResRef* ref) {
  uint32_t len = 0;
  uint8_t* rec = ref_record(ref, &len, "pi_get_res_info(%d) got bad type");
  if (rec == nullptr || !pi_resolve_res(rec, len, nullptr, 0)) return nullptr;
  return rec;
}

int pi_get_res_info(const PiResRef* ref, uint8_t* out) {
  uint8_t* rec = pi_get_cres_info(ref);
  if (rec == nullptr) return 0;
  std::memcpy(out, rec, kResInfoSize);
  return 1;
}

int pi_get_res(const PiResRef* ref, uint8_t* buffer, uint32_t capacity) {
  uint32_t len = 0;
  uint8_t* rec = ref_record(ref, &len, "pi_get_res(%d) got bad type");
  return rec != nullptr && buffer != nullptr && pi_resolve_res(rec, len, buffer, capacity);
}

namespace {

static_assert(kWmResInfoSize == size_t(kResInfoSize));
static_assert(kWmResInfoKind == size_t(RES_TYPE) && kWmResInfoLen == size_t(kResResolvedLen));

// The record a window-manager reference names, as a reference of ours.
bool wm_ref(const WmResId& id, PiResRef* out) {
  uint8_t* at = nullptr;
  uint16_t type = 0;
  switch (id.type) {
    case kWmResModule:
      at = module_headers().find(id.handle);
      type = kResRefModule;
      break;
    case kWmResRecord:
      at = pl_res_body(id.handle);
      type = kResRefRecord;
      break;
    default: return false;
  }
  if (at == nullptr) return false;
  *out = PiResRef{at, id.number, type};
  return true;
}
int wm_info(const WmResId& id, uint8_t* out) {
  PiResRef r;
  return wm_ref(id, &r) ? pi_get_res_info(&r, out) : 0;
}
uint8_t* wm_cres_info(const WmResId& id) {
  PiResRef r;
  return wm_ref(id, &r) ? pi_get_cres_info(&r) : nullptr;
}
int wm_get(const WmResId& id, uint8_t* buffer, uint32_t capacity) {
  PiResRef r;
  return wm_ref(id, &r) ? pi_get_res(&r, buffer, capacity) : 0;
}

}  // namespace

const WmResFns* pi_wm_res_fns() {
  // A type-2 reference is the image editor's.
  static const WmResFns fns{wm_info, wm_cres_info, wm_get, ie_get_res_info, ie_get_res};
  return &fns;
}
