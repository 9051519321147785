// Audit of file operations: the events of reads, inserts, updates,
// deletes, file creation and restructure, read back with libxml2.
#include "filemgr/structure.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audit_support.h"
#include "foundation/coding.h"
#include "foundation/internal/com.h"
#include "foundation/foundation_testseam.h"

namespace {

// An ORDERS file of database PRD: key 0 is ORDER-NO; QTY has three
// occurrences; AMOUNT converts through its own text function.
class FileAuditTest : public ::testing::Test {
 protected:
  // Runs before each test. The audit state is reset here as well as in TearDown, so neither an
  // earlier test nor this one leaves switches or process data behind for the next.
  void SetUp() override {
    com_fill();
    audit_reset_for_tests();
    // Bytes not set below stay blank. Application (4 to 6), version (7 to 8), file name (9 to 16)
    // and database (17 to 19) lie back to back without terminators, so each copy must keep its
    // exact width.
    std::memset(path_, ' ', sizeof path_);
    put_le32(path_, 0);
    std::memcpy(path_ + 4, "ORD", 3);
    std::memcpy(path_ + 7, "01", 2);
    std::memcpy(path_ + 9, "ORDERS  ", 8);
    std::memcpy(path_ + 17, "PRD", 3);
    path_[25] = 1;
    // 20799 days after 1970-01-01 is 2026-12-12, which the update test expects as structureDate
    // 2026121200000000; the zero in the second word accounts for the eight zeros after the day.
    put_le32(date_, 719159 + 20799);
    put_le32(date_ + 4, 0);
    // The map covers the 34 bytes that record() builds without a gap: 0, 6, 16 to 21 for the three
    // QTY values, 22 and 26. Moving a field here means moving it there too.
    map_.push_back(entry("ORDER-NO", 0, 6, 1));
    map_.push_back(entry("CUSTOMER", 6, 10, 1));
    for (uint16_t i = 0; i < 3; ++i) {
      AuditMapEntry q = entry("QTY", uint16_t(16 + 2 * i), 2, 1);
      // Occurrences count from 0 in the map but from 1 in the events: the entry with i = 1 lies at
      // offset 18 and is reported as occurrence 2.
      q.occurrence = i;
      q.occurrences = 3;
      map_.push_back(q);
    }
    AuditMapEntry amount = entry("AMOUNT", 22, 4, 5);
    amount.digits2 = 2;
    // The two trailing blanks are deliberate: the events are expected to hold "1250" and "990", so
    // the audit must trim what a text function returns.
    amount.text = [](const uint8_t* p, uint16_t) { return std::to_string(get_le32(p)) + "  "; };
    map_.push_back(amount);
    AuditMapEntry due = entry("DUE", 26, 8, 3);
    due.date_hi = 7;
    due.date_lo = 5;
    map_.push_back(due);
    file_.path = path_;
    file_.struct_date = date_;
    file_.indexed = true;
    file_.key0 = {0};
    // file_ refers to the fixture's own map_, so the map has to outlive every audit call made with
    // file_.
    file_.map = &map_;
  }
  void TearDown() override { audit_reset_for_tests(); }

  // Fields not set here keep the defaults of AuditMapEntry; the create test relies on such an
  // entry being reported with 1 occurrence.
  static AuditMapEntry entry(const char* name, uint16_t off, uint16_t len, uint8_t type) {
    AuditMapEntry e;
    e.name = name;
    e.offset = off;
    e.length = len;
    e.type = type;
    return e;
  }
  // `qty` holds all three occurrences in one string: "010203" gives 01, 02 and 03. DUE is the same
  // in every record, so no update may list it.
  std::vector<uint8_t> record(const char* no, const char* cust, const char* qty, uint32_t amount) {
    std::vector<uint8_t> r(34, ' ');
    put_text(r.data(), 6, no);
    put_text(r.data() + 6, 10, cust);
    put_text(r.data() + 16, 6, qty);
    put_le32(r.data() + 22, amount);
    put_text(r.data() + 26, 8, "20261212");
    return r;
  }
  // The one event the stream sent since the last look.
  std::string one_event() {
    // Taking the events also empties the capture, so call this once after each audited operation.
    // With no event the count check fails and an empty string is returned instead of reading past
    // the end.
    auto m = cap_.take();
    EXPECT_EQ(m.size(), 1u);
    return m.empty() ? "" : m[0];
  }

