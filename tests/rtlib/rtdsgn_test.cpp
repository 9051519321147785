// The design-time routines of the runtime library: the environment and
// the command line, the item size, the activity-log transfer, the
// application, database and phase of the caller, and the data files of
// dictionary files (create, scratch, path) with their messages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <list>
#include <sys/times.h>
#include <string>
#include <vector>

#include "dictionary/dictionary.h"
#include "dictionary/dictionary_testseam.h"
#include "filemgr/filemgr.h"
#include "foundation/conversions.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "foundation/system.h"
#include "formats/formats.h"
#include "interp/interp.h"
#include "memfile.h"
#include "mkdata.h"
#include "passcall.h"
#include "procrt/procrt.h"
#include "rtlib/internal/rtdsgn.h"
#include "rtlib/rtlib.h"
#include "rtlib/rtlib_testseam.h"
#include "session/la.h"
#include "session/session_testseam.h"
#include "support/dictfiles.h"
#include "support/fmdata.h"
#include "support/interp_scripts.h"

namespace {

std::string str(const char* p, size_t n) { return std::string(p, n); }

// ---------------------------------------------------------------- environment

TEST(RtGetenv, ReplacesTheNameByTheValueWithinTheField) {
  setenv("RTDSGN_SHORT", "abc", 1);
  setenv("RTDSGN_LONG", "0123456789ABCDEF", 1);
  setenv("KIVO_MAINT_VALUE", "maint-secret", 1);
  setenv("RTDSGN_PASSWORD", "pw-secret", 1);
  unsetenv("RTDSGN_UNSET");
  struct Case {
    const char* name;
    int32_t len;     // the length argument
    int rc;
    const char* field;  // the 12-byte field afterwards
    int32_t len_out;
  } cases[] = {
      {"RTDSGN_SHORT", 12, 1, "abc         ", 3},
      // Longer than the field: the field is filled, the full length returned.
      {"RTDSGN_LONG", 11, 1, "0123456789A ", 16},
      // A length past the field never writes past it.
      {"RTDSGN_LONG", 40, 1, "0123456789AB", 16},
      {"RTDSGN_UNSET", 12, 0, "RTDSGN_UNSET", 12},
      // Secret settings read as unset: neither argument changes.
      {"KIVO_MAINT_VALUE", 12, 0, "KIVO_MAINT_V", 12},
      {"RTDSGN_PASSWORD", 12, 0, "RTDSGN_PASSW", 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + std::string(" ") + std::to_string(c.len));
    char field[13] = {};
    std::memset(field, ' ', 12);
    std::memcpy(field, c.name, std::min<size_t>(12, std::strlen(c.name)));
    int32_t len = c.len;
    // The name is read over the length argument's bytes, so a name longer
    // than the field is cut to it; the test's long names stand for it.
    if (std::strlen(c.name) > 12) {
      std::string whole(c.name);
      whole.resize(40, ' ');
      std::vector<char> big(whole.begin(), whole.end());
      int32_t big_len = int32_t(std::strlen(c.name));
      EXPECT_EQ(rt_getenv(big.data(), big.size(), &big_len), c.rc);
      EXPECT_EQ(big_len, int32_t(std::strlen(c.name)));
      EXPECT_EQ(std::string(big.data(), std::strlen(c.name)), c.name);
      continue;
    }
    EXPECT_EQ(rt_getenv(field, 12, &len), c.rc);
    EXPECT_EQ(std::string(field, 12), c.field);
    EXPECT_EQ(len, c.len_out);
  }
  unsetenv("KIVO_MAINT_VALUE");
}

TEST(RtGetparam, FirstArgumentWhoseKeyBeginsTheName) {
  std::vector<std::string> words = {"kivo", "-a=0XY", "=stray", "", "COLOUR=red", "COL=short", "SIZE", "COLOURS=many", "WIDTH=12345"};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  com_set_argv(int(words.size()), argv.data());
  struct Case {
    const char* name;
    int32_t len;
    int rc;
    const char* field;  // 8 bytes afterwards
    int32_t len_out;
  } cases[] = {
      // "COLOUR=red" comes first and its key begins the name.
      {"COLOURS ", 8, 1, "red     ", 3},
      // "COL" begins "COLX", "COLOUR" does not.
      {"COLX    ", 8, 1, "short   ", 5},
      // A match without "=" gives blanks and 1, the length unchanged.
      {"SIZE    ", 8, 1, "        ", 8},
      {"SIZES   ", 6, 1, "        ", 6},
      // The value is cut to the length argument.
      {"WIDTH   ", 3, 1, "123TH   ", 3},
      // No argument's key begins the name: nothing changes.
      {"HEIGHT  ", 8, 0, "HEIGHT  ", 8},
      // The program's own name is not an argument.
      {"kivo    ", 8, 0, "kivo    ", 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char field[8];
    std::memcpy(field, c.name, 8);
    int32_t len = c.len;
    std::string name(c.name);
    name.erase(name.find_last_not_of(' ') + 1);
    EXPECT_EQ(rt_getparam(name, field, sizeof field, &len), c.rc);
    EXPECT_EQ(std::string(field, 8), c.field);
    EXPECT_EQ(len, c.len_out);
  }
  com_set_argv(0, nullptr);
}

// ---------------------------------------------------------------- item size

TEST(RtItmSize, RowsAndColumnsOfAnItem) {
  constexpr int32_t N = 32767;  // not given
  struct Case {
    const char* what;
    bool alpha;
    int32_t len, col, rows, cols, max_rows, max_cols;
    int32_t out_rows, out_cols;
  } cases[] = {
      {"a number is one row", false, 12, 70, 3, 4, 24, 80, 1, 12},
      {"rows and columns given", true, 100, 1, 3, 20, 24, 80, 3, 20},
      {"rows given", true, 101, 1, 4, N, 24, 80, 4, 25},
      {"columns given", true, 101, 1, N, 20, 24, 80, 5, 20},
      {"fits on the line", true, 30, 51, N, N, 24, 80, 1, 30},
      {"wraps at the line's end", true, 61, 41, N, N, 24, 80, 1, 39},
      {"more rows than allowed is one row", true, 500, 1, 30, 10, 24, 80, 1, 10},
      {"more columns than allowed is one column", true, 100, 1, 2, 90, 24, 80, 2, 1},
      // A divisor of 0 takes the one-row form.
      {"zero rows given", true, 40, 1, 0, N, 24, 80, 1, 40},
      {"zero columns given", true, 40, 1, N, 0, 24, 80, 1, 40},
      {"no column left", true, 40, 80, N, N, 24, 80, 1, 40},
      {"past the last column", true, 40, 95, N, N, 24, 80, 1, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t r = -1, k = -1;
    rt_itm_size(c.alpha, c.len, c.col, c.rows, c.cols, c.max_rows, c.max_cols, &r, &k);
    EXPECT_EQ(r, c.out_rows);
    EXPECT_EQ(k, c.out_cols);
  }
}

// The display length an item's conversion gives decides the size: an
// alpha element's length, the item's own mask, a number's display mask.
TEST(RtItmSize, DisplayLengthFromTheItemsConversion) {
  struct Case {
    const char* what;
    uint8_t type;
    uint16_t len;
    const char* item_mask;
    const char* display_mask;
    uint32_t col, max_cols;
    uint32_t rows, cols;
  } cases[] = {
      {"an alpha element's length", kElemAlpha, 30, "", "", 51, 80, 1, 30},
      {"wrapped at the line's end", kElemAlpha, 100, "", "", 41, 80, 2, 39},
      {"the item's own mask before the element's", kElemBinary, 4, "-99999", "-99,999", 1, 80, 1, 6},
      {"a narrow screen", kElemAlpha, 30, "", "", 1, 10, 3, 9},
      {"a number's display mask", kElemBinary, 4, "", "-99,999", 75, 80, 1, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t elem[kDelemSize], item[kDitmSize], block[20];
    std::memset(elem, ' ', sizeof elem);
    std::memset(item, ' ', sizeof item);
    put_le16(elem + delem_off::length, c.len);
    put_le16(elem + delem_off::occurs, 1);
    put_le16(elem + delem_off::tok_len, 0);
    elem[delem_off::type] = c.type;
    elem[delem_off::align] = 1;
    elem[delem_off::hi] = 5;
    elem[delem_off::lo] = 0;
    elem[delem_off::sign] = '1';
    std::memcpy(elem + delem_off::ds_mask, c.display_mask, std::strlen(c.display_mask));
    put_le32(item + ditm_off::row, 1);
    put_le32(item + ditm_off::col, c.col);
    put_le32(item + ditm_off::rows, 32767);
    put_le32(item + ditm_off::width, 32767);
    std::memcpy(item + ditm_off::ap, "TST", 3);
    std::memcpy(item + ditm_off::mask, c.item_mask, std::strlen(c.item_mask));
    put_le32(block, 24);
    put_le32(block + 4, c.max_cols);
    put_le32(block + 8, 99);
    put_le32(block + 12, 99);
    put_le32(block + 16, 1);
    ASSERT_EQ(rt_get_itm_size(elem, item, block), 1);
    EXPECT_EQ(get_le32(block + 8), c.rows);
    EXPECT_EQ(get_le32(block + 12), c.cols);
    EXPECT_EQ(get_le32(block), 24u) << "the maxima are the caller's";
  }
}

// The session's CPU times in clock ticks, within what the process had
// used before and after the call; a block too short is left alone.
TEST(RtGetStats, UserAndSystemTimesOfTheSession) {
  struct Case {
    const char* what;
    uint32_t size;
    bool filled;
  } cases[] = {{"two words", 8, true}, {"a longer block", 12, true}, {"one word only", 4, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t block[12];
    std::memset(block, 0xEE, sizeof block);
    uint32_t ignored = 0;
    tms before{}, after{};
    times(&before);
    PassCall p;
    p.field(&ignored, 4, kElemBinary);
    p.field(block, c.size, kElemBinary);
    EXPECT_EQ(p.call(rtdsgn::RT_GET_STATS), 1);
    times(&after);
    if (c.filled) {
      EXPECT_GE(get_le32(block), uint32_t(before.tms_utime));
      EXPECT_LE(get_le32(block), uint32_t(after.tms_utime));
      EXPECT_GE(get_le32(block + 4), uint32_t(before.tms_stime));
      EXPECT_LE(get_le32(block + 4), uint32_t(after.tms_stime));
    } else {
      EXPECT_EQ(get_le32(block), 0xEEEEEEEEu);
    }
    EXPECT_EQ(block[8], 0xEE) << "past the two words";
  }
}

// ---------------------------------------------------------------- files

// A file manager over a new installation with the application TST 01 in
// the database ABC: its APPL, DATABASE and DBXAP records, the data file
// ORD described by its FILE and ELEMENT design records and named in SYSDIR.
class RtDsgnFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(data.ok());
    rtinit_reset_for_tests();
    pidict_reset_for_tests();
    std::string err;
    ASSERT_EQ(mkdata_load_text(kFixture, &err, ".", true), 1) << err;
    pidict_reset_for_tests();
    std::memset(r5, ' ', sizeof r5);
    std::memset(r9, ' ', sizeof r9);
    std::memset(r11, ' ', sizeof r11);
    slots[5] = r5;
    slots[9] = r9;
    slots[11] = r11;
    // The messages' texts from the message source: this data directory
    // has no MESSAGE file.
    la_reset_for_tests();
    la_set_msg_reader(la_source_reader);
    std::memcpy(com->com_lang, "ENG", 3);
    char code[4] = "00 ";
    ASSERT_EQ(la_slct(code, 1), 1);
    caller = pi_pcb_new();
    invoker = pi_pcb_new();
    invoker->ira_slots = slots;
    invoker->ira_slot_count = 16;
    caller->ira_slots = slots;
    caller->ira_slot_count = 16;
    put_le32(caller->invoc + INVOC_PCB, pi_pcb_handle(invoker));
    msg1 = mem_file("MESSAGE1", 36, {{0, 13, SDB_TEXT}});
    msg2 = mem_file("MESSAGE2", 556, {{0, 16, SDB_TEXT}, {16, 4, SDB_BINARY | SDB_UNSIGNED}});
  }
  void TearDown() override {
    la_set_msg_reader(nullptr);
    la_reset_for_tests();
    pi_pcb_free(caller);
    pi_pcb_free(invoker);
    pidict_reset_for_tests();
  }

  static constexpr const char* kFixture =
      "file APPL\n"
      "rec 4=TST 7=01\n"
      "rec 4=0AD 7=00\n"
      "file DATABASE\n"
      "rec 0=ABC 3=TST 6=01\n"
      "file DBXAP\n"
      "rec 0=ABC 3=TST 6=1\n"
      "file SYSDIR\n"
      "rec 0=ABC 3=TST 6=\"  \" 8=ORD 16=u32:0 20=u16:1 564=\"   \" 567=\" \" 568=u32:9000 572=u32:6\n"
      "filedef TST 01 ORD rlen=20 number=25 number2=35 struct=9000,6 keys=1 181=u8:1 198=u16:4 232=u32:1\n"
      "element TST 01 ORD-KEY file=ORD number=25 seq=1 offset=0 len=4 keytype=1 keyno=0\n"
      "element TST 01 ORD-TEXT file=ORD number=25 seq=2 offset=4 len=16\n";

  ARB* mem_file(const char* name, uint16_t rlen, std::initializer_list<MemFiles::Seg> segs, uint8_t flags = 0) {
    return files.create(name, rlen, segs, flags);
  }
  // The PATH of ORD in ABC.
  static std::vector<uint8_t> ord_path() {
    std::vector<uint8_t> p(kPathSize, ' ');
    put_le32(p.data() + PATH_TMP, 0);
    std::memcpy(p.data() + PATH_AP, "TST", 3);
    std::memcpy(p.data() + PATH_FILE, "ORD     ", 8);
    std::memcpy(p.data() + PATH_DB, "ABC", 3);
    p[PATH_TYPE] = PATH_TYPE_DATA;
    return p;
  }
  // The MESSAGE1 header of ORD (of the version its PATH names): count and
  // highest severity.
  std::pair<uint32_t, uint32_t> header(const char* key = "TST  ORD     ") {
    uint8_t rec[36];
    std::memset(rec, ' ', sizeof rec);
    std::memcpy(rec, key, 13);
    FmArbKeep keep(msg1);
    msg1->arb_rec = rec;
    msg1->arb_rlen = msg1->arb_cur_len = sizeof rec;
    msg1->arb_key_no = 0;
    msg1->arb_mod = ARB_EXACT;
    if (!fm_read(msg1)) return {~0u, ~0u};
    msg1->arb_mod = 0;
    return {get_le32(rec + 16), get_le32(rec + 20)};
  }
  // The messages recorded: "sequence database text" each.
  std::vector<std::string> messages() {
    std::vector<std::string> out;
    uint8_t rec[556];
    FmArbKeep keep(msg2);
    msg2->arb_rec = rec;
    msg2->arb_rlen = sizeof rec;
    msg2->arb_mod = ARB_FIRST;
    msg2->arb_key_no = 0;
    if (!fm_start(msg2)) return out;
    for (;;) {
      msg2->arb_rec = rec;
      msg2->arb_mod = 0;
      if (!fm_rdnxt(msg2)) break;
      std::string text(reinterpret_cast<char*>(rec + 56), get_le16(rec + 54));
      out.push_back(std::to_string(get_le32(rec + 16)) + " " + str(reinterpret_cast<char*>(rec + 20), 3) + " " +
                    std::to_string(get_le16(rec + 52)) + " " + text);
    }
    return out;
  }
  // Writes one record into ORD (opened for update) and counts its records.
  int ord_records(const char* add = nullptr) {
    FDB f;
    std::vector<uint8_t> p = ord_path();
    if (!mu_bld_native_fdb(&f, p.data(), 1, nullptr, nullptr)) return -1;
    if (!FM_OPEN(&f, com->com_proc_scope, 0, 15, 15)) return -2;
    ARB* a = f.fdb_arb;
    uint8_t rec[20];
    if (add != nullptr) {
      std::memset(rec, ' ', sizeof rec);
      std::memcpy(rec, add, std::strlen(add));
      a->arb_rec = rec;
      a->arb_rlen = a->arb_cur_len = sizeof rec;
      a->arb_mod = 0;
      EXPECT_EQ(fm_write(a), 1) << a->arb_stat;
    }
    int n = 0;
    a->arb_rec = rec;
    a->arb_key_no = 0;
    a->arb_mod = ARB_FIRST;
    if (fm_start(a))
      for (;;) {
        a->arb_rec = rec;
        a->arb_mod = 0;
        if (!fm_rdnxt(a)) break;
        ++n;
      }
    a->arb_mod = 0;
    FM_CLOSE(a, 0);
    return n;
  }

  MemFiles files;
  FmDataDir data;
  uint8_t r5[64], r9[140], r11[80];
  uint8_t* slots[17] = {};
  PCB* caller = nullptr;
  PCB* invoker = nullptr;
  ARB* msg1 = nullptr;
  ARB* msg2 = nullptr;
};

// A file created once, then created again: the second create keeps the
// data, records 300640 and answers 0; the path names the data file; a
// scratch removes it, and a second scratch records why it failed.
TEST_F(RtDsgnFiles, CreateKeepsAnExistingFileAndRecordsWhy) {
  std::vector<uint8_t> p = ord_path();
  EXPECT_EQ(rt_create(caller, p.data(), msg1, msg2, '0'), 1);
  EXPECT_EQ(header(), std::make_pair(0u, 0u));
  EXPECT_EQ(ord_records("0001first"), 1);
  for (char flag : {'0', '1'}) {
    SCOPED_TRACE(flag);
    EXPECT_EQ(rt_create(caller, p.data(), msg1, msg2, flag), 0);
    EXPECT_EQ(ord_records(), 1) << "the data was not kept";
  }
  EXPECT_EQ(header().first, 2u);
  std::vector<std::string> m = messages();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_NE(m[0].find("1 ABC 2 "), std::string::npos) << m[0];
  EXPECT_NE(m[0].find("File already exists: its data was kept"), std::string::npos) << m[0];

  char result[256];
  std::memset(result, '#', sizeof result);
  EXPECT_EQ(rt_get_path(caller, p.data(), msg1, msg2, result, sizeof result), 1);
  const char* end = static_cast<const char*>(std::memchr(result, '#', sizeof result));
  const std::string name(result, end != nullptr ? size_t(end - result) : sizeof result);
  // The data file's own name, in the data directory: the native file is
  // that name with its extension.
  EXPECT_EQ(name, data.dir.path() + "/ABC/TST/Data/ORD");
  EXPECT_TRUE(std::filesystem::exists(name + ".dat")) << name;

  EXPECT_EQ(rt_scratch(caller, p.data(), msg1, msg2), 1);
  EXPECT_FALSE(std::filesystem::exists(name + ".dat")) << name;
  EXPECT_EQ(rt_get_path(caller, p.data(), msg1, msg2, result, sizeof result), 0);
  EXPECT_EQ(header().first, 3u);
  // Created anew after the scratch, the file is empty.
  EXPECT_EQ(rt_create(caller, p.data(), msg1, msg2, '0'), 1);
  EXPECT_EQ(ord_records(), 0);
}

// A file whose stored structure differs from the dictionary (its FILE
// record compiled anew after the create): without the recreate flag the
// create fails and the data stays; with it the old data and structure
// files go and the file is made empty from the new definition.
TEST_F(RtDsgnFiles, RecreateOnlyAFileWhoseStructureChanged) {
  // The PATH names the version that describes the file, so that its
  // structure file is written with it and checked on every open.
  std::vector<uint8_t> p = ord_path();
  std::memcpy(p.data() + PATH_VER, "01", 2);
  std::string err;
  ASSERT_EQ(mkdata_load_text(dict_initial_text("TST", "01", "ORD", 1, std::vector<uint8_t>(20, ' ')), &err, ".", true), 1) << err;
  pidict_reset_for_tests();
  ASSERT_EQ(rt_create(caller, p.data(), msg1, msg2, '0'), 1);
  ASSERT_TRUE(std::filesystem::exists(data.dir.path() + "/ABC/TST/Struct/ORD.dat"));
  ASSERT_EQ(ord_records("0001first"), 1);
  ASSERT_EQ(mkdata_load_text("filedef TST 01 ORD rlen=20 number=25 number2=35 struct=9000,16 keys=1 181=u8:1 "
                             "198=u16:4 232=u32:1\n",
                             &err, ".", true),
            1)
      << err;
  pidict_reset_for_tests();
  FDB f;
  ASSERT_EQ(mu_bld_native_fdb(&f, p.data(), 1, nullptr, nullptr), 1);
  EXPECT_EQ(FM_OPEN(&f, com->com_proc_scope, 0, 1, 15), 0);
  EXPECT_EQ(f.fdb_stat, uint32_t(FI_STRUCT_CHANGED));

  EXPECT_EQ(rt_create(caller, p.data(), msg1, msg2, '0'), 0);
  EXPECT_EQ(rt_create(caller, p.data(), msg1, msg2, ' '), 0);
  EXPECT_EQ(header("TST01ORD     ").first, 2u);
  EXPECT_EQ(rt_create(caller, p.data(), msg1, msg2, '1'), 1);
  EXPECT_EQ(header("TST01ORD     ").first, 2u) << "a recreate that succeeds records nothing";
  EXPECT_EQ(ord_records(), 0) << "the old data was scratched";
  EXPECT_EQ(ord_records("0002second"), 1);
  // Made from the new definition, the file opens again.
  EXPECT_EQ(rt_create(caller, p.data(), msg1, msg2, '1'), 0);
  EXPECT_EQ(ord_records(), 1);
  EXPECT_EQ(header("TST01ORD     ").first, 3u);
  const std::vector<std::string> m = messages();
  ASSERT_EQ(m.size(), 3u);
  for (int i : {0, 1}) EXPECT_NE(m[i].find("Structure of the file has changed"), std::string::npos) << m[i];
  EXPECT_NE(m[2].find("File already exists: its data was kept"), std::string::npos) << m[2];
}

// The operating-system name of an open file, blank-filled to the
// result's size or cut at it; no file or no result is 0 and the result
// stays as it was.
// The dictionary describes up to 17 keys, a native file holds 16: a file
// of 17 keys is refused before anything is made, with the native layer's
// status for too many keys recorded for it, and never created with its
// keys cut.
TEST_F(RtDsgnFiles, AFileOfMoreKeysThanANativeFileHoldsIsRefused) {
  std::string err;
  ASSERT_EQ(mkdata_load_text("file SYSDIR\n"
                             "rec 0=ABC 3=TST 6=\"  \" 8=BIG 16=u32:0 20=u16:1 564=\"   \" 567=\" \" 568=u32:9000 "
                             "572=u32:6\n"
                             "filedef TST 01 BIG rlen=20 number=26 number2=36 struct=9000,6 keys=17\n",
                             &err, ".", true),
            1)
      << err;
  pidict_reset_for_tests();
  std::vector<uint8_t> p = ord_path();
  std::memcpy(p.data() + PATH_FILE, "BIG     ", 8);
  FDB f;
  EXPECT_EQ(mu_bld_native_fdb(&f, p.data(), 1, nullptr, nullptr), 0);
  EXPECT_EQ(f.fdb_stat, uint32_t(FI_BAD_KEY_NO));
  EXPECT_EQ(rt_create(caller, p.data(), msg1, msg2, '0'), 0);
  EXPECT_FALSE(std::filesystem::exists(data.dir.path() + "/ABC/TST/Data/BIG.dat"));
  EXPECT_EQ(header("TST  BIG     ").first, 1u);
  const std::vector<std::string> m = messages();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].rfind("1 ABC 2 ", 0), 0u) << m[0];
  EXPECT_NE(m[0].find("Key number is not a key of the open file"), std::string::npos) << m[0];
}

TEST_F(RtDsgnFiles, FileNameOfAnOpenFile) {
  std::vector<uint8_t> p = ord_path();
  ASSERT_EQ(rt_create(caller, p.data(), msg1, msg2, '0'), 1);
  FDB f;
  ASSERT_EQ(mu_bld_native_fdb(&f, p.data(), 1, nullptr, nullptr), 1);
  ASSERT_TRUE(FM_OPEN(&f, com->com_proc_scope, 0, 1, 15));
  const uint32_t h = fm_arb_handles.put(f.fdb_arb);
  const std::string name = data.dir.path() + "/ABC/TST/Data/ORD";
  struct Case {
    const char* what;
    uint32_t handle;
    size_t size;
    bool with_result;
    int rc;
    std::string result;
  } cases[] = {
      {"longer result", h, name.size() + 4, true, 1, name + "    "},
      {"result of the name's size", h, name.size(), true, 1, name},
      {"shorter result", h, 10, true, 1, name.substr(0, 10)},
      {"no file", 0, 12, true, 0, std::string(12, '#')},
      {"no result", h, 0, false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string result(c.size, '#');
    PassCall call;
    call.file(c.handle);
    if (c.with_result) call.field(result.data(), uint32_t(result.size()));
    EXPECT_EQ(call.call(rtdsgn::RT_FM_NAM), c.rc);
    EXPECT_EQ(result, c.result);
  }
  fm_arb_handles.release(h);
  f.fdb_arb->arb_mod = 0;
  FM_CLOSE(f.fdb_arb, 0);
}

// A file the directory does not name is not created; why is recorded.
TEST_F(RtDsgnFiles, AFileWithoutItsDirectoryEntryIsRefused) {
  std::vector<uint8_t> p = ord_path();
  std::memcpy(p.data() + PATH_DB, "XYZ", 3);
  EXPECT_EQ(rt_create(caller, p.data(), msg1, msg2, '0'), 0);
  EXPECT_EQ(rt_scratch(caller, p.data(), msg1, msg2), 0);
  EXPECT_EQ(header().first, 2u);
}

TEST_F(RtDsgnFiles, SelectApplicationInAndOutOfMaintainerMode) {
  struct Case {
    const char* ap;
    const char* ver;
    uint8_t maint;
    int rc;
    const char* current;  // area 5 at 33 afterwards
    uint8_t traps;        // com_no_db_traps while the process runs
  } cases[] = {
      {"TST", "01", 0, 1, "TST01", 0},
      {"0AD", "00", 0, 1, "0AD00", 1},  // a system application: the traps stay off
      {"0AD", "00", 1, 1, "0AD00", 0},  // ... unless the maintainer asks
      {"TST", "02", 0, 0, "     ", 1},  // no such version
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ap) + c.ver + " " + std::to_string(c.maint));
    std::memset(r5, ' ', sizeof r5);
    com->com_maint = c.maint;
    com->com_no_db_traps = 1;
    struct Run {
      PCB* pcb;
      const Case* c;
      int rc;
      uint8_t traps;
    } run{caller, &c, -1, 9};
    // The process runs at a scope level of its own, its pool with it.
    MARK(
        MARK_PLAIN,
        [](void* arg) {
          auto* r = static_cast<Run*>(arg);
          r->pcb->pool = mm_create_pool(" RTDSGN    ", com->com_scope_lvl, 0);
          r->rc = rt_slct_ap(r->pcb, r->c->ap, r->c->ver);
          r->traps = com->com_no_db_traps;
        },
        &run, ut_cleanup);
    caller->pool = nullptr;
    EXPECT_EQ(run.rc, c.rc);
    EXPECT_EQ(str(reinterpret_cast<char*>(r5 + kPdf5NextAp), 5), c.current);
    EXPECT_EQ(run.traps, c.traps);
    EXPECT_EQ(com->com_no_db_traps, 1) << "the traps go back when the process ends";
  }
  com->com_maint = 0;
}

