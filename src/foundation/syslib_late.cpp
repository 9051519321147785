// The libraries a session links late: ICU, OpenSSL, libharu with libpng,
// SQLite (the D-ISAM layer) and libcsv, which the dynamic loader used to map
// and relocate at every start (about 3.8 ms of processor time of a session
// that does nothing, more than half of its libraries' cost), though most
// sessions call none of them or only some.
//
// `kivo` is linked without them. For each function of theirs the system
// calls, this module defines the function itself, under the library's own
// (exported) name, as a stub of one indirect jump through a slot of its
// own. The slot first points to a resolver entry: the first call opens the
// library (dlopen), finds the function (dlsym), stores its address in the
// slot and jumps there with the caller's registers as they were; every
// later call jumps straight through the slot. Callers keep calling the
// library's functions through its own header, as if it were linked.
//
// The programs that link the libraries too (the tests, the tools, the
// benchmarks) get the stubs as well; the library's own definitions then
// stay the ones dlsym finds, so a call still ends in the library.
//
// A library that cannot be opened, or lacks a function, ends the session at
// the first call: the fault is logged and written to standard error in
// words naming the library, what it is for and the Debian package that
// installs it, and the process exits with status 1 (the stub cannot return
// a value the caller would understand, nor unwind through the library).
//
// The list of functions is the list of what the system's modules call:
// a function called but not listed is left undefined when `kivo` links
// (the linker names it), and is added below with its library.
//
// Invariants: a slot only ever holds the resolver entry or the library's
// own function; the resolver keeps every argument register (general and
// vector) and the stack as the caller left them.
#include "foundation/internal/syslib.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <csv.h>
#include <hpdf_version.h>
#include <openssl/opensslv.h>
#include <png.h>
#include <unicode/urename.h>
#include <unicode/uvernum.h>

#include "foundation/internal/os.h"
#include "foundation/internal/ut.h"

#define SYSLIB_STR(x) #x
#define SYSLIB_XSTR(x) SYSLIB_STR(x)

#if defined(__x86_64__) && defined(__ELF__)

namespace {

struct LateLib {
  const char* soname;
  const char* package;
  const char* use;
  SysLib* lib;  // opened at the first call of one of its functions
};

LateLib late_libs[] = {
    {"libssl.so." SYSLIB_XSTR(OPENSSL_VERSION_MAJOR), "libssl3", "TLS connections", nullptr},
    {"libcrypto.so." SYSLIB_XSTR(OPENSSL_VERSION_MAJOR), "libssl3", "ciphers, digests and random bytes", nullptr},
    {"libicuuc.so." SYSLIB_XSTR(U_ICU_VERSION_MAJOR_NUM), "libicu" SYSLIB_XSTR(U_ICU_VERSION_MAJOR_NUM),
     "Unicode text and code pages", nullptr},
    {"libicui18n.so." SYSLIB_XSTR(U_ICU_VERSION_MAJOR_NUM), "libicu" SYSLIB_XSTR(U_ICU_VERSION_MAJOR_NUM),
     "collation and number parsing", nullptr},
    {"libhpdf-" HPDF_VERSION_TEXT ".so", "libhpdf-" HPDF_VERSION_TEXT, "PDF reports", nullptr},
    {"libpng" SYSLIB_XSTR(PNG_LIBPNG_VER_DLLNUM) ".so." SYSLIB_XSTR(PNG_LIBPNG_VER_SONUM),
     "libpng" SYSLIB_XSTR(PNG_LIBPNG_VER_DLLNUM) "-" SYSLIB_XSTR(PNG_LIBPNG_VER_SONUM), "PNG images of PDF reports",
     nullptr},
    {"libsqlite3.so.0", "libsqlite3-0", "C-ISAM files", nullptr},
    {"libcsv.so." SYSLIB_XSTR(CSV_MAJOR), "libcsv" SYSLIB_XSTR(CSV_MAJOR), "CSV export and import", nullptr},
};

}  // namespace

// The indexes of late_libs.
#define L_SSL 0
#define L_CRYPTO 1
#define L_ICUUC 2
#define L_ICUI18N 3
#define L_HPDF 4
#define L_PNG 5
#define L_SQLITE 6
#define L_CSV 7

