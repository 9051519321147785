// Process information and terminal routines: the invoker's identity, the
// ancestor chain, the engine report, the screen switches and size, text
// lengths, the process's time-out, and the KEATERM sequences.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "memfile.h"
#include "passcall.h"
#include "procrt/procrt.h"
#include "rtlib/rtfns.h"
#include "rtlib/internal/rtproc.h"
#include "support/fmdata.h"

namespace {

using namespace rtproc;
using RtFn = int (*)(void* const*, int);

std::string blank(const std::string& s, size_t n) { return s + std::string(n - s.size(), ' '); }

// The two pan flags share one byte with opposite senses: RT_VPAN "1" and
// RT_PAN "0" both clear a bit; other characters change nothing.
TEST(RtPan, FlagsOfOneByte) {
  struct Case {
    bool vertical;
    char flag;
    uint8_t before, after;
  } cases[] = {
      {true, '1', 0x03, 0x01}, {true, '0', 0x01, 0x03}, {false, '0', 0x03, 0x02}, {false, '1', 0x02, 0x03},
      {true, 'x', 0x01, 0x01}, {false, ' ', 0x02, 0x02}, {true, '1', 0x00, 0x00}, {false, '0', 0x00, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.vertical ? "vertical " : "pan ") + c.flag);
    EXPECT_EQ(rt_pan_bits(c.before, c.vertical, c.flag), c.after);
    const uint8_t saved = com->com_pan_bits;
    com->com_pan_bits = c.before;
    char flag = c.flag;
    PassCall p;
    p.field(&flag, 1);
    EXPECT_EQ(p.call(c.vertical ? RT_VPAN : RT_PAN), 1);
    EXPECT_EQ(com->com_pan_bits, c.after);
    com->com_pan_bits = saved;
  }
}

// The screen: wide from 81 columns; the size into two words, none into a
// field shorter than a word.
TEST(RtScreen, WidthAndSize) {
  const uint32_t rows = com->com_scr_rows, cols = com->com_scr_cols;
  for (auto [c, wide] : {std::pair{80u, 0}, {81u, 1}, {132u, 1}}) {
    com->com_scr_cols = c;
    PassCall p;
    EXPECT_EQ(p.call(RT_WIDE_SCREEN), wide) << c;
  }
  com->com_scr_rows = 24;
  com->com_scr_cols = 80;
  uint32_t r = 0, c = 0;
  {
    PassCall p;
    p.field(&r, 4, kElemBinary);
    p.field(&c, 4, kElemBinary);
    EXPECT_EQ(p.call(RT_SCREEN_SIZE), 1);
  }
  EXPECT_EQ(r, 24u);
  EXPECT_EQ(c, 80u);
  uint16_t short_c = 7;
  r = 0;
  {
    PassCall p;
    p.field(&r, 4, kElemBinary);
    p.field(&short_c, 2, kElemBinary);
    EXPECT_EQ(p.call(RT_SCREEN_SIZE), 0);
  }
  EXPECT_EQ(r, 0u);
  EXPECT_EQ(short_c, 7);
  com->com_scr_rows = rows;
  com->com_scr_cols = cols;
}

