// The C library pieces the core and the compiler need, for the small model: memory and string
// routines, the heap between the end of .bss and the stack, and the 64-bit division helpers
// that the compiler calls (its own library is 32-bit protected-mode code).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/dos.h"

extern "C" {

// The string instructions work on CX, SI and DI, which is enough: every object lies in the
// 64 KB data segment.
void* memcpy(void* to, const void* from, size_t count) {
  void* d = to;
  asm volatile("rep movsb" : "+D"(d), "+S"(from), "+c"(count) : : "memory");
  return to;
}

void* memmove(void* to, const void* from, size_t count) {
  if (to <= from || static_cast<const uint8_t*>(from) + count <= to) return memcpy(to, from, count);
  // Overlapping with the target above: backwards.
  void* d = static_cast<uint8_t*>(to) + count - 1;
  const void* s = static_cast<const uint8_t*>(from) + count - 1;
  asm volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(count) : : "memory");
  return to;
}

void* memset(void* to, int value, size_t count) {
  void* d = to;
  asm volatile("rep stosb" : "+D"(d), "+c"(count) : "a"(value) : "memory");
  return to;
}

int memcmp(const void* a, const void* b, size_t count) {
  const uint8_t* x = static_cast<const uint8_t*>(a);
  const uint8_t* y = static_cast<const uint8_t*>(b);
  for (size_t i = 0; i < count; ++i) {
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  }
  return 0;
}

void* memchr(const void* bytes, int value, size_t count) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  for (size_t i = 0; i < count; ++i) {
    if (p[i] == static_cast<uint8_t>(value)) return const_cast<uint8_t*>(p + i);
  }
  return nullptr;
}

size_t strlen(const char* text) {
  const char* p = text;
  while (*p != '\0') ++p;
  return static_cast<size_t>(p - text);
}

int strcmp(const char* a, const char* b) {
  return strncmp(a, b, SIZE_MAX);
}

int strncmp(const char* a, const char* b, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    uint8_t x = static_cast<uint8_t>(a[i]);
    uint8_t y = static_cast<uint8_t>(b[i]);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) break;
  }
  return 0;
}

char* strcpy(char* to, const char* from) {
  return static_cast<char*>(memcpy(to, from, strlen(from) + 1));
}

char* strncpy(char* to, const char* from, size_t count) {
  size_t i = 0;
  for (; i < count && from[i] != '\0'; ++i) to[i] = from[i];
  for (; i < count; ++i) to[i] = '\0';
  return to;
}

char* strcat(char* to, const char* from) {
  strcpy(to + strlen(to), from);
  return to;
}

char* strncat(char* to, const char* from, size_t count) {
  char* end = to + strlen(to);
  size_t i = 0;
  for (; i < count && from[i] != '\0'; ++i) end[i] = from[i];
  end[i] = '\0';
  return to;
}

char* strchr(const char* text, int ch) {
  for (;; ++text) {
    if (*text == static_cast<char>(ch)) return const_cast<char*>(text);
    if (*text == '\0') return nullptr;
  }
}

char* strrchr(const char* text, int ch) {
  const char* last = nullptr;
  for (;; ++text) {
    if (*text == static_cast<char>(ch)) last = text;
    if (*text == '\0') return const_cast<char*>(last);
  }
}

char* strstr(const char* text, const char* part) {
  size_t n = strlen(part);
  for (; *text != '\0'; ++text) {
    if (strncmp(text, part, n) == 0) return const_cast<char*>(text);
  }
  return n == 0 ? const_cast<char*>(text) : nullptr;
}

size_t strspn(const char* text, const char* set) {
  size_t n = 0;
  while (text[n] != '\0' && strchr(set, text[n]) != nullptr) ++n;
  return n;
}

size_t strcspn(const char* text, const char* set) {
  size_t n = 0;
  while (text[n] != '\0' && strchr(set, text[n]) == nullptr) ++n;
  return n;
}

char* strpbrk(const char* text, const char* set) {
  text += strcspn(text, set);
  return *text != '\0' ? const_cast<char*>(text) : nullptr;
}

int abs(int value) {
  return value < 0 ? -value : value;
}
long labs(long value) {
  return value < 0 ? -value : value;
}

}  // extern "C"

// ---- The heap ----
//
// A first-fit list of blocks between the end of .bss and the stack's reserve.  Each block
// starts with its size (header included) and a word that is 1 while it is in use; free
// neighbours merge when a block is freed.

extern "C" {
extern char __heap_start[];
extern char __heap_end[];
}

namespace {

struct Block {
  uint16_t size;  // bytes, this header included; 0 marks the end of the heap
  uint16_t used;
};
constexpr uint16_t kAlign = 4;

Block* First() {
  return reinterpret_cast<Block*>(__heap_start);
}
Block* After(Block* b) {
  return reinterpret_cast<Block*>(reinterpret_cast<char*>(b) + b->size);
}

void HeapStart() {
  static bool ready = false;
  if (ready) return;
  ready = true;
  Block* all = First();
  size_t bytes = static_cast<size_t>(__heap_end - __heap_start) - sizeof(Block);
  all->size = static_cast<uint16_t>(bytes & ~size_t{kAlign - 1});
  all->used = 0;
  Block* end = After(all);
  end->size = 0;
  end->used = 1;
}

}  // namespace