// Every function linked late: X(library, name). ICU's names are its
// versioned ones (urename.h), so the stub bears the name the caller's
// header asked for.
#define SYSLIB_LATE_FNS(X)                                                                                          \
  X(L_SSL, SSL_CIPHER_description) X(L_SSL, SSL_CIPHER_get_auth_nid) X(L_SSL, SSL_CTX_check_private_key)           \
  X(L_SSL, SSL_CTX_ctrl) X(L_SSL, SSL_CTX_free) X(L_SSL, SSL_CTX_load_verify_locations) X(L_SSL, SSL_CTX_new)       \
  X(L_SSL, SSL_CTX_set_client_cert_cb) X(L_SSL, SSL_CTX_set_default_verify_paths) X(L_SSL, SSL_CTX_set_verify)      \
  X(L_SSL, SSL_CTX_use_PrivateKey) X(L_SSL, SSL_CTX_use_certificate_chain_file) X(L_SSL, SSL_accept)                \
  X(L_SSL, SSL_connect) X(L_SSL, SSL_ctrl) X(L_SSL, SSL_free) X(L_SSL, SSL_get1_peer_certificate)                   \
  X(L_SSL, SSL_get_current_cipher) X(L_SSL, SSL_get_error) X(L_SSL, SSL_get_ex_data) X(L_SSL, SSL_get_fd)           \
  X(L_SSL, SSL_get_verify_result) X(L_SSL, SSL_new) X(L_SSL, SSL_pending) X(L_SSL, SSL_read) X(L_SSL, SSL_set1_host) \
  X(L_SSL, SSL_set_ex_data) X(L_SSL, SSL_set_fd) X(L_SSL, SSL_shutdown) X(L_SSL, SSL_write) X(L_SSL, TLS_method)    \
  X(L_CRYPTO, BIO_callback_ctrl) X(L_CRYPTO, BIO_clear_flags) X(L_CRYPTO, BIO_copy_next_retry)                      \
  X(L_CRYPTO, BIO_ctrl) X(L_CRYPTO, BIO_free) X(L_CRYPTO, BIO_meth_new) X(L_CRYPTO, BIO_meth_set_callback_ctrl)     \
  X(L_CRYPTO, BIO_meth_set_create) X(L_CRYPTO, BIO_meth_set_ctrl) X(L_CRYPTO, BIO_meth_set_destroy)                 \
  X(L_CRYPTO, BIO_meth_set_puts) X(L_CRYPTO, BIO_meth_set_write) X(L_CRYPTO, BIO_new) X(L_CRYPTO, BIO_new_socket)   \
  X(L_CRYPTO, BIO_next) X(L_CRYPTO, BIO_pop) X(L_CRYPTO, BIO_push) X(L_CRYPTO, BIO_set_init) X(L_CRYPTO, BIO_write)  \
  X(L_CRYPTO, CRYPTO_get_ex_new_index) X(L_CRYPTO, CRYPTO_memcmp) X(L_CRYPTO, ERR_clear_error)                      \
  X(L_CRYPTO, ERR_get_error) X(L_CRYPTO, ERR_reason_error_string) X(L_CRYPTO, EVP_CIPHER_CTX_free)                  \
  X(L_CRYPTO, EVP_CIPHER_CTX_get_block_size) X(L_CRYPTO, EVP_CIPHER_CTX_new)                                         \
  X(L_CRYPTO, EVP_CIPHER_CTX_set_key_length) X(L_CRYPTO, EVP_CIPHER_CTX_set_padding)                                \
  X(L_CRYPTO, EVP_CIPHER_get0_name) X(L_CRYPTO, EVP_CIPHER_get_key_length) X(L_CRYPTO, EVP_CIPHER_get_mode)         \
  X(L_CRYPTO, EVP_DecodeBlock) X(L_CRYPTO, EVP_DigestFinal_ex) X(L_CRYPTO, EVP_DigestInit_ex)                       \
  X(L_CRYPTO, EVP_DigestUpdate) X(L_CRYPTO, EVP_EncodeBlock) X(L_CRYPTO, EVP_EncryptInit_ex)                        \
  X(L_CRYPTO, EVP_EncryptUpdate) X(L_CRYPTO, EVP_MD_CTX_free) X(L_CRYPTO, EVP_MD_CTX_new)                           \
  X(L_CRYPTO, EVP_PKEY_free) X(L_CRYPTO, EVP_aes_256_ecb) X(L_CRYPTO, EVP_get_cipherbyname)                         \
  X(L_CRYPTO, EVP_sha256) X(L_CRYPTO, HMAC) X(L_CRYPTO, OPENSSL_cleanse) X(L_CRYPTO, PEM_read_PrivateKey) X(L_CRYPTO, PEM_read_X509) \
  X(L_CRYPTO, RAND_bytes) X(L_CRYPTO, RAND_poll) X(L_CRYPTO, X509_NAME_oneline) X(L_CRYPTO, X509_check_private_key) \
  X(L_CRYPTO, X509_free) X(L_CRYPTO, X509_get_issuer_name) X(L_CRYPTO, X509_get_subject_name)                       \
  X(L_CRYPTO, X509_verify_cert_error_string)                                                                         \
  X(L_ICUUC, UCNV_FROM_U_CALLBACK_ESCAPE) X(L_ICUUC, UCNV_FROM_U_CALLBACK_SKIP)                                     \
  X(L_ICUUC, UCNV_FROM_U_CALLBACK_STOP) X(L_ICUUC, UCNV_FROM_U_CALLBACK_SUBSTITUTE)                                 \
  X(L_ICUUC, UCNV_TO_U_CALLBACK_ESCAPE) X(L_ICUUC, UCNV_TO_U_CALLBACK_SKIP) X(L_ICUUC, UCNV_TO_U_CALLBACK_STOP)     \
  X(L_ICUUC, UCNV_TO_U_CALLBACK_SUBSTITUTE) X(L_ICUUC, u_charFromName) X(L_ICUUC, u_charName)                       \
  X(L_ICUUC, u_errorName) X(L_ICUUC, u_strCaseCompare) X(L_ICUUC, u_strFromUTF32) X(L_ICUUC, u_strToLower)          \
  X(L_ICUUC, u_strToTitle) X(L_ICUUC, u_strToUTF32) X(L_ICUUC, u_strToUpper) X(L_ICUUC, u_unescape)                 \
  X(L_ICUUC, ubrk_close) X(L_ICUUC, ubrk_open) X(L_ICUUC, ucnv_close) X(L_ICUUC, ucnv_convertEx)                    \
  X(L_ICUUC, ucnv_countAvailable) X(L_ICUUC, ucnv_fromUChars) X(L_ICUUC, ucnv_getAvailableName)                     \
  X(L_ICUUC, ucnv_open) X(L_ICUUC, ucnv_resetToUnicode) X(L_ICUUC, ucnv_setFromUCallBack)                          \
  X(L_ICUUC, ucnv_setSubstString) X(L_ICUUC, ucnv_setToUCallBack) X(L_ICUUC, ucnv_toUChars)                        \
  X(L_ICUUC, ucnv_toUnicode)                                                                                         \
  X(L_ICUI18N, ucol_close) X(L_ICUI18N, ucol_getSortKey) X(L_ICUI18N, ucol_open) X(L_ICUI18N, ucol_setStrength)    \
  X(L_ICUI18N, ucol_strcoll) X(L_ICUI18N, unum_close) X(L_ICUI18N, unum_open) X(L_ICUI18N, unum_parseDecimal)      \
  X(L_ICUI18N, unum_parseDouble) X(L_ICUI18N, unum_parseInt64)                                                       \
  X(L_HPDF, HPDF_AddPage) X(L_HPDF, HPDF_CallbackWriter_New) X(L_HPDF, HPDF_Font_GetAscent)                        \
  X(L_HPDF, HPDF_Font_GetCapHeight)                                                                                  \
  X(L_HPDF, HPDF_Font_GetDescent) X(L_HPDF, HPDF_Font_TextWidth) X(L_HPDF, HPDF_FToA) X(L_HPDF, HPDF_Free)          \
  X(L_HPDF, HPDF_GetFont)                                                                                            \
  X(L_HPDF, HPDF_Image_GetHeight) X(L_HPDF, HPDF_Image_GetWidth) X(L_HPDF, HPDF_LinkAnnot_SetBorderStyle)           \
  X(L_HPDF, HPDF_LoadJpegImageFromMem) X(L_HPDF, HPDF_LoadPngImageFromMem) X(L_HPDF, HPDF_LoadTTFontFromFile)       \
  X(L_HPDF, HPDF_LoadType1FontFromFile) X(L_HPDF, HPDF_NewEx) X(L_HPDF, HPDF_Page_BeginText)                       \
  X(L_HPDF, HPDF_Page_Clip) X(L_HPDF, HPDF_Page_Concat) X(L_HPDF, HPDF_Page_CreateURILinkAnnot)                    \
  X(L_HPDF, HPDF_Page_DrawImage) X(L_HPDF, HPDF_Page_EndPath) X(L_HPDF, HPDF_Page_EndText) X(L_HPDF, HPDF_Page_Fill) \
  X(L_HPDF, HPDF_Page_GRestore) X(L_HPDF, HPDF_Page_GSave) X(L_HPDF, HPDF_Page_LineTo)                             \
  X(L_HPDF, HPDF_Page_MoveTextPos) X(L_HPDF, HPDF_Page_MoveTo) X(L_HPDF, HPDF_Page_Rectangle)                      \
  X(L_HPDF, HPDF_Page_SetCharSpace) X(L_HPDF, HPDF_Page_SetDash) X(L_HPDF, HPDF_Page_SetFontAndSize)               \
  X(L_HPDF, HPDF_Page_SetGrayFill) X(L_HPDF, HPDF_Page_SetGrayStroke)                                              \
  X(L_HPDF, HPDF_Page_SetHeight) X(L_HPDF, HPDF_Page_SetLineCap) X(L_HPDF, HPDF_Page_SetLineWidth)                 \
  X(L_HPDF, HPDF_Page_SetRGBFill) X(L_HPDF, HPDF_Page_SetRGBStroke) X(L_HPDF, HPDF_Page_SetTextRise)               \
  X(L_HPDF, HPDF_Page_SetWidth) X(L_HPDF, HPDF_Page_SetWordSpace) X(L_HPDF, HPDF_Page_ShowText)                    \
  X(L_HPDF, HPDF_Page_Stroke) X(L_HPDF, HPDF_ResetError)                                                           \
  X(L_HPDF, HPDF_SaveToStream) X(L_HPDF, HPDF_SetCompressionMode) X(L_HPDF, HPDF_SetInfoAttr)                      \
  X(L_HPDF, HPDF_Stream_Write) X(L_HPDF, HPDF_Stream_WriteStr)                                                       \
  X(L_PNG, png_image_begin_read_from_memory) X(L_PNG, png_image_finish_read) X(L_PNG, png_image_free)              \
  X(L_SQLITE, sqlite3_bind_blob) X(L_SQLITE, sqlite3_bind_int) X(L_SQLITE, sqlite3_bind_int64)                      \
  X(L_SQLITE, sqlite3_busy_timeout) X(L_SQLITE, sqlite3_clear_bindings) X(L_SQLITE, sqlite3_close_v2)               \
  X(L_SQLITE, sqlite3_column_blob) X(L_SQLITE, sqlite3_column_bytes) X(L_SQLITE, sqlite3_column_int64)              \
  X(L_SQLITE, sqlite3_exec) X(L_SQLITE, sqlite3_finalize) X(L_SQLITE, sqlite3_libversion)                          \
  X(L_SQLITE, sqlite3_open_v2) X(L_SQLITE, sqlite3_prepare_v2) X(L_SQLITE, sqlite3_reset) X(L_SQLITE, sqlite3_step) \
  X(L_CSV, csv_fini) X(L_CSV, csv_free) X(L_CSV, csv_init) X(L_CSV, csv_parse)

