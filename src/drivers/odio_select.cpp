// SELECT text and key-range query chains of the ODBC build, and the read
// path over them: sb_start builds the chain's first query, sb_rdnxt fetches
// and moves on to the next query when one runs dry, sb_read is a start and
// a read next.
//
// Invariants: every key value is a bound parameter (the texts hold
// markers); a text that does not fit the command buffer is never executed
// (200650 with the overflow message); a chain's parameter buffer is sized
// before any value is bound to it and never moves while bound.
#include "drivers/internal/odio_select.h"

#include <sys/time.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "drivers/internal/odio.h"
#include "drivers/internal/odio_cache.h"
#include "drivers/internal/odio_rid.h"
#include "drivers/internal/odio_write.h"
#include "drivers/internal/rsod.h"
#include "drivers/internal/rsod_dm.h"
#include "filemgr/descriptors.h"
#include "filemgr/filemgr.h"
#include "foundation/services.h"
#include "foundation/coding.h"
#include "foundation/conversions.h"
#include "foundation/memory.h"
#include "foundation/foundation.h"
#include "foundation/system.h"

namespace {

AlogChannel* log_ch() { return od_mod.log; }

// The column whose field holds the segment's offset: the entry starting
// there, or (the second half of a date and time field split in two
// segments) the entry that covers it.
RsColMap* seg_map(sbid* id, uint16_t off, bool* starts) {
  *starts = false;
  for (RsColMap* m = id->colmap; m != nullptr; m = m->next) {
    if (m->col_no < 0) continue;
    if (m->fld_off == off) {
      *starts = true;
      return m;
    }
    if (m->fld_off < off && off < m->fld_off + m->fld_len) return m;
  }
  return nullptr;
}

// '-' where the segment's order differs from the key's: the order the
// file manager compares the segment in.
char seg_order(const KDB* kdb, const SDB& s) { return char(fm_seg_ord(kdb->kdb_ord, s.sdb_ord)); }

// The key-segment value line of the SQL log (SB_LOG_BIND), with the
// running process: application, process-type name, name.
void bld_seg_info(int src_len, int off, int len, const RsColMap* m) {
  if (log_ch() == nullptr) return;
  const uint8_t* inv = os_invoc();
  alog_log(log_ch(), SB_LOG_BIND,
           "bld_seg_info(1) field value. SrcLen=%d, off=%d, InfoLen=%d, DDlen=%d, Name=%s PROCESS: %3.3s/%s/%-30.30s\n",
           src_len, off, len, int(m->fld_len), m->col_nam, reinterpret_cast<const char*>(inv + INVOC_AP),
           ss_proc_type_name(inv[INVOC_TYPE]), reinterpret_cast<const char*>(inv + INVOC_NAME));
  if (len < m->fld_len && src_len < m->fld_len)
    alog_log(log_ch(), SB_LOG_BIND, "bld_seg_info(2) Length error, resetting length to %d\n", len);
}

}  // namespace

bool sb_take_segs(sbid* id, SbChain* ch, const KDB* kdb, const uint8_t* val, int len, bool record, SbSeg* out,
               int* count) {
  *count = 0;
  int used = 0;
  for (int i = 0; i < kdb->kdb_nseg && used < len && *count < kSbMaxSegs; ++i) {
    const SDB& s = kdb->kdb_sdb[i];
    bool starts = false;
    RsColMap* m = seg_map(id, s.sdb_off, &starts);
    if (m == nullptr || !starts) return false;
    int width = s.sdb_len;
    // A binary Gregorian date and time field is one column over two segments.
    if (m->elem_type == kElemDateBg && i + 1 < kdb->kdb_nseg && kdb->kdb_sdb[i + 1].sdb_off == s.sdb_off + s.sdb_len) {
      width += kdb->kdb_sdb[i + 1].sdb_len;
      ++i;
    }
    const uint8_t* from = record ? val + s.sdb_off : val + used;
    int n = std::min(len - used, std::min<int>(width, m->fld_len));
    bld_seg_info(len - used, s.sdb_off, n, m);
    SbSeg& g = out[(*count)++];
    g = SbSeg{};
    g.map = m;
    g.len = uint16_t(n);
    g.ord = seg_order(kdb, s);
    g.voff = uint16_t(ch->vals.size());
    // The copy is the column's width: a short value is completed with
    // blanks (alpha) or zeros so that the null test reads no further.
    std::string copy(m->fld_len, m->elem_type == kElemAlpha ? ' ' : '\0');
    std::memcpy(copy.data(), from, size_t(n));
    ch->vals += copy;
    used += width;
  }
  return true;
}

namespace {

const char* begin_last_op(char ord, uint8_t flags) {
  if (flags & ARB_EXACT) return "=";
  if (flags & ARB_AFTER) return ord == '-' ? "<" : ">";
  return ord == '-' ? "<=" : ">=";
}
const char* end_last_op(char ord, uint8_t flags) {
  if (flags & ARB_EXACT) return "=";
  if (flags & ARB_AFTER) return ord == '-' ? ">" : "<";
  return ord == '-' ? ">=" : "<=";
}

void term(sbid* id, std::string* w, const char* conn, const SbSeg& g, int* n) {
  *w += conn;
  *w += ' ';
  *w += g.map->col_nam;
  *w += ' ';
  *w += g.op;
  *w += ' ';
  append_param_marker(id, w, g.map, ++*n);
}

}  // namespace

// ---------------------------------------------------------------- key value and range

