// The ILF statement log (docs/formats/ilf-log.md). Keeps, for the whole
// session, the open file, the event point, application and owner of the
// last statement written (a header row starts each new one) and the last
// T/F mask (a changed mask is shown in red). Every text that comes from
// the application or its data goes through the escaping of the audit
// stream, after it has been cut to its column width.
#include "interp/internal/dbglog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include "foundation/services.h"
#include "foundation/foundation.h"
#include "session/sesproc.h"
#include "foundation/system.h"
#include "interp/internal/dbglog_state.h"

using namespace dbglog_state;

namespace dbglog_state {

// The functions below share this one state. The test reset closes its file and assigns a fresh
// LogState, so whatever is added here must be correct when value-initialised.
LogState g_log;

constexpr char kMasked[] = "********";

// The first width characters of text (len long), blank-filled, escaped.
std::string cell(const char* text, size_t len, size_t width) {
  // Starting from blanks makes a short text come out padded: "AB" at width 5 gives "AB" and three
  // blanks. Escaping comes last, so width counts characters of the text, not of its escaped form.
  std::string raw(width, ' ');
  std::memcpy(raw.data(), text, len < width ? len : width);
  std::string out;
  audit_escape(out, raw.data(), raw.size());
  return out;
}
std::string cell(std::string_view text, size_t width) { return cell(text.data(), text.size(), width); }

// The text's own length serves as the width, so the value is neither cut nor padded. The title is
// written unescaped and must be a literal.
void info_row(FILE* f, const char* title, std::string_view text) {
  std::fprintf(f, "<tr><td bgcolor=\"#ddddff\">%s</td><td bgcolor=\"#dddddd\"><pre>%s</td></tr>\n", title,
               cell(text, text.size()).c_str());
}

// Opens the log on the first call and writes the session table. The outcome is final: after a
// failure, or with the variable unset or empty, later calls return false without trying again.
bool open_log() {
  if (g_log.tried) return g_log.file != nullptr;
  g_log.tried = true;
  const char* path = std::getenv("KIVO_ILF_LOG");
  if (path == nullptr || *path == '\0') return false;
  g_log.file = ss_fopen_private_as_user(path, false);
  if (g_log.file == nullptr) return false;
  FILE* f = g_log.file;
  std::fputs("<html>\n<body bgcolor=\"#ffffff\">\n\n", f);
  std::fputs("<table border=\"1\">\n", f);
  std::time_t now = std::time(nullptr);
  char when[32];
  std::tm tm{};
  localtime_r(&now, &tm);
  std::strftime(when, sizeof when, "%a %b %e %H:%M:%S %Y\n", &tm);
  std::fprintf(f, "<tr><td bgcolor=\"#ddddff\">Date/Time</td><td bgcolor=\"#dddddd\"><pre>%s</td></tr>\n", when);
  info_row(f, "User ID", std::string_view(reinterpret_cast<const char*>(com->com_user_id), 3));
  info_row(f, "Engine Path", std::string(ss_info(10)));
  info_row(f, "Process ID", std::string(ss_info(11)));
  info_row(f, "Workstation", std::string(ss_info(12)));
  // Closes the session table and opens the one that takes the rows of log_ep_id and dbg_log_write.
  std::fputs("</table>\n\n<table border=\"1\">\n", f);
  return true;
}

// The verbs of the file statements, shown in their own colour.
bool file_verb(const char* verb) {
  static const char* const kFileVerbs[] = {"BEG AT  ", "beg read", "DELETE  ", "END AT  ", "end read", "IF EXIST",
                                           "read    ", "readnext", "rewrite ", "SCRATCH ", "write   ", "READ    ",
                                           "READNEXT", "BEG READ", "END READ", "WRITE   ", "REWRITE "};
  // Exactly eight bytes are compared, case included, so a new entry must be blank-padded to eight
  // characters.
  for (const char* v : kFileVerbs)
    if (std::memcmp(v, verb, 8) == 0) return true;
  return false;
}

void log_ep_id(FILE* f, const DbgLogEntry& e) {
  // The header flag is false until the first header is written, so the first statement gets one.
  // After that, a change of event point alone, say from 1 to 2 with the same owner, starts a new
  // one.
  if (g_log.header && g_log.kind == e.owner_kind && std::memcmp(g_log.ap, e.ap, 3) == 0 &&
      std::memcmp(g_log.owner, e.owner, 30) == 0 && g_log.ep == e.ep)
    return;
  // Ends the nested table that the previous header left open for its statement rows.
  if (g_log.header) std::fputs("</table></td></tr>\n", f);
  g_log.header = true;
  g_log.kind = e.owner_kind;
  std::memcpy(g_log.ap, e.ap, 3);
  std::memcpy(g_log.owner, e.owner, 30);
  g_log.ep = e.ep;
  std::fputs("<tr><td bgcolor=\"#ffdddd\">", f);
  std::fprintf(f, "<I><FONT COLOR=\"#ff0000\">%s</I> %s - %s - <I>%s</I></FONT></td></tr>\n",
               cell(e.type_name, 30, 30).c_str(), cell(e.ap, 3, 3).c_str(), cell(e.owner, 30, 30).c_str(),
               cell(e.ep_name, 18, 18).c_str());
  std::fputs("<tr><td><table border=0 cellpadding=1 cellspacing=1>\n", f);
}

std::string field_value(const DbgLogField& fld) {
  // The mask is eight asterisks whatever the value, so not even its length shows; sizeof counts
  // the terminator, hence the minus one.
  if (fld.hidden) return cell(kMasked, sizeof kMasked - 1, 22);
  return cell(fld.value, 22);
}

}  // namespace

