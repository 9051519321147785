// What the PCF operations take from the compiled module: the modification
// log (STDMLOG) of an input process for an add, a change and a delete, the
// user stamps, and the delete protection.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "filemgr/filemgr.h"
#include "foundation/foundation.h"
#include "foundation/conversions.h"
#include "procrt/pi_fixture.h"
#include "procrt/internal/pipcf.h"

namespace {

// The PCF of 32 bytes: NO (text 6, the key), CUST (text 10), QTY (binary
// 4, two occurrences), FLAG (text 1), creator and changer (3 each).
enum : uint16_t { kNo = 0, kCust = 6, kQty = 16, kFlag = 24, kCreator = 25, kChanger = 28, kLogRecLen = 32 };

// Fixture that joins one process control block to a memory file ORDERS and a memory log STDMLOG. A
// test fills `rec`, calls the PCF operations on `pcb`, and compares what log() reads back. The
// stream, the operations and the helpers share the one buffer `rec`, so a read overwrites whatever
// a test put there.
class PiPcfLog : public PiSession {
 protected:
  void SetUp() override {
    PiSession::SetUp();
    invoc_name(pcb.invoc, "TST", "01", PT_INPUT, "ORDERS", 'k');
    // All ones in an entry means the event point has no code, so the operations run here without
    // calling the interpreter.
    std::memset(module.ep_code, 0xFF, sizeof module.ep_code);
    for (int i = 0; i < 17; ++i) slots[i] = areas[i];
    pcb.ira_slots = slots;
    pcb.ira_slot_count = 16;
    pcb.pdf7 = areas[7];
    // Selector '2' is the setting under which the delete protection applies; the protection test
    // changes it row by row and puts it back.
    areas[9][kPdf9OpPhase] = '2';
    areas[11][kPdf11Phase] = 2;
    std::memcpy(com->com_user_id, "USR", 3);
    uint8_t* em = pc.em;
    std::memcpy(em + EM_PCF_AP, "TST", 3);
    std::memcpy(em + EM_PCF_NAME, "ORDERS  ", 8);
    // All ones stands for a field the PCF does not have. Only creator and changer get real offsets
    // here, so no date is stamped and no delete is refused unless a test sets the offsets.
    for (int off : {EM_PCF_DATE_ADD, EM_PCF_DATE_CHG, EM_PCF_DEL_FLAG, EM_PCF_USAGE}) put_le32(em + off, 0xFFFFFFFFu);
    put_le32(em + EM_PCF_USER_ADD, kCreator);
    put_le32(em + EM_PCF_USER_CHG, kChanger);
    // The module keeps the elements of its numeric and date fields; those
    // of the text fields are in the application's ELEMENT file.
    ASSERT_NO_FATAL_FAILURE(keyed_file("ELEMENT ", kDelemSize, delem_off::name, delem_off::kNameLen, &elem_sdb,
                                       &elem_kdb, &pcb.elem_arb));
    field("NO", 1, kNo, 6, 1, 0);
    field("CUST", 2, kCust, 10, 1, 0);
    field("QTY", 3, kQty, 4, 2, 5);
    field("FLAG", 4, kFlag, 1, 1, 0);
    // The module's first key is NO then CUST, its second QTY. The log header and pi_pcf_key_values
    // use the first one, which is why they show "A1 ACME".
    key_seg(0, 1);
    key_seg(0, 2);
    key_seg(1, 3);

    // The file itself is keyed on NO alone, so a record can still be found and rewritten after its
    // CUST has changed.
    ASSERT_NO_FATAL_FAILURE(keyed_file("ORDERS  ", kLogRecLen, kNo, 6, &sdb, &kdb, &pcf));
    pcf->arb_rec = rec;
    pcf->arb_rlen = pcf->arb_cur_len = kLogRecLen;
    pcf->arb_key_no = 0;
    cfi_rec[CFI_FDB + fdbfmt::kAcc] = 15;
    fa.cfi = cfi_rec;
    fa.arb = pcf;
    pcb.pcf_fa = reinterpret_cast<uint8_t*>(&fa);
    pcb.pcf_strm = pcf;
    pcb.before_img = before;
    pcb.after_img = after;

    FDB l = file("STDMLOG ", FI_KIND_MEM, 15, kMlogSize);
    ASSERT_EQ(FM_CREATE(&l, com->com_gbl_scope, 0, FI_OPT_LEAVE_OPEN, 15, 15), 1) << l.fdb_stat;
    // The owner switches logging on: with a null owner the operations succeed but write no log
    // records.
    pcb.mlog_owner = &pcb;
    pcb.mlog_arb = l.fdb_arb;
  }
  void TearDown() override {
    // The slot array is a member of this fixture, so the pointer is dropped before the base class
    // tears the session down.
    pcb.ira_slots = nullptr;
    PiSession::TearDown();
  }

