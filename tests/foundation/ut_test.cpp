// Utilities: scope reset lists and resource groups, intrusive lists,
// buffers and copies, fixed-width text and tokenising.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/internal/scope.h"
#include "mem_fixture.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

using UtTest = MemTest;

// ---------------------------------------------------------------- reset lists

struct ResetWork {
  uint32_t* target;
  std::vector<uint32_t> values;  // queued in this order, then target = 99
  bool jump = false;
  uint32_t outer_level = 0;      // when set, queue for this level instead
  uint32_t seen_inside = 0;
};

// Queues every value for one level, then overwrites the target, so only the write-back at the end
// of that level can remove the 99. Each entry needs its own copy of the bytes, because v is a loop
// local that is gone by then.
void queue_resets(void* arg) {
  auto* w = static_cast<ResetWork*>(arg);
  // Level 0 stands for "none given", so the resets go to the level MARK opened for this call.
  uint32_t level = w->outer_level ? w->outer_level : com->com_scope_lvl;
  for (uint32_t v : w->values) {
    *w->target = v;
    ut_add_reset(level, w->target, &v, sizeof v);
  }
  *w->target = 99;
  // Read before the jump, since scope_jump leaves the function and a later line would not run.
  w->seen_inside = *w->target;
  if (w->jump) scope_jump(INVOC_EXIT);
}

// The write-back has to finish with the entry queued first: with 0xA, 0xB, 0xC queued and 99
// stored, the target ends at 0xA. A normal return and a jump out must give the same result.
TEST_F(UtTest, ResetListLeavesTheEarliestValueWhenTheLevelEnds) {
  for (bool jump : {false, true}) {
    uint32_t target = 0;
    ResetWork w{&target, {0xA, 0xB, 0xC}, jump};
    EXPECT_EQ(MARK(MARK_PLAIN, queue_resets, &w, ut_cleanup), jump ? INVOC_EXIT : INVOC_OK);
    EXPECT_EQ(w.seen_inside, 99u);
    EXPECT_EQ(target, 0xAu) << "jump " << jump;
  }
  // The entries and their saved copies are gone with the level.
  EXPECT_EQ(mm_find_pool(kMmResetPool, 1)->blocks, 0u);
  // A first entry of 0 means an empty list, so a later level that uses this slot starts with
  // nothing to reset.
  EXPECT_EQ(com->com_scope_stk[2].reset_first, 0u);
}

void inner_queues_for_outer(void* arg) {
  auto* w = static_cast<ResetWork*>(arg);
  // Taken before the inner MARK raises com_scope_lvl; afterwards it would name the inner level.
  w->outer_level = com->com_scope_lvl;
  MARK(MARK_PLAIN, queue_resets, w, ut_cleanup);
  // Replaces what queue_resets stored here. A 99 at this point shows that the inner cleanup left
  // the outer level's entry alone.
  w->seen_inside = *w->target;  // after the inner level ended
}

// The target goes 7, then 99, stays 99 while the inner level ends, and returns to 7 with the outer
// one.
TEST_F(UtTest, ResetsOfAnOuterLevelWaitForThatLevel) {
  uint32_t target = 0;
  ResetWork w{&target, {7}};
  MARK(MARK_PLAIN, inner_queues_for_outer, &w, ut_cleanup);
  EXPECT_EQ(w.seen_inside, 99u);
  EXPECT_EQ(target, 7u);
}

// The two fields lie side by side without padding, so a reset that writes more than its one byte
// would show up in text.
struct Record {
  uint8_t byte;
  char text[6];
};

void queue_mixed(void* arg) {
  auto* r = static_cast<Record*>(arg);
  uint8_t one = 1;
  ut_add_reset(com->com_scope_lvl, &r->byte, &one, 1);
  ut_add_reset(com->com_scope_lvl, r->text, "xyz", 3);
  r->byte = 5;
  // Five bytes only: the terminator in text[5] survives for the string comparison.
  std::memcpy(r->text, "12345", 5);
}

