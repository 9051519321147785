// Process information and terminal routines (rtproc.h).
#include "rtlib/internal/rtproc.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "drivers/drivers.h"
#include "filemgr/filemgr.h"
#include "formats/formats.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "foundation/system.h"
#include "procrt/procrt.h"
#include "rtlib/internal/rtpass.h"
#include "screen/screen.h"
#include "session/sesproc.h"

namespace {

// Fixed when the engine is built.
constexpr const char* kReleaseDate = "2026-12-15";
// The preprocessor fixes date and time when this source file is compiled, so an incremental build
// that leaves it alone keeps the earlier values.
constexpr const char* kCompileDate = __DATE__;
constexpr const char* kCompileTime = __TIME__;
constexpr size_t kKeatermColumns = 80;
constexpr char kEsc = '\x1B';

// The invoker of the calling process, or null.
PCB* invoker_of(const RtArgs& a) { return a.caller() != nullptr ? pi_invoker(a.caller()) : nullptr; }

// Stores `n` bytes into argument 0 when it holds them: 1, else 0 with
// nothing written.
int store(const RtArgs& a, const void* from, size_t n) {
  // The size test comes before the copy so that a short argument is never overrun; an argument
  // longer than n keeps its remaining bytes.
  if (a.data(0) == nullptr || a.size(0) < n) return 0;
  std::memcpy(a.data(0), from, n);
  return 1;
}

int store_u32(const RtArgs& a, int i, uint32_t v) {
  if (a.data(i) == nullptr || a.size(i) < 4) return 0;
  put_le32(a.data(i), v);
  return 1;
}

// A byte of the invoker's invocation identity.
int invoker_bytes(void* const* args, int count, size_t at, size_t n) {
  // at and n select a field of the invocation record by offset and length. A caller without an
  // invoker gives 0 and leaves its argument untouched.
  RtArgs a(args, count);
  const PCB* inv = invoker_of(a);
  return inv != nullptr ? store(a, inv->invoc + at, n) : 0;
}

// 0 also stands for "no current frame", so a caller that must tell the two apart tests cur_frm
// first, as RT_GET_FRM_CLASS does.
uint8_t frame_class(const PCB* p) { return p->cur_frm != nullptr ? p->cur_frm[CFRM_TYPE] : 0; }
uint32_t frame_seq(const PCB* p) { return p->cur_frm != nullptr ? get_le32(p->cur_frm + CFRM_SEQ) : 0; }
// The alternate image number of the current image, 0 without one.
uint8_t alt_image(const PCB* p) {
  return p->cur_img != nullptr && p->pdf7 != nullptr ? p->pdf7[kPdf7AltImage] : 0;
}

// A file argument's handle, or null.
ARB* file_arg(const RtArgs& a, int i) { return fm_arb_handles.get(a.file(i)); }

// Each record of `file` from its first on, as read into a buffer of the
// file's record length.
template <typename Fn>
void each_record(ARB* file, Fn fn) {
  FmArbKeep keep(file);
  const uint16_t len = fm_get_rec_len(file);
  // At least one byte is allocated so that a record length of 0 still gives a usable pointer.
  // Every read reuses this buffer, so fn must copy whatever it wants to keep.
  std::vector<uint8_t> rec(std::max<size_t>(len, 1));
  file->arb_rec = rec.data();
  file->arb_rlen = file->arb_cur_len = len;
  file->arb_key_no = 0;
  file->arb_mod = 0;
  if (!fm_start(file)) return;
  for (;;) {
    // Buffer, length and mode are set again before each read, so no read depends on what the one
    // before it, or fn, left in the handle.
    file->arb_rec = rec.data();
    file->arb_rlen = len;
    file->arb_mod = 0;
    if (!fm_rdnxt(file)) break;
    fn(rec.data(), size_t(len));
  }
}

// Writes one record of `n` bytes; false when the write fails.
bool write_record(ARB* file, uint8_t* rec, size_t n) {
  // The length is narrowed to 16 bits, so n must stay below 65536; the callers pass small fixed
  // records. This overwrites fields of the handle, which is why callers hold an FmArbKeep around
  // their loops.
  file->arb_rec = rec;
  file->arb_rlen = file->arb_cur_len = uint16_t(n);
  file->arb_mod = 0;
  return fm_write(file) != 0;
}

// Fills the field with blanks first, then copies the text over them: short text ends up padded,
// long text is cut at width, and no terminating zero is written.
void put_blank_text(uint8_t* to, size_t width, std::string_view text) {
  std::memset(to, ' ', width);
  std::memcpy(to, text.data(), std::min(width, text.size()));
}

// secs_size is both the least argument size accepted and the choice of width: 2 reads a u16, at
// most 65535 seconds, and 4 reads a u32. The call only records seconds and key in the caller's
// PCB.
int set_timeout(void* const* args, int count, uint32_t secs_size, uint16_t key) {
  RtArgs a(args, count);
  PCB* pcb = a.caller();
  if (pcb == nullptr || a.data(0) == nullptr || a.size(0) < secs_size) return 0;
  pcb->timeout_secs = secs_size == 2 ? get_le16(a.data(0)) : get_le32(a.data(0));
  pcb->timeout_key = key;
  return 1;
}

int pan(void* const* args, int count, bool vertical) {
  RtArgs a(args, count);
  if (a.data(0) == nullptr || a.size(0) < 1) return 0;
  com->com_pan_bits = rt_pan_bits(com->com_pan_bits, vertical, a.chars(0)[0]);
  return 1;
}

}  // namespace