  // A memory file of records of `rlen` bytes with one text key at `off`.
  void keyed_file(const char* name, uint16_t rlen, uint16_t off, uint16_t len, SDB* s, KDB* k, ARB** out) {
    // An ASSERT in a helper only returns from that helper, so SetUp wraps its calls in
    // ASSERT_NO_FATAL_FAILURE. The caller supplies the SDB and KDB as fixture members, which live
    // as long as the test.
    init_sdb_func(s, 0, off, len, SDB_TEXT, ' ');
    INIT_KDB(k, 0, '+', 0, s, 1);
    FDB f = file(name, FI_KIND_MEM, 15, rlen);
    f.fdb_kdb = k;
    f.fdb_nkey = 1;
    f.fdb_org = FI_ORG_INDEXED;
    ASSERT_EQ(FM_CREATE(&f, com->com_gbl_scope, 0, FI_OPT_LEAVE_OPEN, 15, 15), 1) << f.fdb_stat;
    *out = f.fdb_arb;
  }
  // A field of the PCF: its CFLD and CELEM records.
  void field(const char* name, uint16_t no, uint16_t off, uint16_t len, uint16_t occ, uint8_t digits) {
    uint8_t ce[kCelemSize] = {};
    // Nonzero `digits` makes a numeric element with a sign and digit mask, "-99999" for 5 digits;
    // zero makes a text element without a mask.
    if (digits != 0) {
      INIT_NUM_DELEM(ce, len, digits);
      std::memset(ce + delem_off::st_mask, ' ', delem_off::kTextLen);
      ce[delem_off::st_mask] = '-';
      std::memset(ce + delem_off::st_mask + 1, '9', digits);
    } else {
      INIT_ALP_DELEM(ce, len);
    }
    put_text(ce + delem_off::name, delem_off::kNameLen, name);
    put_le16(ce + delem_off::offset, off);
    put_le16(ce + delem_off::occurs, occ);
    put_le16(ce + delem_off::field_no, no);
    std::memcpy(ce + CELEM_AP, "TST", 3);
    ce[CELEM_KIND] = 1;
    if (digits != 0) put(EMS_CELEM, ce, kCelemSize);
    else ASSERT_EQ(fm_put_rec(pcb.elem_arb, ce, kDelemSize), 1);
    uint8_t fl[kCfldSize] = {};
    std::memcpy(fl + CFLD_AP, "TST", 3);
    put_text(fl + CFLD_NAME, 22, name);
    put_le16(fl + CFLD_OCC, occ);
    put_le16(fl + CFLD_OFF, off);
    put(EMS_CFLD, fl, kCfldSize);
  }
  void key_seg(uint16_t key, uint16_t fld) {
    // Keys count from 0 but fields from 1, matching the `no` given to field(). The segments of a
    // key are added in their order within it.
    uint8_t r[kPcfKeySize] = {};
    put_le16(r + PCFK_KEY, key);
    put_le16(r + PCFK_FLD, fld);
    ARB* a = emrec_arb(pc.em, EM_PCF_KEY_H);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(fm_put_rec(a, r, kPcfKeySize), 1);
  }
  void put(EmSub sub, uint8_t* r, uint16_t len) {
    ARB* a = emrec_arb(pc.em, em_handle_off(sub));
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(fm_put_rec(a, r, len), 1);
  }
  void fill(const char* no, const char* cust, uint32_t q1, uint32_t q2, char flag) {
    // Blanking the whole record also clears the creator and changer bytes, so any stamp found
    // later was set by the operation under test.
    std::memset(rec, ' ', sizeof rec);
    put_text(rec + kNo, 6, no);
    put_text(rec + kCust, 10, cust);
    put_le32(rec + kQty, q1);
    put_le32(rec + kQty + 4, q2);
    rec[kFlag] = uint8_t(flag);
  }
  int read(const char* no) {
    // Only the key bytes are set before the read; on success the stored record replaces the rest
    // of `rec`.
    put_text(rec + kNo, 6, no);
    return pi_read(&pcb, PI_RD_EXACT);
  }
  // The log records written so far, one line each: kind, application,
  // name, occurrence, the two values (trailing blanks cut).
  std::vector<std::string> log() {
    std::vector<std::string> out;
    for (uint32_t i = 1;; ++i) {
      const uint8_t* r = MADDR(pcb.mlog_arb, i);
      if (r == nullptr) break;
      auto text = [r](int off, int len) {
        std::string s(reinterpret_cast<const char*>(r + off), size_t(len));
        // For an all-blank field find_last_not_of gives npos, and npos + 1 wraps to 0, so the
        // whole string is erased and the value reads as empty.
        s.erase(s.find_last_not_of(' ') + 1);
        s.erase(0, s.find_first_not_of(' ') == std::string::npos ? s.size() : s.find_first_not_of(' '));
        return s;
      };
      // Kind and occurrence are binary bytes, printed as numbers. Kind 1 is an add, 2 a delete and
      // 4 a change, each a header whose MLOG_KEY holds the key values; kind 255 is a value line,
      // where the same column holds the old value.
      out.push_back(std::to_string(r[MLOG_KIND]) + "|" + text(MLOG_AP, 3) + "|" + text(MLOG_NAME, 30) + "|" +
                    std::to_string(r[MLOG_OCC]) + "|" + text(MLOG_KEY, 40) + "|" + text(MLOG_NEW, 40));
    }
    return out;
  }

