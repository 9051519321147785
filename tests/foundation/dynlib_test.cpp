// Dynamic libraries: a test shared object's functions called by reference
// ("library,function"), the engine's registered entry points through "@",
// loading once, unloading, and the user-library function table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/internal/call.h"
#include "foundation/coding.h"
#include "foundation/foundation_testseam.h"
#include "foundation/internal/ssunix.h"
#include "support/tempdir.h"

namespace {

class DynlibTest : public ::testing::Test {
 protected:
  void SetUp() override { call_reset_for_tests(); }
  void TearDown() override { call_reset_for_tests(); }
};

// The test library's directory and file name.
std::string lib_dir() {
  std::string p(KIVO_TESTLIB);
  return p.substr(0, p.rfind('/'));
}
std::string lib_name() {
  std::string p(KIVO_TESTLIB);
  return p.substr(p.rfind('/') + 1);
}
// A function of the test library, loading it when it is not loaded.
void* test_fn(const char* fn) { return ss_load_fn(ss_load_lib(lib_dir().c_str(), lib_name().c_str()), fn); }

uintptr_t call(void* fn, const std::vector<uintptr_t>& words) { return ss_call(words.data(), words.size(), fn); }

TEST_F(DynlibTest, FunctionOfASharedObjectIsCalledByName) {
  void* fn = test_fn("kt_answer");
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(os_call(nullptr, 0, fn), 42u);

  fn = test_fn("kt_weigh");
  ASSERT_NE(fn, nullptr);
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
  void* fn = test_fn("kt_copy");
  ASSERT_NE(fn, nullptr);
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
  DynLib* engine = ss_load_lib(nullptr, "@");
  ASSERT_NE(engine, nullptr);
  for (const char* name : {"getpid", "system", "dlopen", "fm_write", "ss_load_lib"})
    EXPECT_EQ(ss_load_fn(engine, name), nullptr) << name;
  os_set_user_fn(UFN_FM_WRITE, reinterpret_cast<void*>(&getpid));
  void* fn = ss_load_fn(engine, "fm_write");
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(uint32_t(call(fn, {})), uint32_t(getpid()));
  // The engine's entry unloads without a handle of the loader.
  ss_unload_lib(engine);
  EXPECT_EQ(ss_loaded_libs(), 0u);
}

TEST_F(DynlibTest, FailuresLeaveTheListAlone) {
  EXPECT_EQ(ss_load_lib("/no/such", "lib.so"), nullptr);
  EXPECT_EQ(ss_loaded_libs(), 0u);
  EXPECT_EQ(test_fn("kt_missing"), nullptr);
  EXPECT_EQ(ss_loaded_libs(), 1u);  // the library loaded; the symbol is not there
  EXPECT_EQ(ss_load_fn(nullptr, "kt_answer"), nullptr);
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
}

TEST_F(DynlibTest, LoadsAreTracedOnTheSystemServiceTrace) {
  TempDir dir;
  setenv("KIVO_SS_LOG", dir.file("ss.log").c_str(), 1);
  setenv("KIVO_SS_CODE", "2", 1);
  ss_unix_init();
  EXPECT_NE(test_fn("kt_answer"), nullptr);
  EXPECT_EQ(ss_load_lib("/no", "such.so"), nullptr);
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
