// Debugging aids of the file manager (fmdbg.h).
//
// The dumps read the current resource group's lists and the tables of
// physical files and logical file names; they change nothing but the
// position of the handles they attach for themselves, which they detach
// again. Pointers print in full (at least eight hex digits).
#include "filemgr/internal/fmdbg.h"

#include <fcntl.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "filemgr/internal/fmfi.h"
#include "filemgr/internal/fmint.h"
#include "filemgr/internal/fms.h"
#include "foundation/foundation.h"
#include "foundation/system.h"

namespace {
uintptr_t addr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// A file of the current directory created anew for the user alone.
FILE* private_file(const char* name) {
  // Null comes back when either step fails. A descriptor that fdopen could not wrap is closed
  // here, since no stream owns it yet; after success, closing the stream closes the descriptor
  // too.
  int fd = ss_open_private(name, false);
  if (fd < 0) return nullptr;
  FILE* f = ::fdopen(fd, "w");
  if (f == nullptr) ::close(fd);
  return f;
}

// The dump's stream: the named private file, or standard error.
struct DumpOut {
  // f is usable in every case: without a name, or when the private file can't be made, it stays on
  // standard error, so the dump functions print without testing it.
  FILE* f = stderr;
  bool own = false;
  explicit DumpOut(const char* name) {
    if (name == nullptr) return;
    if (FILE* p = private_file(name)) {
      f = p;
      own = true;
    }
  }
  // Only a stream opened by the constructor is closed. Standard error belongs to the whole
  // process, so it is flushed and left open.
  ~DumpOut() {
    if (own) std::fclose(f);
    else std::fflush(f);
  }
};

// Logical files without a name record are passed over, so a name on a later entry is still found.
// Null means that no logical file of p has one, and dbg_fm then prints a line without a name.
const LFN* first_lfn(const PFB* p) {
  for (const LFB* l = p->pfb_lfb[0]; l != nullptr; l = l->lfb_pfb_link[1])
    if (l->lfb_lfn != nullptr) return l->lfb_lfn;
  return nullptr;
}

// Checks one of the file manager's lists; its heads and links have the
// shape of the utility lists ({first, last} and {previous, next}).
template <class Node>
int verify(Node* const (&head)[2], Node* (Node::*link)[2], UtCheckFn check, const char* name) {
  // The dummy node serves only to measure how many bytes into Node the link member lies.
  // ut_verify_lst walks untyped lists and needs that offset, and link arrives as a run-time value,
  // so offsetof can't give it.
  Node probe{};
  std::ptrdiff_t off = reinterpret_cast<char*>(&(probe.*link)) - reinterpret_cast<char*>(&probe);
  return ut_verify_lst(reinterpret_cast<const UtList*>(&head), off, check, name);
}

// These adapters give the typed checks the untyped signature that ut_verify_lst calls for each
// node. Through them the checks nest: dbg_fm_lst reaches each MARB, its LFBs, and the STRM list of
// each LFB.
int check_marb(void* m) { return dbg_marb_lst(static_cast<MARB*>(m)); }
int check_sarb(void* s) { return dbg_sarb_lst(static_cast<SARB*>(s)); }
int check_lfb(void* l) { return dbg_lfb_lst(static_cast<LFB*>(l)); }

// Prints sixteen bytes a row, led by the row's offset. With n = 20 there are two rows, 0000 with
// sixteen bytes and 0010 with four; with n = 0 nothing is printed.
void hex_dump(FILE* out, const uint8_t* p, size_t n) {
  for (size_t at = 0; at < n; at += 16) {
    std::fprintf(out, "%04zX:", at);
    for (size_t i = at; i < at + 16 && i < n; ++i) std::fprintf(out, " %02X", p[i]);
    std::fputc('\n', out);
  }
}
}  // namespace

// ---------------------------------------------------------------------------
// Walks of the file manager's tables