  uint8_t areas[17][64] = {};
  uint8_t* slots[17] = {};
  uint8_t rec[kLogRecLen] = {};
  uint8_t before[kLogRecLen] = {};
  uint8_t after[kLogRecLen] = {};
  uint8_t cfi_rec[kCfiSize] = {};
  PiFileArea fa{};
  ARB* pcf = nullptr;
  KDB kdb, elem_kdb;
  SDB sdb, elem_sdb;
};

// The value lines come in name order (CUST, FLAG, NO, QTY), not record order. Both QTY occurrences
// appear, even the zero one, and the stamps do not, as no field describes them.
TEST_F(PiPcfLog, AnAddLogsTheKeyAndEveryNewValue) {
  fill("A1", "ACME", 5, 0, '0');
  ASSERT_EQ(pi_write(&pcb), 1) << pcf->arb_stat;
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec + kCreator), 6), "USRUSR");
  EXPECT_EQ(log(), (std::vector<std::string>{"1|TST|ORDERS|0|A1 ACME|", "255||CUST|0||ACME", "255||FLAG|0||0",
                                             "255||NO|0||A1", "255||QTY|1||5", "255||QTY|2||0"}));
  // The header record byte for byte.
  const uint8_t* h = MADDR(pcb.mlog_arb, 1);
  ASSERT_NE(h, nullptr);
  // The lengths add up to 1 + 3 + 30 + 1 + 40 + 40 = 115 bytes. The zero occurrence byte is built
  // with a count because a string literal would end at it.
  std::string want = std::string(1, '\1') + "TSTORDERS" + std::string(24, ' ') + std::string(1, '\0') + "A1 ACME" +
                     std::string(33, ' ') + std::string(40, ' ');
  ASSERT_EQ(want.size(), kMlogSize);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(h), kMlogSize), want);
}

TEST_F(PiPcfLog, AChangeLogsOnlyTheChangedOccurrences) {
  fill("A1", "ACME", 5, 0, '0');
  ASSERT_EQ(pi_write(&pcb), 1);
  size_t added = log().size();
  // A different user for the change shows that a rewrite stamps the changer and leaves the creator
  // alone, giving "USRBOB".
  std::memcpy(com->com_user_id, "BOB", 3);
  ASSERT_EQ(read("A1"), 1);
  put_text(rec + kCust, 10, "ACME2");
  // This is the second QTY occurrence, at offset 20. The first stays 5 and so must not be logged.
  put_le32(rec + kQty + 4, 7);
  ASSERT_EQ(pi_rewrite(&pcb), 1) << pcf->arb_stat;
  std::vector<std::string> l = log();
  l.erase(l.begin(), l.begin() + long(added));
  EXPECT_EQ(l, (std::vector<std::string>{"4|TST|ORDERS|0|A1 ACME2|", "255||CUST|0|ACME|ACME2", "255||QTY|2|0|7"}));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rec + kCreator), 6), "USRBOB");
  // A rewrite that changes nothing logs nothing.
  ASSERT_EQ(read("A1"), 1);
  ASSERT_EQ(pi_rewrite(&pcb), 1);
  // The add wrote 6 records and the first rewrite 3, so the count must still be 9.
  EXPECT_EQ(log().size(), added + 3);
}

