// Record translation: field maps from the structure file, the request
// record "XLATE" byte by byte, the test languages without the process,
// records written in one language and read in another, and the limits
// (running mark, variable-length records, the translation log).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dictionary/dictionary_testseam.h"
#include "filemgr/filemgr_testseam.h"
#include "filemgr/internal/fmaudit.h"
#include "filemgr/internal/fmint.h"
#include "filemgr/internal/fmxlate.h"
#include "fmopen_fixture.h"
#include "foundation/audit_support.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "foundation/memory.h"
#include "foundation/foundation.h"
#include "interp/interp_testseam.h"
#include "filemgr/internal/ut_struct.h"
#include "nativefs/nativefs_testseam.h"
#include "support/interp_scripts.h"
#include "nativefs/unixio.h"
#include "compiler/pcem.h"
#include "mkdata.h"
#include "dictionary/dictionary.h"
#include "procrt/procrt.h"
#include "rtlib/rtlib.h"
#include "support/dictfiles.h"
#include "support/tempdir.h"

namespace {

using namespace xlatefmt;
using Bytes = std::vector<uint8_t>;

// The element records of the test file CUST (64-byte records, key 0 the
// first 8 bytes).
struct Elem {
  const char* name;
  uint16_t off, len, occurs;
  uint8_t type;
  char xlate;         // translate flag
  uint16_t token;     // token file of coded values
  uint8_t kind = 1;   // 2 to 5 describe no field of their own
  uint8_t decimals = 0;
};
const Elem kElems[] = {
    {"KEY", 0, 8, 1, kElemAlpha, ' ', 0},
    {"NAME", 8, 20, 1, kElemAlpha, '1', 0},
    {"NOTE", 28, 10, 1, kElemAlpha, ' ', 0},
    {"CODE", 38, 6, 1, kElemAlpha, '1', 5},
    {"TAGGRP", 44, 10, 1, kElemAlpha, '1', 0, 2},
    {"TAGS", 44, 5, 2, kElemAlpha, '1', 0},
    {"AMOUNT", 54, 4, 1, kElemBinary, '1', 0, 1, 2},
    {"WHEN", 58, 4, 1, kElemDateBj, ' ', 0},
    {"SPARE", 62, 2, 1, kElemAlpha, '1', 0, 4},
};
constexpr uint16_t kXlateRecLen = 64;

// A record of CUST from its fields' texts, blank elsewhere.
Bytes cust(const std::string& key, const std::string& name, const std::string& note = "",
           const std::string& code = "", const std::string& tag0 = "", const std::string& tag1 = "") {
  Bytes r(kXlateRecLen, ' ');
  auto put = [&](size_t off, const std::string& s) { std::memcpy(r.data() + off, s.data(), s.size()); };
  put(0, key);
  put(8, name);
  put(28, note);
  put(38, code);
  put(44, tag0);
  put(49, tag1);
  return r;
}
std::string field(const Bytes& r, size_t off, size_t len) {
  return std::string(reinterpret_cast<const char*>(r.data()) + off, len);
}
std::string padded(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

class FmXlate : public FmSession {
 protected:
  void SetUp() override {
    unsetenv("KIVO_XLATE_LOG");
    FmSession::SetUp();
    os_ready = 1;  // a session that has shown: faults ask no console
    fmxlate_reset_for_tests();
    // Data and structure files of one name are two files on disk: the
    // native driver serves them, in a directory of the test's own.
    com_text_set(com->com_data_path, dir_.path().c_str(), dir_.path().size());
    fms_register(FMS_TYPE_UNIX, unix_fm_init());
    write_structure();
    ASSERT_EQ(rt_init(), 1);  // a compile's error list
    ii_reset_for_tests();     // the process runs its statements
  }
  void TearDown() override {
    for (ARB* a : open_)
      if (a != nullptr) fm_close(a);
    fmxlate_reset_for_tests();
    loader_reset_for_tests();
    ii_on_event(nullptr);
    ii_reset_for_tests();
    unsetenv("KIVO_XLATE_LOG");
    pidict_reset_for_tests();  // closes the PROCESS file a process start keeps open
    // The translation process's files of the native driver go before the
    // file manager's pools that hold their blocks.
    unixio_reset_for_tests();
    FmSession::TearDown();
    fdcache_reset_for_tests<Addr32>();
    brf_reset_for_tests();
    com_text_set(com->com_data_path, nullptr, 0);
  }

  // The structure file of ABC/TST/CUST: header, FILE record, one INITIAL
  // record, then the elements.
  void write_structure() {
    using namespace structfmt;
    FDB f;
    INIT_FDB(&f, FI_KIND_DISK, uint16_t(kRecLen1016), 0, nullptr, 0);
    f.fdb_org = FI_ORG_SEQUENTIAL;
    INIT_DB_PATH(&f, "ABC", "TST", "01", "CUST", PATH_TYPE_STRUCT);
    f.fdb_opt = FI_OPT_LEAVE_OPEN | FI_OPT_NO_STRUCT;  // its records written here
    ASSERT_EQ(fm_create(&f, 1), 1) << f.fdb_stat;
    ARB* a = f.fdb_arb;
    auto put = [&](Bytes r) {
      a->arb_rec = r.data();
      a->arb_rlen = a->arb_cur_len = uint16_t(r.size());
      a->arb_mod = 0;
      ASSERT_EQ(fm_write(a), 1) << a->arb_stat;
    };
    Bytes hdr(kRecLen1016, 0);
    put_le32(hdr.data() + kHdrInitials, 1);
    put_le32(hdr.data() + kHdrElements, uint32_t(std::size(kElems)));
    put(hdr);
    Bytes file(kRecLen1016, 0);
    std::memcpy(file.data() + kFileName, "CUST    ", 8);
    put(file);
    put(Bytes(kRecLen1016, 'I'));
    for (const Elem& e : kElems) {
      Bytes r(kRecLen1016, 0);
      std::memcpy(r.data() + kElName, padded(e.name, 22).data(), 22);
      r[kElKind] = e.kind;
      put_le16(r.data() + kElOffset, e.off);
      put_le16(r.data() + kElSize, e.len);
      put_le16(r.data() + kElOccurs, e.occurs);
      r[kElType] = e.type;
      put_le16(r.data() + kElTokenRef, e.token);
      r[kElXlate] = uint8_t(e.xlate);
      std::memcpy(r.data() + kElDateMask, padded("08070605", kDateMaskLen).data(), kDateMaskLen);
      r[kElDigits] = e.type == kElemDateBj ? 8 : 9;
      r[kElDecimals] = e.type == kElemDateBj ? 5 : e.decimals;
      put(r);
    }
    a->arb_mod = 0;
    ASSERT_EQ(fm_close(a), 1);
  }
  static constexpr size_t kRecLen1016 = structfmt::kRecLen;

  // CUST opened at the global level (a translation runs one level deeper,
  // and the end of that level closes what was opened there).
  ARB* open_cust(bool variable = false) {
    FDB f = data_fdb("ABC", "CUST");
    f.fdb_rlen = kXlateRecLen;
    f.fdb_var = variable ? 1 : 0;
    f.fdb_opt = open_.empty() ? uint32_t(FI_OPT_LEAVE_OPEN) : 0u;
    int ok = open_.empty() ? fm_create(&f, 1) : fm_open(&f, 1);
    EXPECT_EQ(ok, 1) << f.fdb_stat;
    if (!ok) return nullptr;
    open_.push_back(f.fdb_arb);
    return f.fdb_arb;
  }
  static void use(ARB* a, Bytes& rec) {
    a->arb_rec = rec.data();
    a->arb_rlen = uint16_t(rec.size());
    a->arb_cur_len = uint16_t(rec.size());
  }

  // What the process "TRANSLATE FIELD" answers besides counting its runs.
  enum class Answer {
    none,    // the result stays the source
    zzz,     // the result "zzz"
    french,  // "bonjour" and "merci" shown in FRA, "hello" and "thanks" stored
  };

  // The process "TRANSLATE FIELD" of the runtime application, compiled by
  // the real compiler when first asked for. Its run with "INIT" adds 100
  // to the status of its request record (which no request resets), every
  // other run 1; the translation log of the session names each request.
  void install_process(Answer answer = Answer::none) {
    write_process(answer);
    setenv("KIVO_XLATE_LOG", log_path().c_str(), 1);
  }
  std::string log_path() const { return dir_.file("xlate.log"); }
  // The runs of the process with "INIT", and with every other request.
  static uint32_t status() { return get_le32(xlate_request() + kStatus); }
  static uint32_t inits() { return status() / 100; }
  static uint32_t requests() { return status() % 100; }
  // The lines of the translation log that begin with `prefix`.
  std::vector<std::string> log_lines(const std::string& prefix) const {
    std::vector<std::string> out;
    const std::string text = read_file(log_path());
    for (size_t at = 0; at < text.size();) {
      size_t nl = text.find('\n', at);
      if (nl == std::string::npos) nl = text.size();
      std::string line = text.substr(at, nl - at);
      if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
      at = nl + 1;
    }
    return out;
  }

  static void write_process(Answer answer) {
    std::string err;
    // Its work file "XLATE", one element over the whole record, which its
    // code names: the compiled module holds the file's record area. The
    // file manager's tests run below the dictionary, over memory files
    // without a compiled dictionary of "0LA": the FILE and ELEMENT records
    // are stated byte by byte, as the compiler would leave them.
    const std::string rec_len = std::to_string(kSize);
    const std::string s = "stmt 0LA 00 SUBR \"TRANSLATE FIELD\" ep=1 ";
    int seq = 0;
    auto over = [&](const char* name, size_t off, size_t len, int type, const std::string& more) {
      const std::string n = std::to_string(++seq);
      return "rec 0=u32:118 4=0 5=\"" + std::string(name) + "\" 27=u8:1 50=zero:6 50=u16:" + std::to_string(off) +
             " 52=u16:" + std::to_string(len) + " 54=u16:1 56=XLATE 64=zero:28 64=u32:" + n + " 68=u32:" +
             std::to_string(118000 + seq) + " 72=u32:" + n +
             " 188=u8:0 189=u8:255 190=u8:0 300=zero:3 302=u8:" + std::to_string(type) +
             " 516=u8:255 517=u8:255 578=zero:2 587=zero:2" + more + "\n";
    };
    auto result_of = [&](const char* label, const char* text) {
      return s + "LABEL " + label + "\n" + s + "SET 0LA \"XLATE RESULT\" \"\" \"\" \"" + text + "\"\n" + s + "END\n";
    };
    std::string code = s + "IF 0LA \"XLATE OP\" \"\" EQ \"\" \"INIT\"\n" + s + "tf=T GOTO FIRST\n" + s +
                       "COMPUTE 0LA \"XLATE STATUS\" \"\" + \"\" 1\n";
    if (answer == Answer::zzz) code += s + "SET 0LA \"XLATE RESULT\" \"\" \"\" \"zzz\"\n";
    if (answer == Answer::french) {
      auto when = [&](const char* source, const char* label) {
        return s + "IF 0LA \"XLATE SOURCE\" \"\" EQ \"\" \"" + source + "\"\n" + s + "tf=T GOTO " + label + "\n";
      };
      code += s + "IF 0LA \"XLATE OP\" \"\" EQ \"\" \"BTOD\"\n" + s + "tf=F GOTO TOBASE\n" +
              when("hello", "BON") + when("thanks", "MER") + s + "END\n" + s + "LABEL TOBASE\n" +
              when("bonjour", "HEL") + when("merci", "THA");
    }
    code += s + "END\n" + s + "LABEL FIRST\n" + s + "COMPUTE 0LA \"XLATE STATUS\" \"\" + \"\" 100\n" + s + "END\n";
    if (answer == Answer::french)
      code += result_of("BON", "bonjour") + result_of("MER", "merci") + result_of("HEL", "hello") +
              result_of("THA", "thanks");
    ASSERT_EQ(mkdata_load_text(dict_design_text("0LA", "00", 91, {"PROCESS", "STMT", "FILE", "ELEMENT", "INITIAL"}) +
                                   "file FILE 0LA 00\nrec 0=XLATE 12=u8:0 13=u8:1 98=zero:202 98=u16:" + rec_len +
                                   " 100=u32:118 104=u32:128 132=u32:7000 136=u32:18\n" + initial_pieces() +
                                   "file ELEMENT 0LA 00\n" + over("XLATE RECORD", 0, kSize, 1, "") +
                                   over("XLATE OP", kOp, 4, 1, "") +
                                   over("XLATE STATUS", kStatus, 4, 5, " 587=u8:9 456=999999999") +
                                   over("XLATE SOURCE", kSource, kTextLen, 1, "") +
                                   over("XLATE RESULT", kResult, kTextLen, 1, "") +
                                   "process 0LA 00 SUBR \"TRANSLATE FIELD\" save=0 stamp=9000,600\n" + code,
                               &err),
              1)
        << err;
  }
  // The initial and null records of "XLATE" (all zero).
  static std::string initial_pieces() {
    const std::vector<uint8_t> zero(kSize, 0);
    return dict_initial_text("0LA", "00", "XLATE", 1, zero) + dict_initial_text("0LA", "00", "XLATE", 2, zero);
  }

  TempDir dir_;
  std::vector<ARB*> open_;
};

// ---------------------------------------------------------------------------
// Field maps

TEST_F(FmXlate, MapHasOneEntryPerFieldOccurrenceInStructureOrder) {
  FLD_MAP map{};
  PATH p = data_fdb("ABC", "CUST").fdb_path;
  ASSERT_EQ(fm_bld_map(&map, &p, bld_lang_map_helper, nullptr, nullptr), 1);
  struct Want {
    const char* name;
    uint16_t off, len, occ;
    uint32_t flag;
  } want[] = {{"KEY", 0, 8, 0, 0},   {"NAME", 8, 20, 0, 1},   {"NOTE", 28, 10, 0, 0}, {"CODE", 38, 6, 0, 0},
              {"TAGS", 44, 5, 0, 1}, {"TAGS", 49, 5, 1, 1},   {"AMOUNT", 54, 4, 0, 0}, {"WHEN", 58, 4, 0, 0}};
  ASSERT_EQ(map.count, std::size(want));
  size_t i = 0;
  for (const FLD_MAP_ENT* e = map.list[0]; e != nullptr; e = e->link[1], ++i) {
    SCOPED_TRACE(want[i].name);
    EXPECT_EQ(e->num, i);
    EXPECT_EQ(map.index[i], e);
    EXPECT_STREQ(e->name, want[i].name);
    EXPECT_EQ(e->off, want[i].off);
    EXPECT_EQ(e->len, want[i].len);
    EXPECT_EQ(e->occ, want[i].occ);
    EXPECT_EQ(e->flag, want[i].flag);
  }
  // Conversion blocks: numbers carry length and decimals, dates a compiled
  // description, text none.
  const auto* num = static_cast<const uint8_t*>(map.index[6]->cnv);
  ASSERT_NE(num, nullptr);
  EXPECT_EQ(get_le32(num), 0u);
  EXPECT_EQ(num[4], 4);
  EXPECT_EQ(num[5], 2);
  const auto* date = static_cast<const FLD_DATE_CNV*>(map.index[7]->cnv);
  ASSERT_NE(date, nullptr);
  EXPECT_EQ(date->d.hi, 8);
  EXPECT_EQ(date->d.lo, 5);
  EXPECT_EQ(map.index[1]->cnv, nullptr);
  fm_free_map(&map);
  EXPECT_EQ(map.count, 0u);
  EXPECT_EQ(map.list[0], nullptr);

  PATH none = data_fdb("ABC", "NOFILE").fdb_path;
  EXPECT_EQ(fm_bld_map(&map, &none, bld_lang_map_helper, nullptr, nullptr), 0);
  EXPECT_EQ(map.count, 0u);
}

// ---------------------------------------------------------------------------
// The request record

TEST_F(FmXlate, RequestRecordIsByteExact) {
  EXPECT_EQ(kResult + kTextLen, kSize);
  EXPECT_EQ(kSize, 4412u);
  install_process();
  uint8_t text[6] = {'a', 'b', 'c', ' ', ' ', ' '};
  const uint8_t info[4] = {'I', 'N', 'F', 'O'};
  ASSERT_EQ(fm_xlate_fld_ex("ENG", "FRA", text, 6, "TST", "01", "FIELD1", "BTOD", XLATE_KIND_WORK_FLD, info, 4), 1);
  // "INIT" once, after loading, then the request, which the process
  // leaves as it was asked.
  EXPECT_EQ(inits(), 1u);
  EXPECT_EQ(requests(), 1u);
  const Bytes r(xlate_request(), xlate_request() + kSize);
  struct At {
    size_t off;
    std::string bytes;
  } texts[] = {{kOp, "BTOD"},
               {kInfo, padded("INFO", kInfoLen)},
               {kAp, "TST"},
               {kVer, "01"},
               {kFile, "        "},
               {kField, padded("FIELD1", 22)},
               {kBase, "ENG"},
               {kDerived, "FRA"},
               {kSource, padded("abc", kTextLen)},
               {kResult, padded("abc", kTextLen)}};
  for (const At& a : texts) EXPECT_EQ(field(r, a.off, a.bytes.size()), a.bytes) << "offset " << a.off;
  EXPECT_EQ(get_le32(r.data() + kLen), 6u);
  EXPECT_EQ(get_le32(r.data() + kSrcLen), 3u);
  EXPECT_EQ(get_le32(r.data() + kKind), uint32_t(XLATE_KIND_WORK_FLD));

  // A record's request: kind 3, the file of the open, its primary key as
  // information and each flagged field by name.
  ARB* a = open_cust();
  ASSERT_NE(a, nullptr);
  fm_set_lang(a, "ENG", "FRA");
  Bytes rec = cust("K0000042", "hello");
  use(a, rec);
  decode_rec(a);
  EXPECT_EQ(requests(), 4u);
  // Each request names the file of the open and the field; text fields
  // without the flag, or with coded values, never reach the process.
  EXPECT_EQ(log_lines("  TST/01/"),
            (std::vector<std::string>{"  TST/01/        /" + padded("FIELD1", 22), "  TST/01/CUST    /" + padded("NAME", 22),
                                      "  TST/01/CUST    /" + padded("TAGS", 22),
                                      "  TST/01/CUST    /" + padded("TAGS", 22)}));
  EXPECT_EQ(log_lines("BTOD - "), (std::vector<std::string>{"BTOD - work fld  - fld_len = 6, txt_len = 3",
                                                             "BTOD - record    - fld_len = 20, txt_len = 5",
                                                             "BTOD - record    - fld_len = 5, txt_len = 0",
                                                             "BTOD - record    - fld_len = 5, txt_len = 0"}));
  EXPECT_EQ(log_lines("  Source = hello"), (std::vector<std::string>{"  Source = hello"}));
  // The last request as the process saw it: kind 3, its primary key as
  // information.
  const Bytes x(xlate_request(), xlate_request() + kSize);
  EXPECT_EQ(field(x, kOp, 4), "BTOD");
  EXPECT_EQ(get_le32(x.data() + kKind), uint32_t(XLATE_KIND_RECORD));
  EXPECT_EQ(field(x, kFile, 8), "CUST    ");
  EXPECT_EQ(field(x, kAp, 3) + field(x, kVer, 2), "TST01");
  EXPECT_EQ(field(x, kInfo, kInfoLen), padded("K0000042", kInfoLen));
  EXPECT_EQ(field(x, kField, 22), padded("TAGS", 22));
}

// ---------------------------------------------------------------------------
// Test languages, with and without the process

TEST_F(FmXlate, TestLanguagesTranslateWithoutTheProcess) {
  struct Case {
    const char* base;
    const char* derived;
    const char* want;
  } cases[] = {{"ENG", "UPC", "MIXED CASE 1-2 "}, {"ENG", "LWC", "mixed case 1-2 "}, {"ENG", "SWP", "MIXED cASE 1-2 "},
               {"ENG", "ENG", "mixed Case 1-2 "}, {"   ", "UPC", "mixed Case 1-2 "}, {"ENG", "FRA", "mixed Case 1-2 "}};
  for (const Case& c : cases) {
    std::string v = "mixed Case 1-2 ";
    EXPECT_EQ(fm_xlate_fld(c.base, c.derived, reinterpret_cast<uint8_t*>(v.data()), uint32_t(v.size()), "TST", "01",
                           nullptr, "BTOD", XLATE_KIND_WORK_FLD),
              1);
    EXPECT_EQ(v, c.want) << c.base << "/" << c.derived;
  }
}

TEST_F(FmXlate, UpcHandleReadsTranslatableFieldsInUpperCaseWhateverTheProcessSays) {
  for (bool with_process : {false, true}) {
    SCOPED_TRACE(with_process ? "with process" : "without process");
    fmxlate_reset_for_tests();
    if (with_process) install_process(Answer::zzz);
    ARB* a = open_.empty() ? open_cust() : open_[0];
    ASSERT_NE(a, nullptr);
    fm_set_lang(a, "ENG", "UPC");
    Bytes rec = cust("key00001", "smith and sons", "a note", "code", "red", "blue");
    use(a, rec);
    EXPECT_EQ(decode_rec(a), 1);
    EXPECT_EQ(field(rec, 0, 8), "key00001");
    EXPECT_EQ(field(rec, 8, 20), padded("SMITH AND SONS", 20));
    EXPECT_EQ(field(rec, 28, 10), padded("a note", 10));
    EXPECT_EQ(field(rec, 38, 6), padded("code", 6));
    EXPECT_EQ(field(rec, 44, 10), "RED  BLUE ");
    // The process was asked for NAME and both TAGS.
    if (with_process) {
      EXPECT_EQ(requests(), 3u);
    }
  }
}

// ---------------------------------------------------------------------------
// Records

TEST_F(FmXlate, RecordWrittenInOneLanguageReadsBackInAnother) {
  install_process(Answer::french);
  ARB* writer = open_cust();
  ARB* english = open_cust();
  ASSERT_NE(english, nullptr);
  fm_set_lang(writer, "ENG", "FRA");
  Bytes rec = cust("k1", "bonjour", "merci", "", "merci");
  use(writer, rec);
  Bytes out(kXlateRecLen);
  // The stored form is made in out; the caller's record stays in French.
  EXPECT_EQ(encode_rec(writer, arb_strm(writer), out.data()), 1);
  EXPECT_EQ(rec, cust("k1", "bonjour", "merci", "", "merci"));
  Bytes stored = out;
  EXPECT_EQ(field(stored, 8, 20), padded("hello", 20));
  EXPECT_EQ(field(stored, 28, 10), padded("merci", 10));  // not translated
  EXPECT_EQ(field(stored, 44, 5), padded("thank", 5));    // the field's width

  // A reader in FRA sees it in French again; one in the base language as stored.
  Bytes shown = stored;
  use(writer, shown);
  decode_rec(writer);
  EXPECT_EQ(field(shown, 8, 20), padded("bonjour", 20));
  Bytes plain = stored;
  fm_set_lang(english, "ENG", "ENG");
  use(english, plain);
  const uint32_t before = requests();
  decode_rec(english);
  EXPECT_EQ(plain, stored);
  EXPECT_EQ(requests(), before);
}

TEST_F(FmXlate, WriteAndRewriteLeaveTheCallersRecordInItsLanguage) {
  install_process(Answer::french);
  ARB* writer = open_cust();
  ARB* english = open_cust();
  ASSERT_NE(english, nullptr);
  fm_set_lang(writer, "ENG", "FRA");
  fm_set_lang(english, "ENG", "ENG");
  const Bytes shown = cust("k4", "bonjour");
  Bytes rec = shown;
  use(writer, rec);
  writer->arb_mod = 0;
  ASSERT_EQ(fm_write(writer), 1) << writer->arb_stat;
  EXPECT_EQ(rec, shown);
  // Read back with hold (shown in French), then a rewrite of the same
  // buffer is translated once, not twice.
  writer->arb_mod = ARB_HOLD;
  ASSERT_EQ(fm_read(writer), 1) << writer->arb_stat;
  EXPECT_EQ(rec, shown);
  writer->arb_mod = 0;
  ASSERT_EQ(fm_rewrite(writer), 1) << writer->arb_stat;
  EXPECT_EQ(rec, shown);

  Bytes back(kXlateRecLen, ' ');
  std::memcpy(back.data(), padded("k4", 8).data(), 8);
  use(english, back);
  english->arb_mod = 0;
  ASSERT_EQ(fm_read(english), 1) << english->arb_stat;
  EXPECT_EQ(field(back, 8, 20), padded("hello", 20));
}

TEST_F(FmXlate, TranslationAndScramblingComposeInBothDirections) {
  install_process(Answer::french);
  ARB* a = open_cust();
  ASSERT_NE(a, nullptr);
  uint8_t key[20];
  for (int i = 0; i < 20; ++i) key[i] = uint8_t(0x41 + i);
  ASSERT_EQ(fm_arb_scram(a, key), 1);
  fm_set_lang(a, "ENG", "FRA");
  Bytes rec = cust("k2", "bonjour");
  use(a, rec);
  Bytes out(kXlateRecLen);
  ASSERT_EQ(encode_rec(a, arb_strm(a), out.data()), 1);
  EXPECT_NE(field(out, 8, 20), padded("hello", 20));  // scrambled
  // Read back: unscrambled first, then shown in French.
  use(a, out);
  decode_rec(a);
  EXPECT_EQ(field(out, 8, 20), padded("bonjour", 20));
  EXPECT_EQ(field(out, 0, 8), padded("k2", 8));
}

TEST_F(FmXlate, ShortVariableRecordTakesTheTranslatedLength) {
  install_process(Answer::french);
  ARB* a = open_cust(true);
  ASSERT_NE(a, nullptr);
  fm_set_lang(a, "ENG", "FRA");
  Bytes rec = cust("k3", "hello");
  use(a, rec);
  a->arb_cur_len = 8 + 5;  // the record ends inside NAME
  ASSERT_EQ(load_xlate_proc(), 1);
  const uint32_t before = requests();
  decode_rec(a);
  EXPECT_EQ(requests(), before + 1);  // fields past the end are not asked for
  EXPECT_EQ(get_le32(xlate_request() + kLen), 5u);
  EXPECT_EQ(field(rec, 8, 7), "bonjour");
  EXPECT_EQ(a->arb_cur_len, 8 + 7);
}

// ---------------------------------------------------------------------------
// Limits

TEST_F(FmXlate, TranslationAskedForFromInsideTheProcessDoesNothing) {
  // No statement of a process asks for a translation of its own yet: the
  // event point is answered in its place, asking for one.
  write_process(Answer::none);
  static std::string inner;
  ii_on_event([](const uint8_t*, uint8_t ep) -> uint32_t {
    EXPECT_EQ(ep, 1);
    inner = "abc";
    fm_xlate_fld("ENG", "UPC", reinterpret_cast<uint8_t*>(inner.data()), 3, "TST", "01", nullptr, "BTOD",
                 XLATE_KIND_WORK_FLD);
    return 0;
  });
  std::string v = "xyz";
  fm_xlate_fld("ENG", "UPC", reinterpret_cast<uint8_t*>(v.data()), 3, "TST", "01", nullptr, "BTOD",
               XLATE_KIND_WORK_FLD);
  EXPECT_EQ(inner, "abc");
  EXPECT_EQ(v, "XYZ");
}

// Loaded while a family runs, the process keeps its data for the session:
// the end of that family frees none of it, and later requests still run.
TEST_F(FmXlate, TheProcessKeepsItsDataWhenTheFamilyThatLoadedItEnds) {
  install_process();
  uint32_t r = MARK(
      MARK_FAMILY,
      [](void*) {
        std::string v = "abc";
        fm_xlate_fld("ENG", "FRA", reinterpret_cast<uint8_t*>(v.data()), 3, "TST", "01", nullptr, "BTOD",
                     XLATE_KIND_WORK_FLD);
      },
      nullptr, nullptr);
  EXPECT_EQ(r, uint32_t(INVOC_OK));
  EXPECT_EQ(inits(), 1u);  // INIT, then the request
  EXPECT_EQ(requests(), 1u);
  EXPECT_NE(mm_find_pool(kPiPool, com->com_gbl_scope), nullptr) << "the process's pool went with the family";
  std::string v = "def";
  fm_xlate_fld("ENG", "FRA", reinterpret_cast<uint8_t*>(v.data()), 3, "TST", "01", nullptr, "BTOD",
               XLATE_KIND_WORK_FLD);
  EXPECT_EQ(inits(), 1u);
  EXPECT_EQ(requests(), 2u);
}

TEST_F(FmXlate, MissingProcessIsLookedForOnceAndLeavesValues) {
  for (int i = 0; i < 3; ++i) {
    std::string v = "hello";
    fm_xlate_fld("ENG", "FRA", reinterpret_cast<uint8_t*>(v.data()), 5, "TST", "01", nullptr, "BTOD",
                 XLATE_KIND_WORK_FLD);
    EXPECT_EQ(v, "hello");
    // The process that appears after the first look-up is not looked for
    // again in this session.
    if (i == 0) install_process();
  }
  // Never loaded, the process never ran: no log was opened.
  struct stat st{};
  EXPECT_NE(stat(log_path().c_str(), &st), 0);
}

TEST_F(FmXlate, TranslationLogIsPrivateAndNamesEachRequest) {
  install_process(Answer::french);
  const std::string log = log_path();
  std::string v = "hello ";
  fm_xlate_fld("ENG", "FRA", reinterpret_cast<uint8_t*>(v.data()), 6, "TST", "01", "GREETING", "BTOD",
               XLATE_KIND_WORK_FLD);
  EXPECT_EQ(v, "bonjou");  // the caller's length
  std::string text = read_file(log);
  for (const char* line : {"BTOD - work fld  - fld_len = 6, txt_len = 5\n", "  TST/01/        /GREETING              \n",
                           "  Base = ENG, Derived = FRA\n", "  Source = hello\n", "  Result = bonjou\n",
                           "  status = 101\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  struct stat st{};
  ASSERT_EQ(stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// ---------------------------------------------------------------------------
// The audit field map

// An audited CUST: an insert sends every field's value as the structure
// file describes it, an update the changed ones with old and new values.
TEST_F(FmXlate, AuditedOperationsCarryTheValuesOfTheFieldMap) {
  audit_maps_reset_for_tests();
  ARB* a = open_cust();
  ASSERT_NE(a, nullptr);
  CapturedStream cap;
  cap.stream.sw[AUDIT_INSERT] = cap.stream.sw[AUDIT_UPDATE] = 1;
  PFB* pfb = strm_pfb(arb_strm(a));
  pfb->pfb_audit = &cap.stream;
  Bytes r = cust("K1", "hello", "first", "", "ab", "cd");
  put_le32(r.data() + 54, 1250);
  put_le32(r.data() + 58, 0);
  use(a, r);
  a->arb_mod = 0;
  ASSERT_EQ(fm_write(a), 1) << a->arb_stat;
  std::vector<std::string> sent = cap.take();
  ASSERT_EQ(sent.size(), 1u);
  XmlDoc ins(sent[0]);
  ASSERT_TRUE(ins.ok());
  EXPECT_EQ(ins.text("/event/eventID/type"), "Insert");
  EXPECT_EQ(ins.all("/event/eventData/field/fieldName"),
            (std::vector<std::string>{"KEY", "NAME", "NOTE", "CODE", "TAGS", "TAGS", "AMOUNT", "WHEN"}));
  std::vector<std::string> values = ins.all("/event/eventData/field/fieldValue");
  ASSERT_EQ(values.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(values.begin(), values.begin() + 7),
            (std::vector<std::string>{"K1", "hello", "first", "", "ab", "cd", " 12.50"}));  // the sign's place
  EXPECT_EQ(ins.all("/event/eventData/field/occurrence"), (std::vector<std::string>{"1", "2"}));

  Bytes held = cust("K1", "");
  use(a, held);
  a->arb_mod = ARB_EXACT | ARB_HOLD;
  ASSERT_EQ(fm_read(a), 1) << a->arb_stat;
  std::memcpy(held.data() + 8, padded("world", 20).data(), 20);
  a->arb_mod = 0;
  ASSERT_EQ(fm_rewrite(a), 1) << a->arb_stat;
  sent = cap.take();
  ASSERT_EQ(sent.size(), 1u);
  XmlDoc upd(sent[0]);
  EXPECT_EQ(upd.text("/event/eventID/type"), "Update");
  EXPECT_EQ(upd.all("/event/eventData/field/fieldName"), (std::vector<std::string>{"NAME"}));
  EXPECT_EQ(upd.text("/event/eventData/field/oldValue"), "hello");
  EXPECT_EQ(upd.text("/event/eventData/field/newValue"), "world");
  pfb->pfb_audit = nullptr;
  audit_maps_reset_for_tests();
}

}  // namespace