int lsb_to_len(const ARB* arb, const KDB* kdb) {
  int whole = 0;
  for (int i = 0; i < kdb->kdb_nseg; ++i) whole += kdb->kdb_sdb[i].sdb_len;
  if (arb->arb_rec == nullptr) {
    os_fault("ODIO.C", __LINE__, "null key pointer in lsb_to_len()");
    return 0;
  }
  const uint8_t* p = arb->arb_partial;
  if (p == nullptr) return whole;
  int at = 0;
  for (int i = 0; i < kdb->kdb_nseg; ++i) {
    const SDB& s = kdb->kdb_sdb[i];
    const uint8_t* b = arb->arb_rec + s.sdb_off;
    if (p >= b && p < b + s.sdb_len) return at + int(p - b) + 1;
    at += s.sdb_len;
  }
  return whole;
}

int get_int_key_no(const ARB* arb, const STRM* strm) {
  const PFB* pfb = strm->strm_lfb->lfb_pfb;
  if (pfb->pfb_kmap == nullptr || arb->arb_key_no >= pfb->pfb_kmap_len) return -1;
  const uint8_t k = pfb->pfb_kmap[arb->arb_key_no];
  return k == 0xFF || k >= pfb->pfb_nkey ? -1 : k;
}

int make_query_chain(sbid* id, ARB* arb, const KDB* kdb, int key_idx, const FSCB* cnst, SbChain* ch) {
  // A new chain in the old one's place, its buffers and last text kept: a
  // keyed read makes one a record. The segment arrays are read only up to
  // their counts.
  ch->exact = 0;
  ch->after_read = false;
  ch->nbeg = ch->nend = ch->ncom = 0;
  ch->vals.clear();
  ch->pbuf.clear();
  ch->nqry = ch->next = ch->beg_in_use = ch->end_used = 0;
  ch->first = false;
  ch->nparams = 0;
  ch->kdb = kdb;
  ch->key_idx = key_idx;
  const uint32_t mod = arb->arb_mod;
  ch->vals.reserve(size_t(kSbMaxSegs) * 2 * 256);
  if (mod & ARB_FIRST) {
    ch->first = true;
    ch->nqry = 1;
    return 1;
  }
  // Begin value.
  uint8_t beg_flags = 0;
  if (mod & ARB_EXACT) beg_flags = ARB_EXACT;
  else if (mod & ARB_AFTER) beg_flags = ARB_AFTER;
  bool ok;
  if (mod & ARB_KEY_AREA) {
    ok = sb_take_segs(id, ch, kdb, arb->arb_key, arb->arb_key_len, false, ch->beg, &ch->nbeg);
  } else {
    if (arb->arb_rec == nullptr) {
      os_fault("ODIO.C", __LINE__, "null key pointer in lsb_to_len()");
      arb->arb_stat = FI_SYS_ERR;
      return 0;
    }
    ok = sb_take_segs(id, ch, kdb, arb->arb_rec, lsb_to_len(arb, kdb), true, ch->beg, &ch->nbeg);
  }
  // End value, from a constraint on the same key.
  uint8_t end_flags = 0;
  if (ok && cnst != nullptr) {
    if (cnst->fscb_type == 1) {
      if (cnst->lo_opt & ARB_EXACT) {
        end_flags = ARB_EXACT;
        ok = sb_take_segs(id, ch, kdb, cnst->lo, cnst->lo_len, false, ch->end, &ch->nend);
      } else if (cnst->hi != nullptr && cnst->hi_len != 0) {
        end_flags = cnst->hi_opt & ARB_AFTER;
        ok = sb_take_segs(id, ch, kdb, cnst->hi, cnst->hi_len, false, ch->end, &ch->nend);
      }
    } else if (cnst->fscb_type == 3 && cnst->cache_kdb != nullptr && cnst->prefix != nullptr) {
      ok = sb_take_segs(id, ch, cnst->cache_kdb, cnst->prefix, cnst->cache_len, false, ch->end, &ch->nend);
    }
  }
  if (!ok) {
    la_sys_err("a key segment names no column of the table");
    arb->arb_stat = FI_SYS_ERR;
    return 0;
  }
  // 1. Operators.
  for (int i = 0; i < ch->nbeg; ++i) ch->beg[i].op = "=";
  for (int i = 0; i < ch->nend; ++i) ch->end[i].op = ch->end[i].ord == '-' ? ">" : "<";
  // 2. The common prefix.
  while (ch->ncom < ch->nbeg && ch->ncom < ch->nend) {
    const SbSeg& b = ch->beg[ch->ncom];
    const SbSeg& e = ch->end[ch->ncom];
    if (b.len != e.len || std::memcmp(ch->vals.data() + b.voff, ch->vals.data() + e.voff, b.len) != 0) break;
    ch->com[ch->ncom] = b;
    ch->com[ch->ncom].op = "=";
    ch->com[ch->ncom].common = 1;
    ++ch->ncom;
  }
  if (ch->ncom > 0) {
    for (int i = ch->ncom; i < ch->nbeg; ++i) ch->beg[i - ch->ncom] = ch->beg[i];
    for (int i = ch->ncom; i < ch->nend; ++i) ch->end[i - ch->ncom] = ch->end[i];
    ch->nbeg -= ch->ncom;
    ch->nend -= ch->ncom;
  }
  // 3. The last begin and end segments.
  if (ch->nbeg > 0) ch->beg[ch->nbeg - 1].op = begin_last_op(ch->beg[ch->nbeg - 1].ord, beg_flags);
  if (ch->nend > 0) ch->end[ch->nend - 1].op = end_last_op(ch->end[ch->nend - 1].ord, end_flags);
  // 4. The number of queries.
  ch->nqry = ch->nbeg + ch->nend;
  if (ch->nqry == 0) ch->nqry = 1;  // a start without a value reads the whole table
  ch->exact = (beg_flags & ARB_EXACT) ? 1 : 0;
  ch->end_flags = end_flags;
  ch->beg_in_use = ch->nbeg;
  // The parameter buffer: every segment's converted value, sized once.
  size_t room = 0;
  for (int i = 0; i < ch->ncom; ++i) room += ch->com[i].map->bind_len + ch->com[i].map->fld_len + 32;
  for (int i = 0; i < ch->nbeg; ++i) room += ch->beg[i].map->bind_len + ch->beg[i].map->fld_len + 32;
  for (int i = 0; i < ch->nend; ++i) room += ch->end[i].map->bind_len + ch->end[i].map->fld_len + 32;
  ch->pbuf.assign(room, '\0');
  return 1;
}

