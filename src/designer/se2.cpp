// The statement editor's operations on the set as a whole (se.h): the save
// with its stamp statement, cancel, paste from the clipboard or the paste
// buffer, clear and restore.
//
// A save never leaves the set half written: the old set is read into
// memory first, the new records are rewritten or written at their
// sequences, the surplus deleted last, and on any failure the old records
// are put back.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "compiler/compiler.h"
#include "designer/se.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"
#include "procrt/procrt.h"
#include "screen/screen.h"

namespace {

constexpr const char* kModule = "SE2.C";
constexpr size_t kOwnerLen = 48;
constexpr size_t kStampTextLen = 50;
constexpr size_t kDprocDate = 72;  // PROCESS record: its naming stamp (day, hundredths)
// The most clipboard text a paste reads, whatever the clipboard claims.
constexpr size_t kClipMax = 256 * 1024;

bool token_verb(uint16_t op) { return op == 38 || op == 3 || op == 52 || op == 69; }

}  // namespace

void se_at_rec(ARB* a, uint8_t* rec, uint32_t mod) {
  a->arb_rec = rec;
  a->arb_rlen = a->arb_cur_len = uint16_t(kStmtRecSize);
  a->arb_key_no = 0;
  a->arb_key = nullptr;
  a->arb_key_len = 0;
  a->arb_mod = mod;
}

namespace {

// One record put at its key: rewritten over the one there, or written.
bool put_rec(ARB* a, const SeRec& rec, bool exists) {
  SeRec buf = rec;
  if (exists) {
    se_at_rec(a, buf.data(), uint32_t(ARB_EXACT) | uint32_t(ARB_HOLD));
    if (!fm_read(a)) return false;
    buf = rec;
    se_at_rec(a, buf.data(), 0);
    return fm_rewrite(a) != 0;
  }
  se_at_rec(a, buf.data(), 0);
  return fm_write(a) != 0;
}

bool del_rec(ARB* a, const SeRec& rec) {
  SeRec buf = rec;
  se_at_rec(a, buf.data(), uint32_t(ARB_EXACT) | uint32_t(ARB_HOLD));
  if (!fm_read(a)) return false;
  se_at_rec(a, buf.data(), 0);
  return fm_del(a) != 0;
}

uint32_t seq_of(const SeRec& r) { return get_le32(r.data() + kStmtSeq); }

// Paints the screen without waiting for a key.
void paint(SeEditBlk* blk) {
  WmShowInfo show{};
  show.mode = 0x02;
  show.srf = blk->srf;
  std::memcpy(show.keymap, "DATA ENTRY", 10);
  if (blk->srf != 0) wm_show(&show, nullptr);
}

}  // namespace

// The new set over the old one at the key template: true when the file
// holds exactly `recs` afterwards; false with the failing status in *stat
// and the old set put back.
bool se_write_set(ARB* a, const uint8_t* tmpl, const std::vector<SeRec>& recs, uint32_t* stat) {
  std::vector<SeRec> old;
  if (!se_read_set(a, tmpl, &old)) {
    // The old set not read whole: nothing is written, so nothing of it
    // can be left behind or deleted by mistake.
    *stat = a->arb_stat != 0 ? a->arb_stat : 1;
    return false;
  }
  std::map<uint32_t, const SeRec*> old_at;
  for (const SeRec& r : old) old_at[seq_of(r)] = &r;
  std::set<uint32_t> new_seqs;
  // What was done, for the way back: sequences written fresh, records
  // rewritten, records deleted.
  std::vector<uint32_t> fresh;
  std::vector<const SeRec*> rewritten, deleted;
  bool ok = true;
  for (const SeRec& r : recs) {
    const uint32_t seq = seq_of(r);
    new_seqs.insert(seq);
    auto it = old_at.find(seq);
    if (it != old_at.end() && std::memcmp(it->second->data(), r.data(), kStmtRecSize) == 0) continue;
    if (!put_rec(a, r, it != old_at.end())) {
      ok = false;
      break;
    }
    if (it != old_at.end()) rewritten.push_back(it->second);
    else fresh.push_back(seq);
  }
  for (size_t i = 0; ok && i < old.size(); ++i) {
    if (new_seqs.count(seq_of(old[i])) != 0) continue;
    if (!del_rec(a, old[i])) ok = false;
    else deleted.push_back(&old[i]);
  }
  if (ok) return true;
  *stat = a->arb_stat != 0 ? a->arb_stat : 1;
  // Back: the fresh records go, the rewritten and deleted come back.
  for (uint32_t seq : fresh) {
    SeRec k{};
    std::memcpy(k.data(), tmpl, kOwnerLen);
    put_le32(k.data() + kStmtSeq, seq);
    if (!del_rec(a, k)) os_fault(kModule, __LINE__, "save() - fm_del (status %u)", unsigned(a->arb_stat));
  }
  for (const SeRec* r : rewritten)
    if (!put_rec(a, *r, true)) os_fault(kModule, __LINE__, "save() - fm_rewrite (status %u)", unsigned(a->arb_stat));
  for (const SeRec* r : deleted)
    if (!put_rec(a, *r, false)) os_fault(kModule, __LINE__, "special() - fm_write (status %u)", unsigned(a->arb_stat));
  return false;
}

