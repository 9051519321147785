// kivo-fakegui: the fake graphical client as a command (fakegui.h).
//
//   kivo-fakegui -port=N [-host=NAME] [-ssl=TYPE] [-direct] -user=NAME
//                [-pwfile=FILE | -pwfile=-] [-reconnect=ID] [-remap [-keys=FILE]]
//                [-send=TEXT] [-expect=N] [-transcript=FILE]
//                [-handshake [-version=N] [-mask=M] [-mask2=M] [-drop]
//                 [-constant=NAME=VALUE]...
//                 [-show=REQUEST]... [-show=KEY[,ROW,COL[,TROW,TCOL,TEXT]]]...]
//
// With -handshake it speaks the client's side of the session's start (masks
// decimal, or hexadecimal after 0x) and answers the attach with 24 x 80.
// With -remap and -keys the client runs the remote key definition, typing
// the bytes of FILE into its dialogue.
// Each -constant is published when the constants exchange is agreed.
// Each -show answers one show, in order: the key, the cursor, and a text
// typed from (TROW, TCOL). A -show naming a designer's request (show_ask
// below) sends it while the next show waits, before its answer; each
// answer or list entry is a "= " line of the transcript.
//
// The password comes from a file, or standard input with "-", never from
// the command line. --help prints the usage and exits 0; a wrong argument
// is named with the usage and exits 2; a failed connection, login or
// session exits 1 with what went wrong.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "fakegui.h"

