/*
 * Manages a heap block that grows on demand and formats decimal numbers into it. The text, number
 * and printf appends all go through buf_bytes, which gets room from buf_reserve, copies, advances
 * length and rewrites the NUL. Null data marks an empty, moved-from or failed buffer alike, and
 * the next append starts it afresh, so a loss must be looked for before a later append hides it.
 */
#include "base/buf.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace inkveil {

GrowBuf::GrowBuf(GrowBuf &&other) noexcept
    : data(std::exchange(other.data, nullptr)),
      length(std::exchange(other.length, 0)),
      capacity(std::exchange(other.capacity, 0)) {}

GrowBuf &GrowBuf::operator=(GrowBuf &&other) noexcept {
    // Without this test a self-move would free the very block it is about to take.
    if (this != &other) {
        buf_free(this);
        data = std::exchange(other.data, nullptr);
        length = std::exchange(other.length, 0);
        capacity = std::exchange(other.capacity, 0);
    }
    return *this;
}

GrowBuf::~GrowBuf() { buf_free(this); }

void buf_free(GrowBuf *b) {
    std::free(b->data);
    b->data = nullptr;
    b->length = 0;
    b->capacity = 0;
}

void buf_release_tail(GrowBuf *b) {
    if (b->data == nullptr) return;
    const long page = sysconf(_SC_PAGESIZE);
    if (page <= 0) return;
    const auto p = static_cast<uintptr_t>(page);
    // Rounds up past the NUL, so the page holding it stays. With 4096-byte pages, data at 4112 and
    // length 100, 4213 rounds up to 8192; a capacity of 65536 ends at 69648, rounded down to
    // 69632.
    const uintptr_t from = (reinterpret_cast<uintptr_t>(b->data) + static_cast<uintptr_t>(b->length) + 1 + p - 1) & ~(p - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(b->data) + static_cast<uintptr_t>(b->capacity)) & ~(p - 1);
    // Only whole pages inside the block: the allocator's own records lie
    // outside it. Failing to release is harmless.
    if (to > from) madvise(reinterpret_cast<void *>(from), to - from, MADV_DONTNEED);
}

void buf_reserve(GrowBuf *b, int64_t n) {
    if (n < 0) n = 0;
    if (b->data == nullptr) {
        // The first block is always the same size; a failed allocation keeps
        // the capacity so the next call simply tries again.
        b->capacity = kBufFirstBlock;
        b->length = 0;
        b->data = static_cast<uint8_t *>(std::malloc(kBufFirstBlock));
        if (b->data == nullptr) return;
    }
    // With length 65000 and n 1000, needed is 66001, so 65536 doubles once to 131072.
    uint64_t needed = static_cast<uint64_t>(b->length) + static_cast<uint64_t>(n) + 1;
    uint64_t cap = static_cast<uint64_t>(b->capacity);
    if (cap >= needed) return;
    while (cap < needed) {
        if (cap > (UINT64_C(1) << 62)) {  // doubling again would leave int64_t
            cap = 0;
            break;
        }
        cap *= 2;
    }
    void *p = cap ? std::realloc(b->data, cap) : nullptr;
    if (p == nullptr) {
        // A failed realloc leaves the old block allocated, so it is released here and its contents
        // are lost.
        buf_free(b);
        return;
    }
    b->data = static_cast<uint8_t *>(p);
    b->capacity = static_cast<int64_t>(cap);
}

void buf_bytes(GrowBuf *b, const void *bytes, int64_t n) {
    if (n < 0) return;
    buf_reserve(b, n);
    if (b->data == nullptr) return;
    // The source must not lie inside b's own block, which buf_reserve may just have moved.
    if (n > 0) std::memcpy(b->data + b->length, bytes, static_cast<size_t>(n));
    b->length += n;
    b->data[b->length] = 0;
}

void buf_str(GrowBuf *b, const char *text) {
    buf_bytes(b, text, static_cast<int64_t>(std::strlen(text)));
}

int fmt_int(char *out, int64_t value) { return fmt_int_padded(out, value, 1); }

int fmt_int_padded(char *out, int64_t value, int width) {
    // Digits from the right, on the magnitude as unsigned (INT64_MIN has no
    // positive counterpart); printf pads after the sign.
    char digits[20];
    int n = 0;
    uint64_t m = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do {
        digits[n++] = static_cast<char>('0' + m % 10);
        m /= 10;
    } while (m != 0);
    int len = 0;
    if (value < 0) {
        out[len++] = '-';
        // The sign uses one column of the width: -42 at width 5 gives "-0042".
        width--;
    }
    for (int k = n; k < width; k++) out[len++] = '0';
    while (n > 0) out[len++] = digits[--n];
    return len;
}

void buf_int(GrowBuf *b, int64_t value) {
    char scratch[24];
    // scratch has no NUL, so the returned length bounds the copy.
    buf_bytes(b, scratch, fmt_int(scratch, value));
}

void buf_fmt(GrowBuf *b, const char *fmt, ...) {
    char line[128];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    buf_str(b, line);
}

}  // namespace inkveil