int fm_each_table_rec(ARB* table, uint8_t key_no, const std::function<bool(void*)>& fn) {
  // Walks through a handle attached for this call, so the position of the shared table handle
  // stays where its users left it. The result is 0 when the table is null, can't be attached or
  // can't be started; an empty table (FI_EOF or FI_NOF) still counts as success, with fn never
  // called.
  if (table == nullptr) return 0;
  ARB* a = FM_ATTACH(table, nullptr, com->com_gbl_scope);
  if (a == nullptr) return 0;
  // Sized for the larger of the two record types, so that one walk serves the table of physical
  // files and the table of names.
  uint8_t key[sizeof(PFB) > sizeof(LFN) ? sizeof(PFB) : sizeof(LFN)] = {};
  a->arb_rec = key;
  a->arb_rlen = sizeof key;
  a->arb_key_no = key_no;
  a->arb_mod = ARB_FIRST;
  bool started = fm_start(a) != 0;
  int ok = started || a->arb_stat == FI_EOF || a->arb_stat == FI_NOF;
  if (started) {
    for (;;) {
      // A read with ARB_NO_COPY leaves arb_rec on the table's own record, so the buffer is put
      // back before each read. fn therefore gets the live block and not a copy, which is why
      // dbg_pfb_lst may keep the pointers after the walk.
      a->arb_rec = key;
      a->arb_mod = ARB_NO_COPY;
      if (!fm_rdnxt(a)) break;
      if (!fn(a->arb_rec)) break;
    }
  }
  fm_detach(a);
  return ok;
}

// ---------------------------------------------------------------------------
// Break-point hooks

__attribute__((noinline)) void dbg_break_fdb() { asm volatile(""); }

// noinline, together with an asm statement that claims to use the pointer and touch memory, keeps
// the call and its argument in an optimized build, so that a debugger can stop here and look at
// lfn.
__attribute__((noinline)) LFN* dbg_break_lfn(LFN* lfn) {
  asm volatile("" : : "r"(lfn) : "memory");
  return lfn;
}

// No name is compared here: once break_fi_nam is set, any handle whose stream leads to a name
// record reaches dbg_break_lfn. The comparison with the settings is dbg_break_chk's part.
void dbg_break_arb(ARB* arb) {
  if (break_fi_nam == nullptr) return;
  STRM* s = arb_strm(arb);
  if (s == nullptr || s->strm_lfb == nullptr || s->strm_lfb->lfb_lfn == nullptr) return;
  dbg_break_lfn(s->strm_lfb->lfb_lfn);
}

