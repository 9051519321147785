// Design files for the bootstrap of the system dictionaries: a small set of
// files that the dictionary of "0AD" describes (FILE and ELEMENT records
// written here), their SUMMARY as the compile's summary writer words it,
// their prototypes and native records, in the file manager of this process
// over a data directory (support/fmdata.h).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "dictionary/internal/bs.h"
#include "dictionary/internal/ddcmpl.h"
#include "dictionary/internal/ddio.h"
#include "dictionary/internal/ddsum.h"
#include "dictionary/internal/ddupd.h"
#include "dictionary/internal/dfield.h"
#include "dictionary/dictionary.h"
#include "dictionary/internal/drecord.h"
#include "filemgr/filemgr.h"
#include "filemgr/structure.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "rawwrite.h"
#include "support/tempdir.h"

struct BsTestElem {
  std::string name;
  uint8_t type;  // 1 alpha, 5 binary, 6 binary date, 8 packed, 12 packed-v
  uint16_t offset, length, occurs = 1;
  bool key = false;  // the primary key
};

struct BsTestFile {
  std::string name;  // up to 8 characters
  uint8_t org;
  uint16_t rlen;
  bool var;
  std::vector<BsTestElem> elems;
  char no_raw = '0';  // FILE byte 14
  uint8_t kind = 1;
};

// Environment variables set for a test and removed after it.
class BsEnv {
 public:
  BsEnv(std::initializer_list<std::pair<const char*, const char*>> vars) {
    for (auto& [n, v] : vars) {
      setenv(n, v, 1);
      names_.push_back(n);
    }
  }
  ~BsEnv() {
    for (auto& n : names_) unsetenv(n.c_str());
  }
  BsEnv(const BsEnv&) = delete;
  BsEnv& operator=(const BsEnv&) = delete;

 private:
  std::vector<std::string> names_;
};

// The raw files of an application's SUMMARY under a target: the SUMMARY
// read once, then written from. "" when both went through.
inline std::string bs_raw_files(const char* ap, const PATH& target, RawLengths lengths = RawLengths::k32) {
  std::vector<BsFile> files;
  std::string err = rawwrite_read_summary(ap, &files);
  return err.empty() ? rawwrite_files(files, target, lengths) : err;
}

inline std::string bs_pad(const std::string& s, size_t n) { return (s + std::string(n, ' ')).substr(0, n); }

// The packed sign nibbles of the session.
inline uint8_t bs_pos() { return com->com_pd_one[7] & 0x0F; }
inline uint8_t bs_neg() { return com->com_pd_minus_one[7] & 0x0F; }

// The files of the fixture: keyed, one record, variable length, the design
// STMT file, prototypes of 1,000 and 1,001 bytes, a file without raw data.
inline std::vector<BsTestFile> bs_test_files() {
  return {
      {"BSKEYED", 3, 40, false,
       {{"BK-NO", 5, 0, 4, 1, true},
        {"BK-NAME", 1, 4, 10},
        {"BK-AMT", 8, 14, 5},
        {"BK-DATE", 6, 19, 8},
        {"BK-CNT", 5, 27, 2, 2},
        {"BK-PV", 12, 31, 4},
        {"BK-REST", 1, 35, 5}}},
      {"BSONE", 1, 12, false, {{"ON-CNT", 5, 0, 4}, {"ON-TEXT", 1, 4, 8}}},
      {"BSVAR", 2, 30, true, {{"BV-CNT", 5, 0, 4}, {"BV-TEXT", 1, 4, 26}}},
      {"STMT", 2, 152, false, {{"ST-HEAD", 1, 0, 84}, {"ST-OPCODE", 5, 84, 2}, {"ST-REST", 1, 86, 66}}},
      {"BSK1000", 2, 1000, false, {{"BT-TEXT", 1, 0, 996}, {"BT-CNT", 5, 996, 4}}},
      {"BSK1001", 2, 1001, false, {{"BU-TEXT", 1, 0, 997}, {"BU-CNT", 5, 997, 4}}},
      {"BSNORAW", 2, 10, false, {{"BN-TEXT", 1, 0, 10}}, '1'},
  };
}

