// The FORM and PRINTER records' bytes as the report's set-up reads them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "formats/formats.h"

namespace {

// Blanks the whole array, then copies the text without its terminating NUL, so "WIDE" in a 10-byte
// id ends in six blanks. The text must not be longer than the array.
template <size_t N>
void fill(char (&to)[N], const char* text) {
  std::memset(to, ' ', N);
  std::memcpy(to, text, std::strlen(text));
}

// Every field at its offset, the unnamed bytes zero, and back.
TEST(FormPrinterRecords, GoldenBytes) {
  FormRec f;
  fill(f.id, "WIDE");
  fill(f.desc, "Wide paper");
  // Two different bytes make the byte order visible: the low byte 0x02 is expected at 120, the
  // high byte 0x01 at 121.
  f.lines = 0x0102;
  f.cols = 132;
  f.ff_before = '1';
  f.ff_after = '0';
  f.kind = 1;
  fill(f.ctl, "CTL");
  // Filled with 0xEE so that a gap form_put fails to zero shows up in the comparison.
  std::vector<uint8_t> r(FORM_SIZE, 0xEE);
  form_put(r.data(), f);
  std::vector<uint8_t> want(FORM_SIZE, 0);
  std::memcpy(want.data(), f.id, 10);
  std::memcpy(want.data() + 10, f.desc, 80);
  want[120] = 0x02;
  want[121] = 0x01;
  want[122] = 132;
  want[124] = '1';
  want[125] = '0';
  want[126] = 1;
  std::memcpy(want.data() + 128, f.ctl, 100);
  EXPECT_EQ(r, want);
  EXPECT_EQ(form_get(r.data()), f);

  PrtrRec p;
  fill(p.id, "LP1");
  fill(p.desc, "Line printer");
  fill(p.format, "PDF");
  fill(p.queue, "queue1");
  p.client = '1';
  fill(p.ctl, "-o raw");
  std::vector<uint8_t> q(PRTR_SIZE, 0xEE);
  prtr_put(q.data(), p);
  // The gaps 90-149, 160-169 and 201-203 stay zero here.
  std::vector<uint8_t> wantp(PRTR_SIZE, 0);
  std::memcpy(wantp.data(), p.id, 10);
  std::memcpy(wantp.data() + 10, p.desc, 80);
  std::memcpy(wantp.data() + 150, p.format, 10);
  std::memcpy(wantp.data() + 170, p.queue, 30);
  wantp[200] = '1';
  std::memcpy(wantp.data() + 204, p.ctl, 100);
  EXPECT_EQ(q, wantp);
  EXPECT_EQ(prtr_get(q.data()), p);
}

}  // namespace
