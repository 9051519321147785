// Dynamic libraries: a test shared object's functions called by reference
// ("library,function"), the engine's registered entry points through "@",
// loading once, unloading, and the user-library function table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/call.h"
#include "foundation/coding.h"
#include "foundation/ssunix.h"
#include "support/tempdir.h"

namespace {

class DynlibTest : public ::testing::Test {
 protected:
  void SetUp() override { call_reset_for_tests(); }
  void TearDown() override { call_reset_for_tests(); }
};

std::string ref(const char* fn, const char* trailing = "") { return std::string(KIVO_TESTLIB) + "," + fn + trailing; }

uintptr_t call(void* fn, const std::vector<uintptr_t>& words) { return ss_call(words.data(), words.size(), fn); }

TEST_F(DynlibTest, FunctionOfASharedObjectIsCalledByName) {
  void* fn = nullptr;
  std::string r = ref("kt_answer", "   ");
  ASSERT_EQ(ss_dyn_load(r.data(), r.size(), &fn), 1);
  EXPECT_EQ(os_call(nullptr, 0, fn), 42u);

  r = ref("kt_weigh");
  ASSERT_EQ(ss_dyn_load(r.data(), r.size(), &fn), 1);
  EXPECT_EQ(ss_loaded_libs(), 1u);  // the same library, loaded once
  // kt_weigh returns the sum of (position x word): the words arrive in order,
  // missing words are 0, and of more than sixteen the last sixteen count.
  const struct {
    std::vector<uintptr_t> words;
    uint32_t expect;
  } cases[] = {
      {{}, 0},
      {{1}, 1},
      {{0, 0, 1}, 3},
      {std::vector<uintptr_t>(16, 1), 136},
      {{1000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 16},  // 17 words: the first drops out
  };
  for (const auto& c : cases) EXPECT_EQ(uint32_t(call(fn, c.words)), c.expect) << c.words.size();
}

// Words are as wide as an address: a C function with pointer parameters
// gets real addresses, in any of the sixteen places.
TEST_F(DynlibTest, AddressesArriveWhole) {
  void* fn = nullptr;
  std::string r = ref("kt_copy");
  ASSERT_EQ(ss_dyn_load(r.data(), r.size(), &fn), 1);
  char src[] = "pointer-wide";
  char dst[16] = {};
  std::vector<uintptr_t> words(16, 0);
  words[14] = reinterpret_cast<uintptr_t>(dst);
  words[15] = reinterpret_cast<uintptr_t>(src);
  EXPECT_EQ(call(fn, words), uintptr_t(12));
  EXPECT_STREQ(dst, "pointer-wide");
}

// "@" is the engine: its registered entry points by name, and no other
// symbol of the process (the C library's system() or getpid()).
TEST_F(DynlibTest, TheEngineOffersOnlyItsRegisteredEntryPoints) {
  void* fn = nullptr;
  for (const char* ref : {"@,getpid", "@,system", "@,dlopen", "@,fm_write", "@,ss_dyn_load"})
    EXPECT_EQ(ss_dyn_load(ref, std::strlen(ref), &fn), 0) << ref;
  os_set_user_fn(UFN_FM_WRITE, reinterpret_cast<void*>(&getpid));
  ASSERT_EQ(ss_dyn_load("@,fm_write", 10, &fn), 1);
  EXPECT_EQ(uint32_t(call(fn, {})), uint32_t(getpid()));
  // The engine's entry unloads without a handle of the loader.
  ss_dyn_free("@,fm_write", 10);
  EXPECT_EQ(ss_loaded_libs(), 0u);
}

TEST_F(DynlibTest, FailuresLeaveTheListAlone) {
  void* fn = nullptr;
  std::string no_comma = std::string(KIVO_TESTLIB) + " kt_answer";
  EXPECT_EQ(ss_dyn_load(no_comma.data(), no_comma.size(), &fn), 0);
  EXPECT_EQ(ss_loaded_libs(), 0u);
  EXPECT_EQ(ss_dyn_load("/no/such/lib.so,f", 17, &fn), 0);
  EXPECT_EQ(ss_loaded_libs(), 0u);
  std::string missing = ref("kt_missing");
  EXPECT_EQ(ss_dyn_load(missing.data(), missing.size(), &fn), 0);
  EXPECT_EQ(ss_loaded_libs(), 1u);  // the library loaded; the symbol is not there
  std::string huge(1100, 'x');
  huge[5] = ',';
  EXPECT_EQ(ss_dyn_load(huge.data(), huge.size(), &fn), 0);
}

TEST_F(DynlibTest, LibrariesLoadOnceAndUnload) {
  std::string dir(KIVO_TESTLIB);
  std::string name = dir.substr(dir.rfind('/') + 1);
  dir.resize(dir.rfind('/'));
  DynLib* a = ss_load_lib(dir.c_str(), name.c_str());
  DynLib* b = ss_load_lib((dir + "/").c_str(), name.c_str());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  void* f1 = ss_load_fn(a, "kt_answer");
  EXPECT_EQ(ss_load_fn(a, "kt_answer"), f1);
  EXPECT_EQ(a->fns.size(), 1u);
  ss_unload_lib(a);
  EXPECT_EQ(ss_loaded_libs(), 0u);

  std::string r = ref("kt_answer");
  ss_dyn_free(r.data(), r.size());  // not loaded: loaded and unloaded again
  EXPECT_EQ(ss_loaded_libs(), 0u);
}

TEST_F(DynlibTest, LoadsAreTracedOnTheSystemServiceTrace) {
  TempDir dir;
  setenv("KIVO_SS_LOG", dir.file("ss.log").c_str(), 1);
  setenv("KIVO_SS_CODE", "2", 1);
  ss_unix_init();
  void* fn = nullptr;
  std::string good = ref("kt_answer"), bad = "/no/such.so,f";
  ss_dyn_load(good.data(), good.size(), &fn);
  ss_dyn_load(bad.data(), bad.size(), &fn);
  ss_reset_for_tests();
  unsetenv("KIVO_SS_LOG");
  unsetenv("KIVO_SS_CODE");
  std::string log = read_file(dir.file("ss.log"));
  EXPECT_NE(log.find("dynamic load of " + std::string(KIVO_TESTLIB) + " ok (handle = 1)\n"), std::string::npos) << log;
  EXPECT_NE(log.find("load of function kt_answer (in " + std::string(KIVO_TESTLIB) + ") ok\n"), std::string::npos);
  EXPECT_NE(log.find("dynamic load of /no/such.so failed with errno = "), std::string::npos);
  EXPECT_NE(log.find("dynamic load of /no/such.so failed with dlerror() returning "), std::string::npos);
}

TEST_F(DynlibTest, UserLibraryFunctionTable) {
  uint8_t area[kUserFuncsSize];
  std::memset(area, 0xEE, sizeof area);
  os_set_user_fn(UFN_FM_WRITE, reinterpret_cast<void*>(&getpid));
  EXPECT_EQ(os_get_funcs(area), 0);
  EXPECT_EQ(get_le32(area), 36u);
  uint32_t h = get_le32(area + 4 + 4 * UFN_FM_WRITE);
  EXPECT_EQ(os_user_fn(h), reinterpret_cast<void*>(&getpid));
  EXPECT_EQ(get_le32(area + 4 + 4 * UFN_FM_RDNXT), 0u);  // not registered
  EXPECT_EQ(os_user_fn(0x12345), nullptr);
}

}  // namespace