// The compiled FILE record of a fixture file (number n).
inline std::vector<uint8_t> bs_file_record(const BsTestFile& f, uint32_t n) {
  std::vector<uint8_t> r(304, ' ');
  std::memcpy(r.data(), bs_pad(f.name, 8).data(), 8);
  std::fill(r.begin() + 98, r.end(), 0);
  r[12] = f.kind;
  r[dfile_lay::org] = f.org;
  r[dfile_lay::second_kind] = uint8_t(f.no_raw);
  r[18] = f.var ? '1' : '0';
  put_le16(r.data() + dfile_lay::rlen, f.rlen);
  put_le32(r.data() + dfile_off::number, 9100 + n);
  put_le32(r.data() + dfile_off::number2, 9200 + n);
  put_le32(r.data() + dfile_off::compiled, 7000);
  put_le32(r.data() + dfile_off::compiled + 4, 100 + n);
  put_le32(r.data() + structfmt::kFileDate0, 7000);
  put_le32(r.data() + structfmt::kFileDate1, 200 + n);
  for (size_t i = 0; i < f.elems.size(); ++i) {
    if (!f.elems[i].key) continue;
    r[dfile_lay::key_count] = 1;
    r[dfile_lay::seg_counts] = 1;
    put_le16(r.data() + dfile_lay::key_sizes, f.elems[i].length);
    put_le32(r.data() + dfile_lay::key_seqs, uint32_t(i + 1));
  }
  return r;
}

// Its ELEMENT records in sequence order.
inline std::vector<std::vector<uint8_t>> bs_elem_records(const BsTestFile& f, uint32_t n) {
  namespace el = delem_off;
  namespace fl = dfield_off;
  std::vector<std::vector<uint8_t>> out;
  for (size_t i = 0; i < f.elems.size(); ++i) {
    const BsTestElem& e = f.elems[i];
    std::vector<uint8_t> r(kDelemSize, ' ');
    put_le32(r.data(), 90000 + n * 100 + uint32_t(i));
    std::memcpy(r.data() + el::name, bs_pad(e.name, 22).data(), 22);
    r[el::kind] = 1;
    put_le16(r.data() + el::offset, e.offset);
    put_le16(r.data() + el::length, e.length);
    put_le16(r.data() + el::occurs, e.occurs);
    std::memcpy(r.data() + el::file, bs_pad(f.name, 8).data(), 8);
    put_le32(r.data() + fl::seq, uint32_t(i + 1));
    put_le32(r.data() + fl::id, 80000 + n);
    put_le32(r.data() + fl::id + 4, uint32_t(i));
    put_le32(r.data() + fl::compiled, 7000);
    put_le32(r.data() + fl::compiled + 4, 100 + n);
    r[fl::key_type] = e.key ? 0 : 255;
    r[fl::key_no] = e.key ? 0 : 255;
    r[fl::order] = '+';
    r[fl::dups] = '0';
    put_le16(r.data() + el::field_no, uint16_t(i + 1));
    r[el::type] = e.type;
    out.push_back(std::move(r));
  }
  return out;
}

// A prototype: blanks in alpha fields, zeros elsewhere, packed fields zero
// with the session's positive sign; the null record all blanks but its
// numbers.
inline std::vector<uint8_t> bs_proto(const BsTestFile& f, bool null) {
  std::vector<uint8_t> p(f.rlen, null ? ' ' : 0);
  for (const auto& e : f.elems)
    for (int o = 0; o < e.occurs; ++o) {
      uint8_t* at = p.data() + e.offset + o * e.length;
      if (e.type == 1) std::memset(at, null ? ' ' : '.', e.length);
      else std::memset(at, 0, e.length);
      if (e.type == 8) at[e.length - 1] = bs_pos();
      if (e.type == 12) at[e.length - 2] = bs_pos();
    }
  return p;
}

inline std::vector<BsTestFile> bs_find(const std::string& name) {
  for (auto& f : bs_test_files())
    if (f.name == name) return {f};
  return {};
}

// The native records of a fixture file (record n from 1).
inline std::vector<uint8_t> bs_record(const BsTestFile& f, uint32_t n) {
  std::vector<uint8_t> r = bs_proto(f, false);
  for (const auto& e : f.elems)
    for (int o = 0; o < e.occurs; ++o) {
      uint8_t* at = r.data() + e.offset + o * e.length;
      switch (e.type) {
        case 1:
          for (int i = 0; i < e.length; ++i) at[i] = uint8_t('A' + (n + i + o) % 26);
          break;
        case 5:
          if (e.length == 2) put_le16(at, uint16_t(0x0102 * n + o));
          else put_le32(at, 0x01020304u * n + uint32_t(o));
          break;
        case 6:
          put_le32(at, 730000 + n);
          put_le32(at + 4, 4000000 + n);
          break;
        case 8:
          at[e.length - 2] = uint8_t(0x10 * n);
          at[e.length - 1] = uint8_t(0x50 | (n % 2 ? bs_neg() : bs_pos()));
          break;
        case 12:
          at[e.length - 3] = 0x12;
          at[e.length - 2] = uint8_t(0x30 | (n % 2 ? bs_neg() : bs_pos()));
          at[e.length - 1] = 2;
          break;
      }
    }
  if (f.name == "STMT") put_le16(r.data() + 84, 3);  // an opcode without operands to convert
  return r;
}

