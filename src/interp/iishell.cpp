// The shell script of a RUN command (iishell.h): a reader of the POSIX
// shell's quoting, as far as a reference needs it. It follows single
// quotes, double quotes, backslashes, $(...), $((...)), ${...},
// backquotes (closed by the next unescaped backquote, as the shell scans
// them), comments and here-documents (a body whose delimiter is quoted
// expands nothing: a reference there stays as written); it does not
// follow the parentheses of case patterns inside $(...), where it may
// misjudge a context (the reference stays data, see iishell.h). "$'" is
// "$" and a single quote, as /bin/sh (dash) reads it.
#include "interp/internal/iishell.h"

#include <cstring>

namespace {

constexpr const char* kVarPrefix = "kivo_run_";

std::string variable(size_t n) { return kVarPrefix + std::to_string(n); }

}  // namespace

ShellScript::ShellScript() { push(Kind::kTop); }

bool ShellScript::in_back() const {
  for (const Frame& f : stack_)
    if (f.kind == Kind::kBack) return true;
  return false;
}

// A backquote closes the innermost open `...` (the shell finds its end by
// the text alone) or opens one.
void ShellScript::back_quote() {
  for (size_t j = stack_.size(); j-- > 1;) {
    if (stack_[j].kind == Kind::kBack) {
      stack_.resize(j);
      return;
    }
  }
  push(Kind::kBack);
}

// The constructs a "$" opens; the characters it takes beyond itself.
size_t ShellScript::dollar(char n1, char n2) {
  if (n1 == '(' && n2 == '(') {
    push(Kind::kArith);
    return 2;
  }
  if (n1 == '(') {
    push(Kind::kCmd);
    return 1;
  }
  if (n1 == '{') {
    push(Kind::kBrace, quoted_here());
    return 1;
  }
  return 0;
}

bool ShellScript::quoted_here() const {
  const Frame& f = stack_.back();
  return f.kind == Kind::kDouble || f.kind == Kind::kHere || (f.kind == Kind::kBrace && f.quoted);
}

// A here-document's operator at t[i] ("<<" or "<<-", then its delimiter
// word): the body starts after the line. The characters it takes beyond
// the first.
size_t ShellScript::here_doc(std::string_view t, size_t i) {
  size_t j = i + 2;
  Here h;
  if (j < t.size() && t[j] == '-') {
    h.strip = true;
    ++j;
  }
  while (j < t.size() && (t[j] == ' ' || t[j] == '\t')) ++j;
  for (; j < t.size() && std::strchr(" \t\n;&|<>()", t[j]) == nullptr; ++j) {
    if (t[j] == '\'' || t[j] == '"' || t[j] == '\\') {
      h.quoted = true;
      if (t[j] == '\\' && j + 1 < t.size()) h.delim += t[++j];
      continue;
    }
    h.delim += t[j];
  }
  if (!h.delim.empty()) here_.push_back(std::move(h));
  return j - i - 1;
}

// At the start of a line of a here-document's body: the length of the
// line when it is the delimiter (leading tabs counted), else 0.
size_t ShellScript::here_end(std::string_view t, size_t i) const {
  const Frame& f = stack_.back();
  size_t j = i;
  if (f.strip)
    while (j < t.size() && t[j] == '\t') ++j;
  if (t.substr(j, f.delim.size()) != f.delim) return 0;
  j += f.delim.size();
  return j == t.size() || t[j] == '\n' ? j - i : 0;
}

bool ShellScript::word_start() const { return std::strchr(" \t\n;&|()<>", prev_) != nullptr; }

