// Memory manager: pools per scope level, release with the level, the
// envelope's checks, the end of the session when the heap runs out, and
// the debugging aids.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/foundation_testseam.h"
#include "foundation/internal/scope.h"
#include "foundation/internal/ssunix.h"
#include "mem_fixture.h"
#include "procrt/procrt.h"
#include "support/tempdir.h"

using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// Current directory changed for the life of the object (the dumps are
// written where the session runs).
class InDir {
 public:
  // A failed getcwd leaves ".", so the destructor's chdir then stays where it is. The failed chdir
  // is recorded with EXPECT because the ASSERT macros return from the function and cannot be used
  // in a constructor; the test goes on in the old directory.
  explicit InDir(const std::string& dir) {
    char buf[4096];
    old_ = getcwd(buf, sizeof buf) ? buf : ".";
    EXPECT_EQ(chdir(dir.c_str()), 0);
  }
  // The "!" uses the result, since GCC keeps its unused-result warning for a plain cast to void.
  // Where the TempDir is declared before this object, the old directory is current again before
  // the TempDir is destroyed.
  ~InDir() { (void)!chdir(old_.c_str()); }

 private:
  std::string old_;
};

// Counts overlapping matches too, as each search starts one character after the last hit: "aa" is
// found twice in "aaa".
int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// An 11-byte name whose pools share bucket 127 (or 255) with unnamed pools.
std::string name_in_last_bucket(int skip) {
  // The hash doubles before each byte is added, and a name matches when its low seven bits are all
  // ones; `skip` drops only on a match. In the last seven characters the zeros' codes give 48 *
  // 127 = 6096, and the digits 599 add 5*4 + 9*2 + 9 = 47, so 6143 & 127 is 127: skip 0 returns
  // "P0000000599", skip 1 "P0000000679". The formula has to agree with the pool table's own, or
  // these names no longer share the unnamed pools' bucket.
  for (int i = 0;; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "P%010d", i);
    uint32_t h = uint8_t(name[0]);
    for (int k = 1; k < 11; ++k) h = 2 * h + uint8_t(name[k]);
    if ((h & 127) == 127 && skip-- == 0) return std::string(name, 11);
  }
}

using MmTest = MemTest;

TEST_F(MmTest, PoolsAreOnePerNameAndLevel) {
  MmPool* a3 = mm_create_pool("POOL A     ", 3, 0);
  EXPECT_EQ(mm_create_pool("POOL A     ", 3, 0), a3);
  EXPECT_EQ(mm_find_pool("POOL A     ", 3), a3);
  MmPool* a4 = mm_create_pool("POOL A     ", 4, 0);
  EXPECT_NE(a4, a3);
  EXPECT_EQ(mm_find_pool("POOL A     ", 4), a4);
  // A lookup wants the exact level: pools of this name at 3 and 4 do not answer for level 2.
  EXPECT_EQ(mm_find_pool("POOL A     ", 2), nullptr);

  // Eleven zero bytes are a name like any other, different from eleven blanks. Only a null pointer
  // makes a pool unnamed.
  const char zeros[11] = {};
  MmPool* blanks = mm_create_pool("           ", 1, 0);
  MmPool* zero = mm_create_pool(zeros, 1, 0);
  EXPECT_NE(blanks, zero);
  EXPECT_EQ(mm_find_pool(zeros, 1), zero);

  // Unnamed pools are always new and never found.
  EXPECT_NE(mm_create_pool(nullptr, 3, 0), mm_create_pool(nullptr, 3, 0));
  EXPECT_EQ(mm_find_pool(nullptr, 3), nullptr);
}

