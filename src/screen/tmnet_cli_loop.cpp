// The character-mode client's command loop: the server's commands drawn
// on the local terminal, the show and its answer, the keymaps, and the
// client's own questions to the server (tmnet_cli.h).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "foundation/memory.h"
#include "screen/internal/scrsvc.h"
#include "screen/internal/tmnet_cli.h"
#include "screen/internal/tmnet_conn.h"
#include "screen/internal/tmnet_diff.h"
#include "screen/internal/tmnet_img.h"
#include "screen/internal/tmnet_log.h"
#include "screen/internal/tmnet_msg.h"
#include "screen/internal/tmnet_rle.h"
#include "screen/internal/tmunix.h"
#include "screen/internal/wm3_pos.h"

namespace {

// The features the client announces: the process id and keymap rows.
constexpr uint32_t kCliFeatures = 0x00000006;
// The longest text kept of the process id and a URL; the rest is read
// and dropped.
constexpr uint32_t kTextKept = 1024;
// The terminal type the client names in its terminal block.
constexpr char kTermType[10] = {'v', 't', '3', '2', '0', '-', 'k', ' ', ' ', ' '};
// The terminal block is 76 bytes; the type name takes bytes 34 to 43 of it.
constexpr size_t kTrmBlock = 76;
constexpr size_t kTrmType = 34;
// The option request's block: number, name length, name.
constexpr size_t kOptNameArea = 124;
// The block is 132 bytes, the same for the request and for its answer.
constexpr size_t kOptBlock = 8 + kOptNameArea;
// What the lookup by name gives when the exchange with the server fails.
constexpr int32_t kUnknownOption = 278;
// A box of the show: five big-endian words.
constexpr size_t kWireBox = 20;
// In an attribute update, a cell with this value keeps the attribute it has.
constexpr uint32_t kNoAttr = 0xFFFFFFFFu;

struct Plane {
  std::vector<uint8_t> text;   // tmnet_rle_worst(cells) bytes, so a plane compresses in place
  std::vector<uint32_t> attr;
};

// The state of the one session at a time. The command loop fills it and tmnet_cli_interact resets
// it; the terminal's callbacks and the option questions reach it through `g`, as they are given no
// client.
struct Client {
  uint32_t conn = 0;
  int version = kTmnetCliVersion;
  int rows = 0, cols = 0;
  size_t cells = 0;
  // `scr` is the current image, `old` the image as last shown or answered, and `tmp` holds an
  // update being expanded or an answer being compressed.
  Plane scr, old, tmp;
  uint8_t modified = 0;  // set by the show's typing, cleared by every edit location
  bool input_ended = false;  // the terminal's input ended during a show
  char opt_name[kOptNameArea + 1] = {};
};
Client g;

// kOk keeps the command loop running; each other value ends it and decides what tmnet_cli_interact
// returns.
enum Step { kOk, kLinkGone, kBroken, kNoTerminal, kFinish, kSilent };

Step broken(const char* what, uint64_t value, uint64_t limit) {
  tmnet_dbg_log(2, "cli_main: protocol error: %s %llu above %llu", what, (unsigned long long)value,
                (unsigned long long)limit);
  return kBroken;
}

bool recv(tmnet_conn* conn, uint16_t type, uint32_t n, void* buf) { return tmnet_recv_msg(conn, type, n, buf) != 0; }
bool recv_u16(tmnet_conn* conn, uint16_t type, uint32_t* v) {
  uint8_t b[2];
  if (!recv(conn, type, 2, b)) return false;
  *v = get_be16(b);
  return true;
}
// `n` bytes of `type`: the first `kept` into `keep` (when not null), the
// rest read and dropped.
bool recv_drop(tmnet_conn* conn, uint16_t type, uint32_t n, std::string* keep) {
  char buf[512];
  while (n > 0) {
    const uint32_t k = std::min<uint32_t>(n, sizeof buf);
    if (!recv(conn, type, k, buf)) return false;
    // Past kTextKept the data is still read, so that the next receive starts at the next message,
    // but no longer stored.
    if (keep != nullptr && keep->size() < kTextKept) keep->append(buf, std::min<size_t>(k, kTextKept - keep->size()));
    n -= k;
  }
  return true;
}

// Blanks and zero attributes go into `scr` and `old` alike, so the next show draws only what the
// server has changed since. A repeated ATTACH comes through here too and clears the image.
void allocate(int rows, int cols) {
  g.rows = rows;
  g.cols = cols;
  g.cells = size_t(rows) * size_t(cols);
  const size_t worst = tmnet_rle_worst(g.cells);
  for (Plane* p : {&g.scr, &g.old, &g.tmp}) {
    p->text.assign(worst, ' ');
    p->attr.assign(tmnet_rle_worst(g.cells), 0);
  }
}

// ---------------------------------------------------------------- commands

Step attach(tmnet_conn* conn, const TmnetCliTerm& term, uint8_t* trm, bool* attached) {
  // A repeated ATTACH keeps the terminal and sends its sizes again.
  if (!*attached) {
    // The terminal fills the block first, then the client's type name goes over its place in it.
    term.attach(trm);
    std::memcpy(trm + kTrmType, kTermType, sizeof kTermType);
    *attached = true;
  }
  const uint32_t pairs[3][2] = {
      {com->com_scr_rows, com->com_scr_cols},
      {get_le32(com->r48788), get_le32(com->r48788 + 4)},
      {com->com_scr_max_rows, com->com_scr_max_cols},
  };
  // The sizes go out before they are checked, so the server has them even when the check ends the
  // session.
  for (const auto& p : pairs)
    if (!tmnet_send_rc(conn, p)) return kLinkGone;
  // The image takes the larger of the current and the maximum size in each direction: 24 by 132
  // with a maximum of 48 by 80 gives 48 by 132.
  const uint32_t rows = std::max(pairs[2][0], pairs[0][0]), cols = std::max(pairs[2][1], pairs[0][1]);
  if (rows < 1 || cols < 1 || rows > kTmnetMaxSize || cols > kTmnetMaxSize)
    return broken("terminal size", std::max(rows, cols), kTmnetMaxSize);
  allocate(int(rows), int(cols));
  return kOk;
}

// A compressed length (2 bytes, raw after the header) and the data of
// `type`, into `buf` of `cap` bytes.
Step recv_compressed(tmnet_conn* conn, uint16_t type, std::vector<uint8_t>* buf, size_t cap, const char* what) {
  uint32_t n = 0;
  if (!recv_u16(conn, TMNET_MSG_RAW, &n)) return kLinkGone;
  // Without cells no ATTACH has set a size yet, so there is no image an update could go to.
  if (g.cells == 0) return broken(what, n, 0);
  // Checked before the resize, so the announced length cannot make the buffer larger than the
  // image needs.
  if (n > cap) return broken(what, n, cap);
  buf->resize(n);
  if (n > 0 && !recv(conn, type, n, buf->data())) return kLinkGone;
  return kOk;
}

// The update expands into `tmp` and only its non-zero bytes reach `scr`. A record of the wrong
// size is refused before that, so `scr` is changed by a complete update or not at all.
Step update_screen(tmnet_conn* conn, uint16_t type) {
  std::vector<uint8_t> data;
  Step st = recv_compressed(conn, type, &data, tmnet_rle_worst(g.cells), "compressed text length");
  if (st != kOk) return st;
  const int64_t got = tmnet_expand_record(data.data(), g.tmp.text.data(), data.size(), g.cells);
  // A failed expansion is negative and is logged as 0 cells.
  if (got != int64_t(g.cells)) return broken("text update expanding to cells", uint64_t(got < 0 ? 0 : got), g.cells);
  for (size_t i = 0; i < g.cells; ++i)
    if (g.tmp.text[i] != 0) g.scr.text[i] = g.tmp.text[i];
  return kOk;
}

Step update_attribute(tmnet_conn* conn, uint16_t type) {
  // From version 3 on the attributes come as 4-byte words, before that as 2-byte ones; the limit
  // on the compressed length follows the width.
  const bool wide = g.version >= 3;
  const size_t worst = tmnet_rle_worst(g.cells);
  std::vector<uint8_t> data;
  Step st = recv_compressed(conn, type, &data, worst * (wide ? 4 : 2), "compressed attribute length");
  if (st != kOk) return st;
  uint32_t* words = g.tmp.attr.data();
  int64_t got;
  if (wide) {
    got = tmnet_expand_u32_record(data.data(), words, data.size(), g.cells);
  } else {
    std::vector<uint16_t> narrow(g.cells);
    got = tmnet_expand_u16_record(data.data(), narrow.data(), data.size(), g.cells);
    // The 2-byte mark 0xFFFF has to become the 4-byte one, or it would be stored as attribute
    // 65535; other values are widened as they are.
    for (int64_t i = 0; i < got; ++i) words[i] = narrow[size_t(i)] == 0xFFFF ? kNoAttr : narrow[size_t(i)];
  }
  if (got != int64_t(g.cells)) return broken("attribute update expanding to cells", uint64_t(got < 0 ? 0 : got), g.cells);
  for (size_t i = 0; i < g.cells; ++i)
    if (words[i] != kNoAttr) g.scr.attr[i] = words[i];
  return kOk;
}

// The extended attributes are read and dropped: the client keeps none.
Step update_x_attribute(tmnet_conn* conn, uint16_t type) {
  std::vector<uint8_t> data;
  // Nothing is expanded, but the data has to be read, or the next command would be looked for
  // inside it.
  return recv_compressed(conn, type, &data, tmnet_rle_worst(g.cells) * 4, "compressed extended attribute length");
}

// The rows of `scr` that differ from `old`, each as one line update of the
// whole row with a run wherever the attribute changes.
void draw_changed_rows(const TmnetCliTerm& term, uint8_t* trm) {
  const size_t cols = size_t(g.cols);
  std::vector<uint8_t> runs;
  for (int r = 0; r < g.rows; ++r) {
    const size_t at = size_t(r) * cols;
    // A change of text or of attribute alone is enough to redraw the row.
    if (std::memcmp(&g.scr.text[at], &g.old.text[at], cols) == 0 &&
        std::memcmp(&g.scr.attr[at], &g.old.attr[at], cols * sizeof(uint32_t)) == 0)
      continue;
    runs.clear();
    size_t start = 0;
    // c goes one past the last column to close the last run; the c < cols test keeps that step
    // from reading the next row. Attributes 1 1 3 3 3 give a run at column 1 of length 2 and one
    // at column 3 of length 3.
    for (size_t c = 1; c <= cols; ++c) {
      if (c < cols && g.scr.attr[at + c] == g.scr.attr[at + start]) continue;
      wm::AttrRun run;
      run.col = uint16_t(start + 1);
      run.len = uint16_t(c - start);
      run.mask = g.scr.attr[at + start];
      run.colour = 0;
      runs.resize(runs.size() + wm::kRunSize);
      wm::run_put(runs.data() + runs.size() - wm::kRunSize, run);
      start = c;
    }
    wm::LineUpdate u;
    u.len = uint16_t(cols);
    // Text and runs are borrowed from `g` and from the vector that the next changed row clears, so
    // they are good for this one call.
    u.text = reinterpret_cast<const char*>(&g.scr.text[at]);
    u.row = r + 1;
    u.col = 1;
    u.runs = runs.data();
    u.run_count = uint32_t(runs.size() / wm::kRunSize);
    term.upd_scr(trm, u);
  }
}

// Takes the display block and the boxes, draws what changed, runs the terminal's show and sends
// back what was typed. The order matters: `old` has to equal `scr` before the operator types,
// since the typing is found by comparing the two.
Step show(tmnet_conn* conn, const TmnetCliTerm& term, uint8_t* trm) {
  uint8_t block[kDisplayBlock];
  if (!recv(conn, TMNET_MSG_RAW, sizeof block, block)) return kLinkGone;
  if (g.cells == 0) return broken("show before the terminal's attach, cells", 1, 0);
  using namespace wm::show_off;
  wm::ShowRequest req;
  // The terminal's number is the first word of the block that ATTACH filled.
  req.terminal = get_le32(trm);
  req.mode = block[mode];
  // Little-endian, unlike the words below: the server returns the handle's bytes just as keymap()
  // sent them.
  req.keymap = get_le32(block + keymap);
  req.cur_row = int32_t(get_be32(block + cur_row));
  req.cur_col = int32_t(get_be32(block + cur_col));
  req.timeout = int32_t(get_be32(block + timeout));
  req.key = int32_t(get_be32(block + key));
  req.result_type = int32_t(get_be32(block + result_type));
  const uint32_t boxes = get_be32(block + box_count);
  // At most one box per cell, checked before the count sizes the request's buffer.
  if (boxes > g.cells) return broken("box count", boxes, g.cells);
  req.box_count = boxes;
  req.boxes.resize(size_t(boxes) * wm::kBoxSize);
  for (uint32_t i = 0; i < boxes; ++i) {
    uint8_t b[kWireBox];
    if (!recv(conn, TMNET_MSG_SHOW, sizeof b, b)) return kLinkGone;
    wm::BoxEntry e;
    e.top = int32_t(get_be32(b));
    e.left = int32_t(get_be32(b + 4));
    e.bottom = int32_t(get_be32(b + 8));
    e.right = int32_t(get_be32(b + 12));
    e.flags = get_be32(b + 16);
    wm::box_put(req.boxes.data() + size_t(i) * wm::kBoxSize, e);
  }
  draw_changed_rows(term, trm);
  // From here on, a difference between the two texts is the operator's typing.
  std::memcpy(g.old.text.data(), g.scr.text.data(), g.cells);
  std::memcpy(g.old.attr.data(), g.scr.attr.data(), g.cells * sizeof(uint32_t));
  const uint8_t result = term.show(req);
  // No answer is sent when the input has ended; the session is closed instead.
  if (g.input_ended) return kNoTerminal;

  // The answer: what the operator typed, the block with the request's
  // words, the result byte.
  for (size_t i = 0; i < g.cells; ++i) {
    // Typing the character that was already there leaves no difference, so such a cell goes back
    // as 0, like an untouched one. Copying the typed ones to `old` keeps the next show from
    // drawing them again.
    const bool typed = g.scr.text[i] != g.old.text[i];
    g.tmp.text[i] = typed ? g.scr.text[i] : 0;
    if (typed) g.old.text[i] = g.scr.text[i];
  }
  // Compresses in place; the text plane was allocated with the worst-case length for this.
  const size_t n = tmnet_compress_record(g.tmp.text.data(), g.cells);
  if (n > 0xFFFF) return broken("compressed answer length", n, 0xFFFF);
  uint8_t len[2];
  put_be16(len, uint16_t(n));
  // The request's own block goes back, with the words the show may have changed written over it.
  tmnet_put_display_words(block, req, boxes);
  // The answer is four messages in a fixed order: length, text, block, result. The text is left
  // out when its length is 0, and the first failure stops the rest.
  const bool sent = tmnet_send_msg(conn, TMNET_MSG_SHOW | TMNET_MSG_HEADER, 2, len) &&
                    (n == 0 || tmnet_send_msg(conn, TMNET_MSG_SHOW, uint32_t(n), g.tmp.text.data())) &&
                    tmnet_send_msg(conn, TMNET_MSG_SHOW, sizeof block, block) &&
                    tmnet_send_msg(conn, TMNET_MSG_SHOW, 1, &result);
  return sent ? kOk : kLinkGone;
}

// The server sends a name of 10 bytes, not terminated, and a row count, then the compressed rows
// if there are any. With a count of 0 nothing more is read and the answer is handle 0.
Step keymap(tmnet_conn* conn, const TmnetCliTerm& term, uint16_t type) {
  char name[10];
  uint32_t count = 0;
  if (!recv(conn, type, sizeof name, name) || !recv_u16(conn, type, &count)) return kLinkGone;
  tmnet_dbg_log(1, "cli_main: keymap %.10s, %u rows", name, count);
  uint32_t handle = 0;
  if (count != 0) {
    uint32_t n = 0;
    if (!recv_u16(conn, type, &n)) return kLinkGone;
    std::vector<uint8_t> data(n);
    if (n > 0 && !recv(conn, type, n, data.data())) return kLinkGone;
    const size_t want = size_t(count) * wm::kKeymapRowSize;
    std::vector<uint8_t> rows(want);
    const int64_t got = tmnet_expand_record(data.data(), rows.data(), n, want);
    // The rows must expand to exactly count rows, or the loop below would read rows that were not
    // sent.
    if (got != int64_t(want)) return broken("keymap rows expanding to bytes", uint64_t(got < 0 ? 0 : got), want);
    std::vector<wm::KeymapRow> list(count);
    for (size_t r = 0; r < count; ++r) {
      const uint8_t* p = rows.data() + r * wm::kKeymapRowSize;
      // A row is a 2-byte code and 25 2-byte words, all big-endian.
      list[r].code = get_be16(p);
      for (size_t i = 0; i < 25; ++i) list[r].seq[i] = get_be16(p + 2 + 2 * i);
    }
    handle = term.keymap(std::string(name, sizeof name), wm::keymap_rows_put(list));
  }
  // The handle goes as the client keeps it; the server hands it back so.
  uint8_t h[4];
  std::memcpy(h, &handle, sizeof h);
  return tmnet_send_msg(conn, type, sizeof h, h) ? kOk : kLinkGone;
}

// Each known command reads its whole body here, since the loop takes whatever comes next for a
// header. `started` and `attached` outlast the call, so a repeated INIT or ATTACH does not set up
// the terminal again.
Step command(tmnet_conn* conn, const TmnetCliTerm& term, uint8_t type, uint8_t* trm, bool* started, bool* attached) {
  auto named = [](const char* name) { tmnet_dbg_log(1, "cli_main: Command = %s", name); };
  switch (type) {
    case TMNET_MSG_INIT: {
      named("INIT");
      uint8_t optimize = 0;
      if (!recv(conn, TMNET_MSG_INIT, 1, &optimize)) return kLinkGone;
      // A repeated INIT skips the start but is still answered. When the start fails, no reply goes
      // out and the session ends.
      if (!*started) {
        if (!term.init(optimize)) return kNoTerminal;
        *started = true;
      }
      const uint8_t reply[2] = {0, kTmnetCliVersion};
      return tmnet_send_msg(conn, TMNET_MSG_REPLY | TMNET_MSG_HEADER, 2, reply) ? kOk : kLinkGone;
    }
    case TMNET_MSG_SHOW:
      named("SHOW");
      return show(conn, term, trm);
    case TMNET_MSG_FINISH:
      named("FINISH");
      return kFinish;
    case TMNET_MSG_ATTACH:
      named("ATTACH");
      return attach(conn, term, trm, attached);
    case TMNET_MSG_KEYMAP:
      named("KEYMAP");
      return keymap(conn, term, TMNET_MSG_KEYMAP);
    case TMNET_MSG_UPDATE_SCREEN:
      named("UPDATE SCREEN");
      return update_screen(conn, TMNET_MSG_UPDATE_SCREEN);
    case TMNET_MSG_UPDATE_ATTRIBUTE:
      named("UPDATE ATTRIBUTE");
      return update_attribute(conn, TMNET_MSG_UPDATE_ATTRIBUTE);
    case TMNET_MSG_REMAP:
      named("REMAP");
      term.remap();
      return kOk;
    case TMNET_MSG_PING: {
      named("PING");
      const uint8_t zero[2] = {};
      return tmnet_send_msg(conn, TMNET_MSG_REPLY, 2, zero) ? kOk : kLinkGone;
    }
    case TMNET_MSG_LOAD_URL: {
      named("LOAD_URL");
      uint32_t n = 0;
      // The URL is read only to get past it; nothing is opened.
      return recv_u16(conn, TMNET_MSG_RAW, &n) && recv_drop(conn, TMNET_MSG_LOAD_URL, n, nullptr) ? kOk : kLinkGone;
    }
    case TMNET_MSG_UPDATE_X_ATTRIBUTE:
      named("UPDATE X ATTRIBUTE");
      return update_x_attribute(conn, TMNET_MSG_UPDATE_X_ATTRIBUTE);
    case TMNET_MSG_FEATURE_EXCHANGE: {
      named("FEATURE EXCHANGE");
      uint8_t mask[4];
      if (!recv(conn, TMNET_MSG_RAW, sizeof mask, mask)) return kLinkGone;
      tmnet_dbg_log(1, "cli_main: server feature mask %08x", get_be32(mask));
      // The reply reuses the buffer, so the server's mask has to be logged first.
      put_be32(mask, kCliFeatures);
      return tmnet_send_msg(conn, TMNET_MSG_FEATURE_EXCHANGE, sizeof mask, mask) ? kOk : kLinkGone;
    }
    case TMNET_MSG_PROCESS_ID: {
      named("PROCESS_ID");
      uint32_t n = 0;
      std::string pid;
      if (!recv_u16(conn, TMNET_MSG_RAW, &n) || !recv_drop(conn, TMNET_MSG_PROCESS_ID, n, &pid)) return kLinkGone;
      tmnet_dbg_log(1, "cli_main: server process %s", pid.c_str());
      return kOk;
    }
    default:
      return kOk;  // nothing more is read for a type the client does not know
  }
}

// The show's typing marks the client's modified flag.
void set_changed(uint32_t) { g.modified = 1; }
// The terminal's show ends the session through the scope stack when its
// input ended; the client has no session to end: its loop ends instead.
uint8_t local_show(wm::ShowRequest& req) {
  try {
    return wm::tm_show_with_edits(req, tmnet_cli_get_ed, set_changed);
  } catch (const ScopeJump&) {
    g.input_ended = true;
    return 0;
  }
}

}  // namespace