void dbg_log_write(const DbgLogEntry& e) {
  if (!open_log()) return;
  FILE* f = g_log.file;
  log_ep_id(f, e);
  std::string mask = cell(e.tf_mask, 5, 5);
  // The raw masks are compared before the new one is stored; have_mask keeps the first statement
  // from showing as a change.
  if (g_log.have_mask && std::memcmp(g_log.mask, e.tf_mask, 5) != 0)
    std::fprintf(f, "<tr><td bgcolor=\"#dddddd\"><pre><FONT COLOR=\"#ff0000\">%s</FONT> </td>", mask.c_str());
  else
    std::fprintf(f, "<tr><td bgcolor=\"#dddddd\"><pre>%s </td>", mask.c_str());
  g_log.have_mask = true;
  std::memcpy(g_log.mask, e.tf_mask, 5);

  std::fputs("<td bgcolor=\"#ddddff\"><pre>", f);
  std::fprintf(f, "%s ", cell(e.line, 5, 5).c_str());
  // In the display line, columns 0 to 4 hold the line number, 6 to 13 the verb and 15 to 78 the
  // operands, so e.line needs at least 79 characters.
  const char* verb = e.line + 6;
  std::fputs(file_verb(verb) ? "<FONT COLOR=\"#408080\">" : "<FONT COLOR=\"#0000ff\">", f);
  std::fprintf(f, "%s</FONT>", cell(verb, 8, 8).c_str());
  std::fprintf(f, "%s ", cell(e.line + 15, 64, 64).c_str());
  std::fputs("</td>", f);

  const DbgLogField& f1 = e.fld[0];
  std::fputs("<td bgcolor=\"#dddddd\"><pre>", f);
  if (f1.named)
    std::fprintf(f, "%s %s = %s", cell(f1.name, 22, 22).c_str(), cell(f1.occ, 3, 3).c_str(), field_value(f1).c_str());
  else
    std::fprintf(f, "%22s %3s   %22s", "", "", "");
  std::fputs("</td>", f);
  const DbgLogField& f2 = e.fld[1];
  if (f2.named) {
    std::fputs("<td bgcolor=\"#dddddd\"><pre>", f);
    std::fprintf(f, " %s %s = %s", cell(f2.name, 22, 22).c_str(), cell(f2.occ, 3, 3).c_str(),
                 field_value(f2).c_str());
    std::fputs("</td></tr>\n", f);
  } else {
    // A named field takes 1 + 22 + 1 + 3 + 3 + 22 = 52 characters here, so the blank cell keeps
    // the same width.
    std::fprintf(f, "<td bgcolor=\"#dddddd\"><pre>%52s</td>", "");
    std::fputs("</tr>\n", f);
  }
  // Flushing after each statement keeps the rows already written if the process then ends
  // abnormally.
  std::fflush(f);
}