// The two bits have opposite senses: kPanNoVertical is set to forbid vertical panning, kPanOn is
// set to allow panning. So '1' clears the first but sets the second, and '0' does the reverse. A
// flag that is neither leaves the bits as they are.
uint8_t rt_pan_bits(uint8_t bits, bool vertical, char flag) {
  if (flag != '0' && flag != '1') return bits;
  if (vertical) return flag == '1' ? uint8_t(bits & ~kPanNoVertical) : uint8_t(bits | kPanNoVertical);
  return flag == '1' ? uint8_t(bits | kPanOn) : uint8_t(bits & ~kPanOn);
}

RtHost rt_host() {
  RtHost h;
  ss_host_info(&h.model, &h.serial, &h.type, &h.name);
  return h;
}

// Cuts the prefix only when the text starts with it, so "C-ISAM Version X" gives "X" and other
// text passes through whole.
std::string rt_isam_version(const std::string& text) {
  static constexpr std::string_view kPrefix = "C-ISAM Version ";
  return text.starts_with(kPrefix) ? text.substr(kPrefix.size()) : text;
}

// Builds the whole table first, then writes the rows that have something to show. The result
// counts successful writes only; a failed write does not stop the rows after it. Rows go out in
// table order, not code order: code 15 comes second.
int rt_version(ARB* file, const RtHost& host, const std::string& isam) {
  if (file == nullptr) return 0;
  TextDesc uid{};
  os_uid(&uid);
  struct Row {
    uint32_t code;
    const char* label;
    std::string value;
    bool present;
  };
  const std::string data_path(com_text_view(com->com_data_path));
  const Row rows[] = {
      {0, "Engine Version", kEngineVersion, true},
      {15, "Release Date", kReleaseDate, true},
      {1, "Compile Date", kCompileDate, true},
      {2, "Compile Time", kCompileTime, true},
      {3, "Host Type", host.type, true},
      {4, "Host Model", host.model, !host.model.empty()},
      {5, "Host Serial No.", host.serial, !host.serial.empty()},
      {6, "Host Name", host.name, !host.name.empty()},
      {7, "OS Type", "UNIX", true},
      {9, "C-ISAM Version", rt_isam_version(isam), true},
      {10, "Engine Pathname", std::string(os_info(10)), true},
      {11, "Process ID", std::string(os_info(11)), true},
      {12, "Workstation", std::string(os_info(12)), true},
      {13, "User Name", std::string(com_text_try_view(uid)), true},
      {14, "ZIVUVARO", data_path, !data_path.empty()},
  };
  FmArbKeep keep(file);
  int written = 0;
  for (const Row& r : rows) {
    if (!r.present) continue;
    // The record is not cleared, so code, label and value together must cover all kRtVersionRow
    // bytes.
    uint8_t rec[kRtVersionRow];
    put_le32(rec, r.code);
    put_blank_text(rec + 4, kRtVersionLabel, r.label);
    put_blank_text(rec + 4 + kRtVersionLabel, kRtVersionValue, r.value);
    if (write_record(file, rec, sizeof rec)) ++written;
  }
  return written;
}

