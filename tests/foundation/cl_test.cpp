// Hash table and vector.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "foundation/internal/cl.h"
#include "foundation/coding.h"
#include "foundation/internal/ssunix.h"
#include "mem_fixture.h"

using ::testing::IsEmpty;

namespace {

using ClTest = MemTest;

// The table stores opaque pointers, so these tests pass small integers as values and only compare
// them; none is ever dereferenced. word(0) is the null pointer.
void* word(uintptr_t v) { return reinterpret_cast<void*>(v); }

// The outcome of a write is told by its return code: 0 when the value was stored, 2 when an insert
// met a key already present and left its old value alone.
TEST_F(ClTest, InsertKeepsTheFirstValueAndReplaceChangesIt) {
  ClHash* t = cl_hash_new(nullptr, nullptr);
  EXPECT_EQ(cl_hash_insert(t, "CUSTOMER", word(1), 0), 0);
  EXPECT_EQ(cl_hash_insert(t, "CUSTOMER", word(2), 0), 2);
  EXPECT_EQ(cl_hash_access(t, "CUSTOMER"), word(1));
  EXPECT_EQ(cl_hash_replace(t, "CUSTOMER", word(3), 0), 0);
  EXPECT_EQ(cl_hash_access(t, "CUSTOMER"), word(3));
  // Replacing a key that is absent adds it, which is why the count below is 3: CUSTOMER, ORDERS
  // and 0AD/007.
  EXPECT_EQ(cl_hash_replace(t, "ORDERS", word(4), 0), 0);
  EXPECT_EQ(cl_hash_vinsert(t, word(5), "%s/%03d", "0AD", 7), 0);
  EXPECT_EQ(cl_hash_access(t, "0AD/007"), word(5));
  EXPECT_EQ(cl_hash_count(t), 3u);

  // A null answer from remove is ambiguous: a missing key gives it, and so does ZERO, whose stored
  // value is null. Use the count or cl_hash_at to tell the two apart.
  EXPECT_EQ(cl_hash_remove(t, "MISSING"), nullptr);
  EXPECT_EQ(cl_hash_insert(t, "ZERO", nullptr, 0), 0);
  EXPECT_EQ(cl_hash_remove(t, "ZERO"), nullptr);
  EXPECT_EQ(cl_hash_remove(t, "ORDERS"), word(4));
  EXPECT_EQ(cl_hash_at(t, "ORDERS"), nullptr);
  EXPECT_EQ(cl_hash_count(t), 2u);
  cl_hash_del(t);
  // The table was made without a pool of its own, so its memory counts in the scope pool; zero
  // blocks means the delete released table, buckets, entries and key copies.
  EXPECT_EQ(mm_scope_pool()->blocks, 0u);
}

// The bucket count is multiplied by four by the insert that would pass seven entries per bucket: 4
// * 7 = 28 keys still fit in 4 buckets and the 29th makes 16; 16 * 7 = 112 fit and the 113th makes
// 64.
TEST_F(ClTest, TableGrowsFourfoldPastSevenEntriesPerBucket) {
  MmPool* pool = mm_create_pool("HASH       ", 2, 0);
  ClHash* t = cl_hash_new(nullptr, pool);
  EXPECT_EQ(cl_hash_size(t), 4u);
  std::vector<std::string> keys;
  for (int i = 0; i < 200; ++i) keys.push_back("KEY" + std::to_string(i * 7919));
  struct Point {
    size_t keys;
    uint32_t size;
  } points[] = {{28, 4}, {29, 16}, {112, 16}, {113, 64}, {200, 64}};
  // Carried over from point to point, so each step adds only the missing keys and the table is
  // never refilled from empty.
  size_t done = 0;
  for (const Point& p : points) {
    for (; done < p.keys; ++done) ASSERT_EQ(cl_hash_insert(t, keys[done].c_str(), word(done + 1), 0), 0);
    EXPECT_EQ(cl_hash_size(t), p.size) << p.keys << " keys";
    // The size stays a power of two, so hash & mask picks a bucket without a division.
    EXPECT_EQ(t->mask, p.size - 1);
  }
  // Every key is found under its value, in the bucket its hash names.
  for (size_t i = 0; i < keys.size(); ++i) {
    ClEntry* e = cl_hash_at(t, keys[i].c_str());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value, word(i + 1));
    // The entry stores its bucket number, which growth must recompute: an entry placed under mask
    // 3 would otherwise be looked for in the wrong bucket under mask 63.
    EXPECT_EQ(e->index, generic_hash(e->key, uint32_t(keys[i].size())) & t->mask);
  }
  cl_hash_erase(t);
  EXPECT_EQ(cl_hash_count(t), 0u);
  EXPECT_EQ(cl_hash_begin(t), nullptr);
  EXPECT_EQ(pool->blocks, 2u);  // the table and its buckets
}