TmnetCliTerm tmnet_cli_local_term() {
  // The functions are matched to the members by position, so their order has to follow the one in
  // TmnetCliTerm.
  return TmnetCliTerm{wm::tm_init, wm::tm_trm_attach, wm::tm_upd_scr, local_show, wm::tm_keymap, wm::tm_finish,
                      kivokeys};
}

// Runs one session from a fresh state until a command or the link ends it, then shuts down the
// connection and gives the reason. `term` does all the terminal's work, so the loop itself does
// not depend on the local terminal.
TmnetCliEnd tmnet_cli_interact(uint32_t h, const TmnetCliTerm& term, int remote_version) {
  g = Client{};
  g.conn = h;
  g.version = remote_version;
  tmnet_conn* conn = tmnet_conn_of(h);
  uint8_t trm[kTrmBlock] = {};
  bool started = false, attached = false;
  Step st = conn != nullptr ? kOk : kLinkGone;
  while (st == kOk) {
    uint8_t type = 0;
    if (!tmnet_recv_msg(conn, TMNET_MSG_ANY | TMNET_MSG_HEADER, 0, &type)) {
      st = kLinkGone;
      break;
    }
    tmnet_dbg_log(1, "cli_main: Received Command from Host.");
    st = command(conn, term, type, trm, &started, &attached);
  }
  // Only a terminal that INIT started is finished, whatever ended the loop.
  if (started) term.finish(trm);
  // The state is read before the shutdown. Only a lost link can count as silent; other endings
  // keep their own reason.
  if (st == kLinkGone && conn != nullptr && (conn->state & SOCK_STATE_SILENT) != 0) st = kSilent;
  if (conn != nullptr) tmnet_shutdown(h);
  // With 0 here, tmnet_cli_connection gives 0 once the session is over.
  g.conn = 0;
  tmnet_dbg_log(1, "cli_main: Normal Termination of Client.");
  switch (st) {
    case kBroken: return kTmnetCliBroken;
    case kNoTerminal: return kTmnetCliNoTerminal;
    case kSilent: return kTmnetCliSilent;
    // FINISH and a link lost without the silent mark both count as a normal end.
    default: return kTmnetCliFinished;
  }
}