// What a stub's resolver entry hands the binder: the stub's slot, its
// library and its name (laid out by the assembler below).
struct LateFn {
  void* slot;  // the resolver entry, then the library's function
  uint64_t lib;
  const char* name;
};
static_assert(sizeof(LateFn) == 24, "LateFn is three quad words");

namespace {

// The function `name` of library `lib`, opened at the first call (through
// SysLib, kept for the process: its functions sit in slots from then on),
// or null with the reason in *error.
void* late_symbol(LateLib& lib, const char* name, std::string* error) {
  if (lib.lib == nullptr) lib.lib = new SysLib(lib.soname, lib.package, lib.use);
  void* f = lib.lib->ok() ? lib.lib->fn<void*>(name) : nullptr;
  if (f == nullptr) *error = lib.lib->error();
  return f;
}

[[noreturn]] void late_fault(const std::string& error) {
  os_log_fault(KIVO_MODULE, __LINE__, error.c_str());
  std::fprintf(stderr, "kivo: %s\n", error.c_str());
  std::fflush(nullptr);
  std::_Exit(1);
}

// Every late function by name, for syslib_late_address.
struct LateName {
  uint8_t lib;
  const char* name;
};
#define SYSLIB_LATE_NAME(lib, name) {lib, SYSLIB_XSTR(name)},
constexpr LateName late_names[] = {SYSLIB_LATE_FNS(SYSLIB_LATE_NAME)};
#undef SYSLIB_LATE_NAME

}  // namespace

