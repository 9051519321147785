// Key-range query sequences of the Oracle build: append_where builds the
// tree of key-segment nodes, prep_tree sets their states, each
// nxt_query_txt walks it once and writes one query.
//
// Invariants: the texts carry markers only, the values are bound in the
// order of their markers; an end value shorter than its column is padded
// with 0xFF bytes in the bound value; a text that does not fit the command
// buffer is marked by the bounded writer and never executed.
#include "drivers/internal/orio_select.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "drivers/internal/odio.h"
#include "filemgr/descriptors.h"
#include "filemgr/filemgr.h"
#include "foundation/coding.h"
#include "foundation/foundation.h"

namespace {

// Nodes from taken segments, chained through `link` from the root.
void or_nodes(OrTree* t, SbChain* segs, SbSeg* from, int n, OrNode* nodes, bool pad, OrNode* OrNode::*link) {
  OrNode* up = &t->root;
  for (int i = 0; i < n; ++i) {
    const SbSeg& g = from[i];
    OrNode& nd = nodes[i];
    nd = OrNode{};
    nd.map = g.map;
    nd.dir = g.ord == '-' ? 0 : 1;
    nd.pos = uint16_t(t->vals.size());
    std::string v = segs->vals.substr(g.voff, g.len);
    if (pad && int(g.len) < g.map->fld_len) v.append(size_t(g.map->fld_len - g.len), '\xFF');
    nd.len = uint16_t(v.size());
    t->vals += v;
    nd.parent = up;
    up->*link = &nd;
    up = &nd;
  }
}

bool or_same(const OrTree* t, const OrNode& b, const OrNode& e) {
  return b.len == e.len && std::memcmp(t->vals.data() + b.pos, t->vals.data() + e.pos, b.len) == 0;
}

}  // namespace

int append_where(sbid* id, ARB* arb, const KDB* kdb, int key_idx, const FSCB* cnst, OrTree* t) {
  *t = OrTree{};
  t->kdb = kdb;
  t->key_idx = key_idx;
  const uint32_t mod = arb->arb_mod;
  // 1. The modes.
  t->beg_mode = (mod & ARB_EXACT) ? OR_EXACT : (mod & ARB_AFTER) ? OR_AFTER : OR_FROM;
  SbChain segs;
  segs.vals.reserve(size_t(kSbMaxSegs) * 2 * 256);
  bool ok = true;
  // 2. The begin value, then the end value.
  if (!(mod & ARB_FIRST)) {
    if (mod & ARB_KEY_AREA) {
      ok = sb_take_segs(id, &segs, kdb, arb->arb_key, arb->arb_key_len, false, segs.beg, &segs.nbeg);
    } else {
      if (arb->arb_rec == nullptr) {
        os_fault("ORIO.C", __LINE__, "null key pointer in lsb_to_len()");
        arb->arb_stat = FI_SYS_ERR;
        return 0;
      }
      ok = sb_take_segs(id, &segs, kdb, arb->arb_rec, lsb_to_len(arb, kdb), true, segs.beg, &segs.nbeg);
    }
  }
  if (ok && cnst != nullptr && !od_mod.no_end_constraints) {
    if (cnst->fscb_type == 1) {
      if (cnst->lo_opt & ARB_EXACT) {
        t->end_mode = OR_EXACT;
        ok = sb_take_segs(id, &segs, kdb, cnst->lo, cnst->lo_len, false, segs.end, &segs.nend);
      } else if (cnst->hi != nullptr && cnst->hi_len != 0) {
        t->end_mode = (cnst->hi_opt & ARB_AFTER) ? OR_BEFORE : OR_UPTO;
        ok = sb_take_segs(id, &segs, kdb, cnst->hi, cnst->hi_len, false, segs.end, &segs.nend);
      }
    } else if (cnst->fscb_type == 3 && cnst->cache_kdb != nullptr && cnst->prefix != nullptr) {
      // A type-3 constraint's end takes the ARB's flags.
      t->end_mode = (mod & ARB_EXACT) ? OR_EXACT : (mod & ARB_AFTER) ? OR_BEFORE : OR_UPTO;
      ok = sb_take_segs(id, &segs, cnst->cache_kdb, cnst->prefix, cnst->cache_len, false, segs.end, &segs.nend);
    }
  }
  if (!ok) {
    la_sys_err("a key segment names no column of the table");
    arb->arb_stat = FI_SYS_ERR;
    return 0;
  }
  t->nbeg = segs.nbeg;
  t->nend = segs.nend;
  or_nodes(t, &segs, segs.beg, segs.nbeg, t->beg, false, &OrNode::beg);
  or_nodes(t, &segs, segs.end, segs.nend, t->end, true, &OrNode::end);
  // 3. Equal levels; the common prefix written once.
  for (int i = 0; i < t->nbeg && i < t->nend; ++i) {
    if (!or_same(t, t->beg[i], t->end[i])) break;
    t->beg[i].equal = t->end[i].equal = 1;
  }
  for (OrNode* n = &t->root; n->beg != nullptr && n->end != nullptr && n->beg->equal && n->end->equal &&
                             n->end->end != nullptr;) {
    OrNode* b = n->beg;
    OrNode* e = n->end;
    b->end = e->end;
    e->end->parent = b;
    n->end = nullptr;
    n = b;
  }
  prep_tree(t, &t->root, t->beg_mode);
  return 1;
}