// The queued bytes come back, not those present before the call: byte goes 9, 5, 1. Of text only
// the first three bytes are reset, so "12345" becomes "xyz45".
TEST_F(UtTest, ResetsWriteBackTheirOwnBytesOnly) {
  Record r{9, "ABCDE"};
  MARK(MARK_PLAIN, queue_mixed, &r, ut_cleanup);
  EXPECT_EQ(r.byte, 1);
  EXPECT_STREQ(r.text, "xyz45");
  // A null frame does nothing; a reset without a level is refused.
  ut_clr_scope(nullptr, 2);
  uint8_t one = 1;
  ut_add_reset(0, &r.byte, &one, 1);
  EXPECT_THAT(fault(), HasSubstr("ut_add_reset"));
}

// ---------------------------------------------------------------- resource groups

TEST_F(UtTest, EachResourceGroupHasItsOwnPools) {
  resgroup* main_group = ut_new_resgroup("*main*");
  // The call returns the group that was current before, and here there was none.
  EXPECT_EQ(ut_set_resgroup(main_group), nullptr);
  MmPool* mine = mm_create_pool("SHARED NAME", 2, 0);

  resgroup* other = ut_new_resgroup(nullptr);
  // Creating a group does not select it; only ut_set_resgroup switches.
  EXPECT_EQ(ut_get_resgroup(), main_group);
  EXPECT_EQ(ut_set_resgroup(other), main_group);
  // Same name and same level, yet not found: the lookup covers the current group alone, which lets
  // both groups own a pool of this name.
  EXPECT_EQ(mm_find_pool("SHARED NAME", 2), nullptr);
  MmPool* theirs = mm_create_pool("SHARED NAME", 2, 0);
  EXPECT_NE(theirs, mine);
  mm_clr_scope(2);  // ends the current group's pools only
  EXPECT_EQ(mm_find_pool("SHARED NAME", 2), nullptr);

  ut_set_resgroup(main_group);
  // The pool of the first group outlived mm_clr_scope(2), because that ran while the other group
  // was current.
  EXPECT_EQ(mm_find_pool("SHARED NAME", 2), mine);
  EXPECT_STREQ(main_group->name, "*main*");
}

// ---------------------------------------------------------------- lists

struct Item {
  int id;
  // One item can be in two lists at once. The links hold pointers to whole items, so each walk
  // must be told the offset of the link it follows.
  UtLink a;  // first list
  UtLink b;  // second list
};

// Walks forward from the head and reads only next, so broken prev links go unnoticed here; sound
// covers those.
std::vector<int> ids(const UtList& head, bool second = false) {
  std::vector<int> out;
  std::ptrdiff_t off = second ? offsetof(Item, b) : offsetof(Item, a);
  for (void* e = head.first; e != nullptr; e = ut_link_at(e, off)->next) out.push_back(static_cast<Item*>(e)->id);
  return out;
}

bool sound(const UtList& head, bool second = false) {
  return ut_verify_lst(&head, second ? offsetof(Item, b) : offsetof(Item, a), nullptr, "items") == 1;
}