  uint8_t path_[28];
  uint8_t date_[8];
  std::vector<AuditMapEntry> map_;
  AuditFileInfo file_;
  CapturedStream cap_;
};

TEST_F(FileAuditTest, UpdateSendsOnlyTheChangedFields) {
  cap_.stream.sw[AUDIT_UPDATE] = 1;
  auto held = record("A100", "ACME", "010203", 1250);
  auto changed = record("A100", "ACME & CO", "010203", 1250);
  // Had this read been audited, one_event() below would find two events and fail.
  audit_read(&cap_.stream, file_, held.data());  // switched off: nothing
  audit_rewrite(&cap_.stream, file_, held.data(), changed.data());
  XmlDoc doc(one_event());
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(doc.text("/event/eventID/type"), "Update");
  EXPECT_EQ(doc.text("/event/fileID/application"), "ORD");
  EXPECT_EQ(doc.text("/event/fileID/database"), "PRD");
  EXPECT_EQ(doc.text("/event/fileID/structureDate"), "2026121200000000");
  EXPECT_EQ(doc.text("/event/fileID/filename"), "ORDERS");
  EXPECT_EQ(doc.text("/event/eventRecordID/keySegment/fieldName"), "ORDER-NO");
  EXPECT_EQ(doc.text("/event/eventRecordID/keySegment/fieldValue"), "A100");
  // The unchanged key is named in eventRecordID only, not among the changed fields.
  EXPECT_EQ(doc.all("/event/eventData/field").size(), 1u);
  EXPECT_EQ(doc.text("/event/eventData/field/fieldName"), "CUSTOMER");
  EXPECT_EQ(doc.text("/event/eventData/field/oldValue"), "ACME");
  // A bare ampersand would make the XML malformed, so this value also proves the escaping.
  EXPECT_EQ(doc.text("/event/eventData/field/newValue"), "ACME & CO");

  // Only the second QTY differs (02 to 09), along with AMOUNT (1250 to 990), so one QTY entry is
  // expected, not three.
  auto qty = record("A100", "ACME", "010903", 990);
  audit_rewrite(&cap_.stream, file_, held.data(), qty.data());
  XmlDoc two(one_event());
  EXPECT_EQ(two.all("/event/eventData/field/fieldName"), (std::vector<std::string>{"QTY", "AMOUNT"}));
  EXPECT_EQ(two.text("/event/eventData/field/occurrence"), "2");
  EXPECT_EQ(two.all("/event/eventData/field/newValue"), (std::vector<std::string>{"09", "990"}));

  // Rewriting identical bytes still sends an event, with an eventData element that holds no
  // fields.
  audit_rewrite(&cap_.stream, file_, held.data(), held.data());
  XmlDoc none(one_event());
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none.all("/event/eventData").size(), 1u);
  EXPECT_TRUE(none.all("/event/eventData/field").empty());
}

