// The D-ISAM calls over SQLite (docs/formats/disam.md).
//
// Invariants:
// 1. A record's number is its rowid and is never used again (AUTOINCREMENT),
//    so a record lock byte and a cursor's record number always name one
//    record.
// 2. The key columns hold the encoded key (disamkey) and compare as bytes,
//    equal keys in record-number order: an index position is (key, number).
// 3. Every call is one SQLite transaction; a failed call leaves the file
//    and the open's cursor as they were.
// 4. Record and file locks are fcntl locks of the open's own description
//    of the lock file: two opens exclude each other even in one process,
//    and the locks end with the open or the process.
#include "disam/disam.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "disam/internal/disamkey.h"
#include "disam/internal/disamlock.h"
#include "disam/internal/disam_state.h"
#include "foundation/coding.h"
#include "foundation/system.h"

// Maps keyed record files onto one SQLite database per file, with a lock file beside it. A call
// finds its open by descriptor and runs one transaction; the outcome goes to the caller as 0, a
// descriptor or -1, with the reason in iserrno. Building or opening a file takes a share in the
// lock file before it loads the file's description, and that description decides the SQL text and
// the key columns used from then on. Reads walk an index from a cursor kept in the open, which
// rewrites and deletes also consult to choose their record. Descriptors, iserrno and isreclen are
// process-wide and have no guard of their own against use from several threads.
int iserrno = 0;
// Input and output of a call: isread sets it to the length of the record read, while a write to a
// variable-length file takes its record length from it. A caller must set it again after a read if
// the next record differs in length.
int isreclen = 0;

using namespace disam_state;