TEST_F(MmTest, EndingALevelReleasesItAndDeeperLevelsOnly) {
  const char* names[] = {"ALPHA      ", "BETA       ", "GAMMA      "};
  std::vector<MmPool*> kept, gone;
  for (uint32_t level = 1; level <= 5; ++level)
    for (const char* name : names) {
      MmPool* p = mm_create_pool(name, level, 0);
      for (int i = 0; i < 3; ++i) mm_alloc(p, 10 + i);
      (level >= 3 ? gone : kept).push_back(p);
    }
  MmPool* unnamed = mm_create_pool(nullptr, 4, 0);
  void* in_unnamed = mm_alloc(unnamed, 8);
  // A block asked for without a pool belongs to the pool kMmNullPool at level 1, so the end of
  // level 3 must leave it, while the unnamed pool of level 4 goes.
  void* in_null_pool = mm_alloc(nullptr, 8);

  mm_clr_scope(3);

  for (uint32_t level = 1; level <= 5; ++level)
    for (const char* name : names) EXPECT_EQ(mm_find_pool(name, level) != nullptr, level < 3) << name << level;
  EXPECT_EQ(dbg_find_mem(in_unnamed), 0);
  EXPECT_EQ(dbg_find_mem(in_null_pool), 1);

  // The expected totals are built from the surviving pools' own counts: one block of the null pool
  // plus three in each of the six kept pools, 19 in all. Both mm_alloc_size and mm_alloc_info have
  // to agree with them, so a release that forgets to lower a total is caught.
  uint32_t bytes = mm_find_pool(kMmNullPool, 1)->bytes;
  int32_t blocks_expected = 1;
  for (MmPool* p : kept) {
    bytes += p->bytes;
    blocks_expected += int32_t(p->blocks);
  }
  EXPECT_EQ(mm_alloc_size(), bytes);
  int32_t total = 0, blocks = 0;
  EXPECT_EQ(mm_alloc_info(nullptr, &total, &blocks, "0"), 1);
  EXPECT_EQ(uint32_t(total), bytes);
  EXPECT_EQ(blocks, blocks_expected);
  EXPECT_THAT(fault(), IsEmpty());
}

// Unnamed pools share their bucket with named ones; each must still end
// with its level, wherever it was put in the chain.
TEST_F(MmTest, UnnamedPoolsEndWithTheirLevel) {
  // The pools are made at levels 3, 2, 4, 2, so neither the order of creation nor its reverse is
  // the order of levels. A release that stopped at the first shallower pool in the chain could
  // miss a deeper one behind it.
  std::string b3 = name_in_last_bucket(0), c2 = name_in_last_bucket(1);
  mm_create_pool(b3.c_str(), 3, 0);
  mm_create_pool(c2.c_str(), 2, 0);
  void* deep = mm_alloc(mm_create_pool(nullptr, 4, 0), 16);
  void* shallow = mm_alloc(mm_create_pool(nullptr, 2, 0), 16);

  mm_clr_scope(4);
  EXPECT_EQ(dbg_find_mem(deep), 0);
  EXPECT_NE(mm_find_pool(b3.c_str(), 3), nullptr);
  mm_clr_scope(3);
  EXPECT_EQ(mm_find_pool(b3.c_str(), 3), nullptr);
  EXPECT_EQ(dbg_find_mem(shallow), 1);
  mm_clr_scope(2);
  EXPECT_EQ(dbg_find_mem(shallow), 0);
  EXPECT_EQ(mm_alloc_size(), 0u);
}

// Levels ending one after another, some with nothing left to free, as the
// scope marks of a record loop end them: each end frees exactly the pools
// made at or below it since the last end, wherever they were made.
TEST_F(MmTest, EachEndOfALevelFreesWhatWasMadeThereSinceTheLastEnd) {
  // Take {7, 6}: pools of levels 2 and 5 are live, one is made at 7, and the end of 6 frees the 7
  // alone. The 5 lasts until {9, 3}, which frees it together with the new 9. Steps such as {0, 9}
  // end a level with nothing to free.
  struct Step {
    uint32_t make;  // a pool made at this level (0: none)
    uint32_t end;   // then the end of this level (0: none)
  } steps[] = {{2, 0}, {5, 5}, {0, 5}, {0, 9}, {5, 0}, {7, 6}, {0, 6}, {6, 0}, {0, 7}, {0, 6}, {9, 3}, {0, 3}, {4, 4}};
  std::vector<std::pair<uint32_t, void*>> live;  // level and a block of each pool made
  for (const Step& s : steps) {
    if (s.make != 0) live.emplace_back(s.make, mm_alloc(mm_create_pool(nullptr, s.make, 0), 8));
    if (s.end == 0) continue;
    mm_clr_scope(s.end);
    for (const auto& [level, block] : live)
      EXPECT_EQ(dbg_find_mem(block), level < s.end ? 1 : 0) << "made at " << level << ", end of " << s.end;
    // Freed blocks leave the list once checked, because a later allocation may get the same
    // address and dbg_find_mem would then find it again.
    std::erase_if(live, [&](const auto& l) { return l.first >= s.end; });
  }
  mm_clr_scope(2);
  EXPECT_EQ(mm_alloc_size(), 0u);
}