// ---------------------------------------------------------------- the queries of the chain

namespace {

// The rows equal to a keyed read's key are read: the walk goes on with the
// rows after that key, in key order and inside the same end value. A key whose
// begin value is all common prefix has nothing after it in the range.
bool go_on_after_exact(SbChain* ch) {
  ch->exact = 0;
  if (ch->nbeg == 0) return false;
  for (int i = 0; i < ch->nbeg; ++i) ch->beg[i].op = "=";
  for (int i = 0; i < ch->nend; ++i) ch->end[i].op = ch->end[i].ord == '-' ? ">" : "<";
  ch->beg[ch->nbeg - 1].op = begin_last_op(ch->beg[ch->nbeg - 1].ord, ARB_AFTER);
  if (ch->nend > 0) ch->end[ch->nend - 1].op = end_last_op(ch->end[ch->nend - 1].ord, ch->end_flags);
  ch->nqry = ch->nbeg + ch->nend;
  ch->next = 0;
  ch->beg_in_use = ch->nbeg;
  ch->end_used = 0;
  return true;
}

}  // namespace

bool nxt_query_where(sbid* id, SbChain* ch, std::string* w) {
  w->clear();
  std::memset(ch->com_b, 0, sizeof ch->com_b);
  std::memset(ch->beg_b, 0, sizeof ch->beg_b);
  std::memset(ch->end_b, 0, sizeof ch->end_b);
  if (ch->exact && ch->next > 0 && (!ch->after_read || !go_on_after_exact(ch))) return false;
  if (ch->next >= ch->nqry) return false;
  ++ch->next;
  if (ch->first) return true;
  int n = 0;
  // 1. The common prefix.
  for (int i = 0; i < ch->ncom; ++i) {
    term(id, w, i == 0 ? " where(" : " and", ch->com[i], &n);
    ch->com_b[i] = 1;
  }
  if (ch->ncom > 0) *w += ") ";
  const char* first_conn = ch->ncom > 0 ? "and (" : " where(";
  bool wrote = false;
  if (ch->beg_in_use > 0) {
    // 2. The begin segments still in use.
    for (int i = 0; i < ch->beg_in_use; ++i) {
      term(id, w, i == 0 ? first_conn : " and", ch->beg[i], &n);
      ch->beg_b[i] = 1;
    }
    *w += " )";
    wrote = true;
    if (ch->beg_in_use == 1 && ch->end_used < ch->nend) {
      const SbSeg& e = ch->end[ch->end_used];
      *w += " and ( ";
      *w += e.map->col_nam;
      *w += ' ';
      *w += e.op;
      *w += ' ';
      append_param_marker(id, w, e.map, ++n);
      *w += " )";
      ch->end_b[ch->end_used] = 1;
      ch->end[ch->end_used].op = "=";
      ++ch->end_used;
      --ch->nqry;
    }
    --ch->beg_in_use;
    if (ch->beg_in_use > 0) {
      SbSeg& last = ch->beg[ch->beg_in_use - 1];
      last.op = last.ord == '-' ? "<" : ">";
    }
  } else if (ch->end_used < ch->nend) {
    // 3. The end segments up to the next one not yet used.
    for (int i = 0; i <= ch->end_used; ++i) {
      term(id, w, i == 0 ? first_conn : " and", ch->end[i], &n);
      ch->end_b[i] = 1;
    }
    ch->end[ch->end_used].op = "=";
    ++ch->end_used;
    *w += " )";
    wrote = true;
  }
  // 4. Nothing to write ends the chain (a common prefix alone is one query).
  if (!wrote && ch->ncom == 0) return false;
  if (!wrote && ch->next > 1) return false;
  return true;
}