void se_stamp_text(SeEditBlk* blk, char* out) {
  std::memset(out, ' ', kStampTextLen);
  // The date of the calling process's design record.
  uint8_t date[8] = {};
  uint8_t dproc[1024] = {};
  if (blk->pcb != nullptr) {
    const uint8_t* inv = blk->pcb->invoc;
    char ap[4] = {}, name[31] = {};
    std::memcpy(ap, inv + INVOC_AP, 3);
    std::memcpy(name, inv + INVOC_NAME, 30);
    if (se_get_dproc(ap, inv[INVOC_TYPE], name, dproc) == 1) std::memcpy(date, dproc + kDprocDate, 8);
  }
  if (!sc_gen_secure_id(out, 0, date)) std::memset(out, ' ', kStampTextLen);
}

std::vector<SeRec> se_save_records(SeEditBlk* blk, bool stamp) {
  std::vector<SeRec> out;
  SeLine* first = blk->lines.head[0];
  if (first == nullptr) return out;
  if (stamp) {
    SeRec s{};
    std::memcpy(s.data(), first->stmt, kStmtRecSize);
    put_le16(s.data() + kStmtOpcode, STMT_DEBUG);
    put_le32(s.data() + kStmtSeq, 0);
    std::memset(s.data() + kStmtOperands, ' ', kStmtOperandLen);
    se_stamp_text(blk, reinterpret_cast<char*>(s.data() + kStmtOperands));
    out.push_back(s);
  }
  uint32_t n = 0;
  for (SeLine* l = first; l != nullptr; l = se_next(l)) {
    SeRec r{};
    std::memcpy(r.data(), l->stmt, kStmtRecSize);
    put_le32(r.data() + kStmtSeq, ++n * 100);
    if (token_verb(get_le16(r.data() + kStmtOpcode))) cnv_token(r.data(), nullptr, 2, 1);
    out.push_back(r);
  }
  return out;
}

int save(SeEditBlk* blk, int key, SeEditReq* req) {
  if (!blk->modified || key != SE_KEY_END) {
    se_set_menu(blk, 0);
    return 1;
  }
  se_set_menu(blk, 9);
  paint(blk);
  const std::vector<SeRec> recs = se_save_records(blk, se_clean_slate());
  uint32_t stat = 0;
  if (blk->stmt_arb == nullptr) stat = 1;
  if (blk->stmt_arb == nullptr || !se_write_set(blk->stmt_arb, blk->key_tmpl.data(), recs, &stat)) {
    char msg[96];
    std::snprintf(msg, sizeof msg, "Statements not saved - file status %u", unsigned(stat));
    blk->messages.push_back(msg);
    blk->show_flags |= 0x04;
    se_set_menu(blk, 0);
    return 0;
  }
  if (req != nullptr) req->saved = 1;
  se_set_menu(blk, 0);
  return 1;
}

int cancel(SeEditBlk* blk) {
  blk->redraw_marks = true;
  blk->mode = SE_MODE_NORMAL;
  se_set_menu(blk, 0);
  return 1;
}

void clear(SeEditBlk* blk) {
  se_free_lines(blk);
  blk->at_end = true;
  blk->row = 2;
  blk->col = 1;
  asm_scr(blk);
}