// Mirror image of the add: the old values fill the first value column and the new one stays empty.
TEST_F(PiPcfLog, ADeleteLogsEveryOldValue) {
  fill("A1", "ACME", 5, 6, '0');
  ASSERT_EQ(pi_write(&pcb), 1);
  size_t added = log().size();
  ASSERT_EQ(read("A1"), 1);
  ASSERT_EQ(pi_del(&pcb), 1) << pcf->arb_stat;
  std::vector<std::string> l = log();
  l.erase(l.begin(), l.begin() + long(added));
  EXPECT_EQ(l, (std::vector<std::string>{"2|TST|ORDERS|0|A1 ACME|", "255||CUST|0|ACME|", "255||FLAG|0|0|",
                                         "255||NO|0|A1|", "255||QTY|1|5|", "255||QTY|2|6|"}));
  EXPECT_EQ(read("A1"), 0);
}

TEST_F(PiPcfLog, WithoutALogOwnerNothingIsLogged) {
  pcb.mlog_owner = nullptr;
  fill("A1", "ACME", 5, 0, '0');
  ASSERT_EQ(pi_write(&pcb), 1);
  pcb.mlog_owner = &pcb;
  EXPECT_TRUE(log().empty());
}

// The delete protection: (flag byte, first usage-counter occurrence,
// selector) -> deleted. The selector is the binary phase init_pdf writes,
// or its digit as some database records hold it.
TEST_F(PiPcfLog, ProtectedRecordsAreNotDeleted) {
  // The flag is the byte at 24 and the usage counter the 4-byte binary at 16, so only the first
  // QTY occurrence counts.
  put_le32(pc.em + EM_PCF_DEL_FLAG, kFlag);
  put_le32(pc.em + EM_PCF_USAGE, kQty);
  pc.em[EM_PCF_USAGE + +PCFF_TYPE] = kElemBinary;
  put_le16(pc.em + EM_PCF_USAGE + PCFF_LEN, 4);
  struct Row {
    char flag;
    uint32_t count;
    uint8_t selector;
    bool deleted;
  };
  // With selector 2 either a '1' flag or a nonzero count is enough to refuse the delete; with 1 or
  // 3 even both together do not.
  for (Row r : {Row{'0', 0, '2', true}, Row{'1', 0, '2', false}, Row{'0', 3, '2', false}, Row{'1', 3, '1', true},
                Row{'1', 0, 2, false}, Row{'0', 3, 2, false}, Row{'1', 3, 1, true}, Row{'1', 3, 3, true}}) {
    fill("B1", "X", r.count, 0, r.flag);
    ASSERT_EQ(pi_write(&pcb), 1);
    ASSERT_EQ(read("B1"), 1);
    areas[9][kPdf9OpPhase] = uint8_t(r.selector);
    EXPECT_EQ(pi_del(&pcb), r.deleted ? 1 : 0) << r.flag << r.count << int(r.selector);
    if (!r.deleted) {
      // A refusal shares its result word with a record not found; the stream's status tells them
      // apart.
      EXPECT_EQ(pcb.result, PI_RES_NOT_FOUND);
      EXPECT_EQ(pcf->arb_stat, PI_ST_DEL_REFUSED);
      EXPECT_EQ(read("B1"), 1);
      // The refused record is still in the file. Selector '1' lets it be deleted, so that the next
      // row can write B1 again.
      areas[9][kPdf9OpPhase] = '1';
      ASSERT_EQ(pi_del(&pcb), 1);
    }
    areas[9][kPdf9OpPhase] = '2';
  }
}

}  // namespace

namespace {
// The first key's values as stored, segment after segment (BROWSE writes
// them); the second key's segment is not among them.
TEST_F(PiPcfLog, KeyValuesAreTheFirstKeysSegmentsAsStored) {
  fill("A1", "ACME", 5, 0, '0');
  // The values come straight from `rec`, with nothing written or read first. Padding is kept: 6
  // bytes of NO and 10 of CUST make 16. Without a PCF stream the result is empty.
  std::vector<uint8_t> key = pi_pcf_key_values(&pcb);
  EXPECT_EQ(std::string(key.begin(), key.end()), "A1    ACME      ");
  pcb.pcf_strm = nullptr;
  EXPECT_TRUE(pi_pcf_key_values(&pcb).empty());
}
}  // namespace
