// The record suite (record_suite.h): each case on a new file of six
// records, through the file manager of this process.
#include "support/record_suite.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <vector>

#include "filemgr/filemgr.h"
#include "foundation/codes.h"

namespace {

// Runs a table of named cases against one file driver and turns each outcome into a gtest
// expectation. For each case run_record_suite builds a File, make creates and fills it, the case
// works on it through one ARB, and the file is closed again. A case returns an empty string or the
// text of its first mismatch, so the runner can also expect a failure where the driver declares a
// gap. Key values go in and records come back through the same buffer, File's rec: a case loads
// it, calls on, then issues the operation.
constexpr int kLen = kRecordSuiteLen;

struct Row {
  const char* code;
  int32_t num;
  const char* text;
};
// Key 2 (num) order: EEE AAA FFF BBB DDD CCC (BBB and DDD equal, in the
// order written).
const Row kRows[] = {{"AAA", -5, "alpha"},  {"BBB", 20, "bravo"},        {"CCC", 300, "charlie"},
                     {"DDD", 20, "delta"}, {"EEE", -70000, "echo"}, {"FFF", 7, "foxtrot"}};

struct Rec {
  uint8_t b[kLen];
  // Blanks matter here: code() and text() find the end of their value by them, so "AAA" is held as
  // AAA and five blanks.
  Rec() { std::memset(b, ' ', sizeof b); }
  // Code at 0, number at 8, text at 12. Nothing checks the lengths: a code may have at most 8
  // characters and a text at most 20.
  explicit Rec(const Row& r) : Rec() {
    std::memcpy(b, r.code, std::strlen(r.code));
    std::memcpy(b + 8, &r.num, 4);
    std::memcpy(b + 12, r.text, std::strlen(r.text));
  }
  // A code that fills all 8 bytes has no blank to find, and substr then returns it whole.
  std::string code() const {
    std::string c(reinterpret_cast<const char*>(b), 8);
    return c.substr(0, c.find(' '));
  }
  // Only trailing blanks go. For an all-blank text the search gives npos, which plus 1 is 0, so
  // the result is empty.
  std::string text() const {
    std::string t(reinterpret_cast<const char*>(b + 12), kLen - 12);
    return t.substr(0, t.find_last_not_of(' ') + 1);
  }
};

// The descriptor is built over the kdb and sdb arrays beside it, so a File stays where it is while
// its file is in use. The arb is null until make has created the file.
struct File {
  FDB fdb{};
  KDB kdb[2];
  SDB sdb[2];
  ARB* arb = nullptr;
  Rec rec;
};

// The handle set for an operation on key key_no with the buffer rec.
ARB* on(File& f, ARB* a, uint8_t key_no, uint32_t mod, Rec* rec = nullptr) {
  // By default the operation works on f.rec, which is where read_on and the cases look for the
  // result.
  Rec* r = rec != nullptr ? rec : &f.rec;
  a->arb_rec = r->b;
  a->arb_rlen = kLen;
  a->arb_cur_len = kLen;
  a->arb_key_no = key_no;
  // Cleared on each call, so a case that wants a partial key sets it after on, not before.
  a->arb_partial = nullptr;
  a->arb_mod = mod;
  a->arb_wait = 0;
  return a;
}

// Codes read on with read next until a failure, and that failure's status
// (at most `most` records).
std::string read_on(File& f, ARB* a, int most = 20) {
  // The codes are taken from f.rec, so the handle must already point there through on. From a
  // position on DDD the result is "EEE FFF =" and the end-of-file status.
  std::string out;
  for (int i = 0; i < most; ++i) {
    // Drops what an earlier call left, such as ARB_FIRST from from_first or ARB_EXACT from
    // read_code.
    a->arb_mod = 0;
    if (!fm_rdnxt(a)) return out + "=" + std::to_string(a->arb_stat);
    out += f.rec.code() + " ";
  }
  // The dots mean the limit was reached with no failure, which keeps a cut-off list distinct from
  // one that ended with a status.
  return out + "...";
}

// The start only positions; the first record comes from read_on. The "start" prefix tells a
// refused start from a failed read.
std::string from_first(File& f, ARB* a, uint8_t key_no) {
  on(f, a, key_no, ARB_FIRST);
  if (!fm_start(a)) return "start " + std::to_string(a->arb_stat);
  return read_on(f, a);
}

// Reads by key 1. The whole buffer is replaced first, so no text of an earlier record can pass for
// the result of this read.
int read_code(File& f, ARB* a, const char* code, uint32_t mod) {
  Rec r;
  std::memcpy(r.b, code, std::strlen(code));
  f.rec = r;
  on(f, a, 1, ARB_EXACT | mod);
  return fm_read(a);
}

// Returns from the enclosing case instead of failing the test, so it fits only functions that
// return std::string. Values are compared as printed text, and each argument is evaluated once.
#define EXPECT_SAME(got, want)                                                        \
  do {                                                                              \
    std::ostringstream g_, w_;                                                      \
    g_ << (got);                                                                    \
    w_ << (want);                                                                   \
    if (g_.str() != w_.str())                                                       \
      return std::string(#got) + " gave \"" + g_.str() + "\", not \"" + w_.str() + "\""; \
  } while (0)

using Case = std::function<std::string(File&)>;

// A case's place in the table gives its file name, and its text is what a driver's gap() is asked
// about. Renaming a case means changing the gaps that name it.
const std::vector<std::pair<std::string, Case>>& cases() {
  static const std::vector<std::pair<std::string, Case>> table = {
      {"create and open",
       [](File& f) -> std::string {
         f.arb->arb_mod = 0;
         EXPECT_SAME(fm_close(f.arb), 1);
         FDB o = f.fdb;
         o.fdb_arb = nullptr;
         EXPECT_SAME(fm_open(&o, 0), 1);
         // The reopened handle replaces the closed one, so that run_record_suite closes the right
         // one.
         f.arb = o.fdb_arb;
         EXPECT_SAME(from_first(f, f.arb, 1), "AAA BBB CCC DDD EEE FFF =" + std::to_string(FI_EOF));
         return "";
       }},
      {"read exact",
       [](File& f) -> std::string {
         EXPECT_SAME(read_code(f, f.arb, "CCC", 0), 1);
         EXPECT_SAME(f.rec.text(), "charlie");
         // CCD would sort between CCC and DDD; an exact read must refuse it rather than give a
         // neighbour.
         EXPECT_SAME(read_code(f, f.arb, "CCD", 0), 0);
         EXPECT_SAME(f.arb->arb_stat, FI_NOF);
         return "";
       }},
      {"read next in key order",
       [](File& f) -> std::string {
         EXPECT_SAME(from_first(f, f.arb, 1), "AAA BBB CCC DDD EEE FFF =" + std::to_string(FI_EOF));
         return "";
       }},
      {"read next after a read exact",
       [](File& f) -> std::string {
         EXPECT_SAME(read_code(f, f.arb, "DDD", 0), 1);
         EXPECT_SAME(read_on(f, f.arb), "EEE FFF =" + std::to_string(FI_EOF));
         return "";
       }},
      {"read previous",
       [](File& f) -> std::string {
         EXPECT_SAME(read_code(f, f.arb, "CCC", 0), 1);
         f.arb->arb_mod = 0;
         EXPECT_SAME(fm_rdprv(f.arb), 1);
         EXPECT_SAME(f.rec.code(), "BBB");
         return "";
       }},
      {"start at a partial key",
       [](File& f) -> std::string {
         Rec r;
         std::memcpy(r.b, "C", 1);
         f.rec = r;
         on(f, f.arb, 1, 0);
         f.arb->arb_partial = f.rec.b;  // the key's first byte only
         EXPECT_SAME(fm_start(f.arb), 1);
         EXPECT_SAME(read_on(f, f.arb), "CCC DDD EEE FFF =" + std::to_string(FI_EOF));
         return "";
       }},
      {"start beyond the last record",
       [](File& f) -> std::string {
         Rec r;
         std::memcpy(r.b, "ZZZ", 3);
         f.rec = r;
         on(f, f.arb, 1, ARB_STRICT);
         EXPECT_SAME(fm_start(f.arb), 0);
         // Loaded again so that both starts use the same key, whatever the first left in the
         // buffer.
         f.rec = r;
         // Without ARB_STRICT a start past the last key succeeds, and it is the following read
         // that meets the end.
         on(f, f.arb, 1, 0);
         EXPECT_SAME(fm_start(f.arb), 1);
         EXPECT_SAME(read_on(f, f.arb), "=" + std::to_string(FI_EOF));
         return "";
       }},
      {"write a duplicate key",
       [](File& f) -> std::string {
         // Only the code collides; the number 1 is in no other record, so the refusal must come
         // from key 1.
         f.rec = Rec(Row{"BBB", 1, "again"});
         on(f, f.arb, 1, 0);
         EXPECT_SAME(fm_write(f.arb), 0);
         EXPECT_SAME(f.arb->arb_stat, FI_DUP_KEY);
         EXPECT_SAME(read_code(f, f.arb, "BBB", 0), 1);
         EXPECT_SAME(f.rec.text(), "bravo");
         return "";
       }},
      {"rewrite a held record",
       [](File& f) -> std::string {
         EXPECT_SAME(read_code(f, f.arb, "BBB", ARB_HOLD), 1);
         std::memcpy(f.rec.b + 12, "BRAVO", 5);
         // Keeps the changed bytes in f.rec and drops ARB_HOLD from the modifiers.
         on(f, f.arb, 1, 0);
         EXPECT_SAME(fm_rewrite(f.arb), 1);
         EXPECT_SAME(read_code(f, f.arb, "BBB", 0), 1);
         EXPECT_SAME(f.rec.text(), "BRAVO");
         on(f, f.arb, 1, 0);
         // The read just before did not ask for a hold, so this rewrite must be refused.
         EXPECT_SAME(fm_rewrite(f.arb), 0);
         EXPECT_SAME(f.arb->arb_stat, FI_NOT_HELD);
         return "";
       }},
      {"delete a held record",
       [](File& f) -> std::string {
         EXPECT_SAME(read_code(f, f.arb, "CCC", ARB_HOLD), 1);
         on(f, f.arb, 1, 0);
         EXPECT_SAME(fm_del(f.arb), 1);
         EXPECT_SAME(read_code(f, f.arb, "CCC", 0), 0);
         EXPECT_SAME(f.arb->arb_stat, FI_NOF);
         EXPECT_SAME(read_code(f, f.arb, "DDD", 0), 1);
         on(f, f.arb, 1, 0);
         EXPECT_SAME(fm_del(f.arb), 0);
         EXPECT_SAME(f.arb->arb_stat, FI_NOT_HELD);
         EXPECT_SAME(from_first(f, f.arb, 1), "AAA BBB DDD EEE FFF =" + std::to_string(FI_EOF));
         return "";
       }},
      {"hold and release",
       [](File& f) -> std::string {
         EXPECT_SAME(read_code(f, f.arb, "AAA", ARB_HOLD), 1);
         on(f, f.arb, 1, 0);
         EXPECT_SAME(fm_release(f.arb), 1);
         on(f, f.arb, 1, 0);
         EXPECT_SAME(fm_rewrite(f.arb), 0);
         EXPECT_SAME(f.arb->arb_stat, FI_NOT_HELD);
         return "";
       }},
      {"commit and rollback",
       [](File& f) -> std::string {
         // A set mode leaves the commit to the caller: a rollback takes
         // back every write since the last commit.
         EXPECT_SAME(fm_commit(1, 'M', 0), 1);
         f.rec = Rec(Row{"GGG", 1, "golf"});
         on(f, f.arb, 1, 0);
         EXPECT_SAME(fm_write(f.arb), 1);
         // GGG was written after the mode was set, so this rollback must remove it.
         EXPECT_SAME(fm_commit(2, 'M', 0), 1);
         EXPECT_SAME(read_code(f, f.arb, "GGG", 0), 0);
         EXPECT_SAME(f.arb->arb_stat, FI_NOF);
         f.rec = Rec(Row{"HHH", 2, "hotel"});
         on(f, f.arb, 1, 0);
         EXPECT_SAME(fm_write(f.arb), 1);
         // The commit keeps it; mode " " commits each write at once, so a
         // rollback finds nothing to take back.
         EXPECT_SAME(fm_commit(1, ' ', 0), 1);
         f.rec = Rec(Row{"III", 3, "india"});
         on(f, f.arb, 1, 0);
         EXPECT_SAME(fm_write(f.arb), 1);
         EXPECT_SAME(fm_commit(2, ' ', 0), 1);
         EXPECT_SAME(read_code(f, f.arb, "HHH", 0), 1);
         EXPECT_SAME(read_code(f, f.arb, "III", 0), 1);
         return "";
       }},
      {"the commit vote vetoed while a row is held",
       [](File& f) -> std::string {
         EXPECT_SAME(read_code(f, f.arb, "BBB", ARB_HOLD), 1);
         // The vote gives 0 while BBB is held and 1 once it is released, with nothing else changed
         // between.
         EXPECT_SAME(fm_transact(nullptr, 0), 0);
         on(f, f.arb, 1, 0);
         EXPECT_SAME(fm_release(f.arb), 1);
         EXPECT_SAME(fm_transact(nullptr, 0), 1);
         return "";
       }},
      {"a held row rewritten after a commit",
       [](File& f) -> std::string {
         // The commit ends the row's lock; the row, unchanged since it was
         // read, is still the caller's to rewrite.
         EXPECT_SAME(read_code(f, f.arb, "EEE", ARB_HOLD | ARB_FIRM), 1);
         EXPECT_SAME(fm_transact(nullptr, 1), 1);
         std::memcpy(f.rec.b + 12, "ECHO ", 5);
         on(f, f.arb, 1, 0);
         EXPECT_SAME(fm_rewrite(f.arb), 1);
         EXPECT_SAME(read_code(f, f.arb, "EEE", 0), 1);
         EXPECT_SAME(f.rec.text(), "ECHO");
         return "";
       }},
      {"rewrite onto an existing unique key",
       [](File& f) -> std::string {
         EXPECT_SAME(read_code(f, f.arb, "FFF", ARB_HOLD), 1);
         std::memcpy(f.rec.b, "AAA", 3);
         on(f, f.arb, 1, 0);
         EXPECT_SAME(fm_rewrite(f.arb), 0);
         EXPECT_SAME(f.arb->arb_stat, FI_DUP_KEY);
         EXPECT_SAME(read_code(f, f.arb, "FFF", 0), 1);
         EXPECT_SAME(f.rec.text(), "foxtrot");
         EXPECT_SAME(read_code(f, f.arb, "AAA", 0), 1);
         EXPECT_SAME(f.rec.text(), "alpha");
         return "";
       }},
      {"duplicate keys in the order written",
       [](File& f) -> std::string {
         // Empty strings copy nothing, leaving only the number 20 set: the key 2 value that BBB
         // and DDD share.
         Rec r(Row{"", 20, ""});
         f.rec = r;
         on(f, f.arb, 2, ARB_EXACT);
         EXPECT_SAME(fm_read(f.arb), 1);
         EXPECT_SAME(f.rec.code(), "BBB");
         // The limit of 2 ends the list after DDD and CCC, hence the dots and no status.
         EXPECT_SAME(read_on(f, f.arb, 2), "DDD CCC ...");
         return "";
       }},
      {"negative binary keys in numeric order",
       [](File& f) -> std::string {
         // By number: -70000, -5, 7, 20, 20, 300. Comparing the bytes as unsigned would put the
         // two negative keys last.
         EXPECT_SAME(from_first(f, f.arb, 2), "EEE AAA FFF BBB DDD CCC =" + std::to_string(FI_EOF));
         return "";
       }},
      {"statuses without position",
       [](File& f) -> std::string {
         EXPECT_SAME(read_code(f, f.arb, "QQQ", 0), 0);
         EXPECT_SAME(f.arb->arb_stat, FI_NOF);
         f.arb->arb_mod = 0;
         // The failed exact read must leave no position to continue from.
         EXPECT_SAME(fm_rdnxt(f.arb), 0);
         EXPECT_SAME(f.arb->arb_stat, FI_NO_POSITION);
         return "";
       }},
  };
  return table;
}

// A new file of the suite's six records, placed by the driver.
bool make(RecordSuiteDriver& d, File& f, const std::string& name, std::string* err) {
  record_suite_fdb(&f.fdb, f.kdb, f.sdb);
  d.place(&f.fdb, name);
  // Added after place, so that a driver assigning the options cannot lose it; the handle used
  // below depends on it.
  f.fdb.fdb_opt |= FI_OPT_LEAVE_OPEN;
  if (!fm_create(&f.fdb, 0) || f.fdb.fdb_arb == nullptr) {
    *err = "create failed with " + std::to_string(f.fdb.fdb_stat);
    return false;
  }
  // Set before the writes, so that the file is still closed when one of them fails.
  f.arb = f.fdb.fdb_arb;
  // The order of kRows counts: BBB is written before DDD, as the duplicate-key case expects.
  for (const Row& r : kRows) {
    f.rec = Rec(r);
    on(f, f.arb, 1, 0);
    if (!fm_write(f.arb)) {
      *err = std::string("write of ") + r.code + " failed with " + std::to_string(f.arb->arb_stat);
      return false;
    }
  }
  return true;
}

}  // namespace

// The offsets and lengths must agree with the layout in Rec. Only key 2 has KDB_DUP, which is why
// a second BBB is refused while two records may hold 20.
void record_suite_fdb(FDB* fdb, KDB* kdb, SDB* sdb) {
  init_sdb_func(&sdb[0], 0, 0, 8, SDB_TEXT, ' ');
  init_sdb_func(&sdb[1], 0, 8, 4, SDB_BINARY, ' ');
  INIT_KDB(&kdb[0], 1, '+', 0, &sdb[0], 1);
  INIT_KDB(&kdb[1], 2, '+', KDB_DUP, &sdb[1], 1);
  INIT_FDB(fdb, FI_KIND_DISK, kLen, 0, kdb, 2);
  fdb->fdb_org = FI_ORG_INDEXED;
  fdb->fdb_acc = 15;
  fdb->fdb_shr = 15;
}

std::vector<std::string> record_suite_cases() {
  std::vector<std::string> names;
  for (const auto& c : cases()) names.push_back(c.first);
  return names;
}

void run_record_suite(RecordSuiteDriver& driver) {
  int n = 0;
  for (const auto& c : cases()) {
    char name[16];
    std::snprintf(name, sizeof name, "RS%02d", ++n);
    File f;
    std::string err;
    std::string why = driver.gap(c.first);
    // The case runs only on a complete file; a failure in make takes the place of the case's own
    // result.
    if (make(driver, f, name, &err)) err = c.second(f);
    if (f.arb != nullptr) {
      // Clears the modifiers of the case's last operation before the close.
      f.arb->arb_mod = 0;
      fm_close(f.arb);
    }
    if (why.empty()) {
      EXPECT_EQ(err, "") << driver.name() << ", case \"" << c.first << "\"";
    } else {
      EXPECT_NE(err, "") << driver.name() << ", case \"" << c.first << "\" passes: its gap (" << why
                         << ") is closed";
    }
  }
}