TEST_F(RtDsgnFiles, SelectDatabaseOnlyWhenItExists) {
  EXPECT_EQ(rt_slct_db(caller, "XYZ"), 0);
  EXPECT_EQ(str(reinterpret_cast<char*>(r5 + kPdf5NextDb), 3), "   ");
  EXPECT_EQ(rt_slct_db(caller, "ABC"), 1);
  EXPECT_EQ(str(reinterpret_cast<char*>(r5 + kPdf5NextDb), 3), "ABC");
}

TEST_F(RtDsgnFiles, ChangePhaseOfTheInvokersDatabaseAndApplication) {
  std::memcpy(r9 + kPdf9CurDb, "ABC", 3);
  std::memcpy(r11 + kPdf11Ap, "TST", 3);
  auto stored = [] {
    pi_get_ddbxap(nullptr, nullptr);
    const uint8_t* x = pi_get_ddbxap("ABC", "TST");
    return x != nullptr ? x[6] : 0;
  };
  struct Case {
    uint8_t phase;
    int rc;
    uint8_t stored;  // DBXAP byte 6 afterwards
  } cases[] = {
      {'2', 1, '2'},
      {2, 1, '2'},  // the same phase as a number: nothing is touched
      {0, 0, '2'},  {4, 0, '2'},
      {3, 1, 3},
  };
  r9[kPdf9OpPhase] = '1';
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.phase));
    EXPECT_EQ(rt_change_phase(caller, c.phase), c.rc);
    EXPECT_EQ(stored(), c.stored);
  }
  EXPECT_EQ(r9[kPdf9OpPhase], 3);
  // Without an invoker nothing is changed.
  PCB* lone = pi_pcb_new();
  EXPECT_EQ(rt_change_phase(lone, '1'), 0);
  pi_pcb_free(lone);
}

