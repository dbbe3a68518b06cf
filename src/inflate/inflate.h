// inflate: a small, self-contained decoder for zlib-wrapped DEFLATE data
// (RFC 1950 around RFC 1951). It depends on nothing else in the library.
//
// inflate_decompress(in, in_len, out, room, out_len)
//
// Outcomes:
//   0   success: the final block ended, *out_len = bytes produced.
//   0   success with a truncated result: the data went wrong part-way
//       (a data error such as an invalid code, a bad stored length or a
//       distance too far back); *out_len = bytes produced before the fault.
//       Data errors: block type 3; a stored length whose complement does
//       not match; more than 286 literal/length or 30 distance codes; a
//       code-length code that is not complete; a repeat of the previous
//       length with nothing before it, or a repeat past the declared
//       count; no code for end-of-block; a literal/length or distance code
//       that is over-subscribed, or incomplete other than a single one-bit
//       code; bits that match no code within 15 bits; length symbol 286 or
//       287; a distance beyond the bytes produced.
//  -1   failure: the input is shorter than 2 bytes, room > 2^30 (or
//       negative), the method is not 8, a preset dictionary is requested,
//       the input ran out before the final block ended (anywhere: in a
//       block header, a code, extra bits, a stored block's header or
//       contents), or the output did not fit in room. *out_len is 0 (even
//       though some bytes may have been written to out).
//
// A back-reference copy or stored block that does not fit in room fails the
// call before any of it is written; a faulty item of a data error writes
// nothing. On success nothing of out past *out_len bytes is written.
//
// Only the compression method and the preset-dictionary bit of the two
// header bytes are examined; the Adler-32 trailer is never read, and bytes
// after the final block are ignored. The call allocates nothing and keeps
// no pointer to either buffer. It is safe to call from several threads at
// once: the only shared data are constant tables.
#ifndef INKVEIL_INFLATE_H
#define INKVEIL_INFLATE_H

#include <cstdint>

namespace inkveil {

// Largest output room accepted: 2^30 bytes.
constexpr int64_t kInflateMaxRoom = INT64_C(1) << 30;

int inflate_decompress(const uint8_t *in, int64_t in_len, uint8_t *out, int64_t room,
                       int64_t *out_len);

// The same call, telling the two failures apart for a caller that grows its
// room and tries again: *room_short is true when the call failed because the
// output did not fit in room (more room gets further), false on success and
// on every other failure.
int inflate_decompress_room(const uint8_t *in, int64_t in_len, uint8_t *out, int64_t room,
                            int64_t *out_len, bool *room_short);

// The same call for data that may lack its end (a final block never
// marked, or bytes cut off): with cut non-null, input that runs out before
// the final block ended is no failure but success with the bytes of every
// item decoded whole before that point, and of a stored block as far as it
// goes; *cut is then true (false otherwise). PDF readers show such data as
// far as it inflates. Every other outcome is inflate_decompress_room's.
int inflate_decompress_cut(const uint8_t *in, int64_t in_len, uint8_t *out, int64_t room,
                           int64_t *out_len, bool *room_short, bool *cut);

}  // namespace inkveil

#endif