// The short values follow h = 16 * h + 17 * c: "A" gives 1105, and "AB" gives 16 * 1105 + 17 * 66
// = 18802.
TEST_F(ClTest, GenericHashValues) {
  EXPECT_EQ(generic_hash("", 0), 0u);
  EXPECT_EQ(generic_hash("A", 1), 17u * 65);
  EXPECT_EQ(generic_hash("AB", 2), 16u * 17 * 65 + 17 * 66);
  // Long keys fold the top nibble back in and stay below 2^28.
  EXPECT_LT(generic_hash("A LONG KEY OF MANY CHARACTERS", 29), 1u << 28);
}

TEST_F(ClTest, IterationVisitsEveryEntryBothWays) {
  ClHash* t = cl_hash_new(nullptr, nullptr);
  std::set<std::string> all;
  for (int i = 0; i < 40; ++i) {
    std::string k = "F" + std::to_string(i);
    all.insert(k);
    cl_hash_insert(t, k.c_str(), word(i), 0);
  }
  std::vector<std::string> fwd, back;
  for (ClEntry* e = cl_hash_begin(t); e; e = cl_hash_next(e)) fwd.push_back(cl_hash_get_key(e));
  for (ClEntry* e = cl_hash_end(t); e; e = cl_hash_prev(e)) back.push_back(cl_hash_get_key(e));
  EXPECT_EQ(std::set<std::string>(fwd.begin(), fwd.end()), all);
  // The set above hides repeats, so the length is compared as well: an entry visited twice would
  // show here.
  EXPECT_EQ(fwd.size(), all.size());
  EXPECT_EQ(std::vector<std::string>(back.rbegin(), back.rend()), fwd);

  // Static because the callbacks capture nothing and so can reach no ordinary local variable.
  static int visits;
  visits = 0;
  // The callback's result steers the walk: a nonzero value, here 3, goes on to the next entry, and
  // 0 stops it after the current one.
  cl_hash_foreach(t, [](const char*, uint32_t, void*) { return ++visits, 3; });
  EXPECT_EQ(visits, 40);
  visits = 0;
  cl_hash_foreach(t, [](const char*, uint32_t, void*) { return ++visits, 0; });
  EXPECT_EQ(visits, 1);
  EXPECT_EQ(cl_hash_get_data(cl_hash_set_data(cl_hash_at(t, "F7"), word(70))), word(70));
}