TEST_F(FileAuditTest, ReadsInsertsAndDeletesCarryEveryField) {
  cap_.stream.sw[AUDIT_READ] = cap_.stream.sw[AUDIT_INSERT] = cap_.stream.sw[AUDIT_DELETE] = 1;
  auto rec = record("A100", "<ACME>", "010203", 1250);
  const struct {
    void (*call)(AuditStream*, const AuditFileInfo&, const uint8_t*);
    const char* type;
  } cases[] = {{audit_read, "Read"}, {audit_write, "Insert"}, {audit_delete, "Delete"}};
  for (const auto& c : cases) {
    c.call(&cap_.stream, file_, rec.data());
    XmlDoc doc(one_event());
    ASSERT_TRUE(doc.ok()) << c.type;
    EXPECT_EQ(doc.text("/event/eventID/type"), c.type);
    EXPECT_EQ(doc.all("/event/eventData/field/fieldName"),
              (std::vector<std::string>{"ORDER-NO", "CUSTOMER", "QTY", "QTY", "QTY", "AMOUNT", "DUE"}));
    // Seven fields but three occurrence elements: fields that do not repeat carry none.
    EXPECT_EQ(doc.all("/event/eventData/field/occurrence"), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(doc.all("/event/eventData/field/fieldValue"),
              (std::vector<std::string>{"A100", "<ACME>", "01", "02", "03", "1250", "20261212"}));
    EXPECT_EQ(doc.all("/event/kivoProcessID").size(), 1u);
    EXPECT_TRUE(doc.all("/event/kivoProcessID/*").empty());  // no process recorded
  }
  file_.indexed = false;  // a SEQUENTIAL file has no record id
  audit_read(&cap_.stream, file_, rec.data());
  XmlDoc seq(one_event());
  EXPECT_TRUE(seq.all("/event/eventRecordID").empty());
}

TEST_F(FileAuditTest, FileCreateDescribesTheStructure) {
  cap_.stream.sw[AUDIT_FILE_CREATE] = 1;
  // With 0AD at byte 4, the expected application ORD can come only from the bytes written at 20.
  std::memcpy(path_ + 4, "0AD", 3);
  std::memcpy(path_ + 20, "ORD01", 5);
  audit_create(&cap_.stream, file_);
  XmlDoc doc(one_event());
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(doc.text("/event/fileID/application"), "ORD");
  EXPECT_EQ(doc.text("/event/fileID/version"), "01");
  EXPECT_TRUE(doc.all("/event/fileID/structureDate").empty());
  // Unlike the record events, the structure lists QTY once, with its occurrence count and the
  // offset of its first value.
  EXPECT_EQ(doc.all("/event/structure/field/fieldName"),
            (std::vector<std::string>{"ORDER-NO", "CUSTOMER", "QTY", "AMOUNT", "DUE"}));
  // For AMOUNT, 4 matches the length and 2 is digits2; for DUE, date_hi 7 and date_lo 5 come out
  // as YY and DD.
  EXPECT_EQ(doc.all("/event/structure/field/fieldType"),
            (std::vector<std::string>{"alpha(6)", "alpha(10)", "alpha(2)", "numeric(4.2)", "date(YY-DD)"}));
  EXPECT_EQ(doc.all("/event/structure/field/occurrences"), (std::vector<std::string>{"1", "1", "3", "1", "1"}));
  EXPECT_EQ(doc.all("/event/structure/field/offset"), (std::vector<std::string>{"0", "6", "16", "22", "26"}));
}

TEST_F(FileAuditTest, RestructureListsTheModifications) {
  cap_.stream.sw[AUDIT_RESTRUCTURE] = 1;
  // Builds a modification record: the code at byte 5, then the new element after the header and
  // the old one right behind it. Both start out equal, so only what `edit` sets differs between
  // them.
  auto mod = [](uint8_t code, const char* name, auto edit) {
    std::vector<uint8_t> m(kModRecSize, 0);
    m[5] = code;
    uint8_t* ne = m.data() + kModHeaderSize;
    uint8_t* oe = ne + kElementRecSize;
    put_text(ne + ELEM_NAME, 22, name);
    put_text(oe + ELEM_NAME, 22, name);
    edit(ne, oe);
    return m;
  };
  std::vector<std::vector<uint8_t>> mods = {
      mod(0, "", [](uint8_t*, uint8_t*) {}),
      mod(11, "NOTE", [](uint8_t* n, uint8_t*) {
        n[ELEM_TYPE] = 5;
        n[ELEM_DIGITS] = 7;
        n[ELEM_DECIMALS] = 2;
        put_le16(n + ELEM_LENGTH, 5);
        put_le16(n + ELEM_OFFSET, 40);
      }),
      mod(8, "IGNORED", [](uint8_t*, uint8_t*) {}),
      mod(13, "CUSTOMER", [](uint8_t* n, uint8_t* o) {
        put_le16(o + ELEM_OFFSET, 6);
        put_le16(n + ELEM_OFFSET, 8);
      }),
      mod(15, "CUSTOMER", [](uint8_t* n, uint8_t* o) {
        o[ELEM_KEY_TYPE] = 255;
        n[ELEM_KEY_TYPE] = 1;
      }),
      mod(27, "ORDER-NO", [](uint8_t* n, uint8_t* o) {
        o[ELEM_KEY_ORDER] = '+';
        n[ELEM_KEY_ORDER] = '-';
      }),
      mod(21, "CUSTOMER", [](uint8_t*, uint8_t*) {}),
      mod(26, "OLDFIELD", [](uint8_t* n, uint8_t*) { std::memset(n + ELEM_NAME, ' ', 22); }),
  };
  // These pointers borrow from `mods`, which must not grow or go away before audit_restruct
  // returns.
  std::vector<const uint8_t*> ptrs;
  for (const auto& m : mods) ptrs.push_back(m.data());
  AuditFdbInfo old_fdb{2, false, 34, 0x01, 0}, new_fdb{3, true, 39, 0x03, 1};
  audit_restruct(&cap_.stream, file_, old_fdb, new_fdb, ptrs);
  XmlDoc doc(one_event());
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(doc.text("/event/eventID/type"), "Restructure");
  EXPECT_EQ(doc.text("/event/eventData/organizationChange/old"), "SEQUENTIAL");
  EXPECT_EQ(doc.text("/event/eventData/organizationChange/new"), "INDEXED");
  EXPECT_EQ(doc.text("/event/eventData/newElement/fieldName"), "NOTE");
  // NOTE has 7 digits and 2 decimals: the first number is their sum, the second ELEM_DIGITS. Its
  // length of 5 does not appear.
  EXPECT_EQ(doc.text("/event/eventData/newElement/fieldType"), "numeric(9.7)");
  EXPECT_EQ(doc.text("/event/eventData/newElement/offset"), "40");
  EXPECT_EQ(doc.text("/event/eventData/offsetChange/oldOffset"), "6");
  EXPECT_EQ(doc.text("/event/eventData/offsetChange/newOffset"), "8");
  EXPECT_EQ(doc.text("/event/eventData/keyTypeChange/oldType"), "NOT A KEY");
  EXPECT_EQ(doc.text("/event/eventData/keyTypeChange/newType"), "ALTERNATE");
  EXPECT_EQ(doc.text("/event/eventData/keyOrderChange/newKeyOrder"), "-");
  // The two elements of this record are identical, so code 21 alone brings about the entry.
  EXPECT_EQ(doc.all("/event/eventData/lowerCaseAllowedChange").size(), 1u);
  // The new element's name was blanked, so this name must come from the old element.
  EXPECT_EQ(doc.text("/event/eventData/deletedElement/fieldName"), "OLDFIELD");
  // Seven are organizationChange and one each for codes 11, 13, 15, 27, 21 and 26; the other
  // differences between old_fdb and new_fdb add no entry of their own.
  EXPECT_EQ(doc.all("/event/eventData/*").size(), 7u);  // code 8 is not audited
  // Record events carry an empty kivoProcessID when no process is recorded; a restructure omits
  // the element.
  EXPECT_TRUE(doc.all("/event/kivoProcessID").empty());
}

}  // namespace
