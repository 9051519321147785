// Every message number the code names has a text of its own in the base
// language's message source: a person who meets the number reads words.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <string_view>

#include "foundation/codes.h"
#include "session/la.h"
#include "support/tempdir.h"

namespace {
namespace fs = std::filesystem;

// Named message numbers and statuses: "kMsg... = N", "k...Msg... = N",
// "FI_... = N" and "..._MSG_... = N" in every source file, each with the
// place that names it.
std::map<uint32_t, std::string> named_numbers() {
  static const std::regex named(R"(\b(k\w*Msg\w*|FI_[A-Z0-9_]+|[A-Z][A-Z0-9_]*_MSG_[A-Z0-9_]*)\s*=\s*([0-9]{5,6})\b)");
  std::map<uint32_t, std::string> out;
  for (const char* dir : {"/src", "/tools"}) {
    for (const auto& e : fs::recursive_directory_iterator(std::string(KIVO_SOURCE_DIR) + dir)) {
      const std::string ext = e.path().extension().string();
      if (!e.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
      const std::string text = read_file(e.path().string());
      // The expression runs only on the lines that can hold a name: over
      // whole files it took most of the suite's time.
      for (size_t at = 0; at < text.size();) {
        const size_t eol = std::min(text.find('\n', at), text.size());
        const std::string_view line(text.data() + at, eol - at);
        at = eol + 1;
        if (line.find("Msg") == line.npos && line.find("FI_") == line.npos && line.find("_MSG_") == line.npos) continue;
        for (std::cregex_iterator m(line.data(), line.data() + line.size(), named), end; m != end; ++m)
          out.emplace(uint32_t(std::stoul((*m)[2].str())), (*m)[1].str() + " in " + e.path().filename().string());
      }
    }
  }
  return out;
}

TEST(MessageTexts, EveryNumberTheCodeNamesHasAText) {
  std::map<uint32_t, std::string> texts;
  ASSERT_TRUE(la_parse_source(KIVO_SOURCE_DIR "/src/session/messages/ENG.txt",
                              [&](uint32_t n, uint16_t, const std::string& t) { texts[n] = t; }));
  // The collation table of sorted queries is a table of 256 bytes, not a
  // text anyone reads; the language that has one supplies it.
  const std::set<uint32_t> not_texts = {524000};
  const std::map<uint32_t, std::string> named = named_numbers();
  ASSERT_GT(named.size(), 100u);  // the scan found the headers
  for (const auto& [number, where] : named) {
    if (not_texts.count(number) != 0) continue;
    auto it = texts.find(number);
    EXPECT_TRUE(it != texts.end() && !it->second.empty()) << number << " (" << where << ") has no text";
  }
}

// A number names one meaning: the right to invoke a process has its own
// message, not the text of the status of a file that is not indexed.
TEST(MessageTexts, TheInvokeRightHasItsOwnText) {
  EXPECT_NE(kMsgNoInvokeRight, uint32_t(FI_NOT_INDEXED));
  EXPECT_EQ(la_source_words(kMsgNoInvokeRight), "message " + std::to_string(kMsgNoInvokeRight) +
                                                    ": You may not invoke this process");
}

// Parameters go where the text has them, or follow it.
TEST(MessageTexts, WordsOfANumberCarryItsParameters) {
  EXPECT_EQ(la_source_words(102080, {"TEMP NOSUCH"}), "message 102080: No such element (TEMP NOSUCH)");
  EXPECT_EQ(la_source_words(100040, {"QTY"}), "message 100040: Element QTY is not aligned on its boundary");
  EXPECT_EQ(la_source_words(4000000000u), "message 4000000000");
}

}  // namespace