// Text lengths: without trailing blanks, and the declared size.
TEST(RtTextLen, BufferAndMaximum) {
  struct Case {
    std::string text;
    uint32_t buf_len;
  } cases[] = {{"abc   ", 3}, {"      ", 0}, {" a b  ", 4}, {"abcdef", 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string t = c.text;
    for (auto [fn, want] : {std::pair<RtFn, uint32_t>{RT_BUF_LEN, c.buf_len}, {RT_MAX_LEN, uint32_t(t.size())}}) {
      uint32_t len = 99;
      PassCall p;
      p.field(&len, 4, kElemBinary);
      p.field(t.data(), uint32_t(t.size()));
      EXPECT_EQ(p.call(fn), 1);
      EXPECT_EQ(len, want);
    }
  }
  uint16_t small = 5;
  std::string t = "abc";
  PassCall p;
  p.field(&small, 2, kElemBinary);
  p.field(t.data(), 3);
  EXPECT_EQ(p.call(RT_MAX_LEN), 0);
  EXPECT_EQ(small, 5);
}

// The emulator's answer: up to a zero byte, the first characters the
// length allows; the end of input stops with 0.
TEST(RtKeaget, ReadsToAZeroByte) {
  struct Case {
    std::string input;
    size_t keep;
    int rc;
    std::string buf;     // the 8-byte buffer afterwards
    long left;           // bytes of input left unread
  } cases[] = {
      {std::string("answer\0rest", 11), 8, 1, "answer..", 4},
      {std::string("answer-long\0", 12), 8, 1, "answer-l", 0},
      {std::string("answer-long\0", 12), 3, 1, "ans.....", 0},
      {"no zero", 8, 0, "no zero.", 0},
      {"", 8, 0, "........", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::FILE* in = std::tmpfile();
    ASSERT_NE(in, nullptr);
    std::fwrite(c.input.data(), 1, c.input.size(), in);
    std::rewind(in);
    char buf[8];
    std::memset(buf, '.', sizeof buf);
    EXPECT_EQ(rt_keaget(in, buf, c.keep), c.rc);
    EXPECT_EQ(std::string(buf, sizeof buf), c.buf);
    long at = std::ftell(in);
    EXPECT_EQ(long(c.input.size()) - at, c.left);
    std::fclose(in);
  }
}

// The item under a screen position: a position that is none gives a
// zero block and 1; an item field shorter than the 40-byte block, or a
// position word shorter than 4 bytes, gives 0 with nothing written.
TEST(RtGetItem, BlockAndFieldSizes) {
  struct Case {
    uint32_t item_size, row_size;
    int rc;
    uint8_t fill;  // every byte of the item field afterwards
  } cases[] = {{40, 4, 1, 0}, {48, 4, 1, 0}, {39, 4, 0, 0xEE}, {40, 2, 0, 0xEE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.item_size) + " " + std::to_string(c.row_size));
    std::vector<uint8_t> item(48, 0xEE);
    uint32_t row = 32767, col = 32767;  // no position
    PassCall p;
    p.field(item.data(), c.item_size);
    p.field(&row, c.row_size, kElemBinary);
    p.field(&col, 4, kElemBinary);
    EXPECT_EQ(p.call(RT_GET_ITEM), c.rc);
    EXPECT_EQ(std::vector<uint8_t>(item.begin(), item.begin() + 40), std::vector<uint8_t>(40, c.fill));
    EXPECT_EQ(item[40], 0xEE) << "nothing past the block";
  }
}

// The system library's "rt_lock_fail_stats" answers 1.
TEST(RtKivoCalls, LockFailStatsAnswersOne) {
  const KivoCall* c = kivo_calls;
  while (c->name != nullptr && std::string(c->name) != "rt_lock_fail_stats") ++c;
  ASSERT_NE(c->name, nullptr);
  EXPECT_EQ(c->fn(nullptr, 0), 1);
}

std::string drain(std::FILE* f) {
  std::rewind(f);
  std::string s;
  for (int ch; (ch = std::fgetc(f)) != EOF;) s += char(ch);
  std::fclose(f);
  return s;
}

TEST(RtKeaput, FramesTheText) {
  std::FILE* out = std::tmpfile();
  rt_keaput("go %s %n", out);
  EXPECT_EQ(drain(out), "$START$ go %s %n $STOP$");
}

// ---------------------------------------------------------------- with files and processes

class RtProc : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(data.ok()); }
  void TearDown() override {
    for (PCB* p : pcbs) pi_pcb_free(p);
  }
  // A process of `family` invoked by `invoker` (null: a top process).
  PCB* process(uint32_t family, PCB* invoker, const char* ap, const char* name, uint8_t type) {
    PCB* p = pi_pcb_new();
    pcbs.push_back(p);
    p->family = family;
    invoc_name(p->invoc, ap, "01", type, name, 'k');
    p->invoc[INVOC_KIND] = INVOC_TYPE_SUB;
    put_le32(p->invoc + INVOC_PCB, invoker != nullptr ? pi_pcb_handle(invoker) : 0);
    return p;
  }
  MemFiles files;
  FmDataDir data;
  std::vector<PCB*> pcbs;
};