// Calls itself through MARK until three levels are open, and notes one block for each. The pool
// name is the same every time, but the current scope level keeps the pools apart. The number of
// blocks seen tells the depth, so `out` must start empty.
void level_work(void* out) {
  auto* seen = static_cast<std::vector<void*>*>(out);
  MmPool* p = mm_create_pool("WORK       ", com->com_scope_lvl, 0);
  seen->push_back(mm_alloc(p, 32));
  // The innermost level leaves by a jump, the others by returning.
  if (seen->size() < 3)
    MARK(MARK_PLAIN, level_work, out, ut_cleanup);
  else
    scope_jump(INVOC_CANCEL);
}

TEST_F(MmTest, MarkReleasesThePoolsOfEachLevelItEnds) {
  std::vector<void*> seen;
  // The outermost MARK gives INVOC_OK although the third level was cancelled: the jump ends only
  // the innermost MARK, whose result level_work ignores, and the two outer levels return normally.
  EXPECT_EQ(MARK(MARK_PLAIN, level_work, &seen, ut_cleanup), INVOC_OK);
  ASSERT_EQ(seen.size(), 3u);
  for (void* p : seen) EXPECT_EQ(dbg_find_mem(p), 0);
  EXPECT_EQ(mm_alloc_size(), 0u);
}

TEST_F(MmTest, CheckWordsCatchOverwritesPastTheEnd) {
  // Two check words of four bytes follow the block, which is first rounded up to a multiple of
  // four. For sizes 7 and 8 alike they cover offsets 8 to 15.
  with({{"KIVO_TRAILER_COUNT", "2"}});
  struct Case {
    uint32_t size;
    uint32_t offset;  // of the byte overwritten
    bool reported;
  } cases[] = {
      {7, 6, false},   // the last byte of the block
      {7, 7, false},   // the fill byte before the check words
      {7, 8, true},    // the first check word
      {8, 8, true},
      {8, 13, true},   // the second check word
      {8, 16, false},  // the free bytes behind the check words
  };
  MmPool* pool = mm_create_pool("TRAILER    ", 2, 0);
  for (const Case& c : cases) {
    auto* p = static_cast<char*>(mm_alloc(pool, c.size));
    p[c.offset] = 'X';
    EXPECT_EQ(mm_dbg_chunk(p), c.reported ? 0 : 1) << c.size << "+" << c.offset;
    // mm_dbg_chunk only answers for one block; dbg_mm is what logs the dbg_trailer fault. That
    // fault is read before mm_free, since fault() returns just the last one and would otherwise
    // show only mm_free's.
    dbg_mm();
    EXPECT_EQ(fault().find("dbg_trailer() - corrupted trailer") != std::string::npos, c.reported);
    mm_free(p);
    EXPECT_EQ(fault().find("mm_free() - corrupted trailer") != std::string::npos, c.reported)
        << c.size << "+" << c.offset;
  }
  // The same check runs when the level ends.
  auto* p = static_cast<char*>(mm_alloc(pool, 5));
  p[6] = 'X';
  mm_clr_scope(2);
  EXPECT_THAT(fault(), HasSubstr("mm_free() - corrupted trailer"));
}