// The handle of the running session, 0 when there is none.
uint32_t tmnet_cli_connection() { return g.conn; }

// Asks for an option's number by its name: the request has 0 as the number, and the first word of
// the answer is the number found. A name above 124 bytes is cut, and the length sent is that of
// the cut name.
int32_t tmnet_cli_get_opt(const char* name, size_t len, int32_t) {
  tmnet_conn* conn = tmnet_conn_of(g.conn);
  uint8_t b[kOptBlock] = {};
  const size_t n = std::min(len, kOptNameArea);
  put_be32(b, 0);
  put_be32(b + 4, uint32_t(n));
  if (name != nullptr && n > 0) std::memcpy(b + 8, name, n);
  // The header names the block's length; the block follows as a piece.
  if (conn == nullptr || !tmnet_send_msg(conn, TMNET_MSG_GET_OPT | TMNET_MSG_HEADER, sizeof b, nullptr) ||
      !tmnet_send_msg(conn, TMNET_MSG_GET_OPT, sizeof b, b) || !recv(conn, TMNET_MSG_GET_OPT, sizeof b, b))
    return kUnknownOption;
  return int32_t(get_be32(b));
}

// The opposite question, picked by the null pointer argument: the number goes out and the name
// comes back. The text lives in the session's state until the next such call, and is empty when
// the exchange fails.
const char* tmnet_cli_get_opt(std::nullptr_t, size_t, int32_t code) {
  tmnet_conn* conn = tmnet_conn_of(g.conn);
  uint8_t b[kOptBlock] = {};
  put_be32(b, uint32_t(code));
  g.opt_name[0] = '\0';
  if (conn == nullptr || !tmnet_send_msg(conn, TMNET_MSG_GET_OPT | TMNET_MSG_HEADER, sizeof b, nullptr) ||
      !tmnet_send_msg(conn, TMNET_MSG_GET_OPT, sizeof b, b) || !recv(conn, TMNET_MSG_GET_OPT, sizeof b, b))
    return g.opt_name;
  std::memcpy(g.opt_name, b + 8, kOptNameArea);
  // opt_name is one byte longer than the name area, so even a name that fills all 124 bytes is
  // terminated.
  g.opt_name[kOptNameArea] = '\0';
  return g.opt_name;
}