// The invoker's identity, its current frame and image; 0 without an
// invoker, a frame or image, or with a field shorter than the value.
TEST_F(RtProc, InvokerIdentityFrameAndImage) {
  PCB* inv = process(1, nullptr, "ABC", "ORDERS", 3);
  PCB* me = process(1, inv, "ABC", "LINES", 4);
  uint8_t frm[kCfrmSize] = {}, img[kCimgSize] = {}, pdf7[kPdf7Size] = {};
  frm[CFRM_TYPE] = 5;
  put_le32(frm + CFRM_SEQ, 0x01020304);
  pdf7[kPdf7AltImage] = 2;
  struct Case {
    RtFn fn;
    uint32_t size;
    std::string want;  // "" : result 0 and the field unchanged
  } cases[] = {
      {RT_GET_AP, 3, "ABC"},
      {RT_GET_VER, 2, "01"},
      {RT_GET_PROC_NAM, 30, blank("ORDERS", 30)},
      {RT_GET_PROC_TYPE, 1, "\x03"},
      {RT_GET_FRM_CLASS, 1, "\x05"},
      {RT_GET_FRM_SNO, 4, "\x04\x03\x02\x01"},
      {RT_GET_ALT_IMG_NO, 1, "\x02"},
      {RT_GET_PROC_NAM, 29, ""},
      {RT_GET_FRM_SNO, 2, ""},
  };
  for (int stage = 0; stage < 3; ++stage) {
    // 0: no frame or image; 1: both; 2: a top process.
    inv->cur_frm = stage == 1 ? frm : nullptr;
    inv->cur_img = stage == 1 ? img : nullptr;
    inv->pdf7 = pdf7;
    PCB* caller = stage == 2 ? inv : me;
    for (const Case& c : cases) {
      const bool needs_frame = c.fn == RT_GET_FRM_CLASS || c.fn == RT_GET_FRM_SNO || c.fn == RT_GET_ALT_IMG_NO;
      const bool given = !c.want.empty() && stage != 2 && (stage == 1 || !needs_frame);
      SCOPED_TRACE(std::to_string(stage) + " " + std::to_string(c.size) + " " + c.want);
      std::string field(c.size, '#');
      PassCall p;
      p.field(field.data(), c.size);
      EXPECT_EQ(p.call(c.fn, caller), given ? 1 : 0);
      EXPECT_EQ(field, given ? c.want : std::string(c.size, '#'));
    }
  }
}

// The time-out of the calling process: 16 bits with key 272, 32 bits with
// key 330; none without a PCB or with a short field.
TEST_F(RtProc, TimeOutOfTheCallingProcess) {
  PCB* me = process(1, nullptr, "ABC", "INPUT", 2);
  uint32_t secs = 70000;
  {
    PassCall p;
    p.field(&secs, 4, kElemBinary);
    EXPECT_EQ(p.call(RT_SET_TIMEOUT_510, me), 1);
  }
  EXPECT_EQ(me->timeout_secs, 70000u);
  EXPECT_EQ(me->timeout_key, kRtTimeoutKey510);
  uint16_t five = 5;
  {
    PassCall p;
    p.field(&five, 2, kElemBinary);
    EXPECT_EQ(p.call(RT_SET_TIMEOUT, me), 1);
  }
  EXPECT_EQ(me->timeout_secs, 5u);
  EXPECT_EQ(me->timeout_key, kRtTimeoutKey);
  {
    PassCall p;
    p.field(&five, 2, kElemBinary);
    EXPECT_EQ(p.call(RT_SET_TIMEOUT_510, me), 0) << "a 16-bit field for a 32-bit number";
    EXPECT_EQ(p.call(RT_SET_TIMEOUT, nullptr), 0);
  }
  EXPECT_EQ(me->timeout_key, kRtTimeoutKey);
}