TEST_F(MmTest, FreeingMemoryNotHandedOutIsReportedAndLeftAlone) {
  std::vector<char> foreign(256, 'z');
  void* p = mm_alloc(mm_create_pool("REAL       ", 2, 0), 40);
  uint32_t total = mm_alloc_size();

  // The pointer lies 128 bytes into the buffer so that the envelope mm_free looks for in front of
  // it is still memory the test owns.
  mm_free(foreign.data() + 128);
  EXPECT_THAT(fault(), HasSubstr("mm_free() - attempting to free unallocated memory"));

  // A block whose magic was overwritten stays where it is: restoring the
  // magic makes it freeable again.
  uint32_t magic = mm_envelope(p)->magic;
  // The magic is what marks a block as handed out. With it changed, mm_free must alter neither the
  // totals nor the list, which the unchanged total and the later successful release show.
  mm_envelope(p)->magic = 0x12345678;
  mm_free(p);
  EXPECT_THAT(fault(), HasSubstr("attempting to free unallocated memory"));
  EXPECT_EQ(mm_alloc_size(), total);
  mm_envelope(p)->magic = magic;
  mm_free(p);
  EXPECT_THAT(fault(), IsEmpty());
  EXPECT_EQ(mm_find_pool("REAL       ", 2)->blocks, 0u);

  // A second release of a small block and of a large one: reported, and
  // the totals and lists stay as they were.
  MmPool* pool = mm_find_pool("REAL       ", 2);
  void* small = mm_alloc(pool, 24);
  void* keep = mm_alloc(pool, 24);
  mm_free(small);
  uint32_t after = mm_alloc_size();
  mm_free(small);
  EXPECT_THAT(fault(), HasSubstr("attempting to free unallocated memory"));
  EXPECT_EQ(mm_alloc_size(), after);
  EXPECT_EQ(pool->blocks, 1u);
  EXPECT_EQ(dbg_find_mem(keep), 1);
  // Walks the pool's links as well, as a second release could leave the counts right and the list
  // broken.
  EXPECT_EQ(ut_verify_lst(&pool->list, offsetof(MmEnvelope, in_pool), nullptr, "blocks"), 1);
}

// Takes the place of the heap function and fails every request.
void* no_heap(size_t) { return nullptr; }

TEST_F(MmTest, HeapExhaustionEndsTheSessionWith666) {
  MmPool* pool = mm_create_pool("BIG        ", 2, 0);
  // EXPECT_EXIT runs its statement in a child process, so the failing heap never reaches this one,
  // while the child's fault is read here through the shared log file. An exit status keeps only
  // eight bits, so 666 arrives as 154. The pool is made beforehand, so that the request for 100
  // bytes is the one that fails.
  EXPECT_EXIT(
      {
        mm_set_heap_for_tests(no_heap);
        mm_alloc(pool, 100);
      },
      ::testing::ExitedWithCode(666 & 0xFF), "");
  EXPECT_THAT(fault(), ::testing::MatchesRegex("mm_alloc - out of memory\\(100:[0-9]+\\) from mm_test.cpp:[0-9]+"));
  EXPECT_EXIT(
      {
        mm_set_heap_for_tests(no_heap);
        mm_alloc(pool, 5000);  // a large block, taken from the heap alone
      },
      ::testing::ExitedWithCode(666 & 0xFF), "");
  EXPECT_THAT(fault(), HasSubstr("mm_alloc - out of memory(5000:"));
  // A new pool needs heap memory for itself, so creating one ends the session in the same way.
  EXPECT_EXIT(
      {
        mm_set_heap_for_tests(no_heap);
        mm_create_pool("NEW POOL   ", 2, 0);
      },
      ::testing::ExitedWithCode(666 & 0xFF), "");
  EXPECT_THAT(fault(), HasSubstr("mm_alloc - out of memory"));
}

// With a limit of 100,000 the dump comes at the 49th request, when 48 blocks are held. Without a
// raise that is the only one. A raise of 50,000 moves the limit on after each dump, so about
// 205,000 bytes cross 100,000, 150,000 and 200,000: three dumps.
TEST_F(MmTest, MemoryLimitWritesOneDumpPerCrossing) {
  TempDir dir;
  struct Case {
    const char* raise;
    int dumps;
  } cases[] = {{"", 1}, {"50000", 3}};
  for (const Case& c : cases) {
    // Dumps of one process are added to the same file, whose name ends in the process id, so each
    // case needs a base name of its own for its count.
    std::string base = dir.file(std::string("limit") + c.raise);
    std::vector<std::pair<std::string, std::string>> vars = {{"KIVO_DBG_MEMORY_LIMIT", "100000"},
                                                             {"KIVO_POOL_FILE", base}};
    if (*c.raise) vars.push_back({"KIVO_DBG_MEMORY_RAISE", c.raise});
    with(vars);
    MmPool* pool = mm_create_pool("LIMIT      ", 2, 0);
    for (int i = 0; i < 100; ++i) mm_alloc(pool, 2000);  // about 205,000 bytes
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%08d", int(getpid()));
    std::string dump = read_file(base + suffix);
    EXPECT_EQ(count_of(dump, "Memory Dump for process"), c.dumps) << c.raise;
    EXPECT_THAT(dump, HasSubstr("Memory Alloc Requested:  " + std::to_string(kMmEnvSize + 2000 + 4) + "\n"));
    EXPECT_THAT(dump, HasSubstr("bytes in 0048 blocks at scope 002 Pool Name:  LIMIT       ("));
    EXPECT_THAT(dump, HasSubstr(" > 0 - 2000 bytes allocated from mm_test.cpp, line "));
    // Keeps the raise from reaching a later case that sets none.
    unsetenv("KIVO_DBG_MEMORY_RAISE");
  }
}

