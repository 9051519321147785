// The libraries only some sessions need (the URL client, the XML reader,
// the tar writer; and those linked late: ICU, OpenSSL, libharu with libpng,
// SQLite, libcsv) are opened on first use: a whole session that does
// nothing loads none of them and ends as before, a session that reads XML
// loads its library and reads, and a session whose library cannot be
// loaded says which library, and ends as failed. The dynamic loader's own
// listing (LD_DEBUG=files) shows what a session loaded.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <hpdf.h>
#include <unicode/ucnv.h>
#include <unicode/utypes.h>
#include <unicode/uvernum.h>

#include <string>

#include "foundation/system.h"
#include "support/session.h"

#define SYSLIB_TEST_STR(x) #x
#define SYSLIB_TEST_XSTR(x) SYSLIB_TEST_STR(x)

namespace {

constexpr const char* kLateLibraries[] = {"libcurl.so.4", "libxml2.so.2", "libtar.so.0"};
// The libraries kivo links late (the test programs, the scripted session
// runner among them, link them as well), by the start of their names
// ("libicuuc.so." names every version).
constexpr const char* kLinkedLate[] = {"libicuuc.so.", "libicui18n.so.", "libssl.so.",     "libcrypto.so.",
                                       "libhpdf-",     "libpng16.so.",   "libsqlite3.so.", "libcsv.so."};

TEST(SysLibSession, ADoNothingSessionLoadsNoneOfTheLateLibraries) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt"}), "");
  ChildResult r = s.start("subr", "count_orders", {{"LD_DEBUG", "files"}});
  SCOPED_TRACE(r.out);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(s.log(), "0XY/01/XDB SUBROUTINE COUNT ORDERS\n");
  // The listing is there (the C library's start), and names none of them.
  EXPECT_NE(r.err.find("libc.so.6"), std::string::npos) << r.err;
  for (const char* lib : kLateLibraries) EXPECT_EQ(r.err.find(lib), std::string::npos) << lib;
}

TEST(SysLibSession, ADoNothingKivoMapsNoneOfTheLibrariesLinkedLate) {
  Session s;
  ASSERT_EQ(s.load({"orders-app.txt", "orders-run.txt"}), "");
  ChildResult r = s.run({"-a=0XY", "-t=subr", "-p=count_orders", "-d=XDB"}, "", {{"LD_DEBUG", "files"}});
  SCOPED_TRACE(r.out);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(s.log(), "0XY/01/XDB SUBROUTINE COUNT ORDERS\n");
  EXPECT_NE(r.err.find("libc.so.6"), std::string::npos) << r.err;
  for (const char* lib : kLinkedLate) EXPECT_EQ(r.err.find(lib), std::string::npos) << lib;
}

// The XML reader's session (tests/data/rtxml-run.txt) with `env`.
ChildResult xml_session(Session& s, Env env) {
  EXPECT_EQ(s.load({"orders-app.txt", "orders-run.txt", "rtxml-run.txt"}), "");
  const std::string doc = s.dir.file("order.xml");
  write_file(doc, "<?xml version=\"1.0\"?>\n<order no=\"17\"/>");
  return s.run({"-a=0XY", "-t=subr", "-p=xml_nodes", "-d=XDB", "XMLFILE=" + doc}, "KIVO_MENU=2", s.build_log(env));
}

TEST(SysLibSession, AnXmlSessionLoadsItsLibraryAndReads) {
  Session s;
  ChildResult r = xml_session(s, {{"LD_DEBUG", "files"}});
  SCOPED_TRACE(r.out);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(s.dir.file("xml.out")), "open 1\nnode 1 0 order 5  0\nend 0\nfree 1\n");
  EXPECT_NE(r.err.find("libxml2.so.2"), std::string::npos);
  EXPECT_EQ(r.err.find("libcurl.so.4"), std::string::npos);
}