void ShellScript::text(std::string_view t) {
  text_ += t;
  size_t i = 0;
  if (escaped_ && !t.empty()) {  // the backslash that ended the last text escapes this character
    escaped_ = false;
    prev_ = t[0];
    i = 1;
  }
  for (; i < t.size(); ++i) {
    const char c = t[i];
    const char n1 = i + 1 < t.size() ? t[i + 1] : '\0';
    const char n2 = i + 2 < t.size() ? t[i + 2] : '\0';
    size_t skip = 0;
    Frame& f = stack_.back();
    switch (f.kind) {
      case Kind::kHere:
        if (prev_ == '\n') {
          if (const size_t n = here_end(t, i); n > 0) {
            pop();
            skip = n - 1;
            break;
          }
        }
        if (f.quoted) break;
        if (c == '\\')
          skip = 1;
        else if (c == '`')
          back_quote();
        else if (c == '$')
          skip = dollar(n1, n2);
        break;
      case Kind::kSingle:
        if (c == '\\' && in_back())
          skip = 1;  // the backquote's own escape
        else if (c == '\'')
          pop();
        else if (c == '`' && in_back())
          back_quote();
        break;
      case Kind::kComment:
        if (c == '\n')
          pop();
        else if (c == '`' && in_back())
          back_quote();
        break;
      case Kind::kDouble:
        if (c == '\\')
          skip = 1;
        else if (c == '"')
          pop();
        else if (c == '`')
          back_quote();
        else if (c == '$')
          skip = dollar(n1, n2);
        break;
      default: {  // unquoted: the top, $(...), `...`, ${...}, $((...))
        const Kind k = f.kind;
        const bool quoted_brace = k == Kind::kBrace && f.quoted;
        if (c == '\\') {
          skip = 1;
        } else if (c == '\'') {
          if (!quoted_brace) push(Kind::kSingle);
        } else if (c == '"') {
          push(Kind::kDouble);
        } else if (c == '`') {
          back_quote();
        } else if (c == '$') {
          skip = dollar(n1, n2);
        } else if (c == '<' && n1 == '<' && n2 != '<' && (k == Kind::kTop || k == Kind::kCmd || k == Kind::kBack)) {
          skip = here_doc(t, i);
        } else if (c == '\n' && !here_.empty()) {
          // The bodies of the line's here-documents follow, the first first.
          for (size_t h = here_.size(); h-- > 0;) {
            push(Kind::kHere, here_[h].quoted);
            stack_.back().delim = here_[h].delim;
            stack_.back().strip = here_[h].strip;
          }
          here_.clear();
        } else if (c == '#' && word_start() && (k == Kind::kTop || k == Kind::kCmd || k == Kind::kBack)) {
          push(Kind::kComment);
        } else if (k == Kind::kCmd || k == Kind::kArith) {
          if (c == '(') {
            ++f.depth;
          } else if (c == ')') {
            if (f.depth > 0) {
              --f.depth;
            } else {
              if (k == Kind::kArith && n1 == ')') skip = 1;
              pop();
            }
          }
        } else if (k == Kind::kBrace && c == '}') {
          pop();
        }
        break;
      }
    }
    i += skip;
    if (i >= t.size()) {  // a backslash at the end: it escapes what comes next
      escaped_ = true;
      prev_ = '\\';
      break;
    }
    prev_ = t[i];
  }
}

void ShellScript::value(size_t n) {
  if (n == 0) return;
  if (escaped_) {
    // A backslash before the reference: with a newline it is a line
    // continuation, which the shell drops.
    text_ += '\n';
    escaped_ = false;
  }
  if (used_.size() < n) used_.resize(n);
  used_[n - 1] = true;
  const std::string ref = "${" + variable(n) + "}";
  const std::string quoted = "\"" + ref + "\"";
  const Frame& f = stack_.back();
  switch (f.kind) {
    case Kind::kSingle: text_ += "'" + quoted + "'"; break;  // closed, the value, reopened
    case Kind::kDouble:
    case Kind::kHere:
    case Kind::kArith: text_ += ref; break;
    case Kind::kBrace: text_ += f.quoted ? ref : quoted; break;
    default: text_ += quoted; break;
  }
  prev_ = '}';
}

std::string ShellScript::script() const {
  std::string s;
  for (size_t i = 0; i < used_.size(); ++i)
    if (used_[i]) s += variable(i + 1) + "=${" + std::to_string(i + 1) + "} ";
  if (!s.empty()) {
    s.back() = ';';
    s += " set --; ";
  }
  return s + text_;
}