// Walks outward from the invoker of pcb, so level 1 is the direct invoker and pcb itself is not
// listed.
void rt_populate_stack(PCB* pcb, ARB* file) {
  if (pcb == nullptr || file == nullptr) return;
  FmArbKeep keep(file);
  uint32_t level = 0;
  for (PCB* p = pi_invoker(pcb); p != nullptr; p = pi_invoker(p)) {
    // Family 0 or a family above that of pcb ends the walk rather than being skipped. With pcb in
    // family 5, invokers of families 5 and 3 are listed, but one of family 7 stops the list there.
    if (p->family == 0 || p->family > pcb->family) break;
    uint8_t rec[kRtStackRec] = {};
    put_le32(rec, ++level);
    put_le32(rec + 4, p->family);
    const uint8_t alt = alt_image(p);
    // Under an alternate image the child is named by its one-byte slot, otherwise by its four-byte
    // sequence number. Without a current child the field keeps the zero from the initialiser.
    if (p->cur_chld != nullptr)
      put_le32(rec + 8, alt != 0 ? p->cur_chld[CCHLD_SLOT] : get_le32(p->cur_chld + CCHLD_SEQ));
    put_le32(rec + 12, frame_seq(p));
    rec[16] = frame_class(p);
    rec[17] = alt;
    rec[18] = p->invoc[INVOC_KIND];
    rec[19] = p->invoc[INVOC_TYPE];
    std::memcpy(rec + 20, p->invoc + INVOC_AP, 3);
    std::memcpy(rec + 23, p->invoc + INVOC_VER, 2);
    std::memcpy(rec + 25, p->invoc + INVOC_NAME, 30);
    rec[55] = p->pool != nullptr ? uint8_t(p->pool->scope & 0xFF) : 0;
    put_le32(rec + 56, p->handle);
    // Stopping at the first failed write keeps the levels in the file unbroken from 1.
    if (!write_record(file, rec, sizeof rec)) break;
  }
}

void rt_keaterm_exec(ARB* file, std::FILE* out) {
  // ESC P opens a device control string and ESC backslash below ends it, so the terminal takes the
  // records between them as data. Both are sent even when the file has no records.
  std::fprintf(out, "%cP4.z", kEsc);
  each_record(file, [out](const uint8_t* rec, size_t n) {
    // Only blanks are cut: a zero byte is part of the record.
    size_t len = std::min(n, kKeatermColumns);
    while (len > 0 && rec[len - 1] == ' ') --len;
    // Written by length because a record may hold zero bytes. A 100-byte record gives at most its
    // first 80 bytes, and an all-blank one gives an empty line.
    std::fwrite(rec, 1, len, out);
    std::fputc('\n', out);
  });
  std::fprintf(out, "%c\\", kEsc);
  // The closing sequence has no newline, so without the flush it could stay in the stream's
  // buffer.
  std::fflush(out);
}

// Reads up to a zero byte and returns 1, or 0 at end of input. Bytes past keep are still consumed,
// so the next call starts at the next message: with keep 4, "ABCDEF" and a zero store "ABCD". The
// zero is not stored, and the rest of buf is left alone.
int rt_keaget(std::FILE* in, char* buf, size_t keep) {
  for (size_t n = 0;; ++n) {
    // Kept as int so that EOF stays distinct from the byte 0xFF.
    const int c = std::fgetc(in);
    if (c == EOF) return 0;
    if (c == 0) return 1;
    if (n < keep) buf[n] = char(c);
  }
}

void rt_keaput(const std::string& text, std::FILE* out) {
  // %s stops at the first zero byte, so text after an embedded zero is not sent.
  std::fprintf(out, "$START$ %s $STOP$", text.c_str());
  std::fflush(out);
}

