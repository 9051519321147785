// Debugging aids of the memory manager: the memory dumps (pool.dmp, the
// marks and notes of blocks), the checks of the pool and block lists and
// of check words, and the tracing of single blocks (watch, note, find).
// The pools and blocks themselves are in mm.cpp.
#include <malloc.h>
#include <pwd.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "foundation/internal/com.h"
#include "foundation/internal/mm.h"
#include "foundation/internal/mm_int.h"
#include "foundation/internal/os.h"
#include "foundation/internal/ssunix.h"
#include "foundation/internal/invoc.h"
#include "foundation/internal/ut.h"

using namespace mm_detail;

// ---------------------------------------------------------------- debugging aids

namespace {
// Long process type names of the dumps, codes 1 to 18.
const char* dump_type_name(int code) {
  static const char* const names[] = {"MENU",   "INPUT",       "OUTPUT", "ACTION", "QUERY",    "SUBROUTINE",
                                      "UPDATE", "JOB",         "INQUIRY", "STATUS", "DISPOSITION", "FILE",
                                      "WRKFLD", "APPARM",      "RESOURCE", "PROCESS", "DOMAIN",  "TBLSRC"};
  // Codes count from 1: code 1 gives names[0], "MENU", and 18 gives names[17], "TBLSRC". The range
  // test keeps 0, 19 or a negative code from reading outside the table.
  return code >= 1 && code <= 18 ? names[code - 1] : "bad";
}

// Opens a dump file private to the user: appended to, or made new.
std::FILE* open_dump(const char* path, bool append) {
  int fd = ss_open_private(path, append);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, append ? "a" : "w");
  // A successful fdopen takes over the descriptor, and fclose then closes it; only after a failure
  // must it be closed here.
  if (f == nullptr) ::close(fd);
  return f;
}

// Tests the whole fixed-length name without stopping at a NUL, so a name holding a zero byte is
// dumped as hex.
bool name_printable(const MmPool* p, uint8_t last) {
  for (char c : p->name)
    if (uint8_t(c) < ' ' || uint8_t(c) > last) return false;
  return true;
}

// The module name after its last path separator.
const char* short_module(const char* module) {
  if (module == nullptr) return "";
  const char* s = module;
  for (const char* p = module; *p; ++p)
    if (*p == '/' || *p == '\\') s = p + 1;
  return s;
}

// Visits the blocks of all pools, across resource groups. The next link is read after fn returns,
// so fn must not release the block or its pool.
template <class Fn>
void each_block(Fn fn) {
  for (auto* p = static_cast<MmPool*>(mm_ctl.all.first); p != nullptr; p = static_cast<MmPool*>(p->all.next))
    for (auto* e = static_cast<MmEnvelope*>(p->list.first); e; e = static_cast<MmEnvelope*>(e->in_pool.next)) fn(e);
}


void not_allocated() { os_fault(KIVO_MODULE, __LINE__, "pointer has not been allocated"); }

MmDumpHooks dump_hooks{};  // mm_on_dump

void dump_modules(std::FILE* f) {
  if (dump_hooks.modules != nullptr) dump_hooks.modules(f);
}

int check_block(void* env) { return dbg_trailer(env); }
}  // namespace

// The hooks replace the earlier set as a whole. The invoc bytes are read through their pointer at
// dump time, so they must stay valid while the hooks are set.
void mm_on_dump(const MmDumpHooks& hooks) { dump_hooks = hooks; }

