/* Registration of a sanitized executable's globals with AddressSanitizer,
 * without the bookkeeping of the undefined-behaviour checks' own records.
 *
 * GCC gives each check of -fsanitize=undefined a small static record (its
 * source place and operand types, named "*.Lubsan_data..." and
 * "*.Lubsan_type..."), and -fsanitize=address pads each of those with a
 * red zone and a descriptor and registers it like a global of ours: they
 * are nearly all of kivo's 29 MB of writable data, and their list entries
 * cost a fifth of a start's page faults. Only the sanitizer's run-time
 * reads these records, through no instrumented access, so the entry a
 * registered global gets (its name and place in a report) is of no use
 * for them. Each record's red zone is still poisoned here, as
 * registration would poison it, so an access that runs off the start of
 * the global that follows one is still caught (reported as a use of
 * poisoned memory rather than a global's overflow). Every other global is
 * registered as before.
 *
 * The sanitized executables are linked with
 * --wrap=__asan_register_globals and --wrap=__asan_unregister_globals
 * (CMakeLists.txt), so that each compiled file's constructor and
 * destructor call these. */
#include <stddef.h>
#include <string.h>

/* The run-time's descriptor of one global (GCC's layout, as the compiler
 * emits it). */
struct kivo_asan_global {
  const char* beg;
  size_t size;
  size_t size_with_redzone;
  const char* name;
  const char* module_name;
  size_t has_dynamic_init;
  void* location;
  size_t odr_indicator;
};

void __real___asan_register_globals(struct kivo_asan_global* globals, size_t n);
void __real___asan_unregister_globals(struct kivo_asan_global* globals, size_t n);
void __asan_poison_memory_region(void const volatile* addr, size_t size);
void __asan_unpoison_memory_region(void const volatile* addr, size_t size);
void __wrap___asan_register_globals(struct kivo_asan_global* globals, size_t n);
void __wrap___asan_unregister_globals(struct kivo_asan_global* globals, size_t n);

static int is_check_record(const struct kivo_asan_global* g) {
  return strncmp(g->name, "*.Lubsan_", 9) == 0;
}

/* Passes each run of ordinary globals to `pass`, and poisons (or, at the
 * end, unpoisons) the red zone of each check record between them. The
 * descriptors are only read: their pages stay shared with the file. */
static void split(struct kivo_asan_global* globals, size_t n,
                  void (*pass)(struct kivo_asan_global*, size_t), int poison) {
  size_t i = 0;
  while (i < n) {
    for (; i < n && is_check_record(&globals[i]); ++i) {
      const char* zone = globals[i].beg + globals[i].size;
      const size_t len = globals[i].size_with_redzone - globals[i].size;
      if (poison)
        __asan_poison_memory_region(zone, len);
      else
        __asan_unpoison_memory_region(zone, len);
    }
    const size_t start = i;
    while (i < n && !is_check_record(&globals[i])) ++i;
    if (i > start) pass(globals + start, i - start);
  }
}

void __wrap___asan_register_globals(struct kivo_asan_global* globals, size_t n) {
  split(globals, n, __real___asan_register_globals, 1);
}

void __wrap___asan_unregister_globals(struct kivo_asan_global* globals, size_t n) {
  split(globals, n, __real___asan_unregister_globals, 0);
}
