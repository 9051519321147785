// kivo-mkdata's description reader fed a bounded run of mutated copies of
// a good description (tests/support/mutate.h, fixed seeds): every input
// ends in success or in errors that each name a line of the input, with
// no sanitizer report.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "mkdata.h"
#include "support/fmdata.h"
#include "support/mutate.h"
#include "support/tempdir.h"

namespace {

const char* const kGood = R"(# a small application
appl 0XY 01 desc="Sample" stamp=9000,1
file DATABASE
rec 0=XDB 3=0XY 6=01
file PROCESS 0XY 01
rec 0=u8:15 1="RAW ONE" 39=zero:4 72=u32:0x10
filedef 0XY 01 ORDERS rlen=40 keys=1 number=300
element 0XY 01 ORD-NO file=ORDERS seq=1 offset=0 len=6 keytype=0
process 0XY 01 SUBR "COUNT ORDERS" desc="Count the orders" save=1 stamp=9000,400
stmt 0XY 01 SUBR "COUNT ORDERS" ep=1 GOTO DONE
stmt 0XY 01 SUBR "COUNT ORDERS" ep=1 LABEL DONE
stmt 0XY 01 SUBR "COUNT ORDERS" ep=1 END
widget 0XY 01 7 SUBR "COUNT ORDERS" row=2 col=3 text="Count"
resource 0XY 01 LOGO slot=1 data=abc size=12
messages msg.txt 77
)";

TEST(RobustMkdata, EveryDescriptionEndsInSuccessOrErrorsNamingItsLines) {
  FmDataDir data;
  ASSERT_TRUE(data.ok());
  TempDir src;
  write_file(src.file("msg.txt"), "100100 1 first message\n100200 2 second\n");
  std::string err;
  ASSERT_EQ(mkdata_load_text(kGood, &err, src.path()), 1) << err;
  Mutator m(51053);
  for (int i = 0; i < 400; ++i) {
    std::string text = m.next(kGood);
    size_t lines = 1;
    for (char c : text) lines += c == '\n' ? 1 : 0;
    err.clear();
    int r = mkdata_load_text(text, &err, src.path());
    ASSERT_TRUE(r == 0 || r == 1) << "input " << i;
    if (r == 1) continue;
    ASSERT_FALSE(err.empty()) << "input " << i;
    std::istringstream in(err);
    for (std::string e; std::getline(in, e);) {
      ASSERT_EQ(e.rfind("line ", 0), 0u) << "input " << i << ": " << e.substr(0, 120);
      unsigned long no = std::strtoul(e.c_str() + 5, nullptr, 10);
      EXPECT_TRUE(no >= 1 && no <= lines) << "input " << i << ": " << e.substr(0, 120);
    }
  }
}

}  // namespace