void prep_tree(OrTree* t, OrNode* node, uint8_t beg_mode) {
  if (node == &t->root) {
    node->state = node->beg != nullptr || node->end != nullptr ? OR_ROOT : OR_DONE;
    if (node->beg != nullptr) prep_tree(t, node->beg, beg_mode);
    if (node->end != nullptr) {
      prep_tree(t, node->end, beg_mode);
      // The root's end child starts open only when there is no begin side.
      node->end->skip = node->beg != nullptr;
    }
    return;
  }
  const bool is_end = node->parent->end == node;
  if (is_end) {
    node->state = node->end != nullptr ? OR_END_STRICT : OR_END;
    node->skip = true;
  } else if (node->beg != nullptr) {
    node->state = OR_EQ;
  } else {
    // The last begin node. An exact start compares its last segment with
    // "=" even with an end below (">=" would return rows of other keys).
    node->state = (beg_mode == OR_EXACT) ? OR_EQ : OR_BEG;
  }
  if (node->beg != nullptr) prep_tree(t, node->beg, beg_mode);
  if (node->end != nullptr) prep_tree(t, node->end, beg_mode);
}

void emit(const sbid* id, OrTree* t, OrNode* n, std::string* w) {
  *w += t->nconds++ == 0 ? " where (" : " and ";
  *w += n->map->col_nam;
  const bool up = n->dir == 1;
  const char* op = " = ";
  switch (n->state) {
    case OR_EQ: op = " = "; break;
    case OR_BEG:
      op = t->beg_mode == OR_AFTER ? (up ? " > " : " < ") : (up ? " >= " : " <= ");
      break;
    case OR_BEG_STRICT: op = up ? " > " : " < "; break;
    case OR_END:
      op = t->end_mode == OR_BEFORE ? (up ? " < " : " > ") : (up ? " <= " : " >= ");
      break;
    case OR_END_STRICT: op = up ? " < " : " > "; break;
    default: break;
  }
  *w += op;
  OrParam& p = t->params[t->nparams++];
  p.map = n->map;
  p.value = reinterpret_cast<const uint8_t*>(t->vals.data()) + n->pos;
  p.len = n->len;
  append_param_marker(id, w, n->map, t->nparams);
}

void walk_tree(const sbid* id, OrTree* t, OrNode* n, std::string* w) {
  if (n == nullptr || n->skip) return;
  switch (n->state) {
    case OR_ROOT:
      walk_tree(id, t, n->beg, w);
      walk_tree(id, t, n->end, w);
      break;
    case OR_EQ:
      emit(id, t, n, w);
      walk_tree(id, t, n->beg, w);
      walk_tree(id, t, n->end, w);
      break;
    case OR_BEG:
    case OR_BEG_STRICT: {
      emit(id, t, n, w);
      walk_tree(id, t, n->beg, w);
      n->state = OR_DONE;
      OrNode* up = n->parent;
      if (up->end != nullptr) up->end->skip = false;
      else if (up == &t->root) t->ended = true;
      else up->state = OR_BEG_STRICT;
      break;
    }
    case OR_END:
      walk_tree(id, t, n->end, w);
      emit(id, t, n, w);
      t->ended = true;
      break;
    case OR_END_STRICT:
      walk_tree(id, t, n->end, w);
      emit(id, t, n, w);
      n->state = OR_EQ;
      if (n->end != nullptr) n->end->skip = false;
      break;
    default:
      break;
  }
}

void or_start_select_stmt(sbid* id, const uint8_t* fld_list, const char* after_select) {
  sb_cmd_reset(od_mod);
  sb_cmd(od_mod, "start_select_stmt", "select %s", after_select);
  if (fld_list == nullptr || get_le16(fld_list + 2) == 0) {
    sb_cmd(od_mod, "append_select_list", "*");
  } else {
    bool first = true;
    SbMapWalk mw{};
    for (RsColMap* m = get_map_first(id, fld_list, &mw); m != nullptr; m = get_map_nxt(id, &mw)) {
      sb_cmd(od_mod, "append_select_list", "%s%s.%s", first ? "" : ",", id->tbl_nam, m->col_nam);
      first = false;
    }
    for (RsColMap* r = id->ridmap; r != nullptr; r = r->rid_next) {
      bool listed = false;
      for (const uint8_t* p = fld_list; get_le16(p + 2) != 0; p += 4) listed = listed || get_le16(p) == r->fld_off;
      if (!listed) sb_cmd(od_mod, "append_select_list", ",%s.%s", id->tbl_nam, r->col_nam);
    }
  }
  sb_cmd(od_mod, "start_select_stmt", " from %s", id->tbl_nam);
  if (!id->select_hint.empty()) sb_cmd(od_mod, "start_select_stmt", " %s", id->select_hint.c_str());
}

bool nxt_query_txt(sbid* id, const uint8_t* fld_list, OrTree* t) {
  t->nparams = 0;
  if (t->ended) return false;
  char hint[200] = "";
  if (od_mod.use_index_hints)
    std::snprintf(hint, sizeof hint, "/*+ INDEX( %s %s_%d ) */ ", id->tbl_nam, id->tbl_nam, t->key_idx);
  or_start_select_stmt(id, fld_list, hint);
  std::string w;
  t->nconds = 0;
  walk_tree(id, t, &t->root, &w);
  if (t->nconds == 0 && t->root.state == OR_ROOT) {
    // Nothing left to compare: the sequence has ended.
    t->ended = true;
    t->root.state = OR_DONE;
    return false;
  }
  if (t->nconds > 0) w += ") ";
  sb_cmd(od_mod, "nxt_query_txt", "%s", w.c_str());
  append_order(id, t->kdb);
  // The sequence ends after this query: at the walk's end, after an exact
  // begin, or with no tree at all (the whole table in key order).
  if (t->beg_mode == OR_EXACT || t->root.state != OR_ROOT) t->ended = true;
  if (t->ended) t->root.state = OR_DONE;
  return true;
}