namespace disam_state {

constexpr const char* kDataExt = ".dat";
constexpr const char* kLockExt = ".lck";
// What SQLite may leave beside the data file.
constexpr const char* kSideExts[] = {"-wal", "-shm", "-journal"};
// Upper bound for the record length a caller may build with and for the one a file's description
// may claim.
constexpr int kMaxRecLen = 65535;
constexpr int kMaxKeys = 64;
// How long SQLite retries on another connection's lock; after these 60 seconds the call ends with
// SQLITE_BUSY, which sql_err turns into IS_ELOCKED.
constexpr int kBusyMs = 60000;

// One record as an index sees it: key is the encoded value in the column of the slot searched, so
// the same record carries another key when read through another slot.
struct Row {
  int64_t id = 0;
  std::vector<uint8_t> data;
  std::vector<uint8_t> key;
};

// The descriptor is the position in this vector, and a null entry is a closed descriptor ready for
// reuse. The opens are held by pointer, so an IsOpen stays where it is when the vector grows.
std::vector<std::unique_ptr<IsOpen>> opens;

// Returns -1 so that a call can set iserrno and leave in one statement.
int fail(int err) {
  iserrno = err;
  return -1;
}

// iserrno of a failed SQLite call.
int sql_err(int rc) {
  // The low byte is the primary result code. An extended code such as 2067 (a unique index
  // violated) is 19 + 8 * 256, so the mask leaves 19, SQLITE_CONSTRAINT, and the caller gets
  // IS_EDUPL.
  switch (rc & 0xFF) {
    case SQLITE_CONSTRAINT: return IS_EDUPL;
    case SQLITE_FULL: return ENOSPC;
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_AUTH: return EACCES;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return IS_ELOCKED;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_SCHEMA:
    case SQLITE_ERROR: return IS_EBADFILE;
    case SQLITE_CANTOPEN: return ENOENT;
    case SQLITE_NOMEM: return ENOMEM;
    default: return EIO;
  }
}

IsOpen* get_open(int fd) {
  if (fd < 0 || size_t(fd) >= opens.size() || opens[size_t(fd)] == nullptr) {
    iserrno = IS_ENOTOPEN;
    return nullptr;
  }
  return opens[size_t(fd)].get();
}

// A statement of the open, prepared once and reset for each use.
sqlite3_stmt* stmt(IsOpen& o, const std::string& sql) {
  // The SQL text is the cache key, so texts must be built the same way each time and values go in
  // as parameters, or the list would grow with every call. The open keeps the statement: callers
  // must not finalize it.
  for (auto& s : o.stmts) {
    if (s.first == sql) {
      sqlite3_reset(s.second);
      // Earlier calls bound buffers with SQLITE_STATIC that no longer exist; clearing drops those
      // pointers before the statement runs again.
      sqlite3_clear_bindings(s.second);
      return s.second;
    }
  }
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(o.db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return nullptr;
  o.stmts.emplace_back(sql, st);
  return st;
}

int exec(IsOpen& o, const char* sql) {
  int rc = sqlite3_exec(o.db, sql, nullptr, nullptr, nullptr);
  return rc == SQLITE_OK ? 0 : sql_err(rc);
}

// One transaction: rolled back unless committed.
class Txn {
 public:
  // A writer takes SQLite's write lock at once, so what it looks up cannot be changed by another
  // writer before its own update. A plain BEGIN serves reads, which see one state of the file
  // throughout.
  Txn(IsOpen& o, bool write) : o_(o) { err_ = exec(o, write ? "BEGIN IMMEDIATE" : "BEGIN"); }
  ~Txn() {
    // Early returns rely on this to undo a half-done change. Read transactions are never committed
    // and end here too, where there is nothing to undo. If BEGIN failed, there is no transaction
    // to roll back.
    if (err_ == 0 && !done_) exec(o_, "ROLLBACK");
  }
  int err() const { return err_; }
  int commit() {
    done_ = true;
    return exec(o_, "COMMIT");
  }

 private:
  IsOpen& o_;
  int err_ = 0;
  bool done_ = false;
};

// Built by appending: "k" + std::to_string(slot) draws a false -Wrestrict
// from GCC 12 in a release build.
std::string col(int slot) {
  // Names the key column of a slot: slot 2 is "k2". The same number is the key's place in
  // IsOpen::keys and its slot in disam_keys.
  std::string name = "k";
  name += std::to_string(slot);
  return name;
}

std::string data_path(const char* name) { return std::string(name) + kDataExt; }
std::string lock_path(const char* name) { return std::string(name) + kLockExt; }

// The first row of index slot at or after (key, id) (strict: after).
bool find(IsOpen& o, int slot, const std::vector<uint8_t>& key, int64_t id, bool strict, Row* out,
          int* err) {
  *err = 0;
  // With records 3 and 7 under key A and record 5 under key B, a strict search from (A, 3) gives 7
  // through the first query; from (A, 7) the first query is empty and the second gives 5. The
  // record at the starting position need not exist.
  std::string k = col(slot);
  auto take = [&](sqlite3_stmt* st) {
    int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
      out->id = sqlite3_column_int64(st, 0);
      // The column pointers are valid only until the statement is stepped or reset, so the bytes
      // are copied before the reset below.
      auto* d = static_cast<const uint8_t*>(sqlite3_column_blob(st, 1));
      out->data.assign(d, d + sqlite3_column_bytes(st, 1));
      auto* kv = static_cast<const uint8_t*>(sqlite3_column_blob(st, 2));
      out->key.assign(kv, kv + sqlite3_column_bytes(st, 2));
      sqlite3_reset(st);
      return true;
    }
    if (rc != SQLITE_DONE) *err = sql_err(rc);
    sqlite3_reset(st);
    return false;
  };
  // Equal keys, later records first; then greater keys.
  sqlite3_stmt* st = stmt(o, "SELECT id, data, " + k + " FROM disam_rec WHERE " + k + " = ?1 AND id " +
                                 (strict ? ">" : ">=") + " ?2 ORDER BY id LIMIT 1");
  if (st == nullptr) return (*err = IS_EBADFILE), false;
  sqlite3_bind_blob(st, 1, key.data(), int(key.size()), SQLITE_STATIC);
  sqlite3_bind_int64(st, 2, id);
  // A row ends the search with true and an SQLite error ends it with false; only a clean miss
  // among the equal keys goes on to the greater ones.
  if (take(st) || *err != 0) return *err == 0;
  st = stmt(o, "SELECT id, data, " + k + " FROM disam_rec WHERE " + k + " > ?1 ORDER BY " + k +
                   ", id LIMIT 1");
  if (st == nullptr) return (*err = IS_EBADFILE), false;
  sqlite3_bind_blob(st, 1, key.data(), int(key.size()), SQLITE_STATIC);
  return take(st);
}

// Fetches by record number alone; slot only chooses which key column is returned, so that the
// caller can compare it or move its cursor to it.
bool find_id(IsOpen& o, int slot, int64_t id, Row* out, int* err) {
  *err = 0;
  sqlite3_stmt* st = stmt(o, "SELECT id, data, " + col(slot) + " FROM disam_rec WHERE id = ?1");
  if (st == nullptr) return (*err = IS_EBADFILE), false;
  sqlite3_bind_int64(st, 1, id);
  int rc = sqlite3_step(st);
  if (rc == SQLITE_ROW) {
    out->id = id;
    auto* d = static_cast<const uint8_t*>(sqlite3_column_blob(st, 1));
    out->data.assign(d, d + sqlite3_column_bytes(st, 1));
    auto* kv = static_cast<const uint8_t*>(sqlite3_column_blob(st, 2));
    out->key.assign(kv, kv + sqlite3_column_bytes(st, 2));
    sqlite3_reset(st);
    return true;
  }
  if (rc != SQLITE_DONE) *err = sql_err(rc);
  sqlite3_reset(st);
  return false;
}

// The slot of the file's index whose parts are those of key, or -1.
int key_slot(const IsOpen& o, const IsKeyDesc* key) {
  // Flags are left out of the comparison: the same parts with another IS_DUPS setting count as the
  // same index, so isaddindex refuses them with IS_EKEXISTS.
  for (size_t i = 0; i < o.keys.size(); ++i) {
    const IsKeyDesc& k = o.keys[i];
    if (k.nparts != key->nparts) continue;
    bool same = true;
    for (int p = 0; p < k.nparts && same; ++p)
      same = k.parts[p].start == key->parts[p].start && k.parts[p].len == key->parts[p].len &&
             k.parts[p].type == key->parts[p].type;
    if (same) return int(i);
  }
  return -1;
}

// A fixed-length file ignores isreclen, so a value left there by a read of some other file does no
// harm.
int rec_len(const IsOpen& o) { return o.varlen ? isreclen : o.reclen; }

// Reads the file's description and checks it before anything uses it.
int load_meta(IsOpen& o) {
  sqlite3_stmt* st = stmt(o, "SELECT reclen, minlen, varlen FROM disam_meta");
  if (st == nullptr) return IS_EBADFILE;
  if (sqlite3_step(st) != SQLITE_ROW) return sqlite3_reset(st), IS_EBADFILE;
  int64_t reclen = sqlite3_column_int64(st, 0), minlen = sqlite3_column_int64(st, 1);
  o.varlen = sqlite3_column_int64(st, 2) != 0;
  sqlite3_reset(st);
  // For a fixed-length file isbuild stores minlen equal to reclen, which also passes this check.
  if (reclen < 1 || reclen > kMaxRecLen || minlen < 1 || minlen > reclen) return IS_EBADFILE;
  o.reclen = int(reclen);
  o.minlen = int(minlen);
  sqlite3_reset(st);
  st = stmt(o, "SELECT slot, flags, parts FROM disam_keys ORDER BY slot");
  if (st == nullptr) return IS_EBADFILE;
  o.keys.clear();
  while (sqlite3_step(st) == SQLITE_ROW) {
    IsKeyDesc k{};
    // Slots must run 0, 1, 2 without a gap, as a slot is both an index into keys and part of a
    // column name. With slots 0 and 2, the second row meets a keys.size() of 1 and the file is
    // refused.
    if (sqlite3_column_int64(st, 0) != int64_t(o.keys.size()) || o.keys.size() >= size_t(kMaxKeys))
      return IS_EBADFILE;
    k.flags = int16_t(sqlite3_column_int64(st, 1) & IS_DUPS);
    if (!disam_key_decode(static_cast<const uint8_t*>(sqlite3_column_blob(st, 2)),
                          size_t(sqlite3_column_bytes(st, 2)), o.reclen, &k))
      return IS_EBADFILE;
    o.keys.push_back(k);
  }
  sqlite3_reset(st);
  // At least one key is required: slot 0 is the primary key, and locate_primary uses keys[0]
  // without a check.
  return o.keys.empty() ? IS_EBADFILE : 0;
}

// Takes the open's share of the file and reads its description; the
// descriptor, or -1.
int finish_open(std::unique_ptr<IsOpen> o, const char* name, int mode) {
  // The caller must have taken the open byte already through open_lock. Until the move into opens
  // below, the open belongs to this call, and a failure destroys it.
  o->mode = mode;
  int rc = sqlite3_open_v2(data_path(name).c_str(), &o->db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) return fail(sql_err(rc));
  sqlite3_busy_timeout(o->db, kBusyMs);
  // Write-ahead logging lets readers go on reading while another connection writes.
  if (int err = exec(*o, "PRAGMA journal_mode=WAL"); err != 0) return fail(err);
  if (int err = exec(*o, "PRAGMA synchronous=NORMAL"); err != 0) return fail(err);
  if (int err = load_meta(*o); err != 0) return fail(err);
  // Only this direction is refused. A variable-length file opened without IS_VARLEN stays
  // variable, since the later calls go by o->varlen and not by the mode.
  if ((mode & IS_VARLEN) != 0 && !o->varlen) return fail(IS_EBADARG);
  size_t fd = 0;
  while (fd < opens.size() && opens[fd] != nullptr) ++fd;
  // The lowest free descriptor is reused: with 0, 1 and 2 open, closing 1 makes the next open
  // return 1.
  if (fd == opens.size()) opens.emplace_back();
  opens[fd] = std::move(o);
  iserrno = 0;
  return int(fd);
}

// Opens the lock file and takes the open's share: every open reads the
// open byte, an exclusive one writes it.
int open_lock(IsOpen& o, const char* name, int mode) {
  o.lock_fd = ::open(lock_path(name).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (o.lock_fd < 0) return errno;
  bool excl = (mode & IS_EXCLLOCK) != 0;
  // Read locks on the byte go together, so shared opens coexist, while a write lock is refused as
  // long as one of them is there. The request does not wait: a conflict is IS_EFLOCKED at once.
  if (disam_lock(o.lock_fd, excl ? F_WRLCK : F_RDLCK, kDisamOpenByte, false) != 0) return IS_EFLOCKED;
  return 0;
}

std::string insert_sql(const IsOpen& o) {
  // With two keys this gives INSERT INTO disam_rec(data, k0, k1) VALUES(?1, ?2, ?3). The id column
  // is left out so that SQLite assigns the record number.
  std::string cols = "data", vals = "?1";
  for (size_t i = 0; i < o.keys.size(); ++i) {
    cols += ", " + col(int(i));
    vals += ", ?" + std::to_string(i + 2);
  }
  return "INSERT INTO disam_rec(" + cols + ") VALUES(" + vals + ")";
}

// Binds the record and its keys (?1, then ?2 on) for an insert or update.
void bind_record(IsOpen& o, sqlite3_stmt* st, const uint8_t* rec, int len,
                 std::vector<std::vector<uint8_t>>* keys) {
  // All keys are computed before the first is bound, as growing the vector while binding could
  // move them. SQLITE_STATIC makes no copy, so the caller must keep both rec and keys alive and
  // unchanged until the statement has been stepped.
  keys->clear();
  for (const IsKeyDesc& k : o.keys) keys->push_back(disam_key_value(k, rec, size_t(len)));
  sqlite3_bind_blob(st, 1, rec, len, SQLITE_STATIC);
  for (size_t i = 0; i < keys->size(); ++i)
    sqlite3_bind_blob(st, int(i) + 2, (*keys)[i].data(), int((*keys)[i].size()), SQLITE_STATIC);
}

// The record number of rec's primary key: the current record when it has
// that key, else the first record with it.
int locate_primary(IsOpen& o, const uint8_t* rec, int len, int64_t* id) {
  std::vector<uint8_t> v = disam_key_value(o.keys[0], rec, size_t(len));
  // This matters when the primary key allows duplicates: with records 4 and 9 under one key and
  // the cursor on 9, a rewrite or delete acts on 9; without the cursor it would act on 4.
  if (o.has_cur) {
    Row r;
    int err = 0;
    if (find_id(o, 0, o.cur_id, &r, &err) && r.key == v) return (*id = r.id), 0;
    if (err != 0) return err;
  }
  Row r;
  int err = 0;
  // The search accepts the first key at or after v, so a hit may be a greater key; the comparison
  // that follows turns that into IS_ENOREC.
  if (!find(o, 0, v, INT64_MIN, false, &r, &err)) return err != 0 ? err : IS_ENOREC;
  if (r.key != v) return IS_ENOREC;
  *id = r.id;
  return 0;
}

// A writer of this open meets another open's file lock.
bool file_locked_elsewhere(const IsOpen& o) {
  // Asking for a read lock conflicts only with a write lock, the kind islock takes on this byte.
  return !o.file_locked && disam_lock_held_elsewhere(o.lock_fd, F_RDLCK, kDisamFileByte);
}

// In a fixed-length file minlen equals reclen, so exactly one length passes.
bool valid_len(const IsOpen& o, int len) { return len >= o.minlen && len <= o.reclen; }

// A writer's checks: the record's length, another open's file lock.
int writer_check(const IsOpen& o, int len) {
  if (!valid_len(o, len)) return IS_EBADARG;
  return file_locked_elsewhere(o) ? IS_ELOCKED : 0;
}

// The record a rewrite or delete acts on, when no other open locks it.
int target_of(IsOpen& o, const uint8_t* rec, int len, int64_t* id) {
  // Call it inside the write transaction, so that the record found is still the same one when the
  // update or delete runs. As rec's own primary key selects the record, a rewrite cannot be used
  // to change that key.
  if (int err = locate_primary(o, rec, len, id); err != 0) return err;
  if (o.held.count(*id) == 0 && disam_lock_held_elsewhere(o.lock_fd, F_WRLCK, kDisamRecByte + *id))
    return IS_ELOCKED;
  return 0;
}

}  // namespace

const char* isversnumber() {
  static const std::string text =
      std::string("C-ISAM Version 1.0 (Kivo's own D-ISAM layer over SQLite ") + sqlite3_libversion() + ")";
  return text.c_str();
}

int isbuild(const char* name, int reclen, const IsKeyDesc* key, int mode) {
  if (name == nullptr || *name == '\0' || reclen < 1 || reclen > kMaxRecLen) return fail(IS_EBADARG);
  if (!disam_key_valid(*key, reclen)) return fail(IS_EBADKEY);
  bool varlen = (mode & IS_VARLEN) != 0;
  // A caller building a variable-length file sets isreclen to the shortest length first: reclen
  // 200 with isreclen 40 admits records of 40 to 200 bytes.
  int minlen = varlen ? isreclen : reclen;
  if (minlen < 1 || minlen > reclen) return fail(IS_EBADARG);
  std::string lock = lock_path(name), data = data_path(name);
  // Never over an existing file, never through a link: both made here.
  int lfd = ss_create_private(lock.c_str(), O_RDWR);
  if (lfd < 0) return fail(errno);
  ::close(lfd);
  // The lock file is made first and removed again if the data file cannot be made, so a refused
  // build leaves an existing data file untouched and no stray lock file.
  int dfd = ss_create_private(data.c_str(), O_RDWR);
  if (dfd < 0) {
    int err = errno;
    ::unlink(lock.c_str());
    return fail(err);
  }
  ::close(dfd);
  auto o = std::make_unique<IsOpen>();
  // The build holds the file exclusively whatever mode asks for, so that no other open reads a
  // description not yet written.
  int err = open_lock(*o, name, mode | IS_EXCLLOCK);
  if (err == 0) {
    int rc = sqlite3_open_v2(data.c_str(), &o->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    err = rc == SQLITE_OK ? exec(*o, "PRAGMA journal_mode=WAL") : sql_err(rc);
  }
  if (err == 0) {
    char sql[512];
    // The BEGIN in this text stays open past exec: the COMMIT comes only after the key's
    // description is inserted, so tables, lengths and first key appear together. The description
    // goes in by a separate statement because its parts are bound as a blob.
    std::snprintf(sql, sizeof sql,
                  "BEGIN;"
                  "CREATE TABLE disam_meta(reclen INTEGER NOT NULL, minlen INTEGER NOT NULL,"
                  " varlen INTEGER NOT NULL, uniqueid INTEGER NOT NULL);"
                  "INSERT INTO disam_meta VALUES(%d, %d, %d, 0);"
                  "CREATE TABLE disam_keys(slot INTEGER PRIMARY KEY, flags INTEGER NOT NULL, parts BLOB NOT NULL);"
                  "CREATE TABLE disam_rec(id INTEGER PRIMARY KEY AUTOINCREMENT, data BLOB NOT NULL, k0 BLOB NOT NULL);"
                  "CREATE %s INDEX disam_k0 ON disam_rec(k0);",
                  reclen, minlen, varlen ? 1 : 0, (key->flags & IS_DUPS) != 0 ? "" : "UNIQUE");
    err = exec(*o, sql);
    if (err == 0) {
      std::vector<uint8_t> parts = disam_key_encode(*key);
      sqlite3_stmt* st = stmt(*o, "INSERT INTO disam_keys VALUES(0, ?1, ?2)");
      if (st == nullptr) {
        err = IS_EBADFILE;
      } else {
        sqlite3_bind_int(st, 1, key->flags & IS_DUPS);
        sqlite3_bind_blob(st, 2, parts.data(), int(parts.size()), SQLITE_STATIC);
        int rc = sqlite3_step(st);
        err = rc == SQLITE_DONE ? exec(*o, "COMMIT") : sql_err(rc);
      }
    }
  }
  // Must come before the file is opened again below: the exclusive lock on the open byte conflicts
  // with a second open even in the same process.
  o.reset();
  if (err != 0) {
    ::unlink(data.c_str());
    ::unlink(lock.c_str());
    return fail(err);
  }
  // The file is opened anew with the share the caller asked for, and its description is read back
  // through the same checks as in isopen.
  auto n = std::make_unique<IsOpen>();
  if (int e = open_lock(*n, name, mode); e != 0) return fail(e);
  return finish_open(std::move(n), name, mode);
}

int isaddindex(int fd, const IsKeyDesc* key) {
  IsOpen* o = get_open(fd);
  if (o == nullptr) return -1;
  if (!disam_key_valid(*key, o->reclen)) return fail(IS_EBADKEY);
  if (key_slot(*o, key) >= 0) return fail(IS_EKEXISTS);
  if (o->keys.size() >= size_t(kMaxKeys)) return fail(IS_ETOOMANY);
  // The new index takes the next free slot, which keeps slots without a gap as load_meta requires.
  int slot = int(o->keys.size());
  std::string k = col(slot);
  Txn t(*o, true);
  if (t.err() != 0) return fail(t.err());
  // The column has no NOT NULL, unlike k0: SQLite does not add such a column without a non-null
  // default. The loop below fills it for the records already there.
  if (int err = exec(*o, ("ALTER TABLE disam_rec ADD COLUMN " + k + " BLOB").c_str()); err != 0) return fail(err);
  // The key of every record there is.
  {
    sqlite3_stmt* sel = nullptr;
    if (sqlite3_prepare_v2(o->db, "SELECT id, data FROM disam_rec", -1, &sel, nullptr) != SQLITE_OK)
      return fail(IS_EBADFILE);
    // This SELECT is prepared outside the statement cache, so it needs its own finalize, here on
    // every way out of the block and before the index is created.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(sel, sqlite3_finalize);
    sqlite3_stmt* upd = stmt(*o, "UPDATE disam_rec SET " + k + " = ?1 WHERE id = ?2");
    if (upd == nullptr) return fail(IS_EBADFILE);
    while (sqlite3_step(sel) == SQLITE_ROW) {
      auto* d = static_cast<const uint8_t*>(sqlite3_column_blob(sel, 1));
      std::vector<uint8_t> v = disam_key_value(*key, d, size_t(sqlite3_column_bytes(sel, 1)));
      sqlite3_reset(upd);
      // v ends with each turn of the loop while the binding stays on the statement, so SQLite is
      // told to take a copy.
      sqlite3_bind_blob(upd, 1, v.data(), int(v.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int64(upd, 2, sqlite3_column_int64(sel, 0));
      if (int rc = sqlite3_step(upd); rc != SQLITE_DONE) return fail(sql_err(rc));
    }
  }
  std::string ix = std::string("CREATE ") + ((key->flags & IS_DUPS) != 0 ? "" : "UNIQUE ") + "INDEX disam_" + k +
                   " ON disam_rec(" + k + ")";
  // A unique index cannot be built over records that share the new key; a general SQL error at
  // this step is reported as that case too. The rollback then takes the added column away again.
  if (int err = exec(*o, ix.c_str()); err != 0) return fail(err == IS_EBADFILE ? IS_EDUPL : err);
  std::vector<uint8_t> parts = disam_key_encode(*key);
  sqlite3_stmt* st = stmt(*o, "INSERT INTO disam_keys VALUES(?1, ?2, ?3)");
  if (st == nullptr) return fail(IS_EBADFILE);
  sqlite3_bind_int(st, 1, slot);
  sqlite3_bind_int(st, 2, key->flags & IS_DUPS);
  sqlite3_bind_blob(st, 3, parts.data(), int(parts.size()), SQLITE_STATIC);
  if (int rc = sqlite3_step(st); rc != SQLITE_DONE) return fail(sql_err(rc));
  if (int err = t.commit(); err != 0) return fail(err);
  // Added only after the commit, so a failed call leaves the open with the keys the file really
  // has.
  o->keys.push_back(*key);
  return 0;
}

int isopen(const char* name, int mode) {
  if (name == nullptr || *name == '\0') return fail(IS_EBADARG);
  struct stat st;
  if (::stat(data_path(name).c_str(), &st) != 0) return fail(errno);
  auto o = std::make_unique<IsOpen>();
  // The share comes before the database is opened, so an open refused by an exclusive holder ends
  // without starting SQLite on the file.
  if (int err = open_lock(*o, name, mode); err != 0) return fail(err);
  return finish_open(std::move(o), name, mode);
}

int isclose(int fd) {
  if (get_open(fd) == nullptr) return -1;
  // Destroys the open but keeps its entry, so the other descriptors keep their numbers.
  opens[size_t(fd)].reset();
  iserrno = 0;
  return 0;
}

int isstart(int fd, const IsKeyDesc* key, int len, const uint8_t* rec, int mode) {
  IsOpen* o = get_open(fd);
  if (o == nullptr) return -1;
  int slot = key_slot(*o, key);
  if (slot < 0) return fail(IS_EBADKEY);
  int full = disam_key_len(o->keys[size_t(slot)]);
  // A length of 0 means the whole key. A shorter one compares a prefix: with len 3 on an 8-byte
  // key, only the first 3 encoded bytes take part.
  if (len == 0) len = full;
  if (len < 0 || len > full) return fail(IS_EBADARG);
  // The key is built from a full-length record area, so rec must have reclen readable bytes even
  // if only a prefix is used.
  std::vector<uint8_t> v = disam_key_value(o->keys[size_t(slot)], rec, size_t(o->reclen));
  v.resize(size_t(len));
  std::vector<uint8_t> bound = v;
  bool none = false;
  switch (mode) {
    // The emptied bound sorts before every longer key, so the search starts at the front of the
    // index.
    case IS_FIRST: bound.clear(); break;
    case IS_EQUAL:
    case IS_GTEQ: break;
    // The bound moves past the keys that begin with the prefix, so the common search at or after
    // the bound serves this mode too. If no such bound exists, nothing can follow and the search
    // is skipped.
    case IS_GREAT: none = !disam_key_successor(&bound); break;
    default: return fail(IS_EBADARG);
  }
  Row r;
  int err = 0;
  bool found = false;
  if (!none) {
    Txn t(*o, false);
    if (t.err() != 0) return fail(t.err());
    found = find(*o, slot, bound, INT64_MIN, false, &r, &err);
    if (err != 0) return fail(err);
    // The search may stop at a greater key; the start counts as equal only if the found key begins
    // with the wanted bytes.
    if (found && mode == IS_EQUAL) found = r.key.size() >= v.size() && std::equal(v.begin(), v.end(), r.key.begin());
  }
  o->idx = slot;
  // Tells the next IS_NEXT to return the record found here and not the one after it.
  o->pending = true;
  o->has_cur = found;
  o->at_end = none;
  // A start that finds nothing still selects the index and leaves a position. After a failed
  // IS_EQUAL, IS_NEXT goes on with the first record at or after the wanted key, unless at_end says
  // nothing can follow.
  o->cur_key = found ? r.key : bound;
  o->cur_id = found ? r.id : INT64_MIN;
  if (!found) return fail(IS_ENOREC);
  iserrno = 0;
  return 0;
}

int isread(int fd, uint8_t* rec, int mode) {
  IsOpen* o = get_open(fd);
  if (o == nullptr) return -1;
  bool lock = (mode & IS_LOCK) != 0, wait = (mode & IS_WAIT) != 0;
  int m = mode & 0xFF;
  const IsKeyDesc& k = o->keys[size_t(o->idx)];
  std::vector<uint8_t> v;
  // rec is input here and output at the end. The key is taken once, before the loop, and must come
  // from an area of reclen bytes.
  if (m == IS_EQUAL || m == IS_GREAT || m == IS_GTEQ) v = disam_key_value(k, rec, size_t(o->reclen));
  for (;;) {
    Row r;
    int err = 0;
    bool found = false;
    {
      // The transaction ends with this block, before any wait for a record lock. Held open, it
      // would keep showing its old state of the file to the second read after the wait.
      Txn t(*o, false);
      if (t.err() != 0) return fail(t.err());
      switch (m) {
        case IS_FIRST: found = find(*o, o->idx, {}, INT64_MIN, false, &r, &err); break;
        case IS_NEXT:
          // Normally the search is strict and steps past the current (key, number); after isstart,
          // pending makes it include that position.
          if (!o->at_end) found = find(*o, o->idx, o->cur_key, o->cur_id, !o->pending, &r, &err);
          if (!found && err == 0) err = IS_EENDFILE;
          break;
        case IS_CURR:
          // Goes by record number, so the current record is found even if its key was rewritten
          // since.
          if (o->has_cur) found = find_id(*o, o->idx, o->cur_id, &r, &err);
          if (!found && err == 0) err = IS_ENOCURR;
          break;
        case IS_EQUAL:
        case IS_GTEQ:
          found = find(*o, o->idx, v, INT64_MIN, false, &r, &err);
          if (found && m == IS_EQUAL && r.key != v) found = false;
          break;
        // No number is above INT64_MAX, so the strict search skips the records with an equal key
        // and goes straight to the next greater one.
        case IS_GREAT: found = find(*o, o->idx, v, INT64_MAX, true, &r, &err); break;
        default: return fail(IS_EBADARG);
      }
    }
    if (!found) return fail(err != 0 ? err : IS_ENOREC);
    // A record already in held is not locked a second time, so repeated locked reads cost no
    // further lock calls.
    if (lock && o->held.count(r.id) == 0) {
      if (disam_lock(o->lock_fd, F_WRLCK, kDisamRecByte + r.id, false) != 0) {
        if (!wait) return fail(IS_ELOCKED);
        if (disam_lock(o->lock_fd, F_WRLCK, kDisamRecByte + r.id, true) != 0) return fail(IS_ELOCKED);
        // The holder may have changed or deleted it meanwhile: read it again.
        Row now;
        bool there = find_id(*o, o->idx, r.id, &now, &err);
        // With a changed key the record may no longer be the one the mode asked for, so its lock
        // is given back and the search starts over. IS_CURR names the record itself and accepts a
        // new key.
        if (!there || (m != IS_CURR && now.key != r.key)) {
          disam_lock(o->lock_fd, F_UNLCK, kDisamRecByte + r.id, false);
          if (err != 0) return fail(err);
          if (m == IS_CURR) return fail(IS_ENOCURR);
          continue;
        }
        r = std::move(now);
      }
      o->held.insert(r.id);
    }
    // rec needs room for reclen bytes. A shorter record leaves the bytes behind it as they were;
    // isreclen tells how many are valid.
    std::memcpy(rec, r.data.data(), r.data.size());
    isreclen = int(r.data.size());
    // The cursor moves only here, after the search and the lock have both succeeded, so a failed
    // read can be repeated from the same position.
    o->cur_key = std::move(r.key);
    o->cur_id = r.id;
    o->pending = false;
    o->has_cur = true;
    o->at_end = false;
    iserrno = 0;
    return 0;
  }
}

int iswrite(int fd, const uint8_t* rec) {
  IsOpen* o = get_open(fd);
  if (o == nullptr) return -1;
  int len = rec_len(*o);
  if (int err = writer_check(*o, len); err != 0) return fail(err);
  Txn t(*o, true);
  if (t.err() != 0) return fail(t.err());
  sqlite3_stmt* st = stmt(*o, insert_sql(*o));
  if (st == nullptr) return fail(IS_EBADFILE);
  std::vector<std::vector<uint8_t>> keys;
  // The cursor is not moved to the new record; IS_NEXT goes on from where the last read or start
  // left it.
  bind_record(*o, st, rec, len, &keys);
  if (int rc = sqlite3_step(st); rc != SQLITE_DONE) return fail(sql_err(rc));
  if (int err = t.commit(); err != 0) return fail(err);
  iserrno = 0;
  return 0;
}

int isrewrite(int fd, const uint8_t* rec) {
  IsOpen* o = get_open(fd);
  if (o == nullptr) return -1;
  int len = rec_len(*o);
  if (int err = writer_check(*o, len); err != 0) return fail(err);
  Txn t(*o, true);
  if (t.err() != 0) return fail(t.err());
  int64_t id = 0;
  if (int err = target_of(*o, rec, len, &id); err != 0) return fail(err);
  std::string sql = "UPDATE disam_rec SET data = ?1";
  for (size_t i = 0; i < o->keys.size(); ++i) sql += ", " + col(int(i)) + " = ?" + std::to_string(i + 2);
  // The record number follows the keys: with two keys, data is ?1, k0 and k1 are ?2 and ?3, and
  // the id is ?4. The number is not changed, so locks and the order among equal keys hold.
  sql += " WHERE id = ?" + std::to_string(o->keys.size() + 2);
  sqlite3_stmt* st = stmt(*o, sql);
  if (st == nullptr) return fail(IS_EBADFILE);
  std::vector<std::vector<uint8_t>> keys;
  // If the rewrite changes the key of the index being read, the cursor keeps the old key, and
  // IS_NEXT goes on from the old place.
  bind_record(*o, st, rec, len, &keys);
  sqlite3_bind_int64(st, int(o->keys.size()) + 2, id);
  if (int rc = sqlite3_step(st); rc != SQLITE_DONE) return fail(sql_err(rc));
  if (int err = t.commit(); err != 0) return fail(err);
  iserrno = 0;
  return 0;
}

int isdelete(int fd, const uint8_t* rec) {
  IsOpen* o = get_open(fd);
  if (o == nullptr) return -1;
  if (file_locked_elsewhere(*o)) return fail(IS_ELOCKED);
  Txn t(*o, true);
  if (t.err() != 0) return fail(t.err());
  int64_t id = 0;
  // Only the primary key is taken from rec, so isreclen is not consulted and rec must be a full
  // area of reclen bytes.
  if (int err = target_of(*o, rec, o->reclen, &id); err != 0) return fail(err);
  sqlite3_stmt* st = stmt(*o, "DELETE FROM disam_rec WHERE id = ?1");
  if (st == nullptr) return fail(IS_EBADFILE);
  sqlite3_bind_int64(st, 1, id);
  if (int rc = sqlite3_step(st); rc != SQLITE_DONE) return fail(sql_err(rc));
  if (int err = t.commit(); err != 0) return fail(err);
  // The lock is given up only after the commit, so an open waiting for it reads again and finds
  // the record gone. The cursor keeps its (key, number), from which IS_NEXT still finds the
  // following record.
  if (o->held.erase(id) != 0) disam_lock(o->lock_fd, F_UNLCK, kDisamRecByte + id, false);
  iserrno = 0;
  return 0;
}

int islock(int fd) {
  IsOpen* o = get_open(fd);
  if (o == nullptr) return -1;
  // Writers of other opens meet this byte in file_locked_elsewhere and fail with IS_ELOCKED;
  // isread does not look at it. file_locked spares this open the same check.
  if (disam_lock(o->lock_fd, F_WRLCK, kDisamFileByte, false) != 0) return fail(IS_ELOCKED);
  o->file_locked = true;
  iserrno = 0;
  return 0;
}

int isunlock(int fd) {
  IsOpen* o = get_open(fd);
  if (o == nullptr) return -1;
  for (int64_t id : o->held) disam_lock(o->lock_fd, F_UNLCK, kDisamRecByte + id, false);
  o->held.clear();
  iserrno = 0;
  return 0;
}

int isrelease(int fd) { return isunlock(fd); }

int iserase(const char* name) {
  if (name == nullptr || *name == '\0') return fail(IS_EBADARG);
  std::string data = data_path(name), lock = lock_path(name);
  struct stat st;
  if (::lstat(data.c_str(), &st) != 0) return fail(errno);
  // Nobody may have it open: the open byte is taken for writing.
  int lfd = ::open(lock.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (lfd >= 0) {
    // Each open holds at least a read lock on this byte, so the write lock fails while there is
    // one. It is kept until the files are gone, so no open can slip in between.
    bool busy = disam_lock(lfd, F_WRLCK, kDisamOpenByte, false) != 0;
    if (busy) {
      ::close(lfd);
      return fail(EBUSY);
    }
  } else if (errno != ENOENT) {
    // A missing lock file is no obstacle: the data file can still be erased without it.
    return fail(errno);
  }
  int err = ::unlink(data.c_str()) == 0 ? 0 : errno;
  for (const char* ext : kSideExts) ::unlink((data + ext).c_str());
  if (err == 0 && ::unlink(lock.c_str()) != 0 && errno != ENOENT) err = errno;
  if (lfd >= 0) ::close(lfd);
  if (err != 0) return fail(err);
  iserrno = 0;
  return 0;
}

int isrename(const char* old_name, const char* new_name) {
  if (old_name == nullptr || new_name == nullptr || *old_name == '\0' || *new_name == '\0') return fail(IS_EBADARG);
  std::string od = data_path(old_name), nd = data_path(new_name);
  if (::rename(od.c_str(), nd.c_str()) != 0) return fail(errno);
  for (const char* ext : kSideExts) {
    std::string from = od + ext, to = nd + ext;
    // A side file the old name lacks must not remain under the new one, or SQLite could take a
    // stale log for part of the renamed data.
    if (::rename(from.c_str(), to.c_str()) != 0) ::unlink(to.c_str());
  }
  if (::rename(lock_path(old_name).c_str(), lock_path(new_name).c_str()) != 0 && errno != ENOENT) {
    int err = errno;
    ::rename(nd.c_str(), od.c_str());
    return fail(err);
  }
  iserrno = 0;
  return 0;
}

int isuniqueid(int fd, int64_t* id) {
  IsOpen* o = get_open(fd);
  if (o == nullptr) return -1;
  Txn t(*o, true);
  if (t.err() != 0) return fail(t.err());
  // Counting up before reading, inside one write transaction, keeps two opens from getting the
  // same number. The counter starts at 0, so a new file's first number is 1.
  if (int err = exec(*o, "UPDATE disam_meta SET uniqueid = uniqueid + 1"); err != 0) return fail(err);
  sqlite3_stmt* st = stmt(*o, "SELECT uniqueid FROM disam_meta");
  if (st == nullptr) return fail(IS_EBADFILE);
  if (sqlite3_step(st) != SQLITE_ROW) return sqlite3_reset(st), fail(IS_EBADFILE);
  *id = sqlite3_column_int64(st, 0);
  // A SELECT still standing on its row would hold the read lock beyond the commit.
  sqlite3_reset(st);
  if (int err = t.commit(); err != 0) return fail(err);
  iserrno = 0;
  return 0;
}