void restore(SeEditBlk* blk) {
  std::vector<SeRec> recs;
  if (blk->stmt_arb != nullptr && !se_read_set(blk->stmt_arb, blk->key_tmpl.data(), &recs)) {
    os_fault(kModule, __LINE__, "restore() - reading the statements (status %u)", unsigned(blk->stmt_arb->arb_stat));
    return;
  }
  se_free_lines(blk);
  se_load(blk, recs, 0);
  asm_scr(blk);
}

ARB* se_paste_buffer(char last) {
  const SeEditReq& req = se_context();
  char ap[4] = {}, ver[3] = {};
  std::memcpy(ap, req.ap, 3);
  std::memcpy(ver, req.ver, 2);
  for (int attempt = 0; attempt < 2; ++attempt) {
    FDB f;
    KDB k[kSysMaxKeys];
    SDB s[kSysMaxSegs];
    INIT_DSTMT_FDB(&f, k, s, ap, ver);
    f.fdb_kind = FI_KIND_MEM;
    f.fdb_path.path_nam[7] = last;
    const uint32_t opt = FI_OPT_LEAVE_OPEN | FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT;
    if (attempt == 0 ? FM_CREATE(&f, com->com_gbl_scope, 0, opt, 15, 15)
                     : FM_OPEN(&f, com->com_gbl_scope, FI_OPT_NO_SYSDIR | FI_OPT_NO_DICT, 15, 15))
      return f.fdb_arb;
  }
  return nullptr;
}

size_t se_count_records(ARB* a) {
  if (a == nullptr) return 0;
  SeRec rec{};
  se_at_rec(a, rec.data(), 0);
  if (!fm_start(a)) return 0;
  size_t n = 0;
  for (;;) {
    se_at_rec(a, rec.data(), 0);
    if (!fm_rdnxt(a)) break;
    ++n;
  }
  return n;
}

// ---------------------------------------------------------------- paste

namespace {

// The paste source: the clipboard's text, else the paste buffer.
struct PasteCtx {
  std::string text;
  size_t pos = 0;
  bool text_mode = false;
  ARB* buf = nullptr;
  SeRec rec{};
};

void paste_ctx_beg(SeEditBlk* blk, PasteCtx* ctx) {
  size_t len = 0;
  std::string clip(kClipMax, '\0');
  wm_read_from_clipboard(clip.data(), clip.size(), &len);
  if (len > 0) {
    clip.resize(std::min(len, kClipMax));
    ctx->text = std::move(clip);
    ctx->text_mode = true;
    return;
  }
  ctx->buf = blk->paste_arb;
  if (ctx->buf != nullptr) {
    se_at_rec(ctx->buf, ctx->rec.data(), 0);
    if (!fm_start(ctx->buf)) ctx->buf = nullptr;
  }
}

// The next statement into rec; false at the end. *rejected when a text
// line did not parse.
bool get_next_paste_stmt(SeEditBlk* blk, PasteCtx* ctx, uint8_t* rec, bool* rejected) {
  *rejected = false;
  if (!ctx->text_mode) {
    if (ctx->buf == nullptr) return false;
    se_at_rec(ctx->buf, ctx->rec.data(), 0);
    if (!fm_rdnxt(ctx->buf)) return false;
    std::memcpy(rec, ctx->rec.data(), kStmtRecSize);
    return true;
  }
  const std::string& t = ctx->text;
  if (ctx->pos >= t.size()) return false;
  size_t end = ctx->pos;
  while (end < t.size() && end - ctx->pos < kSeLineWidth && t[end] != '\n' && t[end] != '\r') ++end;
  std::string line = t.substr(ctx->pos, end - ctx->pos);
  // Past the terminator (CR LF and LF CR count as one); a line cut at 80
  // characters goes on from there.
  ctx->pos = end;
  if (ctx->pos < t.size() && (t[ctx->pos] == '\n' || t[ctx->pos] == '\r')) {
    const char first = t[ctx->pos++];
    if (ctx->pos < t.size() && (t[ctx->pos] == '\n' || t[ctx->pos] == '\r') && t[ctx->pos] != first) ++ctx->pos;
  }
  // A lenient parse in a private line buffer.
  char saved[sizeof blk->line_buf];
  std::memcpy(saved, blk->line_buf, sizeof saved);
  std::memset(blk->line_buf, ' ', kSeLineWidth);
  std::memcpy(blk->line_buf, line.data(), line.size());
  blk->line_buf[kSeLineWidth] = '\0';
  se_stmt_init(rec, SeStmtOwner{});
  SeParseErr err;
  const size_t messages = blk->messages.size();
  const int ok = !line.empty() && se_degen_stmt_ex(blk, rec, &err, true) == 1;
  blk->messages.resize(messages);
  std::memcpy(blk->line_buf, saved, sizeof saved);
  if (!ok) {
    // A "**" comment with blank T/F holding the line's first 64 characters.
    se_stmt_init(rec, SeStmtOwner{});
    put_le16(rec + kStmtOpcode, 1);
    std::memset(rec + kStmtTf, ' ', 5);
    std::memset(rec + kStmtOperands, ' ', kStmtOperandLen);
    for (size_t i = 0; i < line.size() && i < kStmtOperandLen; ++i)
      rec[kStmtOperands + i] = line[i] == '\t' ? ' ' : uint8_t(line[i]);
    *rejected = true;
  }
  return true;
}

void paste_ctx_end(PasteCtx* ctx) {
  ctx->text.clear();
  ctx->text.shrink_to_fit();
  ctx->buf = nullptr;
}

}  // namespace