TEST(SysLibSession, ALibraryThatCannotBeLoadedIsNamedAndTheSessionFails) {
  Session s;
  // An empty file found first under the library's name: no library.
  const std::string lib_dir = s.dir.file("libs");
  ASSERT_EQ(system(("mkdir -p '" + lib_dir + "'").c_str()), 0);
  write_file(lib_dir + "/libxml2.so.2", "");
  ChildResult r = xml_session(s, {{"LD_LIBRARY_PATH", lib_dir}});
  const std::string said = r.out + r.err + read_file(s.dir.file("usage.log"));
  SCOPED_TRACE(said);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(said.find("the library libxml2.so.2 (reading XML) cannot be loaded: "), std::string::npos);
  EXPECT_NE(said.find("the package libxml2 installs it"), std::string::npos);
  EXPECT_EQ(read_file(s.dir.file("xml.out")).rfind("open 0\n", 0), 0u);
}

// The loader alone: a library that is not there, and a function a library
// does not have, are named in words.
TEST(SysLib, NamesWhatIsMissing) {
  SysLib none("libkivo-no-such.so.7", "kivo-none", "nothing");
  EXPECT_FALSE(none.ok());
  EXPECT_EQ(none.error().rfind("the library libkivo-no-such.so.7 (nothing) cannot be loaded: ", 0), 0u)
      << none.error();
  EXPECT_EQ(none.fn<void (*)()>("f"), nullptr);

  SysLib libc("libc.so.6", "libc6", "the C library");
  EXPECT_TRUE(libc.ok()) << libc.error();
  EXPECT_NE(libc.fn<size_t (*)(const char*)>("strlen"), nullptr);
  EXPECT_EQ(libc.fn<void (*)()>("kivo_no_such_function"), nullptr);
  EXPECT_EQ(libc.error().rfind("the library libc.so.6 (the C library) has no function kivo_no_such_function: ", 0),
            0u)
      << libc.error();
}

// A function ICU compares with its own (a converter callback) is handed
// over by ICU's address, not by the address of the stub kivo calls it
// through; a name not linked late has none.
TEST(SysLibLate, GivesALibrarysOwnAddressOfItsFunction) {
  const char* name = SYSLIB_TEST_XSTR(UCNV_FROM_U_CALLBACK_STOP);
  void* icu = dlopen(("libicuuc.so." SYSLIB_TEST_XSTR(U_ICU_VERSION_MAJOR_NUM)), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(icu, nullptr) << dlerror();
  void* own = dlsym(icu, name);
  dlclose(icu);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(syslib_late_address(name), own);
  EXPECT_EQ(syslib_late_address("kivo_no_such_function"), nullptr);
}

// A stub's first call finds the function and every call reaches it, with
// its arguments as the caller passed them (integers, pointers and the
// floating-point ones of libharu's calls).
TEST(SysLibLate, AStubCallsTheLibrarysFunction) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter* cnv = ucnv_open("ISO-8859-15", &err);
  ASSERT_TRUE(U_SUCCESS(err)) << u_errorName(err);
  char16_t out[8] = {};
  const int32_t n = ucnv_toUChars(cnv, reinterpret_cast<UChar*>(out), 8, "\xa4uro", 4, &err);
  ucnv_close(cnv);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(out[0], 0x20AC);  // the euro sign of ISO-8859-15
  HPDF_Doc pdf = HPDF_NewEx(nullptr, nullptr, nullptr, 0, nullptr);
  ASSERT_NE(pdf, nullptr);
  HPDF_Page page = HPDF_AddPage(pdf);
  EXPECT_EQ(HPDF_Page_SetWidth(page, 123.5f), HPDF_OK);
  EXPECT_EQ(HPDF_Page_GetWidth(page), 123.5f);  // the float came through the first call's resolver
  EXPECT_EQ(HPDF_Page_SetLineWidth(page, 2.25f), HPDF_OK);
  EXPECT_EQ(HPDF_Page_Rectangle(page, 1.5f, 2.5f, 3.5f, 4.5f), HPDF_OK);
  HPDF_Free(pdf);
}

}  // namespace