// A design file of an application's version 00 ("0AD" the dictionary of
// the design files), opened or created.
inline ARB* bs_design_file(void (*init)(FDB*, KDB*, SDB*, const char*, const char*), const char* ap = "0AD") {
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  init(&f, k, s, ap, "00");
  if (FM_OPEN(&f, com->com_gbl_scope, FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT, 15, 15)) return f.fdb_arb;
  init(&f, k, s, ap, "00");
  if (FM_CREATE(&f, com->com_gbl_scope, 0, FI_OPT_LEAVE_OPEN | FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT, 15, 15))
    return f.fdb_arb;
  return nullptr;
}

// Deletes the records of key `key_no` of a design file whose 8-byte file
// name at `at` is `name`: a file the installation describes too (STMT)
// gives way to the fixture's own description.
inline void bs_drop_records(ARB* a, uint8_t key_no, const std::string& name, size_t at, uint16_t len) {
  for (auto& r : dd_file_records(a, key_no, bs_pad(name, 8).c_str(), at, len, "bs fixture read"))
    EXPECT_TRUE(dd_delete(a, 0, r.data(), uint16_t(r.size()))) << name;
}

// Writes the FILE and ELEMENT records of the fixture files into the
// dictionary of an application ("0AD" describes the design files), and
// returns their SUMMARY (native prototypes, as the compile writes it).
inline std::string bs_put_dictionary(const std::vector<BsTestFile>& files, const char* ap = "0AD") {
  ARB* fi = bs_design_file(INIT_DFI_FDB, ap);
  ARB* el = bs_design_file(INIT_DELEM_FDB, ap);
  EXPECT_NE(fi, nullptr);
  EXPECT_NE(el, nullptr);
  std::string text = "1\n";
  if (fi == nullptr || el == nullptr) return text;
  uint32_t n = 0;
  for (const auto& f : files) {
    ++n;
    auto fr = bs_file_record(f, n);
    auto er = bs_elem_records(f, n);
    bs_drop_records(fi, 0, f.name, 0, kDfileSize);
    bs_drop_records(el, 2, f.name, delem_off::file, kDelemSize);
    EXPECT_TRUE(dd_write(fi, fr.data(), uint16_t(fr.size())) || fi->arb_stat == FI_DUP_KEY) << f.name;
    for (auto& e : er) EXPECT_TRUE(dd_write(el, e.data(), kDelemSize) || el->arb_stat == FI_DUP_KEY) << f.name;
    text += dd_summary_text(fr.data(), er, bs_proto(f, false).data(), bs_proto(f, true).data());
  }
  FM_CLOSE(fi, 0);
  FM_CLOSE(el, 0);
  return text;
}

inline PATH bs_named(PATH p, const std::string& name, uint8_t type = PATH_TYPE_DATA) {
  std::memcpy(p.path_nam, bs_pad(name, 8).data(), 8);
  p.path_type = type;
  return p;
}

inline std::string bs_summary_path(const char* ap) {
  return bs_os_path(bs_named(bs_design_target(ap, "00"), "SUMMARY"));
}

// Writes a file of a distribution (a SUMMARY) with its checksum beside it,
// as the raw writer does.
inline void bs_write_text(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  write_file(path, text);
  EXPECT_EQ(bs_seal(path), "");
}

// The descriptors of a fixture file under a target, from its SUMMARY text.
inline bool bs_descr(const std::string& summary, const std::string& name, const PATH& target, BsDescr* d,
                     BsFile* out = nullptr) {
  std::FILE* in = fmemopen(const_cast<char*>(summary.data()), summary.size(), "r");
  if (in == nullptr || !bs_summary_header(in)) return false;
  BsFile f;
  std::string err;
  bool found = false;
  while (!found && bs_summary_file(in, &f, &err) > 0) found = f.name == bs_pad(name, 8);
  std::fclose(in);
  if (!found) return false;
  bs_build_fdb(f, target, d);
  if (out != nullptr) *out = f;
  return true;
}