void chain_params(sbid* id, SbChain* ch) {
  ch->nparams = 0;
  size_t at = 0;
  auto one = [&](SbSeg& g, char pad) {
    RsColMap* m = g.map;
    const uint8_t* v = reinterpret_cast<const uint8_t*>(ch->vals.data()) + g.voff;
    SbParam& p = ch->params[ch->nparams++];
    p.map = m;
    p.ind = &g.ind;
    if (m->bind_len != 0) {
      // A value with a converted bind form goes through the conversion.
      g.poff = uint16_t(at);
      SbOut out{ch->pbuf.data() + at, ch->pbuf.size() - at - 1, 0};
      const int part = g.len < m->fld_len ? g.len : 0;
      long ind = append_fld(id, &out, nullptr, m, v, 0, id->null_rec, 1,
                            RS_VAL_BOUND, part, pad);
      ch->pbuf[at + out.len] = '\0';
      g.ind.len = ind;
      p.value = reinterpret_cast<const uint8_t*>(ch->pbuf.data()) + at;
      p.len = int(out.len) + 1;
      at += out.len + 1;
    } else {
      g.ind.len = g.len;
      p.value = v;
      p.len = g.len;
    }
  };
  for (int i = 0; i < ch->ncom; ++i)
    if (ch->com_b[i]) one(ch->com[i], ' ');
  for (int i = 0; i < ch->nbeg; ++i)
    if (ch->beg_b[i]) one(ch->beg[i], 0);
  for (int i = 0; i < ch->nend; ++i)
    if (ch->end_b[i]) one(ch->end[i], ' ');
}

int bind_chain_params(RsConnect* c, SbChain* ch) {
  for (int i = 0; i < ch->nparams; ++i) {
    SbParam& p = ch->params[i];
    if (!rs_bind_input(c, i + 1, p.map, p.ind, const_cast<uint8_t*>(p.value), p.len)) return 0;
  }
  return 1;
}

bool nxt_query_txt2(sbid* id, RsConnect* c, const uint8_t* fld_list, SbChain* ch) {
  std::string where;
  if (!nxt_query_where(id, ch, &where)) return false;
  std::vector<uint8_t> fl = copy_grp_map(fld_list);
  if (!ch->txt.empty() && ch->txt_kdb == ch->kdb && ch->txt_where == where && ch->txt_fl == fl) {
    sb_cmd_reset(od_mod);
    sb_cmd(od_mod, "nxt_query_txt2", "%s", ch->txt.c_str());
    chain_params(id, ch);
    return true;
  }
  start_select_stmt(id, c, fld_list, 0);
  sb_cmd(od_mod, "nxt_query_txt2", "%s", where.c_str());
  append_order(id, ch->kdb);
  addQueryHints(id, c);
  // Only a text that compares with NULL has anything to mend.
  if (!od_mod.cmd_over && std::strstr(od_mod.cmd_buf, " NULL") != nullptr) {
    const std::string fixed = fixup_nulls(od_mod.cmd_buf);
    if (fixed != od_mod.cmd_buf) {
      sb_cmd_reset(od_mod);
      sb_cmd(od_mod, "fixup_nulls", "%s", fixed.c_str());
    }
  }
  if (od_mod.cmd_over) {
    ch->txt.clear();
  } else {
    ch->txt = od_mod.cmd_buf;
    ch->txt_where = std::move(where);
    ch->txt_fl = std::move(fl);
    ch->txt_kdb = ch->kdb;
  }
  chain_params(id, ch);
  return true;
}

void log_chain_plan(sbid* id, const SbChain* ch) {
  if (log_ch() == nullptr) return;
  SbChain copy = *ch;
  std::string text = "Prepared query chain...\n---------------------------------------------\n";
  std::string w;
  while (nxt_query_where(id, &copy, &w)) text += (w.empty() ? std::string("(no where)") : w) + "\n";
  alog_log(log_ch(), SB_LOG_PLAN, "%s", text.c_str());
}

void log_chain(const SbChain* ch) {
  alog_log(log_ch(), SB_LOG_PLAN, "query chain: %d common, %d begin, %d end, query %d of %d\n", ch->ncom, ch->nbeg,
           ch->nend, ch->next, ch->nqry);
}

void cleanup_chain(sbstrm* s) {
  delete s->chain;
  s->chain = nullptr;
}

// ---------------------------------------------------------------- the common SELECT text

void append_select_list(sbid* id, const uint8_t* fld_list) {
  // A file with server row ids fetches the row id after the columns.
  const RsColMap* rowid = id->srvr_rowid ? id->ridmap : nullptr;
  if (fld_list == nullptr || get_le16(fld_list + 2) == 0) {
    if (rowid != nullptr) sb_cmd(od_mod, "append_select_list", "%s.*, %s", id->tbl_nam, rowid->col_nam);
    else sb_cmd(od_mod, "append_select_list", "*");
    return;
  }
  bool first = true;
  SbMapWalk w{};
  for (RsColMap* m = get_map_first(id, fld_list, &w); m != nullptr; m = get_map_nxt(id, &w)) {
    if (!first) sb_cmd(od_mod, "append_select_list", ",");
    sb_cmd(od_mod, "append_select_list", "%s", m->col_nam);
    first = false;
  }
  if (rowid != nullptr) {
    sb_cmd(od_mod, "append_select_list", ", %s", rowid->col_nam);
    return;
  }
  for (RsColMap* r = id->ridmap; r != nullptr; r = r->rid_next) {
    bool listed = false;
    for (const uint8_t* p = fld_list; get_le16(p + 2) != 0; p += 4) listed = listed || get_le16(p) == r->fld_off;
    if (!listed) {
      if (!first) sb_cmd(od_mod, "append_select_list", ",");
      sb_cmd(od_mod, "append_select_list", "%s", r->col_nam);
      first = false;
    }
  }
}

