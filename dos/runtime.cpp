// What the compiled program needs of a C++ runtime, and no more: the memory
// and string functions the compiler calls, a heap for the few objects made
// at start-up, and the library's error hooks, which this program never
// reaches (it allocates a fixed amount once and indexes nothing out of range).
//
// The string functions use 32-bit string addressing (the addr32 prefix):
// without it the string instructions in 16-bit code address through SI and
// DI and wrap silently at 64 KB.
#include <cstddef>
#include <cstdint>
#include <new>

#include "startup/program.h"

#ifndef KESTEL2_BANNER
#define KESTEL2_BANNER "kestel2"
#endif

extern "C" void dosRestoreGuard();

namespace {

[[noreturn]] void stop(const char* why) {
    // DOS prints up to the "$"; the reason is a constant of this file.
    dosRestoreGuard();
    asm volatile(
        "movb $0x09, %%ah\n\t"
        "int $0x21\n\t"
        "movw $0x4C01, %%ax\n\t"
        "int $0x21"
        :
        : "d"(why)
        : "eax", "memory");
    __builtin_unreachable();
}

// The heap holds what the start-up makes once: the presentation's state and
// two copies of the banner (the build's settings and the program's own).
// Nothing is given back while the program runs; the last block can be.
constexpr size_t kHeapBytes = sizeof(kestel::Presentation) + 2 * sizeof(KESTEL2_BANNER) + 256;
alignas(16) unsigned char heap[kHeapBytes];
size_t heapUsed = 0;
size_t lastBlock = 0;

}  // namespace

extern "C" {

void* memcpy(void* to, const void* from, size_t n) {
    void* d = to;
    asm volatile("addr32 rep movsb" : "+D"(d), "+S"(from), "+c"(n) : : "memory");
    return to;
}

void* memmove(void* to, const void* from, size_t n) {
    auto* d = static_cast<unsigned char*>(to);
    auto* s = static_cast<const unsigned char*>(from);
    if (d <= s || d >= s + n) return memcpy(to, from, n);
    // Overlapping with the destination above: backwards, from the last byte.
    d += n - 1;
    s += n - 1;
    asm volatile("std\n\taddr32 rep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(n) : : "memory");
    return to;
}

void* memset(void* to, int value, size_t n) {
    void* d = to;
    asm volatile("addr32 rep stosb" : "+D"(d), "+c"(n) : "a"(value) : "memory");
    return to;
}

int memcmp(const void* a, const void* b, size_t n) {
    auto* x = static_cast<const unsigned char*>(a);
    auto* y = static_cast<const unsigned char*>(b);
    for (size_t i = 0; i < n; ++i)
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    return 0;
}

size_t strlen(const char* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

void __cxa_pure_virtual() { stop("KESTEL2 stopped: a pure virtual function was called.\r\n$"); }

int atexit(void (*)()) { return 0; }  // the program ends through DOS; nothing runs after it

}  // extern "C"

void* operator new(size_t bytes) {
    size_t at = (heapUsed + 15) & ~size_t(15);
    if (bytes > kHeapBytes || at > kHeapBytes - bytes) stop("KESTEL2 stopped: its heap is full.\r\n$");
    lastBlock = at;
    heapUsed = at + bytes;
    return heap + at;
}

void operator delete(void* block) noexcept {
    if (block == heap + lastBlock && heapUsed != 0) heapUsed = lastBlock;
}
void operator delete(void* block, size_t) noexcept { operator delete(block); }

namespace std {
void __throw_bad_alloc() { stop("KESTEL2 stopped: out of memory.\r\n$"); }
void __throw_bad_array_new_length() { stop("KESTEL2 stopped: out of memory.\r\n$"); }
void __throw_length_error(const char*) { stop("KESTEL2 stopped: a length error.\r\n$"); }
void __throw_logic_error(const char*) { stop("KESTEL2 stopped: a logic error.\r\n$"); }
void __throw_out_of_range_fmt(const char*, ...) { stop("KESTEL2 stopped: an index out of range.\r\n$"); }
void __throw_bad_function_call() { stop("KESTEL2 stopped: an empty function was called.\r\n$"); }
}  // namespace std
