// Compressing many independent pieces at once: the rewritten content streams
// of a redaction, one zlib stream each. Short streams are where a DEFLATE
// compressor is slowest per byte (each call starts from empty tables), and
// a 10,000-page file has 10,000 of them, so the pieces are spread over a few
// threads. Every piece is compressed exactly as flate_encode would on its
// own, so the result does not depend on how many threads ran.
#ifndef INKVEIL_DECODE_FLATE_BATCH_H
#define INKVEIL_DECODE_FLATE_BATCH_H

#include <cstdint>
#include <vector>

#include "base/buf.h"

namespace inkveil {

// Most threads one batch runs on, the caller's own included.
constexpr int kFlateBatchThreads = 8;

// Compresses piece k, in[off[k], off[k] + len[k]) for k < count, with
// flate_encode at level, into out (which the caller hands over empty): the
// streams follow one another in piece order, piece k's at out->data +
// zoff[k], zlen[k] bytes long. Up to threads - 1 more threads help (fewer
// for small batches or where pass_threads() allows fewer, none when
// threads <= 1); a thread that cannot be started leaves its share to the
// others.
//
// Returns 0, or -1 when memory ran out (out is then empty and zoff and zlen
// are not to be read). Sets no message. The threads are joined before the
// call returns; they share nothing but read-only input and each one's own
// slots of zoff and zlen.
int flate_encode_batch(const uint8_t *in, const int64_t *off, const int64_t *len, int64_t count,
                       int level, int threads, GrowBuf *out, int64_t *zoff, int64_t *zlen);

// The same without joining the streams into one buffer: piece k's stream
// is zdata[k], zlen[k] bytes, in one of the buffers of parts (which the
// caller hands over empty and owns afterwards; zdata stays valid while it
// lives). A caller that copies every stream to its place anyway saves a
// copy of the whole output this way. Returns 0, or -1 when memory ran out
// (parts is then empty).
int flate_encode_batch_parts(const uint8_t *in, const int64_t *off, const int64_t *len,
                             int64_t count, int level, int threads, std::vector<GrowBuf> *parts,
                             const uint8_t **zdata, int64_t *zlen);

}  // namespace inkveil

#endif
