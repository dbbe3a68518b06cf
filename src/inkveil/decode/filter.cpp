// The stream filter chain: reads a stream dictionary's /Filter and
// /DecodeParms entries and runs the stream data through each named filter in
// turn.
//
// Every stage appends to a growing buffer (decode/stage.h): a stage before
// the last to a block of its own, the last one straight to the caller's
// scratch buffer. At most two blocks are alive at a time (the input of the
// stage being run and its output), and all of them are released on every
// path. What the stages may produce is bounded twice: by 2^30 bytes for one
// stage, the largest block the library decodes into, and by what is left of
// the operation's budget (Document::decode_left), which every stage's
// output is taken from.
//
// A stream that cannot be decoded is a hard failure for the caller: its text
// could not be examined, so it cannot be said to be redacted. That is why
// every message but the out-of-memory one ends by saying what was not done.
#include "decode/filter.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/error.h"
#include "decode/parms.h"
#include "decode/stage.h"
#include "inflate/inflate.h"
#include "pdf/objquery.h"
#include "pdf/scan.h"

namespace inkveil {

namespace {
thread_local DecodeBudget *t_budget = nullptr;
}  // namespace

DecodeBudget::DecodeBudget(int64_t start) : left(start), outer(t_budget) { t_budget = this; }

DecodeBudget::~DecodeBudget() { t_budget = outer; }

int64_t decode_budget_left(const Document *doc) {
    return t_budget != nullptr ? t_budget->left : doc->decode_left;
}

namespace {

// The most one stage may produce: inflate's own limit, for every filter.
constexpr int64_t kStageMax = kInflateMaxRoom;

// A filter this engine decodes: its names, its stage, whether it reads
// /DecodeParms, and the message for data it cannot decode (a format taking
// the stream's description and what was not done).
struct FilterKind {
    const char *name;
    const char *short_name;  // its abbreviation, or null
    StageFn decode;
    bool parms;
    const char *message;
};

constexpr FilterKind kFilterKinds[] = {
    {.name = "FlateDecode",
     .short_name = "Fl",
     .decode = stage_flate,
     .parms = true,
     .message = "%s could not be decompressed (/FlateDecode) " INKVEIL_DASH " %s"},
    {.name = "LZWDecode",
     .short_name = "LZW",
     .decode = stage_lzw,
     .parms = true,
     .message = "%s is not valid LZW data (/LZWDecode) " INKVEIL_DASH " %s"},
    {.name = "RunLengthDecode",
     .short_name = "RL",
     .decode = stage_runlength,
     .parms = false,
     .message = "%s is not valid run-length data (/RunLengthDecode) " INKVEIL_DASH " %s"},
    {.name = "ASCIIHexDecode",
     .short_name = "AHx",
     .decode = stage_asciihex,
     .parms = false,
     .message = "%s is not valid ASCIIHex data (/ASCIIHexDecode) " INKVEIL_DASH " %s"},
    {.name = "ASCII85Decode",
     .short_name = "A85",
     .decode = stage_ascii85,
     .parms = false,
     .message = "%s is not valid ASCII85 data (/ASCII85Decode) " INKVEIL_DASH " %s"},
};

const FilterKind *find_filter(const char *name) {
    for (const FilterKind &k : kFilterKinds)
        if (std::strcmp(name, k.name) == 0 || (k.short_name && std::strcmp(name, k.short_name) == 0))
            return &k;
    return nullptr;
}

// Reads the /Filter value that starts at pos into list. Returns 0, or -1 when
// the entry is malformed: no value before end, not a name or an array of
// names, an empty or unclosed array, or a name parse_one_filter rejects.
int read_filter_list(const uint8_t *data, int64_t pos, int64_t end, FilterList *list) {
    pos = skip_ws(data, end, pos);
    if (pos >= end) return -1;
    if (data[pos] != '[') return parse_one_filter(data, &pos, end, list);
    pos++;
    // Each round either ends the walk or consumes a name (at most nine tries),
    // so the loop is bounded by the list size.
    for (;;) {
        pos = skip_ws(data, end, pos);
        if (pos >= end) return -1;
        if (data[pos] == ']') return list->count > 0 ? 0 : -1;
        if (parse_one_filter(data, &pos, end, list) != 0) return -1;
    }
}

const char *or_empty(const char *s) { return s ? s : ""; }

// Where the value of the dictionary's own key begins (the dictionary opened
// at open, before end), or -1. A value that cannot be delimited is still
// where the key's value begins: the list reader then finds it malformed,
// where taking the key for absent would read coded data as plain.
int64_t own_value(const uint8_t *data, int64_t open, int64_t end, const char *key) {
    int64_t vs = -1, ve = 0;
    return dict_find_key(data, end, open, reinterpret_cast<const uint8_t *>(key),
                         static_cast<int64_t>(std::strlen(key)), &vs, &ve) != 0
               ? vs
               : -1;
}

// Where the value of /Filter begins, or of /F when its value is a name or
// an array that opens with one; -1 when there is neither.
int64_t filter_value(const uint8_t *data, int64_t open, int64_t end) {
    const int64_t key = own_value(data, open, end, "Filter");
    if (key >= 0) return key;
    const int64_t f = own_value(data, open, end, "F");
    if (f < 0) return -1;
    int64_t v = f;
    if (v < end && data[v] == '[') v = skip_ws(data, end, v + 1);
    return v < end && data[v] == '/' ? f : -1;
}

// Where the value of /DecodeParms begins, or of /DP; -1 for neither.
int64_t parms_value(const uint8_t *data, int64_t open, int64_t end) {
    const int64_t key = own_value(data, open, end, "DecodeParms");
    return key >= 0 ? key : own_value(data, open, end, "DP");
}

// The outcome of a chain, beyond its message: 0 decoded, -1 refused, -2 out
// of memory.
constexpr int kChainOk = 0;
constexpr int kChainRefused = -1;
constexpr int kChainNoMemory = -2;

// Sets the message for a stage that failed with rc.
int stage_failed(const Document *doc, const FilterKind &kind, int rc, int64_t limit,
                 const char *desc, const char *refusal) {
    if (rc == kDecodeNoMemory) {
        set_error("out of memory decoding %s", desc);
        return kChainNoMemory;
    }
    if (rc == kDecodeOverLimit && limit < kStageMax) {
        const int64_t budget = doc->len > (INT64_MAX - kDecodeBudgetBase) / kDecodeBudgetPerByte
                                   ? INT64_MAX
                                   : kDecodeBudgetPerByte * doc->len + kDecodeBudgetBase;
        set_error("%s decodes past %ld MB, the most this file may decode to in all (64 times its "
                  "size plus 256 MB) " INKVEIL_DASH " %s",
                  desc, static_cast<long>(budget >> 20), refusal);
    } else if (rc == kDecodeOverLimit) {
        static_assert(kStageMax == INT64_C(1024) << 20, "the message names the limit");
        set_error("%s decodes to more than 1024 MB, the most one stream may decode to " INKVEIL_DASH
                  " %s",
                  desc, refusal);
    } else if (rc == kDecodeBadParms) {
        set_error("%s has /DecodeParms this engine cannot apply " INKVEIL_DASH " %s", desc, refusal);
    } else if (rc == kDecodeBadRows) {
        set_error("%s has predictor rows that cannot be undone (/DecodeParms) " INKVEIL_DASH " %s",
                  desc, refusal);
    } else {
        // The table's messages are formats of two %s, like the literal ones.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        set_error(kind.message, desc, refusal);
#pragma GCC diagnostic pop
    }
    return kChainRefused;
}

// Runs the chain of e. On success *out points at the result and *out_len
// holds its length: the raw data in the file image (*in_place true), or bytes
// appended to scratch. On failure the message is set and scratch keeps what
// it held.
int run_chain(const Document *doc, const ObjectEntry *e, GrowBuf *scratch, const uint8_t **out,
              int64_t *out_len, bool *in_place, const char *desc, const char *refusal) {
    *out = nullptr;
    *out_len = 0;
    *in_place = true;
    const uint8_t *data = doc->data;
    const int64_t len = doc->len;

    // Members of object streams never carry stream data of their own.
    if (!e->has_stream || e->in_objstm) return kChainOk;
    // The loader keeps data_end within the file; clamping is a guard only.
    int64_t d_start = e->data_start;
    int64_t d_end = e->data_end < len ? e->data_end : len;
    // A stream whose end could not be found at all (no usable /Length and
    // no "endstream": a cut-off file) holds text nobody can read in full;
    // passing it over as empty would leave that text in the output.
    if (e->stream_cut || e->data_end < 0) {
        set_error("%s has no end (no endstream) " INKVEIL_DASH " %s", desc, refusal);
        return kChainRefused;
    }
    if (d_start < 0 || d_end <= d_start) return kChainOk;
    const uint8_t *raw = data + d_start;
    const int64_t raw_len = d_end - d_start;

    // Only file-image objects have streams, so their dictionary range is
    // read in the file image.
    if (e->dict_off < 0) {
        *out = raw;
        *out_len = raw_len;
        return kChainOk;
    }
    const int64_t dict_end = dict_range_end(e, len);
    const int64_t key = filter_value(data, e->dict_off, dict_end);
    if (key < 0) {
        *out = raw;
        *out_len = raw_len;
        return kChainOk;
    }
    FilterList list;
    list.count = 0;
    if (read_filter_list(data, key, dict_end, &list) != 0) {
        set_error("%s has a malformed /Filter entry " INKVEIL_DASH " %s", desc, refusal);
        return kChainRefused;
    }
    const int64_t parms_key = parms_value(data, e->dict_off, dict_end);

    // Each stage reads from `in` (the file image at first, then the previous
    // stage's block); the previous block is freed as soon as the next stage
    // has run.
    GrowBuf held;
    const uint8_t *in = raw;
    int64_t in_len = raw_len;
    const bool had_block = scratch->data != nullptr;
    for (int i = 0; i < list.count; i++) {
        const FilterKind *kind = find_filter(list.names[i]);
        if (kind == nullptr) {
            set_error("%s uses /%s, which this engine cannot decode " INKVEIL_DASH " %s", desc,
                      list.names[i], refusal);
            return kChainRefused;
        }
        DecodeParms parms;
        if (kind->parms && parms_key >= 0 &&
            read_decode_parms(data, parms_key, dict_end, i, &parms) != kParmsOk) {
            set_error("%s has /DecodeParms this engine cannot apply " INKVEIL_DASH " %s", desc,
                      refusal);
            return kChainRefused;
        }
        const bool last = i + 1 == list.count;
        int64_t &budget = t_budget != nullptr ? t_budget->left : doc->decode_left;
        const int64_t left = budget > 0 ? budget : 0;
        const int64_t limit = left < kStageMax ? left : kStageMax;
        GrowBuf block;
        GrowBuf *to = last ? scratch : &block;
        const int64_t at = to->length;
        const int rc = kind->decode(in, in_len, &parms, limit, to);
        if (rc != kDecodeOk) {
            if (last && !had_block) buf_free(scratch);
            return stage_failed(doc, *kind, rc, limit, desc, refusal);
        }
        const int64_t produced = to->length - at;
        budget -= produced;
        *in_place = false;
        if (last) {
            *out = scratch->data + at;
            *out_len = produced;
            return kChainOk;
        }
        held = std::move(block);  // releases the previous stage's block
        in = held.data;
        in_len = produced;
    }
    return kChainOk;  // not reached: the list is never empty
}

}  // namespace

int parse_one_filter(const uint8_t *data, int64_t *pos, int64_t end, FilterList *list) {
    int64_t p = skip_ws(data, end, *pos);
    if (p >= end) return -1;
    if (data[p] != '/' || p + 1 >= end) return -1;
    int64_t start = p + 1;
    int64_t stop = start;
    while (stop < end && !is_class_ws(data[stop]) && !is_delim(data[stop])) stop++;
    int64_t n = stop - start;
    if (n < 1 || n > kFilterNameSlot - 1) return -1;
    if (list->count < 0 || list->count >= kMaxFilters) return -1;
    char *slot = list->names[list->count];
    std::memcpy(slot, data + start, static_cast<size_t>(n));
    slot[n] = '\0';
    list->count++;
    *pos = stop;
    return 0;
}

const uint8_t *decode_stream_obj(const Document *doc, const ObjectEntry *e, GrowBuf *scratch,
                                 int64_t *out_len, const char *desc, const char *refusal,
                                 int *failed) {
    assert(doc != nullptr && e != nullptr && scratch != nullptr && out_len != nullptr &&
           failed != nullptr);
    const uint8_t *out = nullptr;
    bool raw = true;
    const int rc = run_chain(doc, e, scratch, &out, out_len, &raw, or_empty(desc),
                             refusal != nullptr ? refusal : kRefusalText);
    *failed = rc == kChainOk ? 0 : 1;
    if (*failed) {
        *out_len = 0;
        return nullptr;
    }
    return out;
}

int decode_object_stream(const Document *doc, const ObjectEntry *e, GrowBuf *out) {
    char desc[64];
    std::snprintf(desc, sizeof desc, "the object stream (object %ld)", static_cast<long>(e->num));
    const uint8_t *bytes = nullptr;
    int64_t n = 0;
    bool raw = true;
    const int rc = run_chain(doc, e, out, &bytes, &n, &raw, desc, kRefusalOutput);
    clear_error();  // a stream that yields no members is no failure of the load
    if (rc == kChainNoMemory) return -2;
    if (rc != kChainOk || bytes == nullptr) return -1;
    if (raw) {
        // Unfiltered: the data is the file image's own; the members get a copy.
        buf_bytes(out, bytes, n);
        if (out->data == nullptr) return -2;
    }
    return 0;
}

}  // namespace inkveil
