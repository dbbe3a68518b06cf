// The stream filter chain: decodes one stream object's data through the
// filters its /Filter entry names (FlateDecode, LZWDecode, RunLengthDecode,
// ASCIIHexDecode, ASCII85Decode, and their short names Fl, LZW, RL, AHx,
// A85), with the predictors and /EarlyChange of its /DecodeParms. Where a
// dictionary has no /Filter or /DecodeParms, /F and /DP at its top level
// stand for them (an /F whose value is a name or an array of names: when it
// names an external file it is a string or a dictionary).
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

// What a refusal says was not done, after the dash: a text redaction's (and
// a count's) words, and those of every other operation.
constexpr char kRefusalText[] = "the text was not redacted";
constexpr char kRefusalOutput[] = "no output written";

// Decodes the stream of e, an entry of doc. Returns a read-only pointer to
// the decoded bytes and stores their length in *out_len:
//   - no stream, or an empty data range: null, length 0, *failed 0;
//   - no dictionary or no filter: the raw data inside the file image;
//   - every filter applied: the bytes appended to scratch (valid until the
//     caller next grows scratch);
//   - failure: null, length 0, *failed 1, message in the last-error text,
//     built around desc ("the page 2 content stream (object 7)", ...) and
//     ending in refusal (kRefusalText, kRefusalOutput), except for running
//     out of memory. scratch keeps what it held.
// Each stage's output is taken from doc->decode_left (or from the calling
// thread's DecodeBudget) and may not pass it, nor 2^30 bytes for one stage.
const uint8_t *decode_stream_obj(const Document *doc, const ObjectEntry *e, GrowBuf *scratch,
                                 int64_t *out_len, const char *desc, const char *refusal,
                                 int *failed);

// The object table's hook (ObjStmDecodeFn): the whole chain on object
// stream e, its bytes appended to out (unfiltered data copied). Returns 0,
// -1 when it cannot be decoded (no message is kept: the stream then yields
// no members), or -2 when memory ran out.
int decode_object_stream(const Document *doc, const ObjectEntry *e, GrowBuf *out);

// A budget of the calling thread's own, for a helper thread that decodes
// beside the operation's thread (base/parallel.h): while one lives, every
// decoding on this thread takes from left instead of from the document's
// decode_left, which only the operation's thread changes. The helper
// starts from what the document has left and reports what it took, so that
// the operation's thread can take the same from the document (and redo the
// work itself when that no longer fits, meeting the limit where it always
// would).
// What the calling thread may still decode: its DecodeBudget's left, or
// the document's when it has none.
int64_t decode_budget_left(const Document *doc);

// Each of workers helpers' share of what the document has left: helpers
// decoding at the same time never hold more than the document may decode
// in all. A page that needs more than its helper's share is read again in
// order, against the document's own budget.
inline int64_t decode_budget_share(int64_t left, int workers) {
    if (left <= 0) return 0;
    return workers > 1 ? left / workers : left;
}

struct DecodeBudget {
    int64_t left;
    DecodeBudget *outer;
    explicit DecodeBudget(int64_t start);
    ~DecodeBudget();
    DecodeBudget(const DecodeBudget &) = delete;
    DecodeBudget &operator=(const DecodeBudget &) = delete;
};

}  // namespace inkveil

#endif