// The engine report: 11 rows on a host whose model, serial number and name
// are unknown, 12 with the data directory, 14 and 15 with all known; the
// C-ISAM label is stripped only when the text begins with it.
TEST_F(RtProc, EngineReport) {
  struct Case {
    RtHost host;
    bool data_dir;
    std::string isam;
    std::vector<uint32_t> codes;
    std::string isam_value;
  } cases[] = {
      {{"LINUX", "", "", ""}, false, "C-ISAM Version 7.2", {0, 15, 1, 2, 3, 7, 9, 10, 11, 12, 13}, "7.2"},
      {{"LINUX", "", "", ""}, true, "C-ISAM Version 7.2", {0, 15, 1, 2, 3, 7, 9, 10, 11, 12, 13, 14}, "7.2"},
      {{"LINUX", "X1", "SN9", "box"}, false, "D-ISAM 1.0", {0, 15, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13},
       "D-ISAM 1.0"},
      {{"LINUX", "X1", "SN9", "box"}, true, "C-ISAM Version", {0, 15, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14},
       "C-ISAM Version"},
  };
  const TextDesc saved = com->com_data_path;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.isam);
    if (c.data_dir)
      com_text_set(com->com_data_path, "/srv/kivo", 9);
    else
      com->com_data_path = TextDesc{};
    // Keyed on the value's last byte, blank in every row: the rows read
    // back in the order written.
    ARB* f = files.create(("VER" + std::to_string(n++)).c_str(), kRtVersionRow,
                          {{uint16_t(kRtVersionRow - 1), 1, SDB_TEXT}}, KDB_DUP);
    EXPECT_EQ(rt_version(f, c.host, c.isam), int(c.codes.size()));
    std::vector<std::string> rows = MemFiles::records(f, kRtVersionRow);
    ASSERT_EQ(rows.size(), c.codes.size());
    std::vector<uint32_t> codes;
    for (const std::string& r : rows) {
      codes.push_back(get_le32(reinterpret_cast<const uint8_t*>(r.data())));
      const std::string label = r.substr(4, kRtVersionLabel), value = r.substr(4 + kRtVersionLabel);
      if (codes.back() == 0) { EXPECT_EQ(label, blank("Engine Version", 30)); }
      if (codes.back() == 7) { EXPECT_EQ(value, blank("UNIX", 60)); }
      if (codes.back() == 9) { EXPECT_EQ(value, blank(c.isam_value, 60)); }
      if (codes.back() == 6) { EXPECT_EQ(value, blank("box", 60)); }
      if (codes.back() == 14) { EXPECT_EQ(value, blank("/srv/kivo", 60)); }
      if (codes.back() == 11) { EXPECT_EQ(value, blank(std::to_string(getpid()), 60)); }
    }
    EXPECT_EQ(codes, c.codes);
  }
  com->com_data_path = saved;
}

