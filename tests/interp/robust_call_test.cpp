// The safe forms of the calls: CALL finds libraries only by a plain name in
// its library directories, reaches through "@" (the engine) only its own
// routines, and refuses guarded routines named at run time however they
// are named; the PRINTF family stays inside the PASSed fields and checks
// each conversion; RUN hands every substituted value to the command as
// data, whatever quoting it stands in, and reads a whole argument number.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "ii_call_fixture.h"
#include "interp/interp_testseam.h"

namespace {

class RobustCall : public IiCall {};
class RobustRun : public IiRunCmd {};

TEST_F(RobustCall, ARoutineNotFoundSetsTheLevelFalseAndKeepsThePassEntries) {
  char text[4] = {'A', 'B', 'C', 'D'};
  put_le32(area3.data() + 4, 99);
  struct Case {
    std::string name;
  } cases[] = {{",NO_SUCH_ROUTINE"}, {lib("kt_missing")}, {"libnone.so,f"}, {"no comma"},
               {std::string("../") + KIVO_CALLLIB_NAME + ",cl_add"},
               {std::string(KIVO_CALLLIB_DIR) + "/" + KIVO_CALLLIB_NAME + ",cl_add"}};
  for (const Case& c : cases) {
    ii_pif_reset_for_tests();
    names.push_back(c.name);
    // The run's own END clears nothing: the entries are left above the bottom.
    ASSERT_EQ(exec({load(reinterpret_cast<uint8_t*>(text)), pass(4, 1), load(reinterpret_cast<uint8_t*>(names.back().data())),
                    call(uint32_t(names.back().size()))},
                   {}),
              0u);
    EXPECT_EQ(tf(), TF_FALSE) << c.name;
    EXPECT_EQ(ii_pif_entries().size(), 2u) << c.name;  // the PASS entry stays
    EXPECT_EQ(rc(), 99u) << c.name;
  }
  // Only the library of the configured directory loaded (for the missing
  // function); a path or ".." never loads.
  EXPECT_EQ(ii_call_loads(), (std::vector<std::string>{std::string(KIVO_CALLLIB_DIR) + "/" + KIVO_CALLLIB_NAME}));
}

TEST_F(RobustCall, GuardedRoutinesNamedAtRunTimeAreRefusedUnlessMaintainer) {
  uint8_t in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t key[4] = {9, 9, 9, 9};
  uint8_t out[8] = {};
  int32_t n = 8, key_len = 4;
  auto args = [&] {
    std::memset(out, 0, sizeof out);
    return std::vector<Inst>{load(out), pass(8, 0, true), load(in), pass(8, 0),
                             load(reinterpret_cast<uint8_t*>(&n)), pass(4, 5), load(key), pass(4, 0),
                             load(reinterpret_cast<uint8_t*>(&key_len)), pass(4, 5)};
  };
  struct Case {
    bool constant;
    uint8_t maint;
    uint32_t rc;
  } cases[] = {{true, 0, 1}, {false, 0, 0}, {false, 1, 1}};
  for (const Case& c : cases) {
    com->com_maint = c.maint;
    put_le32(area3.data() + 4, 99);
    ASSERT_EQ(call_named(".UT_DECIPHER_KEY", args(), c.constant), 0u);
    EXPECT_EQ(rc(), c.rc) << c.constant << int(c.maint);
    EXPECT_EQ(std::memcmp(out, std::vector<uint8_t>(8, 0).data(), 8) != 0, c.rc == 1);  // refused: never called
  }
  com->com_maint = 0;
}

// "@" names the engine: its runtime subroutines (under the same guards as
// a "." name) and its registered entry points, never any other symbol of
// the process, such as the C library's system() or getpid().
TEST_F(RobustCall, TheEngineOffersOnlyItsOwnRoutines) {
  const std::string marker = KIVO_CALLLIB_DIR "/../engine-call-ran";
  std::filesystem::remove(marker);
  std::string cmd = "touch " + marker;
  for (const char* name : {"@,system", "@ , system", "@,getpid", "@,dlopen", "@,SYSTEM"}) {
    for (bool constant : {true, false}) {
      put_le32(area3.data() + 4, 99);
      ii_pif_reset_for_tests();
      ASSERT_EQ(call_named(name, {load(reinterpret_cast<uint8_t*>(cmd.data())), pass(uint32_t(cmd.size()), 1)},
                           constant),
                0u);
      EXPECT_EQ(tf(), TF_FALSE) << name << constant;
      EXPECT_EQ(rc(), 99u) << name << constant;  // never called
    }
  }
  EXPECT_FALSE(std::filesystem::exists(marker)) << "a shell ran";
  // A routine of the table, through the engine's name.
  ii_pif_reset_for_tests();  // the PASS entry of the last call that found nothing
  char in[3] = {'a', 'b', 'c'};
  char out[8];
  std::memset(out, '#', sizeof out);
  ASSERT_EQ(call_named("@,UT_BASE64_ENCODE", {load(reinterpret_cast<uint8_t*>(out)), pass(8, 1, true),
                                              load(reinterpret_cast<uint8_t*>(in)), pass(3, 1)}),
            0u);
  EXPECT_EQ(std::string(out, 4), "YWJj");
  EXPECT_EQ(tf(), TF_TRUE);
}

TEST_F(RobustCall, GuardedRoutinesAreGuardedThroughTheEngineToo) {
  uint8_t in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t key[4] = {9, 9, 9, 9};
  uint8_t out[8] = {};
  int32_t n = 8, key_len = 4;
  struct Case {
    const char* name;
    bool constant;
    uint8_t maint;
    uint32_t rc;
  } cases[] = {{"@,UT_DECIPHER_KEY", true, 0, 1}, {"@,UT_DECIPHER_KEY", false, 0, 0},
               {"@,ut_decipher_key", false, 0, 0}, {"@,UT_DECIPHER_KEY", false, 1, 1},
               {"@,RT_SET_UID", false, 0, 0},     {"@,RT_KILL_PID", false, 0, 0}};
  for (const Case& c : cases) {
    com->com_maint = c.maint;
    std::memset(out, 0, sizeof out);
    put_le32(area3.data() + 4, 99);
    ASSERT_EQ(call_named(c.name,
                         {load(out), pass(8, 0, true), load(in), pass(8, 0), load(reinterpret_cast<uint8_t*>(&n)),
                          pass(4, 5), load(key), pass(4, 0), load(reinterpret_cast<uint8_t*>(&key_len)), pass(4, 5)},
                         c.constant),
              0u);
    EXPECT_EQ(rc(), c.rc) << c.name << c.constant << int(c.maint);
    if (c.rc == 0) {
      EXPECT_EQ(tf(), TF_FALSE) << c.name;
    }
  }
  com->com_maint = 0;
}

TEST_F(RobustCall, SprintfIsBoundedAndChecksEveryConversion) {
  char dest[10];
  int32_t n = 42;
  struct Case {
    std::string fmt;
    bool with_number;
    const char* text;  // null: the call fails and the destination stays
  } cases[] = {
      {"n=%d", true, "n=42      "},
      {"%s", true, nullptr},           // a text conversion of a binary value
      {"%d %d", true, nullptr},        // more conversions than arguments
      {"%n", true, nullptr},           // refused
      {"no args", true, nullptr},      // an argument left over
      {"%d and more text", true, "42 and mor"},  // cut to the destination
  };
  for (const Case& c : cases) {
    std::memset(dest, '#', sizeof dest);
    names.push_back(c.fmt);
    std::vector<Inst> code = {load(reinterpret_cast<uint8_t*>(dest)), pass(10, 1, true),
                              load(reinterpret_cast<uint8_t*>(names.back().data())),
                              pass(uint32_t(names.back().size()), 1)};
    if (c.with_number) {
      code.push_back(load(reinterpret_cast<uint8_t*>(&n)));
      code.push_back(pass(4, 5));
    }
    ASSERT_EQ(call_named(".SPRINTF", code), 0u);
    EXPECT_EQ(std::string(dest, 10), c.text != nullptr ? c.text : "##########") << c.fmt;
    EXPECT_EQ(tf(), c.text != nullptr ? TF_TRUE : TF_FALSE) << c.fmt;
  }
}

TEST_F(RobustCall, SscanfFillsFieldsByTheirSizeAndKind) {
  std::string src = "12 abcdefgh";
  std::string fmt = "%d %s";
  int16_t num = 0;
  char word[4];
  ASSERT_EQ(call_named(".SSCANF", {load(reinterpret_cast<uint8_t*>(src.data())), pass(uint32_t(src.size()), 1),
                                  load(reinterpret_cast<uint8_t*>(fmt.data())), pass(uint32_t(fmt.size()), 1),
                                  load(reinterpret_cast<uint8_t*>(&num)), pass(2, 5, true),
                                  load(reinterpret_cast<uint8_t*>(word)), pass(4, 1, true)}),
            0u);
  EXPECT_EQ(rc(), 2u);
  EXPECT_EQ(num, 12);
  EXPECT_EQ(std::string(word, 4), "abcd");  // never past the field
  // A text conversion into a binary field is refused.
  std::string bad = "%s";
  ASSERT_EQ(call_named(".SSCANF", {load(reinterpret_cast<uint8_t*>(src.data())), pass(uint32_t(src.size()), 1),
                                  load(reinterpret_cast<uint8_t*>(bad.data())), pass(2, 1),
                                  load(reinterpret_cast<uint8_t*>(&num)), pass(2, 5, true)}),
            0u);
  EXPECT_EQ(rc(), 0u);
}

// A text value holding a NUL byte ends there, as a C string does: the
// command keeps its quoting and the value stays one argument.
TEST_F(RobustRun, ATextValueEndsAtItsFirstNul) {
  char t[8] = {'a', 'b', '\0', 'c', '\'', 0, 0, 0};
  char empty[4] = {0, 0, 0, 0};
  std::string got = run_text("printf '<%s>' $* > " + out, {load(reinterpret_cast<uint8_t*>(t)), pass(8, 1),
                                                          load(reinterpret_cast<uint8_t*>(empty)), pass(4, 1)});
  EXPECT_EQ(got, "<ab><>");
  EXPECT_EQ(rc(), 0u);
}

TEST_F(RobustRun, ArgumentsAreSubstitutedAndQuotedForTheShell) {
  char t1[6] = {'o', 'n', 'e', ' ', ' ', ' '};
  char t2[3] = {'t', 'w', 'o'};
  int16_t bin = -7;
  uint8_t negv[9] = {0, 0, 0, 0, 0, 0x01, 0x23, 0x4D, 2};  // -12.34: 15 digits, sign, scale
  uint8_t half[9] = {0, 0, 0, 0, 0, 0, 0, 0x5C, 1};         // 0.5
  std::string evil = "a'b;c $(id)\nd";
  std::vector<Inst> args = {load(reinterpret_cast<uint8_t*>(t1)),          pass(6, 1),
                            load(reinterpret_cast<uint8_t*>(t2)),          pass(3, 1),
                            load(reinterpret_cast<uint8_t*>(&bin)),        pass(2, 5),
                            load(negv),                                    pass(9, 12),
                            load(half),                                    pass(9, 12),
                            load(reinterpret_cast<uint8_t*>(evil.data())), pass(uint32_t(evil.size()), 1)};
  std::string got = run_text("printf '<%s>' $1 $* '\\$1' $9 > " + out, args);
  EXPECT_EQ(got, "<one><two><-7><-12.34><.5><a'b;c $(id)\nd><$1>");
  EXPECT_EQ(rc(), 0u);
  EXPECT_EQ(tf(), TF_TRUE);
}

TEST_F(RobustRun, ATwoDigitNumberIsOneArgument) {
  std::vector<std::string> values;
  std::vector<Inst> args;
  for (int i = 0; i < 12; ++i) values.push_back(std::string(1, char('A' + i)));
  for (std::string& v : values) {
    args.push_back(load(reinterpret_cast<uint8_t*>(v.data())));
    args.push_back(pass(uint32_t(v.size()), 1));
  }
  EXPECT_EQ(run_text("printf '<%s>' $12 $1 > " + out, args), "<L><A>");
}

// Whatever quoting a placeholder stands in, the command receives the value
// as it is and nothing of it runs: each context below prints the value
// between "<" and ">", and every hostile value tries to create a marker
// file. One command runs the contexts in turn for each value, a line "|"
// between them. A value with a NUL arrives up to the NUL.
TEST_F(RobustRun, AValueIsDataInEveryQuotingContext) {
  const std::string mark = dir.path() + "/P6";
  const std::string to = " >> " + out;
  struct Context {
    std::string text;
    const char* before;  // what the command prints around the value
    const char* after;
  } contexts[] = {
      // $* first: it stands for the arguments after the last one used.
      {"printf '<%s>' '$*'" + to, "<", " >"},                                     // $*
      {"printf '<%s>' $1" + to, "<", ">"},                                        // bare
      {"printf '<%s>' '$1'" + to, "<", ">"},                                      // single quotes
      {"printf '<%s>' 'x $1 y'" + to, "<x ", " y>"},                              // within single quotes
      {"printf '<%s>' \"$1\"" + to, "<", ">"},                                    // double quotes
      {"printf '<%s>' \"x $1 y\"" + to, "<x ", " y>"},                            // within double quotes
      {"printf '<%s>' \\'$1\\'" + to, "<'", "'>"},                                // escaped quotes around
      {"printf '<%s>' \"\\\"$1\\\"\"" + to, "<\"", "\">"},                        // escaped quotes inside
      {"printf '<%s>' \"\\$(printf '%s' $1)\"" + to, "<", ">"},                   // $(...)
      {"printf '<%s>' \"\\$(printf '%s' '$1')\"" + to, "<", ">"},                 // quotes in $(...)
      {"x=`printf '%s' $1`; printf '<%s>' \"\\$x\"" + to, "<", ">"},              // backquotes
      {"x=`printf '%s' \"$1\"`; printf '<%s>' \"\\$x\"" + to, "<", ">"},          // quotes in backquotes
      {"printf '<%s>' \"\\${unset_here:-$1}\"" + to, "<", ">"},                   // ${...} in quotes
      {"printf '<%s>' \\${unset_here:-$1}x" + to, "<", "x>"},                     // bare ${...}
      {"# it's\nprintf '<%s>' $1" + to, "<", ">"},                                // after a comment
      {"printf '<%s>' ok" + to + " # $1", "<ok>", ""},                            // in a comment
      {"cat" + to + " <<EOF\nit's <$1>\nEOF", "it's <", ">\n"},                   // here-document
  };
  std::string text;
  for (const Context& c : contexts) text += c.text + "\nprintf '|'" + to + "\n";
  auto expect = [&](const std::string& v) {
    std::string e;
    for (const Context& c : contexts) e += c.before + (std::string(c.before) == "<ok>" ? "" : v) + c.after + "|";
    return e;
  };
  const std::string values[] = {
      "$(touch " + mark + ")",
      "`touch " + mark + "`",
      "'; touch " + mark + "; '",
      "\"; touch " + mark + "; \"",
      "x\ntouch " + mark,
      "x;touch " + mark + "&",
      "\\'$(touch " + mark + ")\\'",
      "') ; touch " + mark + " ; ('",
      "} `touch " + mark + "` {",
      "$'\\x27'; touch " + mark,
      "EOF\ntouch " + mark,
      "*",
      "-n",
      "",
  };
  for (const std::string& v : values) {
    std::filesystem::remove(out);
    std::string value = v;
    std::string got = run_text(text, {load(reinterpret_cast<uint8_t*>(value.data())), pass(uint32_t(value.size()), 1)});
    // Command substitution drops trailing newlines; no value ends in one.
    EXPECT_EQ(got, expect(v)) << v << "\n" << ii_run_last_command();
    EXPECT_EQ(rc(), 0u) << v;
    EXPECT_FALSE(std::filesystem::exists(mark)) << v << "\n" << ii_run_last_command();
    std::filesystem::remove(mark);
  }
  // A NUL ends a text value.
  std::filesystem::remove(out);
  char nul[] = {'a', '\0', '$', '(', 't', 'o', 'u', 'c', 'h', ' ', 'P', ')'};
  EXPECT_EQ(run_text(text, {load(reinterpret_cast<uint8_t*>(nul)), pass(sizeof nul, 1)}), expect("a"));
}

// Arithmetic takes the value as a number; a value that is no number is an
// error of the command, never a command of its own.
TEST_F(RobustRun, AValueInArithmeticIsANumberOrAnError) {
  const std::string mark = dir.path() + "/P6";
  const std::string text = "echo \\$(( $1 + 1 )) > " + out;
  std::string v = "41";
  EXPECT_EQ(run_text(text, {load(reinterpret_cast<uint8_t*>(v.data())), pass(uint32_t(v.size()), 1)}), "42\n");
  std::string evil = "1)); touch " + mark + "; ((1";
  run_text(text, {load(reinterpret_cast<uint8_t*>(evil.data())), pass(uint32_t(evil.size()), 1)});
  EXPECT_NE(rc(), 0u);
  EXPECT_FALSE(std::filesystem::exists(mark));
}

// A backslash that stands right before a placeholder (the end-of-paragraph
// character between them is dropped) escapes nothing of the reference.
TEST_F(RobustRun, ABackslashBeforeAPlaceholderLeavesTheValueWhole) {
  const std::string mark = dir.path() + "/P6";
  std::string v = "a b $(touch " + mark + ")";
  std::string text = "printf '<%s>' x\\\xB6$1" + std::string(" > ") + out;
  EXPECT_EQ(run_text(text, {load(reinterpret_cast<uint8_t*>(v.data())), pass(uint32_t(v.size()), 1)}), "<x" + v + ">");
  EXPECT_FALSE(std::filesystem::exists(mark));
}

}  // namespace