// The invoker's queued messages move into the target file; a level's
// count byte stops at 255 and the rest stay queued.
TEST_F(RtDsgnFiles, ActivityLogMovesTheInvokersMessages) {
  ARB* target = mem_file("ACTLOG", uint16_t(kActLogRec), {{0, 2, SDB_BINARY | SDB_UNSIGNED}});
  uint8_t flag = 0;
  uint8_t counts[4] = {9, 9, 9, 9};
  // No message list: flag 255, counts 0.
  EXPECT_EQ(rt_act_log(caller, target, &flag, counts), 1);
  EXPECT_EQ(flag, 255);
  EXPECT_EQ(std::vector<uint8_t>(counts, counts + 4), std::vector<uint8_t>(4, 0));

  const uint32_t list = la_create_fi(600, com->com_gbl_scope);
  invoker->msg_files[0] = list;
  flag = 0;
  EXPECT_EQ(rt_act_log(caller, target, &flag, counts), 1);  // an empty queue
  EXPECT_EQ(flag, 255);

  auto add = [&](uint16_t severity, const std::string& text) {
    uint8_t* r = la_msg_rec(list);
    put_le16(r + 4, severity);
    put_le16(r + 6, uint16_t(text.size()));
    std::memcpy(r + 8, text.data(), text.size());
    ASSERT_EQ(la_add_msg(list, 0, nullptr), 1);
  };
  add(2, "Disk full");
  add(0, std::string(300, 'x'));  // cut to 250
  add(1, "Check the totals");
  flag = 0;
  EXPECT_EQ(rt_act_log(caller, target, &flag, counts), 1);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(std::vector<uint8_t>(counts, counts + 4), (std::vector<uint8_t>{1, 1, 1, 0}));
  uint8_t buf[kLaListHead + 600];
  EXPECT_EQ(la_list_rec(list, 0, buf, sizeof buf), 0u) << "the queue is empty";
  // Golden target records, in the list's order (group, severity descending).
  std::vector<std::string> want = {
      std::string("\x01\x00\x02", 3) + "Disk full" + std::string(241, ' '),
      std::string("\x02\x00\x01", 3) + "Check the totals" + std::string(234, ' '),
      std::string("\x03\x00\x00", 3) + std::string(250, 'x'),
  };
  std::vector<std::string> got;
  uint8_t rec[kActLogRec];
  target->arb_rec = rec;
  target->arb_mod = ARB_FIRST;
  ASSERT_EQ(fm_start(target), 1);
  for (;;) {
    target->arb_rec = rec;
    target->arb_mod = 0;
    if (!fm_rdnxt(target)) break;
    got.emplace_back(reinterpret_cast<char*>(rec), sizeof rec);
  }
  EXPECT_EQ(got, want);

  // 256 messages of one level: 255 move, one stays for the next call.
  target = mem_file("ACTLOG2", uint16_t(kActLogRec), {{0, 2, SDB_BINARY | SDB_UNSIGNED}}, KDB_DUP);
  for (int i = 0; i < 256; ++i) add(3, "m" + std::to_string(i));
  EXPECT_EQ(rt_act_log(caller, target, &flag, counts), 1);
  EXPECT_EQ(counts[3], 255);
  EXPECT_NE(la_list_rec(list, 0, buf, sizeof buf), 0u);
  EXPECT_EQ(la_list_rec(list, 1, buf, sizeof buf), 0u);
  EXPECT_EQ(rt_act_log(caller, target, &flag, counts), 1);
  EXPECT_EQ(counts[3], 1);
  invoker->msg_files[0] = 0;
  la_free_fi(list);
}

}  // namespace
