// The output writer: serialises the redacted document as a fresh PDF 1.4
// file with one classic cross-reference table, into one GrowBuf, and records
// the stream data the byte search passes over (raw ranges).
#ifndef INKVEIL_API_WRITER_H
#define INKVEIL_API_WRITER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/buf.h"
#include "pdf/document.h"

namespace inkveil {

// Output positions of stream data the byte search passes over, in output
// order: opaque data copied unchanged (compressed or binary, where a match
// means nothing) and rewritten content (pages, forms), which the read-back
// reads as content instead. Two parallel arrays, first 16 pairs, then
// doubling. When they cannot grow
// the range is simply not recorded.
struct RawRanges {
    int64_t *start = nullptr;
    int64_t *length = nullptr;
    int count = 0;
    int cap = 0;
    RawRanges() = default;
    RawRanges(const RawRanges &) = delete;
    RawRanges &operator=(const RawRanges &) = delete;
    ~RawRanges();
};

void rawranges_push(RawRanges *r, int64_t start, int64_t length);

// The rewritten content streams already framed as the writer writes them
// ("N 0 obj\n<< /Length L >>\nstream\n", the content, "\nendstream\nendobj\n",
// or once framed_compress has run "<< /Length L /Filter /FlateDecode >>" and
// the compressed content), in page order, from block.data + start to
// block.data + block.length. The
// first start bytes of the block are room left for the header and the
// copied objects, so that the streams need not be copied into the output:
// when the objects fit, they are written there and joined to the streams
// by moving the shorter part. at[p] is the offset of page p's stream from
// start, or -1 for a page that was not rewritten. The writer sets begin to
// the offset in its output buffer where the file starts (the objects may
// have been moved up to meet the streams); positions it records (offsets,
// raw ranges) count from there.
// data_at[p] and data_len[p] say where page p's stream data lies (from
// start, like at) and how long it is: the writer records compressed data
// as opaque for the leak check.
struct FramedStreams {
    GrowBuf block;
    int64_t start = 0;
    std::vector<int64_t> at;
    std::vector<int64_t> data_at;
    std::vector<int64_t> data_len;
    bool compressed = false;
    int64_t begin = 0;
};

// The longest header line a new content stream can have, and the header
// itself ("N 0 obj\n<< /Length L >>\nstream\n", with " /Filter /FlateDecode"
// after L when compressed), NUL-terminated in out (kStreamHeaderMax + 1
// bytes); returns its length.
constexpr int kStreamHeaderMax = 96;
int format_stream_header(char *out, int64_t num, int64_t length, bool compressed = false);

// Building the framed streams, one page at a time, in a block whose first
// room bytes are left for the objects. f->at must hold one entry per page
// (-1 each); data_at and data_len are sized like it here. Returns false
// when the block or those tables cannot be had.
bool framed_begin(FramedStreams *f, int64_t room);

// Opens the next stream: returns the offset at which its content is to be
// appended to f->block (block.length is set there, with room in front for
// its header), or -1 when the block lost its storage.
int64_t framed_open(FramedStreams *f);

// Frames the content appended since framed_open returned content as page
// p's stream object num: the header goes in front of it and the end of the
// object behind. The first stream's header takes the end of the room in
// front, so that its content (all of a one-page file) is not moved; later
// ones move their content down behind the header. Returns false when the
// block lost its storage.
bool framed_close(FramedStreams *f, size_t p, int64_t num, int64_t content);

// Winds the block back over a stream opened at content that is not kept.
void framed_cancel(FramedStreams *f, int64_t content);

// Replaces every framed stream by its FlateDecode-compressed framing (the
// streams compressed over up to kFlateBatchThreads threads, each as
// flate_encode would), in the same order, at the same start. Returns false
// when memory ran out (the block is then lost).
bool framed_compress(FramedStreams *f);

// Appends page p's stream, already compressed (zdata, zlen bytes), framed
// as FlateDecode stream object num: the form framed_compress gives it, so
// that a caller that compresses each page as it goes builds the same block.
// Marks the streams compressed; every stream of the block must then come
// this way. Returns false when the block lost its storage.
bool framed_put_compressed(FramedStreams *f, size_t p, int64_t num, const uint8_t *zdata,
                           int64_t zlen);

// Appends page p's rewritten content, framed as stream object num, to the
// block (framed_open, the content, framed_close). Returns false when the
// block lost its storage.
bool frame_stream(FramedStreams *f, size_t p, int64_t num, const GrowBuf &content);

// A stream object the input does not have: its number, its dictionary
// text (which gives the data's length and filters) and its data.
struct NewStream {
    int64_t num = 0;
    const char *dict = nullptr;
    const GrowBuf *data = nullptr;
};

// Everything the pipeline prepared for the writer.
struct WriterInput {
    const Document *doc;
    const int *modified;            // per page: content rewritten
    const GrowBuf *page_content;    // per page: the rewritten content
    const int64_t *new_stream_num;  // per page: number of the rewritten stream
    const uint8_t *drop;            // per object number (map_size entries)
    char *const *dict_overrides;    // per object number, null or a dictionary text
    const GrowBuf *stream_overrides;  // per object number, data present = replacement
    int64_t map_size;               // highest_obj + 64
    int64_t *offsets;               // last + 16 entries, all -1 on entry
    int64_t *gens;                  // last + 16 entries, all 0 on entry
    int64_t last;                   // highest object number the output uses
    // When given, the rewritten streams come from here (the writer takes
    // the block over) and page_content is not read.
    FramedStreams *framed = nullptr;
    // Per object number (map_size entries), or null: 1 where
    // dict_overrides and stream_overrides together make the whole object,
    // the dictionary already naming the data's filters and length (a
    // redacted image), so the data is written as it is.
    const uint8_t *whole_streams = nullptr;
    // New stream objects written whole after everything else (copies of
    // redacted images): numbers above highest_obj, at most last.
    const NewStream *extra = nullptr;
    int64_t extra_count = 0;
    // The information dictionary the trailer names, when the job keeps it
    // (0: none; named only when it is written).
    int64_t info = 0;
};

// Builds the whole file in out, which the caller hands over empty; the
// writer takes its first 65536-byte block itself, or the framed streams'
// block (the file then starts at out->data + framed->begin). Fills offsets[n] and
// gens[n] for every object written (numbers 0 <= n < last + 16) and records
// the opaque stream data in ranges, in output order: what it copies, and
// the compressed data of the streams it writes anew (rewritten pages, whose
// page_content it compresses, and stream overrides, which it compresses
// with /Filter /FlateDecode in place of the old /Length, /Filter,
// /DecodeParms and /DP). Their text is the caller's to check before. Running out
// of memory anywhere (the output, or a temporary dictionary text) leaves
// out empty with null data: the caller must then fail rather than write.
void write_output(const WriterInput &in, GrowBuf *out, RawRanges *ranges);

}  // namespace inkveil

#endif
