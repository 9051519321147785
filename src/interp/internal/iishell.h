// The shell script of a RUN command. The command text is the user's own
// command line; the values substituted into it never become part of the
// script: they go to the shell as its positional parameters, and each
// placeholder becomes a reference to a shell variable that holds one of
// them ("${kivo_run_N}"), written for the quoting context the placeholder
// stands in (bare, in single or double quotes, in $(...), `...`, ${...},
// $((...)) or a here-document), so that the value arrives as one piece of
// data.
//
// Invariant: a value reaches the shell only through a parameter expansion,
// which the shell never reads as syntax, whatever the context; a reference
// is balanced in every quoting context (it closes what it opens), so a
// misjudged context costs the value's literal form, never the script's
// structure.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class ShellScript {
 public:
  ShellScript();
  // Characters of the command text, as they stand.
  void text(std::string_view t);
  // A reference to value n (1-based) at this place.
  void value(size_t n);
  // The script for `sh -c`: the assignments of the values referred to
  // (from the positional parameters, which are then cleared) and the text.
  std::string script() const;

 private:
  enum class Kind : unsigned char { kTop, kSingle, kDouble, kCmd, kBack, kBrace, kArith, kComment, kHere };
  struct Frame {
    Kind kind;
    int depth = 0;        // open parentheses of $(...) and $((...))
    bool quoted = false;  // ${...} inside double quotes; a here-document that expands nothing
    bool strip = false;   // here-document: leading tabs go ("<<-")
    std::string delim;    // here-document: the line that ends its body
  };
  // A here-document whose body starts at the next line.
  struct Here {
    std::string delim;
    bool quoted = false;
    bool strip = false;
  };
  void push(Kind kind, bool quoted = false) { stack_.push_back({kind, 0, quoted, false, {}}); }
  void pop() {
    if (stack_.size() > 1) stack_.pop_back();
  }
  bool in_back() const;
  void back_quote();
  size_t dollar(char n1, char n2);
  bool quoted_here() const;
  bool word_start() const;
  size_t here_doc(std::string_view t, size_t i);
  size_t here_end(std::string_view t, size_t i) const;

  std::vector<Frame> stack_;
  std::vector<Here> here_;  // here-documents of the current line
  char prev_ = '\n';     // the last character read
  bool escaped_ = false;  // the text ended with an escaping backslash
  std::string text_;
  std::vector<bool> used_;
};
