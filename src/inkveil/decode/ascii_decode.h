// The two text encodings a stream filter chain can undo besides DEFLATE:
// hexadecimal (ASCIIHexDecode, short name AHx) and base-85 (ASCII85Decode,
// short name A85). Both are plain decoders: they write into a block the
// caller sized, never allocate, and report only through their result. The
// filter chain turns a -1 into a message.
#ifndef INKVEIL_DECODE_ASCII_DECODE_H
#define INKVEIL_DECODE_ASCII_DECODE_H

#include <cstdint>

namespace inkveil {

// Decodes hexadecimal text in[0, n) into out (room bytes). Reading stops at
// the first '>' or at the end; PDF white space is ignored; an odd digit left
// at the end is taken as the high half of a last byte. Returns 0 with
// *out_len set, or -1 (*out_len 0) for any byte that is neither a hex digit
// nor white space, or for output that would pass room.
int asciihex_decode(const uint8_t *in, int64_t n, uint8_t *out, int64_t room, int64_t *out_len);

// Decodes base-85 text in[0, n) into out (room bytes). Reading stops at the
// first '~' or at the end; there is no opening marker; PDF white space is
// ignored; 'z' outside a group stands for four zero bytes; a group's value
// wraps in unsigned 32-bit arithmetic; a final group of 2 to 4 digits is
// padded with 'u'. Returns 0 with *out_len set, or -1 (*out_len 0) for a
// byte outside the alphabet, a 'z' inside a group, a single digit left at
// the end, or output that would pass room.
int ascii85_decode(const uint8_t *in, int64_t n, uint8_t *out, int64_t room, int64_t *out_len);

}  // namespace inkveil

#endif