// The last argument 1 makes the table keep the caller's key pointer instead of a copy. The caller
// must then keep the text alive and unchanged for as long as the entry exists.
TEST_F(ClTest, BorrowedKeysStayTheCallers) {
  // The keys sit well inside a buffer of the caller's: freeing one as a
  // block would be reported (or caught by the sanitizer).
  std::vector<char> mine(512, 'q');
  char* k1 = mine.data() + 128;
  char* k2 = mine.data() + 256;
  std::strcpy(k1, "BORROWED ONE");
  std::strcpy(k2, "BORROWED TWO");
  ClHash* t = cl_hash_new(nullptr, nullptr);
  EXPECT_EQ(cl_hash_insert(t, k1, word(1), 1), 0);
  EXPECT_EQ(cl_hash_insert(t, k2, word(2), 1), 0);
  EXPECT_EQ(cl_hash_get_key(cl_hash_at(t, "BORROWED ONE")), k1);
  EXPECT_EQ(cl_hash_remove(t, "BORROWED ONE"), word(1));
  cl_hash_erase(t);
  // An erased table stays usable, and the same borrowed key can go in again.
  EXPECT_EQ(cl_hash_insert(t, k2, word(2), 1), 0);
  cl_hash_del(t);
  EXPECT_THAT(fault(), IsEmpty());
  EXPECT_STREQ(k1, "BORROWED ONE");
  EXPECT_EQ(mm_scope_pool()->blocks, 0u);
}

TEST_F(ClTest, VectorResizesWithOrWithoutItsElements) {
  ClVec v{0, nullptr};
  EXPECT_EQ(vec_resize(&v, 4, sizeof(uint32_t), nullptr, 1), 1);
  auto* e = static_cast<uint32_t*>(v.elems);
  for (uint32_t i = 0; i < 4; ++i) e[i] = i + 10;
  // Growing with the last argument 1 carries the four old elements over and zeroes the two new
  // ones. The storage may move, so the element pointer is fetched again after each resize.
  vec_resize(&v, 6, sizeof(uint32_t), nullptr, 1);
  e = static_cast<uint32_t*>(v.elems);
  EXPECT_EQ(v.count, 6u);
  EXPECT_EQ(std::vector<uint32_t>(e, e + 6), (std::vector<uint32_t>{10, 11, 12, 13, 0, 0}));
  vec_resize(&v, 2, sizeof(uint32_t), nullptr, 1);
  e = static_cast<uint32_t*>(v.elems);
  EXPECT_EQ(std::vector<uint32_t>(e, e + 2), (std::vector<uint32_t>{10, 11}));
  void* same = v.elems;
  vec_resize(&v, 2, sizeof(uint32_t), nullptr, 1);
  EXPECT_EQ(v.elems, same);
  MmPool* pool = mm_create_pool("VECTOR     ", 2, 0);
  // With the last argument 0 the old elements are dropped: the new block is zeroed and comes from
  // the given pool, and the old one goes back to the scope pool, which ends empty.
  vec_resize(&v, 3, sizeof(uint32_t), pool, 0);
  e = static_cast<uint32_t*>(v.elems);
  EXPECT_EQ(std::vector<uint32_t>(e, e + 3), (std::vector<uint32_t>{0, 0, 0}));
  EXPECT_EQ(mm_get_pool(v.elems), pool);
  EXPECT_EQ(mm_scope_pool()->blocks, 0u);
}

// The path's application picks the key's form: 0SA gives application and file, 0AD gives the
// source application, version and file, and INV gives database, application and file. The file
// name keeps its eight characters, blanks included.
TEST_F(ClTest, FileKeysFollowTheApplicationOfThePath) {
  struct Case {
    const char* ap;
    const char* key;
  } cases[] = {{"0SA", "0SA/USER    "}, {"0AD", "INV/01/USER    "}, {"INV", "DB1/INV/USER    "}};
  for (const Case& c : cases) {
    uint8_t path[kPathSize] = {};
    put_text(path + PATH_AP, 3, c.ap);
    put_text(path + PATH_VER, 2, "01");
    put_text(path + PATH_FILE, 8, "USER");
    put_text(path + PATH_DB, 3, "DB1");
    put_text(path + PATH_SRC_AP, 3, "INV");
    put_text(path + PATH_SRC_VER, 2, "01");
    EXPECT_STREQ(cl_hash_path_to_key(path), c.key) << c.ap;
  }
}

}  // namespace
