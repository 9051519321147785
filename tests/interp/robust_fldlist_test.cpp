// The change and unpack lists at their edges, run by hand-assembled
// instructions: values longer than a record's text, a list named by slot
// 0 (no work file), and a list that holds records before COMPARE_START.
#include <cstring>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "compiler/compile.h"
#include "filemgr/filemgr.h"
#include "foundation/conversions.h"
#include "foundation/foundation.h"
#include "ii_move_fixture.h"
#include "procrt/procrt.h"

namespace {

// Slot 1 is the one entry of the slot table that SetUp fills; slot 0 stays null and stands for
// having no work file.
constexpr uint32_t kListSlot = 1;
constexpr int kFldlistLevel = 8;

// Fixture that assembles list instructions by hand, runs them through exec, and reads the
// resulting list back through the file manager. The instructions find their list through slot 1,
// whose area is fa, so list() must run before any instruction that names that slot.
class RobustFldList : public IiMoveFixture {
 protected:
  void SetUp() override {
    IiMoveFixture::SetUp();
    slots = {nullptr, reinterpret_cast<uint8_t*>(&fa)};
    module.ira = slots.data();
    // The count is the highest usable slot number, not the vector's size: two entries give 1,
    // because entry 0 is a placeholder.
    module.ira_count = uint32_t(slots.size() - 1);
  }

  // An indexed memory file keyed by the record's first 24 bytes.
  ARB* list(uint16_t len) {
    FDB f;
    KDB kdb[1];
    SDB sdb[2];
    int n = fm_parse_keys("0:24", kdb, 1, sdb, 2, 0, ' ');
    INIT_FDB(&f, FI_KIND_MEM, len, 0, kdb, uint8_t(n));
    // A test may create two lists, so each file gets its own path.
    INIT_UNIQUE_PATH(&f, "TS", "FL", PATH_TYPE_DATA);
    EXPECT_EQ(FM_CREATE(&f, 1, 0, FI_OPT_LEAVE_OPEN, 15, 15), 1) << f.fdb_stat;
    // Slot 1 now leads to the new file. A second call redirects later instructions, while the
    // earlier list stays reachable only through the ARB returned for it.
    fa.arb = f.fdb_arb;
    return f.fdb_arb;
  }
  // Walks the list in key order from its first record and returns how many there are. The final
  // record is left in last, which keeps its former content when the list is empty, so check the
  // count before looking at last.
  static size_t count(ARB* arb, uint16_t len) {
    std::vector<uint8_t> buf(len);
    arb->arb_rec = buf.data();
    arb->arb_rlen = len;
    arb->arb_key_no = 0;
    arb->arb_partial = nullptr;
    arb->arb_mod = ARB_FIRST;
    size_t n = 0;
    if (fm_start(arb)) {
      arb->arb_mod = 0;
      while (fm_rdnxt(arb)) {
        ++n;
        last.assign(buf.begin(), buf.end());
        arb->arb_mod = 0;
      }
    }
    return n;
  }
  // The conversion block of an alphanumeric field of len characters.
  static std::vector<uint8_t> alpha_cnv(uint16_t len) {
    std::vector<uint8_t> celem(kCelemSize, 0), cnv(kCnvSize, 0);
    INIT_ALP_DELEM(celem.data(), len);
    ScBlk sc{};
    EXPECT_EQ(ib_celem_to_cnv(&sc, celem.data(), cnv.data(), "TST", 117), 1);
    return cnv;
  }
  static Inst compare_fld(uint32_t slot, uint32_t len) {
    Inst i(INST_COMPARE_FLD, kInstCompareFldLen);
    i.u32(COMPARE_FLD_OFF_LEVEL, kFldlistLevel).u32(COMPARE_FLD_OFF_LIST, slot).u32(COMPARE_FLD_OFF_LEN, len).u16(COMPARE_FLD_OFF_OCC, 1);
    std::memcpy(i.b.data() + COMPARE_FLD_OFF_NAME, "NOTES                 ", 22);
    std::vector<uint8_t> cnv = alpha_cnv(uint16_t(len));
    // The block is built for the field's full length, then its external length is lowered to the
    // record's text size. That is what cuts a 100-character value to the 80 the record holds.
    put_le16(cnv.data() + cnv_off::ext_len, kFldChangeTextLen);
    std::memcpy(i.b.data() + COMPARE_FLD_OFF_CNV, cnv.data(), kCnvSize);
    return i;
  }
  static Inst unpack_fld(uint32_t slot, uint16_t len) {
    Inst i(INST_UNPACK_FLD, kInstUnpackFldLen);
    i.u32(UNPACK_FLD_OFF_LIST, slot).u16(UNPACK_FLD_OFF_OCC, 1);
    std::memcpy(i.b.data() + UNPACK_FLD_OFF_NAME, "NOTES                 ", 22);
    std::vector<uint8_t> cnv = alpha_cnv(len);
    put_le16(cnv.data() + cnv_off::ext_len, kFldUnpackTextLen);
    std::memcpy(i.b.data() + UNPACK_FLD_OFF_CNV, cnv.data(), kCnvSize);
    return i;
  }
  static Inst compare_start(uint32_t slot) {
    return Inst(INST_COMPARE_START, kInstCompareStartLen).u32(COMPARE_START_OFF_LEVEL, kFldlistLevel).u32(COMPARE_START_OFF_LIST, slot);
  }
  // For level 8 the shift is 6, so the state is read from bits 6 and 7 of the mask.
  uint32_t level() const { return (ctx.tf_msk >> (kFldlistLevel - 2)) & 3u; }

