// The stream filter chain: reads a stream dictionary's /Filter entry and runs
// the stream data through each named filter in turn.
//
// Every stage writes into room sized once from the stage's input by a fixed
// rule and never grown; a stage whose output does not fit fails. A stage
// before the last gets a block of its own; the last one writes straight
// into the caller's scratch buffer. At most two blocks are alive at a time
// (the input of the stage being run and its output), and all of them are
// released on every path.
//
// A stream that cannot be decoded is a hard failure for the caller: its text
// could not be examined, so it cannot be said to be redacted. That is why
// every message but the out-of-memory one ends by saying so.
#include "decode/filter.h"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/error.h"
#include "decode/ascii_decode.h"
#include "inflate/inflate.h"
#include "pdf/scan.h"

namespace inkveil {

namespace {

struct FreeDeleter {
    void operator()(uint8_t *p) const { std::free(p); }
};
using StageBlock = std::unique_ptr<uint8_t, FreeDeleter>;

// Inflated data may be at most 20 times its compressed size plus a little
// slack for tiny streams; better ratios are refused rather than risking an
// unbounded allocation. The cap is the decoder's own upper limit.
constexpr int64_t kFlateRatio = 20;
constexpr int64_t kFlateSlack = 4096;
constexpr int64_t kFlateMaxRoom = kInflateMaxRoom;

int64_t flate_room(int64_t n) {
    if (n > (kFlateMaxRoom - kFlateSlack) / kFlateRatio) return kFlateMaxRoom;
    return kFlateRatio * n + kFlateSlack;
}

// Two hex digits make one byte; +2 covers an odd last digit.
int64_t hex_room(int64_t n) { return n / 2 + 2; }

// Five digits make four bytes, so n + n/4 + 64 is ample for digit groups;
// only runs of 'z' (one byte for four) can exceed it. Returns -1 when the
// room itself would not fit in 64 bits.
int64_t a85_room(int64_t n) {
    int64_t extra = n / 4 + 64;
    if (n > INT64_MAX - extra) return -1;
    return n + extra;
}

// A filter this engine decodes: its names, the room rule for its output,
// the decoder, and the message for data it cannot decode (a format taking
// the stream's description). Every decoder has the same contract: 0 and
// *produced set, or -1 for data that is damaged or does not fit in room.
struct FilterKind {
    const char *name;
    const char *short_name;  // its abbreviation, or null
    int64_t (*room)(int64_t in_len);
    int (*decode)(const uint8_t *in, int64_t in_len, uint8_t *out, int64_t room,
                  int64_t *produced);
    const char *message;
};

constexpr FilterKind kFilterKinds[] = {
    {.name = "FlateDecode",
     .short_name = nullptr,
     .room = flate_room,
     .decode = inflate_decompress,
     .message = "%s could not be decompressed (/FlateDecode) " INKVEIL_DASH
                " the text was not redacted"},
    {.name = "ASCIIHexDecode",
     .short_name = "AHx",
     .room = hex_room,
     .decode = asciihex_decode,
     .message = "%s is not valid ASCIIHex data (/ASCIIHexDecode) " INKVEIL_DASH
                " the text was not redacted"},
    {.name = "ASCII85Decode",
     .short_name = "A85",
     .room = a85_room,
     .decode = ascii85_decode,
     .message = "%s is not valid ASCII85 data (/ASCII85Decode) " INKVEIL_DASH
                " the text was not redacted"},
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

// Ends a failed decoding whose message is set.
const uint8_t *fail(int *failed) {
    *failed = 1;
    return nullptr;
}

// Runs one stage of the chain on in[0, in_len). The last stage decodes
// straight into the caller's scratch buffer, after what it holds, so the
// result is neither copied nor held in a block of its own; any other stage
// gets a fresh block, handed back in *block. Either way the stage gets
// exactly the room its rule gives. Returns the decoded bytes and sets
// *produced, or null with the message set.
const uint8_t *run_stage(const FilterKind &kind, const uint8_t *in, int64_t in_len, bool last,
                         GrowBuf *scratch, StageBlock *block, int64_t *produced,
                         const char *desc) {
    const int64_t room = kind.room(in_len);
    const int64_t at = scratch->length;
    const bool had_block = scratch->data != nullptr;
    uint8_t *dest = nullptr;
    if (last && room > 0) {
        buf_reserve(scratch, room);
        dest = scratch->data != nullptr ? scratch->data + at : nullptr;
    } else if (room > 0 && static_cast<uint64_t>(room) <= SIZE_MAX) {
        block->reset(static_cast<uint8_t *>(std::malloc(static_cast<size_t>(room))));
        dest = block->get();
    }
    if (dest == nullptr) {
        set_error("out of memory decoding %s", desc);
        return nullptr;
    }
    *produced = 0;
    if (kind.decode(in, in_len, dest, room, produced) != 0) {
        // The table's messages are formats of one %s, like the literal ones.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        set_error(kind.message, desc);
#pragma GCC diagnostic pop
        // The scratch buffer keeps what it held, its NUL included, and one
        // that held no block is left without one.
        if (last && !had_block)
            buf_free(scratch);
        else if (last && scratch->data != nullptr)
            scratch->data[scratch->length] = 0;
        return nullptr;
    }
    if (!last) return dest;
    scratch->length = at + *produced;
    scratch->data[scratch->length] = 0;
    return scratch->data + at;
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

const uint8_t *decode_stream_obj(const ObjectEntry *e, const uint8_t *data, int64_t len,
                                 GrowBuf *scratch, int64_t *out_len, const char *desc,
                                 int *failed) {
    assert(e != nullptr && data != nullptr && scratch != nullptr && out_len != nullptr &&
           failed != nullptr);
    *out_len = 0;
    *failed = 0;
    desc = or_empty(desc);

    // Members of object streams never carry stream data of their own.
    if (!e->has_stream || e->in_objstm) return nullptr;
    // The loader keeps data_end within the file; clamping is a guard only.
    int64_t d_start = e->data_start;
    int64_t d_end = e->data_end < len ? e->data_end : len;
    // A stream whose end could not be found at all (no usable /Length and
    // no "endstream": a cut-off file) holds text nobody can read in full;
    // passing it over as empty would leave that text in the output.
    if (e->data_end < 0) {
        set_error("%s has no end (no endstream) " INKVEIL_DASH " the text was not redacted", desc);
        *failed = 1;
        return nullptr;
    }
    if (d_start < 0 || d_end <= d_start) return nullptr;
    const uint8_t *raw = data + d_start;
    int64_t raw_len = d_end - d_start;

    // Only file-image objects have streams, so their dictionary range is
    // read in the file image.
    if (e->dict_off < 0) {
        *out_len = raw_len;
        return raw;
    }
    const int64_t dict_end = dict_range_end(e, len);
    const int64_t key = after_key(data, len, e->dict_off, dict_end, "Filter");
    if (key < 0) {
        *out_len = raw_len;
        return raw;
    }
    FilterList list;
    list.count = 0;
    if (read_filter_list(data, key, dict_end, &list) != 0) {
        set_error("%s has a malformed /Filter entry " INKVEIL_DASH " the text was not redacted",
                  desc);
        return fail(failed);
    }

    // Each stage reads from `in` (the file image at first, then the previous
    // stage's block); the previous block is freed as soon as the next stage
    // has run. read_filter_list gives at least one name, so the last stage
    // always returns.
    StageBlock held;
    const uint8_t *in = raw;
    int64_t in_len = raw_len;
    for (int i = 0; i < list.count; i++) {
        const FilterKind *kind = find_filter(list.names[i]);
        if (kind == nullptr) {
            set_error("%s uses /%s, which this engine cannot decode " INKVEIL_DASH
                      " the text was not redacted",
                      desc, list.names[i]);
            return fail(failed);
        }
        const bool last = i + 1 == list.count;
        StageBlock block;
        int64_t produced = 0;
        const uint8_t *bytes =
            run_stage(*kind, in, in_len, last, scratch, &block, &produced, desc);
        if (bytes == nullptr) return fail(failed);
        if (last) {
            *out_len = produced;
            return bytes;
        }
        held = std::move(block);  // releases the previous stage's block
        in = held.get();
        in_len = produced;
    }
    return fail(failed);  // not reached: the list is never empty
}

}  // namespace inkveil
