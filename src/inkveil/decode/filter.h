// The stream filter chain: decodes one stream object's data through the
// filters its /Filter entry names (FlateDecode, ASCIIHexDecode/AHx,
// ASCII85Decode/A85). /DecodeParms is never read.
#ifndef INKVEIL_DECODE_FILTER_H
#define INKVEIL_DECODE_FILTER_H

#include <cstdint>

#include "base/buf.h"
#include "pdf/document.h"

namespace inkveil {

constexpr int kMaxFilters = 8;
constexpr int kFilterNameSlot = 40;  // names of 1 to 39 bytes plus NUL

struct FilterList {
    char names[kMaxFilters][kFilterNameSlot];
    int count;
};

// Reads one "/Name" at *pos (after PDF white space) before end and appends
// it to list. Returns 0 and moves *pos past the name, or -1 (list and *pos
// unchanged) for a missing slash, an empty or over-long name, or a ninth.
int parse_one_filter(const uint8_t *data, int64_t *pos, int64_t end, FilterList *list);

// Decodes the stream of e. Returns a read-only pointer to the decoded bytes
// and stores their length in *out_len:
//   - no stream, or an empty data range: null, length 0, *failed 0;
//   - no dictionary or no /Filter: the raw data inside the file image;
//   - every filter applied: the bytes appended to scratch (valid until the
//     caller next grows scratch);
//   - failure: null, length 0, *failed 1, message in the last-error text,
//     built around desc ("the page 2 content stream", ...).
const uint8_t *decode_stream_obj(const ObjectEntry *e, const uint8_t *data, int64_t len,
                                 GrowBuf *scratch, int64_t *out_len, const char *desc,
                                 int *failed);

}  // namespace inkveil

#endif
