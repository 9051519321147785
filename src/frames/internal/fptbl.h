// The table-source process (process type TBLSRC): the rows a graphical
// client shows in a table widget, read from the process's principal file
// and rendered into one text (frames/fptbl.cpp; the text's format:
// docs/formats/table-text.md).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

struct PCB;

// A growable text: NUL-terminated, grown in steps of kTblStep bytes (the
// allocation one byte larger, zero-filled). Freed when it ends.
inline constexpr size_t kTblStep = 32768;
struct TblBuf {
  char* text = nullptr;
  size_t used = 0;
  size_t cap = 0;
  TblBuf() = default;
  TblBuf(const TblBuf&) = delete;
  TblBuf& operator=(const TblBuf&) = delete;
  ~TblBuf();
};
void table_init(TblBuf* buf);
// Appends the formatted text (formatted again after the buffer grew when
// it did not fit).
void table_append(TblBuf* buf, const char* format, ...) __attribute__((format(printf, 2, 3)));
void table_append_fast(TblBuf* buf, const char* text);
void table_free(TblBuf* buf);

// The table text of a run over the process's records: `next` reads the
// next record of the principal file into the process's data, running the
// read event points (1 read, 0 at the end). The columns are the module's
// items; the dialect is the client's (UTF-8 when the client offers it).
// The text is allocated in the invoker's pool (the PCB's own without an
// invoker); null for a module without items.
char* fp_tbl_text(PCB* pcb, const std::function<int()>& next);

// The text the last table-source run left (null before one, or when the
// run produced none); load_table_proc takes it.
const char* fp_tbl_last_text();
// The executor of TBLSRC processes (pi_on_executor, frames_install).
struct PCB;
uint32_t fp_tbl_exec(PCB* pcb);