TEST_F(UtTest, ListsAddAndRemoveThroughTheirOwnLinks) {
  Item it[4] = {{1, {}, {}}, {2, {}, {}}, {3, {}, {}}, {4, {}, {}}};
  UtList la{}, lb{};
  // Adding with a head appends at the tail. The second list is filled from the back of the array,
  // so the two orders differ and a mix-up of links would show.
  for (Item& x : it) ut_add_to_lst(&x, &x.a, &la);
  for (int i = 3; i >= 0; --i) ut_add_to_lst(&it[i], &it[i].b, &lb);
  EXPECT_THAT(ids(la), ElementsAre(1, 2, 3, 4));
  EXPECT_THAT(ids(lb, true), ElementsAre(4, 3, 2, 1));

  // The removals cover each position in turn: a middle element, the first, the last, and finally
  // the only one left.
  struct Step {
    int remove;  // id
    std::vector<int> left;
  } steps[] = {{2, {1, 3, 4}}, {1, {3, 4}}, {4, {3}}, {3, {}}};
  for (const Step& s : steps) {
    Item& x = it[s.remove - 1];
    ut_remove_from_lst(&x, &x.a, &la);
    EXPECT_EQ(ids(la), s.left);
    EXPECT_TRUE(sound(la));
    EXPECT_EQ(x.a.prev, nullptr);
    EXPECT_EQ(x.a.next, nullptr);
  }
  EXPECT_EQ(la.first, nullptr);
  EXPECT_EQ(la.last, nullptr);
  EXPECT_THAT(ids(lb, true), ElementsAre(4, 3, 2, 1));  // untouched

  // Without a head: after a preset previous element, or before a next one.
  Item n{9, {}, {}};
  // it[2] has id 3, so 9 lands between 3 and 2. With neighbours on both sides neither end of the
  // list changes, and no head is needed.
  n.b.prev = &it[2];
  ut_add_to_lst(&n, &n.b, nullptr);
  EXPECT_THAT(ids(lb, true), ElementsAre(4, 3, 9, 2, 1));
  ut_remove_from_lst(&n, &n.b, nullptr);
  // The removal cleared both links, so setting next alone selects insertion before that element.
  n.b.next = &it[3];
  ut_add_to_lst(&n, &n.b, nullptr);
  lb.first = &n;  // the caller keeps the head when it inserts at the front
  EXPECT_THAT(ids(lb, true), ElementsAre(9, 4, 3, 2, 1));
  EXPECT_TRUE(sound(lb, true));
  EXPECT_THAT(fault(), IsEmpty());
}

TEST_F(UtTest, ListFaultsNameTheCaller) {
  UtList head{};
  Item x{1, {}, {}};
  ut_add_to_lst(nullptr, &x.a, &head);
  // The message carries the file and line of the calling code, not those of the list routine.
  EXPECT_THAT(fault(), ::testing::MatchesRegex("ut_add_to_lst - elem is NULL \\(ut_test.cpp:[0-9]+\\)"));
  ut_remove_from_lst(&x, nullptr, &head);
  EXPECT_THAT(fault(), ::testing::MatchesRegex("ut_remove_from_lst - elem_link NULL \\(ut_test.cpp:[0-9]+\\)"));

  Item it[3] = {{1, {}, {}}, {2, {}, {}}, {3, {}, {}}};
  for (Item& i : it) ut_add_to_lst(&i, &i.a, &head);
  // The third item now points back to the first instead of the second. Elements are counted from 1
  // in the message, hence #3.
  it[2].a.prev = &it[0];
  EXPECT_FALSE(sound(head));
  EXPECT_EQ(fault(), "link verify - bad element (#3) of items");
  it[2].a.prev = &it[1];
  // All links are intact again, so the walk ends at the third item and only the comparison with
  // head.last fails.
  head.last = &it[1];
  EXPECT_FALSE(sound(head));
  EXPECT_EQ(fault(), "link verify - bad last element of items");
  UtList empty{};
  EXPECT_TRUE(sound(empty));
}

// ---------------------------------------------------------------- fixed-width text

size_t reference_len(const char* p, size_t n) {
  std::string s(p, n);
  size_t end = s.find_last_not_of(' ');
  return end == std::string::npos ? 0 : end + 1;
}