void start_select_stmt(sbid* id, RsConnect* c, const uint8_t* fld_list, int for_update) {
  sb_cmd_reset(od_mod);
  sb_cmd(od_mod, "start_select_stmt", "SELECT ");
  append_select_list(id, fld_list);
  sb_cmd(od_mod, "start_select_stmt", " FROM ");
  sb_cmd(od_mod, "start_select_stmt", "%s", id->tbl_nam);
  addLockHints(id, c, for_update);
  if (!id->select_hint.empty()) sb_cmd(od_mod, "start_select_stmt", " %s", id->select_hint.c_str());
}

void addLockHints(sbid* id, RsConnect* c, int for_update) {
  if (id->srvr_type != SRVR_TYPE_SQL_SERVER) return;
  const bool dirty = id->dirty_read == '1';
  if (getServerVersion(c) > 10) {
    if (for_update) sb_cmd(od_mod, "addLockHints", " WITH (UPDLOCK) ");
    else if (dirty) sb_cmd(od_mod, "addLockHints", " WITH (READUNCOMMITTED) ");
  } else if (for_update) {
    sb_cmd(od_mod, "addLockHints", " WITH (UPDLOCK, FASTFIRSTROW) ");
  } else {
    sb_cmd(od_mod, "addLockHints", dirty ? " WITH (FASTFIRSTROW, READUNCOMMITTED) " : " WITH (FASTFIRSTROW) ");
  }
}

void addLockClause(sbid* id, int for_update, uint32_t wait) {
  if (id->build != SB_BUILD_ORACLE || !for_update) return;
  if (wait == 0xFFFFFFFFu) sb_cmd(od_mod, "addLockClause", " for update");
  else if (wait == 0) sb_cmd(od_mod, "addLockClause", " for update nowait");
  else sb_cmd(od_mod, "addLockClause", " for update wait %lu", static_cast<unsigned long>(wait));
}

void addQueryHints(sbid* id, RsConnect* c) {
  if (id->srvr_type != SRVR_TYPE_SQL_SERVER || getServerVersion(c) <= 10) return;
  if (std::strncmp(od_mod.cmd_buf, "SELECT ", 7) == 0) sb_cmd(od_mod, "addQueryHints", " OPTION (FAST 1)");
}

void set_timeout(sbid* id, RsConnect* c, int for_update, uint32_t wait) {
  if (id->srvr_type != SRVR_TYPE_SQL_SERVER || !for_update) return;
  char text[64];
  if (wait == 0xFFFFFFFFu) std::snprintf(text, sizeof text, "SET LOCK_TIMEOUT -1");
  else std::snprintf(text, sizeof text, "SET LOCK_TIMEOUT %lu", static_cast<unsigned long>(wait) * 1000ul);
  if (!rs_exec_direct(c, text)) rs_xlate_stat(nullptr, 0, c);
  rs_drop_cursor(c);
}

void append_param_marker(const sbid* id, std::string* out, const RsColMap* col, int n) {
  char text[100];
  switch (id->marker_style) {
    case 1: std::snprintf(text, sizeof text, ":%d", n); break;
    case 2: std::snprintf(text, sizeof text, ":a%d", n); break;
    case 3: std::snprintf(text, sizeof text, ":a_%s_%d", col->col_nam, n); break;
    default: std::snprintf(text, sizeof text, "?"); break;
  }
  *out += text;
}

void append_order(sbid* id, const KDB* kdb) {
  sb_cmd(od_mod, "append_order", " order by ");
  bool first = true;
  for (int i = 0; i < kdb->kdb_nseg; ++i) {
    const SDB& s = kdb->kdb_sdb[i];
    bool starts = false;
    RsColMap* m = seg_map(id, s.sdb_off, &starts);
    if (m == nullptr || !starts) continue;  // the second half of a date and time column
    if (!first) sb_cmd(od_mod, "append_order", ", ");
    sb_cmd(od_mod, "append_order", "%s", m->col_nam);
    if (seg_order(kdb, s) == '-') sb_cmd(od_mod, "append_order", " desc");
    first = false;
  }
  sb_cmd(od_mod, "append_order", " ");
}

std::string fixup_nulls(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if ((ch == '=' || ch == '<' || ch == '>') && i > 0 && text[i - 1] == ' ' && text.compare(i + 1, 5, " NULL") == 0 &&
        (i + 6 >= text.size() || !std::isalnum(static_cast<unsigned char>(text[i + 6])))) {
      out += ch == '=' ? "IS NULL" : "IS NOT NULL";
      i += 5;
      continue;
    }
    out += ch;
  }
  return out;
}

// ---------------------------------------------------------------- the read path

namespace {

sbstrm* strm_blk(STRM* strm) { return static_cast<sbstrm*>(strm->strm_fms_path); }

const FSCB* end_constraint(const ARB* arb) {
  if (arb->arb_sarb == nullptr) return nullptr;
  for (const FSCB* c = arb->arb_sarb->sarb_fscb; c != nullptr; c = c->fscb_next) {
    if (c->fscb_type == 1 && c->key_no == arb->arb_key_no) return c;
    if (c->fscb_type == 3 && c->cache_kdb != nullptr && c->cache_kdb->kdb_no == arb->arb_key_no) return c;
  }
  return nullptr;
}

// The stream's result closed; its columns stay bound for the next query
// of the same text.
void drop_cursor(sbstrm* s) {
  if (s->connect != nullptr && s->cursor_open) {
    alog_log(log_ch(), SB_LOG_FETCH, "%p - dropping cursor_%u\n", static_cast<void*>(s->connect), s->strm_no);
    rs_close_cursor(s->connect);
  }
  s->cursor_open = 0;
}

}  // namespace

