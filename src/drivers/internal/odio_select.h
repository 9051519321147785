// SELECT text and key-range query chains of the ODBC build, and the read
// path over them (sb_start, sb_rdnxt, sb_read).
//
// One positioned read becomes a short chain of conjunctive queries that
// together return the key range in key order: the first covers the rest of
// the starting row's group, each later one moves one key column outward,
// the end value closes the range from the other side. Every key value
// travels as a bound parameter; the texts carry markers only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drivers/internal/odio.h"
#include "drivers/internal/rsod.h"

struct ARB;
struct STRM;
struct KDB;
struct FSCB;

inline constexpr int kSbMaxSegs = 16;

// One key segment of the chain.
struct SbSeg {
  RsColMap* map;         // the column of the segment's field
  uint16_t voff;         // the value's copy in the chain's value bytes (the column's width)
  uint16_t len;          // value length
  const char* op;        // "=", ">", "<", ">=", "<="
  RsInd ind;             // indicator of the bound value
  uint16_t poff;         // the converted value in the parameter buffer
  char ord;              // '+' or '-': '-' when the segment's order differs from the key's
  uint8_t common;
};

// One bound parameter of a query, in binding order.
struct SbParam {
  RsColMap* map;
  const uint8_t* value;  // converted value or raw key bytes
  RsInd* ind;            // its length or SQL_NULL_DATA
  int len;               // the buffer length handed to the binding
};

// The query chain of one stream, cleared for each start.
struct SbChain {
  SbSeg beg[kSbMaxSegs], end[kSbMaxSegs], com[kSbMaxSegs];
  uint8_t exact = 0;      // an exact begin: one query of the equal rows
  uint8_t end_flags = 0;  // the end value's flags (ARB_EXACT, ARB_AFTER)
  bool after_read = false;  // the chain of a keyed read: after the equal rows the walk goes on past the key
  int nbeg = 0, nend = 0, ncom = 0;
  std::string vals;      // copies of the key values, each the column's width
  std::string pbuf;      // converted parameter values (sized once, never moved while bound)
  int nqry = 0;          // number of queries
  int next = 0;          // index of the next query
  int beg_in_use = 0;    // begin segments still in use
  int end_used = 0;      // end segments used so far
  uint8_t com_b[kSbMaxSegs] = {}, beg_b[kSbMaxSegs] = {}, end_b[kSbMaxSegs] = {};
  bool first = false;    // from the first record: no WHERE clause
  int key_idx = 0;       // the internal key number
  const KDB* kdb = nullptr;
  SbParam params[3 * kSbMaxSegs];
  int nparams = 0;
  // The whole text last built for the stream's queries and what it was
  // built from (WHERE, field list, key): the next query of the same shape
  // takes it as it stands. Kept from one chain to the next.
  std::string txt, txt_where;
  std::vector<uint8_t> txt_fl;
  const KDB* txt_kdb = nullptr;
};

// Takes the segments of one value into `out`: bytes at each segment's
// record offset (a record image) or one after another (a key value), while
// bytes remain; each value copied into ch->vals at the column's width.
// false when a segment names no column.
bool sb_take_segs(sbid* id, SbChain* ch, const KDB* kdb, const uint8_t* val, int len, bool record, SbSeg* out,
                  int* count);
// The key value and range of a start: begin from the key area or the
// record (cut at the last significant byte), end from a constraint of type
// 1 or 3 on the same key. Builds the chain's segments and plan; 0 with the
// status in the ARB when the key cannot be used.
int make_query_chain(sbid* id, ARB* arb, const KDB* kdb, int key_idx, const FSCB* cnst, SbChain* ch);
// The length of the key up to and including the ARB's last significant
// byte; the whole key without one.
int lsb_to_len(const ARB* arb, const KDB* kdb);
// The WHERE clause of the chain's next query, its segments marked for
// binding; false when the chain has no more queries.
bool nxt_query_where(sbid* id, SbChain* ch, std::string* where);
// Builds the next query's whole text in the command buffer (SELECT, list,
// table, hints, WHERE, ORDER BY, query hints, NULL comparisons) and its
// parameter list; false when the chain has no more queries.
bool nxt_query_txt2(sbid* id, RsConnect* c, const uint8_t* fld_list, SbChain* ch);
// The converted values of the marked segments, numbered common, begin, end.
void chain_params(sbid* id, SbChain* ch);
// Binds the parameter list to the statement; 1 or 0.
int bind_chain_params(RsConnect* c, SbChain* ch);
// The plan, at SB_LOG_PLAN: "Prepared query chain...", a line of dashes,
// each planned WHERE.
void log_chain_plan(sbid* id, const SbChain* ch);
void log_chain(const SbChain* ch);
void cleanup_chain(sbstrm* s);
// The internal key index of the ARB's key number, or -1.
int get_int_key_no(const ARB* arb, const STRM* strm);

// ---------------------------------------------------------------- common SELECT text
// "SELECT " + select list + " FROM " table + lock hints + select hint.
void start_select_stmt(sbid* id, RsConnect* c, const uint8_t* fld_list, int for_update);
void append_select_list(sbid* id, const uint8_t* fld_list);
void addLockHints(sbid* id, RsConnect* c, int for_update);
void addQueryHints(sbid* id, RsConnect* c);
// The Oracle build's lock clause at the end of a held read's text: the
// server keeps the row lock (" for update", " for update nowait" or
// " for update wait %u" by the wait value); nothing in the ODBC build.
void addLockClause(sbid* id, int for_update, uint32_t wait);
// Executes the SQL Server lock time-out of a for-update statement.
void set_timeout(sbid* id, RsConnect* c, int for_update, uint32_t wait);
// The marker of parameter n by the file's style into `out`.
void append_param_marker(const sbid* id, std::string* out, const RsColMap* col, int n);
// " order by " and the key's columns, " desc" where a segment's order
// differs from the key's.
void append_order(sbid* id, const KDB* kdb);
// Comparisons with the literal NULL rewritten: "= NULL" after a blank
// becomes "IS NULL", "< NULL" and "> NULL" "IS NOT NULL".
std::string fixup_nulls(const std::string& text);

// ---------------------------------------------------------------- the read path
// The field list of a record operation (pairs after the map's size word),
// or null.
const uint8_t* sb_fld_list(const ARB* arb);
// The stream's record the columns are bound to, made on first use (the
// file's record length, the null record's values).
uint8_t* sb_fast_buf(sbid* id, sbstrm* s);
// The fetched row of the stream's record into the ARB's: the listed
// fields and the row-identity fields, or the whole record; a
// variable-length file's current length.
void sb_deliver(sbid* id, sbstrm* s, ARB* arb, const uint8_t* fld_list);
// The next row of the stream's query into its fast buffer, moving on
// through the chain's queries: 1, or 0 with 200360 when the chain is
// exhausted (or the failure's status).
int fetchNextRow(ARB* arb, sbstrm* s);
// Frees the stream's statement (a new start takes a fresh one).
void free_stream_statement(sbstrm* s);
// Drops an open result of the file's row-id statement.
void sb_drop_rid_cursor(sbid* id);
int sb_start(ARB* arb, STRM* strm);
int sb_rdnxt(ARB* arb, STRM* strm);
int sb_read(ARB* arb, STRM* strm);