TEST_F(UtTest, BuflenAgreesWithAPlainScan) {
  // A fixed seed makes every run use the same fields, so a failure can be repeated.
  std::mt19937 rng(12345);
  std::vector<char> buf(400);
  for (int round = 0; round < 20000; ++round) {
    // Varying starts exercise different alignments. The furthest byte used is 15 + 299 = 314,
    // within the 400 of the buffer.
    size_t start = rng() % 16, width = rng() % 300;
    size_t text = width == 0 ? 0 : rng() % (width + 1);
    for (size_t i = 0; i < width; ++i)
      buf[start + i] = i < text ? (rng() % 4 == 0 ? ' ' : char('A' + rng() % 26)) : ' ';
    const char* f = buf.data() + start;
    size_t want = reference_len(f, width);
    ASSERT_EQ(ut_buflen_bytes(f, width), want) << start << "/" << width;
    ASSERT_EQ(ut_buflen_words(f, width), want) << start << "/" << width;
    ASSERT_EQ(ut_buflen(f, width), want);
  }
  std::string field(200, ' ');
  // Index 129 is the last non-blank, so the length is 130, with 70 blanks after it.
  field[129] = 'x';
  EXPECT_EQ(ut_buflen_bytes(field.data(), 200), 130u);
  EXPECT_EQ(ut_buflen_words(field.data(), 200), 130u);
  EXPECT_EQ(ut_buflen(nullptr, 10), 0u);
  EXPECT_EQ(ut_buflen("abc", 0), 0u);

  const uint32_t wide[] = {'a', ' ', 'b', ' ', ' '};
  // The width is given in bytes, the result in characters: 20 bytes hold five, and the last
  // non-blank is the third. Spare bytes that do not fill a character are ignored, so 23 gives 3
  // and 3 gives 0.
  EXPECT_EQ(ut_buflen32(wide, sizeof wide), 3u);
  EXPECT_EQ(ut_buflen32(wide, sizeof wide + 3), 3u);
  EXPECT_EQ(ut_buflen32(wide, 3), 0u);
}

TEST_F(UtTest, FixedWidthHelpers) {
  char out[8];
  // Too narrow a field keeps the low digits, so 12345 in three places is "345"; a wider one is
  // filled with zeros on the left.
  ut_itoa(0, out, 3, 12345);
  EXPECT_EQ(std::string(out, 3), "345");
  ut_itoa(0, out, 7, 42);
  EXPECT_EQ(std::string(out, 7), "0000042");
  std::memset(out, '#', sizeof out);
  // A width of 11 must write nothing, as out has only 8 bytes; the '#' fill would reveal a write.
  ut_itoa(0, out, 11, 1);
  EXPECT_EQ(out[0], '#');

  EXPECT_EQ(ut_xlate_secr("  12"), 12);
  EXPECT_EQ(ut_xlate_secr("    "), -1);
  // Characters that are not digits are skipped, not treated as the end of the number.
  EXPECT_EQ(ut_xlate_secr("1a2b"), 12);

  EXPECT_EQ(ut_strcasecmp("Kivo", "kIVO"), 0);
  // These byte pairs are upper and lower case letters in Latin-1, so folding reaches beyond ASCII.
  EXPECT_EQ(ut_strcasecmp("\xC1\xC9", "\xE1\xE9"), 0);
  EXPECT_LT(ut_strcasecmp("abc", "abd"), 0);
  EXPECT_EQ(ut_strncasecmp("ABCx", "abcy", 3), 0);

  char pad[6];
  // Copying stops at the zero byte and blanks fill the rest, so "cd" never arrives.
  ut_cpy_fill(pad, "ab\0cd", 6);
  EXPECT_EQ(std::string(pad, 6), "ab    ");
  char low[6];
  EXPECT_EQ(ut_cpy_case('C', low, 6, "HELLO WORLD", 11), 6u);
  EXPECT_EQ(std::string(low, 6), "Hello ");
  EXPECT_EQ(ut_cpy_case('Q', low, 6, "x", 1), 0u);
  EXPECT_EQ(fault(), "cpy_case() - bad cnv type");

  char line[10];
  std::memset(line, '.', 10);
  // Trailing blanks do not count as text: three characters in ten places leave seven, three on the
  // left and four on the right. The dots around them stay.
  ut_center(line, 10, "abc   ", 6);
  EXPECT_EQ(std::string(line, 10), "...abc....");

  EXPECT_TRUE(ut_is_blank("   ", 3));
  EXPECT_TRUE(ut_not_blank("  x", 3));
  EXPECT_TRUE(ut_equal("a", "b", 0));
  // A null fourth argument drops out of the comparison, whereas "01" against "00" fails.
  EXPECT_TRUE(ut_ap_equal("0LA", "00", "0LA", nullptr));
  EXPECT_FALSE(ut_ap_equal("0LA", "00", "0LA", "01"));
  const char* abcd = "abcd";
  EXPECT_EQ(ut_find_chr('c', abcd, 4), abcd + 2);
  // The 'c' is at index 2, just outside the two bytes searched.
  EXPECT_EQ(ut_memchr(abcd, 'c', 2), nullptr);
  EXPECT_STREQ(ut_getProcTypeStr(6), "SUBR");
  EXPECT_STREQ(ut_getProcTypeStr(18), "TABLESRC");
  EXPECT_STREQ(ut_getProcTypeStr(19), "???");
  EXPECT_STREQ(ut_getProcTypeStr(-1), "");
}

