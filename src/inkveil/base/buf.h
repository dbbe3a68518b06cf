// GrowBuf: the growable byte buffer that decoded streams, assembled page
// content, rewritten streams and the whole output file are built in.
//
// The first block is always 65536 bytes; later growth doubles. After every
// append that had storage, data[length] is NUL. Allocation failure is not
// reported here: the buffer simply loses its storage (data null, length and
// capacity 0) and later appends start again from a fresh block. Users that
// must not continue with lost data check data after their appends.
//
// The holder owns the block; the destructor releases it, and a move hands
// the block over and leaves the source empty.
#ifndef INKVEIL_BASE_BUF_H
#define INKVEIL_BASE_BUF_H

#include <cstdint>

namespace inkveil {

constexpr int64_t kBufFirstBlock = 65536;

struct GrowBuf {
    uint8_t *data = nullptr;
    int64_t length = 0;
    int64_t capacity = 0;

    GrowBuf() = default;
    GrowBuf(const GrowBuf &) = delete;
    GrowBuf &operator=(const GrowBuf &) = delete;
    GrowBuf(GrowBuf &&other) noexcept;
    GrowBuf &operator=(GrowBuf &&other) noexcept;
    ~GrowBuf();
};

// Releases the block and zeroes all three fields.
void buf_free(GrowBuf *b);

// Makes room for n more bytes plus the NUL: capacity >= length + n + 1.
void buf_reserve(GrowBuf *b, int64_t n);

// Gives the memory pages wholly past the NUL back to the system, keeping
// the block and its capacity (the bytes there read as zero when written
// again). For a block that was large once and is small from here on.
void buf_release_tail(GrowBuf *b);

// Appends the bytes of a NUL-terminated text.
void buf_str(GrowBuf *b, const char *text);

// Appends n raw bytes (which may hold NULs).
void buf_bytes(GrowBuf *b, const void *bytes, int64_t n);

// Appends a signed 64-bit value in decimal ("%ld").
void buf_int(GrowBuf *b, int64_t value);

// Writes value in decimal ("%ld", no NUL) at out, which must have room for
// 20 bytes, and returns the length. The writers format thousands of object
// numbers and offsets; printf costs several times more per number.
int fmt_int(char *out, int64_t value);

// The same zero-padded to at least width digits ("%0*ld"); width at most 20.
int fmt_int_padded(char *out, int64_t value, int width);

// Appends printf-formatted text (at most 127 bytes per call, as the
// fixed-size line buffers of the writers need no more).
void buf_fmt(GrowBuf *b, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

}  // namespace inkveil

#endif