extern "C" {

void* malloc(size_t size) {
  HeapStart();
  if (size == 0) size = 1;
  if (size > 0xFFF0u) return nullptr;
  uint16_t need = static_cast<uint16_t>((size + sizeof(Block) + kAlign - 1) & ~size_t{kAlign - 1});
  for (Block* b = First(); b->size != 0; b = After(b)) {
    if (b->used || b->size < need) continue;
    if (b->size - need >= static_cast<int>(2 * sizeof(Block))) {
      Block* rest = reinterpret_cast<Block*>(reinterpret_cast<char*>(b) + need);
      rest->size = static_cast<uint16_t>(b->size - need);
      rest->used = 0;
      b->size = need;
    }
    b->used = 1;
    return b + 1;
  }
  return nullptr;
}

void free(void* block) {
  if (block == nullptr) return;
  static_cast<Block*>(block)[-1].used = 0;
  // Merge every run of free blocks.
  for (Block* b = First(); b->size != 0; b = After(b)) {
    if (b->used) continue;
    while (!After(b)->used) b->size = static_cast<uint16_t>(b->size + After(b)->size);
  }
}

void* calloc(size_t count, size_t size) {
  if (size != 0 && count > 0xFFF0u / size) return nullptr;
  void* p = malloc(count * size);
  if (p != nullptr) memset(p, 0, count * size);
  return p;
}

void* realloc(void* block, size_t size) {
  if (block == nullptr) return malloc(size);
  size_t had = static_cast<Block*>(block)[-1].size - sizeof(Block);
  void* p = malloc(size);
  if (p == nullptr) return nullptr;
  memcpy(p, block, had < size ? had : size);
  free(block);
  return p;
}

[[noreturn]] void abort() {
  static const char text[] = "Abnormal program termination\r\n";
  dos::WriteRaw(dos::kStderr, text, sizeof text - 1);
  dos::Terminate(3);
}

[[noreturn]] void exit(int status) {
  dos::Terminate(static_cast<uint8_t>(status));
}

// Abstract classes and static objects with destructors, should the core ever have them.
void __cxa_pure_virtual() {
  abort();
}
int atexit(void (*)()) {
  return 0;
}

// ---- 64-bit division ----
//
// One divl when the quotient fits in 32 bits, else shift and subtract.

uint64_t __udivmoddi4(uint64_t n, uint64_t d, uint64_t* remainder) {
  if (d == 0) abort();
  uint64_t q = 0;
  if ((d >> 32) == 0 && (n >> 32) < d) {
    uint32_t lo = static_cast<uint32_t>(n);
    uint32_t hi = static_cast<uint32_t>(n >> 32);
    uint32_t quotient;
    uint32_t rest;
    asm("divl %4" : "=a"(quotient), "=d"(rest) : "a"(lo), "d"(hi), "rm"(static_cast<uint32_t>(d)));
    if (remainder != nullptr) *remainder = rest;
    return quotient;
  }
  uint64_t r = 0;
  for (int bit = 63; bit >= 0; --bit) {
    r = (r << 1) | ((n >> bit) & 1);
    if (r >= d) {
      r -= d;
      q |= uint64_t{1} << bit;
    }
  }
  if (remainder != nullptr) *remainder = r;
  return q;
}

uint64_t __udivdi3(uint64_t n, uint64_t d) {
  return __udivmoddi4(n, d, nullptr);
}

uint64_t __umoddi3(uint64_t n, uint64_t d) {
  uint64_t r;
  __udivmoddi4(n, d, &r);
  return r;
}

int64_t __divmoddi4(int64_t n, int64_t d, int64_t* remainder) {
  bool negativeN = n < 0;
  bool negativeD = d < 0;
  uint64_t un = negativeN ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  uint64_t ud = negativeD ? 0 - static_cast<uint64_t>(d) : static_cast<uint64_t>(d);
  uint64_t ur;
  uint64_t uq = __udivmoddi4(un, ud, &ur);
  if (remainder != nullptr) {
    *remainder = negativeN ? -static_cast<int64_t>(ur) : static_cast<int64_t>(ur);
  }
  return negativeN != negativeD ? -static_cast<int64_t>(uq) : static_cast<int64_t>(uq);
}

int64_t __divdi3(int64_t n, int64_t d) {
  return __divmoddi4(n, d, nullptr);
}

int64_t __moddi3(int64_t n, int64_t d) {
  int64_t r;
  __divmoddi4(n, d, &r);
  return r;
}

int __popcountsi2(uint32_t x) {
  int n = 0;
  for (; x != 0; x &= x - 1) ++n;
  return n;
}

int __ctzsi2(uint32_t x) {
  int n = 0;
  while (n < 32 && ((x >> n) & 1) == 0) ++n;
  return n;
}

int __clzsi2(uint32_t x) {
  int n = 0;
  while (n < 32 && ((x << n) & 0x80000000u) == 0) ++n;
  return n;
}

}  // extern "C"

// The core allocates with malloc; these cover an operator new that a later change may bring.
void* operator new(size_t size) {
  void* p = malloc(size);
  if (p == nullptr) abort();
  return p;
}
void* operator new[](size_t size) {
  return operator new(size);
}
void operator delete(void* p) noexcept {
  free(p);
}
void operator delete[](void* p) noexcept {
  free(p);
}
void operator delete(void* p, size_t) noexcept {
  free(p);
}
void operator delete[](void* p, size_t) noexcept {
  free(p);
}