TEST_F(UtTest, TokenizeSplitsAtEveryDelimiter) {
  MmPool* pool = mm_create_pool("TOKENS     ", 2, 0);
  char** parts = nullptr;
  // The blank before "b" is dropped, but the empty piece between the two commas counts, which
  // makes four.
  EXPECT_EQ(ut_tokenize(&parts, "a, b,,c", ',', pool), 4);
  std::vector<std::string> got;
  for (char** p = parts; *p; ++p) got.push_back(*p);
  EXPECT_THAT(got, ElementsAre("a", "b", "", "c"));
  EXPECT_EQ(mm_get_pool(parts), pool);
  ut_token_free(parts);
  // One free releases the array together with its strings.
  EXPECT_EQ(pool->blocks, 0u);

  EXPECT_EQ(ut_tokenize(&parts, "one", ',', nullptr), 1);
  EXPECT_STREQ(parts[0], "one");
  EXPECT_EQ(parts[1], nullptr);
  ut_token_free(parts);
  EXPECT_EQ(ut_tokenize(&parts, "a b", ' ', nullptr), 0);
  EXPECT_THAT(fault(), HasSubstr("delimiter"));
}

TEST_F(UtTest, BuffersAndCopiesComeFromTheScopePool) {
  UtBuf buf{};
  char* p = ut_chk_buf(&buf, 100);
  EXPECT_EQ(mm_get_pool(p), mm_scope_pool());
  // A request that fits returns the same block, so earlier pointers stay valid; only growth may
  // move it.
  EXPECT_EQ(ut_chk_buf(&buf, 50), p);  // big enough already
  char* q = ut_chk_buf(&buf, 1000);
  EXPECT_EQ(buf.size, 1000u);
  EXPECT_EQ(dbg_get_len(q), 1000u);
  EXPECT_EQ(ut_chk_buf(&buf, 70000), nullptr);
  EXPECT_THAT(fault(), HasSubstr("65535"));
  UtBuf32 big{};
  EXPECT_NE(ut_chk_buf32(&big, 70000), nullptr);
  EXPECT_EQ(big.size, 70000u);

  char* nts = ut_make_nts("NAME    ", 8, nullptr);
  EXPECT_STREQ(nts, "NAME");
  EXPECT_STREQ(ut_make_tmp_str("AB  ", 4), "AB");
  char* fmt = ut_format_string(nullptr, "%s-%03d", "x", 7);
  EXPECT_STREQ(fmt, "x-007");
  // Five characters and the terminator.
  EXPECT_EQ(dbg_get_len(fmt), 6u);
  char* dup = ut_strdup("copy");
  EXPECT_STREQ(dup, "copy");
  EXPECT_EQ(ut_strdup(nullptr), nullptr);
  ut_strfree(dup);
  char* raw = ut_make_copy("abc", 3, nullptr, 0);
  // No terminator is added here, so the copy is exactly three bytes and must not be read as a C
  // string.
  EXPECT_EQ(dbg_get_len(raw), 3u);
  EXPECT_THAT(fault(), IsEmpty());
}