// Links a line of the block's pool before `before` (appends when null).
SeLine* se_link_before(SeEditBlk* blk, SeLine* before, const uint8_t* rec) {
  SeLine* line = se_add_line(blk, rec);  // appended, counted
  if (before == nullptr) return line;
  // Unlink from the tail and link in front of `before`.
  SeLine* prev = se_prev(line);
  blk->lines.head[1] = prev;
  if (prev != nullptr) prev->link[1] = nullptr;
  SeLine* bp = se_prev(before);
  line->link[0] = bp;
  line->link[1] = before;
  before->link[0] = line;
  if (bp != nullptr) bp->link[1] = line;
  else blk->lines.head[0] = line;
  return line;
}


int paste(SeEditBlk* blk) {
  if (!se_check_mode(blk)) {
    blk->messages.push_back("Can't Paste in Inquire Mode");
    return 0;
  }
  SeLine* cur = se_cursor_line(*blk);
  const uint32_t cur_seq = se_line_no(cur);
  PasteCtx ctx;
  paste_ctx_beg(blk, &ctx);
  int count = 0, rejected = 0;
  SeRec rec{};
  bool bad = false;
  while (get_next_paste_stmt(blk, &ctx, rec.data(), &bad)) {
    std::memcpy(rec.data(), blk->key_tmpl.data(), kOwnerLen);
    audit_update_add(blk, rec.data());
    SeLine* line = se_link_before(blk, cur, rec.data());
    put_le32(line->stmt + kStmtSeq, cur == nullptr ? uint32_t(blk->line_cnt) : cur_seq + uint32_t(count));
    if (blk->top_line == nullptr || (cur != nullptr && blk->top_line == cur && se_prev(line) == nullptr))
      blk->top_line = line;
    ++count;
    if (bad) ++rejected;
  }
  paste_ctx_end(&ctx);
  for (SeLine* l = cur; l != nullptr; l = se_next(l)) put_le32(l->stmt + kStmtSeq, se_line_no(l) + uint32_t(count));
  // Keep the window full: the top moves back by the shortfall.
  const size_t want = size_t(std::max(int(com->com_scr_rows), 24) - 6);
  if (blk->top_line != nullptr && blk->top_line != blk->lines.head[0]) {
    size_t from_top = blk->line_cnt - se_top_no(*blk) + 1;
    while (from_top < want && se_prev(blk->top_line) != nullptr) {
      blk->top_line = se_prev(blk->top_line);
      ++from_top;
    }
  }
  blk->modified = true;
  blk->mode = SE_MODE_NORMAL;
  se_set_menu(blk, 0);
  se_fix_end(blk);
  asm_scr(blk);
  if (rejected > 0) {
    char msg[80];
    std::snprintf(msg, sizeof msg, "Warning - %d statement%s rejected (search for '**')", rejected,
                  rejected >= 2 ? "s" : "");
    blk->messages.push_back(msg);
  }
  blk->range_lo = blk->range_hi = 0;
  return 1;
}
