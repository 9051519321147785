// CSV text of an export and import: code pages and the reader.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dictionary/internal/mucsv.h"
#include "dictionary/internal/muport.h"

namespace {

using CsvRecords = std::vector<std::vector<std::string>>;

// Reads `text` handed over in pieces of at most `piece` bytes.
bool read_all(const std::string& text, CsvRecords* out, std::string* why, size_t piece = 4096) {
  size_t at = 0, offset = 0;
  return mu_csv_read(
      [&](char* buf, size_t cap) {
        // The smallest of the reader's room, the piece size and what is left, so a call past the
        // end returns 0, the sign that the input is over. With a piece of 1, "a,b\r\n" arrives in
        // five calls.
        const size_t n = std::min({cap, piece, text.size() - at});
        std::memcpy(buf, text.data() + at, n);
        at += n;
        return n;
      },
      [&](std::vector<std::string>& f) {
        out->push_back(f);
        return true;
      },
      why, &offset);
}

TEST(MuCsvRead, RecordsFieldsAndQuotes) {
  struct Case {
    const char* what;
    std::string text;
    CsvRecords want;
  } cases[] = {
      {"two lines", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
      {"quoted comma, quote, line feed and carriage return", "\"x,y\",\"say \"\"hi\"\"\",\"l\nf\",\"c\rr\"\r\n",
       {{"x,y", "say \"hi\"", "l\nf", "c\rr"}}},
      {"a quoted leading blank stays", "\" lead\",b\r\n", {{" lead", "b"}}},
      {"a byte-order mark is skipped", "\xEF\xBB\xBF" "a,b\r\n", {{"a", "b"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Pieces of one byte split doubled quotes, CR LF pairs and the three-byte mark between calls,
    // so the reader has to carry its state across them.
    for (size_t piece : {size_t(4096), size_t(1)}) {
      CsvRecords got;
      std::string why;
      ASSERT_TRUE(read_all(c.text, &got, &why, piece)) << why;
      EXPECT_EQ(got, c.want);
    }
  }
}

TEST(MuCsvRead, TextThatIsNotCsvIsRefused) {
  // The first goes on after its closing quote; the second ends while a quoted field is still open.
  for (const char* bad : {"a,\"b\"c\r\n", "a,\"unterminated\r\n"}) {
    SCOPED_TRACE(bad);
    CsvRecords got;
    std::string why;
    EXPECT_FALSE(read_all(bad, &got, &why));
    EXPECT_NE(why.find("fail to parse CSV data"), std::string::npos) << why;
  }
}

TEST(MuCsvText, RawLettersTravelAsUtf8AndBack) {
  // The literal is cut before "e" because a hex escape takes in all the hex digits that follow:
  // "\xDFe" would be one escape too large for a char.
  const std::string raw = "Stra\xDF" "e \xA4";  // "Straße €" in ISO-8859-15
  std::string utf8, back;
  int32_t msg = 0;
  ASSERT_TRUE(mu_raw_to_utf8(raw, "ISO-8859-15", &utf8, &msg));
  EXPECT_EQ(utf8, "Stra\xC3\x9F" "e \xE2\x82\xAC");
  ASSERT_TRUE(mu_utf8_to_raw(utf8, "ISO-8859-15", &back, &msg));
  EXPECT_EQ(back, raw);
  // A character the raw code page lacks is refused, never substituted.
  EXPECT_FALSE(mu_utf8_to_raw("\xE2\x80\x9C", "ISO-8859-15", &back, &msg));
  EXPECT_EQ(msg, 104270);
}

TEST(MuCsvText, AnExportedLineReadsBack) {
  std::string line;
  bool all = false;
  // The awkward values hold a comma, a quote, a line break or a leading blank, so they come back
  // whole only if the writer's quoting suits the reader.
  const std::vector<std::string> values = {"plain", "a,b", "q\"q", "cr\rlf\n", " lead", "z"};
  for (size_t i = 0; i < values.size(); ++i) {
    // The caller puts in the separators and the line end; mu_csv_append is handed one value at a
    // time.
    if (i > 0) line += ',';
    mu_csv_append(&line, values[i], &all);
  }
  line += "\r\n";
  CsvRecords got;
  std::string why;
  ASSERT_TRUE(read_all(line, &got, &why)) << why;
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], values);
}

}  // namespace