TEST_F(UtTest, HexDumpShowsOffsetsBytesAndCharacters) {
  TempDir dir;
  std::string path = dir.file("dump.txt");
  std::FILE* f = std::fopen(path.c_str(), "w");
  // Twenty bytes make one full row and one of four. The byte 0x01 is not printable and appears as
  // a dot.
  ut_hex_dump(f, "0123456789ABCDEF\x01xyz", 20);
  std::fclose(f);
  EXPECT_EQ(read_file(path),
            "          0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F\n"
            "     0   30 31 32 33 34 35 36 37 38 39 41 42 43 44 45 46 0123456789ABCDEF\n"
            "    10   01 78 79 7a                                     .xyz            \n");
}

// ---------------------------------------------------------------- grid and rectangles

TEST_F(UtTest, GridCopiesStayInsideTheirRow) {
  UtGrid* g = ut_alloc_bg(nullptr, 2, 8);
  // Rows count from 1 and follow each other without terminators, so the text needs an explicit
  // length.
  auto row = [g](uint32_t r) { return std::string(g->cells + (r - 1) * g->cols, g->cols); };
  EXPECT_EQ(row(1), "        ");
  // From column 5 only four places remain; the rest is cut and does not run on into row 2.
  ut_bg_cpy(g, "ABCDEFGHIJ", 1, 5);
  EXPECT_EQ(row(1), "    ABCD");
  EXPECT_EQ(row(2), "        ");
  ut_bg_ncpy(g, "xyz", 2, 1, 2);
  EXPECT_EQ(row(2), "xy      ");
  // Three characters in eight columns start after (8 - 3) / 2 = 2, and the "xy" before them is
  // kept.
  ut_bg_center(g, "mid", 2);
  EXPECT_EQ(row(2), "xymid   ");
  // Each pair breaks one bound: row 0, row 3, column 0, column 9.
  for (auto [r, c] : {std::pair{0u, 1u}, {3u, 1u}, {1u, 0u}, {1u, 9u}}) ut_bg_cpy(g, "!", r, c);
  ut_bg_ncpy(g, "!", 1, 1, 0);
  EXPECT_EQ(row(1) + row(2), "    ABCDxymid   ");
  EXPECT_EQ(ut_free_bg(g), 0);
  EXPECT_EQ(mm_scope_pool()->blocks, 0u);
}

// Both corners belong to a rectangle, so A covers rows and columns 5 to 10.
TEST_F(UtTest, SubdivisionGivesTheOverlapAndThePiecesOutside) {
  UtPoint a_tl{5, 5}, a_br{10, 10};
  struct Case {
    UtPoint tl, br;
    int result;
    uint32_t pieces;
  } cases[] = {
      {{6, 6}, {9, 9}, 1, 0},      // inside A
      {{1, 1}, {20, 20}, 1, 4},    // covering A on all sides
      {{11, 1}, {12, 20}, 0, 0},   // below A
      {{3, 8}, {7, 12}, 1, 2},     // above and right
  };
  for (const Case& c : cases) {
    UtSubdiv r{};
    EXPECT_EQ(ut_subdiv(&a_tl, &a_br, &c.tl, &c.br, &r), c.result);
    if (c.result) {
      EXPECT_EQ(r.count, c.pieces);
    }
  }
  UtSubdiv r{};
  UtPoint b_tl{1, 1}, b_br{20, 20};
  ut_subdiv(&a_tl, &a_br, &b_tl, &b_br, &r);
  auto box = [&r](int i) {
    return std::vector<int>{r.top_left[i].row, r.top_left[i].col, r.bottom_right[i].row, r.bottom_right[i].col};
  };
  // Slot 0 holds the overlap and is not part of count, so four pieces fill slots 1 to 4.
  EXPECT_EQ(box(0), (std::vector<int>{5, 5, 10, 10}));
  // The pieces above and below take the full width of B; those at the sides keep to rows 5 to 10,
  // so no cell is in two pieces.
  EXPECT_EQ(box(1), (std::vector<int>{1, 1, 4, 20}));
  EXPECT_EQ(box(2), (std::vector<int>{11, 1, 20, 20}));
  EXPECT_EQ(box(3), (std::vector<int>{5, 1, 10, 4}));
  EXPECT_EQ(box(4), (std::vector<int>{5, 11, 10, 20}));
}

}  // namespace
