// The SUMMARY description (ddsum.h).
#include "dictionary/internal/ddsum.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dictionary/internal/dd1.h"
#include "dictionary/internal/ddcmpl.h"
#include "dictionary/internal/ddio.h"
#include "dictionary/internal/dfield.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "foundation/system.h"

namespace {

namespace el = delem_off;
namespace fl = dfield_off;
namespace lay = dfile_lay;

// Elements of kinds 2 to 5 get no field line and are left out of the field count.
bool grouped(const uint8_t* e) { return e[el::kind] >= 2 && e[el::kind] <= 5; }
bool binary_date(uint8_t type) { return type == kElemDateBj || type == kElemDateBg; }

// The bootstrap reads these bytes as numbers: a digit, else "0".
char digit_or_zero(uint8_t c) { return c >= '0' && c <= '9' ? char(c) : '0'; }

void add(std::string* out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void add(std::string* out, const char* fmt, ...) {
  // A line is cut at 255 characters. vsnprintf returns the length the full text would have had, so
  // the append is limited to what the buffer holds.
  char line[256];
  va_list ap;
  va_start(ap, fmt);
  const int n = std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  if (n > 0) out->append(line, std::min<size_t>(size_t(n), sizeof line - 1));
}

// The name has no terminator, so it may be printed only with a precision, as in %22.22s, which
// bounds the read.
const char* name_of(const uint8_t* e) { return reinterpret_cast<const char*>(e + el::name); }

void segment(std::string* out, const uint8_t* e, const char* order, int pos, int offset, int len, int type) {
  add(out, "SEGMENT:  %22.22s %1.1s %d %d %d %d\n", name_of(e), order, pos, offset, len, type);
}

// The segment lines of one field: a binary date of 8 bytes is two.
bool segments(std::string* out, const uint8_t* e, const char* order, int pos, int offset) {
  // False means that the type has no segment code; nothing has been added to out in that case.
  const uint8_t type = e[el::type];
  const int len = get_le16(e + el::length);
  if (binary_date(type)) {
    segment(out, e, order, pos, offset, 4, 8);
    // A field at position 3, offset 10 and length 8 gives position 3 at offset 10 and position 4
    // at offset 14, each 4 bytes long.
    if (len == 8) {
      // The second half takes the element's own order, while the first takes the one the caller
      // passed.
      const char own[2] = {char(e[fl::order]), 0};
      segment(out, e, own, pos + 1, offset + 4, 4, 8);
    }
    return true;
  }
  int code;
  if (type == kElemBinary) code = 8;
  else if (type == 1 || type == 3 || type == 4 || (type >= 8 && type <= 13) || type == 15) code = 1;
  else return false;
  segment(out, e, order, pos, offset, len, code);
  return true;
}

// An internal error of the description: nothing of the file is written.
std::string refuse(const char* text, int line) {
  // The line is that of the calling check, so the fault names the place that refused. The empty
  // result drops the lines gathered so far.
  os_fault(KIVO_MODULE, line, "%s", text);
  return {};
}

}  // namespace

// The elements must come in the order of dd_file_records, since the members of a group are found
// by their place after its header. Both images must hold as many bytes as the record length in fi.
std::string dd_summary_text(const uint8_t* fi, const std::vector<std::vector<uint8_t>>& elements, const uint8_t* init,
                            const uint8_t* null) {
  std::string out;
  int fields = 0;
  // The same test as in the loop that writes the field lines, so that the count on the FILE line
  // agrees with them.
  for (auto& e : elements) fields += grouped(e.data()) ? 0 : 1;
  const char b14[2] = {digit_or_zero(fi[lay::second_kind]), 0}, b18[2] = {digit_or_zero(fi[18]), 0};
  const int keys = std::min<int>(fi[lay::key_count], lay::kMaxKeys);
  add(&out, "FILE:  %8.8s %d %d %1.1s %d %1.1s %d %d\n", reinterpret_cast<const char*>(fi), fi[12], fi[lay::org], b14,
      get_le16(fi + lay::rlen), b18, keys, fields);
  for (int k = 0; k < keys; ++k) {
    const uint32_t seq = get_le32(fi + lay::key_seqs + 4 * k);
    size_t at = 0;
    while (at < elements.size() && get_le32(elements[at].data() + fl::seq) != seq) ++at;
    if (at == elements.size()) {
      return refuse("bld_sum_fi() inv key segment", __LINE__);
    }
    const uint8_t* e = elements[at].data();
    const uint8_t dups = e[fl::dups];
    // Duplicates '1' on key 0 with key type 2 give 1 + 4 + 2 = 7; blank duplicates on key 3 with
    // type 1 give 17.
    const int flags = (dups == '1' ? 1 : dups == ' ' ? 17 : 0) + (e[fl::key_no] == 0 ? 4 : 0) + (e[fl::key_type] == 2 ? 2 : 0);
    const char order[2] = {char(e[fl::order]), 0};
    add(&out, "KEY:  %22.22s %1.1s %d %d %d\n", name_of(e), order, e[fl::key_no], flags, fi[lay::seg_counts + k]);
    if (e[el::kind] != 2) {
      // A single element passes "+" for its segment, its own order being on the KEY line. Kind 3
      // gets a KEY line but no segments.
      if (e[el::kind] != 3 && !segments(&out, e, "+", get_le16(e + el::field_no), get_le16(e + el::offset))) {
        return refuse("bld_sum_fi() inv key segment", __LINE__);
      }
      continue;
    }
    bool closed = false;
    for (size_t i = at + 1; i < elements.size() && !closed; ++i) {
      const uint8_t* m = elements[i].data();
      // Noted before the member is written, so the closing element still gets its segments and the
      // loop ends after it.
      closed = std::memcmp(m + el::name, e + el::tok_name, el::kNameLen) == 0;
      // An inner header has no segment of its own; its members follow as elements of this same
      // list.
      if (m[el::kind] == 2 || m[el::kind] == 3) continue;
      const char own[2] = {char(m[fl::order]), 0};
      const int pos = get_le16(m + el::field_no), off = get_le16(m + el::offset), len = get_le16(m + el::length);
      // An occurs of 0 counts as one occurrence.
      for (int o = 0; o < std::max<int>(1, get_le16(m + el::occurs)); ++o) {
        // Each 8-byte date uses up two positions. Two occurrences from position 5 and offset 20
        // give positions 5 to 8 at offsets 20, 24, 28 and 32. Other types advance by one position
        // and len bytes.
        if (binary_date(m[el::type]) && len == 8) {
          segment(&out, m, own, pos + 2 * o, off + 8 * o, 4, 8);
          segment(&out, m, own, pos + 2 * o + 1, off + 8 * o + 4, 4, 8);
        } else if (!segments(&out, m, own, pos + o, off + o * len)) {
          return refuse("bld_sum_fi() inv key segment", __LINE__);
        }
      }
    }
    // Without its closing element the group would have run on to the end of the list, so the whole
    // description is refused.
    if (!closed) {
      return refuse("bld_sum_fi() group thru not found", __LINE__);
    }
  }
  for (auto& v : elements) {
    const uint8_t* e = v.data();
    if (grouped(e)) continue;
    add(&out, "%22.22s %d %d %d %d\n", name_of(e), std::max<int>(1, get_le16(e + el::occurs)), e[el::type],
        get_le16(e + el::offset), get_le16(e + el::length));
  }
  const size_t rlen = get_le16(fi + lay::rlen);
  dd_summary_hex(&out, init, rlen);
  dd_summary_hex(&out, null, rlen);
  return out;
}

void bld_sum_fi(DdCtx* ctx, const uint8_t* fi) {
  // The variable only has to exist; its value is not looked at. The later returns are silent as
  // well, so a summary that cannot be opened does not fail the compile.
  if (std::getenv("DD_SUMMARY_FILE") == nullptr) return;
  FDB f{};
  const char ap[4] = {ctx->ap[0], ctx->ap[1], ctx->ap[2], 0};
  const char ver[3] = {ctx->ver[0], ctx->ver[1], 0};
  INIT_SRC_PATH(&f, ap, ver, "SUMMARY", PATH_TYPE_DATA);
  f.fdb_path.path_tmp_no = 0;
  std::memset(f.fdb_path.path_fill, ' ', sizeof f.fdb_path.path_fill);
  uint8_t path[sizeof(PATH)];
  std::memcpy(path, &f.fdb_path, sizeof path);
  const TextDesc* built = ss_bld_path(path, &com->com_aux_path, &com->com_data_path, nullptr, nullptr);
  if (built == nullptr) return;
  const std::string name(com_text_view(*built).data(), strnlen(com_text_view(*built).data(), built->len));
  // O_APPEND puts each write at the end, so compiling a file again adds another description.
  // O_NOFOLLOW refuses a symbolic link as the last part of the path, and a new file is for its
  // owner alone.
  const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  char head[8] = {};
  // One byte less than the buffer is read, so the zeroed head stays terminated for sscanf.
  const ssize_t got = ::pread(fd, head, sizeof head - 1, 0);
  short first = 0;
  std::string text;
  // An empty file first gets the line "1", which bs_summary_header expects; later descriptions are
  // added without it.
  if (got <= 0 || std::sscanf(head, "%hd", &first) != 1) text = "1\n";
  auto elems = dd_file_records(ctx->elem, 2, ctx->file, el::file, kDelemSize, "bad read - delem file");
  text += dd_summary_text(fi, elems, ctx->init_img, ctx->null_img);
  size_t at = 0;
  while (at < text.size()) {
    const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    if (n <= 0) break;
    // A write may take only part of the text; the loop goes on from there.
    at += size_t(n);
  }
  ::close(fd);
}

void dd_summary_hex(std::string* out, const uint8_t* img, size_t len) {
  // Forty bytes make a line of 80 digits: 100 bytes give lines of 40, 40 and 20 bytes, and a
  // length of 0 gives none.
  for (size_t at = 0; at < len; at += 40) {
    for (size_t i = at; i < len && i < at + 40; ++i) add(out, "%02X", img[i]);
    out->push_back('\n');
  }
}