TEST_F(MmTest, DumpNamesTheProcessType) {
  TempDir dir;
  with({{"KIVO_POOL_FILE", dir.file("types")}});
  struct Case {
    uint8_t type;
    const char* name;
  } cases[] = {{1, "MENU"}, {6, "SUBROUTINE"}, {18, "TBLSRC"}, {0, "bad"}, {19, "bad"}};
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".%08d", int(getpid()));
  for (const Case& c : cases) {
    // Without this an older dump would still be in the file, and the second "bad" case would pass
    // on the text of the first.
    std::remove((dir.file("types") + suffix).c_str());
    invoc_name(pi_invoc, "0LA", "00", c.type, "SOME PROCESS", 'k');
    dbg_alloc(0, 0);
    EXPECT_THAT(read_file(dir.file("types") + suffix),
                HasSubstr(std::string("PROCESS: 0LA/") + c.name + "/SOME PROCESS                  \n"));
  }
  // pi_invoc outlives the test, so the made-up process is cleared from it.
  std::memset(pi_invoc, 0, sizeof pi_invoc);
}

TEST_F(MmTest, NotesFindTheBlocksOfAStretchOfWork) {
  TempDir dir;
  InDir in(dir.path());
  MmPool* pool = mm_create_pool("NOTES      ", 1, 0);
  mm_alloc(pool, 100);

  // The first number is the note to look for, 0 for none, and the second the note that later
  // blocks carry. The 100 bytes allocated before note 7 are therefore not in the 30 found below.
  EXPECT_EQ(dbg_find_note(nullptr, 0, 7), 0u);
  EXPECT_EQ(read_file("pool.dmp"), "new note id = 7\n");

  mm_alloc(pool, 10);
  mm_alloc(pool, 20);
  EXPECT_EQ(dbg_find_note(nullptr, 7, 0), 30u);
  std::string dump = read_file("pool.dmp");
  EXPECT_THAT(dump, HasSubstr("looking for mark 7\n"));
  EXPECT_THAT(dump, HasSubstr("  keepcost = "));
  EXPECT_EQ(count_of(dump, " bytes - pool NOTES      (scope 01)"), 2);
  EXPECT_THAT(dump, HasSubstr(": 07 - 00010 bytes - pool"));
  EXPECT_THAT(dump, HasSubstr("wasted bytes --> 30, overhead = "));
  EXPECT_THAT(dump, HasSubstr("new note id = 0\n"));

  dbg_mark(3);
  mm_alloc(pool, 44);
  EXPECT_EQ(dbg_chk_mark(3), 1);
  std::string chk = read_file("mark.chk");
  EXPECT_THAT(chk, HasSubstr("NOTES       - mm_test.cpp:"));
  EXPECT_THAT(chk, HasSubstr(" - 44 bytes\nwasted bytes --> 44\n"));
  EXPECT_EQ(count_of(chk, " bytes\n"), 1);

  // A pool dump takes in all four blocks whatever their note or mark: 100 + 10 + 20 + 44 = 174.
  EXPECT_EQ(dbg_dump_pool(pool), 174u);
  std::string pd = read_file("pool.dmp");
  EXPECT_THAT(pd, HasSubstr("Pool contents (NOTES      ) - "));
  EXPECT_EQ(count_of(pd, "mm_test.cpp:"), 4);
  EXPECT_THAT(pd, HasSubstr("NOTES       - 174 bytes\n"));
}