// Answers 1 when the path fits the settings that fm_init takes from the environment. An
// application setting that is null matches every path, and the name matches as a prefix: a setting
// of CUST accepts CUST and CUSTOMER.
int dbg_break_chk(const PATH* path) {
  if (break_fi_nam == nullptr) return 0;
  if (break_fi_ap != nullptr && std::strncmp(path->path_ap, break_fi_ap, 3) != 0) return 0;
  if (break_src_ap != nullptr && std::strncmp(path->path_src_ap, break_src_ap, 3) != 0) return 0;
  size_t n = std::strlen(break_fi_nam);
  // Cutting a long setting to the width of path_nam keeps memcmp inside the field, which is
  // compared as fixed-width bytes and not as a terminated string.
  if (n > sizeof path->path_nam) n = sizeof path->path_nam;
  return std::memcmp(path->path_nam, break_fi_nam, n) == 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// One handle's blocks

void dump_strm(FILE* out, STRM* strm) {
  std::fprintf(out, "\tstrm = %p\r\n", static_cast<void*>(strm));
  std::fprintf(out, "\t\tstrm_sarb = %p\r\n", static_cast<void*>(strm->strm_sarb));
  std::fprintf(out, "\t\tstrm_lfb  = %p\r\n", static_cast<void*>(strm->strm_lfb));
  std::fprintf(out, "\t\tstrm_fms_path = %p\r\n", strm->strm_fms_path);
}

void dump_lfb(FILE* out, LFB* lfb) {
  std::fprintf(out, "\tlfb = %p\r\n", static_cast<void*>(lfb));
  std::fprintf(out, "\t\tlfb_arb = %p\r\n", static_cast<void*>(lfb->lfb_arb));
  std::fprintf(out, "\t\tlfb_pfb = %p\r\n", static_cast<void*>(lfb->lfb_pfb));
  if (lfb->lfb_pfb != nullptr && lfb->lfb_pfb->pfb_fms != nullptr)
    std::fprintf(out, "\t\t\tpfb_fms->pfb_fms_fn_type = %d\r\n", int(lfb->lfb_pfb->pfb_fms_type));
  std::fprintf(out, "\t\tlfb_lfn = %p\r\n", static_cast<void*>(lfb->lfb_lfn));
  std::fprintf(out, "\t\tlfb_strm[0] = %p\r\n", static_cast<void*>(lfb->lfb_strm[0]));
  std::fprintf(out, "\t\tlfb_strm[n] = %p\r\n", static_cast<void*>(lfb->lfb_strm[1]));
}

// A null block or a null master is printed as such and ends only its own part of the dump. In the
// labels, [0] is the head of a list and [n] its last entry, held at index 1.
void dump_sarb(FILE* out, SARB* sarb) {
  std::fprintf(out, "sarb = %p\r\n", static_cast<void*>(sarb));
  if (sarb == nullptr) return;
  MARB* m = sarb->sarb_marb;
  std::fprintf(out, "sarb_marb = %p\r\n", static_cast<void*>(m));
  if (m != nullptr) {
    std::fprintf(out, "\tmarb_scope   = %d\r\n", int(m->marb_scope));
    std::fprintf(out, "\tmarb_lfb[0]  = %p\r\n", static_cast<void*>(m->marb_lfb[0]));
    std::fprintf(out, "\tmarb_lfb[n]  = %p\r\n", static_cast<void*>(m->marb_lfb[1]));
    std::fprintf(out, "\tmarb_sarb[0] = %p\r\n", static_cast<void*>(m->marb_sarb[0]));
    std::fprintf(out, "\tmarb_sarb[n] = %p\r\n", static_cast<void*>(m->marb_sarb[1]));
    for (LFB* l = m->marb_lfb[0]; l != nullptr; l = l->lfb_marb_link[1]) dump_lfb(out, l);
  }
  std::fprintf(out, "sarb_cur_strm = %p\r\n", static_cast<void*>(sarb->sarb_cur_strm));
  std::fprintf(out, "sarb_strm[0]  = %p\r\n", static_cast<void*>(sarb->sarb_strm[0]));
  std::fprintf(out, "sarb_strm[n]  = %p\r\n", static_cast<void*>(sarb->sarb_strm[1]));
  for (STRM* s = sarb->sarb_strm[0]; s != nullptr; s = s->strm_sarb_link[1]) dump_strm(out, s);
}

void dump_arb(const char* path, ARB* arb) {
  DumpOut o(path);
  std::fprintf(o.f, "arb = %p\r\n", static_cast<void*>(arb));
  if (arb == nullptr) return;
  std::fprintf(o.f, "arb->arb_sarb = %p\r\n", static_cast<void*>(arb->arb_sarb));
  dump_sarb(o.f, arb->arb_sarb);
}

// ---------------------------------------------------------------------------
// Tables

void dbg_fm() {
  for (PFB* p = fm_get_resgroup()->pfb[0]; p != nullptr; p = p->pfb_res_link[1]) {
    std::printf("PFB      AP/VER FILENAME DB  SRC AP/VER  KEYS  REC LEN  TYPE  ORG\n");
    std::printf("-------------------------------------------------------------------\n");
    // Only the first name found stands for the physical file here, though several identities may
    // share it. The path fields have fixed widths, so each conversion carries a precision that
    // stops it at the field's end.
    if (const LFN* n = first_lfn(p)) {
      const PATH& q = n->lfn_path;
      std::printf("%08" PRIXPTR " %3.3s %2.2s %8.8s %3.3s   %3.3s %2.2s     %02d    %05d    %d     %d\n\n", addr(p),
                  q.path_ap, q.path_ver, q.path_nam, q.path_db, q.path_src_ap, q.path_src_ver, int(p->pfb_nkey),
                  int(p->pfb_rlen), int(p->pfb_kind), int(p->pfb_org));
    } else {
      std::printf("%08" PRIXPTR " Unknown Logical Path Name       %02d    %05d    %d     %d\n\n", addr(p),
                  int(p->pfb_nkey), int(p->pfb_rlen), int(p->pfb_kind), int(p->pfb_org));
    }
    for (LFB* l = p->pfb_lfb[0]; l != nullptr; l = l->lfb_pfb_link[1]) {
      std::printf("    LFB      AP/VER FILENAME DB  SRC AP/VER  SCOPE  ACC  SHR  OPT\n");
      std::printf("    ---------------------------------------------------------------\n");
      // A zeroed path stands in for a missing name record: its fields print as blanks of the same
      // width, so the columns stay aligned.
      PATH q{};
      if (l->lfb_lfn != nullptr) q = l->lfb_lfn->lfn_path;
      std::printf("%08" PRIXPTR " %3.3s %2.2s %8.8s %3.3s   %3.3s %2.2s     %05d  %02X   %02X   %02X\n\n", addr(l),
                  q.path_ap, q.path_ver, q.path_nam, q.path_db, q.path_src_ap, q.path_src_ver, int(l->lfb_scope),
                  unsigned(l->lfb_acc), unsigned(l->lfb_shr), unsigned(l->lfb_opt));
    }
  }
  std::fflush(stdout);
}

void dbg_fm_short() {
  fm_each_table_rec(fm_lfn_arb, 0, [](void* r) {
    const PATH& q = static_cast<LFN*>(r)->lfn_path;
    std::printf("%.3s %.2s %.8s %.3s %05d \n", q.path_ap, q.path_ver, q.path_nam, q.path_db, int(q.path_tmp_no));
    return true;
  });
  std::fflush(stdout);
}

int dbg_lfb_lst(LFB* lfb) { return verify<STRM>(lfb->lfb_strm, &STRM::strm_lfb_link, nullptr, "STRM List"); }

int dbg_sarb_lst(SARB* sarb) {
  return verify<STRM>(sarb->sarb_strm, &STRM::strm_sarb_link, nullptr, "SARB's STRM List");
}

int dbg_marb_lst(MARB* marb) {
  // Both lists are checked before the results are joined, so a failure in the first does not keep
  // the second from being reported. dbg_fm_lst does the same.
  int a = verify<LFB>(marb->marb_lfb, &LFB::lfb_marb_link, check_lfb, "MARB's LFB List");
  int b = verify<SARB>(marb->marb_sarb, &SARB::sarb_link, check_sarb, "SARB List");
  return a && b;
}

int dbg_fm_lst() {
  FmGroupLists* g = fm_get_resgroup();
  int a = verify<PFB>(g->pfb, &PFB::pfb_res_link, nullptr, "PFB List");
  int b = verify<MARB>(g->marb, &MARB::marb_res_link, check_marb, "MARB List");
  return a && b;
}

void dbg_pfb_lst() {
  // The blocks are gathered first, then each one's names are found by a full walk of the name
  // table: three files and ten names make thirty visits. A null table handle has no status to
  // report, so FI_NOT_ACTIVE is used in its place.
  std::vector<PFB*> pfbs;
  if (!fm_each_table_rec(fm_pfb_arb, 0, [&](void* r) {
        pfbs.push_back(static_cast<PFB*>(r));
        return true;
      }))
    checkstat(fm_pfb_arb != nullptr ? fm_pfb_arb->arb_stat : FI_NOT_ACTIVE, "can't start pfb arb", KIVO_MODULE);
  for (PFB* p : pfbs) {
    std::printf("pfb: 0x%08" PRIxPTR ":\n", addr(p));
    fm_each_table_rec(fm_lfn_arb, 0, [p](void* r) {
      const LFN* n = static_cast<LFN*>(r);
      if (n->lfn_pfb == p)
        std::printf("%.3s (%.3s) %.8s\n", n->lfn_path.path_ap, n->lfn_path.path_src_ap, n->lfn_path.path_nam);
      return true;
    });
  }
  std::fflush(stdout);
}

void dbg_dump_fi(ARB* arb, int records) {
  STRM* s = arb_strm(arb);
  if (s == nullptr) return;
  PFB* p = strm_pfb(s);
  std::printf("\nPFB: (address 0x%08" PRIXPTR ")\n", addr(p));
  std::printf("     Keys: %d - Variable Length: %s - Record Length: %d\n", int(p->pfb_nkey), p->pfb_var ? "Y" : "N",
              int(p->pfb_rlen));
  std::printf("       Logical Names -\n");
  fm_each_table_rec(fm_lfn_arb, 0, [p](void* r) {
    const LFN* n = static_cast<LFN*>(r);
    if (n->lfn_pfb == p)
      std::printf("     %.3s (%.3s) %.8s\n", n->lfn_path.path_ap, n->lfn_path.path_src_ap, n->lfn_path.path_nam);
    return true;
  });
  if (records) {
    // The records are read through a second handle, in the order of the caller's current key, so
    // the caller's own position is not moved.
    ARB* a = FM_ATTACH(arb, nullptr, com->com_scope_lvl);
    if (a == nullptr) checkstat(arb->arb_stat, "can't attach sarb", KIVO_MODULE);
    // At least one byte is allotted, so that data() gives a real address even for a record length
    // of 0.
    std::vector<uint8_t> buf(p->pfb_rlen == 0 ? 1 : p->pfb_rlen);
    a->arb_rec = buf.data();
    a->arb_rlen = uint16_t(buf.size());
    a->arb_key_no = arb->arb_key_no;
    a->arb_mod = ARB_FIRST;
    if (fm_start(a)) {
      for (int n = 1;; ++n) {
        a->arb_rec = buf.data();
        a->arb_rlen = uint16_t(buf.size());
        a->arb_mod = 0;
        if (!fm_rdnxt(a)) break;
        std::printf("Record number: %04d (0x%08x)\n", n, unsigned(n));
        // A variable-length record prints its current length when that is known, otherwise the
        // full record length. With pfb_rlen 100 and arb_cur_len 40, forty bytes appear in rows of
        // 16, 16 and 8.
        hex_dump(stdout, buf.data(), p->pfb_var && a->arb_cur_len != 0 ? a->arb_cur_len : p->pfb_rlen);
      }
    }
    fm_detach(a);
  }
  std::fflush(stdout);
}

void dbg_dump_pfb(int to_file) {
  DumpOut o(to_file ? "pfb.out" : nullptr);
  int i = 0;
  for (PFB* p = fm_get_resgroup()->pfb[0]; p != nullptr; p = p->pfb_res_link[1]) {
    // The count in parentheses is the number of logical files now on this physical file; 0 shows a
    // block kept without one, such as a temporary file waiting for its scope to end.
    int nlfb = 0;
    for (LFB* l = p->pfb_lfb[0]; l != nullptr; l = l->lfb_pfb_link[1]) ++nlfb;
    std::fprintf(o.f, "%03d: %08" PRIXPTR " (%03d) keys(%d), len(%03d), var(%c) type(%d) org(%d)\n", i++, addr(p),
                 nlfb, int(p->pfb_nkey), int(p->pfb_rlen), p->pfb_var ? 'T' : 'F', int(p->pfb_kind),
                 int(p->pfb_org));
  }
}

void dbg_dump_lfn(int to_file) {
  DumpOut o(to_file ? "lfn.out" : nullptr);
  int i = 0;
  fm_each_table_rec(fm_lfn_arb, 0, [&](void* r) {
    const LFN* n = static_cast<LFN*>(r);
    const PATH& q = n->lfn_path;
    std::fprintf(o.f, "%03d pfb: 0x%08" PRIXPTR " - %.3s %.2s (%.3s %.2s) %.8s %.3s %05d \n", i++, addr(n->lfn_pfb),
                 q.path_ap, q.path_ver, q.path_src_ap, q.path_src_ver, q.path_nam, q.path_db, int(q.path_tmp_no));
    return true;
  });
}

void dbg_dump_lfb(int to_file) { DumpOut o(to_file ? "lfb.out" : nullptr); }
void dbg_dump_sarb(int to_file) { DumpOut o(to_file ? "sarb.out" : nullptr); }

void dbg_dump_all(int to_file) {
  dbg_dump_pfb(to_file);
  dbg_dump_lfn(to_file);
  dbg_dump_lfb(to_file);
  dbg_dump_sarb(to_file);
}