// The ancestor chain: nothing from a top process; from a third level one
// record per ancestor, invoker first, each with its PCB handle; a family
// above the caller's or family 0 ends the walk.
TEST_F(RtProc, AncestorChain) {
  PCB* top = process(3, nullptr, "ABC", "MENU", 1);
  PCB* mid = process(3, top, "ABC", "ORDERS", 3);
  PCB* me = process(3, mid, "XYZ", "LINES", 4);
  uint8_t frm[kCfrmSize] = {}, img[kCimgSize] = {}, chld[kCchldSize] = {}, pdf7[kPdf7Size] = {};
  frm[CFRM_TYPE] = 4;
  put_le32(frm + CFRM_SEQ, 9);
  put_le32(chld + CCHLD_SEQ, 6);
  chld[CCHLD_SLOT] = 2;
  mid->cur_frm = frm;
  mid->cur_img = img;
  mid->cur_chld = chld;
  mid->pdf7 = pdf7;
  top->cur_chld = chld;
  top->pdf7 = pdf7;
  pdf7[kPdf7AltImage] = 0;
  mid->pool = top->pool = mm_scope_pool();
  mid->invoc[INVOC_KIND] = INVOC_TYPE_REL;
  ARB* f = files.create("STK", kRtStackRec, {{0, 4, SDB_BINARY | SDB_UNSIGNED}});
  {
    PassCall p;
    p.file(fm_arb_handles.put(f));
    EXPECT_EQ(p.call(RT_POPULATE_STACK, top), 1);
  }
  EXPECT_TRUE(MemFiles::records(f, kRtStackRec).empty());
  rt_populate_stack(me, f);
  std::vector<std::string> got = MemFiles::records(f, kRtStackRec);
  auto rec = [](uint32_t level, uint32_t family, uint32_t child, uint32_t seq, uint8_t cls, uint8_t kind,
                uint8_t type, const std::string& ap, const std::string& name, uint32_t handle) {
    std::string r(kRtStackRec, '\0');
    auto* p = reinterpret_cast<uint8_t*>(r.data());
    put_le32(p, level);
    put_le32(p + 4, family);
    put_le32(p + 8, child);
    put_le32(p + 12, seq);
    p[16] = cls;
    p[17] = 0;
    p[18] = kind;
    p[19] = type;
    std::memcpy(p + 20, ap.data(), 3);
    std::memcpy(p + 23, "01", 2);
    std::memcpy(p + 25, blank(name, 30).data(), 30);
    p[55] = uint8_t(mm_scope_pool()->scope);
    put_le32(p + 56, handle);
    return r;
  };
  std::vector<std::string> want = {
      rec(1, 3, 6, 9, 4, INVOC_TYPE_REL, 3, "ABC", "ORDERS", pi_pcb_handle(mid)),
      rec(2, 3, 6, 0, 0, INVOC_TYPE_SUB, 1, "ABC", "MENU", pi_pcb_handle(top)),
  };
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got, want);
  EXPECT_EQ(pi_pcb_of(get_le32(reinterpret_cast<const uint8_t*>(got[0].data()) + 56)), mid);
  // An alternate image: the child's option number instead of its sequence.
  pdf7[kPdf7AltImage] = 1;
  ARB* g = files.create("STK2", kRtStackRec, {{0, 4, SDB_BINARY | SDB_UNSIGNED}});
  rt_populate_stack(me, g);
  got = MemFiles::records(g, kRtStackRec);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(get_le32(reinterpret_cast<const uint8_t*>(got[0].data()) + 8), 2u);
  // A family above the caller's ends the walk at once; so does family 0.
  for (uint32_t fam : {4u, 0u}) {
    mid->family = fam;
    ARB* h = files.create(("STK" + std::to_string(fam + 3)).c_str(), kRtStackRec, {{0, 4, SDB_BINARY | SDB_UNSIGNED}});
    rt_populate_stack(me, h);
    EXPECT_TRUE(MemFiles::records(h, kRtStackRec).empty()) << fam;
  }
}

// The emulator script: each record's first 80 characters without trailing
// blanks, an all-blank record an empty line, between the two sequences.
TEST_F(RtProc, KeatermScript) {
  ARB* f = files.create("KEA", 100, {{0, 2, SDB_TEXT}});
  MemFiles::add(f, blank("01echo hello", 100));
  MemFiles::add(f, blank("02", 100));
  MemFiles::add(f, "03" + std::string(78, 'x') + "cut" + std::string(17, ' '));
  MemFiles::add(f, std::string(100, ' '));
  MemFiles::add(f, "04zz" + std::string(76, '\0') + std::string(20, ' '));  // zero bytes are data
  std::FILE* out = std::tmpfile();
  rt_keaterm_exec(f, out);
  EXPECT_EQ(drain(out), "\x1BP4.z"
                        "\n"  // the all-blank record, first in key order
                        "01echo hello\n"
                        "02\n"
                        "03" + std::string(78, 'x') + "\n" +
                            "04zz" + std::string(76, '\0') + "\n"
                        "\x1B\\");
  PassCall p;
  p.file(0);
  EXPECT_EQ(p.call(RT_KEATERM_EXEC), 0) << "no file";
}

}  // namespace
