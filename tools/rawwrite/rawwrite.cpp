// The raw writer (rawwrite.h).
#include "rawwrite.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dictionary/ddcompile.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/system.h"

namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// An empty path gives a null handle just as a failed fopen does, so callers need a single test.
// unique_ptr does not run its deleter on null, so fclose is never handed one.
File open_file(const std::string& path, const char* mode) {
  return File(path.empty() ? nullptr : std::fopen(path.c_str(), mode), &std::fclose);
}

bool put(std::FILE* out, const void* p, size_t n) { return n == 0 || std::fwrite(p, 1, n, out) == n; }

// Every record of an open native file in key order (or stored order), each
// with its own length (a fixed-length file's: the record length).
std::vector<std::vector<uint8_t>> native_records(ARB* a, uint16_t rlen, bool var) {
  // Positions with fm_start first, then reads until fm_rdnxt fails. One buffer serves every read,
  // so each record is copied out before the next.
  std::vector<std::vector<uint8_t>> out;
  std::vector<uint8_t> buf(rlen);
  a->arb_rec = buf.data();
  a->arb_rlen = rlen;
  a->arb_key_no = 0;
  a->arb_mod = ARB_FIRST;
  if (!fm_start(a)) return out;
  for (;;) {
    a->arb_rec = buf.data();
    a->arb_rlen = rlen;
    a->arb_mod = 0;
    if (!fm_rdnxt(a)) break;
    // The cap at rlen keeps the copy inside the buffer. With rlen 100, a variable record of
    // current length 40 yields 40 bytes, a fixed one all 100.
    out.emplace_back(buf.begin(), buf.begin() + (var ? std::min<size_t>(a->arb_cur_len, rlen) : rlen));
  }
  return out;
}

// The raw file of a native file; without `with_records` one that holds
// none, whether the native file exists or not.
std::string write_raw(const BsFile& f, const PATH& target, RawLengths lengths, bool with_records) {
  BsDescr d;
  bs_build_fdb(f, target, &d);
  std::vector<std::vector<uint8_t>> records;
  if (with_records) {
    if (!FM_OPEN(&d.fdb, com->com_gbl_scope, FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT, 1, 15)) {
      // A native file that does not exist is no error: nothing has been created yet, so no raw
      // file appears for it.
      if (d.fdb.fdb_stat == FI_FILE_NOT_FOUND) return "";
      return f.name + ": the native file does not open (" + std::to_string(d.fdb.fdb_stat) + ")";
    }
    records = native_records(d.fdb.fdb_arb, f.rlen, f.var);
    FM_CLOSE(d.fdb.fdb_arb, 0);
  }
  PATH raw = d.fdb.fdb_path;
  raw.path_type = PATH_TYPE_PORTDATA;
  const std::string path = bs_os_path(raw);
  if (path.empty() || !ss_make_path(path.c_str())) return f.name + ": no path for its raw file";
  File out = open_file(path, "wb");
  if (!out) return path + ": cannot be written";
  const bool stmt = bs_stmt_file(f, target);
  // Converts in place. The statement step runs first, while the fields are still in native form.
  auto to_raw = [&](std::vector<uint8_t>& r) {
    if (stmt) bs_stmt_to_raw(r.data(), r.size());
    bs_native_to_raw(r.data(), r.size(), f.fields);
  };
  bool ok = true;
  // A one-record file is the bare record, without header or trailer; with no record it comes out
  // zero bytes long.
  if (f.org == FI_ORG_ONE_RECORD) {
    if (!records.empty()) {
      to_raw(records[0]);
      ok = put(out.get(), records[0].data(), records[0].size());
    }
  } else {
    uint8_t hdr[kBsRawHeader] = {};
    if (lengths == RawLengths::k16) {
      put_be16(hdr + bs_raw_off::flags, 2);
      put_be16(hdr + bs_raw_off::short_len, 1);
    }
    ok = put(out.get(), hdr, sizeof hdr);
    for (auto& r : records) {
      to_raw(r);
      uint8_t rh[kBsRawRecHeader] = {};
      // Both lengths are written in either mode. The 16-bit one cannot wrap, because
      // native_records takes its record length as uint16_t.
      put_be16(rh + bs_raw_off::len16, uint16_t(r.size()));
      put_be32(rh + bs_raw_off::len32, uint32_t(r.size()));
      const uint8_t trailer[kBsRawTrailer] = {};
      ok = ok && put(out.get(), rh, sizeof rh) && put(out.get(), r.data(), r.size()) &&
           put(out.get(), trailer, sizeof trailer);
    }
  }
  // Buffered data may fail only when flushed, so this comes before the verdict on ok.
  if (std::fflush(out.get()) != 0) ok = false;
  if (!ok) return path + ": write failed";
  // Closed before sealing, since bs_seal works from the path and needs the finished file.
  out.reset();
  return bs_seal(path);
}

