// For harnesses of code that still ends the process on bad input: the
// harness links with -Wl,--wrap=exit,--wrap=_exit (and, to clean up after
// such an end, --wrap=fopen,--wrap=fclose). While a call runs under
// fuzz_exit_guard, an exit becomes a fuzz_exit_stop exception; the fx_files
// the code opened are closed and the blocks it allocated are freed, as the
// end of the process would have done. Include in one source file only.
#ifndef VEL_UTIL_FUZZ_FUZZ_EXIT_H
#define VEL_UTIL_FUZZ_FUZZ_EXIT_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

struct fuzz_exit_stop {
  int status;
};

extern "C" {
[[noreturn]] void __real_exit(int status);
[[noreturn]] void __real__exit(int status);
FILE *__real_fopen(const char *path, const char *mode);
int __real_fclose(FILE *f);
void *__real_malloc(size_t n);
void *__real_calloc(size_t n, size_t m);
void *__real_realloc(void *p, size_t n);
void __real_free(void *p);
}

static bool fx_armed = false;    // exits throw
static bool fx_tracking = false; // allocations and opened files are recorded

// Open addressing over the blocks allocated while tracking; 0 empty, 1 freed.
// A guarded call that takes more blocks than half the table is beyond a
// harness's inputs; the blocks over are not tracked.
static const size_t fx_NSLOTS = 1u << 20;
static uintptr_t fx_slots[fx_NSLOTS];
static uint32_t fx_used[fx_NSLOTS / 2];
static size_t fx_nused = 0;
static thread_local bool fx_in_hook = false;
static thread_local bool fx_mine = false;  // the thread that runs the guarded call

static FILE *fx_files[64];
static int fx_nfiles = 0;

static size_t fx_slot_of(uintptr_t p) {
  return (size_t)((p >> 4) * 0x9E3779B97F4A7C15ull >> 44) & (fx_NSLOTS - 1);
}

static void fx_on_malloc(const void *ptr) {
  if (!fx_tracking || !fx_mine || fx_in_hook || !ptr) return;
  fx_in_hook = true;
  if (fx_nused < fx_NSLOTS / 2) {
    uintptr_t p = (uintptr_t)ptr;
    size_t k = fx_slot_of(p);
    while (fx_slots[k] > 1) k = (k + 1) & (fx_NSLOTS - 1);
    if (fx_slots[k] == 0) fx_used[fx_nused++] = (uint32_t)k;
    fx_slots[k] = p;
  }
  fx_in_hook = false;
}

static void fx_on_free(const void *ptr) {
  if (!fx_tracking || !fx_mine || fx_in_hook || !ptr) return;
  uintptr_t p = (uintptr_t)ptr;
  for (size_t k = fx_slot_of(p); fx_slots[k] != 0; k = (k + 1) & (fx_NSLOTS - 1))
    if (fx_slots[k] == p) {
      fx_slots[k] = 1;
      return;
    }
}

static void fx_reset() {
  for (size_t i = 0; i < fx_nused; ++i) fx_slots[fx_used[i]] = 0;
  fx_nused = 0;
  fx_nfiles = 0;
}

// What the end of the process would have released.
static void fx_release() {
  fx_tracking = true;  // the closes free tracked blocks
  for (int i = 0; i < fx_nfiles; ++i) __real_fclose(fx_files[i]);
  fx_nfiles = 0;
  fx_tracking = false;
  for (size_t i = 0; i < fx_nused; ++i) {
    uintptr_t p = fx_slots[fx_used[i]];
    if (p > 1) __real_free((void *)p);
  }
  fx_reset();
}

extern "C" {
[[noreturn]] void __wrap_exit(int status) {
  if (fx_armed) {
    fx_armed = false;
    throw fuzz_exit_stop{status};
  }
  __real_exit(status);
}
[[noreturn]] void __wrap__exit(int status) {
  if (fx_armed) {
    fx_armed = false;
    throw fuzz_exit_stop{status};
  }
  __real__exit(status);
}
FILE *__wrap_fopen(const char *path, const char *mode) {
  FILE *f = __real_fopen(path, mode);
  if (f && fx_tracking && fx_nfiles < 64) fx_files[fx_nfiles++] = f;
  return f;
}
void *__wrap_malloc(size_t n) {
  void *p = __real_malloc(n);
  fx_on_malloc(p);
  return p;
}
void *__wrap_calloc(size_t n, size_t m) {
  void *p = __real_calloc(n, m);
  fx_on_malloc(p);
  return p;
}
void *__wrap_realloc(void *old, size_t n) {
  void *p = __real_realloc(old, n);
  if (p || n == 0) fx_on_free(old);
  fx_on_malloc(p);
  return p;
}
void __wrap_free(void *p) {
  fx_on_free(p);
  __real_free(p);
}
char *__wrap_strdup(const char *s) {
  size_t n = std::strlen(s) + 1;
  char *p = (char *)__wrap_malloc(n);
  if (p) std::memcpy(p, s, n);
  return p;
}
int __wrap_fclose(FILE *f) {
  for (int i = 0; i < fx_nfiles; ++i)
    if (fx_files[i] == f) {
      fx_files[i] = fx_files[--fx_nfiles];
      break;
    }
  return __real_fclose(f);
}
}

// Runs fn(); true when it returned, false when it tried to end the process
// (everything it held is released then).
template <class F>
bool fuzz_exit_guard(F fn) {
  fx_reset();
  fx_mine = true;
  fx_armed = true;
  fx_tracking = true;
  bool stopped = false;
  try {
    fn();
  } catch (const fuzz_exit_stop &) {
    stopped = true;
  }
  // The exception is gone here, its block freed while still tracked.
  fx_armed = false;
  if (stopped) fx_release();
  fx_tracking = false;
  fx_mine = false;
  fx_reset();
  return !stopped;
}

#endif