void free_stream_statement(sbstrm* s) {
  if (s->connect != nullptr) rs_logged_free_connect(s->connect, __LINE__);
  s->connect = nullptr;
  s->cursor_open = 0;
}

namespace {

// Builds, binds and executes the chain's next query; 0 when there is none
// or it fails (the status in *status).
int run_next(sbid* id, sbstrm* s, const uint8_t* fld_list, uint32_t* status) {
  if (!nxt_query_txt2(id, s->connect, fld_list, s->chain)) {
    *status = FI_EOF;
    return 0;
  }
  if (!sb_cmd_fits(od_mod, status)) return 0;
  log_chain(s->chain);
  if (!bind_chain_params(s->connect, s->chain)) {
    rs_xlate_stat(status, 0, s->connect);
    return 0;
  }
  if (s->chain->next > 1) {
    alog_log(log_ch(), SB_LOG_PLAN, "%p - nxt_query executing %s\n", static_cast<void*>(s->connect), od_mod.cmd_buf);
  }
  if (!rs_exec(s->connect, od_mod.cmd_buf)) {
    rs_xlate_stat(status, 0, s->connect);
    return 0;
  }
  s->cursor_open = 1;
  return 1;
}

// The status of a fetch that found no row: 200360 at the end of the
// result, else the failure's.
uint32_t no_row_status(RsConnect* c) {
  uint32_t st = 0;
  rs_xlate_stat(&st, 0, c);
  return st == FI_NOF || st == 0 ? FI_EOF : st;
}

// The stream's result done: the chain's next query executed (1), or 0
// with its status (200360 when none is left).
int next_query(sbid* id, sbstrm* s, RsConnect* c, const uint8_t* fld_list, uint32_t* status) {
  rs_close_cursor(c);
  s->cursor_open = 0;
  c->bound_buf = nullptr;
  *status = FI_EOF;
  return run_next(id, s, fld_list, status);
}

}  // namespace

const uint8_t* sb_fld_list(const ARB* arb) { return arb->arb_map != nullptr ? arb->arb_map + 4 : nullptr; }

int fetchNextRow(ARB* arb, sbstrm* s) {
  sbid* id = s->id;
  const uint8_t* fl = sb_fld_list(arb);
  uint8_t* buf = sb_fast_buf(id, s);
  for (;;) {
    RsConnect* c = s->connect;
    if (c == nullptr || !s->cursor_open) {
      arb->arb_stat = FI_EOF;
      return 0;
    }
    if (!bind_buffer(id, buf, id->bind_buf, c, nullptr, fl)) {
      rs_xlate_stat(&arb->arb_stat, 0, c);
      return 0;
    }
    if (rs_fetch(c, 0)) return 1;
    const uint32_t st = no_row_status(c);
    if (st != FI_EOF) {
      arb->arb_stat = st;
      return 0;
    }
    if (!next_query(id, s, c, fl, &arb->arb_stat)) return 0;
  }
}

uint8_t* sb_fast_buf(sbid* id, sbstrm* s) {
  if (s->fast_buf == nullptr) {
    s->fast_buf = static_cast<uint8_t*>(sb_zalloc(sb_pool(id), id->rec_len));
    if (id->null_rec != nullptr) std::memcpy(s->fast_buf, id->null_rec, id->rec_len);
  }
  return s->fast_buf;
}

void sb_deliver(sbid* id, sbstrm* s, ARB* arb, const uint8_t* fl) {
  const uint16_t n = std::min(arb->arb_rlen, id->rec_len);
  if (fl != nullptr && get_le16(fl + 2) != 0) {
    for (const uint8_t* p = fl; get_le16(p + 2) != 0; p += 4) {
      const uint16_t off = get_le16(p), len = get_le16(p + 2);
      if (off < n) std::memcpy(arb->arb_rec + off, s->fast_buf + off, std::min<int>(len, n - off));
    }
    for (RsColMap* r = id->ridmap; r != nullptr; r = r->rid_next)
      if (r->fld_off < n)
        std::memcpy(arb->arb_rec + r->fld_off, s->fast_buf + r->fld_off, std::min<int>(r->fld_len, n - r->fld_off));
  } else {
    std::memcpy(arb->arb_rec, s->fast_buf, n);
  }
  if (s->fm_strm->strm_lfb->lfb_pfb->pfb_var) arb->arb_cur_len = n;
}

void sb_drop_rid_cursor(sbid* id) {
  if (id->rid_connect != nullptr && id->rid_cursor) {
    alog_log(log_ch(), SB_LOG_FETCH, "%p - dropping cursor_rid\n", static_cast<void*>(id->rid_connect));
    rs_drop_cursor(id->rid_connect);
  }
  id->rid_cursor = 0;
}

namespace {

// A strict start fails when its range holds no row, as a native file's
// does: the chain is fetched from until a row comes (its status 200450
// when none does), then the chain is built and executed again, so the
// next read next delivers that row first.
bool strict_start_finds_a_row(ARB* arb, sbstrm* s, const KDB* kdb, int k) {
  if (!fetchNextRow(arb, s)) {
    drop_cursor(s);
    if (arb->arb_stat == FI_EOF) arb->arb_stat = FI_NOF;
    return false;
  }
  drop_cursor(s);
  if (!make_query_chain(s->id, arb, kdb, k, end_constraint(arb), s->chain)) return false;
  if (!run_next(s->id, s, sb_fld_list(arb), &arb->arb_stat)) {
    if (arb->arb_stat == FI_EOF) arb->arb_stat = FI_SYS_ERR;
    s->cursor_open = 0;
    return false;
  }
  return true;
}

}  // namespace