namespace rtproc {

int RT_GET_AP(void* const* args, int count) { return invoker_bytes(args, count, INVOC_AP, 3); }
int RT_GET_VER(void* const* args, int count) { return invoker_bytes(args, count, INVOC_VER, 2); }
int RT_GET_PROC_NAM(void* const* args, int count) { return invoker_bytes(args, count, INVOC_NAME, 30); }
int RT_GET_PROC_TYPE(void* const* args, int count) { return invoker_bytes(args, count, INVOC_TYPE, 1); }

int RT_GET_FRM_CLASS(void* const* args, int count) {
  RtArgs a(args, count);
  const PCB* inv = invoker_of(a);
  // Tested here because frame_class would turn a missing frame into 0, which would then be stored
  // as if it were a class.
  if (inv == nullptr || inv->cur_frm == nullptr) return 0;
  const uint8_t v = frame_class(inv);
  return store(a, &v, 1);
}

int RT_GET_FRM_SNO(void* const* args, int count) {
  RtArgs a(args, count);
  const PCB* inv = invoker_of(a);
  if (inv == nullptr || inv->cur_frm == nullptr) return 0;
  return store_u32(a, 0, frame_seq(inv));
}

int RT_GET_ALT_IMG_NO(void* const* args, int count) {
  RtArgs a(args, count);
  const PCB* inv = invoker_of(a);
  if (inv == nullptr || inv->cur_img == nullptr) return 0;
  const uint8_t v = alt_image(inv);
  return store(a, &v, 1);
}

int RT_VPAN(void* const* args, int count) { return pan(args, count, true); }
int RT_PAN(void* const* args, int count) { return pan(args, count, false); }
// 80 columns give 0, 81 give 1.
int RT_WIDE_SCREEN(void* const*, int) { return com->com_scr_cols >= 81 ? 1 : 0; }

// (rows, columns: u32 by reference).
int RT_SCREEN_SIZE(void* const* args, int count) {
  RtArgs a(args, count);
  // Both arguments are checked before either is stored, so the caller never gets rows without
  // columns; the results of store_u32 can then be ignored.
  if (a.size(0) < 4 || a.size(1) < 4 || a.data(0) == nullptr || a.data(1) == nullptr) return 0;
  store_u32(a, 0, com->com_scr_rows);
  store_u32(a, 1, com->com_scr_cols);
  return 1;
}

// (item information by reference, row, column: u32 by reference): the
// item under the position, or zeros when none lies there.
int RT_GET_ITEM(void* const* args, int count) {
  RtArgs a(args, count);
  if (a.data(0) == nullptr || a.size(0) < wm::kItemInfoSize || a.size(1) < 4 || a.size(2) < 4) return 0;
  wm::ItemInfo info;
  const wm::Pos at{int32_t(get_le32(a.data(1))), int32_t(get_le32(a.data(2)))};
  // Finding no item is not a failure: the routine still returns 1, and the caller recognises the
  // case by the zeroed record.
  if (wm::wm_get_itm(at, &info, false) == 1)
    wm::item_info_put(a.data(0), info);
  else
    std::memset(a.data(0), 0, wm::kItemInfoSize);
  return 1;
}

// (seconds: u16 by reference).
int RT_SLEEP(void* const* args, int count) {
  RtArgs a(args, count);
  if (a.data(0) == nullptr || a.size(0) < 2) return 0;
  ss_sleep(get_le16(a.data(0)));
  return 1;
}

int RT_SET_TIMEOUT(void* const* args, int count) { return set_timeout(args, count, 2, kRtTimeoutKey); }
int RT_SET_TIMEOUT_510(void* const* args, int count) { return set_timeout(args, count, 4, kRtTimeoutKey510); }

// (file).
int RT_KEATERM_EXEC(void* const* args, int count) {
  RtArgs a(args, count);
  ARB* file = file_arg(a, 0);
  if (file == nullptr) return 0;
  rt_keaterm_exec(file, stdout);
  return 1;
}

// (buffer by reference, length: u32 by reference).
int RT_KEAGET(void* const* args, int count) {
  RtArgs a(args, count);
  if (a.data(0) == nullptr || a.size(1) < 4) return 0;
  // The requested length is capped by the real size of the buffer: 100 asked for a 30-byte
  // argument keeps 30.
  const size_t keep = std::min<size_t>(get_le32(a.data(1)), a.size(0));
  return rt_keaget(stdin, a.chars(0), keep);
}

// (text).
int RT_KEAPUT(void* const* args, int count) {
  RtArgs a(args, count);
  std::string text;
  if (!a.null_terminate_arg(0, &text)) return 0;
  rt_keaput(text, stdout);
  return 1;
}

// (length: u32 by reference, text).
int RT_BUF_LEN(void* const* args, int count) {
  RtArgs a(args, count);
  std::string text;
  if (!a.null_terminate_arg(1, &text)) return 0;
  return store_u32(a, 0, uint32_t(text.size()));
}

int RT_MAX_LEN(void* const* args, int count) {
  RtArgs a(args, count);
  if (a.at(1) == nullptr) return 0;
  // This is the size of the argument itself, whatever it holds; RT_BUF_LEN gives the length of the
  // text in it.
  return store_u32(a, 0, a.size(1));
}

// (file): the rows written.
int RT_VERSION(void* const* args, int count) {
  RtArgs a(args, count);
  // A null file needs no test here, since rt_version returns 0 for it; 0 can therefore also mean
  // that no row could be written.
  return rt_version(file_arg(a, 0), rt_host(), isversnumber());
}

// (file).
int RT_POPULATE_STACK(void* const* args, int count) {
  RtArgs a(args, count);
  ARB* file = file_arg(a, 0);
  // rt_populate_stack returns nothing and ignores nulls silently, so they are tested here to give
  // the caller a 0. A result of 1 does not show that every level was written.
  if (a.caller() == nullptr || file == nullptr) return 0;
  rt_populate_stack(a.caller(), file);
  return 1;
}

}  // namespace rtproc