// Gives the show a pointer straight into `scr`, so what is typed lands in the image and show()
// finds it there. Gives 0 with an empty *out for a position outside the image, which before an
// ATTACH is every position.
int tmnet_cli_get_ed(wm::Pos pos, wm::EditLoc* out) {
  g.modified = 0;
  *out = wm::EditLoc{};
  if (pos.row < 1 || pos.col < 1 || pos.row > g.rows || pos.col > g.cols) return 0;
  // With 80 columns, row 2 and column 5 give cell 84, and the row ends before cell 160.
  const size_t at = size_t(pos.row - 1) * size_t(g.cols) + size_t(pos.col - 1);
  const size_t row_end = size_t(pos.row) * size_t(g.cols);
  int32_t count = 0;
  // Counts the cells from the position on that have both low attribute bits set, within the row.
  // The count may be 0, and the call still succeeds.
  for (size_t i = at; i < row_end && (g.scr.attr[i] & 3) == 3; ++i) ++count;
  out->text = reinterpret_cast<char*>(&g.scr.text[at]);
  out->count = count;
  out->flag = 1;
  return 1;
}

// The row at its full width, trailing blanks included; empty for a row outside the image.
std::string tmnet_cli_image_row(int row) {
  if (row < 1 || row > g.rows) return {};
  return std::string(reinterpret_cast<const char*>(&g.scr.text[size_t(row - 1) * size_t(g.cols)]), size_t(g.cols));
}