int sb_start(ARB* arb, STRM* strm) {
  sbid* id = sb_id_of(strm);
  sbstrm* s = strm_blk(strm);
  if (s == nullptr) {
    arb->arb_stat = FI_SYS_ERR;
    return 0;
  }
  upd_stats(id, SB_ST_START, 1, nullptr);
  if (id->colmap == nullptr) {
    os_fault("ODIO.C", __LINE__, "NULL map");
    arb->arb_stat = FI_SYS_ERR;
    return 0;
  }
  if (arb->arb_mod & ARB_REC_ID) {
    // The row of the caller's record id, executed for the next read to
    // fetch.
    setup_proxy_mechanism(arb, s);
    if (arb->arb_rec_id_area != nullptr && arb->arb_rec_id_area != s->rid)
      std::memcpy(s->rid, arb->arb_rec_id_area, std::min<uint32_t>(arb->arb_rid_len, rid_size(id)));
    arb->arb_rec_id_area = s->rid;
    arb->arb_rid_len = rid_size(id);
    const uint32_t k = rid_kind(s->rid);
    if (k != RID_KEYS && k != RID_HELD_KEYS && k != RID_HELD_IMAGE && k != RID_ROWID && k != RID_HELD_ROWID) {
      arb->arb_stat = FI_NOF;
      return 0;
    }
    const int ok = reread(arb, s, 0);
    if (ok) {
      upd_stats(id, SB_ST_START, 2, nullptr);
      upd_stats(id, SB_ST_START_RID, 2, nullptr);
    }
    return ok;
  }
  if (!check_connect(&s->connect, id, arb)) return 0;
  drop_cursor(s);
  s->met_held = 0;
  const int k = get_int_key_no(arb, strm);
  PFB* pfb = strm->strm_lfb->lfb_pfb;
  if (k < 0) {
    arb->arb_stat = FI_BAD_KEY_NO;
    return 0;
  }
  if (s->chain == nullptr) s->chain = new SbChain;
  if (!make_query_chain(id, arb, &pfb->pfb_kdb[k], k, end_constraint(arb), s->chain)) return 0;
  log_chain_plan(id, s->chain);
  // A start that buffers its result reads it whole into the cache; any
  // other start ends the stream's old cache.
  const bool buffered = (arb->arb_mod & ARB_DRV_400000) != 0;
  cleanupSegments(&s->cache);
  if (buffered) requestDefaultCursor(s->connect);
  if (!run_next(id, s, sb_fld_list(arb), &arb->arb_stat)) {
    if (arb->arb_stat == FI_EOF) arb->arb_stat = FI_SYS_ERR;
    s->cursor_open = 0;
    return 0;
  }
  if (buffered && !buffer_result_set(arb, s, s->connect)) return 0;
  if (!buffered && (arb->arb_mod & ARB_STRICT) && !strict_start_finds_a_row(arb, s, &pfb->pfb_kdb[k], k)) return 0;
  set_rid(arb, s, RID_STARTED, nullptr);
  upd_stats(id, SB_ST_START, 2, nullptr);
  upd_stats(id, (arb->arb_mod & ARB_FIRST) ? SB_ST_START_FIRST : k == 0 ? SB_ST_START_K0 : SB_ST_START_KN, 2,
            nullptr);
  return 1;
}

namespace {

// The row a walk met held by another session, offered again as a native
// file's walk does: read once more by its identity (still in the stream's
// record id), then held as the read next asks. -1 when the row has gone
// meanwhile, so that the walk goes on with its next row.
int offer_held_row_again(ARB* arb, sbstrm* s) {
  sbid* id = s->id;
  const bool by_rowid = id->srvr_rowid != 0;
  const uint32_t kept = arb->arb_mod;
  arb->arb_mod &= ~uint32_t(ARB_HOLD | ARB_FIRM);
  const int found = reread(arb, s, 1);
  arb->arb_mod = kept;
  if (!found) return arb->arb_stat == FI_NOF ? -1 : 0;
  uint8_t* buf = sb_fast_buf(id, s);
  if (!(kept & ARB_HOLD)) {
    set_hold(arb, s, RID_NONE, nullptr);
    return 1;
  }
  if (od_mod.cur_trx_iso_lvl == ' ') {
    if (!lock_rec(arb, s, id)) {
      set_hold(arb, s, RID_NONE, nullptr);
      if (arb->arb_stat == FI_OTHER_USR_HOLD) s->met_held = 1;
      return 0;
    }
    if (!reread(arb, s, 1)) return arb->arb_stat == FI_NOF ? -1 : 0;
  }
  set_hold(arb, s, by_rowid ? RID_HELD_ROWID : RID_HELD_KEYS, buf);
  return 1;
}

}  // namespace