// Reads one line without its newline; false at the end.
bool line(std::FILE* in, std::string* out) {
  out->clear();
  int c;
  while ((c = std::fgetc(in)) != EOF && c != '\n') out->push_back(char(c));
  // A last line without a newline still counts, and an empty line is not mistaken for the end.
  return c != EOF || !out->empty();
}

}  // namespace

std::string rawwrite_read_summary(const char* summary_ap, std::vector<BsFile>* files) {
  File in = open_file(rawwrite_summary_path(summary_ap), "r");
  if (!in) return std::string("no SUMMARY of ") + summary_ap;
  if (!bs_summary_header(in.get())) return std::string("bs_import() - bad summary header");
  files->clear();
  BsFile f;
  std::string err;
  int r;
  while ((r = bs_summary_file(in.get(), &f, &err)) > 0) files->push_back(f);
  return r < 0 ? err : "";
}

// Stops at the first failure; raw files already written stay in place.
std::string rawwrite_files(const std::vector<BsFile>& files, const PATH& target, RawLengths lengths) {
  for (const BsFile& f : files) {
    if (!bs_takes_raw(f, target)) continue;
    if (std::string failed = write_raw(f, target, lengths, true); !failed.empty()) return failed;
  }
  return "";
}

std::string rawwrite_empty(const BsFile& f, const PATH& target, RawLengths lengths) {
  if (!bs_takes_raw(f, target)) return "";
  return write_raw(f, target, lengths, false);
}

std::string rawwrite_summary(const char* summary_ap, const std::string& out_path) {
  const std::string path = rawwrite_summary_path(summary_ap);
  // The SUMMARY is read twice: parsed for the field lines, and as lines.
  File parsed = open_file(path, "r"), text = open_file(path, "r");
  if (!parsed || !text) return std::string("no SUMMARY of ") + summary_ap;
  if (!bs_summary_header(parsed.get())) return "bs_import() - bad summary header";
  std::string out, l;
  line(text.get(), &l);
  out += l + "\n";
  BsFile f;
  std::string err;
  int r;
  while ((r = bs_summary_file(parsed.get(), &f, &err)) > 0) {
    // One line for the file, one per key, field and key segment: 2 keys with 3 segments in all and
    // 10 fields make 1 + 2 + 10 + 3 = 16. This keeps the text stream in step with the parsed one.
    size_t lines = 1 + f.keys.size() + f.fields.size();
    for (auto& k : f.keys) lines += k.segments.size();
    for (size_t i = 0; i < lines; ++i) {
      if (!line(text.get(), &l)) return "the SUMMARY ends early";
      out += l + "\n";
    }
    // Each prototype takes 40 bytes to a line, rounded up: rlen 100 gives 3 lines, 6 for both.
    // They are skipped here because the converted ones replace them.
    const size_t hex = 2 * ((f.rlen + 39) / 40);
    for (size_t i = 0; i < hex; ++i)
      if (!line(text.get(), &l)) return "the SUMMARY ends early";
    for (auto* img : {&f.init, &f.null}) {
      bs_native_to_raw(img->data(), img->size(), f.fields);
      dd_summary_hex(&out, img->data(), img->size());
    }
  }
  if (r < 0) return err;
  // Opened only after the whole SUMMARY has parsed, so a bad one leaves an existing output
  // untouched.
  File o = open_file(out_path, "w");
  if (!o || !put(o.get(), out.data(), out.size()) || std::fflush(o.get()) != 0) return out_path + ": cannot be written";
  o.reset();
  return bs_seal(out_path);
}

std::string rawwrite_summary_path(const char* summary_ap) {
  PATH p = bs_design_target(summary_ap, "00");
  // Exactly 8 bytes, the blank included and no terminating NUL copied.
  std::memcpy(p.path_nam, "SUMMARY ", 8);
  return bs_os_path(p);
}