// Opens the library of `fn` and fills its slot with the function's
// address, which it returns. Called from the resolver only, with the
// caller's registers saved.
extern "C" __attribute__((used, visibility("hidden"))) void* syslib_late_bind(LateFn* fn) {
  std::string error;
  void* f = late_symbol(late_libs[fn->lib], fn->name, &error);
  if (f == nullptr) late_fault(error);
  __atomic_store_n(&fn->slot, f, __ATOMIC_RELEASE);
  return f;
}

void* syslib_late_address(const char* name) {
  for (const LateName& n : late_names) {
    if (std::strcmp(n.name, name) != 0) continue;
    std::string error;
    void* f = late_symbol(late_libs[n.lib], name, &error);
    if (f == nullptr) late_fault(error);
    return f;
  }
  return nullptr;
}

// The resolver: the caller's argument registers (rdi, rsi, rdx, rcx, r8,
// r9, rax for a variadic call's count of vector registers, xmm0 to xmm7)
// kept on a 16-byte aligned frame around the call of the binder, then a jump
// to the function as if the caller had called it. r11 holds the LateFn.
__asm__(
    ".text\n"
    ".p2align 4\n"
    ".Lsyslib_late_resolve:\n"
    "  pushq %rbp\n"
    "  movq %rsp, %rbp\n"
    "  subq $192, %rsp\n"
    "  andq $-16, %rsp\n"
    "  movq %rdi, 0(%rsp)\n"
    "  movq %rsi, 8(%rsp)\n"
    "  movq %rdx, 16(%rsp)\n"
    "  movq %rcx, 24(%rsp)\n"
    "  movq %r8, 32(%rsp)\n"
    "  movq %r9, 40(%rsp)\n"
    "  movq %rax, 48(%rsp)\n"
    "  movdqa %xmm0, 64(%rsp)\n"
    "  movdqa %xmm1, 80(%rsp)\n"
    "  movdqa %xmm2, 96(%rsp)\n"
    "  movdqa %xmm3, 112(%rsp)\n"
    "  movdqa %xmm4, 128(%rsp)\n"
    "  movdqa %xmm5, 144(%rsp)\n"
    "  movdqa %xmm6, 160(%rsp)\n"
    "  movdqa %xmm7, 176(%rsp)\n"
    "  movq %r11, %rdi\n"
    "  call syslib_late_bind\n"
    "  movq %rax, %r11\n"
    "  movq 0(%rsp), %rdi\n"
    "  movq 8(%rsp), %rsi\n"
    "  movq 16(%rsp), %rdx\n"
    "  movq 24(%rsp), %rcx\n"
    "  movq 32(%rsp), %r8\n"
    "  movq 40(%rsp), %r9\n"
    "  movq 48(%rsp), %rax\n"
    "  movdqa 64(%rsp), %xmm0\n"
    "  movdqa 80(%rsp), %xmm1\n"
    "  movdqa 96(%rsp), %xmm2\n"
    "  movdqa 112(%rsp), %xmm3\n"
    "  movdqa 128(%rsp), %xmm4\n"
    "  movdqa 144(%rsp), %xmm5\n"
    "  movdqa 160(%rsp), %xmm6\n"
    "  movdqa 176(%rsp), %xmm7\n"
    "  movq %rbp, %rsp\n"
    "  popq %rbp\n"
    "  jmp *%r11\n");