int sb_rdnxt(ARB* arb, STRM* strm) {
  sbid* id = sb_id_of(strm);
  sbstrm* s = strm_blk(strm);
  if (s == nullptr) {
    arb->arb_stat = FI_EOF;
    return 0;
  }
  const bool by_rid = (arb->arb_mod & ARB_REC_ID) != 0;
  sb_release(arb, strm);
  if (!by_rid && has_result_cache(s)) return readnextFromCache(arb, s);
  RsConnect* c = by_rid ? id->rid_connect : s->connect;
  if (c == nullptr || (by_rid ? !id->rid_cursor : s->chain == nullptr || !s->cursor_open)) {
    arb->arb_stat = FI_EOF;
    return 0;
  }
  upd_stats(id, SB_ST_RDNXT, 1, nullptr);
  uint8_t* buf = sb_fast_buf(id, s);
  const uint8_t* fl = sb_fld_list(arb);
  const bool hold = (arb->arb_mod & ARB_HOLD) != 0;
  const bool by_rowid = id->srvr_rowid != 0;
  // The row id is fetched into the stream's record id.
  uint8_t* rowid = nullptr;
  if (by_rowid) {
    setup_proxy_mechanism(arb, s);
    rowid = s->rid + kRidHead;
  }
  const uint8_t* ident = by_rowid ? rowid : buf;
  if (!by_rid && s->met_held) {
    s->met_held = 0;
    const int got = offer_held_row_again(arb, s);
    if (got >= 0) {
      if (got) upd_stats(id, SB_ST_RDNXT, 2, nullptr);
      return got;
    }
  }
  for (;;) {
    if (!bind_buffer(id, buf, id->bind_buf, c, rowid, fl)) {
      rs_xlate_stat(&arb->arb_stat, 0, c);
      return 0;
    }
    if (rs_fetch(c, hold ? 1 : 0)) {
      if (!sb_to_dd_rec(id, buf, fl, &arb->arb_stat)) return 0;
      sb_deliver(id, s, arb, fl);
      set_rid(arb, s, by_rowid ? RID_ROWID : RID_KEYS, ident);
      if (by_rid) sb_drop_rid_cursor(id);
      if (arb->arb_mod & ARB_DRV_200000) {
        set_hold(arb, s, RID_HELD_IMAGE, buf);
      } else if (!hold) {
        set_hold(arb, s, RID_NONE, nullptr);
      } else if (od_mod.cur_trx_iso_lvl != ' ') {
        set_hold(arb, s, by_rowid ? RID_HELD_ROWID : RID_HELD_KEYS, ident);
      } else {
        if (!lock_rec(arb, s, id)) {
          set_hold(arb, s, RID_NONE, nullptr);
          if (!by_rid && arb->arb_stat == FI_OTHER_USR_HOLD) s->met_held = 1;
          return 0;
        }
        // Read once more under the lock: the row may have changed or gone
        // since the query's fetch.
        if (!by_rid && !reread(arb, s, 1)) {
          if (arb->arb_stat == FI_NOF) continue;
          return 0;
        }
        set_hold(arb, s, by_rowid ? RID_HELD_ROWID : RID_HELD_KEYS, ident);
      }
      upd_stats(id, SB_ST_RDNXT, 2, nullptr);
      return 1;
    }
    const uint32_t st = no_row_status(c);
    if (st != FI_EOF) {
      arb->arb_stat = st;
      return 0;
    }
    if (by_rid) {
      sb_drop_rid_cursor(id);
      arb->arb_stat = FI_EOF;
      return 0;
    }
    // The next query of the chain (nxt_query_clause).
    uint32_t nst = FI_EOF;
    if (!next_query(id, s, c, fl, &nst)) {
      free_stream_statement(s);
      arb->arb_stat = nst;
      return 0;
    }
  }
}

namespace {
// A keyed read finds a row equal to its key or none; the read nexts after
// it go on past the key, as on a native file (an exact start's walk ends
// with the equal rows).
int start_and_read(ARB* arb, STRM* strm) {
  if (!sb_start(arb, strm) || !sb_rdnxt(arb, strm)) {
    if (arb->arb_stat == FI_EOF) arb->arb_stat = FI_NOF;
    return 0;
  }
  SbChain* ch = strm_blk(strm)->chain;
  if (!(arb->arb_mod & ARB_REC_ID) && ch != nullptr) ch->after_read = true;
  return 1;
}
}  // namespace

int sb_read(ARB* arb, STRM* strm) {
  sbid* id = sb_id_of(strm);
  upd_stats(id, SB_ST_READ, 1, nullptr);
  sb_release(arb, strm);
  const bool by_rid = (arb->arb_mod & ARB_REC_ID) != 0;
  sbstrm* s = strm_blk(strm);
  if (by_rid && s != nullptr && rid_kind(arb->arb_rec_id_area) == RID_CACHE) {
    const int got = readFromCache(arb, s);
    if (got) upd_stats(id, SB_ST_READ, 2, nullptr);
    return got;
  }
  int ok = start_and_read(arb, strm);
  if (!ok && id->build == SB_BUILD_ORACLE && arb->arb_stat == FI_OTHER_USR_HOLD && !(arb->arb_mod & ARB_HOLD))
    os_fault("ORIO.C", __LINE__, "sb_read - FI_OTHER_USR_HOLD returned, but ARB_HOLD not set");
  if (!ok && by_rid && arb->arb_stat == FI_OTHER_USR_HOLD) {
    // Another user holds the row: its contents without the hold, and the
    // status stays.
    const uint32_t kept = arb->arb_mod;
    arb->arb_mod &= ~uint32_t(ARB_HOLD | ARB_FIRM);
    start_and_read(arb, strm);
    arb->arb_mod = kept;
    arb->arb_stat = FI_OTHER_USR_HOLD;
  }
  if (by_rid) sb_drop_rid_cursor(id);
  if (ok) upd_stats(id, SB_ST_READ, 2, nullptr);
  return ok;
}
