// CSV text of an export and import (mucsv.h).
#include "dictionary/internal/mucsv.h"

#include <csv.h>

#include <cstdlib>
#include <cstring>

#include "foundation/services.h"

namespace {

constexpr size_t kCsvRead = 4096;
constexpr char kBom[] = "\xEF\xBB\xBF";

bool seven_bit(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

bool recode(const std::string& in, const char* from, const char* to, size_t grow, std::string* out, int32_t* msg) {
  // Seven-bit text is copied unchanged, without consulting either code page, so a raw code page
  // must agree with ASCII and a wrong name goes unnoticed until a byte of 0x80 or above appears.
  if (seven_bit(in)) {
    *out = in;
    return true;
  }
  // Room for the worst case: 10 raw bytes going to UTF-8 with grow 4 get 44 bytes. The resize
  // below cuts the buffer to the converted length.
  out->assign(in.size() * grow + 4, '\0');
  UcRecode r{};
  r.subst = nullptr;
  r.target_cp = to;
  r.source_cp = from;
  r.target = out->data();
  r.source = in.data();
  r.target_cap = int32_t(out->size());
  r.source_len = int32_t(in.size());
  if (!uc_recode(&r)) {
    *msg = r.msg != 0 ? r.msg : 104270;
    return false;
  }
  out->resize(size_t(r.converted));
  return true;
}

// The parse in progress: the fields of the current record.
struct CsvState {
  std::vector<std::string> fields;
  // Borrowed from mu_csv_read's caller, so it must outlive the parse.
  const std::function<bool(std::vector<std::string>&)>* record;
  bool first = true;
  bool stop = false;
};

// The field callback given to csv_parse and csv_fini: the field joins the
// record's (a byte-order mark before the stream's first field skipped).
void muCsvFieldCallback(void* data, size_t length, void* context) {
  auto* s = static_cast<CsvState*>(context);
  const char* p = static_cast<const char*>(data);
  if (s->first && s->fields.empty() && length >= 3 && std::memcmp(p, kBom, 3) == 0) {
    p += 3;
    length -= 3;
  }
  s->first = false;
  s->fields.emplace_back(p != nullptr ? p : "", length);
}

// The record callback: the record's fields go to the reader's caller.
void muCsvRecordCallback(int /*terminator*/, void* context) {
  auto* s = static_cast<CsvState*>(context);
  // A false answer cannot halt csv_parse inside its buffer, so later records of that buffer still
  // arrive here and are dropped.
  if (!s->stop && !(*s->record)(s->fields)) s->stop = true;
  s->fields.clear();
}

}  // namespace

std::string mu_raw_encoding() {
  const char* e = std::getenv("KIVO_RAW_ENCODING");
  return e != nullptr && *e != '\0' ? e : "ISO-8859-15";
}

bool mu_raw_to_utf8(const std::string& raw, const std::string& raw_cp, std::string* out, int32_t* msg) {
  return recode(raw, raw_cp.c_str(), "UTF-8", 4, out, msg);
}

bool mu_utf8_to_raw(const std::string& utf8, const std::string& raw_cp, std::string* out, int32_t* msg) {
  return recode(utf8, "UTF-8", raw_cp.c_str(), 1, out, msg);
}

bool mu_csv_read(const std::function<size_t(char* buf, size_t cap)>& read,
                 const std::function<bool(std::vector<std::string>& fields)>& record, std::string* why,
                 size_t* offset) {
  csv_parser p;
  // Strict mode rejects misplaced quotes; CSV_STRICT_FINI also makes csv_fini fail on a quote
  // still open at the end.
  if (csv_init(&p, CSV_STRICT | CSV_STRICT_FINI) != 0) {
    *why = "cannot start the CSV reader";
    return false;
  }
  CsvState s;
  s.record = &record;
  char buf[kCsvRead];
  size_t done = 0;
  bool ok = true;
  for (size_t n; !s.stop && (n = read(buf, sizeof buf)) > 0; done += n) {
    const size_t used = csv_parse(&p, buf, n, muCsvFieldCallback, muCsvRecordCallback, &s);
    // The offset counts from 1: a bad byte at index 10 after one full buffer gives 4096 + 10 + 1 =
    // 4107. Records completed before it have already reached the caller.
    if (used != n) {
      *offset = done + used + 1;
      *why = "fail to parse CSV data. offset=" + std::to_string(*offset);
      ok = false;
      break;
    }
  }
  // csv_fini delivers a last record that has no line end. It is skipped once the caller has
  // stopped, and such a stop still returns true.
  if (ok && !s.stop && csv_fini(&p, muCsvFieldCallback, muCsvRecordCallback, &s) != 0) {
    *offset = done;
    *why = "fail to parse CSV data. offset=" + std::to_string(done) + " (an unterminated quoted value)";
    ok = false;
  }
  csv_free(&p);
  return ok;
}