namespace {

// "KEY[,ROW,COL[,TROW,TCOL,TEXT]]": false when it does not read so.
bool show_answer(const std::string& v, FakeGuiAnswer* a) {
  int32_t n[5] = {0, 0, 0, 0, 0};
  size_t at = 0;
  int got = 0;
  for (; got < 5 && at <= v.size(); ++got) {
    const size_t comma = v.find(',', at);
    const std::string part = v.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    char* end = nullptr;
    n[got] = int32_t(std::strtol(part.c_str(), &end, 10));
    if (part.empty() || *end != '\0') return false;
    if (comma == std::string::npos) {
      at = v.size() + 1;
      ++got;
      break;
    }
    at = comma + 1;
  }
  if (got != 1 && got != 3 && !(got == 5 && at <= v.size())) return false;
  a->key = n[0], a->row = n[1], a->col = n[2];
  if (got == 5) a->typed_row = n[3], a->typed_col = n[4], a->typed = v.substr(at);
  return true;
}

// A designer's request asked before the next show's answer:
// "apps", "files:AP", "fields:AP,FILE", "add:AP,NAME,ROW,COL",
// "move:ROW,COL,TOROW,TOCOL", "resize:ROW,COL,TOROW,TOCOL,ROWS,COLS",
// "defer:ROW,COL,ROWS,COLS,COMMAND" or "edit:PROPERTIES"; false when `v`
// is none of them.
bool show_ask(const std::string& v, FakeGuiAsk* a) {
  const size_t colon = v.find(':');
  const std::string kind = v.substr(0, colon), rest = colon == std::string::npos ? "" : v.substr(colon + 1);
  std::vector<std::string> parts;
  for (size_t at = 0; colon != std::string::npos && at <= rest.size();) {
    const size_t comma = rest.find(',', at);
    parts.push_back(rest.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    at = comma == std::string::npos ? rest.size() + 1 : comma + 1;
  }
  // The numbers of parts[from] on.
  auto numbers = [&](size_t from, size_t n) {
    if (parts.size() != from + n) return false;
    for (size_t i = from; i < parts.size(); ++i) {
      char* end = nullptr;
      const long x = std::strtol(parts[i].c_str(), &end, 10);
      if (parts[i].empty() || *end != '\0') return false;
      a->pos.push_back(int32_t(x));
    }
    return true;
  };
  if (kind == "apps" && colon == std::string::npos) {
    a->kind = FakeGuiAsk::kApps;
    return true;
  }
  if (kind == "files" && parts.size() == 1) {
    a->kind = FakeGuiAsk::kFiles, a->ap = parts[0];
    return true;
  }
  if (kind == "fields" && parts.size() == 2) {
    a->kind = FakeGuiAsk::kFields, a->ap = parts[0], a->name = parts[1];
    return true;
  }
  if (kind == "add" && parts.size() == 4) {
    a->kind = FakeGuiAsk::kAddItem, a->ap = parts[0], a->name = parts[1];
    parts.erase(parts.begin(), parts.begin() + 2);
    return numbers(0, 2);
  }
  if (kind == "move") {
    a->kind = FakeGuiAsk::kMoveItem;
    return numbers(0, 4);
  }
  if (kind == "resize") {
    a->kind = FakeGuiAsk::kResizeItem;
    return numbers(0, 6);
  }
  if (kind == "defer" && numbers(0, 5)) {
    a->kind = FakeGuiAsk::kDeferEdit, a->number = a->pos.back();
    a->pos.pop_back();
    return true;
  }
  if (kind == "edit" && colon != std::string::npos) {
    a->kind = FakeGuiAsk::kEditCmd, a->text = rest;
    return true;
  }
  return false;
}

const char kUsage[] =
    "usage: kivo-fakegui -port=N [-host=NAME] [-ssl=TYPE] [-direct] -user=NAME\n"
    "                    [-pwfile=FILE | -pwfile=-] [-reconnect=ID] [-remap [-keys=FILE]]\n"
    "                    [-send=TEXT] [-expect=N] [-transcript=FILE]\n"
    "                    [-handshake [-version=N] [-mask=M] [-mask2=M] [-drop]\n"
    "                     [-constant=NAME=VALUE]... [-show=REQUEST]...\n"
    "                     [-show=KEY[,ROW,COL[,TROW,TCOL,TEXT]]]...]\n"
    "\n"
    "The fake graphical client: connects to the connection broker kivod (or,\n"
    "with -direct, to an engine waiting for a client), verifies the server by\n"
    "the name -host gives (default 127.0.0.1), logs in, and then either sends\n"
    "-send's bytes and prints what comes back, or with -handshake speaks the\n"
    "client's side of the session's start and answers each screen with the\n"
    "next -show: the logical key, the cursor, and a text typed from (TROW,\n"
    "TCOL). A -show=REQUEST is a designer's request sent while the next screen\n"
    "waits: apps, files:AP, fields:AP,FILE, add:AP,NAME,ROW,COL,\n"
    "move:ROW,COL,TOROW,TOCOL, resize:ROW,COL,TOROW,TOCOL,ROWS,COLS,\n"
    "defer:ROW,COL,ROWS,COLS,COMMAND or edit:PROPERTIES; its answer or list\n"
    "entries go to the transcript as \"= \" lines.\n"
    "What it met goes to the -transcript file, a screen's rows as lines\n"
    "\"< | ROW TEXT\". A screen with no -show left for it ends the client.\n"
    "The password comes from a file, or standard input with -pwfile=-.\n"
    "Exit status: 0 when the server ended the session, 1 when the connection,\n"
    "the login or the session failed (said on standard error), 2 for a wrong\n"
    "argument.\n";

int usage(const std::string& why) {
  std::fprintf(stderr, "kivo-fakegui: %s\n%s", why.c_str(), kUsage);
  return 2;
}

bool value(const char* arg, const char* name, std::string* out) {
  size_t n = std::strlen(name);
  if (std::strncmp(arg, name, n) != 0) return false;
  *out = arg + n;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  FakeGuiOptions opt;
  std::string pwfile;
  std::vector<FakeGuiAsk> asks;  // the designer's requests of the next -show
  for (int i = 1; i < argc; ++i) {
    std::string v;
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (value(argv[i], "-port=", &v)) {
      opt.port = uint16_t(std::atoi(v.c_str()));
    } else if (value(argv[i], "-host=", &v)) {
      opt.host = v;
    } else if (value(argv[i], "-ssl=", &v)) {
      opt.ssl_type = std::atoi(v.c_str());
    } else if (std::strcmp(argv[i], "-direct") == 0) {
      opt.to_broker = false;
    } else if (value(argv[i], "-user=", &v)) {
      opt.user = v;
    } else if (value(argv[i], "-pwfile=", &v)) {
      pwfile = v;
    } else if (value(argv[i], "-reconnect=", &v)) {
      opt.reconnect_id = v;
    } else if (value(argv[i], "-keys=", &v)) {
      std::ifstream in(v, std::ios::binary);
      if (!in) {
        std::fprintf(stderr, "kivo-fakegui: can't read the keys file %s\n", v.c_str());
        return 2;
      }
      opt.keydef_typed.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else if (std::strcmp(argv[i], "-remap") == 0) {
      opt.remap = true;
    } else if (value(argv[i], "-send=", &v)) {
      opt.send = v;
    } else if (value(argv[i], "-expect=", &v)) {
      opt.expect = size_t(std::atol(v.c_str()));
    } else if (std::strcmp(argv[i], "-handshake") == 0) {
      opt.handshake = true;
    } else if (value(argv[i], "-version=", &v)) {
      opt.version = std::atoi(v.c_str());
    } else if (value(argv[i], "-mask=", &v)) {
      opt.mask = uint32_t(std::strtoul(v.c_str(), nullptr, 0));
    } else if (value(argv[i], "-mask2=", &v)) {
      opt.mask2 = uint32_t(std::strtoul(v.c_str(), nullptr, 0));
    } else if (value(argv[i], "-constant=", &v)) {
      const size_t eq = v.find('=');
      opt.constants.emplace_back(v.substr(0, eq), eq == std::string::npos ? "" : v.substr(eq + 1));
    } else if (std::strcmp(argv[i], "-drop") == 0) {
      opt.drop = true;
    } else if (value(argv[i], "-show=", &v)) {
      FakeGuiAsk ask;
      if (show_ask(v, &ask)) {
        asks.push_back(ask);
        continue;
      }
      FakeGuiAnswer a;
      if (!show_answer(v, &a))
        return usage("-show=" + v + " is not KEY[,ROW,COL[,TROW,TCOL,TEXT]] or a designer's request");
      a.asks = std::move(asks);
      asks.clear();
      opt.shows.push_back(a);
    } else if (value(argv[i], "-transcript=", &v)) {
      opt.transcript = v;
    } else {
      return usage(std::string("unknown argument ") + argv[i]);
    }
  }
  if (!asks.empty()) return usage("a designer's request without a -show=KEY after it");
  if (opt.port == 0) return usage("no port given");
  if (!pwfile.empty()) {
    if (pwfile == "-") {
      std::getline(std::cin, opt.password);
    } else {
      std::ifstream in(pwfile);
      if (!in) {
        std::fprintf(stderr, "kivo-fakegui: can't read the password file %s\n", pwfile.c_str());
        return 2;
      }
      std::getline(in, opt.password);
    }
  }
  FakeGuiResult r = fakegui_run(opt);
  if (!r.error.empty()) {
    std::fprintf(stderr, "kivo-fakegui: %s\n", r.error.c_str());
    return 1;
  }
  if (opt.to_broker && !r.accepted) {
    std::fprintf(stderr, "kivo-fakegui: Login Error: %s\n", r.refusal.c_str());
    return 1;
  }
  std::fwrite(r.received.data(), 1, r.received.size(), stdout);
  return 0;
}