// Appends the totals to the dump file, and with a nonzero kind the pools and blocks too.
// mm_dbg_alloc calls it when a request would pass the memory limit, before that block exists, so
// the totals leave the request out.
void dbg_alloc(int kind, uint32_t requested) {
  const char* base = std::getenv("KIVO_POOL_FILE");
  char path[4096];
  // Process 1234 with the variable unset or empty writes to pool.dmp.00001234, so processes don't
  // mix their dumps.
  std::snprintf(path, sizeof path, "%s.%08d", base && *base ? base : "pool.dmp", int(getpid()));
  std::FILE* f = open_dump(path, true);
  if (f == nullptr) return;

  const passwd* pw = getpwuid(getuid());
  const char* user = pw && pw->pw_name ? pw->pw_name : "";
  int ulen = int(std::strlen(user));
  time_t now = std::time(nullptr);
  char when[64] = "";
  if (const char* t = std::ctime(&now)) {
    std::snprintf(when, sizeof when, "%s", t);
    // ctime ends its text with a newline, which would split the header line.
    when[std::strcspn(when, "\n")] = '\0';
  }
  std::fprintf(f, "\nMemory Dump for process %010d - user %*.*s(%3.3s) at %s\n", int(getpid()), ulen, ulen, user,
               reinterpret_cast<const char*>(com->com_user_id), when);
  if (const uint8_t* inv = dump_hooks.invoc; inv != nullptr && inv[INVOC_NAME] != 0 && inv[INVOC_NAME] != ' ')
    std::fprintf(f, "PROCESS: %3.3s/%s/%-30.30s\n", reinterpret_cast<const char*>(inv + INVOC_AP),
                 dump_type_name(inv[INVOC_TYPE]), reinterpret_cast<const char*>(inv + INVOC_NAME));
  if (requested != 0) std::fprintf(f, "Memory Alloc Requested:  %d\n", int(requested));
  std::fprintf(f, "Total Memory Allocated:  %d\n", int(mm_ctl.total));
  std::fprintf(f, "Current Proc Scope:      %d\n", int(com->com_proc_scope));
  std::fprintf(f, "Current Subproc Scope:   %d\n", int(com->com_frm_scope));
  std::fprintf(f, "Current Mark Scope:      %d\n", int(com->com_scope_lvl));
  char here = 0;
  // The distance between a recorded stack address and a local variable here; labs makes it
  // independent of the direction the stack grows in.
  long stack = mm_bottom_of_stack ? std::labs(static_cast<char*>(mm_bottom_of_stack) - &here) : 0;
  std::fprintf(f, "Approximate Stack Usage: %d\n\n", int(stack));

  if (kind != 0) {
    // This walks the pools of the current resource group only, while the total above covers all
    // groups, so the listed bytes can add up to less.
    for (const UtList& b : get_pool_hash()->bucket)
      for (auto* p = static_cast<MmPool*>(b.first); p != nullptr; p = next_in_chain(p)) {
        std::fprintf(f, "%08d bytes in %04d blocks at scope %03d ", int(p->bytes), int(p->blocks), int(p->scope));
        unsigned addr = unsigned(reinterpret_cast<uintptr_t>(p));
        if (name_printable(p, '~')) {
          std::fprintf(f, "Pool Name:  %.11s (%08x)\n", p->name, addr);
        } else {
          std::fprintf(f, "Pool Name:  0x");
          for (char c : p->name) std::fprintf(f, "%02X", uint8_t(c));
          std::fprintf(f, " (%08x)\n", addr);
        }
        for (auto* e = static_cast<MmEnvelope*>(p->list.first); e; e = static_cast<MmEnvelope*>(e->in_pool.next))
          std::fprintf(f, " > %d - %04d bytes allocated from %s, line %d, lbl=[ %s ]\n", int(e->note),
                       int(e->size), e->module ? e->module : "", int(e->line), label_text(e));
      }
    dump_modules(f);
  }
  std::fclose(f);
}

// Lists the blocks that carry one note, then sets the note for blocks allocated from now on. With
// mark 0 the search is skipped and the result is 0. The sum and the new note don't depend on the
// dump file being opened.
uint32_t dbg_find_note(void*, uint32_t mark, uint32_t new_note) {
  std::FILE* f = open_dump("pool.dmp", true);
  uint32_t wasted = 0, count = 0;
  if (mark != 0) {
    if (f) {
      std::fprintf(f, "looking for mark %d\n", int(mark));
      std::fprintf(f, "currently allocated = %d\n", int(mm_ctl.total));
      // These figures describe the C heap, where a slab is one allocation however many blocks are
      // carved from it.
      struct mallinfo2 mi = mallinfo2();
      std::fprintf(f, "mallinfo\n");
      std::fprintf(f, "  area     = %d\n", int(mi.arena));
      std::fprintf(f, "  ordblks  = %d\n", int(mi.ordblks));
      std::fprintf(f, "  hblks    = %d\n", int(mi.hblks));
      std::fprintf(f, "  hblkhd   = %d\n", int(mi.hblkhd));
      std::fprintf(f, "  uordblks = %d\n", int(mi.uordblks));
      std::fprintf(f, "  fordblks = %d\n", int(mi.fordblks));
      std::fprintf(f, "  keepcost = %d\n", int(mi.keepcost));
    }
    each_block([&](MmEnvelope* e) {
      // Notes are one byte wide: mark 257 finds note 1, and 256 passes the test for zero above but
      // finds note 0.
      if (e->note != uint8_t(mark)) return;
      wasted += e->size;
      ++count;
      if (f)
        std::fprintf(f, " %12s(%-5d): %02d - %05d bytes - pool %s %s\n", short_module(e->module), int(e->line),
                     int(e->note), int(e->size), pool_nam_ex(e->pool, true), label_text(e));
    });
    if (f) std::fprintf(f, "wasted bytes --> %d, overhead = %d\n", int(wasted), int(count * kMmEnvSize));
  }
  // Set after the search; mm_dbg_alloc copies it into each new envelope.
  mm_ctl.note = uint8_t(new_note);
  if (f) {
    std::fprintf(f, "new note id = %d\n", int(mm_ctl.note));
    dump_modules(f);
    std::fclose(f);
  }
  return wasted;
}

// Stamps the blocks that exist now and leaves mm_ctl.note alone. A later block therefore shows up
// in dbg_chk_mark(mark) only if mm_ctl.note differs from the mark.
int dbg_mark(uint32_t mark) {
  each_block([&](MmEnvelope* e) { e->note = uint8_t(mark); });
  return 1;
}