TEST_F(MmTest, WatchedBlocksAreReportedWhenFreed) {
  MmPool* pool = mm_create_pool("WATCH      ", 2, 0);
  void* a = mm_alloc(pool, 8);
  void* b = mm_alloc(pool, 8);
  dbg_free_watch(a);
  mm_free(a);
  EXPECT_THAT(fault(), HasSubstr("mm_free() - freeing watched address 0x"));
  dbg_free_watch(b);
  dbg_cancel_watch(b);
  mm_free(b);
  EXPECT_THAT(fault(), IsEmpty());
  void* c = mm_alloc(pool, 8);
  dbg_free_watch(c);
  // A watch also holds when the block goes with its whole pool; the fault then names free_pool
  // instead of mm_free.
  mm_destroy_pool(pool);
  EXPECT_THAT(fault(), HasSubstr("free_pool() - freeing watched address 0x"));

  std::vector<char> foreign(128, 0);
  dbg_free_watch(foreign.data() + 100);
  EXPECT_EQ(fault(), "pointer has not been allocated");
}

TEST_F(MmTest, ListCheckFindsABrokenBlockList) {
  with({{"KIVO_CHECK_MEM", "1"}});
  MmPool* pool = mm_create_pool("CHECKED    ", 2, 0);
  void* a = mm_alloc(pool, 8);
  void* b = mm_alloc(pool, 8);
  EXPECT_THAT(fault(), IsEmpty());
  MmEnvelope* eb = mm_envelope(b);
  void* saved = eb->in_pool.prev;
  // Breaks the back link of the second block. The next allocation checks the list and reports
  // element 2; the link is put back before the list is used further.
  eb->in_pool.prev = nullptr;
  mm_alloc(pool, 8);
  EXPECT_EQ(fault(), "link verify - bad element (#2) of Memory List");
  eb->in_pool.prev = saved;
  // Each call flips the checking and returns the new state. It was on from the environment, so the
  // first call gives 0 and the second 1, and the release of `a` runs with the check on.
  EXPECT_EQ(dbg_lst_chk(), 0);
  EXPECT_EQ(dbg_lst_chk(), 1);
  mm_free(a);
  EXPECT_THAT(fault(), IsEmpty());
}

TEST_F(MmTest, LabelsAndPoolNames) {
  with({{"KIVO_LABEL_MEMORY", "1"}, {"KIVO_ZERO_MALLOC", "1"}});
  MmPool* pool = mm_create_pool("LABELS     ", 3, 0);
  auto* p = static_cast<uint8_t*>(mm_alloc(pool, 64));
  EXPECT_TRUE(ut_is_all(p, 0, 64));
  mm_label(p, "record %d", 7);
  EXPECT_STREQ(mm_dbg_label(p), "record 7");
  mm_label(p, "again");
  EXPECT_STREQ(mm_dbg_label(p), "again");
  EXPECT_EQ(mm_get_pool(p), pool);
  EXPECT_EQ(dbg_get_len(p), 64u);

  uint8_t path[kPathSize] = {};
  put_text(path + PATH_AP, 3, "INV");
  put_text(path + PATH_FILE, 8, "ORDERS");
  put_text(path + PATH_DB, 3, "DB1");
  mm_label_path(p, path, "records");
  // The label is made of database, application and file, the file name at its full eight
  // characters. For application 0AD, set next, the source application and its version take the
  // place of the first two.
  EXPECT_STREQ(mm_dbg_label(p), "DB1-INV:ORDERS   records");
  put_text(path + PATH_AP, 3, "0AD");
  put_text(path + PATH_SRC_AP, 3, "ACC");
  put_text(path + PATH_SRC_VER, 2, "02");
  mm_label_path(p, path, "design");
  EXPECT_STREQ(mm_dbg_label(p), "ACC-02:ORDERS   design");

  EXPECT_STREQ(pool_nam(pool), "LABELS     (scope 03)");
  // Returns the length of the text, 13 here, which pool_nam shows after the scope from then on.
  EXPECT_EQ(mm_identify_pool(pool, "customer file"), 13u);
  EXPECT_STREQ(pool_nam(pool), "LABELS     (scope 03) ID --> customer file");
  // The single byte 1 cannot be printed, so the whole name is shown as hex pairs, its printable
  // letters too: 'A' as 41, 1 as 01, '~' as 7E.
  const char odd[11] = {'A', 1, 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', '~'};
  EXPECT_STREQ(pool_nam_ex(mm_create_pool(odd, 2, 0), true), "410142434445464748497E(scope 02)");
}

}  // namespace
