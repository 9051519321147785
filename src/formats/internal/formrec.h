// The FORM and PRINTER records of the system files (filemgr/internal/sysfdb.h
// INIT_DFORM_FDB, INIT_DPRTR_FDB) as the report's set-up reads them: a
// printer form's page size, form feeds, kind and control string; a
// printer's default format, queue, client printing flag and control
// string. Through encoders; docs/formats/form-printer.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/coding.h"

enum FormRecOffset : size_t {
  FORM_ID = 0,          // 10 characters (key)
  FORM_DESC = 10,       // 80
  FORM_LINES = 120,     // u16 lines per page
  FORM_COLS = 122,      // u16 columns
  FORM_FF_BEFORE = 124, // byte: a form feed before the report heading
  FORM_FF_AFTER = 125,  // byte: a form feed after the report footing
  FORM_KIND = 126,      // byte: 1 the control field holds a binary form record
  FORM_CTL = 128,       // 100
  FORM_SIZE = 252,
};
enum PrtrRecOffset : size_t {
  PRTR_ID = 0,          // 10 characters (key)
  PRTR_DESC = 10,       // 80
  PRTR_FORMAT = 150,    // 10 default format
  PRTR_QUEUE = 170,     // 30
  PRTR_CLIENT = 200,    // '1': jobs go to the graphical client
  PRTR_CTL = 204,       // 100
  PRTR_SIZE = 328,
};
inline constexpr size_t kFormIdLen = 10, kFormDescLen = 80, kFormCtlLen = 100;
inline constexpr size_t kPrtrFormatLen = 10, kPrtrQueueLen = 30;
static_assert(FORM_DESC == FORM_ID + kFormIdLen && FORM_CTL + kFormCtlLen <= FORM_SIZE);
static_assert(PRTR_DESC + kFormDescLen <= PRTR_FORMAT && PRTR_QUEUE == PRTR_FORMAT + 2 * kPrtrFormatLen);
static_assert(PRTR_CLIENT == PRTR_QUEUE + kPrtrQueueLen && PRTR_CTL + kFormCtlLen <= PRTR_SIZE);

struct FormRec {
  char id[kFormIdLen];
  char desc[kFormDescLen];
  uint16_t lines = 0, cols = 0;
  uint8_t ff_before = 0, ff_after = 0, kind = 0;
  char ctl[kFormCtlLen];
  bool operator==(const FormRec&) const = default;
};
struct PrtrRec {
  char id[kFormIdLen];
  char desc[kFormDescLen];
  char format[kPrtrFormatLen];
  char queue[kPrtrQueueLen];
  char client = ' ';
  char ctl[kFormCtlLen];
  bool operator==(const PrtrRec&) const = default;
};

// The record's bytes (FORM_SIZE, PRTR_SIZE), the bytes no field names zero.
inline void form_put(uint8_t* r, const FormRec& f) {
  std::memset(r, 0, FORM_SIZE);
  std::memcpy(r + FORM_ID, f.id, kFormIdLen);
  std::memcpy(r + FORM_DESC, f.desc, kFormDescLen);
  put_le16(r + FORM_LINES, f.lines);
  put_le16(r + FORM_COLS, f.cols);
  r[FORM_FF_BEFORE] = f.ff_before;
  r[FORM_FF_AFTER] = f.ff_after;
  r[FORM_KIND] = f.kind;
  std::memcpy(r + FORM_CTL, f.ctl, kFormCtlLen);
}
inline FormRec form_get(const uint8_t* r) {
  FormRec f;
  std::memcpy(f.id, r + FORM_ID, kFormIdLen);
  std::memcpy(f.desc, r + FORM_DESC, kFormDescLen);
  f.lines = get_le16(r + FORM_LINES);
  f.cols = get_le16(r + FORM_COLS);
  f.ff_before = r[FORM_FF_BEFORE];
  f.ff_after = r[FORM_FF_AFTER];
  f.kind = r[FORM_KIND];
  std::memcpy(f.ctl, r + FORM_CTL, kFormCtlLen);
  return f;
}
inline void prtr_put(uint8_t* r, const PrtrRec& p) {
  std::memset(r, 0, PRTR_SIZE);
  std::memcpy(r + PRTR_ID, p.id, kFormIdLen);
  std::memcpy(r + PRTR_DESC, p.desc, kFormDescLen);
  std::memcpy(r + PRTR_FORMAT, p.format, kPrtrFormatLen);
  std::memcpy(r + PRTR_QUEUE, p.queue, kPrtrQueueLen);
  r[PRTR_CLIENT] = uint8_t(p.client);
  std::memcpy(r + PRTR_CTL, p.ctl, kFormCtlLen);
}
inline PrtrRec prtr_get(const uint8_t* r) {
  PrtrRec p;
  std::memcpy(p.id, r + PRTR_ID, kFormIdLen);
  std::memcpy(p.desc, r + PRTR_DESC, kFormDescLen);
  std::memcpy(p.format, r + PRTR_FORMAT, kPrtrFormatLen);
  std::memcpy(p.queue, r + PRTR_QUEUE, kPrtrQueueLen);
  p.client = char(r[PRTR_CLIENT]);
  std::memcpy(p.ctl, r + PRTR_CTL, kFormCtlLen);
  return p;
}