  PiFileArea fa{};
  std::vector<uint8_t*> slots;
  static inline std::vector<uint8_t> last;
};

// A text of n characters that shows where it was cut.
std::string marked(size_t n, char c) {
  // Markers stand at offsets 0, 1000, 2000 and so on; a 100-character text has just the one at its
  // start.
  std::string s(n, c);
  for (size_t i = 0; i < n; i += 1000) s[i] = '|';
  return s;
}

TEST_F(RobustFldList, ValuesLongerThanTheRecordTextAreCut) {
  ARB* changes = list(kFldChangeRecSize);
  std::string old_v = marked(100, 'a'), new_v = marked(100, 'b');
  EXPECT_EQ(exec({compare_start(kListSlot), compare_fld(kListSlot, 100)},
                 {reinterpret_cast<uint8_t*>(old_v.data()), reinterpret_cast<uint8_t*>(new_v.data())}),
            0u);
  EXPECT_EQ(level(), TF_TRUE);
  ASSERT_EQ(count(changes, kFldChangeRecSize), 1u);
  EXPECT_EQ(std::string(last.begin() + FLD_CHG_OLD, last.begin() + FLD_CHG_OLD + kFldChangeTextLen), old_v.substr(0, 80));
  EXPECT_EQ(std::string(last.begin() + FLD_CHG_NEW, last.begin() + FLD_CHG_NEW + kFldChangeTextLen), new_v.substr(0, 80));
  EXPECT_EQ(get_le16(last.data() + FLD_CHG_OCC), 1);

  ARB* content = list(kFldUnpackRecSize);
  // 40000 fits an unsigned 16-bit length but would turn negative in a signed one.
  std::string big = marked(40000, 'x');
  EXPECT_EQ(exec({compare_start(kListSlot), unpack_fld(kListSlot, 40000)}, {reinterpret_cast<uint8_t*>(big.data())}), 0u);
  ASSERT_EQ(count(content, kFldUnpackRecSize), 1u);
  EXPECT_EQ(std::string(last.begin() + FLD_UNP_TEXT, last.end()), big.substr(0, kFldUnpackTextLen));
}

TEST_F(RobustFldList, SlotZeroWritesNothingAndStillSetsTheLevel) {
  // The list is attached to slot 1 although the instructions name slot 0, so a record written
  // there by mistake would be counted.
  ARB* changes = list(kFldChangeRecSize);
  std::string a = "old value ", b = "new value ";
  EXPECT_EQ(exec({compare_start(0), compare_fld(0, 10), unpack_fld(0, 10)},
                 {reinterpret_cast<uint8_t*>(a.data()), reinterpret_cast<uint8_t*>(b.data())}),
            0u);
  EXPECT_EQ(level(), TF_TRUE);
  EXPECT_EQ(count(changes, kFldChangeRecSize), 0u);
  EXPECT_EQ(a, "old value ");
}

TEST_F(RobustFldList, CompareStartEmptiesTheListAndSetsFalse) {
  ARB* changes = list(kFldChangeRecSize);
  std::string a = "same      ", b = "other     ";
  // Run without COMPARE_START, this leaves one record behind for the next run to clear.
  EXPECT_EQ(exec({compare_fld(kListSlot, 10)}, {reinterpret_cast<uint8_t*>(a.data()), reinterpret_cast<uint8_t*>(b.data())}),
            0u);
  ASSERT_EQ(count(changes, kFldChangeRecSize), 1u);
  EXPECT_EQ(exec({compare_start(kListSlot), compare_fld(kListSlot, 10)},
                 {reinterpret_cast<uint8_t*>(b.data()), reinterpret_cast<uint8_t*>(b.data())}),
            0u);
  EXPECT_EQ(level(), TF_FALSE);
  EXPECT_EQ(count(changes, kFldChangeRecSize), 0u);
}

}  // namespace