// One stub: the exported function (a jump through its slot), its resolver
// entry (the LateFn into r11, then the resolver), its LateFn record and
// its name.
#define SYSLIB_LATE_STUB(lib, name)                            \
  __asm__(".text\n"                                            \
          ".globl " SYSLIB_XSTR(name) "\n"                     \
          ".type " SYSLIB_XSTR(name) ", @function\n"           \
          ".p2align 4\n" SYSLIB_XSTR(name) ":\n"               \
          "  endbr64\n"                                        \
          "  jmp *.Lrec_" SYSLIB_XSTR(name) "(%rip)\n"         \
          ".Lent_" SYSLIB_XSTR(name) ":\n"                     \
          "  leaq .Lrec_" SYSLIB_XSTR(name) "(%rip), %r11\n"   \
          "  jmp .Lsyslib_late_resolve\n"                      \
          ".size " SYSLIB_XSTR(name) ", .-" SYSLIB_XSTR(name) "\n" \
          ".data\n"                                            \
          ".p2align 3\n"                                       \
          ".Lrec_" SYSLIB_XSTR(name) ":\n"                     \
          "  .quad .Lent_" SYSLIB_XSTR(name) "\n"              \
          "  .quad " SYSLIB_XSTR(lib) "\n"                     \
          "  .quad .Lstr_" SYSLIB_XSTR(name) "\n"              \
          ".section .rodata\n"                                 \
          ".Lstr_" SYSLIB_XSTR(name) ":\n"                     \
          "  .asciz \"" SYSLIB_XSTR(name) "\"\n"               \
          ".text\n");
SYSLIB_LATE_FNS(SYSLIB_LATE_STUB)

#else

// Elsewhere the libraries are linked (src/CMakeLists.txt).
void* syslib_late_address(const char* name) { return dlsym(RTLD_DEFAULT, name); }

#endif