// Lists the blocks whose note differs from the mark, the opposite choice to dbg_find_note. The
// result is 1 even when the file can't be opened.
int dbg_chk_mark(uint32_t mark) {
  std::FILE* f = open_dump("mark.chk", false);
  if (f == nullptr) return 1;
  uint32_t wasted = 0;
  each_block([&](MmEnvelope* e) {
    if (e->note == uint8_t(mark)) return;
    wasted += e->size;
    std::fprintf(f, "%.11s - %s:%d - %d bytes\n", e->pool->name, e->module ? e->module : "", int(e->line),
                 int(e->size));
  });
  if (wasted != 0) std::fprintf(f, "wasted bytes --> %d\n", int(wasted));
  std::fclose(f);
  return 1;
}

uint32_t dbg_dump_pool(MmPool* pool) {
  if (pool == nullptr || pool->magic != kMmLive) return 0;
  std::FILE* f = open_dump("pool.dmp", false);
  uint32_t sum = 0;
  if (f) std::fprintf(f, "Pool contents (%.11s) - %d bytes\n", pool->name, int(pool->bytes));
  for (auto* e = static_cast<MmEnvelope*>(pool->list.first); e; e = static_cast<MmEnvelope*>(e->in_pool.next)) {
    // Adds the sizes callers asked for, while pool->bytes counts whole blocks: without check
    // words, a 5-byte block adds 5 here but kMmEnvSize + 6 + 4 there.
    sum += e->size;
    if (f)
      std::fprintf(f, "%s:%d #%08d - %d bytes\n", e->module ? e->module : "", int(e->line), int(e->serial),
                   int(e->size));
  }
  if (f) {
    std::fprintf(f, "%.11s - %d bytes\n", pool->name, int(sum));
    std::fclose(f);
  }
  return sum;
}

void mm_dbg_ptr(const void* address) {
  // is_live reads the envelope in front of an aligned address, so the memory there must be
  // readable; dbg_find_mem has no such need.
  if (!is_live(address)) return not_allocated();
  const MmEnvelope* e = mm_envelope(address);
  std::printf("ptr => %p, envelope = %p\n", address, static_cast<const void*>(e));
  std::printf("rec_size  = %d\n", int(e->size));
  std::printf("call_cnt  = %d\n", int(e->serial));
  std::printf("allocator = %s:%d\n", e->module ? e->module : "", int(e->line));
  if (e->flags & MM_LABELLED) std::printf("label     = %s\n", label_text(e));
}

// With a check-words count of 0 there is nothing to compare, and a live block gives 1.
int mm_dbg_chunk(const void* address) { return is_live(address) && check_words_ok(mm_envelope(address)) ? 1 : 0; }

void dbg_note(const void* address) {
  if (!is_live(address)) not_allocated();
}

// The flag doesn't stop a release: mm_free and mm_destroy_pool report the watched block and go on.
// A new allocation resets the flags, so a watch doesn't pass to the next user of a carved block.
void dbg_free_watch(void* address) {
  if (!is_live(address)) return not_allocated();
  mm_envelope(address)->flags |= MM_WATCHED;
}

void dbg_cancel_watch(void* address) {
  if (!is_live(address)) return not_allocated();
  mm_envelope(address)->flags &= uint8_t(~MM_WATCHED);
}

// Only the exact address handed out matches; one inside a block gives 0.
int dbg_find_mem(const void* address) {
  if (address == nullptr) return 0;
  // Newest pools and newest blocks first; the envelope is only compared,
  // never read, so any address may be asked about.
  const MmEnvelope* want = mm_envelope(address);
  for (auto* p = static_cast<MmPool*>(mm_ctl.all.last); p != nullptr; p = static_cast<MmPool*>(p->all.prev))
    for (auto* e = static_cast<MmEnvelope*>(p->list.last); e; e = static_cast<MmEnvelope*>(e->in_pool.prev))
      if (e == want) return 1;
  return 0;
}

// Flips the switch and returns its new state. While it is on, allocations and releases run
// mm_dbg_mem, which walks the current group's pools and blocks each time.
int dbg_lst_chk() {
  mm_ctl.check_mem = !mm_ctl.check_mem;
  return mm_ctl.check_mem ? 1 : 0;
}

int dbg_mm() {
  mm_dbg_mem("Pool List");
  return 1;
}

void mm_dbg_mem(const char* text) {
  for (const UtList& b : get_pool_hash()->bucket) {
    // The chain is checked before the loop below follows it. The offsets tell ut_verify_lst where
    // the links lie inside a pool or an envelope.
    ut_verify_lst(&b, offsetof(MmPool, chain), nullptr, text);
    for (auto* p = static_cast<MmPool*>(b.first); p != nullptr; p = next_in_chain(p))
      ut_verify_lst(&p->list, offsetof(MmEnvelope, in_pool), check_block, "Memory List");
  }
}

// The magic is tested first because check_words_ok finds the words from the envelope's size, which
// means nothing in an envelope that isn't live. The result is 1 in every case; damage is told
// through os_fault alone.
int dbg_trailer(void* envelope) {
  auto* e = static_cast<MmEnvelope*>(envelope);
  if (e->magic != kMmLive)
    not_allocated();
  else if (!check_words_ok(e))
    os_fault(KIVO_MODULE, __LINE__, "dbg_trailer() - corrupted trailer");
  return 1;
}