// Every record of a file with its own length, in key order; empty when the
// file does not open.
inline std::vector<std::vector<uint8_t>> bs_records(FDB f, uint16_t rlen) {
  f.fdb_opt = FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;
  f.fdb_acc = 1;
  f.fdb_shr = 15;
  std::vector<std::vector<uint8_t>> out;
  if (!fm_open(&f, com->com_gbl_scope)) return out;
  ARB* a = f.fdb_arb;
  std::vector<uint8_t> buf(rlen);
  a->arb_rec = buf.data();
  a->arb_rlen = rlen;
  a->arb_key_no = 0;
  a->arb_mod = ARB_FIRST;
  if (fm_start(a))
    for (;;) {
      a->arb_rec = buf.data();
      a->arb_rlen = rlen;
      a->arb_mod = 0;
      if (!fm_rdnxt(a)) break;
      // A fixed-length file's reads leave no length of their own.
      out.emplace_back(buf.begin(), buf.begin() + (a->arb_cur_len != 0 ? a->arb_cur_len : rlen));
    }
  a->arb_mod = 0;
  fm_close(a);
  return out;
}

// The records of a native file of a fixture file under a target, and of
// its STRUCT file.
inline std::vector<std::vector<uint8_t>> bs_native(const std::string& summary, const std::string& name,
                                                   const PATH& target) {
  BsDescr d;
  BsFile f;
  if (!bs_descr(summary, name, target, &d, &f)) return {};
  return bs_records(d.fdb, f.rlen);
}
inline std::vector<std::vector<uint8_t>> bs_struct(const std::string& summary, const std::string& name,
                                                   const PATH& target) {
  BsDescr d;
  if (!bs_descr(summary, name, target, &d)) return {};
  FDB s;
  struct_fdb(&d.fdb, &s);
  return bs_records(s, uint16_t(structfmt::kRecLen));
}

// The INITIAL records of "0AD" 00 of a file, each with its own length.
inline std::vector<std::vector<uint8_t>> bs_initial(const std::string& name) {
  FDB f;
  KDB k[kSysMaxKeys];
  SDB s[kSysMaxSegs];
  INIT_DINIT_FDB(&f, k, s, "0AD", "00");
  std::vector<std::vector<uint8_t>> out;
  for (auto& r : bs_records(f, uint16_t(kDinitSize)))
    if (std::memcmp(r.data(), bs_pad(name, 8).data(), 8) == 0) out.push_back(r);
  return out;
}

// Writes the prototypes of the fixture files into the INITIAL file of
// "0AD" 00 (pieces of 1,000 bytes from 1) and creates their native files
// under the target with `count` records each (the variable-length file's
// records 1 to 10 bytes short), their STRUCT files written from the
// dictionary.
inline void bs_make_natives(const std::string& summary, const PATH& target, uint32_t count) {
  ARB* init = bs_design_file(INIT_DINIT_FDB);
  ASSERT_NE(init, nullptr);
  for (const auto& f : bs_test_files()) {
    bs_drop_records(init, 0, f.name, 0, uint16_t(kDinitSize));
    for (uint8_t image : {DD_IMAGE_INIT, DD_IMAGE_NULL}) {
      auto p = bs_proto(f, image == DD_IMAGE_NULL);
      uint32_t piece = 1;
      for (size_t at = 0; at < p.size(); at += kDinitPiece, ++piece) {
        std::vector<uint8_t> r(kDinitHead);
        std::memcpy(r.data(), bs_pad(f.name, 8).data(), 8);
        r[dinit_off::image] = image;
        put_le32(r.data() + dinit_off::piece, piece);
        r.insert(r.end(), p.begin() + at, p.begin() + std::min(p.size(), at + kDinitPiece));
        ASSERT_TRUE(dd_write(init, r.data(), uint16_t(r.size()))) << f.name;
      }
    }
  }
  FM_CLOSE(init, 0);
  for (const auto& f : bs_test_files()) {
    if (f.no_raw == '1') continue;
    BsDescr d;
    ASSERT_TRUE(bs_descr(summary, f.name, target, &d)) << f.name;
    ASSERT_TRUE(FM_CREATE(&d.fdb, com->com_gbl_scope, 0, FI_OPT_LEAVE_OPEN | FI_OPT_NO_SYSDIR, 15, 0))
        << f.name << " " << d.fdb.fdb_stat;
    const uint32_t n = f.org == FI_ORG_ONE_RECORD ? 1 : count;
    for (uint32_t i = 1; i <= n; ++i) {
      auto r = bs_record(f, i);
      if (f.var) r.resize(r.size() - 1 - (i - 1) % 10);
      ASSERT_TRUE(dd_write(d.fdb.fdb_arb, r.data(), uint16_t(r.size()))) << f.name << " " << d.fdb.fdb_arb->arb_stat;
    }
    FM_CLOSE(d.fdb.fdb_arb, 0);
  }
}
